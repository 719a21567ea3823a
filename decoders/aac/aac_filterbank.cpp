// Inverse MDCT (a DCT-IV over a half-length complex FFT), windowing,
// overlap-add and the 16-bit output.
#include <cstdint>

#include "aac_internal.h"
#include "aac_tables.h"

namespace aac {
namespace {

// High word of the product, rounded: the bias of truncation would add up
// over the passes.
inline int32_t MulHiR(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b + (INT64_C(1) << 31)) >> 32);
}

// A quarter of the product with a 31-fractional-bit twiddle, rounded once.
inline int32_t MulQuarter(int32_t a, int32_t w) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * w + (INT64_C(1) << 32)) >> 33);
}

inline int32_t Half(int32_t v) { return (v + 1) >> 1; }
inline int32_t Quarter(int32_t v) { return (v + 2) >> 2; }

// In-place complex FFT of |len| points (interleaved re, im) whose input is in
// bit-reversed order, as radix-4 passes over pairs of radix-2 levels. 512
// points: an unscaled radix-2 pass, then four radix-4 passes that divide by
// 4; 64 points: a radix-4 pass that halves, then two that divide by 4. The
// result is the DFT divided by len / 2. Twiddles exp(-2 pi i m / len) carry
// 31 fractional bits; each product keeps a quarter of its value.
void Fft(int32_t* x, int len, const int32_t (*tw)[2]) {
  int h;
  if (len == 512) {
    for (int i = 0; i < len; i += 2) {
      int32_t* a = x + 2 * i;
      const int32_t ar = a[0], ai = a[1], br = a[2], bi = a[3];
      a[0] = ar + br;
      a[1] = ai + bi;
      a[2] = ar - br;
      a[3] = ai - bi;
    }
    h = 2;
  } else {
    for (int i = 0; i < len; i += 4) {
      int32_t* a = x + 2 * i;
      const int32_t a0r = Half(a[0]), a0i = Half(a[1]), a1r = Half(a[2]), a1i = Half(a[3]);
      const int32_t a2r = Half(a[4]), a2i = Half(a[5]), a3r = Half(a[6]), a3i = Half(a[7]);
      const int32_t t0r = a0r + a1r, t0i = a0i + a1i, t1r = a0r - a1r, t1i = a0i - a1i;
      const int32_t t2r = a2r + a3r, t2i = a2i + a3i, t3r = a2r - a3r, t3i = a2i - a3i;
      a[0] = t0r + t2r;
      a[1] = t0i + t2i;
      a[2] = t1r + t3i;
      a[3] = t1i - t3r;
      a[4] = t0r - t2r;
      a[5] = t0i - t2i;
      a[6] = t1r - t3i;
      a[7] = t1i + t3r;
    }
    h = 4;
  }
  for (; 4 * h <= len; h *= 4) {
    const int step = len / (4 * h);
    for (int j = 0; j < len; j += 4 * h) {
      int32_t* p0 = x + 2 * j;
      int32_t* p1 = p0 + 2 * h;
      int32_t* p2 = p1 + 2 * h;
      int32_t* p3 = p2 + 2 * h;
      for (int k = 0; k < h; ++k) {
        const int32_t* w1 = tw[2 * k * step];
        const int32_t* w2 = tw[k * step];
        const int32_t* w3 = tw[3 * k * step];
        const int32_t a0r = Quarter(p0[2 * k]), a0i = Quarter(p0[2 * k + 1]);
        const int32_t b1r = p1[2 * k], b1i = p1[2 * k + 1];
        const int32_t b2r = p2[2 * k], b2i = p2[2 * k + 1];
        const int32_t b3r = p3[2 * k], b3i = p3[2 * k + 1];
        const int32_t x1r = MulQuarter(b1r, w1[0]) - MulQuarter(b1i, w1[1]), x1i = MulQuarter(b1r, w1[1]) + MulQuarter(b1i, w1[0]);
        const int32_t x2r = MulQuarter(b2r, w2[0]) - MulQuarter(b2i, w2[1]), x2i = MulQuarter(b2r, w2[1]) + MulQuarter(b2i, w2[0]);
        const int32_t x3r = MulQuarter(b3r, w3[0]) - MulQuarter(b3i, w3[1]), x3i = MulQuarter(b3r, w3[1]) + MulQuarter(b3i, w3[0]);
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
}

// DCT-IV of n coefficients scaled so that the unfolded result is the
// standard's inverse transform output with 4 fractional bits (for 5-bit
// input). The input is scaled by 2^-shift on the way in and back on the way
// out. |out| receives 2n time samples.
void Imdct(const Tables& t, const int32_t* in, int n, int shift, int32_t* scratch, int32_t* out) {
  const bool is_long = n == 1024;
  const int half = n / 2;
  const int32_t(*pre)[2] = is_long ? t.pre_long : t.pre_short;
  const int32_t(*post)[2] = is_long ? t.post_long : t.post_short;
  for (int k = 0; k < half; ++k) {
    // Block floating point: exactly 4 bits of headroom going in.
    const int32_t a = shift >= 0 ? in[2 * k] >> shift : static_cast<int32_t>(static_cast<uint32_t>(in[2 * k]) << -shift);
    const int32_t b = shift >= 0 ? in[n - 1 - 2 * k] >> shift
                                 : static_cast<int32_t>(static_cast<uint32_t>(in[n - 1 - 2 * k]) << -shift);
    const int32_t c = pre[k][0], s = pre[k][1];
    const int r = is_long ? t.bitrev512[k] : t.bitrev64[k];
    scratch[2 * r] = MulHiR(a, c) - MulHiR(b, s);
    scratch[2 * r + 1] = MulHiR(a, s) + MulHiR(b, c);
  }
  Fft(scratch, half, is_long ? t.fft512 : t.fft64);
  // y[2k] = Re(u), y[n-1-2k] = -Im(u), unfolded into 2n samples:
  // x[j] = y[j + n/2] for j < n/2, -y[3n/2 - 1 - j] up to 3n/2, -y[j - 3n/2] after.
  const int32_t lim = 1 << 30;
  for (int k = 0; k < half; ++k) {
    const int32_t zr = scratch[2 * k], zi = scratch[2 * k + 1];
    const int32_t c = post[k][0], s = post[k][1];
    int32_t ye = MulHiR(zr, c) - MulHiR(zi, s);
    int32_t yo = -(MulHiR(zr, s) + MulHiR(zi, c));
    if (shift > 0) {
      const int64_t e = static_cast<int64_t>(ye) * (1 << shift), o = static_cast<int64_t>(yo) * (1 << shift);
      ye = static_cast<int32_t>(e > lim ? lim : (e < -lim ? -lim : e));
      yo = static_cast<int32_t>(o > lim ? lim : (o < -lim ? -lim : o));
    } else if (shift < 0) {
      const int r = -shift;
      ye = static_cast<int32_t>((static_cast<int64_t>(ye) + (INT64_C(1) << (r - 1))) >> r);
      yo = static_cast<int32_t>((static_cast<int64_t>(yo) + (INT64_C(1) << (r - 1))) >> r);
    }
    // Place y[m] for m = 2k and m = n - 1 - 2k.
    const int idx[2] = {2 * k, n - 1 - 2 * k};
    const int32_t val[2] = {ye, yo};
    for (int i = 0; i < 2; ++i) {
      const int m = idx[i];
      const int32_t v = val[i];
      if (m >= half) out[m - half] = v;            // j = m - n/2 < n/2
      out[3 * half - 1 - m] = -v;                  // j in [n/2, 3n/2)
      if (m < half) out[m + 3 * half] = -v;        // j in [3n/2, 2n)
    }
  }
}

inline int16_t Pcm(int64_t v) {
  v = (v + 4) >> 3;
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

void FilterbankOutput(Work& w, Channel& ch, int slot, int16_t* pcm, int step) {
  const Tables& t = GetTables();
  const IcsInfo& ics = ch.ics;
  const int h = Headroom(ch.spec, 1024);
  ch.headroom = h;
  // Positive: the input is shifted down (and the output back up with
  // saturation); negative: the input is raised to use the full width.
  const int shift = h == 31 ? 0 : 4 - h;
  int32_t* overlap = w.overlap[slot];
  const int prev = w.prev_shape[slot];
  const int cur = ics.window_shape;
  const int32_t* lw_prev = t.long_window[prev];
  const int32_t* lw_cur = t.long_window[cur];
  const int32_t* sw_prev = t.short_window[prev];
  const int32_t* sw_cur = t.short_window[cur];
  int32_t* x = w.time;

  if (ics.window_sequence == kEightShort) {
    // Eight short blocks overlap into one frame: samples 448.. of the frame.
    int32_t buf[2048] = {0};
    for (int win = 0; win < 8; ++win) {
      Imdct(t, ch.spec + win * 128, 128, shift, w.fft, x);
      const int32_t* rise = win == 0 ? sw_prev : sw_cur;
      int32_t* dst = buf + 448 + win * 128;
      for (int n = 0; n < 128; ++n) dst[n] += MulHiR(x[n], rise[n]);
      for (int n = 0; n < 128; ++n) dst[128 + n] += MulHiR(x[128 + n], sw_cur[127 - n]);
    }
    for (int n = 0; n < 1024; ++n) {
      pcm[slot + n * step] = Pcm(static_cast<int64_t>(overlap[n]) + buf[n]);
      overlap[n] = buf[1024 + n];
    }
  } else {
    Imdct(t, ch.spec, 1024, shift, w.fft, x);
    const int seq = ics.window_sequence;
    for (int n = 0; n < 1024; ++n) {
      int32_t v;
      if (seq == kLongStop) {
        if (n < 448)
          v = 0;
        else if (n < 576)
          v = MulHiR(x[n], sw_prev[n - 448]);
        else
          v = x[n] >> 1;
      } else {
        v = MulHiR(x[n], lw_prev[n]);
      }
      pcm[slot + n * step] = Pcm(static_cast<int64_t>(overlap[n]) + v);
    }
    for (int n = 0; n < 1024; ++n) {
      const int32_t s = x[1024 + n];
      int32_t v;
      if (seq == kLongStart) {
        if (n < 448)
          v = s >> 1;
        else if (n < 576)
          v = MulHiR(s, sw_cur[127 - (n - 448)]);
        else
          v = 0;
      } else {
        v = MulHiR(s, lw_cur[1023 - n]);
      }
      overlap[n] = v;
    }
  }
  w.prev_shape[slot] = static_cast<uint8_t>(cur);
}

}  // namespace aac
