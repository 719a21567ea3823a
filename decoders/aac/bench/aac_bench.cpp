// Decode speed of the AAC decoder against ffmpeg's aac and aac_fixed decoders
// on the same ADTS file in the same run, and the cost of the filterbank.
// usage: aac_bench [IN.aac]   (without a file, ffmpeg makes 30 s of 48 kHz
// stereo at 128 kbit/s in the temporary folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/aac_internal.h"
#include "decoders/aac/adts.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ffmpeg's own decode time (-benchmark rtime) for one decoder; -1 on failure.
double FfmpegSeconds(const std::string& file, const char* decoder) {
  const std::string cmd = "ffmpeg -hide_banner -nostdin -benchmark -c:a " + std::string(decoder) + " -i '" + file +
                          "' -f null - 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  double rtime = -1;
  while (std::fgets(line, sizeof line, p)) {
    const char* r = std::strstr(line, "rtime=");
    if (std::strstr(line, "bench:") && r) rtime = std::atof(r + 6);
  }
  pclose(p);
  return rtime;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  if (argc > 1) {
    file = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    file = std::string(tmp ? tmp : "/tmp") + "/aac_bench_input.aac";
    const std::string cmd =
        "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "
        "'aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)*sin(2*PI*1.3*t)+0.05*sin(2*PI*9000*t)|"
        "0.25*sin(2*PI*660*t)+0.1*sin(2*PI*5000*t)+0.6*lt(mod(t\\,0.7)\\,0.002):s=48000:d=30' "
        "-c:a aac -b:a 128k '" + file + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "aac_bench: ffmpeg could not make the input\n");
      return 1;
    }
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<AdtsFrame> frames;
  std::string error;
  if (!ParseAdts(data, &frames, &error) || frames.empty() || frames[0].sf_index > 11 ||
      frames[0].channel_config < 1 || frames[0].channel_config > 2) {
    std::fprintf(stderr, "aac_bench: %s: not a mono or stereo ADTS file (%s)\n", file.c_str(), error.c_str());
    return 1;
  }
  static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  const int channels = frames[0].channel_config;
  const int rate = kRates[frames[0].sf_index];
  const double audio_seconds = frames.size() * 1024.0 / rate;

  // Our decoder: best of five passes over the whole file.
  std::vector<int16_t> pcm(2048);
  double best = 1e30;
  for (int pass = 0; pass < 5; ++pass) {
    AacDecoder* dec = AacDecCreate();
    AacConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.channels = channels;
    cfg.sample_rate = rate;
    cfg.profile = 1;
    AacDecSetConfig(dec, 0, &cfg);
    const Clock::time_point t0 = Clock::now();
    for (const AdtsFrame& f : frames) {
      const uint8_t* p = data.data() + f.payload_offset;
      uint32_t left = static_cast<uint32_t>(f.payload_size);
      if (AacDecDecode(dec, &p, &left, pcm.data()) != 0) {
        std::fprintf(stderr, "aac_bench: decode error\n");
        return 1;
      }
    }
    best = std::min(best, Seconds(t0, Clock::now()));
    AacDecDestroy(dec);
  }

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
    const Clock::time_point t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      for (int i = 0; i < 1024; ++i) {
        seed = seed * 1664525u + 1013904223u;
        ch.spec[i] = static_cast<int32_t>(seed) >> 12;
      }
      aac::FilterbankOutput(w, ch, 0, out.data(), 1);
    }
    fb[kind] = Seconds(t0, Clock::now()) / reps * 1e6;
  }
  AacDecDestroy(dec);

  const double ff = FfmpegSeconds(file, "aac");
  const double ffx = FfmpegSeconds(file, "aac_fixed");
  std::printf("input: %s, %zu frames, %.1f s of %d Hz, %d channel(s)\n", file.c_str(), frames.size(), audio_seconds,
              rate, channels);
  std::printf("aacdec:          %8.4f s  %7.0fx real time\n", best, audio_seconds / best);
  if (ff > 0) std::printf("ffmpeg aac:      %8.4f s  %7.0fx real time  ratio aacdec/ffmpeg %.2f\n", ff, audio_seconds / ff, best / ff);
  if (ffx > 0) std::printf("ffmpeg aac_fixed:%8.4f s  %7.0fx real time  ratio aacdec/ffmpeg %.2f\n", ffx, audio_seconds / ffx, best / ffx);
  std::printf("filterbank per channel and frame (spectrum fill included): long %.2f us, eight short %.2f us\n", fb[0], fb[1]);
  std::printf("(ffmpeg times are its own -benchmark rtime: demuxing and the null muxer included)\n");
  return 0;
}
