// Spectral stages: dequantisation, joint stereo and noise substitution.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aac_internal.h"
#include "aac_tables.h"

namespace aac {
namespace {

constexpr int32_t kMax32 = 0x7fffffff;

// Magnitude shifted right (positive) or left with saturation (negative).
uint32_t ShiftMagnitude(uint32_t mag, int shift) {
  if (shift >= 0) return shift > 31 ? 0 : mag >> shift;
  const int l = -shift;
  if (l > 31 || mag > (static_cast<uint32_t>(kMax32) >> l)) return kMax32;
  return mag << l;
}

int32_t Saturate32(int64_t v) {
  if (v > kMax32) return kMax32;
  if (v < -kMax32 - 1) return -kMax32 - 1;
  return static_cast<int32_t>(v);
}

// Saturate32 of the 64-bit sum and difference, in 32-bit arithmetic: they
// overflow only towards the sign of a.
int32_t AddSaturated(int32_t a, int32_t b) {
  int32_t r;
  return __builtin_add_overflow(a, b, &r) ? (a < 0 ? -kMax32 - 1 : kMax32) : r;
}
int32_t SubSaturated(int32_t a, int32_t b) {
  int32_t r;
  return __builtin_sub_overflow(a, b, &r) ? (a < 0 ? -kMax32 - 1 : kMax32) : r;
}

int FloorLog2(uint32_t v) {
  int e = 0;
  while (v >>= 1) ++e;
  return e;
}

// |x|^(4/3) for 1 <= m < 2 as a fifth-degree polynomial of t = m - centre,
// one set below sqrt(2) and one above; m and centre with 30, coefficients and
// result with 29 fractional bits. Relative error below 1e-8.
const int64_t kPolyLow[6] = {690023894, 762179341, 105233427, -19372355, 6784983, -3008688};
const int64_t kPolyHigh[6] = {1095344655, 855517384, 83523827, -10872367, 2692622, -844285};
constexpr int64_t kCentreLow = 1296121037;
constexpr int64_t kCentreHigh = 1832991949;
constexpr int64_t kSqrt2Q30 = 1518500250;

int32_t Pow43Normalised(int64_t m) {
  const bool high = m >= kSqrt2Q30;
  const int64_t* c = high ? kPolyHigh : kPolyLow;
  const int64_t t = m - (high ? kCentreHigh : kCentreLow);
  int64_t acc = c[5];
  for (int i = 4; i >= 0; --i) acc = c[i] + ((acc * t) >> 30);
  return static_cast<int32_t>(acc);
}

}  // namespace

int32_t DequantiseValue(int x, int sf) {
  if (x == 0) return 0;
  const Tables& t = GetTables();
  const int e = sf - 100;
  const int q = e >> 2;
  const int k = e & 3;
  const uint32_t a = static_cast<uint32_t>(x < 0 ? -static_cast<int64_t>(x) : x);
  uint32_t mag;
  int frac;
  if (a < 16) {
    mag = static_cast<uint32_t>(t.pow43_small[k][a]);
    frac = a <= 3 ? 28 : 25;
  } else if (a < 64) {
    mag = static_cast<uint32_t>((static_cast<int64_t>(t.pow43_mid[a]) * t.pow2_quarter[k]) >> 32);
    frac = 21;
  } else {
    const int lg = FloorLog2(a);
    const int64_t m = static_cast<int64_t>(a) << (30 - lg);
    const int32_t p = Pow43Normalised(m);
    const int r = (4 * lg) % 3;
    const int s = (4 * lg) / 3;
    mag = static_cast<uint32_t>((static_cast<int64_t>(p) * t.pow2_third_quarter[r][k]) >> 32);
    frac = 26 - s;
  }
  const uint32_t v = ShiftMagnitude(mag, frac - 5 - q);
  return x < 0 ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
}

void Dequantise(Channel& ch) {
  const IcsInfo& ics = ch.ics;
  ch.has_noise = 0;
  ch.has_intensity = 0;
  int win = 0;
  for (int g = 0; g < ics.num_window_groups; ++g) {
    const int glen = ics.window_group_length[g];
    for (int b = 0; b < ics.max_sfb; ++b) {
      const int idx = g * 16 + b;
      const int cb = ch.sect_cb[idx];
      const int start = ics.swb_offset[b], end = ics.swb_offset[b + 1];
      if (cb == kZeroHcb || cb >= kNoiseHcb) {
        // Pulses may have landed here; these bands carry no coded values.
        if (cb == kNoiseHcb) ch.has_noise = 1;
        if (cb == kIntensityHcb || cb == kIntensityHcb2) ch.has_intensity = 1;
        for (int w = 0; w < glen; ++w)
          std::memset(ch.spec + (win + w) * 128 + start, 0, (end - start) * sizeof(int32_t));
        continue;
      }
      const int sf = ch.sfac[idx];
      const int32_t* mag = GetTables().band_magnitudes[sf];
      for (int w = 0; w < glen; ++w) {
        int32_t* s = ch.spec + (win + w) * 128;
        for (int i = start; i < end; ++i) {
          const int32_t x = s[i];
          if (x == 0) continue;
          const uint32_t a = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
          if (a >= 16)
            s[i] = DequantiseValue(x, sf);
          else
            s[i] = x < 0 ? -mag[a] : mag[a];
        }
      }
    }
    win += glen;
  }
}

void JointStereo(Work& w, Channel& left, Channel& right) {
  if (!w.ms_mask_present && !right.has_intensity) return;
  const Tables& t = GetTables();
  const IcsInfo& ics = left.ics;
  int win = 0;
  for (int g = 0; g < ics.num_window_groups; ++g) {
    const int glen = ics.window_group_length[g];
    for (int b = 0; b < ics.max_sfb; ++b) {
      const int idx = g * 16 + b;
      const int cbl = left.sect_cb[idx];
      const int cbr = right.sect_cb[idx];
      const bool ms = w.ms_mask_present == 2 || (w.ms_mask_present == 1 && w.ms_used[idx]);
      const int start = ics.swb_offset[b], end = ics.swb_offset[b + 1];
      if (cbr == kIntensityHcb || cbr == kIntensityHcb2) {
        bool negate = cbr == kIntensityHcb2;
        if (w.ms_mask_present == 1 && w.ms_used[idx]) negate = !negate;
        const int pos = right.sfac[idx];
        const int32_t f = t.pow2_neg_quarter[pos & 3];
        const int sh = pos >> 2;  // floor
        for (int wi = 0; wi < glen; ++wi) {
          const int32_t* l = left.spec + (win + wi) * 128;
          int32_t* r = right.spec + (win + wi) * 128;
          for (int i = start; i < end; ++i) {
            int64_t v = (static_cast<int64_t>(l[i]) * f) >> 30;
            if (sh >= 0) {
              v >>= sh > 31 ? 31 : sh;
            } else {
              const int ls = -sh > 31 ? 31 : -sh;
              const int64_t lim = kMax32 >> ls;
              v = v > lim ? kMax32 : (v < -lim ? -static_cast<int64_t>(kMax32) : v * (INT64_C(1) << ls));
            }
            const int32_t s = Saturate32(v);
            r[i] = negate ? Saturate32(-static_cast<int64_t>(s)) : s;
          }
        }
      } else if (cbl == kNoiseHcb || cbr == kNoiseHcb) {
        continue;
      } else if (ms) {
        for (int wi = 0; wi < glen; ++wi) {
          int32_t* l = left.spec + (win + wi) * 128;
          int32_t* r = right.spec + (win + wi) * 128;
          for (int i = start; i < end; ++i) {
            const int32_t m = l[i], s = r[i];
            l[i] = AddSaturated(m, s);
            r[i] = SubSaturated(m, s);
          }
        }
      }
    }
    win += glen;
  }
}

namespace {

// 1 / sqrt(x) for x in [2^28, 2^30) read as x / 2^30 in [0.25, 1): four
// Newton steps from a linear first guess; result with 29 fractional bits.
int32_t InverseSqrt(uint32_t x) {
  constexpr int64_t kOne29 = INT64_C(1) << 29;
  // y0 = 2 - (x - 0.25) * 4/3
  int64_t y = 2 * kOne29 - (((static_cast<int64_t>(x) - (INT64_C(1) << 28)) * 4 / 3) >> 1);
  for (int i = 0; i < 4; ++i) {
    const int64_t y2 = (y * y) >> 29;
    const int64_t xy2 = (static_cast<int64_t>(x) * y2) >> 30;
    y = (y * (3 * kOne29 - xy2)) >> 30;
  }
  if (y > (INT64_C(1) << 30) - 1) y = (INT64_C(1) << 30) - 1;
  return static_cast<int32_t>(y);
}

}  // namespace

void ScaleNoiseBand(int32_t* s, int n, int nrg) {
  uint32_t bound = 0;
  for (int i = 0; i < n; ++i) bound |= static_cast<uint32_t>(s[i] ^ (s[i] >> 31));
  uint64_t energy = 0;
  if (bound < 0x8000u) {
    // Generator samples: each square fits 32 bits (one multiply on 32-bit
    // machines).
    for (int i = 0; i < n; ++i) energy += static_cast<uint32_t>(s[i] * s[i]) >> 8;
  } else {
    for (int i = 0; i < n; ++i) energy += static_cast<uint64_t>(static_cast<int64_t>(s[i]) * s[i]) >> 8;
  }
  if (energy == 0) {
    std::memset(s, 0, n * sizeof(int32_t));
    return;
  }
  // Normalise the energy into [2^28, 2^30) by an even shift 2j.
  int j = 0;
  while (energy >= (UINT64_C(1) << 30)) {
    energy >>= 2;
    --j;
  }
  while (energy < (UINT64_C(1) << 28)) {
    energy <<= 2;
    ++j;
  }
  const Tables& t = GetTables();
  const int32_t y = InverseSqrt(static_cast<uint32_t>(energy));
  // Below 2^31: 2^(3/4) with 30 and y below 1 with 29 fractional bits, so
  // each product is one 32 x 32-bit multiply.
  const int32_t mant = static_cast<int32_t>((static_cast<int64_t>(t.pow2_quarter[nrg & 3]) * y) >> 30);
  const int a = nrg >> 2;
  const int sh = 43 - a - j;
  if (sh > 62) {
    std::memset(s, 0, n * sizeof(int32_t));
  } else if (sh >= 32) {
    // Products are below 2^62: shifted by 32 or more they fit 32 bits, the
    // high word shifted on.
    const int r = (sh - 32) & 31;
    for (int i = 0; i < n; ++i) s[i] = static_cast<int32_t>((static_cast<int64_t>(s[i]) * mant) >> 32) >> r;
  } else if (sh >= 0) {
    const int r = sh & 31;  // a shift within one word pair on 32-bit machines
    for (int i = 0; i < n; ++i) s[i] = Saturate32((static_cast<int64_t>(s[i]) * mant) >> r);
  } else if (-sh > 16) {
    for (int i = 0; i < n; ++i) s[i] = static_cast<int64_t>(s[i]) * mant < 0 ? -kMax32 - 1 : kMax32;
  } else {
    for (int i = 0; i < n; ++i) s[i] = Saturate32(static_cast<int64_t>(s[i]) * mant * (INT64_C(1) << -sh));
  }
}

namespace {

// n (a multiple of 4) generator samples from state: each the top half of the
// next state of the linear congruential generator. Four interleaved runs,
// each stepping four states at once, give the same sequence without one
// long chain of multiplies. Returns the last state.
uint32_t NoiseRun(uint32_t state, int32_t* s, int n) {
  constexpr uint32_t kA = 1664525u, kC = 1013904223u;
  constexpr uint32_t kA4 = kA * kA * kA * kA, kC4 = kC * (1u + kA + kA * kA + kA * kA * kA);
  uint32_t r[4];
  for (int j = 0; j < 4; ++j) r[j] = state = state * kA + kC;
  for (int i = 0;; i += 4) {
    for (int j = 0; j < 4; ++j) s[i + j] = static_cast<int32_t>(r[j]) >> 16;
    if (i + 4 >= n) break;
    for (int j = 0; j < 4; ++j) r[j] = r[j] * kA4 + kC4;
  }
  return r[3];
}

}  // namespace

void NoiseSubstitution(Work& w, Channel& ch, Channel* other, bool is_right) {
  const IcsInfo& ics = ch.ics;
  int win = 0;
  for (int g = 0; g < ics.num_window_groups; ++g) {
    const int glen = ics.window_group_length[g];
    for (int b = 0; b < ics.max_sfb; ++b) {
      const int idx = g * 16 + b;
      if (ch.sect_cb[idx] != kNoiseHcb) continue;
      const int start = ics.swb_offset[b], n = ics.swb_offset[b + 1] - start;
      const bool other_noise = other && other->sect_cb[idx] == kNoiseHcb;
      const bool correlated =
          is_right && other_noise && (w.ms_mask_present == 2 || (w.ms_mask_present == 1 && w.ms_used[idx]));
      for (int wi = 0; wi < glen; ++wi) {
        int32_t* s = ch.spec + (win + wi) * 128 + start;
        if (!correlated) {
          w.noise_state = NoiseRun(w.noise_state, s, n);
          if (!is_right && other_noise) std::memcpy(other->spec + (win + wi) * 128 + start, s, n * sizeof(int32_t));
        }
        ScaleNoiseBand(s, n, ch.sfac[idx]);
      }
    }
    win += glen;
  }
}

}  // namespace aac
