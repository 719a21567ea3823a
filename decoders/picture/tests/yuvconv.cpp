// yuvconv FORMAT WIDTH HEIGHT IN.yuv OUT.raw: converts every I420 picture of
// IN into FORMAT (rgb32, rgb24, rgb555, rgb565, yuy2, lens:K).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "decoders/picture/picture_convert.h"

// Exit codes: 2 for bad arguments, an odd or non-positive size or an unknown format, 1 for a
// failed open, lens setup or write, 0 on success.
int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: yuvconv FORMAT WIDTH HEIGHT IN.yuv OUT.raw\n");
    return 2;
  }
  const char* fmt = argv[1];
  const int w = atoi(argv[2]), h = atoi(argv[3]);
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return 2;
  FILE* in = fopen(argv[4], "rb");
  FILE* out = fopen(argv[5], "wb");
  if (!in || !out) return 1;
  // One I420 picture is luma plus two quarter-size chroma planes, which is why both sides must be
  // even: 4 x 2 gives 8 + 2 + 2 = 12 bytes.
  const size_t frame = (size_t)w * h * 3 / 2;
  // dst has room for the largest output, four bytes per pixel; other formats fill only its first
  // part.
  std::vector<uint8_t> src(frame), dst((size_t)w * h * 4);
  LensCorrector* lc = nullptr;
  if (!strncmp(fmt, "lens:", 5)) {
    lc = LensCorrectorCreate(w, h, atof(fmt + 5));
    if (!lc) return 1;
  }
  while (fread(src.data(), 1, frame, in) == frame) {
    const uint8_t *y = src.data(), *u = y + w * h, *v = u + (w / 2) * (h / 2);
    size_t bytes = 0;
    if (!strcmp(fmt, "rgb32"))
      YuvToRgb32(y, w, u, v, w / 2, dst.data(), w, h), bytes = w * h * 4;
    else if (!strcmp(fmt, "rgb24"))
      YuvToRgb24(y, w, u, v, w / 2, dst.data(), w, h), bytes = w * h * 3;
    else if (!strcmp(fmt, "rgb555"))
      YuvToRgb555(y, w, u, v, w / 2, dst.data(), w, h), bytes = w * h * 2;
    else if (!strcmp(fmt, "rgb565"))
      YuvToRgb565(y, w, u, v, w / 2, dst.data(), w, h), bytes = w * h * 2;
    else if (!strcmp(fmt, "yuy2"))
      YuvToYuy2(y, w, u, v, w / 2, dst.data(), w, h, w), bytes = w * h * 2;
    else if (lc)
      LensCorrectorApply(src.data(), dst.data(), lc), bytes = frame;
    else
      return 2;
    if (fwrite(dst.data(), 1, bytes, out) != bytes) return 1;
  }
  LensCorrectorDestroy(lc);
  // Buffered output may fail only at fclose, so its result decides the exit code.
  return fclose(out) == 0 ? 0 : 1;
}
