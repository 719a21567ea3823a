// Element loop and channel syntax down to the dequantised spectrum.
#include <cstdlib>
#include <cstring>
#include <new>

#include "aac_bitreader.h"
#include "aac_huffman.h"
#include "aac_internal.h"
#include "aac_tables.h"

namespace aac {
namespace {

// Values of the three-bit id that opens an element in AacDecDecode. Three bits give 0 to 7, so
// these names cover the whole range and the switch there sends what it does not parse, kCce, to
// its default.
enum ElementId {
  kSce = 0,
  kCpe = 1,
  kCce = 2,
  kLfe = 3,
  kDse = 4,
  kPce = 5,
  kFil = 6,
  kEnd = 7,
};

// Limits v to lo to hi, both ends included; needs lo <= hi.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Fills ics from the stream and points swb_offset at the band table for the window type. The later
// parsers loop over max_sfb and num_window_groups without checking them again, so the bounds are
// settled here. When a pair shares its window, AacDecDecode calls this once and copies the result
// to the second channel.
int ParseIcsInfo(BitReader& br, int sf_index, IcsInfo& ics) {
  const BandLayout& layout = kBandLayouts[sf_index];
  br.Read1();  // ics_reserved_bit
  ics.window_sequence = static_cast<uint8_t>(br.Read(2));
  ics.window_shape = static_cast<uint8_t>(br.Read1());
  ics.predictor_data_present = 0;
  ics.predictor_reset = 0;
  ics.predictor_reset_group = 0;
  std::memset(ics.window_group_length, 0, sizeof ics.window_group_length);
  if (ics.window_sequence == kEightShort) {
    // Four bits keep max_sfb at 15 or less for short windows, so the g * 16 + b index used for the
    // band arrays cannot run into the next group. Long windows can have more bands, but they have
    // a single group.
    ics.max_sfb = static_cast<uint8_t>(br.Read(4));
    ics.scale_factor_grouping = static_cast<uint8_t>(br.Read(7));
    ics.num_windows = 8;
    ics.num_window_groups = 1;
    ics.window_group_length[0] = 1;
    // The seven bits, highest first, say whether windows 1 to 7 join the group before them. With
    // 1011000 the group lengths become 2, 3, 1, 1, 1, which add up to the eight windows.
    for (int i = 0; i < 7; ++i) {
      if (ics.scale_factor_grouping & (1 << (6 - i)))
        ++ics.window_group_length[ics.num_window_groups - 1];
      else
        ics.window_group_length[ics.num_window_groups++] = 1;
    }
    ics.num_swb = layout.num_short;
    ics.swb_offset = layout.short_offsets;
  } else {
    ics.max_sfb = static_cast<uint8_t>(br.Read(6));
    ics.scale_factor_grouping = 0;
    ics.num_windows = 1;
    ics.num_window_groups = 1;
    ics.window_group_length[0] = 1;
    ics.num_swb = layout.num_long;
    ics.swb_offset = layout.long_offsets;
    ics.predictor_data_present = static_cast<uint8_t>(br.Read1());
    if (ics.predictor_data_present) {
      // Main-profile prediction: read past, not applied.
      ics.predictor_reset = static_cast<uint8_t>(br.Read1());
      if (ics.predictor_reset) ics.predictor_reset_group = static_cast<uint8_t>(br.Read(5));
      // One flag per band follows, but no more than pred_sfb_max of them; skipping exactly this
      // many keeps the reader in step with the fields that come next.
      const int n = ics.max_sfb < layout.pred_sfb_max ? ics.max_sfb : layout.pred_sfb_max;
      br.Skip(n);
    }
  }
  // Tested before the band count, so that input that ends early is reported as too short and not
  // as corrupt.
  if (br.Overrun()) return kAacErrNeedMoreBits;
  // Loops over bands read swb_offset[b + 1] for b below max_sfb, so max_sfb must not pass the
  // number of bands in the table.
  if (ics.max_sfb > ics.num_swb) return kAacErrCorrupt;
  return kAacOk;
}

// Expands the run-length coded codebook numbers into one entry of sect_cb per band and group.
// Needs ch.ics to be set, and must run before the scale factors and the spectrum, which choose
// their decoding by these entries.
int ParseSections(BitReader& br, Channel& ch) {
  const IcsInfo& ics = ch.ics;
  const int bits = ics.window_sequence == kEightShort ? 3 : 5;
  // A length field of all ones means that another field follows and is added. For long windows esc
  // is 31, so a run of 40 bands is coded as 31 and then 9, and a run of exactly 31 as 31 and then
  // 0.
  const uint32_t esc = (1u << bits) - 1;
  std::memset(ch.sect_cb, 0, sizeof ch.sect_cb);
  for (int g = 0; g < ics.num_window_groups; ++g) {
    int k = 0;
    while (k < ics.max_sfb) {
      // A section may have length 0 and leave k where it was, so the loop relies on this test to
      // stop once the input is used up.
      if (br.Overrun()) return kAacErrNeedMoreBits;
      const int cb = static_cast<int>(br.Read(4));
      if (cb == kReservedHcb) return kAacErrCorrupt;
      int len = 0;
      uint32_t incr;
      while ((incr = br.Read(bits)) == esc) {
        len += static_cast<int>(esc);
        if (br.Overrun()) return kAacErrNeedMoreBits;
      }
      len += static_cast<int>(incr);
      // Checked before the entries are written, so a run cannot go past the bands of its group.
      if (k + len > ics.max_sfb) return kAacErrCorrupt;
      for (int i = 0; i < len; ++i) ch.sect_cb[g * 16 + k++] = static_cast<uint8_t>(cb);
    }
  }
  return br.Overrun() ? kAacErrNeedMoreBits : kAacOk;
}

// Decodes one value per band, each as a difference from the last value of its own kind. Scale
// factors, noise energies and intensity positions run separately through the same codebook, so a
// noise band between two coded bands does not disturb their chain. The chains carry on from one
// group to the next.
int ParseScaleFactors(BitReader& br, Channel& ch) {
  const IcsInfo& ics = ch.ics;
  int sf = ch.global_gain;
  int noise = ch.global_gain - 90;
  int is_pos = 0;
  bool first_noise = true;
  std::memset(ch.sfac, 0, sizeof ch.sfac);
  for (int g = 0; g < ics.num_window_groups; ++g) {
    for (int b = 0; b < ics.max_sfb; ++b) {
      const int idx = g * 16 + b;
      const int cb = ch.sect_cb[idx];
      // Zero bands have no codeword in the stream and keep the 0 from the memset.
      if (cb == kZeroHcb) continue;
      if (cb == kNoiseHcb && first_noise) {
        first_noise = false;
        // The first noise band of the channel has a plain 9-bit value centred on 256 in place of a
        // codeword. With a global gain of 150, noise starts at 60, and a value of 246 gives 60 +
        // 246 - 256 = 50.
        noise = Clamp(noise + static_cast<int>(br.Read(9)) - 256, -255, 255);
        ch.sfac[idx] = static_cast<int16_t>(noise);
        continue;
      }
      const int d = HuffDecode(br, kScaleFactorBook);
      if (d < 0) return kAacErrCorrupt;
      if (cb == kIntensityHcb || cb == kIntensityHcb2) {
        // Codeword index 60 stands for no change, so index 57 lowers the position by 3. Positions
        // start from 0, not from the global gain.
        is_pos = Clamp(is_pos + d - 60, -255, 255);
        ch.sfac[idx] = static_cast<int16_t>(is_pos);
      } else if (cb == kNoiseHcb) {
        noise = Clamp(noise + d - 60, -255, 255);
        ch.sfac[idx] = static_cast<int16_t>(noise);
      } else {
        // The shift amounts of the dequantiser come from these: keep them
        // in the coded range.
        sf = Clamp(sf + d - 60, 0, 255);
        ch.sfac[idx] = static_cast<int16_t>(sf);
      }
    }
  }
  return br.Overrun() ? kAacErrNeedMoreBits : kAacOk;
}

// Reads up to four pulses, which ParseSpectral adds to the quantised values. When present is 0 the
// other fields keep what an earlier frame left in them, so test present first.
int ParsePulses(BitReader& br, Channel& ch) {
  PulseData& p = ch.pulse;
  p.present = static_cast<uint8_t>(br.Read1());
  if (!p.present) return kAacOk;
  // Pulses are placed by a line index across one long window, so they are refused together with
  // short windows.
  if (ch.ics.window_sequence == kEightShort) return kAacErrCorrupt;
  p.number_pulse = static_cast<uint8_t>(br.Read(2) + 1);
  p.start_sfb = static_cast<uint8_t>(br.Read(6));
  for (int i = 0; i < p.number_pulse; ++i) {
    p.offset[i] = static_cast<uint8_t>(br.Read(5));
    p.amp[i] = static_cast<uint8_t>(br.Read(4));
  }
  // ParseSpectral uses start_sfb as an index into swb_offset without a further test.
  if (p.start_sfb >= ch.ics.num_swb) return kAacErrCorrupt;
  return kAacOk;
}

// Reads the filters of each window into ch.tns for TemporalNoiseShaping. Short windows have
// narrower fields. A window without filters has no resolution bit, and a filter of order 0 has no
// direction, compression bit or coefficients, so those entries are left as they were. Running out
// of input is caught by ParseIcs after the call.
void ParseTns(BitReader& br, Channel& ch) {
  TnsData& t = ch.tns;
  const bool is_short = ch.ics.window_sequence == kEightShort;
  for (int w = 0; w < ch.ics.num_windows; ++w) {
    t.n_filt[w] = static_cast<uint8_t>(br.Read(is_short ? 1 : 2));
    if (!t.n_filt[w]) continue;
    t.coef_res[w] = static_cast<uint8_t>(br.Read1());
    for (int f = 0; f < t.n_filt[w]; ++f) {
      t.length[w][f] = static_cast<uint8_t>(br.Read(is_short ? 4 : 6));
      t.order[w][f] = static_cast<uint8_t>(br.Read(is_short ? 3 : 5));
      if (!t.order[w][f]) continue;
      t.direction[w][f] = static_cast<uint8_t>(br.Read1());
      t.coef_compress[w][f] = static_cast<uint8_t>(br.Read1());
      // Coefficients take 3 or 4 bits by resolution, and one bit less when compressed: 2 to 4
      // bits.
      const int bits = t.coef_res[w] + 3 - t.coef_compress[w][f];
      for (int i = 0; i < t.order[w][f]; ++i) {
        int v = static_cast<int>(br.Read(bits));
        // Sign extension from the coded width: with 3 bits, 6 has its top bit set and becomes 6 -
        // 8 = -2, while 3 stays 3.
        if (v & (1 << (bits - 1))) v -= 1 << bits;
        t.coef[w][f][i] = static_cast<int8_t>(v);
      }
    }
  }
}

// Gain control (SSR only): read past.
void SkipGainControl(BitReader& br, const IcsInfo& ics) {
  // The fields have no total length in front, so they must be walked to find where the spectrum
  // starts. This is the number of bands with data; the loop below counts from 1, so 0 skips
  // nothing.
  const int max_band = static_cast<int>(br.Read(2));
  int windows, loc_first, loc_rest;
  switch (ics.window_sequence) {
    case kOnlyLong:
      windows = 1;
      loc_first = 5;
      loc_rest = 5;
      break;
    case kLongStart:
      windows = 2;
      loc_first = 4;
      loc_rest = 2;
      break;
    case kEightShort:
      windows = 8;
      loc_first = 2;
      loc_rest = 2;
      break;
    default:
      windows = 2;
      loc_first = 4;
      loc_rest = 5;
      break;
  }
  for (int bd = 1; bd <= max_band; ++bd) {
    for (int wd = 0; wd < windows; ++wd) {
      const int adjust_num = static_cast<int>(br.Read(3));
      // Each adjustment is a 4-bit level and a location whose width depends on the window sequence
      // and on whether this is the first window.
      for (int ad = 0; ad < adjust_num; ++ad) br.Skip(4 + (wd == 0 ? loc_first : loc_rest));
    }
  }
}

// Returns v unchanged unless it is the escape mark 16 or -16. For a mark, n one bits and a zero
// are followed by n + 4 bits: 110 and then 000101 give 64 + 5 = 69. With n at most 8 the magnitude
// lies between 16 and 8191, so 0x7fffffff cannot be a real value and reports a prefix that is too
// long.
int ReadEscape(BitReader& br, int v) {
  if (v != 16 && v != -16) return v;
  int n = 0;
  while (br.Read1()) {
    if (++n > 8) return 0x7fffffff;
  }
  const int mag = (1 << (n + 4)) + static_cast<int>(br.Read(n + 4));
  return v < 0 ? -mag : mag;
}

// The four values of a quad book's index: -1 to 1 (books 1 and 2) or the
// magnitudes 0 to 2 (books 3 and 4), with the count of nonzero ones and, for
// each value, the place of its sign bit counted from the last one read.
struct Quad {
  int8_t v[4];
  uint8_t nonzero;
  uint8_t sign_at[4];
};
struct QuadTables {
  Quad book[2][81];  // [unsigned]
};
// Splits each index into four base-3 digits, the first value being the most significant. Index 34
// has the digits 1, 0, 2, 1: the unsigned entry holds these with three nonzero values, and the
// signed entry holds 0, -1, 1, 0.
constexpr QuadTables MakeQuadTables() {
  QuadTables t{};
  for (int u = 0; u < 2; ++u)
    for (int idx = 0; idx < 81; ++idx) {
      const int d[4] = {idx / 27, (idx / 9) % 3, (idx / 3) % 3, idx % 3};
      Quad& q = t.book[u][idx];
      for (int i = 0; i < 4; ++i) {
        q.v[i] = static_cast<int8_t>(u ? d[i] : d[i] - 1);
        q.nonzero = static_cast<uint8_t>(q.nonzero + (d[i] != 0));
        int later = 0;
        // Sign bits are read in value order, first value highest, so a value's bit lies as many
        // places up as there are nonzero values after it. For the digits 1, 0, 2, 1 the places are
        // 2, 2, 1, 0; the place of the zero has no effect.
        for (int j = i + 1; j < 4; ++j) later += d[j] != 0;
        q.sign_at[i] = static_cast<uint8_t>(later);
      }
    }
  return t;
}
// Built at compile time, so decoding needs no set-up call for it.
constexpr QuadTables kQuads = MakeQuadTables();

// The two values of a pair book's index: -4 to 4 (books 5 and 6) or the
// magnitudes 0 to 7, 12 or 16 (books 7 and 8, 9 and 10, 11).
struct Pair {
  int8_t v[2];
};
struct PairTables {
  Pair signed9[81];
  Pair unsigned8[64];
  Pair unsigned13[169];
  Pair unsigned17[289];
};
// The first value is the quotient and the second the remainder. In the signed table, index 14
// gives 14 / 9 - 4 = -3 and 14 % 9 - 4 = 1. The 16 in the 17-step table is a number for books
// without escapes to avoid: in the escape book it marks a longer value.
constexpr PairTables MakePairTables() {
  PairTables t{};
  for (int i = 0; i < 81; ++i) t.signed9[i] = {{static_cast<int8_t>(i / 9 - 4), static_cast<int8_t>(i % 9 - 4)}};
  for (int i = 0; i < 64; ++i) t.unsigned8[i] = {{static_cast<int8_t>(i / 8), static_cast<int8_t>(i % 8)}};
  for (int i = 0; i < 169; ++i) t.unsigned13[i] = {{static_cast<int8_t>(i / 13), static_cast<int8_t>(i % 13)}};
  for (int i = 0; i < 289; ++i) t.unsigned17[i] = {{static_cast<int8_t>(i / 17), static_cast<int8_t>(i % 17)}};
  return t;
}
constexpr PairTables kPairs = MakePairTables();

// v negated when bit is 1.
inline int WithSign(int v, uint32_t bit) { return (v ^ -static_cast<int>(bit)) + static_cast<int>(bit); }

// One band of one window: the values of [start, end), mapped through the
// band's magnitudes mag (by value, 0 to 15); escape values by
// DequantiseValue with sf when kDequantise, else as they are. The sign bits
// of an unsigned book follow its codeword, one per nonzero value in order,
// and are read together.
template <bool kDequantise>
int DecodeBand(BitReader& br, int cb, int start, int end, const int32_t* mag, int sf, int32_t* out) {
  const HuffBook& book = kSpectralBooks[cb];
  if (cb <= 4) {
    const bool is_unsigned = cb >= 3;
    const Quad* table = kQuads.book[is_unsigned];
    // Four values are written per codeword, so the band width must be a multiple of 4 for the last
    // codeword to stay inside the band; the pair books need an even width.
    for (int k = start; k < end; k += 4) {
      const int idx = HuffDecode(br, book);
      if (idx < 0) return kAacErrCorrupt;
      const Quad& q = table[idx];
      if (!is_unsigned) {
        // Values here are only -1, 0 or 1, so one multiplication by the magnitude of 1 replaces a
        // lookup and a sign.
        for (int i = 0; i < 4; ++i) out[k + i] = q.v[i] * mag[1];
        continue;
      }
      // A zero takes no sign bit and stays zero whatever bit it meets.
      const uint32_t signs = br.ReadShort(q.nonzero);
      // With the digits 1, 0, 2, 1 and sign bits 101, the places 2, 1 and 0 give the results
      // -mag[1], 0, mag[2], -mag[1].
      for (int i = 0; i < 4; ++i) out[k + i] = WithSign(mag[q.v[i]], (signs >> q.sign_at[i]) & 1);
    }
    return kAacOk;
  }
  const bool is_unsigned = cb >= 7;
  const Pair* table = cb <= 6    ? kPairs.signed9
                      : cb <= 8  ? kPairs.unsigned8
                      : cb <= 10 ? kPairs.unsigned13
                                 : kPairs.unsigned17;
  for (int k = start; k < end; k += 2) {
    const int idx = HuffDecode(br, book);
    if (idx < 0) return kAacErrCorrupt;
    int v0 = table[idx].v[0], v1 = table[idx].v[1];
    if (!is_unsigned) {
      out[k] = v0 < 0 ? -mag[-v0] : mag[v0];
      out[k + 1] = v1 < 0 ? -mag[-v1] : mag[v1];
      continue;
    }
    const int n0 = v0 != 0, n1 = v1 != 0;
    const uint32_t signs = br.ReadShort(n0 + n1);
    // The sign of the first value is the higher bit, but only when the second also has one. For
    // the pair 3, 0 a single bit is read, n1 is 0 and the shift leaves that bit for s0, while the
    // mask forces s1 to 0.
    const uint32_t s0 = (signs >> n1) & n0, s1 = signs & n1;
    // mag ends at 15, so a pair that contains 16 must leave the table path. Both signs come before
    // both escapes in the stream, and the escape of the first value before that of the second, so
    // these reads must keep their order. The partner of a mark passes through ReadEscape
    // unchanged.
    if (cb == kEscHcb && (v0 == 16 || v1 == 16)) {
      v0 = ReadEscape(br, WithSign(v0, s0));
      v1 = ReadEscape(br, WithSign(v1, s1));
      if (v0 == 0x7fffffff || v1 == 0x7fffffff) return kAacErrCorrupt;
      out[k] = kDequantise ? DequantiseValue(v0, sf) : v0;
      out[k + 1] = kDequantise ? DequantiseValue(v1, sf) : v1;
      continue;
    }
    out[k] = WithSign(mag[v0], s0);
    out[k + 1] = WithSign(mag[v1], s1);
  }
  return kAacOk;
}

// The spectrum of one channel and the band flags. Without pulses the values
// come out dequantised; pulses change the quantised values, so with them the
// values stay quantised for Dequantise.
int ParseSpectral(BitReader& stream, Channel& ch) {
  const IcsInfo& ics = ch.ics;
  int32_t* spec = ch.spec;
  std::memset(spec, 0, 1024 * sizeof(int32_t));
  ch.has_noise = 0;
  ch.has_intensity = 0;
  // Selects the path for the whole channel. AacDecDecode tests the same flag to decide whether to
  // call Dequantise, so the two must agree or values would be scaled twice or not at all.
  const bool quantised = ch.pulse.present;
  // The magnitudes of the quantised values.
  static const int32_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const Tables& t = GetTables();
  // A copy the compiler can keep in registers across the stores into spec.
  BitReader br = stream;
  // Number of windows in the groups already done. The reader copy br above must be written back to
  // stream on each way out of the band loop, or the caller would go on reading from the old
  // position.
  int win = 0;
  for (int g = 0; g < ics.num_window_groups; ++g) {
    const int glen = ics.window_group_length[g];
    for (int b = 0; b < ics.max_sfb; ++b) {
      const int cb = ch.sect_cb[g * 16 + b];
      if (cb == kNoiseHcb) ch.has_noise = 1;
      if (cb == kIntensityHcb || cb == kIntensityHcb2) ch.has_intensity = 1;
      // These bands have no codewords, and their lines stay 0 from the memset until joint stereo
      // or noise substitution fills them.
      if (cb == kZeroHcb || cb >= kNoiseHcb) continue;
      const int start = ics.swb_offset[b];
      const int end = ics.swb_offset[b + 1];
      const int sf = ch.sfac[g * 16 + b];  // 0 to 255 in coded bands
      const int32_t* mag = quantised ? kIdentity : t.band_magnitudes[sf];
      // The stream holds a band for each window of the group before it moves to the next band.
      // Windows lie 128 lines apart: with group lengths 2 and 3, window 1 of the second group
      // starts at line (2 + 1) * 128 = 384.
      for (int w = 0; w < glen; ++w) {
        int32_t* out = spec + (win + w) * 128;
        const int r = quantised ? DecodeBand<false>(br, cb, start, end, mag, sf, out)
                                : DecodeBand<true>(br, cb, start, end, mag, sf, out);
        if (r != kAacOk) {
          stream = br;
          return r;
        }
      }
      // Tested once per band instead of per codeword, so a band may be decoded past the end of the
      // input before the error is returned.
      if (br.Overrun()) {
        stream = br;
        return kAacErrNeedMoreBits;
      }
    }
    win += glen;
  }
  stream = br;
  const PulseData& p = ch.pulse;
  if (p.present) {
    int k = ics.swb_offset[p.start_sfb];
    int b = p.start_sfb;
    for (int i = 0; i < p.number_pulse; ++i) {
      k += p.offset[i];
      if (k >= 1024) return kAacErrCorrupt;
      while (b < ics.num_swb && ics.swb_offset[b + 1] <= k) ++b;
      // Only coded values take pulses.
      if (b >= ics.max_sfb || ch.sect_cb[b] == kZeroHcb || ch.sect_cb[b] >= kNoiseHcb) continue;
      // The pulse increases the magnitude, and a 0 goes negative: with amplitude 3, the values 5,
      // -5 and 0 become 8, -8 and -3.
      if (spec[k] > 0)
        spec[k] += p.amp[i];
      else
        spec[k] -= p.amp[i];
    }
  }
  return kAacOk;
}

// individual_channel_stream; with common_window the ics_info is already set.
int ParseIcs(BitReader& br, const AacDecoder& dec, Channel& ch, bool common_window) {
  ch.global_gain = static_cast<uint8_t>(br.Read(8));
  int r;
  // The global gain comes before the window information in the stream, also when the latter was
  // already read for the pair. The steps after this depend on each other: sections need the band
  // count, scale factors need the codebooks, and the spectrum needs both as well as the pulse
  // flag.
  if (!common_window && (r = ParseIcsInfo(br, dec.work->sf_index, ch.ics)) != kAacOk) return r;
  if ((r = ParseSections(br, ch)) != kAacOk) return r;
  if ((r = ParseScaleFactors(br, ch)) != kAacOk) return r;
  if ((r = ParsePulses(br, ch)) != kAacOk) return r;
  ch.tns.present = static_cast<uint8_t>(br.Read1());
  if (ch.tns.present) ParseTns(br, ch);
  ch.gain_control_present = static_cast<uint8_t>(br.Read1());
  if (ch.gain_control_present) SkipGainControl(br, ch.ics);
  // Covers the pulse, noise shaping and gain control fields, whose parsers do not report an
  // overrun themselves.
  if (br.Overrun()) return kAacErrNeedMoreBits;
  return ParseSpectral(br, ch);
}

// Stores the program description in field order; the element lists can only be read after the
// counts in front of them. Optional fields whose flag is 0 keep their earlier content.
// AacDecDecode does not take its channel count from here but from AacDecSetConfig.
void ParsePce(BitReader& br, ProgramConfig& p) {
  p.element_instance_tag = static_cast<uint8_t>(br.Read(4));
  p.object_type = static_cast<uint8_t>(br.Read(2));
  p.sampling_frequency_index = static_cast<uint8_t>(br.Read(4));
  p.num_front = static_cast<uint8_t>(br.Read(4));
  p.num_side = static_cast<uint8_t>(br.Read(4));
  p.num_back = static_cast<uint8_t>(br.Read(4));
  p.num_lfe = static_cast<uint8_t>(br.Read(2));
  p.num_assoc_data = static_cast<uint8_t>(br.Read(3));
  p.num_valid_cc = static_cast<uint8_t>(br.Read(4));
  p.mono_mixdown_present = static_cast<uint8_t>(br.Read1());
  if (p.mono_mixdown_present) p.mono_mixdown_element = static_cast<uint8_t>(br.Read(4));
  p.stereo_mixdown_present = static_cast<uint8_t>(br.Read1());
  if (p.stereo_mixdown_present) p.stereo_mixdown_element = static_cast<uint8_t>(br.Read(4));
  p.matrix_mixdown_present = static_cast<uint8_t>(br.Read1());
  if (p.matrix_mixdown_present) {
    p.matrix_mixdown_idx = static_cast<uint8_t>(br.Read(2));
    p.pseudo_surround = static_cast<uint8_t>(br.Read1());
  }
  for (int i = 0; i < p.num_front; ++i) {
    p.front_is_cpe[i] = static_cast<uint8_t>(br.Read1());
    p.front_tag[i] = static_cast<uint8_t>(br.Read(4));
  }
  for (int i = 0; i < p.num_side; ++i) {
    p.side_is_cpe[i] = static_cast<uint8_t>(br.Read1());
    p.side_tag[i] = static_cast<uint8_t>(br.Read(4));
  }
  for (int i = 0; i < p.num_back; ++i) {
    p.back_is_cpe[i] = static_cast<uint8_t>(br.Read1());
    p.back_tag[i] = static_cast<uint8_t>(br.Read(4));
  }
  for (int i = 0; i < p.num_lfe; ++i) p.lfe_tag[i] = static_cast<uint8_t>(br.Read(4));
  for (int i = 0; i < p.num_assoc_data; ++i) p.assoc_data_tag[i] = static_cast<uint8_t>(br.Read(4));
  for (int i = 0; i < p.num_valid_cc; ++i) {
    p.cc_is_ind_sw[i] = static_cast<uint8_t>(br.Read1());
    p.cc_tag[i] = static_cast<uint8_t>(br.Read(4));
  }
  br.ByteAlign();
  p.comment_bytes = static_cast<uint8_t>(br.Read(8));
  for (int i = 0; i < p.comment_bytes; ++i) p.comment[i] = static_cast<uint8_t>(br.Read(8));
}

}  // namespace

}  // namespace aac

using namespace aac;

// Returns nullptr when either allocation fails, with nothing left allocated. The zeroed memory
// leaves channels and rate_configured at 0, so AacDecDecode refuses to run until AacDecSetConfig
// has been called.
AacDecoder* AacDecCreate() {
  AacDecoder* dec = static_cast<AacDecoder*>(std::calloc(1, sizeof(AacDecoder)));
  if (!dec) return nullptr;
  dec->work = static_cast<Work*>(std::calloc(1, sizeof(Work)));
  if (!dec->work) {
    std::free(dec);
    return nullptr;
  }
  // The spectra live inside Work and the channels point to them, so a Work must not be copied
  // bytewise: the copy would still write to the spectra of the first.
  dec->work->ch[0].spec = dec->work->spec[0];
  dec->work->ch[1].spec = dec->work->spec[1];
  DspInit(&dec->work->dsp, CpuLevelInUse());
  GetTables();
  return dec;
}

// Accepts null. The work area is freed first because its pointer is held in dec; the spectra are
// part of it and need no call of their own.
void AacDecDestroy(AacDecoder* dec) {
  if (!dec) return;
  std::free(dec->work);
  std::free(dec);
}

// Reports from state that the last AacDecDecode call left behind, so call it before decoding the
// next frame. dec and tools must not be null.
void AacDecLastFrameTools(const AacDecoder* dec, AacFrameTools* tools) {
  const aac::Work& w = *dec->work;
  const bool pair = dec->channels == 2;
  tools->pns = dec->pns_present;
  tools->tns = dec->tns_present;
  tools->window_sequence = w.ch[0].ics.window_sequence;
  tools->window_shape = w.ch[0].ics.window_shape;
  // A pair without a common window is not given to JointStereo, so its mask is reported as 0.
  tools->ms_mask = pair && w.common_window ? w.ms_mask_present : 0;
  tools->intensity = pair ? w.ch[1].has_intensity : 0;
  tools->prediction = w.ch[0].ics.predictor_data_present || (pair && w.ch[1].ics.predictor_data_present);
}

// Number of channel blocks decoded with this shape and sequence since creation, or 0 for arguments
// out of range. The count rises once per channel, so a stereo pair adds two per frame.
unsigned AacDecWindowCount(const AacDecoder* dec, int shape, int sequence) {
  if (shape < 0 || shape > 1 || sequence < 0 || sequence > 3) return 0;
  return dec->shape_count[shape][sequence];
}

// Must succeed before decoding. A mode other than 0 or a null config gives kAacErrProfile. The
// channel count is stored as it is and checked by AacDecDecode.
int AacDecSetConfig(AacDecoder* dec, int mode, const AacConfig* config) {
  if (!dec) return kAacErrNoDecoder;
  if (mode != 0 || !config) return kAacErrProfile;
  dec->stream_format = 3;
  dec->profile = config->profile;
  dec->channels = config->channels;
  dec->sample_rate = config->sample_rate;
  int index = -1;
  // Only an exact match counts; the index also selects the band layout in ParseIcsInfo.
  for (int i = 0; i < kNumRates; ++i)
    if (kSampleRates[i] == config->sample_rate) index = i;
  if (index < 0) return kAacErrSampleRate;
  dec->work->sf_index = index;
  dec->rate_configured = 1;
  if (config->profile != 1) return kAacErrProfile;
  return kAacOk;
}

// Decodes one frame, element by element, up to the end element. The caller's pointer and byte
// count move only there, so after an error they still describe the start of the frame.
int AacDecDecode(AacDecoder* dec, const uint8_t** data, uint32_t* bytes_left, int16_t* pcm) {
  if (!dec) return kAacErrNoDecoder;
  if (dec->channels != 1 && dec->channels != 2) return kAacErrChannels;
  if (!dec->rate_configured) return kAacErrSampleRate;
  if (!data || !*data || !bytes_left || !pcm) return kAacErrNeedMoreBits;
  Work& w = *dec->work;
  dec->tns_present = 0;
  dec->pns_present = 0;
  BitReader br(*data, *bytes_left);
  int channels_done = 0;
  for (;;) {
    const int id = static_cast<int>(br.Read(3));
    dec->prev_element_id = dec->element_id;
    dec->element_id = id;
    int element_channels = 0;
    switch (id) {
      case kSce:
      case kLfe:
        dec->element_tag = static_cast<int>(br.Read(4));
        element_channels = 1;
        break;
      case kCpe: {
        dec->element_tag = static_cast<int>(br.Read(4));
        w.common_window = static_cast<uint8_t>(br.Read1());
        // Cleared for each pair, since a pair without a common window has no mask in the stream.
        w.ms_mask_present = 0;
        if (w.common_window) {
          const int r = ParseIcsInfo(br, w.sf_index, w.ch[0].ics);
          if (r != kAacOk) return r;
          w.ch[1].ics = w.ch[0].ics;
          w.ms_mask_present = static_cast<uint8_t>(br.Read(2));
          // 0 means no mid/side bands, 1 a flag per band and 2 all bands, as JointStereo reads
          // them; 3 has no meaning there.
          if (w.ms_mask_present == 3) return kAacErrCorrupt;
          std::memset(w.ms_used, 0, sizeof w.ms_used);
          if (w.ms_mask_present == 1) {
            const IcsInfo& ics = w.ch[0].ics;
            for (int g = 0; g < ics.num_window_groups; ++g)
              for (int b = 0; b < ics.max_sfb; ++b) w.ms_used[g * 16 + b] = static_cast<uint8_t>(br.Read1());
          }
        }
        element_channels = 2;
        break;
      }
      case kDse: {
        dec->element_tag = static_cast<int>(br.Read(4));
        const bool align = br.Read1() != 0;
        int count = static_cast<int>(br.Read(8));
        // The second byte extends the count to at most 255 + 255 = 510 bytes.
        if (count == 255) count += static_cast<int>(br.Read(8));
        if (align) br.ByteAlign();
        for (int i = 0; i < count; ++i) w.dse[i] = static_cast<uint8_t>(br.Read(8));
        w.dse_bytes = static_cast<uint16_t>(count);
        break;
      }
      case kPce:
        ParsePce(br, w.pce);
        break;
      case kFil: {
        int count = static_cast<int>(br.Read(4));
        // The 15 is itself the extension mark, hence the -1: 15 followed by 10 means 24 bytes, and
        // the maximum is 269.
        if (count == 15) count += static_cast<int>(br.Read(8)) - 1;
        for (int i = 0; i < count; ++i) w.fil[i] = static_cast<uint8_t>(br.Read(8));
        w.fil_bytes = static_cast<uint16_t>(count);
        // Points into the work area, so the payload lasts only until the next fill element
        // overwrites it or the decoder is destroyed.
        dec->ext_payload = w.fil;
        dec->ext_bytes = static_cast<uint32_t>(count);
        dec->ext_pos = 0;
        break;
      }
      case kEnd: {
        // Alignment first makes the bit count a whole number of bytes, so the division by 8 loses
        // nothing.
        br.ByteAlign();
        if (br.Overrun()) return kAacErrNeedMoreBits;
        const uint32_t used = br.BitsUsed() / 8;
        ++dec->frames;
        *data += used;
        *bytes_left -= used;
        return kAacOk;
      }
      default:  // coupling channel element: no parser
        return kAacErrUnsupported;
    }
    if (br.Overrun()) return kAacErrNeedMoreBits;
    // Checked before the channel data is parsed, so that channels_done + c stays a valid output
    // channel for FilterbankOutput.
    if (channels_done + element_channels > dec->channels) return kAacErrChannels;
    if (element_channels == 0) continue;

    const bool common = id == kCpe && w.common_window;
    // Both channels of a pair are parsed completely before the stereo stage, which needs the two
    // spectra together. A single element uses w.ch[0] whatever its output channel is, so two of
    // them in one frame share that slot in turn.
    for (int c = 0; c < element_channels; ++c) {
      Channel& ch = w.ch[c];
      const int r = ParseIcs(br, *dec, ch, common);
      if (r != kAacOk) return r;
      if (br.Overrun()) return kAacErrNeedMoreBits;
      // Without pulses ParseSpectral has already dequantised the values and set the noise and
      // intensity flags.
      if (ch.pulse.present) Dequantise(ch);
    }
    if (id == kCpe && common) JointStereo(w, w.ch[0], w.ch[1]);
    // The left channel must come first: for correlated noise it copies its unscaled samples to the
    // right one, which then only scales them by its own energy. Within a channel, noise goes in
    // before temporal noise shaping so that the filters act on it too, and the filterbank comes
    // last.
    for (int c = 0; c < element_channels; ++c) {
      Channel& ch = w.ch[c];
      if (ch.has_noise) {
        dec->pns_present = 1;
        NoiseSubstitution(w, ch, common ? &w.ch[1 - c] : nullptr, c == 1 && common);
      }
      if (ch.tns.present) {
        dec->tns_present = 1;
        TemporalNoiseShaping(*dec, ch);
      }
      ++dec->shape_count[ch.ics.window_shape][ch.ics.window_sequence];
      FilterbankOutput(w, ch, channels_done + c, pcm, dec->channels);
    }
    channels_done += element_channels;
  }
}
