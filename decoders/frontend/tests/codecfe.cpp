// codecfe MODE WIDTH HEIGHT IN OUT: runs a stream through the codec front end
// the way a decoder thread does and writes every picture (I420, track size)
// or PCM block to OUT; prints "frames N" (or "blocks N bytes B").
//   h264-au      Annex B input regrouped into access units with 4-byte
//                length prefixes (parameter sets and SEI inline)
//   h264-config  parameter sets through the track configuration, every
//                other NAL unit alone without prefix
//   h264-config-reset  as h264-config, with a new-format reset before the
//                sixth picture
//   m4v          raw MPEG-4 Part 2, one VOP per access unit
//   m4v-config   the headers before the first VOP through the configuration
//   aac          ADTS input, the AudioSpecificConfig made from its header
//   aac-stereo   as aac, the decoder configured for two channels whatever
//                the stream carries
//
// The driver's verdicts feed the tests, so it reads its input as carefully
// as the product does: empty NAL units (a start code at the end of the
// input, two start codes in a row) are skipped, ADTS frames are split by the
// decoders' one ADTS reader, and a damaged input is an error (exit 1) with
// a message, never a read outside it. Exit 2: bad arguments.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "decoders/aac/adts.h"
#include "decoders/frontend/codec_front_end.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> b;
  FILE* f = fopen(path, "rb");
  if (!f) return b;
  uint8_t tmp[65536];
  size_t n;
  while ((n = fread(tmp, 1, sizeof tmp, f)) > 0) b.insert(b.end(), tmp, tmp + n);
  fclose(f);
  return b;
}

struct VideoDecoderDeleter {
  void operator()(VideoDecoder* d) const { VideoDecoderDestroy(d); }
};
struct AudioDecoderDeleter {
  void operator()(AudioDecoder* d) const { AudioDecoderDestroy(d); }
};

// Offsets of every 00 00 01 start code (the position of the first zero).
std::vector<size_t> StartCodes(const std::vector<uint8_t>& b) {
  std::vector<size_t> s;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) s.push_back(i), i += 2;
  return s;
}

struct Unit {
  size_t begin, end;  // payload after the start code, never empty
};

std::vector<Unit> AnnexBUnits(const std::vector<uint8_t>& b) {
  std::vector<size_t> s = StartCodes(b);
  std::vector<Unit> u;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t end = i + 1 < s.size() ? s[i + 1] : b.size();
    while (end > s[i] + 3 && b[end - 1] == 0) --end;  // the zero of a 4-byte start code
    if (end > s[i] + 3) u.push_back({s[i] + 3, end});
  }
  return u;
}

int Video(const char* mode, uint16_t w, uint16_t h, const std::vector<uint8_t>& in, FILE* out) {
  const bool h264 = !strncmp(mode, "h264", 4);
  const bool useConfig = strstr(mode, "config") != nullptr;
  std::vector<std::vector<uint8_t>> aus;
  std::vector<uint8_t> cfg0, cfg1;
  std::vector<uint8_t> aux;  // prefix size per access unit
  if (h264) {
    std::vector<uint8_t> cur;
    for (const Unit& u : AnnexBUnits(in)) {
      const int type = in[u.begin] & 31;
      const uint32_t len = (uint32_t)(u.end - u.begin);
      if (useConfig) {
        if (type == 7 && cfg0.empty()) {
          cfg0.assign(in.begin() + u.begin, in.begin() + u.end);
          continue;
        }
        if (type == 8 && cfg1.empty()) {
          cfg1.assign(in.begin() + u.begin, in.begin() + u.end);
          continue;
        }
        if (type == 7 || type == 8) continue;
        aus.emplace_back(in.begin() + u.begin, in.begin() + u.end);
        aux.push_back(0);
        continue;
      }
      const uint8_t p[4] = {(uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len};
      cur.insert(cur.end(), p, p + 4);
      cur.insert(cur.end(), in.begin() + u.begin, in.begin() + u.end);
      if (type == 1 || type == 5) {  // one slice per picture: the unit ends the access unit
        aus.push_back(cur);
        aux.push_back(4);
        cur.clear();
      }
    }
  } else {
    std::vector<size_t> s = StartCodes(in);
    size_t from = 0;
    bool headers = true;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] + 3 >= in.size() || in[s[i] + 3] != 0xB6) continue;  // only a VOP ends an access unit
      size_t end = i + 1 < s.size() ? s[i + 1] : in.size();
      if (headers && useConfig) {
        cfg0.assign(in.begin() + from, in.begin() + s[i]);
        from = s[i];
      }
      headers = false;
      aus.emplace_back(in.begin() + from, in.begin() + end);
      aux.push_back(0);
      from = end;
    }
  }
  CodecConfigItem i0 = {cfg0.data(), (uint32_t)cfg0.size()}, i1 = {cfg1.data(), (uint32_t)cfg1.size()};
  CodecConfig config = {{&i0, &i1}, (uint32_t)(cfg1.empty() ? (cfg0.empty() ? 0 : 1) : 2)};
  VideoDecoder* created = nullptr;
  if (!VideoDecoderCreate(&created, h264 ? ZM_CODEC_H264 : ZM_CODEC_MPEG4, useConfig ? &config : nullptr, w, h)) {
    fprintf(stderr, "create failed\n");
    return 1;
  }
  std::unique_ptr<VideoDecoder, VideoDecoderDeleter> dec(created);
  // The block is exactly the track's picture: a write past it is a fault.
  const uint32_t bytes = I420PictureBytes(w, h);
  int frames = 0;
  const bool reset = strstr(mode, "reset") != nullptr;
  size_t slices = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    std::vector<uint8_t>& unit = aus[i];
    if (unit.size() <= aux[i]) continue;  // nothing behind the prefix
    const int type = h264 ? unit[aux[i]] & 31 : 0;
    if (reset && (type == 1 || type == 5) && slices++ == 5) VideoDecoderReset(dec.get(), &config, w, h);
    std::vector<uint8_t> block(bytes, 0xCD);
    DecodeRequest r = {unit.data(), (uint32_t)unit.size(), block.data(), bytes, (uint64_t)i, aux[i], 0, aux[i]};
    if (VideoDecoderDecode(dec.get(), &r) == 1) {
      fwrite(block.data(), 1, bytes, out);
      ++frames;
    }
  }
  printf("frames %d\n", frames);
  return 0;
}

int Aac(const std::vector<uint8_t>& in, FILE* out, bool forceStereo) {
  std::vector<AdtsFrame> adts;
  std::string error;
  if (!ParseAdts(in, &adts, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  std::unique_ptr<AudioDecoder, AudioDecoderDeleter> dec;
  uint16_t channels = 0;
  int blocks = 0;
  size_t total = 0;
  for (const AdtsFrame& f : adts) {
    if (!dec) {
      if (f.sf_index > 11) {
        fprintf(stderr, "sampling frequency index %d\n", f.sf_index);
        return 1;
      }
      uint8_t asc[2] = {(uint8_t)((f.profile + 1) << 3 | f.sf_index >> 1),
                        (uint8_t)((f.sf_index & 1) << 7 | f.channel_config << 3)};
      CodecConfigItem item = {asc, 2};
      CodecConfig config = {{&item, nullptr}, 1};
      channels = forceStereo ? 2 : (uint16_t)f.channel_config;
      AudioDecoder* created = nullptr;
      if (!AudioDecoderCreate(&created, ZM_CODEC_AAC, &config, rates[f.sf_index], channels, 16)) {
        fprintf(stderr, "create failed\n");
        return 1;
      }
      dec.reset(created);
    }
    // A block as large as the decoder thread's for the configured channels.
    std::vector<uint8_t> block(PcmBlockBytes(channels), 0xAB);
    DecodeRequest r = {
        in.data() + f.payload_offset, (uint32_t)f.payload_size, block.data(), (uint32_t)block.size(), 0, 0, 0, 0};
    if (AudioDecoderDecode(dec.get(), &r) == 1) {
      fwrite(block.data(), 1, r.outputSize, out);
      ++blocks;
      total += r.outputSize;
    }
  }
  printf("blocks %d bytes %zu\n", blocks, total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: codecfe MODE WIDTH HEIGHT IN OUT\n");
    return 2;
  }
  const bool aac = !strncmp(argv[1], "aac", 3);
  const long w = strtol(argv[2], nullptr, 10), h = strtol(argv[3], nullptr, 10);
  if (!aac && (w < 1 || w > 65535 || h < 1 || h > 65535)) {
    fprintf(stderr, "codecfe: a picture size of 1 to 65535 a side\n");
    return 2;
  }
  std::vector<uint8_t> in = ReadAll(argv[4]);
  if (in.empty()) {
    fprintf(stderr, "codecfe: no input in %s\n", argv[4]);
    return 1;
  }
  FILE* out = fopen(argv[5], "wb");
  if (!out) return 1;
  const int rc = aac ? Aac(in, out, !strcmp(argv[1], "aac-stereo")) : Video(argv[1], (uint16_t)w, (uint16_t)h, in, out);
  fclose(out);
  return rc;
}
