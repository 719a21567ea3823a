// SSE2 row helpers of the converters, shared by the SSE2 and AVX2 kernel
// files. Everything here has internal linkage, so that each file gets its
// own copy built with its own instruction set. Include only from kernel
// files compiled for SSE2 or above.
#pragma once

#include <emmintrin.h>
#include <string.h>

#include "picture_kernels.h"

namespace {

// BT.601 video range: each term is the multiply-high of 8 x value by these.
enum : short { kLuma = 9576, kVr = 13123, kUg = -3218, kVg = -6686, kUb = 16591 };

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const uint8_t* p) {
  int32_t w;
  memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The chroma terms of 8 chroma samples (16 pixels), each duplicated for the
// two pixels it serves: lo for pixels 0-7, hi for 8-15.
struct Chroma {
  __m128i vr_lo, vr_hi, ug_lo, ug_hi, vg_lo, vg_hi, ub_lo, ub_hi;
};
inline Chroma ChromaOf(__m128i u8, __m128i v8) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
  const __m128i uu = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), bias), 3);
  const __m128i vv = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), bias), 3);
  const __m128i vr = _mm_mulhi_epi16(vv, _mm_set1_epi16(kVr)), ug = _mm_mulhi_epi16(uu, _mm_set1_epi16(kUg));
  const __m128i vg = _mm_mulhi_epi16(vv, _mm_set1_epi16(kVg)), ub = _mm_mulhi_epi16(uu, _mm_set1_epi16(kUb));
  Chroma c;
  c.vr_lo = _mm_unpacklo_epi16(vr, vr), c.vr_hi = _mm_unpackhi_epi16(vr, vr);
  c.ug_lo = _mm_unpacklo_epi16(ug, ug), c.ug_hi = _mm_unpackhi_epi16(ug, ug);
  c.vg_lo = _mm_unpacklo_epi16(vg, vg), c.vg_hi = _mm_unpackhi_epi16(vg, vg);
  c.ub_lo = _mm_unpacklo_epi16(ub, ub), c.ub_hi = _mm_unpackhi_epi16(ub, ub);
  return c;
}

// R, G, B of 8 pixels, 16-bit, before clipping.
struct Rgb16 {
  __m128i r, g, b;
};
inline Rgb16 Combine(__m128i yt, __m128i vr, __m128i ug, __m128i vg, __m128i ub) {
  Rgb16 o;
  o.r = _mm_adds_epi16(yt, vr);
  o.g = _mm_adds_epi16(_mm_adds_epi16(yt, ug), vg);
  o.b = _mm_adds_epi16(yt, ub);
  return o;
}
inline __m128i LumaTerm(__m128i y8, bool high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = high ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
  return _mm_mulhi_epi16(_mm_slli_epi16(w, 3), _mm_set1_epi16(kLuma));
}

// Clipped R, G, B of 16 pixels as bytes.
struct Rgb8 {
  __m128i r, g, b;
};
inline Rgb8 Pixels16(const uint8_t* y, const Chroma& c) {
  const __m128i y8 = _mm_subs_epu8(Load16(y), _mm_set1_epi8(16));
  const __m128i lo = LumaTerm(y8, false), hi = LumaTerm(y8, true);
  const Rgb16 a = Combine(lo, c.vr_lo, c.ug_lo, c.vg_lo, c.ub_lo);
  const Rgb16 b = Combine(hi, c.vr_hi, c.ug_hi, c.vg_hi, c.ub_hi);
  Rgb8 o;
  o.r = _mm_packus_epi16(a.r, b.r);
  o.g = _mm_packus_epi16(a.g, b.g);
  o.b = _mm_packus_epi16(a.b, b.b);
  return o;
}
// The first 8 pixels only (a last group of 8).
inline Rgb8 Pixels8(const uint8_t* y, const Chroma& c) {
  const __m128i y8 = _mm_subs_epu8(Load8(y), _mm_set1_epi8(16));
  const Rgb16 a = Combine(LumaTerm(y8, false), c.vr_lo, c.ug_lo, c.vg_lo, c.ub_lo);
  Rgb8 o;
  o.r = _mm_packus_epi16(a.r, a.r);
  o.g = _mm_packus_epi16(a.g, a.g);
  o.b = _mm_packus_epi16(a.b, a.b);
  return o;
}

// Stores n (16 or 8) pixels in the format.
template <int F>
void Store(const Rgb8& p, uint8_t* d, int n) {
  const __m128i zero = _mm_setzero_si128();
  switch (F) {
    case kRgb32: {
      const __m128i bg0 = _mm_unpacklo_epi8(p.b, p.g), r0 = _mm_unpacklo_epi8(p.r, zero);
      Store16(d, _mm_unpacklo_epi16(bg0, r0));
      Store16(d + 16, _mm_unpackhi_epi16(bg0, r0));
      if (n == 16) {
        const __m128i bg1 = _mm_unpackhi_epi8(p.b, p.g), r1 = _mm_unpackhi_epi8(p.r, zero);
        Store16(d + 32, _mm_unpacklo_epi16(bg1, r1));
        Store16(d + 48, _mm_unpackhi_epi16(bg1, r1));
      }
      break;
    }
    case kRgb24: {
      // Exactly 3 bytes a pixel: no write past the row.
      uint8_t r[16], g[16], b[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r), p.r);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(g), p.g);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b), p.b);
      for (int i = 0; i < n; ++i) d[3 * i] = b[i], d[3 * i + 1] = g[i], d[3 * i + 2] = r[i];
      break;
    }
    default: {
      for (int h = 0; h < n / 8; ++h) {
        const __m128i r = h ? _mm_unpackhi_epi8(p.r, zero) : _mm_unpacklo_epi8(p.r, zero);
        const __m128i g = h ? _mm_unpackhi_epi8(p.g, zero) : _mm_unpacklo_epi8(p.g, zero);
        const __m128i b = h ? _mm_unpackhi_epi8(p.b, zero) : _mm_unpacklo_epi8(p.b, zero);
        __m128i v;
        if (F == kRgb555)
          v = _mm_or_si128(
              _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10), _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
              _mm_srli_epi16(b, 3));
        else
          v = _mm_or_si128(
              _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11), _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
              _mm_srli_epi16(b, 3));
        Store16(d + 16 * h, v);
      }
      break;
    }
  }
}

}  // namespace
