// Builds raw_data_blocks bit by bit for the decoder tests: the syntax the
// encoder under test never produces (pulses, DSE, LFE, CCE, prediction and
// gain-control bits) and small hand-made spectra.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoders/aac/aac_huffman.h"

namespace aactest {

class BitWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  void Align() { bit_ = 0; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

// Code of a codebook index, from the canonical layout of the book.
inline void PutHuff(BitWriter& w, const aac::HuffBook& b, int index) {
  uint32_t first = 0;
  int pos = 0;
  for (int len = 1; len <= b.max_len; ++len) {
    for (int i = 0; i < b.counts[len]; ++i) {
      if (b.values[pos + i] == index) {
        w.Put(first + static_cast<uint32_t>(i), len);
        return;
      }
    }
    pos += b.counts[len];
    first = (first + b.counts[len]) << 1;
  }
  std::abort();
}

// One scale-factor band of a long window.
struct Band {
  int cb = 0;               // 0, 11, 13, 14 or 15
  int sf_delta = 0;         // difference to the previous band of its kind
  std::vector<int> values;  // codebook 11: quantised values (band width)
};

struct IcsOptions {
  int window_sequence = 0;  // long sequences only
  int window_shape = 0;
  bool predictor = false;  // predictor_data_present with reset and used bits
  int pulses = 0;          // 0 none, else number of pulses
  int pulse_start_sfb = 0;
  int pulse_offset[4] = {0, 0, 0, 0};
  int pulse_amp[4] = {0, 0, 0, 0};
  bool gain_control = false;
};

inline void PutIcsInfo(BitWriter& w, int max_sfb, const IcsOptions& o) {
  w.Put(0, 1);  // reserved
  w.Put(static_cast<uint32_t>(o.window_sequence), 2);
  w.Put(static_cast<uint32_t>(o.window_shape), 1);
  w.Put(static_cast<uint32_t>(max_sfb), 6);
  w.Put(o.predictor ? 1 : 0, 1);
  if (o.predictor) {
    w.Put(1, 1);                                                  // predictor_reset
    w.Put(3, 5);                                                  // reset group
    for (int b = 0; b < max_sfb && b < 40; ++b) w.Put(b & 1, 1);  // prediction_used (44.1 kHz limit 40)
  }
}

inline void PutEscape(BitWriter& w, int mag) {
  int n = 0;
  while ((1 << (n + 5)) <= mag) ++n;
  for (int i = 0; i < n; ++i) w.Put(1, 1);
  w.Put(0, 1);
  w.Put(static_cast<uint32_t>(mag - (1 << (n + 4))), n + 4);
}

// individual_channel_stream of a long window; one section per band.
inline void PutIcs(BitWriter& w, int global_gain, bool with_info, const std::vector<Band>& bands,
                   const std::vector<uint16_t>& offsets, const IcsOptions& o = IcsOptions()) {
  const int max_sfb = static_cast<int>(bands.size());
  w.Put(static_cast<uint32_t>(global_gain), 8);
  if (with_info) PutIcsInfo(w, max_sfb, o);
  for (const Band& b : bands) {
    w.Put(static_cast<uint32_t>(b.cb), 4);
    w.Put(1, 5);
  }
  bool first_noise = true;
  for (const Band& b : bands) {
    if (b.cb == 0) continue;
    if (b.cb == 13 && first_noise) {
      first_noise = false;
      w.Put(static_cast<uint32_t>(b.sf_delta + 256), 9);
    } else {
      PutHuff(w, aac::kScaleFactorBook, b.sf_delta + 60);
    }
  }
  w.Put(o.pulses ? 1 : 0, 1);
  if (o.pulses) {
    w.Put(static_cast<uint32_t>(o.pulses - 1), 2);
    w.Put(static_cast<uint32_t>(o.pulse_start_sfb), 6);
    for (int i = 0; i < o.pulses; ++i) {
      w.Put(static_cast<uint32_t>(o.pulse_offset[i]), 5);
      w.Put(static_cast<uint32_t>(o.pulse_amp[i]), 4);
    }
  }
  w.Put(0, 1);  // tns_data_present
  w.Put(o.gain_control ? 1 : 0, 1);
  if (o.gain_control) {
    w.Put(1, 2);  // max_band
    w.Put(1, 3);  // adjust_num for the one long window
    w.Put(5, 4);  // alevcode
    w.Put(9, 5);  // aloccode
  }
  for (int i = 0; i < max_sfb; ++i) {
    const Band& b = bands[i];
    if (b.cb != 11) continue;
    const int width = offsets[i + 1] - offsets[i];
    for (int k = 0; k < width; k += 2) {
      const int y = k < static_cast<int>(b.values.size()) ? b.values[k] : 0;
      const int z = k + 1 < static_cast<int>(b.values.size()) ? b.values[k + 1] : 0;
      const int ay = std::abs(y) > 16 ? 16 : std::abs(y), az = std::abs(z) > 16 ? 16 : std::abs(z);
      PutHuff(w, aac::kSpectralBooks[11], ay * 17 + az);
      if (y) w.Put(y < 0 ? 1 : 0, 1);
      if (z) w.Put(z < 0 ? 1 : 0, 1);
      if (ay == 16) PutEscape(w, std::abs(y));
      if (az == 16) PutEscape(w, std::abs(z));
    }
  }
}

inline void PutEnd(BitWriter& w) {
  w.Put(7, 3);
  w.Align();
}

}  // namespace aactest
