// Plain kernels: the arithmetic of every converter and of the lens
// corrector, the reference for the vector kernels.
#include "picture_kernels.h"

namespace {

// BT.601 video range in 16-bit fixed point: each term is (8 x value x c) >> 16.
enum : int { kLuma = 9576, kVr = 13123, kUg = -3218, kVg = -6686, kUb = 16591 };

// The shift rounds negative products down, as the vector multiply-high does: value -1 with kVr
// gives -104984 >> 16 = -2, not -1.
inline int Term(int value, int c) { return (8 * value * c) >> 16; }
// Mirrors the saturating 16-bit adds of the vector kernels, so green is saturated after each of
// its two additions, in the same order.
inline int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline uint8_t Clip8(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void Pixel(int Y, int U, int V, uint8_t* r, uint8_t* g, uint8_t* b) {
  int yy = Y - 16;
  // Luma below 16 counts as 16, like the unsigned saturating subtract in the vector code. With
  // neutral chroma (128), Y = 235 gives 219 and then 255.
  if (yy < 0) yy = 0;
  const int uu = U - 128, vv = V - 128;
  const int yt = Term(yy, kLuma);
  *r = Clip8(Sat16(yt + Term(vv, kVr)));
  *g = Clip8(Sat16(Sat16(yt + Term(uu, kUg)) + Term(vv, kVg)));
  *b = Clip8(Sat16(yt + Term(uu, kUb)));
}

template <int F>
void OneRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int groups) {
  const int n = groups * 8;
  for (int i = 0; i < n; ++i) {
    uint8_t r, g, b;
    // Two neighbouring pixels share one chroma sample, so a row reads 4 x groups of each chroma
    // plane.
    Pixel(y[i], u[i >> 1], v[i >> 1], &r, &g, &b);
    switch (F) {
      case kRgb32:
        d[4 * i] = b, d[4 * i + 1] = g, d[4 * i + 2] = r, d[4 * i + 3] = 0;
        break;
      case kRgb24:
        d[3 * i] = b, d[3 * i + 1] = g, d[3 * i + 2] = r;
        break;
      case kRgb555: {
        // The top bit stays 0 and the low byte is stored first: r = 255, g = 128, b = 8 pack to
        // 0x7E01, stored as 01 7E.
        const uint16_t p = (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        d[2 * i] = (uint8_t)p, d[2 * i + 1] = (uint8_t)(p >> 8);
        break;
      }
      default: {
        const uint16_t p = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        d[2 * i] = (uint8_t)p, d[2 * i + 1] = (uint8_t)(p >> 8);
        break;
      }
    }
  }
}

template <int F>
void RgbRow(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0, uint8_t* d1,
            int groups) {
  OneRow<F>(y0, u, v, d0, groups);
  if (y1) OneRow<F>(y1, u, v, d1, groups);
}

void Yuy2Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int pairs) {
  for (int p = 0; p < pairs; ++p) {
    d[4 * p] = y[2 * p];
    d[4 * p + 1] = u[p];
    d[4 * p + 2] = y[2 * p + 1];
    d[4 * p + 3] = v[p];
  }
}

// The weights add up to slightly less than 1 << 14; that is the arithmetic
// the display has always used.
void LensPlane(const uint8_t* s, uint8_t* d, const LensMapEntry* t, size_t n, uint32_t row, size_t readable) {
  for (size_t i = 0; i < n; ++i) {
    const LensMapEntry& e = t[i];
    const uint32_t fx = e.fx, fy = e.fy;
    // Fractions must not exceed 32767, or the unsigned subtraction wraps. With both at 0, w00 is
    // 16383 and the others 0, so a sample of 200 becomes 199.
    const uint32_t w00 = ((32767 - fy) * (32767 - fx)) >> 16;
    const uint32_t w01 = ((32767 - fy) * fx) >> 16;
    const uint32_t w10 = ((32767 - fx) * fy) >> 16;
    const uint32_t w11 = (fx * fy) >> 16;
    const uint8_t* p = s + e.index;
    d[i] = (uint8_t)((p[0] * w00 + p[1] * w01 + p[row] * w10 + p[row + 1] * w11) >> 14);
  }
}

}  // namespace

// Must run before the vector initializers, since it overwrites every slot; the SSE2 one leaves
// lens_plane and the AVX2 one kRgb24 as they find them.
void PictureKernelsInitPlain(PictureKernels* k) {
  k->level = kCpuPlain;
  k->rgb_row[kRgb32] = RgbRow<kRgb32>;
  k->rgb_row[kRgb24] = RgbRow<kRgb24>;
  k->rgb_row[kRgb555] = RgbRow<kRgb555>;
  k->rgb_row[kRgb565] = RgbRow<kRgb565>;
  k->yuy2_row = Yuy2Row;
  k->lens_plane = LensPlane;
}
