// h264bench [--rgb32] FILE.264...: decodes each Annex B file in-process,
// single thread, three times, and prints for the run of least CPU time
//   <file> <pictures> <cpu milliseconds> <wall milliseconds> <allocations> <bytes>
// (allocations and bytes: what the decoder asked its allocator for in that
// run). The first line says which kernels the decoder uses: "cpu <level>".
// With --rgb32 every picture is also converted to a 32-bit RGB surface, as
// the viewer's panes do, and the time includes the conversion.
// bench_h264.py runs it (native and 32-bit builds) next to ffmpeg.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/cpu/cpu_features.h"
#include "decoders/cpu/thread_clock.h"
#include "decoders/h264/h264_decoder.h"
#include "decoders/picture/picture_convert.h"

namespace {

size_t g_allocations = 0, g_bytes = 0;

void* Alloc(size_t n) {
  ++g_allocations;
  g_bytes += n;
  return std::malloc(n);
}
int Zero(void* p, size_t n) {
  std::memset(p, 0, n);
  return 0;
}

struct Unit {
  size_t offset, length;
};

bool ReadFile(const char* path, std::vector<uint8_t>* in) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) in->insert(in->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// The NAL units of an Annex B stream, without start codes.
std::vector<Unit> SplitUnits(const std::vector<uint8_t>& in) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < in.size(); ++i)
    if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  std::vector<Unit> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t b = starts[k];
    size_t e = k + 1 < starts.size() ? starts[k + 1] - 3 : in.size();
    while (e > b && in[e - 1] == 0) --e;
    if (e > b) units.push_back({b, e - b});
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = 3;
  bool rgb32 = false;
  std::printf("cpu %s\n", CpuLevelName(CpuLevelInUse()));
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rgb32") == 0) {
      rgb32 = true;
      continue;
    }
    std::vector<uint8_t> in;
    if (!ReadFile(argv[a], &in)) {
      std::fprintf(stderr, "h264bench: cannot read %s\n", argv[a]);
      return 1;
    }
    const std::vector<Unit> units = SplitUnits(in);
    double best_cpu = 1e30, best_wall = 0;
    size_t allocations = 0, bytes = 0;
    int pictures = 0;
    std::vector<uint8_t> work(in.size());
    std::vector<uint8_t> surface;
    for (int r = 0; r < runs; ++r) {
      // The decoder rewrites units in place: decode from a fresh copy.
      std::memcpy(work.data(), in.data(), in.size());
      g_allocations = g_bytes = 0;
      H264DecHandle h = {};
      if (H264DecCreate(1920, 1088, 16, Alloc, Zero, &h) != 0) return 1;
      pictures = 0;
      const auto w0 = std::chrono::steady_clock::now();
      const double c0 = ThreadCpuSeconds();
      for (const Unit& u : units) {
        h.data = work.data() + u.offset;
        h.length = static_cast<uint32_t>(u.length);
        if (H264DecDecode(&h) != 1) continue;
        ++pictures;
        if (rgb32) {
          const int w = static_cast<int>(h.output_width), ht = static_cast<int>(h.output_height);
          surface.resize(static_cast<size_t>(w) * ht * 4);
          const uint8_t* y = h.picture;
          const uint8_t* u_plane = y + w * ht;
          YuvToRgb32(y, w, u_plane, u_plane + (w / 2) * (ht / 2), w / 2, surface.data(), w, ht);
        }
      }
      const double cpu = (ThreadCpuSeconds() - c0) * 1e3;
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
      H264DecDestroy(&h, std::free);
      if (cpu < best_cpu) {
        best_cpu = cpu;
        best_wall = wall;
        allocations = g_allocations;
        bytes = g_bytes;
      }
    }
    std::printf("%s %d %.1f %.1f %lu %lu\n", argv[a], pictures, best_cpu, best_wall,
                static_cast<unsigned long>(allocations), static_cast<unsigned long>(bytes));
  }
  return 0;
}
