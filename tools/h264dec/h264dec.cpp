// Decodes an Annex B H.264 file and writes every picture as raw planar 4:2:0
// (the macroblock-aligned picture), in output order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(LUMIVEX_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "decoders/h264/h264_decoder.h"

namespace {

void* Alloc(size_t n) { return std::malloc(n); }
int ZeroFill(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}
void Free(void* p) { std::free(p); }

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: h264dec IN.264 OUT.yuv [MAXWIDTH MAXHEIGHT]\n");
    return 2;
  }
  std::vector<uint8_t> in;
  if (!ReadFile(argv[1], &in)) {
    std::fprintf(stderr, "h264dec: cannot read %s\n", argv[1]);
    return 1;
  }
  uint32_t max_w = argc == 5 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1920;
  uint32_t max_h = argc == 5 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1088;
#if defined(LUMIVEX_WIN32)
  // The C runtime's standard output is in text mode: every 0x0A byte of a
  // picture would become 0x0D 0x0A.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  FILE* out = std::strcmp(argv[2], "-") == 0 ? stdout : std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "h264dec: cannot write %s\n", argv[2]);
    return 1;
  }
  H264DecHandle h = {};
  if (H264DecCreate(max_w, max_h, 16, Alloc, ZeroFill, &h) != 0) {
    std::fprintf(stderr, "h264dec: cannot create the decoder\n");
    return 1;
  }
  // Split at start codes; each unit is handed over without its start code.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < in.size(); ++i)
    if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  size_t pictures = 0, slices = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t b = starts[k];
    size_t e = k + 1 < starts.size() ? starts[k + 1] - 3 : in.size();
    while (e > b && in[e - 1] == 0) --e;  // zero bytes before the next start code
    if (e <= b) continue;
    int type = in[b] & 31;
    if (type == 1 || type == 5) ++slices;
    h.data = in.data() + b;
    h.length = static_cast<uint32_t>(e - b);
    h.parse_only = 0;
    h.start_code_mode = 0;
    if (H264DecDecode(&h) == 1) {
      size_t bytes = static_cast<size_t>(h.output_width) * h.output_height * 3 / 2;
      if (std::fwrite(h.picture, 1, bytes, out) != bytes) {
        std::fprintf(stderr, "h264dec: write failed\n");
        return 1;
      }
      ++pictures;
    }
  }
  H264DecDestroy(&h, Free);
  if (out != stdout) std::fclose(out);
  if (pictures == 0 || (slices > 0 && pictures == 0)) {
    std::fprintf(stderr, "h264dec: no picture decoded\n");
    return 1;
  }
  return 0;
}
