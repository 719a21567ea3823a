// picture_bench: converter throughput (Mpx/s) against libswscale's
// conversion of the same frames, measured in the same run, and the lens
// corrector's table build and apply times. Not run by ctest.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "decoders/picture/picture_convert.h"

namespace {

double SecondsPer(const std::function<void()>& fn) {
  using clock = std::chrono::steady_clock;
  fn();  // warm
  int n = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    fn();
    ++n;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.3);
  return elapsed / n;
}

}  // namespace

int main() {
  const int sizes[][2] = {{352, 288}, {720, 480}, {1920, 1080}};
  struct Fmt {
    const char* name;
    AVPixelFormat sws;
    int bpp;
  } fmts[] = {{"rgb32", AV_PIX_FMT_BGRA, 4}, {"rgb24", AV_PIX_FMT_BGR24, 3}, {"rgb555", AV_PIX_FMT_RGB555LE, 2},
              {"rgb565", AV_PIX_FMT_RGB565LE, 2}, {"yuy2", AV_PIX_FMT_YUYV422, 2}};
  printf("%-10s %-7s %10s %10s %7s\n", "size", "format", "ours Mpx/s", "sws Mpx/s", "ratio");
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
      SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, f.sws, SWS_POINT, nullptr, nullptr, nullptr);
      const uint8_t* src[3] = {y, u, v};
      const int srcStride[3] = {w, w / 2, w / 2};
      uint8_t* dst[1] = {out.data()};
      const int dstStride[1] = {w * f.bpp};
      const double sws = SecondsPer([&] { sws_scale(ctx, src, srcStride, 0, h, dst, dstStride); });
      sws_freeContext(ctx);
      const double px = (double)w * h / 1e6;
      printf("%4dx%-5d %-7s %10.1f %10.1f %7.2f\n", w, h, f.name, px / ours, px / sws, sws / ours);
    }
  }
  // Lens: one-off table build when the size changes, then one lookup per sample.
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    std::vector<uint8_t> a(w * h * 3 / 2, 100), b(a.size());
    LensCorrector* lc = nullptr;
    const double build = SecondsPer([&] {
      LensCorrectorDestroy(lc);
      lc = LensCorrectorCreate(w, h, -7e-07);
    });
    const double apply = SecondsPer([&] { LensCorrectorApply(a.data(), b.data(), lc); });
    LensCorrectorDestroy(lc);
    printf("lens %4dx%-5d table %.2f ms, apply %.2f ms (%.1f Msamples/s)\n", w, h, build * 1e3, apply * 1e3,
           a.size() / apply / 1e6);
  }
  return 0;
}
