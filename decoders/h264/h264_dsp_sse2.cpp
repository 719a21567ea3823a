// SSE2 kernels (the floor of the 32-bit program). Compiled with -msse2.
// Only intrinsics and functions of this file's anonymous namespace are used,
// so that no out-of-line copy of a shared inline function is built with this
// file's instruction set.
#include <emmintrin.h>

#include <cstring>

#include "h264_dsp.h"

namespace h264 {
namespace {

// --- Loads and stores -------------------------------------------------------

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Exactly 8 bytes are read and the upper half of the register is zeroed, so a block of width 8
// never touches the ninth byte of a row.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// The copy through an int32_t keeps the access to exactly 4 bytes and free of alignment and
// aliasing rules; lanes above the first are zero.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}
// The low N (4 or 8) bytes of v to p.
template <int N>
inline void StoreN(uint8_t* p, __m128i v) {
  // N is a template constant, so the test is settled at compile time. Any N other than 4 stores 8
  // bytes.
  if (N == 4)
    Store4(p, v);
  else
    Store8(p, v);
}
// Zero-extends the low 8 bytes to 16-bit lanes. The high 8 bytes are ignored, so callers shift or
// unpack first when they need them.
inline __m128i Widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

// --- Luma interpolation -------------------------------------------------------

// a - 5 (b + e) + 20 (c + d) + f in 16-bit lanes (unclipped, fits: -2550..10710).
inline __m128i Taps(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  // The multiplications are built from shifts: 5x = 4x + x and 20x = 16x + 4x. The largest
  // intermediate, 16 (c + d), is 8160 and stays inside a signed lane.
  const __m128i be = _mm_add_epi16(b, e), cd = _mm_add_epi16(c, d);
  __m128i v = _mm_add_epi16(a, f);
  v = _mm_sub_epi16(v, _mm_add_epi16(_mm_slli_epi16(be, 2), be));
  return _mm_add_epi16(v, _mm_add_epi16(_mm_slli_epi16(cd, 4), _mm_slli_epi16(cd, 2)));
}
// Eight horizontal taps around s[0..7] (reads s[-2] to s[13]).
inline __m128i TapsH(const uint8_t* s) {
  // One load covers all six taps: shifting the register right by k bytes puts s[i - 2 + k] into
  // lane i. Only the first 13 of the 16 bytes matter, but all 16 must be readable.
  const __m128i r = Load16(s - 2);
  return Taps(Widen(r), Widen(_mm_srli_si128(r, 1)), Widen(_mm_srli_si128(r, 2)), Widen(_mm_srli_si128(r, 3)),
              Widen(_mm_srli_si128(r, 4)), Widen(_mm_srli_si128(r, 5)));
}
// Rounded, shifted and clipped half samples in the low 8 bytes.
inline __m128i Half(__m128i taps) {
  // The arithmetic shift keeps negative sums negative so that the unsigned pack can clip them. The
  // extremes show it: 10710 gives 335 and packs to 255, -2550 gives -80 and packs to 0.
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(taps, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(v, v);
}

// Horizontal half samples. Width 16 takes two steps of 8; width 4 computes eight lanes but stores
// four, so the output never grows past W while the source is still read up to s[13].
template <int W>
void HalfH(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  for (int y = 0; y < h; ++y, src += ss, out += os)
    for (int x = 0; x < W; x += N) StoreN<N>(out + x, Half(TapsH(src + x)));
}

// Vertical half samples, done in strips N columns wide. Five widened rows slide down the strip, so
// each output row costs a single new load. Source rows -2 to h + 2 are read, 8 bytes wide even
// when W is 4.
template <int W>
void HalfV(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  for (int x = 0; x < W; x += N) {
    const uint8_t* s = src + x;
    uint8_t* o = out + x;
    __m128i r0 = Widen(Load8(s - 2 * ss)), r1 = Widen(Load8(s - ss)), r2 = Widen(Load8(s));
    __m128i r3 = Widen(Load8(s + ss)), r4 = Widen(Load8(s + 2 * ss));
    // s now points at row 3, the sixth tap of output row 0.
    s += 3 * ss;
    for (int y = 0; y < h; ++y, s += ss, o += os) {
      const __m128i r5 = Widen(Load8(s));
      StoreN<N>(o, Half(Taps(r0, r1, r2, r3, r4, r5)));
      // The window moves down one row. The assignments must run from the oldest row to the newest,
      // or a row would be overwritten before it is passed on.
      r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
    }
  }
}

// Centre samples j: the vertical six-tap filter over the horizontal taps t,
// (v + 512) >> 10, in 16-bit lanes. With a = t0 + t5, b = t1 + t4,
// c = t2 + t3, floor(v / 16) = (((a - b) >> 2) + (c - b)) >> 2) + c; only the
// inner sum can leave the 16-bit range, and it does so only where the
// result clips to 0 or 255 anyway, which the saturating add preserves.
inline __m128i CentreOf(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m128i t4, __m128i t5) {
  const __m128i a = _mm_add_epi16(t0, t5), b = _mm_add_epi16(t1, t4), c = _mm_add_epi16(t2, t3);
  // a - b and c - b each stay within +-26520, so they fit; adding a quarter of the first to the
  // second can reach 33150, hence the saturating add here and plain adds elsewhere.
  __m128i x = _mm_adds_epi16(_mm_srai_epi16(_mm_sub_epi16(a, b), 2), _mm_sub_epi16(c, b));
  x = _mm_add_epi16(_mm_srai_epi16(x, 2), c);
  // The value is already divided by 16, so adding 32 and shifting by 6 equals (v + 512) >> 10. For
  // a flat area of 100 every tap sum is 3200, a = b = c = 6400, x becomes 6400 and the result is
  // 100.
  x = _mm_srai_epi16(_mm_add_epi16(x, _mm_set1_epi16(32)), 6);
  return _mm_packus_epi16(x, x);
}

// Centre half samples in two passes: horizontal taps are kept unrounded in t, then filtered
// vertically by CentreOf. Rounding after the first pass would give different samples.
template <int W>
void HalfJ(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  // 21 rows are the largest h of 16 plus the five extra rows the vertical filter needs; row 0 of t
  // is source row -2. The alignment is required by the aligned stores and loads, and x is always a
  // multiple of 8 here.
  alignas(16) int16_t t[21][16];
  const uint8_t* s = src - 2 * ss;
  for (int y = 0; y < h + 5; ++y, s += ss)
    for (int x = 0; x < W; x += 8) _mm_store_si128(reinterpret_cast<__m128i*>(&t[y][x]), TapsH(s + x));
  for (int x = 0; x < W; x += N) {
    uint8_t* o = out + x;
    for (int y = 0; y < h; ++y, o += os) {
      const __m128i* c = reinterpret_cast<const __m128i*>(&t[y][x]);
      // A row of t is 16 values of 16 bits, which is two registers, so steps of 2 walk down six
      // consecutive rows of the same columns.
      StoreN<N>(o, CentreOf(c[0], c[2], c[4], c[6], c[8], c[10]));
    }
  }
}

// Averages two predictions with upward rounding, (a + b + 1) >> 1, so 3 and 4 give 4. Each source
// has its own stride because one may be the reference picture and the other a scratch block.
template <int W>
void Avg(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs, int h) {
  for (int y = 0; y < h; ++y, dst += ds, a += as, b += bs) {
    if (W == 16)
      Store16(dst, _mm_avg_epu8(Load16(a), Load16(b)));
    else if (W == 8)
      Store8(dst, _mm_avg_epu8(Load8(a), Load8(b)));
    else
      Store4(dst, _mm_avg_epu8(Load4(a), Load4(b)));
  }
}

template <int W>
void Copy(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, dst += ds, src += ss) {
    if (W == 16)
      Store16(dst, Load16(src));
    else if (W == 8)
      Store8(dst, Load8(src));
    else
      Store4(dst, Load4(src));
  }
}

// P packs the quarter-sample position as fx + 4 fy, so P = 6 means fx = 2, fy = 1. Being a
// constant, it leaves one case per instantiation. Positions that are pure half samples go straight
// to dst; the quarter positions average two neighbouring full or half samples.
template <int W, int P>
void LumaMc(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  constexpr int fx = P & 3, fy = P >> 2;
  // The scratch blocks use a fixed stride of 16, so neither W nor h may exceed 16.
  alignas(16) uint8_t b[16 * 16], v[16 * 16], j[16 * 16];
  switch (P) {
    case 0:
      Copy<W>(dst, ds, src, ss, h);
      return;
    case 1:
    case 3:
      HalfH<W>(b, 16, src, ss, h);
      // fx >> 1 picks the nearer full sample: 0 for fx = 1 (left), 1 for fx = 3 (right).
      Avg<W>(dst, ds, b, 16, src + (fx >> 1), ss, h);
      return;
    case 2:
      HalfH<W>(dst, ds, src, ss, h);
      return;
    case 4:
    case 12:
      HalfV<W>(v, 16, src, ss, h);
      // The same choice vertically: fy = 1 uses the row itself, fy = 3 the row below.
      Avg<W>(dst, ds, v, 16, src + (fy >> 1) * ss, ss, h);
      return;
    case 8:
      HalfV<W>(dst, ds, src, ss, h);
      return;
    case 10:
      HalfJ<W>(dst, ds, src, ss, h);
      return;
    case 6:
    case 14:
      // fx is 2 here, so the point lies between the centre sample j and the horizontal half sample
      // above it (fy = 1) or below it (fy = 3).
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, b, 16, j, 16, h);
      return;
    case 9:
    case 11:
      // fy is 2 here, so j is averaged with the vertical half sample to its left (fx = 1) or to
      // its right (fx = 3).
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, v, 16, j, 16, h);
      return;
    default:
      // Positions 5, 7, 13 and 15, where both fractions are odd, average a horizontal and a
      // vertical half sample diagonally. P = 7 has fx = 3 and fy = 1: the horizontal one comes
      // from the current row, the vertical one from the next column.
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      Avg<W>(dst, ds, b, 16, v, 16, h);
      return;
  }
}

template <int W>
void FillLuma(Dsp* d, int row) {
  // The position is a template argument and must be a constant, so the 16 entries are written out.
  // The index has to equal P, since callers select the function by it.
  LumaMcFn* t = d->luma_mc[row];
  t[0] = LumaMc<W, 0>, t[1] = LumaMc<W, 1>, t[2] = LumaMc<W, 2>, t[3] = LumaMc<W, 3>;
  t[4] = LumaMc<W, 4>, t[5] = LumaMc<W, 5>, t[6] = LumaMc<W, 6>, t[7] = LumaMc<W, 7>;
  t[8] = LumaMc<W, 8>, t[9] = LumaMc<W, 9>, t[10] = LumaMc<W, 10>, t[11] = LumaMc<W, 11>;
  t[12] = LumaMc<W, 12>, t[13] = LumaMc<W, 13>, t[14] = LumaMc<W, 14>, t[15] = LumaMc<W, 15>;
}

// --- Chroma interpolation -----------------------------------------------------

template <int W>
void ChromaMc(uint8_t* dst, int ds, const uint8_t* s, int ss, int h, int fx, int fy) {
  // The four bilinear weights always sum to 64; fx = 2, fy = 3 gives 30, 10, 18 and 6. The
  // weighted sum is therefore at most 255 * 64 + 32 = 16352, which fits a 16-bit lane.
  const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * (8 - fy)));
  const __m128i b16 = _mm_set1_epi16(static_cast<int16_t>(fx * (8 - fy)));
  const __m128i c16 = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * fy));
  const __m128i d16 = _mm_set1_epi16(static_cast<int16_t>(fx * fy));
  // With a zero fraction the neighbour's weight is zero, so its offset is made zero too. This
  // avoids reading a column to the right or a row below that the prediction does not need.
  const int nx = fx ? 1 : 0, ny = fy ? ss : 0;
  __m128i top = Widen(Load8(s)), top1 = Widen(Load8(s + nx));
  for (int y = 0; y < h; ++y, dst += ds) {
    s += ny;
    const __m128i bot = Widen(Load8(s)), bot1 = Widen(Load8(s + nx));
    __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, a16), _mm_mullo_epi16(top1, b16));
    v = _mm_add_epi16(v, _mm_mullo_epi16(bot, c16));
    v = _mm_add_epi16(v, _mm_mullo_epi16(bot1, d16));
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
    StoreN<W>(dst, _mm_packus_epi16(v, v));
    // With a vertical fraction the bottom row becomes the next top row, saving two loads.
    // Otherwise s did not move above and must be advanced here, but not after the last row, so
    // that no row past the block is read.
    if (ny) {
      top = bot, top1 = bot1;
    } else if (y + 1 < h) {
      s += ss;
      top = Widen(Load8(s)), top1 = Widen(Load8(s + nx));
    }
  }
}

// --- Residual -----------------------------------------------------------------

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  // Interleaving 32-bit lanes and then 64-bit halves turns four rows into four columns, in place.
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}
// One-dimensional inverse transform applied across the registers, four lanes at a time. All of e,
// f, g and h are computed before the outputs overwrite the inputs. The halves are shifted before
// they are summed, which fixes the rounding: b = 3, d = 1 gives g = 0 and h = 3.
inline void Butterfly(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i e = _mm_add_epi32(a, c), f = _mm_sub_epi32(a, c);
  const __m128i g = _mm_sub_epi32(_mm_srai_epi32(b, 1), d), h = _mm_add_epi32(b, _mm_srai_epi32(d, 1));
  a = _mm_add_epi32(e, h);
  b = _mm_add_epi32(f, g);
  c = _mm_sub_epi32(f, g);
  d = _mm_sub_epi32(e, h);
}
// Two rows of residual (32-bit) added to two rows of 4 samples.
inline void AddRows(uint8_t* dst, int stride, __m128i r0, __m128i r1) {
  const __m128i round = _mm_set1_epi32(32);
  // Packing with signed saturation brings large residuals into 16 bits without wrapping; the
  // saturating add and the unsigned pack then clip the sum to 0..255.
  const __m128i res =
      _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(r0, round), 6), _mm_srai_epi32(_mm_add_epi32(r1, round), 6));
  const __m128i pix = Widen(_mm_unpacklo_epi32(Load4(dst), Load4(dst + stride)));
  const __m128i v = _mm_packus_epi16(_mm_adds_epi16(pix, res), _mm_setzero_si128());
  Store4(dst, v);
  // The second row sits in bytes 4 to 7 of the packed result.
  Store4(dst + stride, _mm_srli_si128(v, 4));
}

void AddResidual(uint8_t* dst, int stride, const int32_t* c) {
  // Rows first, then columns, as the plain transform.
  __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4));
  __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8));
  __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 12));
  // Butterfly works across registers, so the first transpose lets it transform each row, and the
  // second puts rows back into registers for the column pass. Because of the shifts, swapping the
  // two passes could change the rounding.
  Transpose4(r0, r1, r2, r3);
  Butterfly(r0, r1, r2, r3);
  Transpose4(r0, r1, r2, r3);
  Butterfly(r0, r1, r2, r3);
  AddRows(dst, stride, r0, r1);
  AddRows(dst + 2 * stride, stride, r2, r3);
}

void AddDc(uint8_t* dst, int stride, int32_t dc) {
  // Equals AddResidual for a block whose only nonzero coefficient is the first: the butterflies
  // spread it unchanged to all 16 positions. With dc = 100 each sample gains (100 + 32) >> 6 = 2.
  int32_t d = (dc + 32) >> 6;
  // Beyond +-32767 every sample clips the same way.
  d = d < -32768 ? -32768 : (d > 32767 ? 32767 : d);
  const __m128i dv = _mm_set1_epi16(static_cast<int16_t>(d));
  for (int y = 0; y < 4; y += 2, dst += 2 * stride) {
    const __m128i pix = Widen(_mm_unpacklo_epi32(Load4(dst), Load4(dst + stride)));
    const __m128i v = _mm_packus_epi16(_mm_adds_epi16(pix, dv), _mm_setzero_si128());
    Store4(dst, v);
    Store4(dst + stride, _mm_srli_si128(v, 4));
  }
}

// --- Deblocking -----------------------------------------------------------------

inline __m128i Abs16(__m128i a, __m128i b) {
  // The absolute difference is the larger of d and -d, as SSE2 has no 16-bit absolute value
  // instruction. Inputs are widened samples, so the negation cannot overflow.
  const __m128i d = _mm_sub_epi16(a, b);
  return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
// Picks a where m is set and b elsewhere, bit by bit; m must be all ones or all zeros in each
// lane.
inline __m128i Sel(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
// If lo is above hi the result is hi. This happens in lanes with a negative tc, whose results the
// filter mask discards.
inline __m128i Clamp16(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// Eight lines in 16-bit lanes.
struct Lanes {
  // Each lane is one line crossing the edge, with p0 and q0 adjacent to it and p3 and q3 farthest
  // away.
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// tc0 is -1 in lanes that are not filtered.
void FilterLuma8(Lanes& l, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i zero = _mm_setzero_si128();
  __m128i mask =
      _mm_and_si128(_mm_cmplt_epi16(Abs16(l.p0, l.q0), alpha),
                    _mm_and_si128(_mm_cmplt_epi16(Abs16(l.p1, l.p0), beta), _mm_cmplt_epi16(Abs16(l.q1, l.q0), beta)));
  mask = _mm_and_si128(mask, _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  const __m128i ap = _mm_cmplt_epi16(Abs16(l.p2, l.p0), beta);
  const __m128i aq = _mm_cmplt_epi16(Abs16(l.q2, l.q0), beta);
  // A true comparison is -1, so subtracting ap and aq adds one for each side that is smooth. tc0 =
  // 2 with both sides smooth gives tc = 4.
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
  __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(l.q0, l.p0), 2), _mm_sub_epi16(l.p1, l.q1));
  // With p1 = p0 = 100, q0 = q1 = 110 and tc = 3, d is (40 - 10 + 4) >> 3 = 4, limited to 3, so
  // the edge becomes 103 and 107.
  d = Clamp16(_mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3), _mm_sub_epi16(zero, tc), tc);
  const __m128i np0 = Clamp16(_mm_add_epi16(l.p0, d), zero, _mm_set1_epi16(255));
  const __m128i nq0 = Clamp16(_mm_sub_epi16(l.q0, d), zero, _mm_set1_epi16(255));
  const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(l.p0, l.q0), _mm_set1_epi16(1)), 1);
  const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
  // Moves p1 toward the mean of p2 and avg by at most tc0. The target lies within 0..255 and the
  // step never passes it, so np1 and nq1 need no clip.
  const __m128i dp = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.p2, avg), _mm_slli_epi16(l.p1, 1)), 1);
  const __m128i dq = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l.q2, avg), _mm_slli_epi16(l.q1, 1)), 1);
  const __m128i np1 = _mm_add_epi16(l.p1, Clamp16(dp, ntc0, tc0));
  const __m128i nq1 = _mm_add_epi16(l.q1, Clamp16(dq, ntc0, tc0));
  // The samples are replaced only now, since every new value above is computed from the unfiltered
  // ones. p1 and q1 also need their own side to be smooth.
  l.p1 = Sel(_mm_and_si128(mask, ap), np1, l.p1);
  l.q1 = Sel(_mm_and_si128(mask, aq), nq1, l.q1);
  l.p0 = Sel(mask, np0, l.p0);
  l.q0 = Sel(mask, nq0, l.q0);
}

void FilterLuma8Strong(Lanes& l, __m128i alpha, __m128i beta) {
  const __m128i apq = Abs16(l.p0, l.q0);
  const __m128i mask =
      _mm_and_si128(_mm_cmplt_epi16(apq, alpha),
                    _mm_and_si128(_mm_cmplt_epi16(Abs16(l.p1, l.p0), beta), _mm_cmplt_epi16(Abs16(l.q1, l.q0), beta)));
  const __m128i ap = _mm_cmplt_epi16(Abs16(l.p2, l.p0), beta);
  const __m128i aq = _mm_cmplt_epi16(Abs16(l.q2, l.q0), beta);
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  // The long filter is reserved for small steps across the edge: alpha = 40 allows a difference
  // below 12. Larger steps pass as real picture edges and get the short filter.
  const __m128i small = _mm_cmplt_epi16(apq, _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
  const __m128i sp = _mm_and_si128(mask, _mm_and_si128(ap, small));
  const __m128i sq = _mm_and_si128(mask, _mm_and_si128(aq, small));
  const __m128i p0q0 = _mm_add_epi16(l.p0, l.q0);
  // The weights add up to 8, so the sums stay below 2048. A step from 100 to 108, flat on both
  // sides, becomes 101, 102, 103 on the p side and 105, 106, 107 on the q side.
  const __m128i p0s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.p2, _mm_slli_epi16(_mm_add_epi16(l.p1, p0q0), 1)), l.q1), four), 3);
  const __m128i p1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.p2, l.p1), p0q0), two), 2);
  const __m128i p2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.p3, 1), _mm_add_epi16(_mm_slli_epi16(l.p2, 1), l.p2)),
                                  _mm_add_epi16(l.p1, p0q0)),
                    four),
      3);
  const __m128i p0w =
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.p1, 1), l.p0), l.q1), two), 2);
  const __m128i q0s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.q2, _mm_slli_epi16(_mm_add_epi16(l.q1, p0q0), 1)), l.p1), four), 3);
  const __m128i q1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(l.q2, l.q1), p0q0), two), 2);
  const __m128i q2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.q3, 1), _mm_add_epi16(_mm_slli_epi16(l.q2, 1), l.q2)),
                                  _mm_add_epi16(l.q1, p0q0)),
                    four),
      3);
  const __m128i q0w =
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(l.q1, 1), l.q0), l.p1), two), 2);
  // Each side chooses on its own between the long and the short filter; the overall mask is
  // applied to p0 and q0 last, as the short form is computed for unfiltered lanes too.
  const __m128i np0 = Sel(sp, p0s, p0w), nq0 = Sel(sq, q0s, q0w);
  l.p2 = Sel(sp, p2s, l.p2);
  l.p1 = Sel(sp, p1s, l.p1);
  l.q2 = Sel(sq, q2s, l.q2);
  l.q1 = Sel(sq, q1s, l.q1);
  l.p0 = Sel(mask, np0, l.p0);
  l.q0 = Sel(mask, nq0, l.q0);
}

// 16 lines of 8-bit samples p3 p2 p1 p0 q0 q1 q2 q3, filtered as two groups
// of 8 lines in 16-bit lanes. tc0 null: the strong filter.
void FilterLuma16(__m128i* r, int alpha, int beta, const int8_t* tc0) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i av = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i bv = _mm_set1_epi16(static_cast<int16_t>(beta));
  Lanes lo, hi;
  // The pointer tables let the loops address the fields by register number, so their order must
  // match p3 to q3 in r.
  __m128i* lp[8] = {&lo.p3, &lo.p2, &lo.p1, &lo.p0, &lo.q0, &lo.q1, &lo.q2, &lo.q3};
  __m128i* hp[8] = {&hi.p3, &hi.p2, &hi.p1, &hi.p0, &hi.q0, &hi.q1, &hi.q2, &hi.q3};
  // p3 and q3 take part only in the strong filter, which also is the only
  // one that changes p2 and q2.
  const int first = tc0 ? 1 : 0, last = tc0 ? 7 : 8;
  for (int i = first; i < last; ++i) {
    *lp[i] = _mm_unpacklo_epi8(r[i], zero);
    *hp[i] = _mm_unpackhi_epi8(r[i], zero);
  }
  // Only the registers a filter can change are packed back: 1 to 6 for the strong one, 2 to 5 for
  // the other. The rest keep their loaded bytes.
  if (!tc0) {
    FilterLuma8Strong(lo, av, bv);
    FilterLuma8Strong(hi, av, bv);
    for (int i = 1; i < 7; ++i) r[i] = _mm_packus_epi16(*lp[i], *hp[i]);
  } else {
    const __m128i tc_lo = _mm_set_epi16(tc0[1], tc0[1], tc0[1], tc0[1], tc0[0], tc0[0], tc0[0], tc0[0]);
    const __m128i tc_hi = _mm_set_epi16(tc0[3], tc0[3], tc0[3], tc0[3], tc0[2], tc0[2], tc0[2], tc0[2]);
    FilterLuma8(lo, av, bv, tc_lo);
    FilterLuma8(hi, av, bv, tc_hi);
    for (int i = 2; i < 6; ++i) r[i] = _mm_packus_epi16(*lp[i], *hp[i]);
  }
}

// pix is the first row below the edge, so register i holds row i - 4 and each column is one line
// of the filter. No transpose is needed.
void LumaHorizontal(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = Load16(pix + (i - 4) * stride);
  FilterLuma16(r, alpha, beta, tc0);
  for (int i = 1; i < 7; ++i) Store16(pix + (i - 4) * stride, r[i]);
}

// 16 rows of 8 samples (at base, base + stride, ...) to 8 registers of 16
// lines, and back.
void Load16x8Transposed(const uint8_t* base, int stride, __m128i* rows) {
  // Three interleaving stages gather the same column from 2, 4 and then 8 rows: v[0] holds columns
  // 0 and 1 of rows 0 to 7, v[4] those of rows 8 to 15. The last stage joins both halves into 16
  // lines per column.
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

void Store16x8Transposed(uint8_t* base, int stride, const __m128i* rows) {
  // The inverse of the load: columns are interleaved in pairs, fours and eights, until d[i] holds
  // row 2i in its low half and row 2i + 1 in its high half.
  __m128i a[8], b[8], d[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi8(rows[2 * i], rows[2 * i + 1]);
  }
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
  for (int i = 0; i < 8; ++i) {
    Store8(base + (2 * i) * stride, d[i]);
    Store8(base + (2 * i + 1) * stride, _mm_srli_si128(d[i], 8));
  }
}

void LumaVertical(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[8];
  // pix is the first column right of the edge, so starting 4 to the left makes it register 4, q0.
  // All 8 columns of each row are written back, including p3 and q3, which the filters leave
  // unchanged.
  Load16x8Transposed(pix - 4, stride, r);
  FilterLuma16(r, alpha, beta, tc0);
  Store16x8Transposed(pix - 4, stride, r);
}

// tc0 must not be null here, as null is what selects the strong filter further down.
void LumaEdgeV(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  LumaVertical(pix, stride, alpha, beta, tc0);
}
void LumaEdgeH(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  LumaHorizontal(pix, stride, alpha, beta, tc0);
}
// The null tc0 makes FilterLuma16 choose the strong filter.
void LumaEdgeStrongV(uint8_t* pix, int stride, int alpha, int beta) { LumaVertical(pix, stride, alpha, beta, nullptr); }
void LumaEdgeStrongH(uint8_t* pix, int stride, int alpha, int beta) {
  LumaHorizontal(pix, stride, alpha, beta, nullptr);
}

// 16 chroma lines (8 Cb, 8 Cr) of p1 p0 q0 q1; tc0 null: the bS 4 filter.
void FilterChroma16(__m128i* r, int alpha, int beta, const int8_t* tc0) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i av = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i bv = _mm_set1_epi16(static_cast<int16_t>(beta));
  __m128i tc = zero;
  if (tc0) {
    // The chroma limit is tc0 + 1, so an entry of 0 still filters by up to 1. Negative entries
    // stay -1, the mark for lines to leave alone.
    const int16_t t0 = static_cast<int16_t>(tc0[0] < 0 ? -1 : tc0[0] + 1);
    const int16_t t1 = static_cast<int16_t>(tc0[1] < 0 ? -1 : tc0[1] + 1);
    const int16_t t2 = static_cast<int16_t>(tc0[2] < 0 ? -1 : tc0[2] + 1);
    const int16_t t3 = static_cast<int16_t>(tc0[3] < 0 ? -1 : tc0[3] + 1);
    // Each entry covers two chroma lines. The eight lanes serve both passes of the loop below,
    // since Cb and Cr share the same edge strengths.
    tc = _mm_set_epi16(t3, t3, t2, t2, t1, t1, t0, t0);
  }
  __m128i out0[2], out1[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i p1 = h ? _mm_unpackhi_epi8(r[0], zero) : _mm_unpacklo_epi8(r[0], zero);
    const __m128i p0 = h ? _mm_unpackhi_epi8(r[1], zero) : _mm_unpacklo_epi8(r[1], zero);
    const __m128i q0 = h ? _mm_unpackhi_epi8(r[2], zero) : _mm_unpacklo_epi8(r[2], zero);
    const __m128i q1 = h ? _mm_unpackhi_epi8(r[3], zero) : _mm_unpacklo_epi8(r[3], zero);
    __m128i mask = _mm_and_si128(_mm_cmplt_epi16(Abs16(p0, q0), av),
                                 _mm_and_si128(_mm_cmplt_epi16(Abs16(p1, p0), bv), _mm_cmplt_epi16(Abs16(q1, q0), bv)));
    __m128i np0, nq0;
    if (!tc0) {
      const __m128i two = _mm_set1_epi16(2);
      // The short filter (2 p1 + p0 + q1 + 2) >> 2 is the sole strong form for chroma, and p1 and
      // q1 are never changed.
      np0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), q1), two), 2);
      nq0 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), p1), two), 2);
    } else {
      mask = _mm_and_si128(mask, _mm_cmpgt_epi16(tc, _mm_set1_epi16(-1)));
      __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
      d = Clamp16(_mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3), _mm_sub_epi16(zero, tc), tc);
      np0 = Clamp16(_mm_add_epi16(p0, d), zero, _mm_set1_epi16(255));
      nq0 = Clamp16(_mm_sub_epi16(q0, d), zero, _mm_set1_epi16(255));
    }
    out0[h] = Sel(mask, np0, p0);
    out1[h] = Sel(mask, nq0, q0);
  }
  r[1] = _mm_packus_epi16(out0[0], out0[1]);
  r[2] = _mm_packus_epi16(out1[0], out1[1]);
}

void ChromaHorizontal(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[4];
  // Rows -2 to 1 are p1, p0, q0 and q1; Cb fills the low half and Cr the high half, so both planes
  // are filtered in one call.
  for (int i = 0; i < 4; ++i) r[i] = _mm_unpacklo_epi64(Load8(cb + (i - 2) * stride), Load8(cr + (i - 2) * stride));
  FilterChroma16(r, alpha, beta, tc0);
  for (int i = 1; i < 3; ++i) {
    Store8(cb + (i - 2) * stride, r[i]);
    Store8(cr + (i - 2) * stride, _mm_srli_si128(r[i], 8));
  }
}

void ChromaVertical(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0) {
  __m128i r[16];
  for (int i = 0; i < 16; ++i) r[i] = Load4((i < 8 ? cb + i * stride : cr + (i - 8) * stride) - 2);
  __m128i t[8], u[4], v[4], c[4];
  // The interleaving collects equal columns of 2, 4, 8 and finally 16 lines, so that c[0] to c[3]
  // are p1, p0, q0 and q1 as FilterChroma16 expects.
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
  FilterChroma16(c, alpha, beta, tc0);
  // p0 and q0 of each line back as byte pairs.
  const __m128i lo = _mm_unpacklo_epi8(c[1], c[2]), hi = _mm_unpackhi_epi8(c[1], c[2]);
  alignas(16) uint16_t pairs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), hi);
  // Only the two bytes around the edge are written, so p1, q1 and their neighbours are not touched
  // in memory.
  for (int i = 0; i < 16; ++i) std::memcpy((i < 8 ? cb + i * stride : cr + (i - 8) * stride) - 1, &pairs[i], 2);
}

void ChromaEdgeV(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0) {
  ChromaVertical(cb, cr, stride, alpha, beta, tc0);
}
void ChromaEdgeH(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0) {
  ChromaHorizontal(cb, cr, stride, alpha, beta, tc0);
}
void ChromaEdgeStrongV(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaVertical(cb, cr, stride, alpha, beta, nullptr);
}
void ChromaEdgeStrongH(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaHorizontal(cb, cr, stride, alpha, beta, nullptr);
}

// --- Intra --------------------------------------------------------------------

void Pred16Vertical(uint8_t* dst, int stride) {
  // The row above the block must already be reconstructed; it is read once and repeated.
  const __m128i top = Load16(dst - stride);
  for (int y = 0; y < 16; ++y) Store16(dst + y * stride, top);
}

// Plane prediction: a ramp in 16-bit lanes, clipped per row.
template <int N>
void PlaneRows(uint8_t* dst, int stride, int a, int b, int c) {
  // Row y, column x: (a + b (x - k) + c (y - k) + 16) >> 5 with k = N/2 - 1.
  const int k = N / 2 - 1;
  // The sum for row 0, column 0 with the rounding term included, so each sample needs only
  // additions and the shift.
  const int base = a - k * b - k * c + 16;
  __m128i lo =
      _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(base)),
                    _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
  // Columns 8 to 15 are the first eight advanced by 8 b; for N = 8 this half is never stored.
  __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16(static_cast<int16_t>(8 * b)));
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(c));
  for (int y = 0; y < N; ++y, dst += stride) {
    if (N == 16)
      Store16(dst, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
    else
      Store8(dst, _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_setzero_si128()));
    // Adding c steps the whole ramp down one row without a multiplication.
    lo = _mm_add_epi16(lo, step);
    hi = _mm_add_epi16(hi, step);
  }
}

// The 16-bit ramps stay in range: a <= 8160 and |b|, |c| <= 717 (16x16)
// or 1355 (8x8), so every sample's sum lies within +-20000.
void Pred16Plane(uint8_t* dst, int stride) {
  const uint8_t* top = dst - stride;
  int h = 0, v = 0;
  for (int i = 0; i < 8; ++i) {
    // At i = 7 the index 6 - i is -1, so both sums use the corner sample above and left of the
    // block. A top row rising by 4 per column gives h = 1632 and a slope of (5 * 1632 + 32) >> 6 =
    // 128, which is 4 after the shift by 5.
    h += (i + 1) * (top[8 + i] - top[6 - i]);
    v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
  }
  PlaneRows<16>(dst, stride, 16 * (dst[15 * stride - 1] + top[15]), (5 * h + 32) >> 6, (5 * v + 32) >> 6);
}
void PredChromaPlane(uint8_t* dst, int stride) {
  const uint8_t* top = dst - stride;
  int h = 0, v = 0;
  for (int i = 0; i < 4; ++i) {
    // Four differences replace eight, and the factor 34 makes up for it: the same rise of 4 per
    // column gives h = 240 and again a slope of 128. At i = 3 the corner sample is used.
    h += (i + 1) * (top[4 + i] - top[2 - i]);
    v += (i + 1) * (dst[(4 + i) * stride - 1] - dst[(2 - i) * stride - 1]);
  }
  PlaneRows<8>(dst, stride, 16 * (dst[7 * stride - 1] + top[7]), (34 * h + 32) >> 6, (34 * v + 32) >> 6);
}

}  // namespace

// Overwrites only the entries that have a kernel here. The others keep what they held before, so a
// table that must be complete has to be filled before this call.
void DspInitSse2(Dsp* d) {
  d->level = kCpuSse2;
  // Rows 0, 1 and 2 of the luma table stand for widths 16, 8 and 4; the chroma table below uses 0
  // for width 8 and 1 for width 4.
  FillLuma<16>(d, 0);
  FillLuma<8>(d, 1);
  FillLuma<4>(d, 2);
  d->chroma_mc[0] = ChromaMc<8>;
  d->chroma_mc[1] = ChromaMc<4>;
  d->add_residual = AddResidual;
  d->add_dc = AddDc;
  d->pred16x16[kPredVertical] = Pred16Vertical;
  d->pred16x16[kPredPlane] = Pred16Plane;
  d->pred_chroma[kPredPlane] = PredChromaPlane;
  // Index 0 is the filter across a vertical edge and 1 the one across a horizontal edge, in all
  // four deblocking tables.
  d->luma_edge[0] = LumaEdgeV;
  d->luma_edge[1] = LumaEdgeH;
  d->luma_edge_strong[0] = LumaEdgeStrongV;
  d->luma_edge_strong[1] = LumaEdgeStrongH;
  d->chroma_edge[0] = ChromaEdgeV;
  d->chroma_edge[1] = ChromaEdgeH;
  d->chroma_edge_strong[0] = ChromaEdgeStrongV;
  d->chroma_edge_strong[1] = ChromaEdgeStrongH;
}

}  // namespace h264
