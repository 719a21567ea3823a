// Plain and SSE2 edge filters of the deblocking filter.
#include "h264_deblock_kernels.h"

#include <cstdlib>
#include <cstring>

#include "h264_context.h"

#if defined(H264_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace h264 {

// Smooths block edges in place, one call per edge: 16 luma lines, or 8 Cb and 8 Cr lines together.
// pix, cb and cr point at q0, the first sample past the edge, and the p samples lie before it.
// Four strengths in bs each rule a quarter of the edge: 0 leaves it alone, 1 to 3 add a correction
// limited through kTc0, and 4 replaces samples by weighted averages. The plain versions go line by
// line; the SSE2 ones gather the lines into registers, transposing for vertical edges, run a
// common 16-line filter and write back.
void LumaEdgePlain(uint8_t* pix, int xs, int ys, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  for (int i = 0; i < 16; ++i, pix += ys) {
    int s = bs[i >> 2];
    if (!s) continue;
    // The samples are copied to locals first, so every formula below works on unfiltered values
    // although pix is overwritten step by step.
    int p0 = pix[-xs], p1 = pix[-2 * xs], p2 = pix[-3 * xs];
    int q0 = pix[0], q1 = pix[xs], q2 = pix[2 * xs];
    if (std::abs(p0 - q0) >= e.alpha || std::abs(p1 - p0) >= e.beta || std::abs(q1 - q0) >= e.beta)
      continue;
    int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
    if (s < 4) {
      int tc0 = kTc0[e.index_a][s - 1];
      // Each side that is flat out to its third sample widens the limit by one, so tc0 = 1 with
      // two flat sides gives tc = 3.
      int tc = tc0 + (ap < e.beta) + (aq < e.beta);
      // For 98 100 | 110 113 this is (40 - 15 + 4) >> 3 = 3; with tc = 3 it stays 3, and the
      // samples beside the edge become 103 and 107.
      int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      pix[-xs] = Clip1(p0 + delta);
      pix[0] = Clip1(q0 - delta);
      // p1 moves towards (p2 + average of p0 and q0) / 2 by at most tc0. Both ends of that move
      // are sample values, so the result needs no Clip1.
      if (ap < e.beta)
        pix[-2 * xs] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
      if (aq < e.beta)
        pix[xs] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
    } else {
      int p3 = pix[-4 * xs], q3 = pix[3 * xs];
      // The long filter needs a step well below alpha: alpha 20 gives 5 + 2 = 7, so a difference
      // of 6 qualifies and 7 does not.
      bool small = std::abs(p0 - q0) < ((e.alpha >> 2) + 2);
      // Each side chooses on its own between changing three samples and changing one. The weights
      // add up to 8 or 4, matching the shift, so a flat area keeps its value.
      if (ap < e.beta && small) {
        pix[-xs] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        pix[-2 * xs] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        pix[-3 * xs] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
      } else {
        pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      }
      if (aq < e.beta && small) {
        pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        pix[xs] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        pix[2 * xs] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
      } else {
        pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
      }
    }
  }
}

// A chroma line reads two samples on each side and changes just the nearest one. Eight lines share
// four strengths, hence two lines per strength.
static void ChromaPlanePlain(uint8_t* pix, int xs, int ys, const int* bs, const EdgeParams& e) {
  for (int i = 0; i < 8; ++i, pix += ys) {
    int s = bs[i >> 1];
    if (!s) continue;
    int p0 = pix[-xs], p1 = pix[-2 * xs];
    int q0 = pix[0], q1 = pix[xs];
    if (std::abs(p0 - q0) >= e.alpha || std::abs(p1 - p0) >= e.beta || std::abs(q1 - q0) >= e.beta)
      continue;
    if (s < 4) {
      // Chroma has no flatness tests; the fixed + 1 takes their place, so a tc0 of 0 still allows
      // a change of 1.
      int tc = kTc0[e.index_a][s - 1] + 1;
      int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
      pix[-xs] = Clip1(p0 + delta);
      pix[0] = Clip1(q0 - delta);
    } else {
      pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
      pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

void ChromaEdgePlain(uint8_t* cb, uint8_t* cr, int xs, int ys, const int* bs, const EdgeParams& e) {
  // With a zero threshold no difference could pass the "less than" tests, so returning here gives
  // the same result without visiting the lines.
  if (e.alpha == 0 || e.beta == 0) return;
  ChromaPlanePlain(cb, xs, ys, bs, e);
  ChromaPlanePlain(cr, xs, ys, bs, e);
}

#if defined(H264_HAVE_SSE2)
namespace {

// SSE2 has no 16-bit absolute value, so the larger of d and -d is taken. Differences of 8-bit
// samples cannot reach -32768, where the negation would overflow.
inline __m128i Abs16(__m128i a, __m128i b) {
  __m128i d = _mm_sub_epi16(a, b);
  return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
// Picks a where m is set and b elsewhere, bit by bit, so each lane of m must be all ones or all
// zeros, as the compare instructions produce.
inline __m128i Sel(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline __m128i Clamp16(__m128i v, __m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// Eight lines in 16-bit lanes. tc0 is -1 in lanes that are not filtered
// (bS 0); strong selects the bS 4 equations for every lane.
struct Lanes {
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// Vector form of the luma equations without branches per line: results are computed for all eight
// lanes, then masks decide which lanes take them. Lanes that fail a test keep their input. l is
// updated in place, and only after all new values are ready.
void FilterLuma8(Lanes& l, __m128i alpha, __m128i beta, __m128i tc0, bool strong) {
  __m128i zero = _mm_setzero_si128();
  __m128i apq = Abs16(l.p0, l.q0);
  __m128i mask = _mm_and_si128(_mm_cmplt_epi16(apq, alpha),
                               _mm_and_si128(_mm_cmplt_epi16(Abs16(l.p1, l.p0), beta),
                                             _mm_cmplt_epi16(Abs16(l.q1, l.q0), beta)));
  // As 16-bit numbers these masks are 0 or -1, which lets them serve both as selectors and as
  // counts.
  __m128i ap = _mm_cmplt_epi16(Abs16(l.p2, l.p0), beta);
  __m128i aq = _mm_cmplt_epi16(Abs16(l.q2, l.q0), beta);
  if (!strong) {
    mask = _mm_and_si128(mask, _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
    // Subtracting a mask of -1 adds one: tc0 = 1 with both sides flat gives 1 + 1 + 1 = 3.
    // Unfiltered lanes may get a meaningless limit here, but mask discards their results.
    __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
    __m128i ntc = _mm_sub_epi16(zero, tc);
    __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(l.q0, l.p0), 2), _mm_sub_epi16(l.p1, l.q1));
    d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
    d = Clamp16(d, ntc, tc);
    __m128i np0 = _mm_add_epi16(l.p0, d);
    __m128i nq0 = _mm_sub_epi16(l.q0, d);
    np0 = Clamp16(np0, zero, _mm_set1_epi16(255));
    nq0 = Clamp16(nq0, zero, _mm_set1_epi16(255));
    __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(l.p0, l.q0), _mm_set1_epi16(1)), 1);
    __m128i ntc0 = _mm_sub_epi16(zero, tc0);
    __m128i dp = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.p2, avg), _mm_slli_epi16(l.p1, 1)), 1);
    __m128i dq = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.q2, avg), _mm_slli_epi16(l.q1, 1)), 1);
    __m128i np1 = _mm_add_epi16(l.p1, Clamp16(dp, ntc0, tc0));
    __m128i nq1 = _mm_add_epi16(l.q1, Clamp16(dq, ntc0, tc0));
    l.p1 = Sel(_mm_and_si128(mask, ap), np1, l.p1);
    l.q1 = Sel(_mm_and_si128(mask, aq), nq1, l.q1);
    l.p0 = Sel(mask, np0, l.p0);
    l.q0 = Sel(mask, nq0, l.q0);
    return;
  }
  __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  __m128i small = _mm_cmplt_epi16(apq, _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
  // sp and sq include mask, so p1, p2, q1 and q2 change only in lanes that passed the edge test as
  // well.
  __m128i sp = _mm_and_si128(mask, _mm_and_si128(ap, small));
  __m128i sq = _mm_and_si128(mask, _mm_and_si128(aq, small));
  // This sum occurs in all the long formulas. Their largest total, 8 * 255 + 4 = 2044, fits a
  // signed 16-bit lane easily.
  __m128i p0q0 = _mm_add_epi16(l.p0, l.q0);
  // p side
  __m128i p0s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.p2, _mm_slli_epi16(_mm_add_epi16(l.p1, p0q0), 1)), l.q1), four), 3);
  __m128i p1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.p2, l.p1), p0q0), two), 2);
  __m128i p2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.p3, 1), _mm_add_epi16(_mm_slli_epi16(l.p2, 1), l.p2)),
                                  _mm_add_epi16(l.p1, p0q0)),
                    four),
      3);
  __m128i p0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.p1, 1), l.p0), l.q1), two), 2);
  __m128i q0s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.q2, _mm_slli_epi16(_mm_add_epi16(l.q1, p0q0), 1)), l.p1), four), 3);
  __m128i q1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.q2, l.q1), p0q0), two), 2);
  __m128i q2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.q3, 1), _mm_add_epi16(_mm_slli_epi16(l.q2, 1), l.q2)),
                                  _mm_add_epi16(l.q1, p0q0)),
                    four),
      3);
  __m128i q0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.q1, 1), l.q0), l.p1), two), 2);
  // Two selections in a row: first long or short formula per side, then, further down, filtered or
  // original sample by mask.
  __m128i np0 = Sel(sp, p0s, p0w), nq0 = Sel(sq, q0s, q0w);
  l.p2 = Sel(sp, p2s, l.p2);
  l.p1 = Sel(sp, p1s, l.p1);
  l.q2 = Sel(sq, q2s, l.q2);
  l.q1 = Sel(sq, q1s, l.q1);
  l.p0 = Sel(mask, np0, l.p0);
  l.q0 = Sel(mask, nq0, l.q0);
}

// 16 lanes of 8-bit samples split into two groups of 8 lanes.
struct Rows {
  // Each register is one position across the edge, and byte i in it belongs to line i along the
  // edge.
  __m128i r[8];  // p3 p2 p1 p0 q0 q1 q2 q3
};

void FilterLuma16(Rows& rows, const int* bs, const EdgeParams& e) {
  __m128i zero = _mm_setzero_si128();
  __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(e.alpha));
  __m128i beta = _mm_set1_epi16(static_cast<int16_t>(e.beta));
  // The first strength decides for the whole edge, so 4 must be given for all four segments or for
  // none; a row of kTc0 has columns for 1 to 3 only.
  bool strong = bs[0] == 4;
  int t[4];
  // Strengths {2, 0, 1, 1} give column 1 of the kTc0 row, -1, and column 0 twice. The strong
  // equations do not use tc0, so 0 merely fills the place.
  for (int k = 0; k < 4; ++k) t[k] = bs[k] ? (strong ? 0 : kTc0[e.index_a][bs[k] - 1]) : -1;
  // _mm_set_epi16 takes the highest lane first, so t[0] lands in lanes 0 to 3, the first four
  // lines.
  __m128i tc_lo = _mm_set_epi16(t[1], t[1], t[1], t[1], t[0], t[0], t[0], t[0]);
  __m128i tc_hi = _mm_set_epi16(t[3], t[3], t[3], t[3], t[2], t[2], t[2], t[2]);
  Lanes lo, hi;
  __m128i* lp[8] = {&lo.p3, &lo.p2, &lo.p1, &lo.p0, &lo.q0, &lo.q1, &lo.q2, &lo.q3};
  __m128i* hp[8] = {&hi.p3, &hi.p2, &hi.p1, &hi.p0, &hi.q0, &hi.q1, &hi.q2, &hi.q3};
  // p3 and q3 take part only in the strong filter, which also is the only
  // one that changes p2 and q2.
  int first = strong ? 0 : 1, last = strong ? 8 : 7;
  for (int i = first; i < last; ++i) {
    *lp[i] = _mm_unpacklo_epi8(rows.r[i], zero);
    *hp[i] = _mm_unpackhi_epi8(rows.r[i], zero);
  }
  if (strong) {
    // Lanes with bS 0 cannot occur next to bS 4 on one edge.
    FilterLuma8(lo, alpha, beta, tc_lo, true);
    FilterLuma8(hi, alpha, beta, tc_hi, true);
    for (int i = 1; i < 7; ++i) rows.r[i] = _mm_packus_epi16(*lp[i], *hp[i]);
  } else {
    FilterLuma8(lo, alpha, beta, tc_lo, false);
    FilterLuma8(hi, alpha, beta, tc_hi, false);
    // Only p1 to q1 are repacked; the outer registers keep the bytes they were loaded with, so
    // callers can store them back unchanged.
    for (int i = 2; i < 6; ++i) rows.r[i] = _mm_packus_epi16(*lp[i], *hp[i]);
  }
}

inline __m128i Load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void LumaEdgeHorizontalSse2(uint8_t* pix, int stride, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  Rows rows;
  for (int i = 0; i < 8; ++i)
    rows.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (i - 4) * stride));
  FilterLuma16(rows, bs, e);
  // p3 and q3 are read but never changed, so six of the eight lines are stored, p2 and q2 even
  // when the normal filter left them alone.
  for (int i = 1; i < 7; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (i - 4) * stride), rows.r[i]);
}

void LumaEdgeVerticalSse2(uint8_t* pix, int stride, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  // Starting four samples to the left puts p3 to p0 in columns 0 to 3 and q0 to q3 in columns 4 to
  // 7, the order Rows expects.
  uint8_t* base = pix - 4;
  __m128i r[16];
  for (int i = 0; i < 16; ++i) r[i] = Load64(base + i * stride);
  // 16 rows of 8 samples to 8 columns of 16 lines.
  __m128i t[8], u[8], v[8];
  for (int i = 0; i < 8; ++i) t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
  for (int i = 0; i < 4; ++i) {
    u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
    u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
  }
  // u[0],u[1]: rows 0-3 (cols 0-3, 4-7); u[2],u[3]: rows 4-7; u[4],u[5]: 8-11; u[6],u[7]: 12-15.
  v[0] = _mm_unpacklo_epi32(u[0], u[2]);
  v[1] = _mm_unpackhi_epi32(u[0], u[2]);
  v[2] = _mm_unpacklo_epi32(u[1], u[3]);
  v[3] = _mm_unpackhi_epi32(u[1], u[3]);
  v[4] = _mm_unpacklo_epi32(u[4], u[6]);
  v[5] = _mm_unpackhi_epi32(u[4], u[6]);
  v[6] = _mm_unpacklo_epi32(u[5], u[7]);
  v[7] = _mm_unpackhi_epi32(u[5], u[7]);
  Rows rows;
  // v[i] holds columns 2i and 2i + 1 of rows 0 to 7, and v[i + 4] the same columns of rows 8 to
  // 15. For i = 2 the joined halves are columns 4 and 5, q0 and q1.
  for (int i = 0; i < 4; ++i) {
    rows.r[2 * i] = _mm_unpacklo_epi64(v[i], v[i + 4]);
    rows.r[2 * i + 1] = _mm_unpackhi_epi64(v[i], v[i + 4]);
  }
  FilterLuma16(rows, bs, e);
  // Back: 8 columns of 16 lines to 16 rows of 8 samples.
  __m128i a[8], b[8], d[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(rows.r[2 * i], rows.r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi8(rows.r[2 * i], rows.r[2 * i + 1]);
  }
  // a[0]: lines 0-7 cols 0-1, a[1]: lines 8-15 cols 0-1, a[2]/a[3]: cols 2-3, ...
  b[0] = _mm_unpacklo_epi16(a[0], a[2]);
  b[1] = _mm_unpackhi_epi16(a[0], a[2]);
  b[2] = _mm_unpacklo_epi16(a[4], a[6]);
  b[3] = _mm_unpackhi_epi16(a[4], a[6]);
  b[4] = _mm_unpacklo_epi16(a[1], a[3]);
  b[5] = _mm_unpackhi_epi16(a[1], a[3]);
  b[6] = _mm_unpacklo_epi16(a[5], a[7]);
  b[7] = _mm_unpackhi_epi16(a[5], a[7]);
  d[0] = _mm_unpacklo_epi32(b[0], b[2]);
  d[1] = _mm_unpackhi_epi32(b[0], b[2]);
  d[2] = _mm_unpacklo_epi32(b[1], b[3]);
  d[3] = _mm_unpackhi_epi32(b[1], b[3]);
  d[4] = _mm_unpacklo_epi32(b[4], b[6]);
  d[5] = _mm_unpackhi_epi32(b[4], b[6]);
  d[6] = _mm_unpacklo_epi32(b[5], b[7]);
  d[7] = _mm_unpackhi_epi32(b[5], b[7]);
  // Each d[i] now holds two whole lines, 2i in the low half and 2i + 1 in the high half. All eight
  // samples are written, p3 and q3 with their old values.
  for (int i = 0; i < 8; ++i) {
    Store64(base + (2 * i) * stride, d[i]);
    Store64(base + (2 * i + 1) * stride, _mm_srli_si128(d[i], 8));
  }
}

namespace {

// 16 chroma lines (8 Cb, 8 Cr) of p1 p0 q0 q1.
void FilterChroma16(__m128i* r, const int* bs, const EdgeParams& e) {
  __m128i zero = _mm_setzero_si128();
  __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(e.alpha));
  __m128i beta = _mm_set1_epi16(static_cast<int16_t>(e.beta));
  bool strong = bs[0] == 4;
  int t[4];
  // The chroma + 1 is added here, but not to the -1 of strength 0, which must stay negative to be
  // masked out below.
  for (int k = 0; k < 4; ++k) t[k] = bs[k] ? (strong ? 0 : kTc0[e.index_a][bs[k] - 1] + 1) : -1;
  // Two lanes per segment cover eight lines. The same vector serves both passes of the loop, since
  // Cb (h = 0) and Cr (h = 1) share their strengths.
  __m128i tc = _mm_set_epi16(t[3], t[3], t[2], t[2], t[1], t[1], t[0], t[0]);
  __m128i out0[2], out1[2];
  for (int h = 0; h < 2; ++h) {
    __m128i p1 = h ? _mm_unpackhi_epi8(r[0], zero) : _mm_unpacklo_epi8(r[0], zero);
    __m128i p0 = h ? _mm_unpackhi_epi8(r[1], zero) : _mm_unpacklo_epi8(r[1], zero);
    __m128i q0 = h ? _mm_unpackhi_epi8(r[2], zero) : _mm_unpacklo_epi8(r[2], zero);
    __m128i q1 = h ? _mm_unpackhi_epi8(r[3], zero) : _mm_unpacklo_epi8(r[3], zero);
    __m128i mask = _mm_and_si128(_mm_cmplt_epi16(Abs16(p0, q0), alpha),
                                 _mm_and_si128(_mm_cmplt_epi16(Abs16(p1, p0), beta),
                                               _mm_cmplt_epi16(Abs16(q1, q0), beta)));
    mask = _mm_and_si128(mask, _mm_cmpgt_epi16(tc, _mm_set1_epi16(-1)));
    __m128i np0, nq0;
    if (strong) {
      __m128i two = _mm_set1_epi16(2);
      np0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), q1), two), 2);
      nq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), p1), two), 2);
    } else {
      __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
      d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
      d = Clamp16(d, _mm_sub_epi16(zero, tc), tc);
      np0 = Clamp16(_mm_add_epi16(p0, d), zero, _mm_set1_epi16(255));
      nq0 = Clamp16(_mm_sub_epi16(q0, d), zero, _mm_set1_epi16(255));
    }
    out0[h] = Sel(mask, np0, p0);
    out1[h] = Sel(mask, nq0, q0);
  }
  // Only p0 and q0 are replaced; r[0] and r[3] are inputs alone.
  r[1] = _mm_packus_epi16(out0[0], out0[1]);
  r[2] = _mm_packus_epi16(out1[0], out1[1]);
}

}  // namespace

void ChromaEdgeHorizontalSse2(uint8_t* cb, uint8_t* cr, int stride, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  __m128i r[4];
  // Cb fills the low and Cr the high half of each register, so one filter call handles both
  // planes.
  for (int i = 0; i < 4; ++i)
    r[i] = _mm_unpacklo_epi64(Load64(cb + (i - 2) * stride), Load64(cr + (i - 2) * stride));
  FilterChroma16(r, bs, e);
  for (int i = 1; i < 3; ++i) {
    Store64(cb + (i - 2) * stride, r[i]);
    Store64(cr + (i - 2) * stride, _mm_srli_si128(r[i], 8));
  }
}

void ChromaEdgeVerticalSse2(uint8_t* cb, uint8_t* cr, int stride, const int* bs, const EdgeParams& e) {
  if (e.alpha == 0 || e.beta == 0) return;
  __m128i r[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = (i < 8 ? cb + i * stride : cr + (i - 8) * stride) - 2;
    int32_t w;
    // Exactly the four samples p1 to q1 are read; memcpy permits any alignment of p.
    std::memcpy(&w, p, 4);
    r[i] = _mm_cvtsi32_si128(w);
  }
  __m128i t[8], u[4], v[4], c[4];
  for (int i = 0; i < 8; ++i) t[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
  for (int i = 0; i < 4; ++i) u[i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
  v[0] = _mm_unpacklo_epi32(u[0], u[1]);
  v[1] = _mm_unpackhi_epi32(u[0], u[1]);
  v[2] = _mm_unpacklo_epi32(u[2], u[3]);
  v[3] = _mm_unpackhi_epi32(u[2], u[3]);
  c[0] = _mm_unpacklo_epi64(v[0], v[2]);
  c[1] = _mm_unpackhi_epi64(v[0], v[2]);
  c[2] = _mm_unpacklo_epi64(v[1], v[3]);
  c[3] = _mm_unpackhi_epi64(v[1], v[3]);
  FilterChroma16(c, bs, e);
  // _mm_store_si128 requires 16-byte alignment. Just two samples per line can have changed, so
  // they are written singly instead of transposing everything back.
  alignas(16) uint8_t p0[16], q0[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(p0), c[1]);
  _mm_store_si128(reinterpret_cast<__m128i*>(q0), c[2]);
  for (int i = 0; i < 16; ++i) {
    uint8_t* p = i < 8 ? cb + i * stride : cr + (i - 8) * stride;
    p[-1] = p0[i];
    p[0] = q0[i];
  }
}
#endif

}  // namespace h264
