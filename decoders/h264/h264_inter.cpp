// Motion-compensated prediction: quarter-sample luma, eighth-sample chroma.
// Reference samples outside the picture repeat the nearest edge sample; a
// block whose filter taps lie inside reads the picture directly, others read
// a clamped copy of the window, so both give the same samples.
#include <cstring>

#include "h264_context.h"

#if defined(H264_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace h264 {
namespace {

inline void CopyRows(uint8_t* dst, int ds, const uint8_t* src, int ss, int bw, int bh) {
  switch (bw) {
    case 16:
      for (int y = 0; y < bh; ++y) std::memcpy(dst + y * ds, src + y * ss, 16);
      break;
    case 8:
      for (int y = 0; y < bh; ++y) std::memcpy(dst + y * ds, src + y * ss, 8);
      break;
    case 4:
      for (int y = 0; y < bh; ++y) std::memcpy(dst + y * ds, src + y * ss, 4);
      break;
    default:
      for (int y = 0; y < bh; ++y) std::memcpy(dst + y * ds, src + y * ss, 2);
  }
}

constexpr int kWin = 21;  // 16 + 5 filter taps

inline int TapH(const uint8_t* s) {
  return s[-2] - 5 * (s[-1] + s[2]) + 20 * (s[0] + s[1]) + s[3];
}
inline int TapV(const uint8_t* s, int st) {
  return s[-2 * st] - 5 * (s[-st] + s[2 * st]) + 20 * (s[0] + s[st]) + s[3 * st];
}

#if defined(H264_HAVE_SSE2)
inline __m128i Load(const uint8_t* p, int n) {
  if (n == 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
  }
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void Store(uint8_t* p, __m128i v16, int n) {
  __m128i b = _mm_packus_epi16(v16, v16);
  if (n == 4) {
    int32_t v = _mm_cvtsi128_si32(b);
    std::memcpy(p, &v, 4);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
  }
}
// Six-tap filter of 16-bit lanes, rounded by 16 and shifted by 5.
inline __m128i Six(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  __m128i v = _mm_add_epi16(a, f);
  v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_add_epi16(b, e), _mm_set1_epi16(5)));
  v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_add_epi16(c, d), _mm_set1_epi16(20)));
  return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
}
#endif

// Horizontal half samples b of rows 0..rows-1.
void HalfH(uint8_t* out, int os, const uint8_t* src, int ss, int bw, int rows) {
#if defined(H264_HAVE_SSE2)
  int n = bw < 8 ? 4 : 8;
  for (int y = 0; y < rows; ++y, src += ss, out += os)
    for (int x = 0; x < bw; x += n) {
      const uint8_t* s = src + x;
      Store(out + x, Six(Load(s - 2, n), Load(s - 1, n), Load(s, n), Load(s + 1, n), Load(s + 2, n), Load(s + 3, n)), n);
    }
#else
  for (int y = 0; y < rows; ++y, src += ss, out += os)
    for (int x = 0; x < bw; ++x) out[x] = Clip1((TapH(src + x) + 16) >> 5);
#endif
}
// Vertical half samples h of columns 0..cols-1.
void HalfV(uint8_t* out, int os, const uint8_t* src, int ss, int cols, int bh) {
#if defined(H264_HAVE_SSE2)
  int n = cols < 8 ? 4 : 8;
  for (int y = 0; y < bh; ++y, src += ss, out += os)
    for (int x = 0; x < cols; x += n) {
      const uint8_t* s = src + x;
      Store(out + x, Six(Load(s - 2 * ss, n), Load(s - ss, n), Load(s, n), Load(s + ss, n), Load(s + 2 * ss, n), Load(s + 3 * ss, n)), n);
    }
#else
  for (int y = 0; y < bh; ++y, src += ss, out += os)
    for (int x = 0; x < cols; ++x) out[x] = Clip1((TapV(src + x, ss) + 16) >> 5);
#endif
}
// Centre half samples j from unclipped horizontal intermediates.
void HalfJ(uint8_t* out, int os, const uint8_t* src, int ss, int bw, int bh) {
  int t[21][16];
  const uint8_t* s = src - 2 * ss;
  for (int y = 0; y < bh + 5; ++y, s += ss)
    for (int x = 0; x < bw; ++x) t[y][x] = TapH(s + x);
  for (int y = 0; y < bh; ++y, out += os)
    for (int x = 0; x < bw; ++x) {
      int v = t[y][x] - 5 * (t[y + 1][x] + t[y + 4][x]) + 20 * (t[y + 2][x] + t[y + 3][x]) + t[y + 5][x];
      out[x] = Clip1((v + 512) >> 10);
    }
}
inline void Avg(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs, int bw, int bh) {
#if defined(H264_HAVE_SSE2)
  if (bw == 16) {
    for (int y = 0; y < bh; ++y, dst += ds, a += as, b += bs)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    return;
  }
  if (bw == 8) {
    for (int y = 0; y < bh; ++y, dst += ds, a += as, b += bs)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    return;
  }
#endif
  for (int y = 0; y < bh; ++y, dst += ds, a += as, b += bs)
    for (int x = 0; x < bw; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

}  // namespace

void PredictLuma(uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int qx, int qy,
                 int bw, int bh) {
  int xi = qx >> 2, yi = qy >> 2;
  int fx = qx & 3, fy = qy & 3;
  uint8_t win[kWin * kWin];
  const uint8_t* src;
  int ss;
  // The filter taps reach 2 samples before and 3 after the block, only in the
  // directions with a fractional position.
  int mx = fx ? 2 : 0, my = fy ? 2 : 0;
  if (xi - mx >= 0 && yi - my >= 0 && xi + bw + (mx ? 3 : 0) <= width &&
      yi + bh + (my ? 3 : 0) <= height) {
    src = ref + yi * width + xi;
    ss = width;
  } else {
    for (int j = 0; j < bh + 5; ++j) {
      int y = Clip3(0, height - 1, yi - 2 + j);
      const uint8_t* row = ref + y * width;
      for (int i = 0; i < bw + 5; ++i) win[j * kWin + i] = row[Clip3(0, width - 1, xi - 2 + i)];
    }
    src = win + 2 * kWin + 2;
    ss = kWin;
  }
  uint8_t b[17 * 16], h[16 * 17], j[16 * 16];
  switch (fy * 4 + fx) {
    case 0:
      CopyRows(dst, ds, src, ss, bw, bh);
      return;
    case 1:
    case 3:
      HalfH(b, 16, src, ss, bw, bh);
      Avg(dst, ds, b, 16, src + (fx >> 1), ss, bw, bh);
      return;
    case 2:
      HalfH(dst, ds, src, ss, bw, bh);
      return;
    case 4:
    case 12:
      HalfV(h, 17, src, ss, bw, bh);
      Avg(dst, ds, h, 17, src + (fy >> 1) * ss, ss, bw, bh);
      return;
    case 8:
      HalfV(dst, ds, src, ss, bw, bh);
      return;
    case 10:
      HalfJ(dst, ds, src, ss, bw, bh);
      return;
    case 6:
    case 14:
      HalfH(b, 16, src + (fy >> 1) * ss, ss, bw, bh);
      HalfJ(j, 16, src, ss, bw, bh);
      Avg(dst, ds, b, 16, j, 16, bw, bh);
      return;
    case 9:
    case 11:
      HalfV(h, 17, src + (fx >> 1), ss, bw, bh);
      HalfJ(j, 16, src, ss, bw, bh);
      Avg(dst, ds, h, 17, j, 16, bw, bh);
      return;
    default:  // 5, 7, 13, 15: diagonal quarter positions
      HalfH(b, 16, src + (fy >> 1) * ss, ss, bw, bh);
      HalfV(h, 17, src + (fx >> 1), ss, bw, bh);
      Avg(dst, ds, b, 16, h, 17, bw, bh);
      return;
  }
}

void PredictChroma(uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int ex, int ey,
                   int bw, int bh) {
  int xi = ex >> 3, yi = ey >> 3;
  int fx = ex & 7, fy = ey & 7;
  int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
  // Without a fraction in x (or y) the right (or lower) samples have weight 0:
  // reading the block's own samples instead keeps every read inside the plane.
  int nx = fx ? 1 : 0, ny = fy ? width : 0;
  if (xi >= 0 && yi >= 0 && xi + bw + nx <= width && yi + bh + (fy ? 1 : 0) <= height) {
    const uint8_t* s = ref + yi * width + xi;
    if (fx == 0 && fy == 0) {
      CopyRows(dst, ds, s, width, bw, bh);
      return;
    }
#if defined(H264_HAVE_SSE2)
    if (bw >= 4) {
      __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(wa)), b16 = _mm_set1_epi16(static_cast<int16_t>(wb));
      __m128i c16 = _mm_set1_epi16(static_cast<int16_t>(wc)), d16 = _mm_set1_epi16(static_cast<int16_t>(wd));
      int n = bw == 4 ? 4 : 8;
      for (int y = 0; y < bh; ++y, s += width, dst += ds) {
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(Load(s, n), a16), _mm_mullo_epi16(Load(s + nx, n), b16));
        v = _mm_add_epi16(v, _mm_mullo_epi16(Load(s + ny, n), c16));
        v = _mm_add_epi16(v, _mm_mullo_epi16(Load(s + ny + nx, n), d16));
        Store(dst, _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6), n);
      }
      return;
    }
#endif
    for (int y = 0; y < bh; ++y, s += width, dst += ds)
      for (int x = 0; x < bw; ++x)
        dst[x] = static_cast<uint8_t>(
            (wa * s[x] + wb * s[x + nx] + wc * s[x + ny] + wd * s[x + ny + nx] + 32) >> 6);
    return;
  }
  for (int y = 0; y < bh; ++y) {
    const uint8_t* r0 = ref + Clip3(0, height - 1, yi + y) * width;
    const uint8_t* r1 = ref + Clip3(0, height - 1, yi + y + 1) * width;
    for (int x = 0; x < bw; ++x) {
      int x0 = Clip3(0, width - 1, xi + x), x1 = Clip3(0, width - 1, xi + x + 1);
      dst[y * ds + x] =
          static_cast<uint8_t>((wa * r0[x0] + wb * r0[x1] + wc * r1[x0] + wd * r1[x1] + 32) >> 6);
    }
  }
}

}  // namespace h264
