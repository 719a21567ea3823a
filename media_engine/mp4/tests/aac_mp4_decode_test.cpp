// AAC in MP4 the way the engine plays it: ffmpeg-encoded ADTS fixtures muxed
// into MP4 without re-encoding, read with our parser and sample reader,
// every sample decoded through the codec front end with the configuration
// the esds carries, and the PCM compared with ffmpeg's own decode of the same
// MP4. The edit list is ignored on both sides (the encoder's priming frame
// stays in), so the two streams line up sample for sample from frame 0.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/aac_internal.h"
#include "decoders/frontend/codec_front_end.h"
#include "mp4_memory_source.h"
#include "media_engine/mp4/mp4_parser.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

const char kTones[] =
    "aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)*sin(2*PI*1.3*t)"
    "|0.25*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t):s=%d:d=1.5";
const char kTransient[] =
    "aevalsrc=0.3*sin(2*PI*440*t)+0.9*lt(mod(t\\,0.5)\\,0.002)"
    "|0.3*sin(2*PI*550*t)+0.9*lt(mod(t+0.25\\,0.5)\\,0.002):s=%d:d=1.5";

struct Fixture {
  const char* name;
  const char* source;
  int rate, channels;
  const char* options;
  bool tns, shortWindows;  // what the stream must show
};

// Intensity and noise substitution are off: ffmpeg's decoder differs from
// ours there by design (noise generator, intensity sign under forced M/S),
// which the ADTS reference suite handles frame by frame.
const Fixture kFixtures[] = {
    {"tones_8k_mono", kTones, 8000, 1, "-b:a 16k -aac_pns 0 -aac_is 0", false, false},
    {"tones_22k_mono", kTones, 22050, 1, "-b:a 40k -aac_pns 0 -aac_is 0", false, false},
    {"tones_48k_stereo_tns", kTones, 48000, 2, "-b:a 128k -aac_tns 1 -aac_pns 0 -aac_is 0", true, true},
    {"transient_44k_stereo", kTransient, 44100, 2, "-b:a 128k -aac_pns 0 -aac_is 0", false, true},
};

const int kAscRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

std::string WorkDir() {
  std::string d = "aac_mp4_work_" + Unique("x");
  Shell("mkdir -p '" + d + "'");
  return d;
}

bool Ffmpeg(const std::string& args) {
  int st = 0;
  Shell("ffmpeg -hide_banner -nostdin -loglevel error -y " + args + " 2>&1", &st);
  return st == 0;
}

// Makes the ADTS fixture and its MP4 copy; returns the MP4's path.
std::string MakeMp4(const std::string& dir, const Fixture& f) {
  char src[512];
  snprintf(src, sizeof src, f.source, f.rate);
  const std::string adts = dir + "/" + f.name + ".aac", mp4 = dir + "/" + f.name + ".mp4";
  char opts[256];
  snprintf(opts, sizeof opts, "-ac %d -c:a aac %s", f.channels, f.options);
  if (!Ffmpeg("-f lavfi -i \"" + std::string(src) + "\" " + opts + " '" + adts + "'")) return "";
  if (!Ffmpeg("-i '" + adts + "' -c:a copy '" + mp4 + "'")) return "";
  return mp4;
}

struct Decoded {
  std::vector<int16_t> pcm;
  int rate = 0, channels = 0;
  uint32_t samples = 0, failed = 0;
  uint32_t tnsFrames = 0, shortFrames = 0;  // seen by a bare decoder fed the same samples
};

// Our path: parse, find the mp4a track, take the rate and channel count from
// the AudioSpecificConfig, decode every sample through the front end.
void DecodeOurs(const std::vector<uint8_t>& file, Decoded* out) {
  Mp4MemorySource src(file.data(), file.size());
  Mp4Movie movie;
  ASSERT_EQ(Mp4Parse(&src, &movie), 0);
  const Mp4Track* track = nullptr;
  for (const Mp4Track& t : movie.tracks)
    if (Mp4TrackUsable(t) && !strcmp(t.handler, "soun")) track = &t;
  ASSERT_NE(track, nullptr);
  const Mp4SampleEntry& e = track->entries[0];
  ASSERT_STREQ(e.type, "mp4a");
  ASSERT_TRUE(e.esds.present);
  ASSERT_EQ(e.esds.objectType, 0x40);  // MPEG-4 audio
  ASSERT_GE(e.esds.dsi.size(), 2u);
  const std::vector<uint8_t>& asc = e.esds.dsi;
  ASSERT_EQ(asc[0] >> 3, 2) << "object type: AAC LC";
  const unsigned index = (asc[0] & 7u) << 1 | asc[1] >> 7;
  ASSERT_LT(index, 12u);
  out->rate = kAscRates[index];
  out->channels = (asc[1] >> 3) & 0xF;

  CodecConfigItem item = {asc.data(), (uint32_t)asc.size()};
  CodecConfig config = {};
  config.items[0] = &item;
  config.count = 1;
  AudioDecoder* dec = nullptr;
  ASSERT_TRUE(AudioDecoderCreate(&dec, ZM_CODEC_AAC, &config, (uint32_t)out->rate, (uint16_t)out->channels,
                                 e.sampleSize ? e.sampleSize : 16));
  // A second decoder, outside the front end, only to see which tools the
  // frames use: a fixture that lost its TNS or short windows proves less.
  AacDecoder* probe = AacDecCreate();
  ASSERT_NE(probe, nullptr);
  AacConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.channels = out->channels;
  cfg.sample_rate = out->rate;
  cfg.bits_per_sample = 16;
  cfg.profile = 1;
  AacDecSetConfig(probe, 0, &cfg);
  std::vector<int16_t> probePcm(PCM_BLOCK_SAMPLES * 2);
  std::vector<uint8_t> block(PcmBlockBytes(2) + 64);
  Mp4SampleReader reader(&src, track, movie.timescale);
  Mp4Sample s;
  int r;
  while ((r = reader.Next(&s)) == 0) {
    std::vector<uint8_t> au(s.size);
    ASSERT_TRUE(src.ReadAt(s.offset, au.data(), s.size));
    DecodeRequest req = {};
    req.input = au.data();
    req.inputLength = s.size;
    req.output = block.data();
    req.outputSize = (uint32_t)block.size();
    req.time = s.timeMs;
    ++out->samples;
    const uint8_t* pp = au.data();
    uint32_t left = s.size;
    if (AacDecDecode(probe, &pp, &left, probePcm.data()) == 0) {
      out->tnsFrames += probe->tns_present ? 1 : 0;
      out->shortFrames += probe->work->ch[0].ics.window_sequence == aac::kEightShort ? 1 : 0;
    }
    if (AudioDecoderDecode(dec, &req) != 1) {
      ++out->failed;
      continue;
    }
    ASSERT_EQ(req.outputSize, PcmBlockBytes((uint32_t)out->channels));
    const int16_t* p = reinterpret_cast<const int16_t*>(block.data());
    out->pcm.insert(out->pcm.end(), p, p + PCM_BLOCK_SAMPLES * out->channels);
  }
  EXPECT_EQ(r, 1) << "the sample tables ended early";
  EXPECT_EQ(out->samples, reader.Count());
  AudioDecoderDestroy(dec);
  AacDecDestroy(probe);
}

std::vector<int16_t> DecodeFfmpeg(const std::string& mp4, const char* decoder, const std::string& pcmPath) {
  std::vector<int16_t> v;
  if (!Ffmpeg("-ignore_editlist 1 -c:a " + std::string(decoder) + " -i '" + mp4 + "' -f s16le '" + pcmPath + "'"))
    return v;
  std::vector<uint8_t> b = ReadAll(pcmPath);
  for (size_t i = 0; i + 1 < b.size(); i += 2) v.push_back((int16_t)(uint16_t)(b[i] | b[i + 1] << 8));
  return v;
}

TEST(AacInMp4, FrontEndDecodeOfOurReadersSamplesMatchesFfmpeg) {
  const std::string dir = WorkDir();
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string mp4 = MakeMp4(dir, f);
    ASSERT_FALSE(mp4.empty()) << "ffmpeg could not make the fixture";
    Decoded ours;
    DecodeOurs(ReadAll(mp4), &ours);
    if (HasFatalFailure()) return;
    // The configuration the esds carried is the one ffprobe reports.
    std::vector<std::string> probe = Split(
        Lines(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of csv=p=0 '" +
                    mp4 + "'"))
            .at(0),
        ',');
    ASSERT_EQ(probe.size(), 2u);
    EXPECT_EQ(ours.rate, f.rate);
    EXPECT_EQ(ours.rate, atoi(probe[0].c_str()));
    EXPECT_EQ(ours.channels, atoi(probe[1].c_str()));
    EXPECT_EQ(ours.failed, 0u);
    EXPECT_GT(ours.samples, 5u);
    if (f.tns) {
      EXPECT_GT(ours.tnsFrames, 0u);
    }
    if (f.shortWindows) {
      EXPECT_GT(ours.shortFrames, 0u);
    }

    for (const char* decoder : {"aac", "aac_fixed"}) {
      SCOPED_TRACE(decoder);
      std::vector<int16_t> ref = DecodeFfmpeg(mp4, decoder, dir + "/" + f.name + "." + decoder + ".pcm");
      ASSERT_EQ(ref.size(), ours.pcm.size())
          << "ffmpeg decodes " << ref.size() / ours.channels << " frames, we " << ours.pcm.size() / ours.channels;
      int maxDiff = 0;
      double acc = 0;
      for (size_t i = 0; i < ref.size(); ++i) {
        const int d = abs((int)ref[i] - (int)ours.pcm[i]);
        if (d > maxDiff) maxDiff = d;
        acc += (double)d * d;
      }
      const double rms = sqrt(acc / (double)ref.size());
      EXPECT_LE(maxDiff, 2);
      EXPECT_LE(rms, 0.5);
      // The fixtures carry signal: a decode of silence would pass the above.
      double energy = 0;
      for (int16_t s : ref) energy += (double)s * s;
      EXPECT_GT(sqrt(energy / (double)ref.size()), 1000.0);
      printf("%-22s %-9s max %d LSB, RMS %.3f LSB over %zu samples (%u frames, %u TNS, %u short)\n", f.name, decoder,
             maxDiff, rms, ref.size(), ours.samples, ours.tnsFrames, ours.shortFrames);
    }
  }
  Shell("rm -rf '" + dir + "'");
}

}  // namespace
