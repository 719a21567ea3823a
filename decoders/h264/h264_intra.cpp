// Intra prediction modes and inverse transforms.
#include "h264_intra.h"

#include <cstring>

#include "h264_context.h"

#if defined(H264_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace h264 {

bool PredictIntra4x4(uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  // T[0..7] above, L[0..3] left, T[-1] = L[-1] above-left; one spare entry
  // in front keeps every index the modes compute inside the arrays.
  int t[10] = {}, l[6] = {};
  int* T = t + 2;
  int* L = l + 2;
  if (a.top) {
    for (int x = 0; x < 4; ++x) T[x] = dst[-stride + x];
    if (a.top_right)
      for (int x = 4; x < 8; ++x) T[x] = dst[-stride + x];
    else
      for (int x = 4; x < 8; ++x) T[x] = T[3];
  }
  if (a.left)
    for (int y = 0; y < 4; ++y) L[y] = dst[y * stride - 1];
  if (a.top_left) T[-1] = L[-1] = dst[-stride - 1];
  int p[4][4];
  switch (mode) {
    case 0:
      if (!a.top) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y][x] = T[x];
      break;
    case 1:
      if (!a.left) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y][x] = L[y];
      break;
    case 2: {
      int v;
      if (a.top && a.left)
        v = (T[0] + T[1] + T[2] + T[3] + L[0] + L[1] + L[2] + L[3] + 4) >> 3;
      else if (a.left)
        v = (L[0] + L[1] + L[2] + L[3] + 2) >> 2;
      else if (a.top)
        v = (T[0] + T[1] + T[2] + T[3] + 2) >> 2;
      else
        v = 128;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[y][x] = v;
      break;
    }
    case 3:
      if (!a.top) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          p[y][x] = (x == 3 && y == 3) ? (T[6] + 3 * T[7] + 2) >> 2
                                       : (T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2;
      break;
    case 4:
      if (!a.top || !a.left || !a.top_left) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          if (x > y)
            p[y][x] = (T[x - y - 2] + 2 * T[x - y - 1] + T[x - y] + 2) >> 2;
          else if (x < y)
            p[y][x] = (L[y - x - 2] + 2 * L[y - x - 1] + L[y - x] + 2) >> 2;
          else
            p[y][x] = (T[0] + 2 * T[-1] + L[0] + 2) >> 2;
        }
      break;
    case 5:
      if (!a.top || !a.left || !a.top_left) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int z = 2 * x - y;
          if (z >= 0 && !(z & 1))
            p[y][x] = (T[x - (y >> 1) - 1] + T[x - (y >> 1)] + 1) >> 1;
          else if (z >= 0)
            p[y][x] = (T[x - (y >> 1) - 2] + 2 * T[x - (y >> 1) - 1] + T[x - (y >> 1)] + 2) >> 2;
          else if (z == -1)
            p[y][x] = (L[0] + 2 * L[-1] + T[0] + 2) >> 2;
          else
            p[y][x] = (L[y - 1] + 2 * L[y - 2] + L[y - 3] + 2) >> 2;
        }
      break;
    case 6:
      if (!a.top || !a.left || !a.top_left) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int z = 2 * y - x;
          if (z >= 0 && !(z & 1))
            p[y][x] = (L[y - (x >> 1) - 1] + L[y - (x >> 1)] + 1) >> 1;
          else if (z >= 0)
            p[y][x] = (L[y - (x >> 1) - 2] + 2 * L[y - (x >> 1) - 1] + L[y - (x >> 1)] + 2) >> 2;
          else if (z == -1)
            p[y][x] = (L[0] + 2 * L[-1] + T[0] + 2) >> 2;
          else
            p[y][x] = (T[x - 1] + 2 * T[x - 2] + T[x - 3] + 2) >> 2;
        }
      break;
    case 7:
      if (!a.top) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int i = x + (y >> 1);
          if (!(y & 1))
            p[y][x] = (T[i] + T[i + 1] + 1) >> 1;
          else
            p[y][x] = (T[i] + 2 * T[i + 1] + T[i + 2] + 2) >> 2;
        }
      break;
    case 8:
      if (!a.left) return false;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int z = x + 2 * y;
          int i = y + (x >> 1);
          if (z > 5)
            p[y][x] = L[3];
          else if (z == 5)
            p[y][x] = (L[2] + 3 * L[3] + 2) >> 2;
          else if (!(z & 1))
            p[y][x] = (L[i] + L[i + 1] + 1) >> 1;
          else
            p[y][x] = (L[i] + 2 * L[i + 1] + L[i + 2] + 2) >> 2;
        }
      break;
    default:
      return false;
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst[y * stride + x] = static_cast<uint8_t>(p[y][x]);
  return true;
}

bool PredictIntra16x16(uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  switch (mode) {
    case 0: {
      if (!a.top) return false;
      const uint8_t* top = dst - stride;
      for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, top, 16);
      return true;
    }
    case 1:
      if (!a.left) return false;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, dst[y * stride - 1], 16);
      return true;
    case 2: {
      int sum = 0, v;
      if (a.top)
        for (int x = 0; x < 16; ++x) sum += dst[-stride + x];
      if (a.left)
        for (int y = 0; y < 16; ++y) sum += dst[y * stride - 1];
      if (a.top && a.left)
        v = (sum + 16) >> 5;
      else if (a.top || a.left)
        v = (sum + 8) >> 4;
      else
        v = 128;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, v, 16);
      return true;
    }
    case 3: {
      if (!a.top || !a.left || !a.top_left) return false;
      const uint8_t* top = dst - stride;
      int h = 0, v = 0;
      for (int i = 0; i < 8; ++i) {
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
      }
      int aa = 16 * (dst[15 * stride - 1] + top[15]);
      int b = (5 * h + 32) >> 6;
      int c = (5 * v + 32) >> 6;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          dst[y * stride + x] = Clip1((aa + b * (x - 7) + c * (y - 7) + 16) >> 5);
      return true;
    }
  }
  return false;
}

bool PredictIntraChroma(uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  switch (mode) {
    case 0: {
      const uint8_t* top = dst - stride;
      for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
          int st = 0, sl = 0;
          if (a.top)
            for (int i = 0; i < 4; ++i) st += top[bx * 4 + i];
          if (a.left)
            for (int i = 0; i < 4; ++i) sl += dst[(by * 4 + i) * stride - 1];
          int v;
          bool corner = bx == by;
          if (corner) {
            if (a.top && a.left)
              v = (st + sl + 4) >> 3;
            else if (a.left)
              v = (sl + 2) >> 2;
            else if (a.top)
              v = (st + 2) >> 2;
            else
              v = 128;
          } else if (bx == 1) {  // upper right prefers the row above
            if (a.top)
              v = (st + 2) >> 2;
            else if (a.left)
              v = (sl + 2) >> 2;
            else
              v = 128;
          } else {  // lower left prefers the column on the left
            if (a.left)
              v = (sl + 2) >> 2;
            else if (a.top)
              v = (st + 2) >> 2;
            else
              v = 128;
          }
          for (int y = 0; y < 4; ++y)
            std::memset(dst + (by * 4 + y) * stride + bx * 4, v, 4);
        }
      return true;
    }
    case 1:
      if (!a.left) return false;
      for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, dst[y * stride - 1], 8);
      return true;
    case 2: {
      if (!a.top) return false;
      const uint8_t* top = dst - stride;
      for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, top, 8);
      return true;
    }
    case 3: {
      if (!a.top || !a.left || !a.top_left) return false;
      const uint8_t* top = dst - stride;
      int h = 0, v = 0;
      for (int i = 0; i < 4; ++i) {
        h += (i + 1) * (top[4 + i] - top[2 - i]);
        v += (i + 1) * (dst[(4 + i) * stride - 1] - dst[(2 - i) * stride - 1]);
      }
      int aa = 16 * (dst[7 * stride - 1] + top[7]);
      int b = (34 * h + 32) >> 6;
      int c = (34 * v + 32) >> 6;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          dst[y * stride + x] = Clip1((aa + b * (x - 3) + c * (y - 3) + 16) >> 5);
      return true;
    }
  }
  return false;
}

#if defined(H264_HAVE_SSE2)
namespace {
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}
inline void Butterfly(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  __m128i e = _mm_add_epi32(a, c), f = _mm_sub_epi32(a, c);
  __m128i g = _mm_sub_epi32(_mm_srai_epi32(b, 1), d), h = _mm_add_epi32(b, _mm_srai_epi32(d, 1));
  a = _mm_add_epi32(e, h);
  b = _mm_add_epi32(f, g);
  c = _mm_sub_epi32(f, g);
  d = _mm_sub_epi32(e, h);
}
inline void AddRow(uint8_t* dst, __m128i r) {
  int32_t px;
  std::memcpy(&px, dst, 4);
  __m128i zero = _mm_setzero_si128();
  __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
  __m128i v = _mm_add_epi32(p, _mm_srai_epi32(_mm_add_epi32(r, _mm_set1_epi32(32)), 6));
  v = _mm_packs_epi32(v, v);
  v = _mm_packus_epi16(v, v);
  px = _mm_cvtsi128_si32(v);
  std::memcpy(dst, &px, 4);
}
}  // namespace
#endif

void AddResidual4x4(uint8_t* dst, int stride, int32_t* c) {
#if defined(H264_HAVE_SSE2)
  __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 4),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4))),
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 12))));
  bool dc_only = _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
#else
  int32_t ac = 0;
  for (int k = 1; k < 16; ++k) ac |= c[k];
  bool dc_only = ac == 0;
#endif
  if (dc_only) {
    // Only DC: every sample of the transform gets the same value.
    int32_t d = (c[0] + 32) >> 6;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) dst[y * stride + x] = Clip1(dst[y * stride + x] + d);
    return;
  }
#if defined(H264_HAVE_SSE2)
  {
    // Rows are transformed first, then columns, as in the plain code below.
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 12));
    Transpose4(r0, r1, r2, r3);
    Butterfly(r0, r1, r2, r3);
    Transpose4(r0, r1, r2, r3);
    Butterfly(r0, r1, r2, r3);
    AddRow(dst, r0);
    AddRow(dst + stride, r1);
    AddRow(dst + 2 * stride, r2);
    AddRow(dst + 3 * stride, r3);
    return;
  }
#endif
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = c + i * 4;
    int32_t e = r[0] + r[2];
    int32_t f = r[0] - r[2];
    int32_t g = (r[1] >> 1) - r[3];
    int32_t h = r[1] + (r[3] >> 1);
    t[i * 4 + 0] = e + h;
    t[i * 4 + 1] = f + g;
    t[i * 4 + 2] = f - g;
    t[i * 4 + 3] = e - h;
  }
  for (int j = 0; j < 4; ++j) {
    int32_t e = t[j] + t[8 + j];
    int32_t f = t[j] - t[8 + j];
    int32_t g = (t[4 + j] >> 1) - t[12 + j];
    int32_t h = t[4 + j] + (t[12 + j] >> 1);
    dst[0 * stride + j] = Clip1(dst[0 * stride + j] + ((e + h + 32) >> 6));
    dst[1 * stride + j] = Clip1(dst[1 * stride + j] + ((f + g + 32) >> 6));
    dst[2 * stride + j] = Clip1(dst[2 * stride + j] + ((f - g + 32) >> 6));
    dst[3 * stride + j] = Clip1(dst[3 * stride + j] + ((e - h + 32) >> 6));
  }
}

void InverseLumaDc(int32_t* c, int qp) {
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = c + i * 4;
    int32_t s01 = r[0] + r[1], d01 = r[0] - r[1];
    int32_t s23 = r[2] + r[3], d23 = r[2] - r[3];
    t[i * 4 + 0] = s01 + s23;
    t[i * 4 + 1] = s01 - s23;
    t[i * 4 + 2] = d01 - d23;
    t[i * 4 + 3] = d01 + d23;
  }
  int32_t scale = 16 * kNormAdjust[qp % 6][0];
  int q6 = qp / 6;
  for (int j = 0; j < 4; ++j) {
    int32_t s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j];
    int32_t s23 = t[8 + j] + t[12 + j], d23 = t[8 + j] - t[12 + j];
    int32_t f[4] = {s01 + s23, s01 - s23, d01 - d23, d01 + d23};
    for (int i = 0; i < 4; ++i) {
      int32_t v;
      if (qp >= 36)
        v = f[i] * scale * (1 << (q6 - 6));
      else
        v = (f[i] * scale + (1 << (5 - q6))) >> (6 - q6);
      c[i * 4 + j] = v;
    }
  }
}

void InverseChromaDc(int32_t* c, int qpc) {
  int32_t f0 = c[0] + c[1] + c[2] + c[3];
  int32_t f1 = c[0] - c[1] + c[2] - c[3];
  int32_t f2 = c[0] + c[1] - c[2] - c[3];
  int32_t f3 = c[0] - c[1] - c[2] + c[3];
  int32_t scale = 16 * kNormAdjust[qpc % 6][0];
  int q6 = qpc / 6;
  c[0] = (f0 * scale * (1 << q6)) >> 5;
  c[1] = (f1 * scale * (1 << q6)) >> 5;
  c[2] = (f2 * scale * (1 << q6)) >> 5;
  c[3] = (f3 * scale * (1 << q6)) >> 5;
}

}  // namespace h264
