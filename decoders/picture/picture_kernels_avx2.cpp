// AVX2 kernels of the converters (32 pixels a step, the last ones by the
// SSE2 helpers) and of the lens corrector (8 samples a step, their source
// pairs fetched by gathers). Compiled with -mavx2.
#include <immintrin.h>

#include "picture_rows_sse2.h"

namespace {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Chroma terms of 16 chroma samples, each doubled: lo for pixels 0-15, hi
// for 16-31.
struct Chroma32 {
  __m256i vr_lo, vr_hi, ug_lo, ug_hi, vg_lo, vg_hi, ub_lo, ub_hi;
};
// t (16 lanes) doubled into pixels 0-15 and 16-31.
inline void Double(__m256i t, __m256i* lo, __m256i* hi) {
  const __m256i q = _mm256_permute4x64_epi64(t, 0xD8);  // samples 0-3 8-11 | 4-7 12-15
  *lo = _mm256_unpacklo_epi16(q, q);
  *hi = _mm256_unpackhi_epi16(q, q);
}
inline Chroma32 ChromaOf32(const uint8_t* u, const uint8_t* v) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i uu = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(u)), bias), 3);
  const __m256i vv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(v)), bias), 3);
  Chroma32 c;
  Double(_mm256_mulhi_epi16(vv, _mm256_set1_epi16(kVr)), &c.vr_lo, &c.vr_hi);
  Double(_mm256_mulhi_epi16(uu, _mm256_set1_epi16(kUg)), &c.ug_lo, &c.ug_hi);
  Double(_mm256_mulhi_epi16(vv, _mm256_set1_epi16(kVg)), &c.vg_lo, &c.vg_hi);
  Double(_mm256_mulhi_epi16(uu, _mm256_set1_epi16(kUb)), &c.ub_lo, &c.ub_hi);
  return c;
}

// Clipped R, G, B of 32 pixels as bytes in pixel order.
struct Rgb32x8 {
  __m256i r, g, b;
};
inline __m256i LumaTerm(__m128i y8) {
  return _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(y8), 3), _mm256_set1_epi16(kLuma));
}
inline __m256i PackInOrder(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
inline Rgb32x8 Pixels32(const uint8_t* y, const Chroma32& c) {
  const __m256i y8 = _mm256_subs_epu8(Load32(y), _mm256_set1_epi8(16));
  const __m256i lo = LumaTerm(_mm256_castsi256_si128(y8)), hi = LumaTerm(_mm256_extracti128_si256(y8, 1));
  Rgb32x8 o;
  o.r = PackInOrder(_mm256_adds_epi16(lo, c.vr_lo), _mm256_adds_epi16(hi, c.vr_hi));
  o.g = PackInOrder(_mm256_adds_epi16(_mm256_adds_epi16(lo, c.ug_lo), c.vg_lo),
                    _mm256_adds_epi16(_mm256_adds_epi16(hi, c.ug_hi), c.vg_hi));
  o.b = PackInOrder(_mm256_adds_epi16(lo, c.ub_lo), _mm256_adds_epi16(hi, c.ub_hi));
  return o;
}

template <int F>
void Store32Pixels(const Rgb32x8& p, uint8_t* d) {
  const __m256i zero = _mm256_setzero_si256();
  if (F == kRgb32) {
    // In-lane interleaves give pixels 0-7 | 16-23 and 8-15 | 24-31.
    const __m256i bg_l = _mm256_unpacklo_epi8(p.b, p.g), bg_h = _mm256_unpackhi_epi8(p.b, p.g);
    const __m256i r_l = _mm256_unpacklo_epi8(p.r, zero), r_h = _mm256_unpackhi_epi8(p.r, zero);
    const __m256i q0 = _mm256_unpacklo_epi16(bg_l, r_l), q1 = _mm256_unpackhi_epi16(bg_l, r_l);
    const __m256i q2 = _mm256_unpacklo_epi16(bg_h, r_h), q3 = _mm256_unpackhi_epi16(bg_h, r_h);
    Store32(d, _mm256_permute2x128_si256(q0, q1, 0x20));
    Store32(d + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
    Store32(d + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
    Store32(d + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
    return;
  }
  for (int h = 0; h < 2; ++h) {
    const __m256i r = _mm256_cvtepu8_epi16(h ? _mm256_extracti128_si256(p.r, 1) : _mm256_castsi256_si128(p.r));
    const __m256i g = _mm256_cvtepu8_epi16(h ? _mm256_extracti128_si256(p.g, 1) : _mm256_castsi256_si128(p.g));
    const __m256i b = _mm256_cvtepu8_epi16(h ? _mm256_extracti128_si256(p.b, 1) : _mm256_castsi256_si128(p.b));
    __m256i v;
    if (F == kRgb555)
      v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 10),
                                          _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 5)),
                          _mm256_srli_epi16(b, 3));
    else
      v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 11),
                                          _mm256_slli_epi16(_mm256_srli_epi16(g, 2), 5)),
                          _mm256_srli_epi16(b, 3));
    Store32(d + 32 * h, v);
  }
}

template <int F>
void RgbRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* d0, uint8_t* d1,
             int groups) {
  const int bpp = F == kRgb32 ? 4 : 2;
  int g = 0;
  for (; g + 4 <= groups; g += 4) {
    const Chroma32 c = ChromaOf32(u + 4 * g, v + 4 * g);
    Store32Pixels<F>(Pixels32(y0 + 8 * g, c), d0 + 8 * g * bpp);
    if (y1) Store32Pixels<F>(Pixels32(y1 + 8 * g, c), d1 + 8 * g * bpp);
  }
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
  for (; p + 16 <= pairs; p += 16) {
    const __m128i u16 = Load16(u + p), v16 = Load16(v + p);
    const __m256i uv =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(u16, v16)), _mm_unpackhi_epi8(u16, v16), 1);
    const __m256i yy = Load32(y + 2 * p);
    const __m256i lo = _mm256_unpacklo_epi8(yy, uv), hi = _mm256_unpackhi_epi8(yy, uv);
    Store32(d + 4 * p, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store32(d + 4 * p + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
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

// One sample as the plain kernel computes it.
inline uint8_t LensSample(const uint8_t* s, const LensMapEntry& e, uint32_t row) {
  const uint32_t fx = e.fx, fy = e.fy;
  const uint32_t w00 = ((32767 - fy) * (32767 - fx)) >> 16;
  const uint32_t w01 = ((32767 - fy) * fx) >> 16;
  const uint32_t w10 = ((32767 - fx) * fy) >> 16;
  const uint32_t w11 = (fx * fy) >> 16;
  const uint8_t* p = s + e.index;
  return (uint8_t)((p[0] * w00 + p[1] * w01 + p[row] * w10 + p[row + 1] * w11) >> 14);
}

// Eight samples a step. The weights are 16-bit multiply-highs of the
// fractions, in pairs (w00, w01) and (w10, w11) beside the sample pairs
// (p[0], p[1]) and (p[row], p[row + 1]), so that one multiply-add of each
// pair gives the plain sums. Each gather reads 4 bytes at p and at p + row:
// a step whose reads would pass the readable end goes sample by sample.
void LensPlane(const uint8_t* s, uint8_t* d, const LensMapEntry* t, size_t n, uint32_t row, size_t readable) {
  const __m256i max = _mm256_set1_epi16(32767);
  const __m256i pairs = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1, 4, -1,
                                         5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  // Indexes up to this one read inside: index + row + 4 <= readable.
  const long long last_safe = (long long)readable - (long long)row - 4;
  const __m256i limit = _mm256_set1_epi32(last_safe > 0x7FFFFFFF ? 0x7FFFFFFF : (int)(last_safe < -1 ? -1 : last_safe));
  const int* base = reinterpret_cast<const int*>(s);
  const int* below = reinterpret_cast<const int*>(s + row);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)));
    const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 4)));
    const __m256i idx = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xD8);
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(idx, limit), _mm256_set1_epi32(-1))) {
      for (size_t k = i; k < i + 8; ++k) d[k] = LensSample(s, t[k], row);
      continue;
    }
    // Fractions: fx in the low and fy in the high half of each 32-bit lane.
    const __m256i f = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8);
    const __m256i c = _mm256_sub_epi16(max, f);  // 32767 - fx | 32767 - fy
    // (32767 - fx, fx) in both products' right operand.
    const __m256i right = _mm256_or_si256(_mm256_and_si256(c, low16), _mm256_slli_epi32(f, 16));
    // (32767 - fy) and fy doubled into both halves.
    const __m256i cy = _mm256_or_si256(_mm256_srli_epi32(c, 16), _mm256_andnot_si256(low16, c));
    const __m256i fy = _mm256_or_si256(_mm256_srli_epi32(f, 16), _mm256_andnot_si256(low16, f));
    const __m256i w0 = _mm256_mulhi_epu16(cy, right);  // w00 | w01
    const __m256i w1 = _mm256_mulhi_epu16(fy, right);  // w10 | w11
    const __m256i p0 = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, idx, 1), pairs);
    const __m256i p1 = _mm256_shuffle_epi8(_mm256_i32gather_epi32(below, idx, 1), pairs);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(p0, w0), _mm256_madd_epi16(p1, w1));
    const __m256i v = _mm256_srli_epi32(sum, 14);
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(v, v), _mm256_setzero_si256());
    // Bytes 0-3 of each lane hold samples 0-3 and 4-7.
    const __m128i out = _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), out);
  }
  for (; i < n; ++i) d[i] = LensSample(s, t[i], row);
}

}  // namespace

void PictureKernelsInitAvx2(PictureKernels* k) {
  k->level = kCpuAvx2;
  k->rgb_row[kRgb32] = RgbRows<kRgb32>;
  k->rgb_row[kRgb555] = RgbRows<kRgb555>;
  k->rgb_row[kRgb565] = RgbRows<kRgb565>;
  k->yuy2_row = Yuy2Row;
  k->lens_plane = LensPlane;
}
