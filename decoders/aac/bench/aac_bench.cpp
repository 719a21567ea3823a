// aac_bench IN.aac: decode speed of the AAC decoder on one ADTS file (mono or
// stereo), the best of five passes in thread CPU time (per decode of the
// file), and the cost of the filterbank alone. Not run by ctest; bench_aac.py runs it (native and
// 32-bit) next to ffmpeg's decoders. Output lines:
//   cpu <level>
//   decode <cpu seconds> <audio seconds>
//   filterbank <long us> <eight short us>   (per channel and frame)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/aac_internal.h"
#include "decoders/aac/adts.h"
#include "decoders/cpu/cpu_features.h"
#include "decoders/cpu/thread_clock.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: aac_bench IN.aac\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<AdtsFrame> frames;
  std::string error;
  if (!ParseAdts(data, &frames, &error) || frames.empty() || frames[0].sf_index > 11 || frames[0].channel_config < 1 ||
      frames[0].channel_config > 2) {
    std::fprintf(stderr, "aac_bench: %s: not a mono or stereo ADTS file (%s)\n", argv[1], error.c_str());
    return 1;
  }
  static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  const int channels = frames[0].channel_config;
  const int rate = kRates[frames[0].sf_index];
  std::printf("cpu %s\n", CpuLevelName(CpuLevelInUse()));

  // Each timed pass decodes the file four times, so that a thread clock of
  // coarse ticks (Wine's) still resolves it.
  std::vector<int16_t> pcm(2048);
  double best = 1e30;
  const int kDecodesPerPass = 4;
  for (int pass = 0; pass < 5; ++pass) {
    const double t0 = ThreadCpuSeconds();
    for (int d = 0; d < kDecodesPerPass; ++d) {
      AacDecoder* dec = AacDecCreate();
      AacConfig cfg;
      std::memset(&cfg, 0, sizeof cfg);
      cfg.channels = channels;
      cfg.sample_rate = rate;
      cfg.profile = 1;
      AacDecSetConfig(dec, 0, &cfg);
      for (const AdtsFrame& f : frames) {
        const uint8_t* p = data.data() + f.payload_offset;
        uint32_t left = static_cast<uint32_t>(f.payload_size);
        if (AacDecDecode(dec, &p, &left, pcm.data()) != 0) {
          std::fprintf(stderr, "aac_bench: decode error\n");
          return 1;
        }
      }
      AacDecDestroy(dec);
    }
    const double t = (ThreadCpuSeconds() - t0) / kDecodesPerPass;
    if (t < best) best = t;
  }
  std::printf("decode %.4f %.2f\n", best, frames.size() * 1024.0 / rate);

  // The filterbank alone: long and short transforms with windowing.
  AacDecoder* dec = AacDecCreate();
  aac::Work& w = *dec->work;
  aac::Channel& ch = w.ch[0];
  uint32_t seed = 1;
  std::vector<int16_t> out(1024);
  double fb[2];
  for (int kind = 0; kind < 2; ++kind) {
    ch.ics.window_sequence = kind == 0 ? aac::kOnlyLong : aac::kEightShort;
    ch.ics.window_shape = 1;
    const int reps = 20000;
    const double t0 = ThreadCpuSeconds();
    for (int r = 0; r < reps; ++r) {
      for (int i = 0; i < 1024; ++i) {
        seed = seed * 1664525u + 1013904223u;
        ch.spec[i] = static_cast<int32_t>(seed) >> 12;
      }
      aac::FilterbankOutput(w, ch, 0, out.data(), 1);
    }
    fb[kind] = (ThreadCpuSeconds() - t0) / reps * 1e6;
  }
  AacDecDestroy(dec);
  std::printf("filterbank %.2f %.2f\n", fb[0], fb[1]);
  return 0;
}
