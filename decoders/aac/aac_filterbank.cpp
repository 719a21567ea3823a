// Inverse MDCT (a DCT-IV over a half-length complex FFT), windowing,
// overlap-add and the 16-bit output.
#include <cstdint>
#include <cstring>

#include "aac_dsp.h"
#include "aac_internal.h"
#include "aac_tables.h"

namespace aac {
namespace {

inline int32_t Half(int32_t v) { return (v + 1) >> 1; }

// In-place complex FFT of |len| points (interleaved re, im) whose input is in
// bit-reversed order, as radix-4 passes over pairs of radix-2 levels. 512
// points: an unscaled radix-2 pass, then four radix-4 passes that divide by
// 4; 64 points: a radix-4 pass that halves, then two that divide by 4. The
// result is the DFT divided by len / 2. Twiddles exp(-2 pi i m / len) carry
// 31 fractional bits; each product keeps a quarter of its value.
void Fft(const Dsp& dsp, int32_t* x, int len, const int32_t (*tw)[2]) {
  int h;
  if (len == 512) {
    dsp.fft_radix2(x, len);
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
    dsp.fft_pass(x, len, h, tw);
    tw += 3 * h;
  }
}
// DCT-IV of n coefficients scaled so that the unfolded result is the
// standard's inverse transform output with 4 fractional bits (for 5-bit
// input). The input is scaled by 2^-shift on the way in and back on the way
// out. |out| receives 2n time samples.
void Imdct(const Dsp& dsp, const Tables& t, const int32_t* in, int n, int shift, int32_t* scratch, int32_t* out) {
  const bool is_long = n == 1024;
  const int half = n / 2;
  dsp.pre_rotate(in, n, shift, is_long ? t.pre_long : t.pre_short, is_long ? t.bitrev512 : t.bitrev64, scratch);
  Fft(dsp, scratch, half, is_long ? t.pass512 : t.pass64);
  int32_t even[512], odd[512];
  dsp.post_rotate(scratch, half, is_long ? t.post_long : t.post_short, shift, even, odd);
  // y[2k] = even[k], y[n-1-2k] = odd[k], unfolded into 2n samples:
  // x[j] = y[j + n/2] for j < n/2, -y[3n/2 - 1 - j] up to 3n/2, -y[j - 3n/2]
  // after; each quarter taken as pairs of an even and an odd position.
  const int quarter = half / 2;
  for (int m = 0; m < quarter; ++m) {
    out[2 * m] = even[quarter + m];
    out[2 * m + 1] = odd[quarter - 1 - m];
  }
  int32_t* mid = out + half;
  for (int m = 0; m < half; ++m) {
    mid[2 * m] = -odd[m];
    mid[2 * m + 1] = -even[half - 1 - m];
  }
  int32_t* last = out + 3 * half;
  for (int m = 0; m < quarter; ++m) {
    last[2 * m] = -even[m];
    last[2 * m + 1] = -odd[half - 1 - m];
  }
}

}  // namespace

void FilterbankOutput(Work& w, Channel& ch, int slot, int16_t* pcm, int step) {
  const Tables& t = GetTables();
  const Dsp& dsp = w.dsp;
  const IcsInfo& ics = ch.ics;
  const int h = dsp.headroom(ch.spec, 1024);
  ch.headroom = h;
  // Positive: the input is shifted down (and the output back up with
  // saturation); negative: the input is raised to use the full width.
  const int shift = h == 31 ? 0 : 4 - h;
  int32_t* overlap = w.overlap[slot];
  const int prev = w.prev_shape[slot];
  const int cur = ics.window_shape;
  int32_t* x = w.time;

  if (ics.window_sequence == kEightShort) {
    // Eight short blocks overlap into one frame: samples 448.. of the frame.
    int32_t buf[2048] = {0};
    for (int win = 0; win < 8; ++win) {
      Imdct(dsp, t, ch.spec + win * 128, 128, shift, w.fft, x);
      int32_t* dst = buf + 448 + win * 128;
      dsp.mul_hi_r_add(dst, x, win == 0 ? t.short_window[prev] : t.short_window[cur], 128);
      dsp.mul_hi_r_add(dst + 128, x + 128, t.short_window_fall[cur], 128);
    }
    dsp.pcm_out(pcm + slot, step, overlap, buf, 1024);
    std::memcpy(overlap, buf + 1024, sizeof(int32_t) * 1024);
  } else {
    Imdct(dsp, t, ch.spec, 1024, shift, w.fft, x);
    const int seq = ics.window_sequence;
    int32_t v[1024];
    if (seq == kLongStop) {
      for (int n = 0; n < 448; ++n) v[n] = 0;
      dsp.mul_hi_r(v + 448, x + 448, t.short_window[prev], 128);
      for (int n = 576; n < 1024; ++n) v[n] = x[n] >> 1;
    } else {
      dsp.mul_hi_r(v, x, t.long_window[prev], 1024);
    }
    dsp.pcm_out(pcm + slot, step, overlap, v, 1024);
    if (seq == kLongStart) {
      for (int n = 0; n < 448; ++n) overlap[n] = x[1024 + n] >> 1;
      dsp.mul_hi_r(overlap + 448, x + 1024 + 448, t.short_window_fall[cur], 128);
      for (int n = 576; n < 1024; ++n) overlap[n] = 0;
    } else {
      dsp.mul_hi_r(overlap, x + 1024, t.long_window_fall[cur], 1024);
    }
  }
  w.prev_shape[slot] = static_cast<uint8_t>(cur);
}

}  // namespace aac
