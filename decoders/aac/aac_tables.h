// Constant tables of the decoder. The band layouts are literal; the numeric
// tables are computed once on first use (thread-safe static initialisation).
#pragma once

#include <cstdint>

namespace aac {

constexpr int kNumRates = 12;
extern const int32_t kSampleRates[kNumRates];

struct BandLayout {
  uint8_t num_long;
  uint8_t num_short;
  const uint16_t* long_offsets;   // num_long + 1 entries, last 1024
  const uint16_t* short_offsets;  // num_short + 1 entries, last 128
  uint8_t tns_max_bands_long;
  uint8_t tns_max_bands_short;
  uint8_t pred_sfb_max;
};
extern const BandLayout kBandLayouts[kNumRates];

struct Tables {
  // |x|^(4/3) * 2^(k/4): 28 fractional bits for |x| <= 3, 25 for 4..15.
  int32_t pow43_small[4][16];
  // The dequantised magnitudes of 0..15 by scale factor: |x|^(4/3) *
  // 2^((sf - 100) / 4) with 5 fractional bits, saturated to 2^31 - 1.
  int32_t band_magnitudes[256][16];
  // |x|^(4/3) for 16..63 with 23 fractional bits.
  int32_t pow43_mid[64];
  // 2^(k/4), k = 0..3, 30 fractional bits.
  int32_t pow2_quarter[4];
  // 2^(r/3 + k/4), r = 0..2, k = 0..3, 29 fractional bits.
  int32_t pow2_third_quarter[3][4];
  // 2^(-k/4), k = 0..3, 30 fractional bits (intensity).
  int32_t pow2_neg_quarter[4];
  // TNS reflection coefficients, 31 fractional bits, by resolution (0: 3
  // bits, 1: 4 bits) and value + 8.
  int32_t tns_coef[2][16];
  // Rising window halves, 31 fractional bits: [shape 0 sine / 1 KBD].
  int32_t long_window[2][1024];
  int32_t short_window[2][128];
  // The same halves reversed (falling), so that kernels read them forwards.
  int32_t long_window_fall[2][1024];
  int32_t short_window_fall[2][128];
  // DCT-IV rotation factors exp(-i pi (n + 1/8) / N): pre with 31 and post
  // with 30 fractional bits; [n][0] cos, [n][1] sin.
  int32_t pre_long[512][2], post_long[512][2];
  int32_t pre_short[64][2], post_short[64][2];
  // FFT twiddles exp(-2 pi i m / L) for m < 3L/4, 31 fractional bits.
  int32_t fft512[384][2];
  int32_t fft64[48][2];
  // The twiddles of each radix-4 pass in the order a pass uses them: for the
  // pass of quarter length h, h factors for the second quarter (m = 2k L /
  // 4h), h for the third (m = k L / 4h) and h for the fourth (m = 3k L / 4h).
  // 512 points: passes h = 2, 8, 32, 128; 64 points: h = 4, 16.
  int32_t pass512[3 * (2 + 8 + 32 + 128)][2];
  int32_t pass64[3 * (4 + 16)][2];
  uint16_t bitrev512[512];
  uint16_t bitrev64[64];
};

// The numeric tables, built on first use (thread-safe).
const Tables* BuildTables();
inline const Tables& GetTables() {
  static const Tables* t = BuildTables();
  return *t;
}

}  // namespace aac
