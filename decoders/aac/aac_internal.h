// The decoder record and the stages between the syntax layer and the PCM
// output. Not part of the interface; tests include it to reach the flags and
// the single stages.
#pragma once

#include <cstdint>

#include "aac_decoder.h"
#include "aac_dsp.h"

namespace aac {

enum WindowSequence : uint8_t {
  kOnlyLong = 0,
  kLongStart = 1,
  kEightShort = 2,
  kLongStop = 3,
};

enum Codebook : uint8_t {
  kZeroHcb = 0,
  kEscHcb = 11,
  kReservedHcb = 12,
  kNoiseHcb = 13,
  kIntensityHcb2 = 14,  // out of phase
  kIntensityHcb = 15,   // in phase
};

constexpr int kMaxBands = 128;     // index group * 16 + band: 8 groups x 15 short bands, or 51 long bands
constexpr int kMaxTnsFilters = 3;  // per window: 2-bit n_filt on long windows
constexpr int kMaxTnsCoefs = 32;   // 5-bit order
constexpr int kDseBytes = 510;
constexpr int kFilBytes = 269;

struct IcsInfo {
  uint8_t window_sequence;
  uint8_t window_shape;
  uint8_t max_sfb;
  uint8_t scale_factor_grouping;
  uint8_t num_window_groups;
  uint8_t window_group_length[8];
  uint8_t num_windows;
  uint8_t predictor_data_present;
  uint8_t predictor_reset;
  uint8_t predictor_reset_group;
  // Band layout for this window length and rate.
  uint8_t num_swb;
  const uint16_t* swb_offset;
};

struct PulseData {
  uint8_t present;
  uint8_t number_pulse;
  uint8_t start_sfb;
  uint8_t offset[4];
  uint8_t amp[4];
};

struct TnsData {
  uint8_t present;
  uint8_t n_filt[8];
  uint8_t coef_res[8];
  uint8_t length[8][kMaxTnsFilters];
  uint8_t order[8][kMaxTnsFilters];
  uint8_t direction[8][kMaxTnsFilters];
  uint8_t coef_compress[8][kMaxTnsFilters];
  int8_t coef[8][kMaxTnsFilters][kMaxTnsCoefs];
};

struct Channel {
  IcsInfo ics;
  uint8_t global_gain;
  uint8_t sect_cb[kMaxBands];  // index group * 16 + band
  int16_t sfac[kMaxBands];
  PulseData pulse;
  TnsData tns;
  uint8_t gain_control_present;
  uint8_t has_noise;
  uint8_t has_intensity;
  int headroom;
  int32_t* spec;  // 1024 values, short windows as 8 x 128
};

struct ProgramConfig {
  uint8_t element_instance_tag;
  uint8_t object_type;
  uint8_t sampling_frequency_index;
  uint8_t num_front, num_side, num_back, num_lfe, num_assoc_data, num_valid_cc;
  uint8_t mono_mixdown_present, mono_mixdown_element;
  uint8_t stereo_mixdown_present, stereo_mixdown_element;
  uint8_t matrix_mixdown_present, matrix_mixdown_idx, pseudo_surround;
  uint8_t front_is_cpe[16], front_tag[16];
  uint8_t side_is_cpe[16], side_tag[16];
  uint8_t back_is_cpe[16], back_tag[16];
  uint8_t lfe_tag[16];
  uint8_t assoc_data_tag[16];
  uint8_t cc_is_ind_sw[16], cc_tag[16];
  uint8_t comment_bytes;
  uint8_t comment[256];
};

// Working buffers: one cleared allocation that the record points to.
struct Work {
  Dsp dsp;  // filterbank kernels for the CPU, chosen at creation
  int sf_index;
  Channel ch[2];
  uint8_t common_window;
  uint8_t ms_mask_present;
  uint8_t ms_used[kMaxBands];
  int32_t spec[2][1024];
  int32_t overlap[2][1024];  // per output slot, 3 fractional bits
  uint8_t prev_shape[2];     // per output slot
  uint32_t noise_state;
  int32_t fft[2 * 1024];  // transform scratch
  int32_t time[2048];     // one window's transform output
  uint16_t dse_bytes;
  uint8_t dse[kDseBytes];
  uint16_t fil_bytes;
  uint8_t fil[kFilBytes];
  ProgramConfig pce;
};

}  // namespace aac

struct AacDecoder {
  int32_t stream_format;  // 3 after configuration: raw data blocks
  int32_t channels;
  int32_t sample_rate;
  int32_t profile;
  // Set once a configuration named one of the twelve rates: until then the
  // band tables are unknown and every frame is refused.
  uint8_t rate_configured;
  int32_t prev_element_id;
  int32_t element_id;
  int32_t element_tag;
  uint8_t tns_present;  // in the current frame
  uint8_t pns_present;  // in the current frame
  uint32_t frames;
  // Last fill element's payload: kept, not interpreted.
  const uint8_t* ext_payload;
  uint32_t ext_bytes;
  uint32_t ext_pos;
  // Window shapes seen, for tests and tools: [shape][sequence].
  uint32_t shape_count[2][4];
  aac::Work* work;
};

namespace aac {

// Stages, in the order the element loop calls them. The spectral decoder
// dequantises as it goes; Dequantise does it afterwards for channels with
// pulses, which change the quantised values.
void Dequantise(Channel& ch);
void JointStereo(Work& w, Channel& left, Channel& right);
void NoiseSubstitution(Work& w, Channel& ch, Channel* partner, bool is_right);
void TemporalNoiseShaping(const AacDecoder& dec, Channel& ch);
void FilterbankOutput(Work& w, Channel& ch, int slot, int16_t* pcm, int step);

// Shared helpers.
int32_t DequantiseValue(int x, int sf);
// Scales a band of generator samples to the energy 2^(nrg / 2).
void ScaleNoiseBand(int32_t* s, int n, int nrg);

}  // namespace aac
