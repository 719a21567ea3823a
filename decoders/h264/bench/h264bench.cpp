// h264bench FILE.264...: decodes each Annex B file in-process, single thread,
// a few times, and prints the best decode time per file as
//   <file> <pictures> <milliseconds>
// bench_h264.py runs it (native and 32-bit builds) next to ffmpeg.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/h264/h264_decoder.h"

namespace {

void* Alloc(size_t n) { return std::malloc(n); }
int Zero(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}

struct Unit {
  size_t offset, length;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int a = 1; a < argc; ++a) {
    FILE* f = std::fopen(argv[a], "rb");
    if (!f) {
      std::fprintf(stderr, "h264bench: cannot read %s\n", argv[a]);
      return 1;
    }
    std::vector<uint8_t> in;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) in.insert(in.end(), buf, buf + n);
    std::fclose(f);
    std::vector<Unit> units;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < in.size(); ++i)
      if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
        starts.push_back(i + 3);
        i += 2;
      }
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t b = starts[k];
      size_t e = k + 1 < starts.size() ? starts[k + 1] - 3 : in.size();
      while (e > b && in[e - 1] == 0) --e;
      if (e > b) units.push_back({b, e - b});
    }
    double best = 1e30;
    int pictures = 0;
    std::vector<uint8_t> work(in.size());
    for (int r = 0; r < runs; ++r) {
      // The decoder rewrites units in place: decode from a fresh copy.
      std::memcpy(work.data(), in.data(), in.size());
      H264DecHandle h = {};
      if (H264DecCreate(1920, 1088, 16, Alloc, Zero, &h) != 0) return 1;
      pictures = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (const Unit& u : units) {
        h.data = work.data() + u.offset;
        h.length = static_cast<uint32_t>(u.length);
        pictures += H264DecDecode(&h);
      }
      auto t1 = std::chrono::steady_clock::now();
      H264DecDestroy(&h, std::free);
      double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
      if (ms < best) best = ms;
    }
    std::printf("%s %d %.1f\n", argv[a], pictures, best);
  }
  return 0;
}
