// AVX2 kernels: 16 lanes of 16 bits at once, for the 16-sample-wide work
// (luma interpolation of 16-wide blocks, luma deblocking of 16 lines).
// Compiled with -mavx2; only intrinsics and this file's own functions are
// used.
#include <immintrin.h>

#include <cstring>

#include "h264_dsp.h"

namespace h264 {
namespace {

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads just 8 bytes and zeroes the upper half of the register.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// 16 bytes to 16-bit lanes and back (with unsigned saturation).
inline __m256i Widen(__m128i v) { return _mm256_cvtepu8_epi16(v); }
// The two halves are split first because a 256-bit pack works within each 128-bit lane and would
// leave the bytes out of order. Saturation does the clipping to 0..255: -7 becomes 0 and 300
// becomes 255.
inline __m128i Narrow(__m256i v) { return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
// Packs two signed byte weights into every 16-bit lane for maddubs: w0 multiplies the first byte
// of a pair and w1 the second. Pair(1, -5) gives FB01 hex, as -5 is FB in a byte.
inline __m256i Pair(int w0, int w1) {
  return _mm256_set1_epi16(
      static_cast<int16_t>((static_cast<unsigned>(w1) & 0xFF) << 8 | (static_cast<unsigned>(w0) & 0xFF)));
}

// --- Luma interpolation, 16 wide ---------------------------------------------

// Horizontal taps of 16 outputs s[0..15]: the low lane from s - 2, the high
// lane from s + 6, each shuffled into the byte pairs of the six taps.
inline __m256i TapsH(const uint8_t* s) {
  // The low lane holds s[-2..13] and the high lane s[6..21], so output i and output 8 + i find
  // their six samples at the same byte offsets i to i + 5 and one shuffle pattern serves both. The
  // load reaches s[21], although the last output needs only s[18].
  const __m256i r = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(s - 2)), Load16(s + 6), 1);
  const __m256i p0 = _mm256_shuffle_epi8(r, _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 0, 1, 1, 2,
                                                             2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8));
  const __m256i p1 = _mm256_shuffle_epi8(r, _mm256_setr_epi8(2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 2, 3, 3,
                                                             4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10));
  const __m256i p2 = _mm256_shuffle_epi8(r, _mm256_setr_epi8(4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 4, 5,
                                                             5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12));
  // Weights 1, -5, 20, 20, -5, 1 over the three pairs. The sum lies between -5 x 510 = -2550 and
  // 20 x 510 + 510 = 10710, so neither the products nor the sums leave 16 bits.
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_maddubs_epi16(p0, Pair(1, -5)), _mm256_maddubs_epi16(p1, Pair(20, 20))),
      _mm256_maddubs_epi16(p2, Pair(-5, 1)));
}
// The weights sum to 32, hence the rounding by 16 and the shift by 5; Narrow then clips. A flat
// area of 255 gives 8160, and (8160 + 16) >> 5 is 255 again.
inline __m128i Half(__m256i taps) {
  return Narrow(_mm256_srai_epi16(_mm256_add_epi16(taps, _mm256_set1_epi16(16)), 5));
}
// a - 5 (b + e) + 20 (c + d) + f of 16-bit lanes.
inline __m256i Taps(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
  // The products are built from shifts: 5 x is 4 x + x, and 20 x is 16 x + 4 x.
  const __m256i be = _mm256_add_epi16(b, e), cd = _mm256_add_epi16(c, d);
  __m256i v = _mm256_sub_epi16(_mm256_add_epi16(a, f), _mm256_add_epi16(_mm256_slli_epi16(be, 2), be));
  return _mm256_add_epi16(v, _mm256_add_epi16(_mm256_slli_epi16(cd, 4), _mm256_slli_epi16(cd, 2)));
}
// The centre samples' vertical pass (see the SSE2 kernels for the bounds).
inline __m128i CentreOf(__m256i t0, __m256i t1, __m256i t2, __m256i t3, __m256i t4, __m256i t5) {
  // Computes (a - 5 b + 20 c + 512) >> 10 without leaving 16 bits. Dividing in steps gives ((a -
  // b) / 4 - b + c) / 4 + c = (a - 5 b + 20 c) / 16, and the last shift by 6 completes the 1024.
  // Flooring in steps gives the same result as one floor at the end, since only integers are added
  // between the shifts.
  const __m256i a = _mm256_add_epi16(t0, t5), b = _mm256_add_epi16(t1, t4), c = _mm256_add_epi16(t2, t3);
  // The saturating add matters only at the extremes: the sum can reach 6630 + 26520 = 33150, but c
  // is then so large that the result clips to 255 anyway, and likewise to 0 at the other end.
  __m256i x = _mm256_adds_epi16(_mm256_srai_epi16(_mm256_sub_epi16(a, b), 2), _mm256_sub_epi16(c, b));
  x = _mm256_add_epi16(_mm256_srai_epi16(x, 2), c);
  return Narrow(_mm256_srai_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(32)), 6));
}

void HalfH(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, src += ss, out += os) Store16(out, Half(TapsH(src)));
}
void HalfV(uint8_t* out, int os, const uint8_t* s, int ss, int h) {
  // A sliding window of six rows: five are loaded up front, starting two rows above the block, and
  // each output row loads just the one three rows below it.
  __m256i r0 = Widen(Load16(s - 2 * ss)), r1 = Widen(Load16(s - ss)), r2 = Widen(Load16(s));
  __m256i r3 = Widen(Load16(s + ss)), r4 = Widen(Load16(s + 2 * ss));
  s += 3 * ss;
  for (int y = 0; y < h; ++y, s += ss, out += os) {
    const __m256i r5 = Widen(Load16(s));
    Store16(out, Half(Taps(r0, r1, r2, r3, r4, r5)));
    r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
  }
}
// Slides the same window as HalfV, but over rows of horizontal tap sums. These stay unrounded and
// unclipped until CentreOf, since rounding twice would change samples. A block of h rows costs h +
// 5 horizontal passes.
void HalfJ(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  const uint8_t* s = src - 2 * ss;
  __m256i t0 = TapsH(s), t1 = TapsH(s + ss), t2 = TapsH(s + 2 * ss), t3 = TapsH(s + 3 * ss), t4 = TapsH(s + 4 * ss);
  s += 5 * ss;
  for (int y = 0; y < h; ++y, s += ss, out += os) {
    const __m256i t5 = TapsH(s);
    Store16(out, CentreOf(t0, t1, t2, t3, t4, t5));
    t0 = t1, t1 = t2, t2 = t3, t3 = t4, t4 = t5;
  }
}
// The average rounds up, (a + b + 1) >> 1, so 10 and 11 give 11.
void Avg(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs, int h) {
  for (int y = 0; y < h; ++y, dst += ds, a += as, b += bs) Store16(dst, _mm_avg_epu8(Load16(a), Load16(b)));
}

template <int P>
void LumaMc16(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // P is fy * 4 + fx, the index of the slot; P 7 is fx 3, fy 1. P 0 has no case and would fall
  // into the diagonal default, so DspInitAvx2 installs 1 to 15 only.
  constexpr int fx = P & 3, fy = P >> 2;
  // Scratch blocks with a stride of 16, enough for the largest h of 16.
  alignas(32) uint8_t b[16 * 16], v[16 * 16], j[16 * 16];
  switch (P) {
    case 1:
    case 3:
      HalfH(b, 16, src, ss, h);
      // fx >> 1 picks the nearer whole sample: fx 1 averages with src, fx 3 with the sample to its
      // right.
      Avg(dst, ds, b, 16, src + (fx >> 1), ss, h);
      return;
    case 2:
      HalfH(dst, ds, src, ss, h);
      return;
    case 4:
    case 12:
      HalfV(v, 16, src, ss, h);
      // The same choice by row: fy 1 averages with the sample itself, fy 3 with the one below.
      Avg(dst, ds, v, 16, src + (fy >> 1) * ss, ss, h);
      return;
    case 8:
      HalfV(dst, ds, src, ss, h);
      return;
    case 10:
      HalfJ(dst, ds, src, ss, h);
      return;
    case 6:
    case 14:
      // The centre sample is averaged with the horizontal half sample nearest to the position,
      // from this row for fy 1 and from the next row for fy 3.
      HalfH(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfJ(j, 16, src, ss, h);
      Avg(dst, ds, b, 16, j, 16, h);
      return;
    case 9:
    case 11:
      // Here the partner is the vertical half sample, from column 0 for fx 1 and from column 1 for
      // fx 3.
      HalfV(v, 16, src + (fx >> 1), ss, h);
      HalfJ(j, 16, src, ss, h);
      Avg(dst, ds, v, 16, j, 16, h);
      return;
    default:  // 5, 7, 13, 15
      // Diagonal positions average the nearest horizontal and vertical half samples. For P 13, fx
      // 1 and fy 3, b comes from the row below and v from the block's own column.
      HalfH(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfV(v, 16, src + (fx >> 1), ss, h);
      Avg(dst, ds, b, 16, v, 16, h);
      return;
  }
}

// --- Luma deblocking, 16 lines --------------------------------------------------

inline __m256i Abs16(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
// Takes a where the mask is set and b elsewhere; blendv has its operands the other way round.
// Masks must be whole lanes of 0 or -1, as the compares produce them.
inline __m256i Sel(__m256i m, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, m); }
inline __m256i Clamp16(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }

// p3 p2 p1 p0 q0 q1 q2 q3 of 16 lines in 8-bit rows r; tc0 null: bS 4.
void FilterLuma(__m128i* r, int alpha, int beta, const int8_t* tc0) {
  // Works in place on r. At most r[1] to r[6] change; r[0] and r[7] are read for bS 4 only. The
  // new samples are computed from the widened originals, so the order of writing back is free.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i av = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  const __m256i bv = _mm256_set1_epi16(static_cast<int16_t>(beta));
  const __m256i p2 = Widen(r[1]), p1 = Widen(r[2]), p0 = Widen(r[3]);
  const __m256i q0 = Widen(r[4]), q1 = Widen(r[5]), q2 = Widen(r[6]);
  const __m256i apq = Abs16(p0, q0);
  __m256i mask = _mm256_and_si256(_mm256_cmpgt_epi16(av, apq), _mm256_and_si256(_mm256_cmpgt_epi16(bv, Abs16(p1, p0)),
                                                                                _mm256_cmpgt_epi16(bv, Abs16(q1, q0))));
  // Unlike in the plain filter, ap and aq are masks here, -1 where the distance is below beta and
  // 0 elsewhere.
  const __m256i ap = _mm256_cmpgt_epi16(bv, Abs16(p2, p0));
  const __m256i aq = _mm256_cmpgt_epi16(bv, Abs16(q2, q0));
  if (tc0) {
    // Each of the four tC0 bytes for four lines, by one load and a shuffle:
    // built lane by lane, the 32-bit build stored the lanes on the stack and
    // read them back as one vector, which waits for the stores to drain.
    int32_t tc0_bytes;
    std::memcpy(&tc0_bytes, tc0, sizeof tc0_bytes);
    // The bytes 2, -1, 0, 3 become lanes 0 to 3 of 2, 4 to 7 of -1, 8 to 11 of 0 and 12 to 15 of
    // 3; sign extension keeps the -1 that marks a segment with no filtering.
    const __m256i tc0v = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(
        _mm_cvtsi32_si128(tc0_bytes), _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)));
    // Drops the lanes of segments with tC0 -1. Their clamp limits below can be the wrong way
    // round, which is harmless only because the mask discards those results.
    mask = _mm256_and_si256(mask, _mm256_cmpgt_epi16(tc0v, _mm256_set1_epi16(-1)));
    if (_mm256_testz_si256(mask, mask)) return;
    // Subtracting a mask of -1 adds 1, so tC0 2 becomes 4 where both ap and aq hold.
    const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0v, ap), aq);
    __m256i d = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
    d = Clamp16(_mm256_srai_epi16(_mm256_add_epi16(d, _mm256_set1_epi16(4)), 3), _mm256_sub_epi16(zero, tc), tc);
    const __m256i np0 = _mm256_add_epi16(p0, d), nq0 = _mm256_sub_epi16(q0, d);  // clipped when narrowed
    const __m256i avg = _mm256_avg_epu16(p0, q0);
    const __m256i ntc0 = _mm256_sub_epi16(zero, tc0v);
    // p1 and q1 move halfway towards the mean of their outer neighbour and the rounded edge
    // average, limited by tC0 itself and not by the widened tc.
    const __m256i dp = _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, avg), _mm256_slli_epi16(p1, 1)), 1);
    const __m256i dq = _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, avg), _mm256_slli_epi16(q1, 1)), 1);
    const __m256i np1 = _mm256_add_epi16(p1, Clamp16(dp, ntc0, tc0v));
    const __m256i nq1 = _mm256_add_epi16(q1, Clamp16(dq, ntc0, tc0v));
    r[2] = Narrow(Sel(_mm256_and_si256(mask, ap), np1, p1));
    r[5] = Narrow(Sel(_mm256_and_si256(mask, aq), nq1, q1));
    r[3] = Narrow(Sel(mask, np0, p0));
    r[4] = Narrow(Sel(mask, nq0, q0));
    return;
  }
  if (_mm256_testz_si256(mask, mask)) return;
  const __m256i p3 = Widen(r[0]), q3 = Widen(r[7]);
  const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
  // The long filter also needs a small step across the edge: with alpha 40 the limit is 10 + 2, so
  // a difference of 11 passes and 12 does not.
  const __m256i small = _mm256_cmpgt_epi16(_mm256_add_epi16(_mm256_srai_epi16(av, 2), two), apq);
  // The two sides decide separately, so one may get the long filter while the other gets the short
  // one.
  const __m256i sp = _mm256_and_si256(mask, _mm256_and_si256(ap, small));
  const __m256i sq = _mm256_and_si256(mask, _mm256_and_si256(aq, small));
  const __m256i p0q0 = _mm256_add_epi16(p0, q0);
  // (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3; the shared sum p0q0 supplies the middle terms.
  const __m256i p0s = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, _mm256_slli_epi16(_mm256_add_epi16(p1, p0q0), 1)), q1),
                       four),
      3);
  const __m256i p1s = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p1), p0q0), two), 2);
  // (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3. The weights add up to 8, so flat areas keep their
  // value.
  const __m256i p2s = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p3, 1), _mm256_add_epi16(_mm256_slli_epi16(p2, 1), p2)),
                           _mm256_add_epi16(p1, p0q0)),
          four),
      3);
  // The short form (2 p1 + p0 + q1 + 2) >> 2, for lines that pass the mask but not the long
  // filter's conditions; it changes p0 alone.
  const __m256i p0w =
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), q1), two), 2);
  const __m256i q0s = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(_mm256_add_epi16(q1, p0q0), 1)), p1),
                       four),
      3);
  const __m256i q1s = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q1), p0q0), two), 2);
  const __m256i q2s = _mm256_srai_epi16(
      _mm256_add_epi16(
          _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q3, 1), _mm256_add_epi16(_mm256_slli_epi16(q2, 1), q2)),
                           _mm256_add_epi16(q1, p0q0)),
          four),
      3);
  const __m256i q0w =
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), p1), two), 2);
  // sp and sq already contain the mask, so the outer samples need one selection. p0 and q0 need
  // two: long or short form first, then filtered or untouched.
  r[1] = Narrow(Sel(sp, p2s, p2));
  r[2] = Narrow(Sel(sp, p1s, p1));
  r[3] = Narrow(Sel(mask, Sel(sp, p0s, p0w), p0));
  r[4] = Narrow(Sel(mask, Sel(sq, q0s, q0w), q0));
  r[5] = Narrow(Sel(sq, q1s, q1));
  r[6] = Narrow(Sel(sq, q2s, q2));
}

// Across a horizontal edge the rows of the picture already are p3 to q3, so no transposing is
// needed. A null tc0 selects the bS 4 filter.
void LumaHorizontal(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = Load16(pix + (i - 4) * stride);
  FilterLuma(r, alpha, beta, tc0);
  for (int i = 1; i < 7; ++i) Store16(pix + (i - 4) * stride, r[i]);
}

// 16 rows of 8 samples to 8 registers of 16 lines, and back.
void Load16x8Transposed(const uint8_t* base, int stride, __m128i* rows) {
  __m128i t[8], u[8], v[8];
  for (int i = 0; i < 8; ++i)
    t[i] = _mm_unpacklo_epi8(Load8(base + 2 * i * stride), Load8(base + (2 * i + 1) * stride));
  for (int i = 0; i < 4; ++i) {
    u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
    u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
  }
  v[0] = _mm_unpacklo_epi32(u[0], u[2]);
  v[1] = _mm_unpackhi_epi32(u[0], u[2]);
  v[2] = _mm_unpacklo_epi32(u[1], u[3]);
  v[3] = _mm_unpackhi_epi32(u[1], u[3]);
  v[4] = _mm_unpacklo_epi32(u[4], u[6]);
  v[5] = _mm_unpackhi_epi32(u[4], u[6]);
  v[6] = _mm_unpacklo_epi32(u[5], u[7]);
  v[7] = _mm_unpackhi_epi32(u[5], u[7]);
  for (int i = 0; i < 4; ++i) {
    rows[2 * i] = _mm_unpacklo_epi64(v[i], v[i + 4]);
    rows[2 * i + 1] = _mm_unpackhi_epi64(v[i], v[i + 4]);
  }
}

// Only columns p2..q2 (rows 1..6) change: they go back as 6-byte runs made of
// a 4-byte and a 2-byte store per line.
void Store16x6Transposed(uint8_t* base, int stride, const __m128i* rows) {
  // Pairs of columns (p2 p1), (p0 q0), (q1 q2) per line.
  const __m128i a0 = _mm_unpacklo_epi8(rows[1], rows[2]), a1 = _mm_unpackhi_epi8(rows[1], rows[2]);
  const __m128i b0 = _mm_unpacklo_epi8(rows[3], rows[4]), b1 = _mm_unpackhi_epi8(rows[3], rows[4]);
  const __m128i c0 = _mm_unpacklo_epi8(rows[5], rows[6]), c1 = _mm_unpackhi_epi8(rows[5], rows[6]);
  // Four bytes p2 p1 p0 q0 per line, and two bytes q1 q2.
  alignas(16) uint32_t head[16];
  alignas(16) uint16_t tail[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(head), _mm_unpacklo_epi16(a0, b0));
  _mm_store_si128(reinterpret_cast<__m128i*>(head + 4), _mm_unpackhi_epi16(a0, b0));
  _mm_store_si128(reinterpret_cast<__m128i*>(head + 8), _mm_unpacklo_epi16(a1, b1));
  _mm_store_si128(reinterpret_cast<__m128i*>(head + 12), _mm_unpackhi_epi16(a1, b1));
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), c0);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 8), c1);
  for (int i = 0; i < 16; ++i) {
    // base is column p3, which does not change; the run starts one sample later at p2 and ends at
    // q2.
    uint8_t* p = base + i * stride + 1;
    std::memcpy(p, &head[i], 4);
    std::memcpy(p + 4, &tail[i], 2);
  }
}

// pix - 4 is p3 of the first line. The samples are stored back even when no line passed the
// filter's tests, with their old values.
void LumaVertical(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[8];
  Load16x8Transposed(pix - 4, stride, r);
  FilterLuma(r, alpha, beta, tc0);
  Store16x6Transposed(pix - 4, stride, r);
}

void LumaEdgeV(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  LumaVertical(pix, stride, alpha, beta, tc0);
}
void LumaEdgeH(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  LumaHorizontal(pix, stride, alpha, beta, tc0);
}
void LumaEdgeStrongV(uint8_t* pix, int stride, int alpha, int beta) { LumaVertical(pix, stride, alpha, beta, nullptr); }
void LumaEdgeStrongH(uint8_t* pix, int stride, int alpha, int beta) {
  LumaHorizontal(pix, stride, alpha, beta, nullptr);
}

}  // namespace

// Runs over a table the lower levels have already filled. Slot 0 of the 16-wide row, the narrower
// rows and the chroma, residual and intra slots keep the functions they had.
void DspInitAvx2(Dsp* d) {
  d->level = kCpuAvx2;
  LumaMcFn* t = d->luma_mc[0];
  t[1] = LumaMc16<1>, t[2] = LumaMc16<2>, t[3] = LumaMc16<3>;
  t[4] = LumaMc16<4>, t[5] = LumaMc16<5>, t[6] = LumaMc16<6>, t[7] = LumaMc16<7>;
  t[8] = LumaMc16<8>, t[9] = LumaMc16<9>, t[10] = LumaMc16<10>, t[11] = LumaMc16<11>;
  t[12] = LumaMc16<12>, t[13] = LumaMc16<13>, t[14] = LumaMc16<14>, t[15] = LumaMc16<15>;
  d->luma_edge[0] = LumaEdgeV;
  d->luma_edge[1] = LumaEdgeH;
  d->luma_edge_strong[0] = LumaEdgeStrongV;
  d->luma_edge_strong[1] = LumaEdgeStrongH;
}

}  // namespace h264
