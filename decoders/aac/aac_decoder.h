// AAC-LC audio decoder: one raw_data_block per call into 1024 interleaved
// signed 16-bit samples per channel. Fixed-point, no platform calls; one
// decoder per audio track, used from one thread at a time.
#pragma once

#include <cstdint>

// Filled by the codec front end: nine 32-bit fields, cleared first. The
// decoder reads only the channel count, the sample rate and the profile.
struct AacConfig {
  int32_t reserved1;
  int32_t channels;     // 1 or 2
  int32_t sample_rate;  // Hz, one of the twelve AAC rates
  int32_t reserved4;
  int32_t bits_per_sample;  // carried, not read
  int32_t reserved6;
  int32_t profile;  // 0 Main, 1 LC, 2 SSR
  int32_t reserved8;
  int32_t reserved9;
};

struct AacDecoder;

// Negative results of AacDecSetConfig and AacDecDecode.
enum AacResult : int {
  kAacOk = 0,
  kAacErrNeedMoreBits = -1,  // the frame needs more bits than the access unit holds
  kAacErrNoDecoder = -2,
  kAacErrCorrupt = -3,      // inconsistent syntax: sections, bands, pulses, escapes, codes
  kAacErrUnsupported = -4,  // a coupling channel element
  kAacErrSampleRate = -5,   // sample rate not one of the twelve (decoding: none configured yet)
  kAacErrChannels = -15,    // channel count not 1 or 2, or a frame with more channels
  kAacErrProfile = -22,     // profile other than LC, or no valid rate index
};

// A new decoder, or nullptr when memory runs out.
AacDecoder* AacDecCreate();

// mode 0: take channel count, sample rate and profile from |config|. The
// stored values stay in force whatever the result.
int AacDecSetConfig(AacDecoder* dec, int mode, const AacConfig* config);

// Decodes the raw_data_block at *data (*bytes_left bytes). |pcm| receives
// 1024 x channel count interleaved samples. On success *data and
// *bytes_left advance past the block (to the next whole byte).
int AacDecDecode(AacDecoder* dec, const uint8_t** data, uint32_t* bytes_left, int16_t* pcm);

// nullptr is ignored.
void AacDecDestroy(AacDecoder* dec);

// What the last decoded frame used, for tools and tests that check which
// coding tools a stream exercises. Plays no part in decoding.
struct AacFrameTools {
  int pns;              // noise substitution in some band
  int tns;              // temporal noise shaping in some channel
  int window_sequence;  // of the first channel: 0 only long, 1 long start, 2 eight short, 3 long stop
  int window_shape;     // of the first channel: 0 sine, 1 KBD
  int ms_mask;          // ms_mask_present of a common-window pair, else 0
  int intensity;        // the second channel of a pair used intensity stereo
  int prediction;       // predictor_data_present in some channel
};
void AacDecLastFrameTools(const AacDecoder* dec, AacFrameTools* tools);
// Frames decoded so far per window shape (0 sine, 1 KBD) and sequence.
unsigned AacDecWindowCount(const AacDecoder* dec, int shape, int sequence);
