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

// In-place complex FFT of |len| points (interleaved re, im) whose input is in
// bit-reversed order. The first pass is unscaled, every later pass halves,
// so the result is the DFT divided by len / 2.
void Fft(int32_t* x, int len, const int32_t (*tw)[2]) {
  for (int i = 0; i < len; i += 2) {
    int32_t* a = x + 2 * i;
    const int32_t ar = a[0], ai = a[1], br = a[2], bi = a[3];
    a[0] = ar + br;
    a[1] = ai + bi;
    a[2] = ar - br;
    a[3] = ai - bi;
  }
  for (int size = 4; size <= len; size <<= 1) {
    const int half = size >> 1;
    const int step = len / size;
    for (int j = 0; j < len; j += size) {
      int32_t* a = x + 2 * j;
      int32_t* b = x + 2 * (j + half);
      for (int k = 0; k < half; ++k) {
        const int32_t wr = tw[k * step][0], wi = tw[k * step][1];
        const int32_t br = b[2 * k], bi = b[2 * k + 1];
        const int32_t tr = MulHiR(br, wr) - MulHiR(bi, wi);
        const int32_t ti = MulHiR(br, wi) + MulHiR(bi, wr);
        const int32_t ar = (a[2 * k] + 1) >> 1, ai = (a[2 * k + 1] + 1) >> 1;
        a[2 * k] = ar + tr;
        a[2 * k + 1] = ai + ti;
        b[2 * k] = ar - tr;
        b[2 * k + 1] = ai - ti;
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
