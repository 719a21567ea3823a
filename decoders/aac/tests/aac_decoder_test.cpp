// Behaviour of the decoder on hand-built raw_data_blocks: configuration,
// element loop, the syntax the reference encoder never produces, corrupt
// input, and the numeric edge cases of the spectral stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "decoders/aac/aac_bitreader.h"
#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/aac_internal.h"
#include "aac_stream_writer.h"
#include "decoders/aac/aac_tables.h"

using aactest::Band;
using aactest::BitWriter;
using aactest::IcsOptions;

namespace {

// Lets a DecoderPtr free its decoder when an ASSERT leaves a test early.
struct DecoderDeleter {
  void operator()(AacDecoder* d) const { AacDecDestroy(d); }
};
using DecoderPtr = std::unique_ptr<AacDecoder, DecoderDeleter>;

// The result of AacDecSetConfig is dropped on purpose of use: tests pass refused rates, profiles
// and channel counts here and then look at what decoding does.
DecoderPtr MakeDecoder(int channels, int rate = 44100, int profile = 1) {
  DecoderPtr d(AacDecCreate());
  AacConfig c;
  std::memset(&c, 0, sizeof c);
  c.channels = channels;
  c.sample_rate = rate;
  c.profile = profile;
  c.bits_per_sample = 16;
  AacDecSetConfig(d.get(), 0, &c);
  return d;
}

// Index 4 is 44.1 kHz, the default rate of MakeDecoder. The stream writer and the decoder must
// work from the same band edges, so a stream built with these offsets belongs to a 44.1 kHz
// decoder.
std::vector<uint16_t> LongOffsets(int sf_index = 4) {
  const aac::BandLayout& l = aac::kBandLayouts[sf_index];
  return std::vector<uint16_t>(l.long_offsets, l.long_offsets + l.num_long + 1);
}

// |x|^(4/3) * 2^((sf - 100) / 4) in the spectrum's 5-fractional-bit units.
double Expected(int x, int sf) {
  // The sign is applied apart because the power law acts on the magnitude. Expected(1, 100) is 32,
  // and Expected(8, 104) is 16 * 2 * 32 = 1024.
  return (x < 0 ? -1 : 1) * std::pow(std::abs(x), 4.0 / 3.0) * std::pow(2.0, (sf - 100) / 4.0) * 32.0;
}

struct Decoded {
  int result;
  uint32_t consumed;
  std::vector<int16_t> pcm;
};

// The buffer has room for 1024 stereo samples and is filled with a marker, so a test can tell
// samples the decoder wrote from those it left alone. The pointer and the remaining count must
// move together, on failure as well, which the EXPECT_EQ checks for each call.
Decoded Decode(AacDecoder* d, const std::vector<uint8_t>& block, int16_t fill = 0x5555) {
  Decoded r;
  r.pcm.assign(2048, fill);
  const uint8_t* p = block.data();
  uint32_t left = static_cast<uint32_t>(block.size());
  r.result = AacDecDecode(d, &p, &left, r.pcm.data());
  r.consumed = static_cast<uint32_t>(p - block.data());
  EXPECT_EQ(left + r.consumed, block.size());
  return r;
}

// SCE (or LFE) with one coded band of codebook 11 values.
std::vector<uint8_t> SingleChannel(int id, const std::vector<Band>& bands, int gain = 100,
                                   const IcsOptions& o = IcsOptions()) {
  // The element starts with its 3-bit id (0 for SCE, 3 for LFE) and a 4-bit tag of 0. The band
  // edges are those of 44.1 kHz whatever decoder the block is later given to.
  BitWriter w;
  w.Put(static_cast<uint32_t>(id), 3);
  w.Put(0, 4);
  aactest::PutIcs(w, gain, true, bands, LongOffsets(), o);
  aactest::PutEnd(w);
  return w.bytes();
}

// Band 5 starts at coefficient 20 at 44.1 kHz, so the default puts 20, -10, 0 and 3 into
// coefficients 20 to 23. The escape path is taken too, as 20 is above 15.
std::vector<Band> Tone(int amplitude = 20) {
  std::vector<Band> bands(6);
  bands[5].cb = 11;
  bands[5].values = {amplitude, -amplitude / 2, 0, 3};
  return bands;
}

// CPE with a common window.
std::vector<uint8_t> Pair(const std::vector<Band>& left, const std::vector<Band>& right, int ms_mask,
                          const std::vector<int>& ms_used = {}) {
  // The window info is written once, ahead of both channels, so the two PutIcs calls pass false
  // where SingleChannel passes true. Per-band flags follow the mask field when it is 1; masks 0
  // and 2 carry none. Bands past the end of ms_used get flag 0.
  BitWriter w;
  w.Put(1, 3);
  w.Put(0, 4);
  w.Put(1, 1);  // common_window
  aactest::PutIcsInfo(w, static_cast<int>(left.size()), IcsOptions());
  w.Put(static_cast<uint32_t>(ms_mask), 2);
  if (ms_mask == 1)
    for (size_t b = 0; b < left.size(); ++b) w.Put(b < ms_used.size() ? ms_used[b] : 0, 1);
  aactest::PutIcs(w, 140, false, left, LongOffsets());
  aactest::PutIcs(w, 140, false, right, LongOffsets());
  aactest::PutEnd(w);
  return w.bytes();
}

}  // namespace

// The stored fields are checked after refused configurations as well: a rate or profile error must
// still leave channels and profile as they were passed in.
TEST(AacConfig, ResultsAndStoredValues) {
  struct Case {
    int rate, profile, expected;
  } cases[] = {
      {44100, 1, kAacOk},
      {8000, 1, kAacOk},
      {96000, 1, kAacOk},
      {44100, 0, kAacErrProfile},
      {44100, 2, kAacErrProfile},
      {7350, 1, kAacErrSampleRate},
      {44101, 1, kAacErrSampleRate},
  };
  for (const Case& c : cases) {
    DecoderPtr d(AacDecCreate());
    AacConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.channels = 2;
    cfg.sample_rate = c.rate;
    cfg.profile = c.profile;
    EXPECT_EQ(AacDecSetConfig(d.get(), 0, &cfg), c.expected) << c.rate << " " << c.profile;
    EXPECT_EQ(d->stream_format, 3);
    EXPECT_EQ(d->channels, 2);
    EXPECT_EQ(d->profile, c.profile);
  }
  AacConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  // Each entry point must accept a null decoder: two report kAacErrNoDecoder, and AacDecDestroy
  // simply has to return.
  EXPECT_EQ(AacDecSetConfig(nullptr, 0, &cfg), kAacErrNoDecoder);
  const uint8_t* p = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(AacDecDecode(nullptr, &p, &n, nullptr), kAacErrNoDecoder);
  AacDecDestroy(nullptr);
}

TEST(AacConfig, UnknownRateRefusesFramesUntilAKnownRateKeepsItsTables) {
  const std::vector<uint8_t> frame = SingleChannel(0, Tone());
  DecoderPtr d = MakeDecoder(1, 7350);
  // A refused rate surfaces again when a frame is decoded. A decoder that was never configured
  // reports the channel error instead of the rate error.
  EXPECT_EQ(Decode(d.get(), frame).result, kAacErrSampleRate);
  DecoderPtr never(AacDecCreate());
  EXPECT_EQ(Decode(never.get(), frame).result, kAacErrChannels);
  // A later unknown rate leaves the earlier rate's tables in force.
  DecoderPtr known = MakeDecoder(1, 44100);
  AacConfig c;
  std::memset(&c, 0, sizeof c);
  c.channels = 1;
  c.sample_rate = 7350;
  c.profile = 1;
  EXPECT_EQ(AacDecSetConfig(known.get(), 0, &c), kAacErrSampleRate);
  // A second decoder that never saw the unknown rate gives the reference; equal samples show that
  // the failed call left nothing behind that changes the output.
  DecoderPtr plain = MakeDecoder(1, 44100);
  const Decoded a = Decode(known.get(), frame), b = Decode(plain.get(), frame);
  EXPECT_EQ(a.result, kAacOk);
  EXPECT_EQ(a.pcm, b.pcm);
}

// Profile 0 makes AacDecSetConfig return kAacErrProfile, as the first test shows, and MakeDecoder
// ignores that. The decoder must remain usable for LC frames all the same.
TEST(AacConfig, MainProfileRefusedYetDecodesLcData) {
  DecoderPtr d = MakeDecoder(1, 44100, 0);
  const Decoded r = Decode(d.get(), SingleChannel(0, Tone()));
  EXPECT_EQ(r.result, kAacOk);
}

TEST(AacElements, ChannelCountLimits) {
  // A configured count other than 1 or 2.
  for (int channels : {0, 3}) {
    DecoderPtr d = MakeDecoder(channels);
    EXPECT_EQ(Decode(d.get(), SingleChannel(0, Tone())).result, kAacErrChannels);
  }
  // A mono configuration meeting a channel pair.
  DecoderPtr mono = MakeDecoder(1);
  // The same decoder serves this check and the next, so a refused pair must not be what makes the
  // later block fail or pass; both expect the channel error.
  EXPECT_EQ(Decode(mono.get(), Pair(Tone(), Tone(), 0)).result, kAacErrChannels);
  // Two single channels in a mono stream.
  BitWriter w;
  for (int i = 0; i < 2; ++i) {
    w.Put(0, 3);
    w.Put(0, 4);
    aactest::PutIcs(w, 100, true, Tone(), LongOffsets());
  }
  aactest::PutEnd(w);
  EXPECT_EQ(Decode(mono.get(), w.bytes()).result, kAacErrChannels);
  // A stereo configuration with one single channel writes slot 0 only.
  DecoderPtr stereo = MakeDecoder(2);
  const Decoded r = Decode(stereo.get(), SingleChannel(0, Tone()));
  ASSERT_EQ(r.result, kAacOk);
  // The odd positions must keep the fill value, which proves that slot 1 is untouched. One changed
  // even position is enough, since a decoded sample could equal the marker by chance.
  bool slot0_written = false;
  for (int i = 0; i < 1024; ++i) {
    EXPECT_EQ(r.pcm[2 * i + 1], 0x5555);
    slot0_written |= r.pcm[2 * i] != 0x5555;
  }
  EXPECT_TRUE(slot0_written);
}

TEST(AacElements, EndAlignsAndAdvancesOnlyOnSuccess) {
  DecoderPtr d = MakeDecoder(1);
  // END alone, followed by bytes of the next block.
  Decoded r = Decode(d.get(), {0xE0, 0x12, 0x34});
  // 0xE0 is the 3-bit END id 7 followed by five padding bits, so the block ends at one byte and
  // the two bytes behind it stay unread.
  EXPECT_EQ(r.result, kAacOk);
  EXPECT_EQ(r.consumed, 1u);
  EXPECT_EQ(d->frames, 1u);
  // Fill elements and then no END: the zeros past the data are SCE syntax
  // that runs out of bits.
  BitWriter w;
  // Id 6, a count of 1 and one payload byte make 15 bits, so a single zero bit pads the second
  // byte. The next id then takes that bit and zeros from past the end, and reads as 0.
  w.Put(6, 3);
  w.Put(1, 4);
  w.Put(0xAB, 8);
  r = Decode(d.get(), w.bytes());
  EXPECT_EQ(r.result, kAacErrNeedMoreBits);
  EXPECT_EQ(r.consumed, 0u);
  // An empty block takes the same path from its first bit. The frame counter still stands at 1
  // after both failures, so it counts successful frames.
  EXPECT_EQ(Decode(d.get(), {}).result, kAacErrNeedMoreBits);
  EXPECT_EQ(d->frames, 1u);
}

TEST(AacElements, EveryTruncationFailsWithoutAdvancing) {
  std::vector<Band> bands = Tone(300);
  // Two coded bands, with 300 and 40 as escape values, make the cuts land in section data, scale
  // factors, codewords, signs and escapes.
  bands[2].cb = 11;
  bands[2].values = {1, 2, -3, 40};
  const std::vector<uint8_t> full = SingleChannel(0, bands);
  // Starts with the empty prefix and uses a new decoder each time, so no state from an earlier
  // failure can help or hide a later one. The check asks for a negative result and not for one
  // code. The full block at the end shows that the failures come from the cut and not from the
  // content.
  for (size_t n = 0; n < full.size(); ++n) {
    DecoderPtr d = MakeDecoder(1);
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
    const Decoded r = Decode(d.get(), cut);
    EXPECT_LT(r.result, 0) << n;
    EXPECT_EQ(r.consumed, 0u);
  }
  DecoderPtr d = MakeDecoder(1);
  EXPECT_EQ(Decode(d.get(), full).result, kAacOk);
}

TEST(AacElements, CouplingChannelEndsTheFrame) {
  DecoderPtr d = MakeDecoder(2);
  BitWriter w;
  // Id 2 is the coupling channel element. The 32 zero bits stand as its body, but the decoder has
  // to stop with kAacErrUnsupported and not try to skip it.
  w.Put(2, 3);
  w.Put(0, 4);
  w.Put(0, 32);
  aactest::PutEnd(w);
  EXPECT_EQ(Decode(d.get(), w.bytes()).result, kAacErrUnsupported);
}

TEST(AacElements, DataStreamAndFillElementsAreKeptAndSkipped) {
  DecoderPtr d = MakeDecoder(1);
  BitWriter w;
  // DSE: 255 + 3 bytes, byte-aligned.
  w.Put(4, 3);
  // Tag 5, then the align flag. A count byte of 255 calls for a second one that is added to it,
  // giving 255 + 3 = 258 bytes, and the flag makes the data start on a byte boundary.
  w.Put(5, 4);
  w.Put(1, 1);
  w.Put(255, 8);
  w.Put(3, 8);
  w.Align();
  for (int i = 0; i < 258; ++i) w.Put(static_cast<uint32_t>(i * 7), 8);
  // FIL with the escape count (15 + 20 - 1 bytes) and an SBR-like type.
  w.Put(6, 3);
  w.Put(15, 4);
  w.Put(20, 8);
  // The high four bits of the first payload byte, 0xD, are the extension type. The payload must be
  // kept with that byte included, so ext_bytes is 34 and ext_payload[0] is 0xD0.
  for (int i = 0; i < 34; ++i) w.Put(i == 0 ? 0xD0 : 0x5A, 8);
  w.Put(0, 3);
  w.Put(0, 4);
  aactest::PutIcs(w, 100, true, Tone(), LongOffsets());
  aactest::PutEnd(w);
  const Decoded r = Decode(d.get(), w.bytes());
  ASSERT_EQ(r.result, kAacOk);
  EXPECT_EQ(r.consumed, w.bytes().size());
  ASSERT_EQ(d->work->dse_bytes, 258);
  for (int i = 0; i < 258; ++i) EXPECT_EQ(d->work->dse[i], static_cast<uint8_t>(i * 7));
  EXPECT_EQ(d->ext_bytes, 34u);
  EXPECT_EQ(d->ext_payload[0], 0xD0);
  // The single channel behind them decoded as without them.
  DecoderPtr plain = MakeDecoder(1);
  EXPECT_EQ(Decode(plain.get(), SingleChannel(0, Tone())).pcm, r.pcm);
}

TEST(AacElements, ProgramConfigIsRecorded) {
  DecoderPtr d = MakeDecoder(2);
  BitWriter w;
  // The counts declare one front element, no side or back, and one LFE; associated data and
  // coupling counts are 0. The element lists further down must match these counts, one entry each,
  // or the fields behind them shift.
  w.Put(5, 3);
  w.Put(3, 4);  // tag
  w.Put(1, 2);  // object type LC
  w.Put(4, 4);  // 44.1 kHz
  w.Put(1, 4);  // front
  w.Put(0, 4);
  w.Put(0, 4);
  w.Put(1, 2);  // lfe
  w.Put(0, 3);
  w.Put(0, 4);
  // The mono and stereo mixdown flags are 0 and so carry no value. The matrix flag is 1 and brings
  // a 2-bit index and one more flag.
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(1, 1);  // matrix mixdown
  w.Put(2, 2);
  w.Put(1, 1);
  w.Put(1, 1);  // front CPE, tag 0
  w.Put(0, 4);
  w.Put(2, 4);  // lfe tag
  // The fields so far take 49 bits, so 7 padding bits lead to the comment length at byte 7.
  w.Align();
  w.Put(2, 8);
  w.Put('h', 8);
  w.Put('i', 8);
  aactest::PutEnd(w);
  ASSERT_EQ(Decode(d.get(), w.bytes()).result, kAacOk);
  const aac::ProgramConfig& p = d->work->pce;
  EXPECT_EQ(p.element_instance_tag, 3);
  EXPECT_EQ(p.sampling_frequency_index, 4);
  EXPECT_EQ(p.num_front, 1);
  EXPECT_EQ(p.front_is_cpe[0], 1);
  EXPECT_EQ(p.num_lfe, 1);
  EXPECT_EQ(p.lfe_tag[0], 2);
  EXPECT_EQ(p.matrix_mixdown_idx, 2);
  ASSERT_EQ(p.comment_bytes, 2);
  EXPECT_EQ(p.comment[0], 'h');
  EXPECT_EQ(p.comment[1], 'i');
  // The config declares a pair and an LFE, three channels, yet the configured count of 2 must stay
  // in force.
  EXPECT_EQ(d->channels, 2);
}

TEST(AacElements, LfeDecodesLikeASingleChannel) {
  DecoderPtr a = MakeDecoder(1), b = MakeDecoder(1);
  const Decoded sce = Decode(a.get(), SingleChannel(0, Tone()));
  const Decoded lfe = Decode(b.get(), SingleChannel(3, Tone()));
  ASSERT_EQ(lfe.result, kAacOk);
  EXPECT_EQ(sce.pcm, lfe.pcm);
}

TEST(AacSyntax, EscapesAndPulses) {
  // Values around the escape boundaries, including the 13-bit maximum.
  const std::vector<int> values = {16, -17, 31, 32, 8191, -4096, 15, 0};
  std::vector<Band> bands(3);
  bands[1].cb = 11;
  bands[1].values = values;  // band 1 of 44.1 kHz: coefficients 4..7, band 2: 8..11
  bands[1].values.resize(4);
  bands[2].cb = 11;
  bands[2].values.assign(values.begin() + 4, values.end());
  // Pulse positions add up from the start of band 2, coefficient 8: 8 + 1 = 9, 9 + 2 = 11, 11 + 20
  // = 31. A pulse moves a value away from zero, and a zero value goes negative, so 0 with
  // amplitude 5 becomes -5.
  IcsOptions o;
  o.pulses = 3;
  o.pulse_start_sfb = 2;
  o.pulse_offset[0] = 1;  // coefficient 9: -4096 -> -4099
  o.pulse_amp[0] = 3;
  o.pulse_offset[1] = 2;  // coefficient 11: 0 -> -5
  o.pulse_amp[1] = 5;
  o.pulse_offset[2] = 20;  // coefficient 31: 0 -> -1
  o.pulse_amp[2] = 1;
  DecoderPtr d = MakeDecoder(1);
  ASSERT_EQ(Decode(d.get(), SingleChannel(0, bands, 100, o)).result, kAacOk);
  const int32_t* s = d->work->spec[0];
  // Coefficients 0 to 3 lie in band 0, which has no coded values. The rest are the two coded bands
  // after the pulses, compared at scale factor 100, where the gain is 1.
  const int quantised[12] = {0, 0, 0, 0, 16, -17, 31, 32, 8191, -4099, 15, -5};
  for (int k = 0; k < 12; ++k)
    EXPECT_NEAR(s[k], Expected(quantised[k], 100), std::fabs(Expected(quantised[k], 100)) * 1e-6 + 1) << k;
  EXPECT_EQ(s[31], 0);  // a pulse in a band without coded values is dropped
}

TEST(AacSyntax, EscapePrefixBeyondEightOnesIsCorrupt) {
  BitWriter w;
  w.Put(0, 3);
  w.Put(0, 4);
  w.Put(100, 8);
  aactest::PutIcsInfo(w, 1, IcsOptions());
  w.Put(11, 4);
  w.Put(1, 5);
  // Index 60 is a difference of 0, so the band keeps the global gain of 100 as its scale factor.
  aactest::PutHuff(w, aac::kScaleFactorBook, 60);
  w.Put(0, 3);  // pulse, tns, gain control
  // The index is 17 * first + second, so 16 * 17 is the pair (16, 0). 16 announces an escape, and
  // one sign bit follows because the second value is zero.
  aactest::PutHuff(w, aac::kSpectralBooks[11], 16 * 17);
  w.Put(0, 1);      // sign
  // Eight ones is the longest valid prefix; it brings 12 further bits and reaches 8191. Nine ones
  // would call for 13, so the bits are supplied here and the block fails for its prefix, not for
  // lack of data.
  w.Put(0x1FF, 9);  // nine ones
  w.Put(0, 1);
  w.Put(0, 13);
  aactest::PutEnd(w);
  DecoderPtr d = MakeDecoder(1);
  EXPECT_EQ(Decode(d.get(), w.bytes()).result, kAacErrCorrupt);
}

// Equal samples alone would also result if the flags were missing from the stream, so
// predictor_data_present is checked too. A wrong bit count for either field would throw the
// following codewords out of step.
TEST(AacSyntax, PredictorAndGainControlBitsAreReadPast) {
  IcsOptions o;
  o.predictor = true;
  o.gain_control = true;
  DecoderPtr a = MakeDecoder(1), b = MakeDecoder(1);
  const Decoded with = Decode(a.get(), SingleChannel(0, Tone(), 100, o));
  const Decoded without = Decode(b.get(), SingleChannel(0, Tone()));
  ASSERT_EQ(with.result, kAacOk);
  EXPECT_EQ(a->work->ch[0].ics.predictor_data_present, 1);
  EXPECT_EQ(with.pcm, without.pcm);
}

TEST(AacSyntax, InconsistentLayoutsAreCorrupt) {
  // A pulse_start of -1 means that no pulse data is written. The first case has three sections of
  // one band and a last one of two, 5 bands against a max_sfb of 4. At 44.1 kHz there are 49
  // bands, so 50 is too many and 49 is no valid pulse start, while 32 kHz has 51.
  struct Case {
    const char* what;
    int rate;
    int max_sfb;
    int last_section_len;
    int pulse_start, pulse_offset;
    int expected;
  } cases[] = {
      {"section past max_sfb", 44100, 4, 2, -1, 0, kAacErrCorrupt},
      {"max_sfb above the band count", 44100, 50, 1, -1, 0, kAacErrCorrupt},
      {"51 bands at 32 kHz", 32000, 51, 1, -1, 0, kAacOk},
      {"pulse start past the bands", 44100, 4, 1, 49, 0, kAacErrCorrupt},
      {"pulses inside the last band", 44100, 4, 1, 48, 31, kAacOk},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(0, 3);
    w.Put(0, 4);
    w.Put(100, 8);
    aactest::PutIcsInfo(w, c.max_sfb, IcsOptions());
    // Codebook 0 sections of one band each, so neither scale factors nor coefficients follow. The
    // last section is written apart because its length is what a case varies.
    for (int b = 0; b + 1 < c.max_sfb; ++b) {
      w.Put(0, 4);
      w.Put(1, 5);
    }
    w.Put(0, 4);
    w.Put(static_cast<uint32_t>(c.last_section_len), 5);
    w.Put(c.pulse_start >= 0 ? 1 : 0, 1);
    if (c.pulse_start >= 0) {
      w.Put(1, 2);  // two pulses
      w.Put(static_cast<uint32_t>(c.pulse_start), 6);
      w.Put(static_cast<uint32_t>(c.pulse_offset), 5);
      w.Put(1, 4);
      w.Put(static_cast<uint32_t>(c.pulse_offset), 5);
      w.Put(1, 4);
    }
    w.Put(0, 2);
    aactest::PutEnd(w);
    DecoderPtr d = MakeDecoder(1, c.rate);
    // Band 48 at 44.1 kHz starts at 928: two pulses of offset 31 stay inside.
    EXPECT_EQ(Decode(d.get(), w.bytes()).result, c.expected) << c.what;
  }
  // Pulses that run past coefficient 1023.
  BitWriter w;
  w.Put(0, 3);
  w.Put(0, 4);
  w.Put(100, 8);
  aactest::PutIcsInfo(w, 1, IcsOptions());
  w.Put(0, 4);
  w.Put(1, 5);
  w.Put(1, 1);
  // A field of 3 means four pulses. From 928 in steps of 31 they fall on 959, 990, 1021 and 1052,
  // so just the last one leaves the spectrum.
  w.Put(3, 2);
  w.Put(48, 6);
  for (int i = 0; i < 4; ++i) {
    w.Put(31, 5);
    w.Put(1, 4);
  }
  w.Put(0, 2);
  aactest::PutEnd(w);
  DecoderPtr d = MakeDecoder(1);
  EXPECT_EQ(Decode(d.get(), w.bytes()).result, kAacErrCorrupt);
}

TEST(AacOutput, LoudFrameThenZerosDecaysToSilence) {
  DecoderPtr d = MakeDecoder(1);
  // Gain 140 scales the tone by 2^10. The next frame has no coefficients, so its output is the
  // overlap left over from this one, shaped by the falling window: larger in the first 128 samples
  // than in the last.
  ASSERT_EQ(Decode(d.get(), SingleChannel(0, Tone(200), 140)).result, kAacOk);
  const std::vector<uint8_t> zero = SingleChannel(0, std::vector<Band>(6));
  const Decoded tail = Decode(d.get(), zero);
  ASSERT_EQ(tail.result, kAacOk);
  int peak_first = 0, peak_last = 0;
  for (int i = 0; i < 128; ++i) peak_first = std::max(peak_first, std::abs(static_cast<int>(tail.pcm[i])));
  for (int i = 896; i < 1024; ++i) peak_last = std::max(peak_last, std::abs(static_cast<int>(tail.pcm[i])));
  EXPECT_GT(peak_first, 100);
  EXPECT_LT(peak_last, peak_first);
  // The all-zero frame adds nothing to the overlap, so the third output must be exactly 0, not
  // merely small.
  const Decoded silent = Decode(d.get(), zero);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(silent.pcm[i], 0) << i;
}

TEST(AacOutput, SaturatesAtBothEnds) {
  // Negative values saturate to -INT32_MAX, not INT32_MIN, so the result stays symmetric. At the
  // other end, 3 at scale factor 0 is about 4.3 * 2^-25 * 32, which drops to 0.
  EXPECT_EQ(aac::DequantiseValue(8191, 255), INT32_MAX);
  EXPECT_EQ(aac::DequantiseValue(-8191, 255), -INT32_MAX);
  EXPECT_EQ(aac::DequantiseValue(3, 0), 0);
  // A band of huge coefficients clips the output both ways.
  std::vector<Band> bands(2);
  bands[1].cb = 11;
  bands[1].values = {8191, -8191, 8191, -8191};
  DecoderPtr d = MakeDecoder(1);
  const Decoded r = Decode(d.get(), SingleChannel(0, bands, 200));
  ASSERT_EQ(r.result, kAacOk);
  int hi = 0, lo = 0;
  for (int i = 0; i < 1024; ++i) {
    hi += r.pcm[i] == 32767;
    lo += r.pcm[i] == -32768;
  }
  EXPECT_GT(hi, 0);
  EXPECT_GT(lo, 0);
}

TEST(AacDequantise, MatchesThePowerLawAcrossTheRange) {
  // Scale factors 100 to 103 cover the four quarter steps, and 97 does one of them below 100. The
  // values sit on both sides of the table limits at 3/4, 15/16 and 63/64.
  for (int sf : {60, 97, 100, 101, 102, 103, 140}) {
    for (int x : {1, 2, 3, 4, 7, 15, 16, 40, 63, 64, 65, 100, 255, 256, 1000, 4095, 4096, 8191}) {
      // Large values at sf 140 pass the 32-bit range: 8191 would give about 5.4e9. The expectation
      // is therefore capped just as the result saturates.
      const double e = std::min(Expected(x, sf), 2147483647.0);
      EXPECT_NEAR(aac::DequantiseValue(x, sf), e, e * 2e-7 + 1.0) << x << " " << sf;
      EXPECT_NEAR(aac::DequantiseValue(-x, sf), -e, e * 2e-7 + 1.0) << x << " " << sf;
    }
  }
}

// The spectral decoder reads small values' magnitudes from a table by scale
// factor: every entry, down to the saturated and the vanishing ones, must be
// what DequantiseValue computes.
TEST(AacDequantise, BandTableMatchesEveryScaleFactor) {
  // Exact equality also fixes the rounding: the table drops the bits it shifts out. For x = 1 at
  // sf 99 the true value is 26.9, and both sides must give 26.
  const aac::Tables& t = aac::GetTables();
  for (int sf = 0; sf < 256; ++sf)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(t.band_magnitudes[sf][x], aac::DequantiseValue(x, sf)) << sf << " " << x;
}

TEST(AacNoise, BandEnergyFollowsTheNoiseEnergy) {
  uint32_t state = 0;
  // Energies large enough for the 5 fractional bits to resolve within 1%.
  for (int nrg : {28, 40, 61, 77, 90}) {
    // Generator samples, and samples beyond 16 bits (whose squares need 64).
    for (int shift : {16, 4})
      for (int width : {4, 16, 96}) {
        // The input scale must not matter, since a band is brought to the target energy whatever
        // it held before. A shift of 16 leaves 16-bit samples, a shift of 4 leaves 28-bit ones.
        std::vector<int32_t> s(width);
        for (int32_t& v : s) {
          state = state * 1664525u + 1013904223u;
          v = static_cast<int32_t>(state) >> shift;
        }
        aac::ScaleNoiseBand(s.data(), width, nrg);
        double energy = 0;
        for (int32_t v : s) energy += (v / 32.0) * (v / 32.0);
        // The squares of the band, in real units after dividing out the 5 fractional bits, must
        // sum to 2^(nrg / 2). In the tightest case, energy 28 over 96 coefficients, each is about
        // 13, or 418 in stored units.
        const double target = std::pow(2.0, nrg / 2.0);
        EXPECT_NEAR(energy / target, 1.0, 0.01) << nrg << " " << width << " " << shift;
      }
  }
  std::vector<int32_t> quiet = {3, -2, 1, 0};  // energy below the 8-bit shift: 0
  // The squares sum to 9 + 4 + 1 = 14, and 14 >> 8 is 0, so there is no energy to scale from and
  // the band must come out silent.
  aac::ScaleNoiseBand(quiet.data(), 4, 60);
  for (int32_t v : quiet) EXPECT_EQ(v, 0);
}

TEST(AacNoise, CodedNoiseBandCarriesItsEnergy) {
  std::vector<Band> bands(12);
  bands[11].cb = 13;
  bands[11].sf_delta = 20;  // noise energy = 110 - 90 + 20 = 40
  DecoderPtr d = MakeDecoder(1);
  ASSERT_EQ(Decode(d.get(), SingleChannel(0, bands, 110)).result, kAacOk);
  EXPECT_EQ(d->pns_present, 1);
  const std::vector<uint16_t> off = LongOffsets();
  double energy = 0;
  // Band 11 covers coefficients 48 to 55 at 44.1 kHz. Energy 40 means the squares add up to 2^20.
  for (int k = off[11]; k < off[12]; ++k) energy += std::pow(d->work->spec[0][k] / 32.0, 2);
  EXPECT_NEAR(energy / std::pow(2.0, 20.0), 1.0, 0.01);
}

TEST(AacStereo, MidSideAndIntensitySigns) {
  // The right channel is empty or holds an intensity band, so its output can come from nothing but
  // the left. With M/S the side is 0 and both channels equal the mid. With intensity, codebook 15
  // copies and 14 negates; a per-band flag under mask 1 reverses that sign, while mask 2 does not.
  std::vector<Band> left = Tone(), zero(6), is_in(6), is_out(6);
  is_in[5].cb = 15;   // in phase, position 0
  is_out[5].cb = 14;  // out of phase
  struct Case {
    const char* what;
    const std::vector<Band>* right;
    int ms_mask;
    std::vector<int> ms_used;
    int sign;  // right = sign * left; 0: right silent
  } cases[] = {
      {"no M/S", &zero, 0, {}, 0},
      {"M/S on all bands", &zero, 2, {}, 1},
      {"M/S on band 5", &zero, 1, {0, 0, 0, 0, 0, 1}, 1},
      {"M/S on other bands", &zero, 1, {1, 1, 1, 1, 1, 0}, 0},
      {"intensity in phase", &is_in, 0, {}, 1},
      {"intensity out of phase", &is_out, 0, {}, -1},
      {"intensity with ms_used", &is_in, 1, {0, 0, 0, 0, 0, 1}, -1},
      {"out of phase with ms_used", &is_out, 1, {0, 0, 0, 0, 0, 1}, 1},
      {"intensity under the all-bands mask", &is_in, 2, {}, 1},
  };
  for (const Case& c : cases) {
    DecoderPtr d = MakeDecoder(2);
    const Decoded r = Decode(d.get(), Pair(left, *c.right, c.ms_mask, c.ms_used));
    ASSERT_EQ(r.result, kAacOk) << c.what;
    int nonzero = 0;
    for (int i = 0; i < 1024; ++i) {
      const int l = r.pcm[2 * i], rr = r.pcm[2 * i + 1];
      nonzero += l != 0;
      // Rounding of the output makes a negated channel differ by 1 at most.
      EXPECT_NEAR(rr, c.sign * l, 1) << c.what << " sample " << i;
      // Leaves the case after its first bad sample, so one wrong sign does not report 1024
      // failures.
      if (std::abs(rr - c.sign * l) > 1) break;
    }
    // Two silent channels would satisfy the comparison for any sign, so the left one has to carry
    // a signal.
    EXPECT_GT(nonzero, 100) << c.what;
  }
}

template <typename Reader>
void CheckPeeksAcrossRefills() {
  const uint8_t data[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34};
  Reader br(data, 6);
  // After 4 bits a 32-bit peek touches five bytes, more than a 32-bit cache holds at once. The
  // Read(28) that follows must return the same bits, so the peek may not consume any.
  EXPECT_EQ(br.Read(4), 0xDu);
  EXPECT_EQ(br.Peek(32), 0xEADBEEF1u);
  EXPECT_EQ(br.Read(28), 0xEADBEEFu);
  // 4 + 28 + 16 = 48 bits, exactly the buffer, which does not yet count as an overrun. Reading on
  // gives zeros, sets Overrun and still moves the position, to 48 + 32 = 80.
  EXPECT_EQ(br.Read(16), 0x1234u);
  EXPECT_FALSE(br.Overrun());
  EXPECT_EQ(br.Read(32), 0u);
  EXPECT_TRUE(br.Overrun());
  EXPECT_EQ(br.BitsUsed(), 80u);
  // Whole 32-bit reads on an empty cache.
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Reader b2(eight, 8);
  EXPECT_EQ(b2.Read(32), 0x01020304u);
  EXPECT_EQ(b2.Peek(32), 0x05060708u);
  EXPECT_EQ(b2.Read(32), 0x05060708u);
  EXPECT_FALSE(b2.Overrun());
}

TEST(AacBitReader, PeeksAcrossRefillsAndReadsZerosPastTheEnd) {
  CheckPeeksAcrossRefills<aac::BasicBitReader<uint32_t>>();
  CheckPeeksAcrossRefills<aac::BasicBitReader<uint64_t>>();
}

// Both cache widths, over random reads, peeks (long and short), skips and
// alignments of every length, on buffers of every size up to 40 bytes and
// past their end, against the bits taken one by one from the bytes.
TEST(AacBitReader, BothWidthsGiveTheBitsOfTheBuffer) {
  uint32_t seed = 7;
  // The low bits of this kind of generator repeat after a short period, so the 8 lowest are
  // dropped before the modulo. The fixed seed makes a failure repeatable.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (uint32_t size = 0; size <= 40; ++size) {
    for (int rep = 0; rep < 20; ++rep) {
      std::vector<uint8_t> data(size);
      for (uint8_t& b : data) b = static_cast<uint8_t>(next(256));
      // The reference model: bit i counted from the top of each byte, and 0 past the end, as the
      // readers must behave.
      auto bit = [&data](uint64_t i) { return i / 8 < data.size() ? (data[i / 8] >> (7 - i % 8)) & 1 : 0; };
      aac::BasicBitReader<uint32_t> narrow(data.data(), size);
      aac::BasicBitReader<uint64_t> wide(data.data(), size);
      uint64_t at = 0;
      for (int op = 0; op < 60; ++op) {
        const int kind = static_cast<int>(next(7));
        // Short reads and peeks take up to 24 bits.
        const int n = static_cast<int>(next(kind >= 5 ? 25 : 33));
        uint32_t expect = 0;
        // A length of 0 is possible and expects 0 without moving the position.
        for (int i = 0; i < n; ++i) expect = expect << 1 | bit(at + i);
        if (kind == 0) {
          ASSERT_EQ(narrow.Read(n), expect) << size << " " << at << " " << n;
          ASSERT_EQ(wide.Read(n), expect) << size << " " << at << " " << n;
          at += n;
        } else if (kind == 1) {
          ASSERT_EQ(narrow.Peek(n), expect) << size << " " << at << " " << n;
          ASSERT_EQ(wide.Peek(n), expect) << size << " " << at << " " << n;
        } else if (kind == 2) {
          ASSERT_EQ(narrow.Read1(), bit(at));
          ASSERT_EQ(wide.Read1(), bit(at));
          ++at;
        } else if (kind == 5) {
          ASSERT_EQ(narrow.ReadShort(n), expect) << size << " " << at << " " << n;
          ASSERT_EQ(wide.ReadShort(n), expect) << size << " " << at << " " << n;
          at += n;
        } else if (kind == 6) {
          ASSERT_EQ(narrow.PeekShort(n), expect) << size << " " << at << " " << n;
          ASSERT_EQ(wide.PeekShort(n), expect) << size << " " << at << " " << n;
        } else if (kind == 3) {
          // Skips of up to 79 bits go beyond what a 64-bit cache can hold and often past the end
          // of the buffer.
          const int skip = static_cast<int>(next(80));
          narrow.Skip(skip);
          wide.Skip(skip);
          at += skip;
        } else {  // 4
          narrow.ByteAlign();
          wide.ByteAlign();
          // Rounds up to a multiple of 8; a position already on a byte boundary stays put, so 16
          // stays 16 and 17 becomes 24.
          at = (at + 7) / 8 * 8;
        }
        // Checked after each operation, peeks included, so a peek that moves the position is
        // caught at once. Standing exactly at the end is not an overrun; one bit further is.
        ASSERT_EQ(narrow.BitsUsed(), at);
        ASSERT_EQ(wide.BitsUsed(), at);
        ASSERT_EQ(narrow.Overrun(), at > size * 8u);
        ASSERT_EQ(wide.Overrun(), at > size * 8u);
      }
    }
  }
}
