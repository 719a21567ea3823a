// SSSE3 kernels: byte-pair multiply-adds (pmaddubsw) for the interpolation
// filters. Compiled with -mssse3; as in the SSE2 file, only intrinsics and
// this file's own functions are used.
#include <tmmintrin.h>

#include <cstring>

#include "h264_dsp.h"

namespace h264 {
namespace {

// Provides SSSE3 luma and chroma motion-compensation kernels and installs them in a Dsp table.
// Sample bytes are arranged in pairs and multiplied by signed weight pairs, and the 16-bit sums
// are rounded, shifted and clamped back to bytes. HalfH, HalfV and HalfJ make the horizontal,
// vertical and centre half samples; LumaMc uses one directly or averages it with a second
// prediction or with full samples. DspInitSsse3 replaces only part of the table, so the remaining
// entries have to come from elsewhere.
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}
template <int N>
inline void StoreN(uint8_t* p, __m128i v) {
  if (N == 4)
    Store4(p, v);
  else
    Store8(p, v);
}
// Byte pairs (w0, w1) repeated, as the signed operand of pmaddubsw.
inline __m128i Pair(int w0, int w1) {
  // w0 goes in the low byte, so it multiplies the first sample of each pair. The masks stop a
  // negative weight from spilling its sign bits into the other byte: Pair(1, -5) is 0xFB01 in each
  // lane.
  return _mm_set1_epi16(
      static_cast<int16_t>((static_cast<unsigned>(w1) & 0xFF) << 8 | (static_cast<unsigned>(w0) & 0xFF)));
}

// --- Chroma -----------------------------------------------------------------

// Each output is wa A + wb B from the row and wc C + wd D from the row below,
// as multiply-adds of the pairs (s[x], s[x + 1]); no sum exceeds 64 x 255,
// so nothing saturates.
template <int W>
void ChromaMc(uint8_t* dst, int ds, const uint8_t* s, int ss, int h, int fx, int fy) {
  // With no fraction the weights would be 64, 0, 0, 0 and the result the sample itself, so the
  // rows are copied.
  if (fx == 0 && fy == 0) {
    for (int y = 0; y < h; ++y, s += ss, dst += ds) StoreN<W>(dst, Load8(s));
    return;
  }
  // The four weights sum to 64, hence the rounding by 32 and the shift by 6. For fx = 2, fy = 4
  // they are 24, 8, 24, 8.
  const __m128i ab = Pair((8 - fx) * (8 - fy), fx * (8 - fy));
  const __m128i cd = Pair((8 - fx) * fy, fx * fy);
  const __m128i round = _mm_set1_epi16(32);
  // When fx is 0 the right neighbour has weight 0, so the same sample is loaded twice and column 8
  // of an 8-wide block is not read.
  const int nx = fx ? 1 : 0;
  __m128i top = _mm_unpacklo_epi8(Load8(s), Load8(s + nx));
  for (int y = 0; y < h; ++y, dst += ds) {
    s += ss;
    __m128i v = _mm_maddubs_epi16(top, ab);
    if (fy) {
      const __m128i bot = _mm_unpacklo_epi8(Load8(s), Load8(s + nx));
      v = _mm_add_epi16(v, _mm_maddubs_epi16(bot, cd));
      // The lower row of this output is the upper row of the next, so each source row is loaded
      // and interleaved once.
      top = bot;
    } else if (y + 1 < h) {
      // Without a vertical fraction the row below is needed only as the next output row; the test
      // keeps the last pass from reading row h.
      top = _mm_unpacklo_epi8(Load8(s), Load8(s + nx));
    }
    v = _mm_srli_epi16(_mm_add_epi16(v, round), 6);
    StoreN<W>(dst, _mm_packus_epi16(v, v));
  }
}

// --- Luma -------------------------------------------------------------------

// Horizontal six taps of 8 outputs s[0..7] from one load at s - 2: the pairs
// (s[x-2], s[x-1]), (s[x], s[x+1]), (s[x+2], s[x+3]) times (1, -5),
// (20, 20), (-5, 1). Unclipped sums, -2550..10710.
inline __m128i TapsH(const uint8_t* s) {
  // Loads s[-2..13], which must all be readable, although the shuffles use only bytes 0 to 12,
  // that is s[-2..10].
  const __m128i r = Load16(s - 2);
  const __m128i p0 = _mm_shuffle_epi8(r, _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8));
  const __m128i p1 = _mm_shuffle_epi8(r, _mm_setr_epi8(2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10));
  const __m128i p2 = _mm_shuffle_epi8(r, _mm_setr_epi8(4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12));
  return _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(p0, Pair(1, -5)), _mm_maddubs_epi16(p1, Pair(20, 20))),
                       _mm_maddubs_epi16(p2, Pair(-5, 1)));
}
inline __m128i Half(__m128i taps) {
  // The taps sum to 32. A flat area of 100 gives 3200, and (3200 + 16) >> 5 is 100 again; the
  // unsigned pack clamps overshoot to 0..255.
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(taps, _mm_set1_epi16(16)), 5);
  return _mm_packus_epi16(v, v);
}

template <int W>
void HalfH(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  for (int y = 0; y < h; ++y, src += ss, out += os) {
    if (W == 16) {
      const __m128i lo = TapsH(src), hi = TapsH(src + 8);
      Store16(out, _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, _mm_set1_epi16(16)), 5),
                                    _mm_srai_epi16(_mm_add_epi16(hi, _mm_set1_epi16(16)), 5)));
    } else {
      StoreN<N>(out, Half(TapsH(src)));
    }
  }
}

// Centre samples j as in the SSE2 kernels (the saturating inner sum).
inline __m128i CentreOf(__m128i t0, __m128i t1, __m128i t2, __m128i t3, __m128i t4, __m128i t5) {
  // Computes (a - 5b + 20c) / 16 in 16 bits as ((a - b) / 4 - b + c) / 4 + c; the final shift by 6
  // completes the division by 1024. The inner sum can reach 6630 + 26520 = 33150, beyond 32767,
  // where wrapping would turn a bright sample black; saturated, it still clamps to 255.
  const __m128i a = _mm_add_epi16(t0, t5), b = _mm_add_epi16(t1, t4), c = _mm_add_epi16(t2, t3);
  __m128i x = _mm_adds_epi16(_mm_srai_epi16(_mm_sub_epi16(a, b), 2), _mm_sub_epi16(c, b));
  x = _mm_add_epi16(_mm_srai_epi16(x, 2), c);
  x = _mm_srai_epi16(_mm_add_epi16(x, _mm_set1_epi16(32)), 6);
  return _mm_packus_epi16(x, x);
}

template <int W>
void HalfJ(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  // Holds unrounded horizontal sums for the h rows plus 2 above and 3 below, so h must not exceed
  // 16.
  alignas(16) int16_t t[21][16];
  const uint8_t* s = src - 2 * ss;
  for (int y = 0; y < h + 5; ++y, s += ss)
    for (int x = 0; x < W; x += 8) _mm_store_si128(reinterpret_cast<__m128i*>(&t[y][x]), TapsH(s + x));
  for (int x = 0; x < W; x += N) {
    uint8_t* o = out + x;
    for (int y = 0; y < h; ++y, o += os) {
      // A row of t is 16 words, or two vectors, so c[0], c[2] to c[10] are the same columns in six
      // successive rows.
      const __m128i* c = reinterpret_cast<const __m128i*>(&t[y][x]);
      StoreN<N>(o, CentreOf(c[0], c[2], c[4], c[6], c[8], c[10]));
    }
  }
}

// Vertical six taps of rows r0..r5 as byte pairs (r0, r1), (r2, r3),
// (r4, r5); low 8 lanes.
inline __m128i TapsV(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i r4, __m128i r5) {
  return _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r0, r1), Pair(1, -5)),
                                     _mm_maddubs_epi16(_mm_unpacklo_epi8(r2, r3), Pair(20, 20))),
                       _mm_maddubs_epi16(_mm_unpacklo_epi8(r4, r5), Pair(-5, 1)));
}

template <int W>
void HalfV(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  constexpr int N = W < 8 ? 4 : 8;
  for (int x = 0; x < W; x += N) {
    const uint8_t* s = src + x;
    uint8_t* o = out + x;
    // Five rows are primed here and each pass loads only the sixth, then shifts the window down
    // one row. Rows from 2 above to 3 below the block are read.
    __m128i r0 = Load8(s - 2 * ss), r1 = Load8(s - ss), r2 = Load8(s), r3 = Load8(s + ss), r4 = Load8(s + 2 * ss);
    s += 3 * ss;
    for (int y = 0; y < h; ++y, s += ss, o += os) {
      const __m128i r5 = Load8(s);
      StoreN<N>(o, Half(TapsV(r0, r1, r2, r3, r4, r5)));
      r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
    }
  }
}

template <int W>
void Avg(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs, int h) {
  for (int y = 0; y < h; ++y, dst += ds, a += as, b += bs) {
    // The byte average rounds up: 10 and 11 give 11.
    if (W == 16)
      Store16(dst, _mm_avg_epu8(Load16(a), Load16(b)));
    else
      StoreN<W>(dst, _mm_avg_epu8(Load8(a), Load8(b)));
  }
}

template <int W, int P>
void LumaMc(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // P is fy * 4 + fx, the index PredictLuma uses, so P = 13 means fx = 1, fy = 3.
  constexpr int fx = P & 3, fy = P >> 2;
  // Scratch predictions use a stride of 16, which limits h to 16 rows.
  alignas(16) uint8_t b[16 * 16], v[16 * 16], j[16 * 16];
  switch (P) {
    case 1:
    case 3:
      HalfH<W>(b, 16, src, ss, h);
      // fx >> 1 picks the nearer full sample: 0 for fx = 1, the right neighbour for fx = 3. The
      // vertical cases do the same with fy and rows.
      Avg<W>(dst, ds, b, 16, src + (fx >> 1), ss, h);
      return;
    case 2:
      HalfH<W>(dst, ds, src, ss, h);
      return;
    case 4:
    case 12:
      HalfV<W>(v, 16, src, ss, h);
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
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, b, 16, j, 16, h);
      return;
    case 9:
    case 11:
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, v, 16, j, 16, h);
      return;
    default:  // 5, 7, 13, 15
      // Diagonal quarter positions average the nearest horizontal and vertical half samples. For P
      // = 13 those are b from the row below and v from the block's own column.
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      Avg<W>(dst, ds, b, 16, v, 16, h);
      return;
  }
}

// Every fractional position (the full-sample copy stays with SSE2).
template <int W>
void FillLuma(Dsp* d, int row) {
  // t[0] is not written and keeps the full-sample copy already in the table.
  LumaMcFn* t = d->luma_mc[row];
  t[1] = LumaMc<W, 1>, t[2] = LumaMc<W, 2>, t[3] = LumaMc<W, 3>;
  t[4] = LumaMc<W, 4>, t[5] = LumaMc<W, 5>, t[6] = LumaMc<W, 6>, t[7] = LumaMc<W, 7>;
  t[8] = LumaMc<W, 8>, t[9] = LumaMc<W, 9>, t[10] = LumaMc<W, 10>, t[11] = LumaMc<W, 11>;
  t[12] = LumaMc<W, 12>, t[13] = LumaMc<W, 13>, t[14] = LumaMc<W, 14>, t[15] = LumaMc<W, 15>;
}

}  // namespace

void DspInitSsse3(Dsp* d) {
  // Rows 0, 1 and 2 serve widths 16, 8 and 4, matching the selection in PredictLuma. For chroma
  // only the 8- and 4-wide entries change; chroma_mc[2], used for width 2, is left alone.
  d->level = kCpuSsse3;
  FillLuma<16>(d, 0);
  FillLuma<8>(d, 1);
  FillLuma<4>(d, 2);
  d->chroma_mc[0] = ChromaMc<8>;
  d->chroma_mc[1] = ChromaMc<4>;
}

}  // namespace h264
