/*
 * Supplies the decoder's lookup data: literal band edges chosen by sample-rate index, and numeric
 * tables computed in double precision, then rounded to fixed point. Build fills one static Tables,
 * base tables before those derived from them: band_magnitudes reads pow43_small, the falling
 * windows read the rising ones, and the pass twiddles read the FFT twiddles. Each BuildTables call
 * recomputes that same storage, so readers go through GetTables, whose static pointer makes the
 * call once.
 */
#include "aac_tables.h"

#include <cmath>

namespace aac {

// The position in this list is the sf_index that also selects a row of kBandLayouts, so both must
// keep the same order; index 4 is 44.1 kHz in each.
const int32_t kSampleRates[kNumRates] = {96000, 88200, 64000, 48000, 44100, 32000,
                                         24000, 22050, 16000, 12000, 11025, 8000};

namespace {

constexpr double kPi = 3.14159265358979323846;

const uint16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                            56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                            240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
                            72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
                            424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
const uint16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
                            96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
                            480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
// Equal to kLong48 up to 928, where the last 96 coefficients become three bands of 32 instead of
// one; hence 51 bands against 49.
const uint16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,  96,
                            108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512,
                            544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
const uint16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
                            84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
                            308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
const uint16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                            136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368,
                            396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
const uint16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                           172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                           448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};
const uint16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
const uint16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
const uint16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
const uint16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
const uint16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

// Rounds v * 2^frac to nearest, clamping first because lround returns a long that may have 32
// bits. The clamp is met in normal use: cos(0) = 1.0 with 31 fractional bits is 2^31 and becomes
// 2^31 - 1.
int32_t ToFixed(double v, int frac) {
  const double s = std::ldexp(v, frac);
  if (s >= 2147483647.0) return 2147483647;
  if (s <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(std::lround(s));
}

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// half may be at most 1024, the room in kernel. The kernel is symmetric, so the sums up to n and
// up to half - 1 - n add to the total, and the squares of those two outputs add to 1.
void KbdWindow(int32_t* out, int half, double alpha) {
  // Kaiser kernel of half + 1 points, cumulated and normalised.
  double kernel[1025];
  const double pa = kPi * alpha;
  double total = 0.0;
  for (int j = 0; j <= half; ++j) {
    const double r = (2.0 * j - half) / half;
    kernel[j] = BesselI0(pa * std::sqrt(std::fmax(0.0, 1.0 - r * r)));
    total += kernel[j];
  }
  double acc = 0.0;
  for (int n = 0; n < half; ++n) {
    acc += kernel[n];
    out[n] = ToFixed(std::sqrt(acc / total), 31);
  }
}

void Rotation(int32_t (*out)[2], int count, int n, int frac) {
  for (int k = 0; k < count; ++k) {
    const double a = -kPi * (k + 0.125) / n;
    out[k][0] = ToFixed(std::cos(a), frac);
    out[k][1] = ToFixed(std::sin(a), frac);
  }
}

void Twiddles(int32_t (*out)[2], int len) {
  // A radix-4 pass needs k up to 3 * (h - 1) * len / (4 * h), which is below 3 * len / 4, so the
  // last quarter of the circle is not stored.
  for (int k = 0; k < 3 * len / 4; ++k) {
    const double a = -2.0 * kPi * k / len;
    out[k][0] = ToFixed(std::cos(a), 31);
    out[k][1] = ToFixed(std::sin(a), 31);
  }
}

// Copies the twiddles of every radix-4 pass, from quarter length first_h
// up, into pass order.
void PassTwiddles(int32_t (*out)[2], const int32_t (*tw)[2], int len, int first_h) {
  // For 512 points from h = 2 the steps are 64, 16, 4 and 1, which fills 3 * (2 + 8 + 32 + 128) =
  // 510 entries. At h = 2, k = 1 the source indices are 128, 64 and 192.
  for (int h = first_h; 4 * h <= len; h *= 4) {
    const int step = len / (4 * h);
    for (int k = 0; k < h; ++k) {
      out[k][0] = tw[2 * k * step][0], out[k][1] = tw[2 * k * step][1];
      out[h + k][0] = tw[k * step][0], out[h + k][1] = tw[k * step][1];
      out[2 * h + k][0] = tw[3 * k * step][0], out[2 * h + k][1] = tw[3 * k * step][1];
    }
    out += 3 * h;
  }
}

int BitReverse(int v, int bits) {
  int r = 0;
  for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
  return r;
}

// A magnitude shifted right (positive) or left with saturation (negative).
int32_t ShiftSaturated(int32_t mag, int shift) {
  const uint32_t m = static_cast<uint32_t>(mag);
  // Shifting 32 bits by 32 or more is undefined, so such shifts give 0 directly. Build asks for
  // shifts from 48 (sf 0) down to -18 (sf 255, x > 3).
  if (shift >= 0) return shift > 31 ? 0 : static_cast<int32_t>(m >> shift);
  const int l = -shift;
  if (l > 31 || m > (0x7fffffffu >> l)) return 0x7fffffff;
  return static_cast<int32_t>(m << l);
}

Tables* Build() {
  static Tables t;
  for (int k = 0; k < 4; ++k) {
    const double f = std::pow(2.0, k / 4.0);
    // The largest entry for x <= 3 is about 7.28 and for x <= 15 about 62.2, so 28 and 25
    // fractional bits are the most that stay below 2^31.
    for (int x = 0; x < 16; ++x) t.pow43_small[k][x] = ToFixed(std::pow(x, 4.0 / 3.0) * f, x <= 3 ? 28 : 25);
    t.pow2_quarter[k] = ToFixed(f, 30);
    t.pow2_neg_quarter[k] = ToFixed(1.0 / f, 30);
    for (int r = 0; r < 3; ++r) t.pow2_third_quarter[r][k] = ToFixed(std::pow(2.0, r / 3.0 + k / 4.0), 29);
  }
  for (int sf = 0; sf < 256; ++sf) {
    // e & 3 and e >> 2 split the exponent into quarter steps and whole powers of two, rounding
    // down for negative e: sf 99 gives 3 and -1, so 2^(3/4 - 1). At sf 100, x = 1 the entry is
    // 2^28 >> 23 = 32, which is 1.0 with 5 fractional bits.
    const int e = sf - 100;
    for (int x = 0; x < 16; ++x)
      t.band_magnitudes[sf][x] = ShiftSaturated(t.pow43_small[e & 3][x], (x <= 3 ? 28 : 25) - 5 - (e >> 2));
  }
  for (int x = 0; x < 64; ++x) t.pow43_mid[x] = x < 16 ? 0 : ToFixed(std::pow(x, 4.0 / 3.0), 23);
  for (int res = 0; res < 2; ++res) {
    const int bits = res + 3;
    // Positive and negative values use different steps, and neither end reaches 1 in magnitude:
    // with 3 bits, 3 gives sin(3 pi / 7) = 0.975 and -4 gives sin(-4 pi / 9) = -0.985.
    const double iq = ((1 << (bits - 1)) - 0.5) / (kPi / 2.0);
    const double iqm = ((1 << (bits - 1)) + 0.5) / (kPi / 2.0);
    for (int v = -8; v < 8; ++v) t.tns_coef[res][v + 8] = ToFixed(std::sin(v / (v >= 0 ? iq : iqm)), 31);
  }
  for (int n = 0; n < 1024; ++n) t.long_window[0][n] = ToFixed(std::sin(kPi / 2048.0 * (n + 0.5)), 31);
  for (int n = 0; n < 128; ++n) t.short_window[0][n] = ToFixed(std::sin(kPi / 256.0 * (n + 0.5)), 31);
  KbdWindow(t.long_window[1], 1024, 4.0);
  KbdWindow(t.short_window[1], 128, 6.0);
  Rotation(t.pre_long, 512, 1024, 31);
  Rotation(t.post_long, 512, 1024, 30);
  Rotation(t.pre_short, 64, 128, 31);
  Rotation(t.post_short, 64, 128, 30);
  Twiddles(t.fft512, 512);
  Twiddles(t.fft64, 64);
  for (int i = 0; i < 512; ++i) t.bitrev512[i] = static_cast<uint16_t>(BitReverse(i, 9));
  for (int i = 0; i < 64; ++i) t.bitrev64[i] = static_cast<uint16_t>(BitReverse(i, 6));
  for (int shape = 0; shape < 2; ++shape) {
    for (int n = 0; n < 1024; ++n) t.long_window_fall[shape][n] = t.long_window[shape][1023 - n];
    for (int n = 0; n < 128; ++n) t.short_window_fall[shape][n] = t.short_window[shape][127 - n];
  }
  PassTwiddles(t.pass512, t.fft512, 512, 2);
  PassTwiddles(t.pass64, t.fft64, 64, 4);
  return &t;
}

}  // namespace

// TNS_MAX_BANDS (long, short) and PRED_SFB_MAX by rate.
const BandLayout kBandLayouts[kNumRates] = {
    {41, 12, kLong96, kShort96, 31, 9, 33},  {41, 12, kLong96, kShort96, 31, 9, 33},
    {47, 12, kLong64, kShort96, 34, 10, 38}, {49, 14, kLong48, kShort48, 40, 14, 40},
    {49, 14, kLong48, kShort48, 42, 14, 40}, {51, 14, kLong32, kShort48, 51, 14, 40},
    {47, 15, kLong24, kShort24, 46, 14, 41}, {47, 15, kLong24, kShort24, 46, 14, 41},
    {43, 15, kLong16, kShort16, 42, 14, 37}, {43, 15, kLong16, kShort16, 42, 14, 37},
    {43, 15, kLong16, kShort16, 42, 14, 37}, {40, 15, kLong8, kShort8, 39, 14, 34},
};

const Tables* BuildTables() { return Build(); }

}  // namespace aac
