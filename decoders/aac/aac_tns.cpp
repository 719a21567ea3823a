// Temporal noise shaping: an all-pole filter over parts of the spectrum.
#include <cstdint>

#include "aac_internal.h"
#include "aac_tables.h"

namespace aac {

void TemporalNoiseShaping(const AacDecoder& dec, Channel& ch) {
  const Tables& t = GetTables();
  const IcsInfo& ics = ch.ics;
  const BandLayout& layout = kBandLayouts[dec.work->sf_index];
  const bool is_short = ics.window_sequence == kEightShort;
  const int max_bands = is_short ? layout.tns_max_bands_short : layout.tns_max_bands_long;
  const int max_order = is_short ? 7 : (dec.profile == 0 ? 20 : 12);
  const int limit = ics.max_sfb < max_bands ? ics.max_sfb : max_bands;
  const TnsData& tns = ch.tns;
  for (int w = 0; w < ics.num_windows; ++w) {
    int32_t* spec = ch.spec + w * 128;
    int bottom = ics.num_swb;
    for (int f = 0; f < tns.n_filt[w]; ++f) {
      const int top = bottom;
      bottom = top - tns.length[w][f];
      if (bottom < 0) bottom = 0;
      int order = tns.order[w][f];
      if (order > max_order) order = max_order;
      if (order == 0) continue;
      const int start = ics.swb_offset[bottom < limit ? bottom : limit];
      const int end = ics.swb_offset[top < limit ? top : limit];
      if (end <= start) continue;

      // Reflection coefficients to direct-form predictor coefficients
      // (20 fractional bits) by the step-up recursion.
      // Within 2^30 for every order up to 12 (at most 924 in magnitude); the
      // limit only bites on the longer Main-profile filters.
      constexpr int64_t kLpcLimit = INT64_C(1) << 30;
      int32_t lpc[kMaxTnsCoefs + 1] = {1 << 20};
      int32_t tmp[kMaxTnsCoefs + 1];
      for (int m = 1; m <= order; ++m) {
        const int64_t k = t.tns_coef[tns.coef_res[w]][tns.coef[w][f][m - 1] + 8];
        for (int i = 1; i < m; ++i) {
          int64_t v = lpc[i] + ((k * lpc[m - i] + (INT64_C(1) << 30)) >> 31);
          v = v > kLpcLimit ? kLpcLimit : (v < -kLpcLimit ? -kLpcLimit : v);
          tmp[i] = static_cast<int32_t>(v);
        }
        for (int i = 1; i < m; ++i) lpc[i] = tmp[i];
        lpc[m] = static_cast<int32_t>((k + (1 << 10)) >> 11);
      }

      const int inc = tns.direction[w][f] ? -1 : 1;
      int pos = tns.direction[w][f] ? end - 1 : start;
      int32_t state[kMaxTnsCoefs] = {0};  // previous outputs, newest first
      for (int n = end - start; n > 0; --n, pos += inc) {
        // Each product is below 2^61; holding the sum within 2^62 keeps an
        // unstable filter from overflowing the accumulator.
        constexpr int64_t kAccLimit = INT64_C(1) << 62;
        int64_t acc = static_cast<int64_t>(spec[pos]) * (1 << 20);
        for (int i = 0; i < order; ++i) {
          acc -= static_cast<int64_t>(lpc[i + 1]) * state[i];
          acc = acc > kAccLimit ? kAccLimit : (acc < -kAccLimit ? -kAccLimit : acc);
        }
        acc = (acc + (1 << 19)) >> 20;
        const int32_t y = acc > INT32_MAX ? INT32_MAX : (acc < INT32_MIN ? INT32_MIN : static_cast<int32_t>(acc));
        for (int i = order - 1; i > 0; --i) state[i] = state[i - 1];
        state[0] = y;
        spec[pos] = y;
      }
    }
  }
}

}  // namespace aac
