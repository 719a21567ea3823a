// Plain filterbank kernels: the fixed-point arithmetic every vector kernel
// must reproduce.
#include "aac_dsp.h"

namespace aac {
namespace {

// High word of the product, rounded: the bias of truncation would add up
// over the passes.
inline int32_t MulHiR(int32_t a, int32_t b) {
  // A tie rounds up, and even two INT32_MIN operands fit: 2^62 becomes 2^30. A factor near 2^31
  // therefore returns about half of the other operand.
  return static_cast<int32_t>((static_cast<int64_t>(a) * b + (INT64_C(1) << 31)) >> 32);
}

// A quarter of the product with a 31-fractional-bit twiddle, rounded once.
inline int32_t MulQuarter(int32_t a, int32_t w) {
  // For a = 6 and w = 2^30 (one half), the sum is 10 * 2^30 and the shift gives 1, the rounded
  // value of 0.75.
  return static_cast<int32_t>((static_cast<int64_t>(a) * w + (INT64_C(1) << 32)) >> 33);
}

// Ties go up: 6 gives 2, -6 gives -1. v must not exceed INT32_MAX - 2, or the addition overflows.
inline int32_t Quarter(int32_t v) { return (v + 2) >> 2; }

// len counts complex points. Nothing is scaled here, so values may double and the input needs a
// spare bit.
void Radix2(int32_t* x, int len) {
  for (int i = 0; i < len; i += 2) {
    int32_t* a = x + 2 * i;
    const int32_t ar = a[0], ai = a[1], br = a[2], bi = a[3];
    a[0] = ar + br;
    a[1] = ai + bi;
    a[2] = ar - br;
    a[3] = ai - bi;
  }
}

// Joins four blocks of h points into one of 4h. Bit-reversed input makes p0 pair with p1 and p2
// with p3 before the two results combine. tw holds 3h entries, h for each of p1, p2 and p3.
void FftPass(int32_t* x, int len, int h, const int32_t (*tw)[2]) {
  for (int j = 0; j < len; j += 4 * h) {
    int32_t* p0 = x + 2 * j;
    int32_t* p1 = p0 + 2 * h;
    int32_t* p2 = p1 + 2 * h;
    int32_t* p3 = p2 + 2 * h;
    for (int k = 0; k < h; ++k) {
      const int32_t* w1 = tw[k];
      const int32_t* w2 = tw[h + k];
      const int32_t* w3 = tw[2 * h + k];
      // p0 has no twiddle but is still quartered, to match the scale of the three products it is
      // added to.
      const int32_t a0r = Quarter(p0[2 * k]), a0i = Quarter(p0[2 * k + 1]);
      const int32_t b1r = p1[2 * k], b1i = p1[2 * k + 1];
      const int32_t b2r = p2[2 * k], b2i = p2[2 * k + 1];
      const int32_t b3r = p3[2 * k], b3i = p3[2 * k + 1];
      const int32_t x1r = MulQuarter(b1r, w1[0]) - MulQuarter(b1i, w1[1]),
                    x1i = MulQuarter(b1r, w1[1]) + MulQuarter(b1i, w1[0]);
      const int32_t x2r = MulQuarter(b2r, w2[0]) - MulQuarter(b2i, w2[1]),
                    x2i = MulQuarter(b2r, w2[1]) + MulQuarter(b2i, w2[0]);
      const int32_t x3r = MulQuarter(b3r, w3[0]) - MulQuarter(b3i, w3[1]),
                    x3i = MulQuarter(b3r, w3[1]) + MulQuarter(b3i, w3[0]);
      const int32_t t0r = a0r + x1r, t0i = a0i + x1i, t1r = a0r - x1r, t1i = a0i - x1i;
      const int32_t t2r = x2r + x3r, t2i = x2i + x3i, t3r = x2r - x3r, t3i = x2i - x3i;
      p0[2 * k] = t0r + t2r;
      p0[2 * k + 1] = t0i + t2i;
      p2[2 * k] = t0r - t2r;
      p2[2 * k + 1] = t0i - t2i;
      // t1 - i t3 and t1 + i t3
      p1[2 * k] = t1r + t3i;
      p1[2 * k + 1] = t1i - t3r;
      p3[2 * k] = t1r - t3i;
      p3[2 * k + 1] = t1i + t3r;
    }
  }
}

// Folds n real values into n / 2 complex ones, taking even positions from the front and odd ones
// from the back. Writing through bitrev gives the FFT its input order, so out must not overlap in.
void PreRotate(const int32_t* in, int n, int shift, const int32_t (*pre)[2], const uint16_t* bitrev, int32_t* out) {
  for (int k = 0; k < n / 2; ++k) {
    // Block floating point: exactly 4 bits of headroom going in.
    const int32_t a =
        shift >= 0 ? in[2 * k] >> shift : static_cast<int32_t>(static_cast<uint32_t>(in[2 * k]) << -shift);
    // The left shift goes through unsigned because shifting a negative signed value left may be
    // undefined.
    const int32_t b = shift >= 0 ? in[n - 1 - 2 * k] >> shift
                                 : static_cast<int32_t>(static_cast<uint32_t>(in[n - 1 - 2 * k]) << -shift);
    const int32_t c = pre[k][0], s = pre[k][1];
    const int r = bitrev[k];
    out[2 * r] = MulHiR(a, c) - MulHiR(b, s);
    out[2 * r + 1] = MulHiR(a, s) + MulHiR(b, c);
  }
}

void PostRotate(const int32_t* z, int half, const int32_t (*post)[2], int shift, int32_t* ye_out, int32_t* yo_out) {
  const int32_t lim = 1 << 30;
  for (int k = 0; k < half; ++k) {
    const int32_t zr = z[2 * k], zi = z[2 * k + 1];
    const int32_t c = post[k][0], s = post[k][1];
    int32_t ye = MulHiR(zr, c) - MulHiR(zi, s);
    int32_t yo = -(MulHiR(zr, s) + MulHiR(zi, c));
    if (shift > 0) {
      // Widened so that the clamp sees the true value, not a wrapped one.
      const int64_t e = static_cast<int64_t>(ye) * (1 << shift), o = static_cast<int64_t>(yo) * (1 << shift);
      ye = static_cast<int32_t>(e > lim ? lim : (e < -lim ? -lim : e));
      yo = static_cast<int32_t>(o > lim ? lim : (o < -lim ? -lim : o));
    } else if (shift < 0) {
      const int r = -shift;
      ye = static_cast<int32_t>((static_cast<int64_t>(ye) + (INT64_C(1) << (r - 1))) >> r);
      yo = static_cast<int32_t>((static_cast<int64_t>(yo) + (INT64_C(1) << (r - 1))) >> r);
    }
    ye_out[k] = ye;
    yo_out[k] = yo;
  }
}

void MulHiRArray(int32_t* out, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; ++i) out[i] = MulHiR(x[i], w[i]);
}
// Sums wrap rather than saturate, so the caller must leave room for overlapping windows.
void MulHiRAddArray(int32_t* acc, const int32_t* x, const int32_t* w, int n) {
  for (int i = 0; i < n; ++i) acc[i] += MulHiR(x[i], w[i]);
}

void PcmOut(int16_t* pcm, int step, const int32_t* overlap, const int32_t* v, int n) {
  for (int i = 0; i < n; ++i) {
    // The sum is 64-bit because two int32 values can overflow. Adding 4 rounds away the 3
    // fractional bits: 12 gives 2.
    const int64_t s = (static_cast<int64_t>(overlap[i]) + v[i] + 4) >> 3;
    pcm[i * step] = static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
  }
}

// Returns how far every value can be shifted left without overflow. ORing keeps the highest set
// bit of the largest magnitude: for a lone 5, lz is 29 and the result 28.
int Headroom(const int32_t* v, int n) {
  uint32_t acc = 0;
  // ~x for negative x, x otherwise, without a branch (the loop vectorises).
  for (int i = 0; i < n; ++i) acc |= static_cast<uint32_t>(v[i] ^ (v[i] >> 31));
  // Reached when all values are 0 or -1; the loop below would never end on zero.
  if (acc == 0) return 31;
  int lz = 0;
  while (!(acc & 0x80000000u)) {
    acc <<= 1;
    ++lz;
  }
  return lz - 1;
}

}  // namespace

void DspInitPlain(Dsp* d) {
  d->level = kCpuPlain;
  d->fft_radix2 = Radix2;
  d->fft_pass = FftPass;
  d->pre_rotate = PreRotate;
  d->post_rotate = PostRotate;
  d->mul_hi_r = MulHiRArray;
  d->mul_hi_r_add = MulHiRAddArray;
  d->pcm_out = PcmOut;
  d->headroom = Headroom;
}

void DspInit(Dsp* d, CpuLevel level) {
  DspInitPlain(d);
#if defined(__i386__) || defined(__x86_64__)
  // Runs after the plain setup because it leaves headroom unset; later calls override earlier
  // ones.
  if (level >= kCpuSse41) DspInitSse41(d);
  if (level >= kCpuAvx2) DspInitAvx2(d);
#endif
}

}  // namespace aac
