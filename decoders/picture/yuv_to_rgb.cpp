// 4:2:0 to RGB / YUY2. Every term is (8 x value x c) >> 16 with 16-bit
// constants, the form of a 16-bit multiply-high, so the SSE2 path and the
// plain path give identical results; additions saturate to 16 bits.
#include <stddef.h>
#include <string.h>

#include "picture_convert.h"

#if defined(__SSE2__) && !defined(LUMIVEX_PICTURE_PLAIN)
#include <emmintrin.h>
#define LUMIVEX_PICTURE_SSE2 1
#endif

namespace {

enum : int { kLuma = 9576, kVr = 13123, kUg = -3218, kVg = -6686, kUb = 16591 };

inline int Term(int value, int c) { return (8 * value * c) >> 16; }
inline int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline uint8_t Clip8(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Eight pixels of one row: R, G, B clipped to 0..255.
struct Group {
  uint8_t r[8], g[8], b[8];
};

#if !LUMIVEX_PICTURE_SSE2
void ConvertGroupPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, Group* out) {
  for (int i = 0; i < 8; ++i) {
    int yy = y[i] - 16;
    if (yy < 0) yy = 0;
    const int uu = u[i >> 1] - 128, vv = v[i >> 1] - 128;
    const int yt = Term(yy, kLuma);
    out->r[i] = Clip8(Sat16(yt + Term(vv, kVr)));
    out->g[i] = Clip8(Sat16(Sat16(yt + Term(uu, kUg)) + Term(vv, kVg)));
    out->b[i] = Clip8(Sat16(yt + Term(uu, kUb)));
  }
}
#endif

#if LUMIVEX_PICTURE_SSE2
struct GroupVec {
  __m128i r, g, b;  // 16-bit lanes, already 0..255
};

inline __m128i Load4Doubled(const uint8_t* p) {
  int32_t w;
  memcpy(&w, p, 4);
  const __m128i c = _mm_cvtsi32_si128(w);
  return _mm_unpacklo_epi8(c, c);  // c0 c0 c1 c1 c2 c2 c3 c3 in the low 8 bytes
}

inline GroupVec ConvertGroupSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y8 = _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), _mm_set1_epi8(16));
  const __m128i yv = _mm_slli_epi16(_mm_unpacklo_epi8(y8, zero), 3);
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i uv = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(Load4Doubled(u), zero), bias), 3);
  const __m128i vv = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(Load4Doubled(v), zero), bias), 3);
  const __m128i yt = _mm_mulhi_epi16(yv, _mm_set1_epi16(kLuma));
  const __m128i r = _mm_adds_epi16(yt, _mm_mulhi_epi16(vv, _mm_set1_epi16(kVr)));
  const __m128i g = _mm_adds_epi16(_mm_adds_epi16(yt, _mm_mulhi_epi16(uv, _mm_set1_epi16(kUg))),
                                   _mm_mulhi_epi16(vv, _mm_set1_epi16(kVg)));
  const __m128i b = _mm_adds_epi16(yt, _mm_mulhi_epi16(uv, _mm_set1_epi16(kUb)));
  GroupVec out;
  out.r = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), zero);
  out.g = _mm_unpacklo_epi8(_mm_packus_epi16(g, g), zero);
  out.b = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), zero);
  return out;
}
#endif

enum Format { kRgb32, kRgb24, kRgb555, kRgb565 };

#if !LUMIVEX_PICTURE_SSE2
template <Format F>
void StoreGroupPlain(const Group& g, uint8_t* d) {
  for (int i = 0; i < 8; ++i) {
    switch (F) {
      case kRgb32:
        d[4 * i] = g.b[i];
        d[4 * i + 1] = g.g[i];
        d[4 * i + 2] = g.r[i];
        d[4 * i + 3] = 0;
        break;
      case kRgb24:
        d[3 * i] = g.b[i];
        d[3 * i + 1] = g.g[i];
        d[3 * i + 2] = g.r[i];
        break;
      case kRgb555: {
        const uint16_t p = (uint16_t)((g.r[i] >> 3) << 10 | (g.g[i] >> 3) << 5 | g.b[i] >> 3);
        d[2 * i] = (uint8_t)p;
        d[2 * i + 1] = (uint8_t)(p >> 8);
        break;
      }
      case kRgb565: {
        const uint16_t p = (uint16_t)((g.r[i] >> 3) << 11 | (g.g[i] >> 2) << 5 | g.b[i] >> 3);
        d[2 * i] = (uint8_t)p;
        d[2 * i + 1] = (uint8_t)(p >> 8);
        break;
      }
    }
  }
}

#endif

#if LUMIVEX_PICTURE_SSE2
template <Format F>
void StoreGroupSse2(const GroupVec& g, uint8_t* d) {
  switch (F) {
    case kRgb32: {
      const __m128i bg = _mm_or_si128(g.b, _mm_slli_epi16(g.g, 8));  // B G per pixel
      const __m128i r0 = g.r;                                          // R 0 per pixel
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
      break;
    }
    case kRgb24: {
      // Exactly 24 bytes: no write past the row, whatever the destination.
      alignas(16) uint16_t r[8], gg[8], b[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(r), g.r);
      _mm_store_si128(reinterpret_cast<__m128i*>(gg), g.g);
      _mm_store_si128(reinterpret_cast<__m128i*>(b), g.b);
      for (int i = 0; i < 8; ++i) {
        d[3 * i] = (uint8_t)b[i];
        d[3 * i + 1] = (uint8_t)gg[i];
        d[3 * i + 2] = (uint8_t)r[i];
      }
      break;
    }
    case kRgb555: {
      const __m128i p = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g.r, 3), 10),
                                                  _mm_slli_epi16(_mm_srli_epi16(g.g, 3), 5)),
                                     _mm_srli_epi16(g.b, 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
      break;
    }
    case kRgb565: {
      const __m128i p = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g.r, 3), 11),
                                                  _mm_slli_epi16(_mm_srli_epi16(g.g, 2), 5)),
                                     _mm_srli_epi16(g.b, 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
      break;
    }
  }
}
#endif

template <Format F>
void Convert(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
             int width, int height) {
  if (!y || !u || !v || !dst || width <= 0 || height == 0) return;
  const bool flip = height < 0;
  const int rows = flip ? -height : height;
  const int bpp = F == kRgb32 ? 4 : (F == kRgb24 ? 3 : 2);
  const int groups = width / 8;
  for (int row = 0; row < rows; ++row) {
    const int src = flip ? rows - 1 - row : row;
    const uint8_t* yr = y + (ptrdiff_t)src * yStride;
    const uint8_t* ur = u + (ptrdiff_t)(src >> 1) * uvStride;
    const uint8_t* vr = v + (ptrdiff_t)(src >> 1) * uvStride;
    uint8_t* d = dst + (ptrdiff_t)row * width * bpp;
    for (int gi = 0; gi < groups; ++gi) {
#if LUMIVEX_PICTURE_SSE2
      StoreGroupSse2<F>(ConvertGroupSse2(yr + 8 * gi, ur + 4 * gi, vr + 4 * gi), d + 8 * gi * bpp);
#else
      Group g;
      ConvertGroupPlain(yr + 8 * gi, ur + 4 * gi, vr + 4 * gi, &g);
      StoreGroupPlain<F>(g, d + 8 * gi * bpp);
#endif
    }
  }
}

}  // namespace

void YuvToRgb32(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb32>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb24(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb24>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb555(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb555>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb565(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb565>(y, ys, u, v, uvs, d, w, h);
}

void YuvToYuy2(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
               int width, int height, int dstPitch) {
  if (!y || !u || !v || !dst || width <= 0 || height == 0) return;
  const bool flip = height < 0;
  const int rows = flip ? -height : height;
  const int pairs = width / 2;
  for (int row = 0; row + 1 < rows; row += 2) {
    // Output rows row and row+1 come from one chroma row and two luma rows.
    const int top = flip ? rows - 1 - row : row;
    const int bottom = flip ? top - 1 : top + 1;
    const int crow = top >> 1;
    const uint8_t* ur = u + (ptrdiff_t)crow * uvStride;
    const uint8_t* vr = v + (ptrdiff_t)crow * uvStride;
    for (int half = 0; half < 2; ++half) {
      const uint8_t* yr = y + (ptrdiff_t)(half ? bottom : top) * yStride;
      uint8_t* d = dst + (ptrdiff_t)(row + half) * dstPitch * 2;
      for (int p = 0; p < pairs; ++p) {
        d[4 * p] = yr[2 * p];
        d[4 * p + 1] = ur[p];
        d[4 * p + 2] = yr[2 * p + 1];
        d[4 * p + 3] = vr[p];
      }
    }
  }
}
