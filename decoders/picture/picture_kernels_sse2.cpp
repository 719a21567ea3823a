// SSE2 kernels of the converters: 16 pixels a step in 16-bit lanes, the
// chroma terms computed once for both rows of a pair. The 16-bit constants
// make every term a multiply-high of the value times 8. Compiled with -msse2.
#include "picture_rows_sse2.h"

namespace {

template <int F>
void RgbRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0, uint8_t* d1,
             int groups) {
  const int bpp = F == kRgb32 ? 4 : (F == kRgb24 ? 3 : 2);
  int g = 0;
  for (; g + 2 <= groups; g += 2) {
    const Chroma c = ChromaOf(Load8(u + 4 * g), Load8(v + 4 * g));
    Store<F>(Pixels16(y0 + 8 * g, c), d0 + 8 * g * bpp, 16);
    if (y1) Store<F>(Pixels16(y1 + 8 * g, c), d1 + 8 * g * bpp, 16);
  }
  if (g < groups) {
    const Chroma c = ChromaOf(Load4(u + 4 * g), Load4(v + 4 * g));
    Store<F>(Pixels8(y0 + 8 * g, c), d0 + 8 * g * bpp, 8);
    if (y1) Store<F>(Pixels8(y1 + 8 * g, c), d1 + 8 * g * bpp, 8);
  }
}

void Yuy2Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int pairs) {
  int p = 0;
  for (; p + 8 <= pairs; p += 8) {
    const __m128i yy = Load16(y + 2 * p), uv = _mm_unpacklo_epi8(Load8(u + p), Load8(v + p));
    Store16(d + 4 * p, _mm_unpacklo_epi8(yy, uv));
    Store16(d + 4 * p + 16, _mm_unpackhi_epi8(yy, uv));
  }
  for (; p < pairs; ++p) {
    d[4 * p] = y[2 * p];
    d[4 * p + 1] = u[p];
    d[4 * p + 2] = y[2 * p + 1];
    d[4 * p + 3] = v[p];
  }
}

}  // namespace

void PictureKernelsInitSse2(PictureKernels* k) {
  k->level = kCpuSse2;
  k->rgb_row[kRgb32] = RgbRows<kRgb32>;
  k->rgb_row[kRgb24] = RgbRows<kRgb24>;
  k->rgb_row[kRgb555] = RgbRows<kRgb555>;
  k->rgb_row[kRgb565] = RgbRows<kRgb565>;
  k->yuy2_row = Yuy2Row;
}
