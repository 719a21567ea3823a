// aacdec IN.aac OUT.pcm: decodes an ADTS file with the project's AAC decoder
// into interleaved signed 16-bit little-endian PCM, every frame from frame 0.
// --stats prints per frame the noise, TNS, window, M/S mask, intensity and
// prediction flags of the last element, and the window counts.
// Exits non-zero on a file it cannot decode; OUT.pcm then holds the frames
// decoded before the fault.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/aac/adts.h"

static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

int main(int argc, char** argv) {
  bool stats = false;
  int argi = 1;
  if (argc > 1 && std::strcmp(argv[1], "--stats") == 0) {
    stats = true;
    ++argi;
  }
  if (argc - argi != 2) {
    std::fprintf(stderr, "usage: aacdec [--stats] IN.aac OUT.pcm\n");
    return 2;
  }
  std::ifstream in(argv[argi], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "aacdec: cannot open %s\n", argv[argi]);
    return 1;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<AdtsFrame> frames;
  std::string error;
  const bool framing_ok = ParseAdts(file, &frames, &error);
  if (frames.empty()) {
    std::fprintf(stderr, "aacdec: %s\n", framing_ok ? "no ADTS frames" : error.c_str());
    return 1;
  }
  const AdtsFrame& first = frames[0];
  int channels = first.channel_config;
  if (channels == 0) channels = PceChannelCount(file.data() + first.payload_offset, first.payload_size);
  if (first.sf_index >= 12 || channels < 1 || channels > 2) {
    std::fprintf(stderr, "aacdec: unsupported stream (rate index %d, %d channels)\n", first.sf_index, channels);
    return 1;
  }
  AacDecoder* dec = AacDecCreate();
  if (!dec) return 1;
  AacConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.channels = channels;
  cfg.sample_rate = kRates[first.sf_index];
  cfg.bits_per_sample = 16;
  // The front end maps object types the same way: 1 Main, 3 SSR, else LC.
  const int object_type = first.profile + 1;
  cfg.profile = object_type == 1 ? 0 : (object_type == 3 ? 2 : 1);
  AacDecSetConfig(dec, 0, &cfg);

  std::FILE* out = std::fopen(argv[argi + 1], "wb");
  if (!out) {
    std::fprintf(stderr, "aacdec: cannot create %s\n", argv[argi + 1]);
    AacDecDestroy(dec);
    return 1;
  }
  const int ch = cfg.channels;
  std::vector<int16_t> pcm(1024 * ch);
  std::vector<uint8_t> bytes(1024 * ch * 2);
  int status = 0;
  size_t frame_no = 0;
  for (const AdtsFrame& f : frames) {
    const uint8_t* p = file.data() + f.payload_offset;
    uint32_t left = static_cast<uint32_t>(f.payload_size);
    for (int b = 0; b < f.raw_blocks; ++b, ++frame_no) {
      std::fill(pcm.begin(), pcm.end(), 0);
      const int r = AacDecDecode(dec, &p, &left, pcm.data());
      if (r != 0) {
        std::fprintf(stderr, "aacdec: frame %zu: decoder error %d\n", frame_no, r);
        status = 1;
        break;
      }
      if (stats) {
        AacFrameTools t;
        AacDecLastFrameTools(dec, &t);
        std::printf("frame %zu pns %d tns %d window %d shape %d ms %d is %d pred %d\n", frame_no, t.pns, t.tns,
                    t.window_sequence, t.window_shape, t.ms_mask, t.intensity, t.prediction);
      }
      for (size_t i = 0; i < pcm.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(pcm[i]) >> 8) & 0xFF);
      }
      std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    if (status) break;
  }
  std::fclose(out);
  if (!framing_ok && !status) {
    std::fprintf(stderr, "aacdec: %s\n", error.c_str());
    status = 1;
  }
  if (stats) {
    static const char* kSeq[4] = {"only_long", "long_start", "eight_short", "long_stop"};
    for (int shape = 0; shape < 2; ++shape)
      for (int seq = 0; seq < 4; ++seq)
        std::printf("windows %s %s %u\n", shape ? "kbd" : "sine", kSeq[seq], AacDecWindowCount(dec, shape, seq));
  }
  AacDecDestroy(dec);
  return status;
}
