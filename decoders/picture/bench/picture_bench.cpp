// picture_bench: converter throughput (Mpx/s of thread CPU time) and, where
// libswscale is linked (the native build), libswscale's conversion of the
// same frames measured in the same run; the lens corrector's table build and
// apply times. Not run by ctest; bench_picture.py runs it (native and 32-bit)
// and prints the ratios. Output lines:
//   cpu <level>
//   convert <w>x<h> <format> <ours Mpx/s> <swscale Mpx/s or ->
//   lens <w>x<h> <table ms> <apply ms>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

#if LUMIVEX_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

#include "decoders/cpu/cpu_features.h"
#include "decoders/cpu/thread_clock.h"
#include "decoders/picture/picture_convert.h"

namespace {

// CPU seconds per call, from batches of calls doubled until one takes 0.3 s
// (reading the clock can cost more than a small conversion: under Wine it
// asks the server).
double SecondsPer(const std::function<void()>& fn) {
  fn();  // warm
  for (int n = 1;; n *= 2) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < n; ++i) fn();
    const double elapsed = ThreadCpuSeconds() - start;
    if (elapsed >= 0.3) return elapsed / n;
  }
}

}  // namespace

int main() {
  const int sizes[][2] = {{352, 288}, {720, 480}, {1280, 720}, {1920, 1080}};
  struct Fmt {
    const char* name;
    int bpp;
#if LUMIVEX_HAVE_SWSCALE
    AVPixelFormat sws;
#endif
  } fmts[] = {
#if LUMIVEX_HAVE_SWSCALE
    {"rgb32", 4, AV_PIX_FMT_BGRA},
    {"rgb24", 3, AV_PIX_FMT_BGR24},
    {"rgb555", 2, AV_PIX_FMT_RGB555LE},
    {"rgb565", 2, AV_PIX_FMT_RGB565LE},
    {"yuy2", 2, AV_PIX_FMT_YUYV422}
#else
    {"rgb32", 4},
    {"rgb24", 3},
    {"rgb555", 2},
    {"rgb565", 2},
    {"yuy2", 2}
#endif
  };
  printf("cpu %s\n", CpuLevelName(CpuLevelInUse()));
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    std::vector<uint8_t> pic(w * h * 3 / 2);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint8_t)(16 + (i * 2654435761u >> 24) % 220);
    const uint8_t *y = pic.data(), *u = y + w * h, *v = u + (w / 2) * (h / 2);
    std::vector<uint8_t> out(w * h * 4);
    for (const Fmt& f : fmts) {
      const double ours = SecondsPer([&] {
        if (!strcmp(f.name, "rgb32")) YuvToRgb32(y, w, u, v, w / 2, out.data(), w, h);
        if (!strcmp(f.name, "rgb24")) YuvToRgb24(y, w, u, v, w / 2, out.data(), w, h);
        if (!strcmp(f.name, "rgb555")) YuvToRgb555(y, w, u, v, w / 2, out.data(), w, h);
        if (!strcmp(f.name, "rgb565")) YuvToRgb565(y, w, u, v, w / 2, out.data(), w, h);
        if (!strcmp(f.name, "yuy2")) YuvToYuy2(y, w, u, v, w / 2, out.data(), w, h, w);
      });
      const double px = (double)w * h / 1e6;
      printf("convert %dx%d %s %.1f", w, h, f.name, px / ours);
#if LUMIVEX_HAVE_SWSCALE
      SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, f.sws, SWS_POINT, nullptr, nullptr, nullptr);
      const uint8_t* src[3] = {y, u, v};
      const int srcStride[3] = {w, w / 2, w / 2};
      uint8_t* dst[1] = {out.data()};
      const int dstStride[1] = {w * f.bpp};
      const double sws = SecondsPer([&] { sws_scale(ctx, src, srcStride, 0, h, dst, dstStride); });
      sws_freeContext(ctx);
      printf(" %.1f\n", px / sws);
#else
      printf(" -\n");
#endif
    }
  }
  // Lens: one-off table build when the size changes, then one lookup per sample.
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    std::vector<uint8_t> a(w * h * 3 / 2), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 2654435761u >> 24);
    LensCorrector* lc = nullptr;
    const double build = SecondsPer([&] {
      LensCorrectorDestroy(lc);
      lc = LensCorrectorCreate(w, h, -7e-07);
    });
    const double apply = SecondsPer([&] { LensCorrectorApply(a.data(), b.data(), lc); });
    LensCorrectorDestroy(lc);
    printf("lens %dx%d %.3f %.3f\n", w, h, build * 1e3, apply * 1e3);
  }
  return 0;
}
