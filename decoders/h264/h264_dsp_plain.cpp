// Plain kernels: the arithmetic of every slot of the table, in plain C++.
// They are the reference the vector kernels are tested against, and the
// kernels of a processor without SSE2.
#include <cstdlib>
#include <cstring>

#include "h264_dsp.h"

namespace h264 {
namespace {

// Clamps before the cast, which would otherwise wrap: 300 gives 255 and not 44.
inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// --- Luma interpolation ---------------------------------------------------

inline int TapH(const uint8_t* s) { return s[-2] - 5 * (s[-1] + s[2]) + 20 * (s[0] + s[1]) + s[3]; }
// Six taps down a column, from two rows above s to three below. The weights 1, -5, 20, 20, -5, 1
// sum to 32, which the callers divide out.
inline int TapV(const uint8_t* s, int st) {
  return s[-2 * st] - 5 * (s[-st] + s[2 * st]) + 20 * (s[0] + s[st]) + s[3 * st];
}

// Horizontal half samples b.
template <int W>
void HalfH(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  // A step from 0 to 255 between s[0] and s[1] gives -5 x 255 + 20 x 255 + 255 = 4080, and (4080 +
  // 16) >> 5 is 128. Near sharp edges the negative taps can push the result out of range, hence
  // the clip.
  for (int y = 0; y < h; ++y, src += ss, out += os)
    for (int x = 0; x < W; ++x) out[x] = Clip1((TapH(src + x) + 16) >> 5);
}
// Vertical half samples h.
template <int W>
void HalfV(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y, src += ss, out += os)
    for (int x = 0; x < W; ++x) out[x] = Clip1((TapV(src + x, ss) + 16) >> 5);
}
// Centre half samples j from unclipped horizontal intermediates.
template <int W>
void HalfJ(uint8_t* out, int os, const uint8_t* src, int ss, int h) {
  // 16 output rows need 16 + 5 rows of intermediates. The first lies two rows above the block, so
  // t[y + 2] belongs to output row y.
  int t[21][16];
  const uint8_t* s = src - 2 * ss;
  for (int y = 0; y < h + 5; ++y, s += ss)
    for (int x = 0; x < W; ++x) t[y][x] = TapH(s + x);
  for (int y = 0; y < h; ++y, out += os)
    for (int x = 0; x < W; ++x) {
      // Both passes scale by 32, so the total is 1024 and is rounded once, by 512 and a shift of
      // 10. Rounding after the first pass would give other samples.
      int v = t[y][x] - 5 * (t[y + 1][x] + t[y + 4][x]) + 20 * (t[y + 2][x] + t[y + 3][x]) + t[y + 5][x];
      out[x] = Clip1((v + 512) >> 10);
    }
}
template <int W>
void Avg(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs, int h) {
  // Rounds halves up, the same as the byte average instruction of the vector kernels.
  for (int y = 0; y < h; ++y, dst += ds, a += as, b += bs)
    for (int x = 0; x < W; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

template <int W, int P>
void LumaMc(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // P is the slot index fy * 4 + fx, so P 6 is fx 2, fy 1. As a template argument it lets each
  // instantiation keep a single case of the switch.
  constexpr int fx = P & 3, fy = P >> 2;
  uint8_t b[16 * 16], v[16 * 16], j[16 * 16];
  switch (P) {
    case 0:
      for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
      return;
    case 1:
    case 3:
      HalfH<W>(b, 16, src, ss, h);
      // fx 1 averages with the whole sample on the left of the half sample, fx 3 with the one on
      // its right.
      Avg<W>(dst, ds, b, 16, src + (fx >> 1), ss, h);
      return;
    case 2:
      HalfH<W>(dst, ds, src, ss, h);
      return;
    case 4:
    case 12:
      HalfV<W>(v, 16, src, ss, h);
      // fy 1 averages with the whole sample above the half sample, fy 3 with the one below it.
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
      // Between the centre and a horizontal half sample: for fy 3 the nearer one lies on the next
      // row.
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, b, 16, j, 16, h);
      return;
    case 9:
    case 11:
      // Between the centre and a vertical half sample: for fx 3 the nearer one lies in the next
      // column.
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      HalfJ<W>(j, 16, src, ss, h);
      Avg<W>(dst, ds, v, 16, j, 16, h);
      return;
    default:  // 5, 7, 13, 15: diagonal quarter positions
      // For P 7, fx 3 and fy 1, b comes from the block's own row and v from the column to the
      // right.
      HalfH<W>(b, 16, src + (fy >> 1) * ss, ss, h);
      HalfV<W>(v, 16, src + (fx >> 1), ss, h);
      Avg<W>(dst, ds, b, 16, v, 16, h);
      return;
  }
}

template <int W>
void FillLuma(Dsp* d, int row) {
  // Index and template argument must agree in each line, since a caller selects by fy * 4 + fx
  // alone.
  LumaMcFn* t = d->luma_mc[row];
  t[0] = LumaMc<W, 0>, t[1] = LumaMc<W, 1>, t[2] = LumaMc<W, 2>, t[3] = LumaMc<W, 3>;
  t[4] = LumaMc<W, 4>, t[5] = LumaMc<W, 5>, t[6] = LumaMc<W, 6>, t[7] = LumaMc<W, 7>;
  t[8] = LumaMc<W, 8>, t[9] = LumaMc<W, 9>, t[10] = LumaMc<W, 10>, t[11] = LumaMc<W, 11>;
  t[12] = LumaMc<W, 12>, t[13] = LumaMc<W, 13>, t[14] = LumaMc<W, 14>, t[15] = LumaMc<W, 15>;
}

// --- Chroma interpolation -------------------------------------------------

template <int W>
void ChromaMc(uint8_t* dst, int ds, const uint8_t* s, int ss, int h, int fx, int fy) {
  // The weights add up to 64: fx 2 and fy 4 give 24, 8, 24 and 8. The result is a true weighted
  // mean within 0..255, so it needs no clip.
  const int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
  // Without a fraction the neighbour has weight 0: the sample itself stands
  // in for it, so that nothing outside the block is read.
  const int nx = fx ? 1 : 0, ny = fy ? ss : 0;
  for (int y = 0; y < h; ++y, s += ss, dst += ds)
    for (int x = 0; x < W; ++x)
      dst[x] = static_cast<uint8_t>((wa * s[x] + wb * s[x + nx] + wc * s[x + ny] + wd * s[x + ny + nx] + 32) >> 6);
}

// --- Residual -------------------------------------------------------------

void AddResidual(uint8_t* dst, int stride, const int32_t* c) {
  // Rows first, into t so that c stays unchanged, then columns, which add to the picture. The
  // halved odd terms floor in each pass, so swapping the passes could change the result.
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
    // The scale of 64 is rounded off once, here. With c[0] 64 as the only coefficient, each entry
    // of t's first row is 64, each column spreads it downwards, and every sample gains (64 + 32)
    // >> 6 = 1.
    dst[0 * stride + j] = Clip1(dst[0 * stride + j] + ((e + h + 32) >> 6));
    dst[1 * stride + j] = Clip1(dst[1 * stride + j] + ((f + g + 32) >> 6));
    dst[2 * stride + j] = Clip1(dst[2 * stride + j] + ((f - g + 32) >> 6));
    dst[3 * stride + j] = Clip1(dst[3 * stride + j] + ((e - h + 32) >> 6));
  }
}

void AddDc(uint8_t* dst, int stride, int32_t dc) {
  // Matches AddResidual for a lone DC, which both passes merely copy to all 16 positions. A dc of
  // 100 adds 2, and -40 gives -8 >> 6 = -1, as the shift rounds down.
  const int32_t d = (dc + 32) >> 6;
  for (int y = 0; y < 4; ++y, dst += stride)
    for (int x = 0; x < 4; ++x) dst[x] = Clip1(dst[x] + d);
}

// --- Intra 16x16 and chroma -------------------------------------------------

template <int N>
void PredVertical(uint8_t* dst, int stride) {
  const uint8_t* top = dst - stride;
  for (int y = 0; y < N; ++y) std::memcpy(dst + y * stride, top, N);
}
template <int N>
void PredHorizontal(uint8_t* dst, int stride) {
  // dst[-1] of each row lies outside the block, so filling a row does not disturb the source of
  // the next.
  for (int y = 0; y < N; ++y) std::memset(dst + y * stride, dst[y * stride - 1], N);
}
template <int N>
void Fill(uint8_t* dst, int stride, int v) {
  for (int y = 0; y < N; ++y) std::memset(dst + y * stride, v, N);
}
int SumTop(const uint8_t* dst, int stride, int n) {
  int s = 0;
  for (int x = 0; x < n; ++x) s += dst[-stride + x];
  return s;
}
int SumLeft(const uint8_t* dst, int stride, int n) {
  int s = 0;
  for (int y = 0; y < n; ++y) s += dst[y * stride - 1];
  return s;
}
void Pred16Dc(uint8_t* dst, int stride) {
  // 16 samples on each side make 32, hence 16 and the shift by 5; the one-sided forms below
  // average 16 samples.
  Fill<16>(dst, stride, (SumTop(dst, stride, 16) + SumLeft(dst, stride, 16) + 16) >> 5);
}
void Pred16DcLeft(uint8_t* dst, int stride) { Fill<16>(dst, stride, (SumLeft(dst, stride, 16) + 8) >> 4); }
void Pred16DcTop(uint8_t* dst, int stride) { Fill<16>(dst, stride, (SumTop(dst, stride, 16) + 8) >> 4); }
void Pred16Dc128(uint8_t* dst, int stride) { Fill<16>(dst, stride, 128); }
// Fits a sloping plane to the border. At i 7 both sums reach the above-left sample, as top[-1] and
// as dst[-stride - 1], so the row above, the left column and that corner must all exist.
void Pred16Plane(uint8_t* dst, int stride) {
  const uint8_t* top = dst - stride;
  int h = 0, v = 0;
  for (int i = 0; i < 8; ++i) {
    h += (i + 1) * (top[8 + i] - top[6 - i]);
    v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
  }
  int aa = 16 * (dst[15 * stride - 1] + top[15]);
  // Slope per column in 1/32 sample. A top row rising by 1 per sample gives h = 2 x 204 = 408 and
  // b = (2040 + 32) >> 6 = 32, exactly one sample per column.
  int b = (5 * h + 32) >> 6;
  int c = (5 * v + 32) >> 6;
  // The plane is centred on position (7, 7), where it is the mean of the two far ends of the
  // border. Away from there it can leave 0..255, hence the clip.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) dst[y * stride + x] = Clip1((aa + b * (x - 7) + c * (y - 7) + 16) >> 5);
}

// Chroma DC: each 4x4 quarter from its own neighbours; the upper right
// quarter prefers the row above, the lower left the column on the left.
// top and left tell which neighbours exist.
void PredChromaDcSides(uint8_t* dst, int stride, bool top, bool left) {
  // A missing side is not read at all; its zero sums are not used below either, because each
  // choice tests top and left again.
  const int t0 = top ? SumTop(dst, stride, 4) : 0, t1 = top ? SumTop(dst + 4, stride, 4) : 0;
  const int l0 = left ? SumLeft(dst, stride, 4) : 0, l1 = left ? SumLeft(dst + 4 * stride, stride, 4) : 0;
  int v[2][2];  // [by][bx]
  for (int b = 0; b < 2; ++b) {
    // b 0 is the upper left quarter with t0 and l0, b 1 the lower right with t1 and l1. With both
    // sides present 8 samples are averaged, with one side 4.
    const int st = b ? t1 : t0, sl = b ? l1 : l0;
    // The corner quarters of this diagonal use both sides.
    v[b][b] = top && left ? (st + sl + 4) >> 3 : (left ? (sl + 2) >> 2 : (top ? (st + 2) >> 2 : 128));
  }
  // With both neighbours present these two quarters still use one side only, the one they touch,
  // and fall back to the other side when it is missing.
  v[0][1] = top ? (t1 + 2) >> 2 : (left ? (l0 + 2) >> 2 : 128);
  v[1][0] = left ? (l1 + 2) >> 2 : (top ? (t0 + 2) >> 2 : 128);
  for (int by = 0; by < 2; ++by) {
    uint8_t row[8];
    std::memset(row, v[by][0], 4);
    std::memset(row + 4, v[by][1], 4);
    for (int y = 0; y < 4; ++y) std::memcpy(dst + (by * 4 + y) * stride, row, 8);
  }
}
void PredChromaDc(uint8_t* dst, int stride) { PredChromaDcSides(dst, stride, true, true); }
void PredChromaDcLeft(uint8_t* dst, int stride) { PredChromaDcSides(dst, stride, false, true); }
void PredChromaDcTop(uint8_t* dst, int stride) { PredChromaDcSides(dst, stride, true, false); }
void PredChromaDc128(uint8_t* dst, int stride) { Fill<8>(dst, stride, 128); }
// The same plane for 8 samples, centred on (3, 3). The factor 34 replaces 5 because h sums fewer
// terms: a ramp of 1 per sample gives h 60 and b = (2040 + 32) >> 6 = 32 again.
void PredChromaPlane(uint8_t* dst, int stride) {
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
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = Clip1((aa + b * (x - 3) + c * (y - 3) + 16) >> 5);
}

// --- Intra 4x4 --------------------------------------------------------------

// Neighbours as ints: T[-1] = L[-1] is the above-left sample; one spare
// entry in front keeps every index the modes compute inside the arrays.
struct Edge4 {
  // Index k of T() and L() is stored at k + 2. Entry 0 stays zero as the spare one, entry 1 is the
  // above-left sample in both arrays.
  int t[10] = {}, l[6] = {};
  int* T() { return t + 2; }
  int* L() { return l + 2; }
  Edge4(const uint8_t* top, const uint8_t* left) {
    for (int i = -1; i < 8; ++i) t[i + 2] = top[i];
    l[1] = top[-1];
    for (int i = 0; i < 4; ++i) l[i + 2] = left[i];
  }
};

// The cast needs no clip, since the modes that use it produce rounded means of samples.
void Store4(uint8_t* dst, int stride, const int (*p)[4]) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst[y * stride + x] = static_cast<uint8_t>(p[y][x]);
}

void Pred4Vertical(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, top, 4);
}
void Pred4Horizontal(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  for (int y = 0; y < 4; ++y) std::memset(dst + y * stride, left[y], 4);
}
void Pred4DcValue(uint8_t* dst, int stride, int v) {
  for (int y = 0; y < 4; ++y) std::memset(dst + y * stride, v, 4);
}
void Pred4Dc(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Pred4DcValue(dst, stride, (top[0] + top[1] + top[2] + top[3] + left[0] + left[1] + left[2] + left[3] + 4) >> 3);
}
void Pred4DcLeft(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Pred4DcValue(dst, stride, (left[0] + left[1] + left[2] + left[3] + 2) >> 2);
}
void Pred4DcTop(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Pred4DcValue(dst, stride, (top[0] + top[1] + top[2] + top[3] + 2) >> 2);
}
void Pred4Dc128(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) { Pred4DcValue(dst, stride, 128); }
void Pred4DiagDownLeft(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  // Each down-left diagonal shares x + y and so one value. The last sample would need T[8], which
  // does not exist, so T[7] counts three times there.
  Edge4 e(top, left);
  const int* T = e.T();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      p[y][x] = (x == 3 && y == 3) ? (T[6] + 3 * T[7] + 2) >> 2 : (T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2;
  Store4(dst, stride, p);
}
void Pred4DiagDownRight(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Edge4 e(top, left);
  const int *T = e.T(), *L = e.L();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Samples with equal x - y share a value. For x 1, y 0 it is T[-1] + 2 T[0] + T[1]; below
      // the main diagonal the left column takes over, and the diagonal itself is centred on the
      // corner.
      if (x > y)
        p[y][x] = (T[x - y - 2] + 2 * T[x - y - 1] + T[x - y] + 2) >> 2;
      else if (x < y)
        p[y][x] = (L[y - x - 2] + 2 * L[y - x - 1] + L[y - x] + 2) >> 2;
      else
        p[y][x] = (T[0] + 2 * T[-1] + L[0] + 2) >> 2;
    }
  Store4(dst, stride, p);
}
void Pred4VerticalRight(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Edge4 e(top, left);
  const int *T = e.T(), *L = e.L();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // z counts half-sample steps from the corner. Even values average two samples of the top row
      // and odd ones filter three; -1 wraps round the corner, and -2 and -3, found only in column
      // 0, come from the left column.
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
  Store4(dst, stride, p);
}
void Pred4HorizontalDown(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Edge4 e(top, left);
  const int *T = e.T(), *L = e.L();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Pred4VerticalRight with x and y, and T and L, exchanged; a change to one of them normally
      // belongs in both.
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
  Store4(dst, stride, p);
}
void Pred4VerticalLeft(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Edge4 e(top, left);
  const int* T = e.T();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Even rows average two samples, odd rows filter three, and every second row moves one
      // sample to the right. The largest i is 4, so T[6] is the last one read.
      int i = x + (y >> 1);
      p[y][x] = !(y & 1) ? (T[i] + T[i + 1] + 1) >> 1 : (T[i] + 2 * T[i + 1] + T[i + 2] + 2) >> 2;
    }
  Store4(dst, stride, p);
}
void Pred4HorizontalUp(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left) {
  Edge4 e(top, left);
  const int* L = e.L();
  int p[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // z grows by 1 per column and 2 per row as the prediction walks down the left column. At z 5
      // the filter would need a sample below L[3], so L[3] stands in for it, and beyond that it
      // fills the rest.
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
  Store4(dst, stride, p);
}

// --- Deblocking -------------------------------------------------------------

// One luma line across the edge: xs steps across it.
inline void LumaLine(uint8_t* pix, int xs, int alpha, int beta, int tc0) {
  // The originals are copied before anything is written, so the p1 and q1 updates below still use
  // the unfiltered p0 and q0.
  const int p0 = pix[-xs], p1 = pix[-2 * xs], p2 = pix[-3 * xs];
  const int q0 = pix[0], q1 = pix[xs], q2 = pix[2 * xs];
  // A line is filtered only if its step is below alpha and both sides are smooth to within beta; a
  // larger step is taken for picture content and kept.
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  // Each smooth side widens the limit by one, so tc0 2 allows up to 4.
  const int tc = tc0 + (ap < beta) + (aq < beta);
  // For p1 = p0 = 60 and q0 = q1 = 68 this is (32 - 8 + 4) >> 3 = 3, so with tc 4 the edge becomes
  // 63 and 65.
  const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  // The clip is needed because p1 - q1 also feeds delta: p1 = p0 = q0 = 255 with q1 247 gives
  // delta 1, and p0 would become 256.
  pix[-xs] = Clip1(p0 + delta);
  pix[0] = Clip1(q0 - delta);
  // p1 moves at most tc0 towards the mean of p2 and the edge average. It cannot pass the range of
  // those samples, so the cast needs no clip, and with tc0 0 it stays as it is.
  if (ap < beta) pix[-2 * xs] = static_cast<uint8_t>(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
  if (aq < beta) pix[xs] = static_cast<uint8_t>(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
}

inline void LumaLineStrong(uint8_t* pix, int xs, int alpha, int beta) {
  const int p0 = pix[-xs], p1 = pix[-2 * xs], p2 = pix[-3 * xs];
  const int q0 = pix[0], q1 = pix[xs], q2 = pix[2 * xs];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  const int p3 = pix[-4 * xs], q3 = pix[3 * xs];
  // The long filter, which changes three samples per side, is kept for small steps: alpha 40
  // allows differences up to 11.
  const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (ap < beta && small) {
    pix[-xs] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    pix[-2 * xs] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    pix[-3 * xs] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  // Judged separately from the p side and computed from the original samples, so the writes above
  // do not affect it.
  if (aq < beta && small) {
    pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    pix[xs] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    pix[2 * xs] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

template <int Dir>
void LumaEdge(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0) {
  // Dir 0 is a vertical edge: step across it by 1 and along it by stride. Dir 1 swaps the two.
  const int xs = Dir == 0 ? 1 : stride, ys = Dir == 0 ? stride : 1;
  for (int i = 0; i < 16; ++i, pix += ys)
    if (tc0[i >> 2] >= 0) LumaLine(pix, xs, alpha, beta, tc0[i >> 2]);
}
template <int Dir>
void LumaEdgeStrong(uint8_t* pix, int stride, int alpha, int beta) {
  const int xs = Dir == 0 ? 1 : stride, ys = Dir == 0 ? stride : 1;
  for (int i = 0; i < 16; ++i, pix += ys) LumaLineStrong(pix, xs, alpha, beta);
}

// Chroma reads two samples per side and changes only p0 and q0. With strong set tc0 is ignored and
// the short bS 4 form is used.
inline void ChromaLine(uint8_t* pix, int xs, int alpha, int beta, int tc0, bool strong) {
  const int p0 = pix[-xs], p1 = pix[-2 * xs];
  const int q0 = pix[0], q1 = pix[xs];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  if (strong) {
    pix[-xs] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  } else {
    // The extra 1 lets a line with tc0 0 still move by one step.
    const int tc = tc0 + 1;
    const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
    pix[-xs] = Clip1(p0 + delta);
    pix[0] = Clip1(q0 - delta);
  }
}

template <int Dir>
void ChromaEdge(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0) {
  const int xs = Dir == 0 ? 1 : stride, ys = Dir == 0 ? stride : 1;
  // One tc0 entry covers two chroma lines, and the same entry drives Cb and Cr.
  for (int i = 0; i < 8; ++i)
    if (tc0[i >> 1] >= 0) {
      ChromaLine(cb + i * ys, xs, alpha, beta, tc0[i >> 1], false);
      ChromaLine(cr + i * ys, xs, alpha, beta, tc0[i >> 1], false);
    }
}
template <int Dir>
void ChromaEdgeStrong(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  const int xs = Dir == 0 ? 1 : stride, ys = Dir == 0 ? stride : 1;
  for (int i = 0; i < 8; ++i) {
    ChromaLine(cb + i * ys, xs, alpha, beta, 0, true);
    ChromaLine(cr + i * ys, xs, alpha, beta, 0, true);
  }
}

}  // namespace

// Assigns every slot of the table, which is what lets the later levels replace only the functions
// they have. Slots added to Dsp need an entry here first.
void DspInitPlain(Dsp* d) {
  d->level = kCpuPlain;
  FillLuma<16>(d, 0);
  FillLuma<8>(d, 1);
  FillLuma<4>(d, 2);
  d->chroma_mc[0] = ChromaMc<8>;
  d->chroma_mc[1] = ChromaMc<4>;
  d->chroma_mc[2] = ChromaMc<2>;
  d->add_residual = AddResidual;
  d->add_dc = AddDc;
  d->pred16x16[kPredVertical] = PredVertical<16>;
  d->pred16x16[kPredHorizontal] = PredHorizontal<16>;
  d->pred16x16[kPredDc] = Pred16Dc;
  d->pred16x16[kPredDcLeft] = Pred16DcLeft;
  d->pred16x16[kPredDcTop] = Pred16DcTop;
  d->pred16x16[kPredDc128] = Pred16Dc128;
  d->pred16x16[kPredPlane] = Pred16Plane;
  d->pred_chroma[kPredVertical] = PredVertical<8>;
  d->pred_chroma[kPredHorizontal] = PredHorizontal<8>;
  d->pred_chroma[kPredDc] = PredChromaDc;
  d->pred_chroma[kPredDcLeft] = PredChromaDcLeft;
  d->pred_chroma[kPredDcTop] = PredChromaDcTop;
  d->pred_chroma[kPredDc128] = PredChromaDc128;
  d->pred_chroma[kPredPlane] = PredChromaPlane;
  // Slots 0 to 8 are the mode numbers themselves, so their order is fixed.
  d->pred4x4[0] = Pred4Vertical;
  d->pred4x4[1] = Pred4Horizontal;
  d->pred4x4[2] = Pred4Dc;
  d->pred4x4[3] = Pred4DiagDownLeft;
  d->pred4x4[4] = Pred4DiagDownRight;
  d->pred4x4[5] = Pred4VerticalRight;
  d->pred4x4[6] = Pred4HorizontalDown;
  d->pred4x4[7] = Pred4VerticalLeft;
  d->pred4x4[8] = Pred4HorizontalUp;
  d->pred4x4[kPred4x4DcLeft] = Pred4DcLeft;
  d->pred4x4[kPred4x4DcTop] = Pred4DcTop;
  d->pred4x4[kPred4x4Dc128] = Pred4Dc128;
  d->luma_edge[0] = LumaEdge<0>;
  d->luma_edge[1] = LumaEdge<1>;
  d->luma_edge_strong[0] = LumaEdgeStrong<0>;
  d->luma_edge_strong[1] = LumaEdgeStrong<1>;
  d->chroma_edge[0] = ChromaEdge<0>;
  d->chroma_edge[1] = ChromaEdge<1>;
  d->chroma_edge_strong[0] = ChromaEdgeStrong<0>;
  d->chroma_edge_strong[1] = ChromaEdgeStrong<1>;
}

}  // namespace h264
