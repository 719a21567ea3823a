// Media types shared by the engine, the decoders and the viewer: codec
// numbers, codec configuration, decoded picture and PCM layouts, and the
// flags that travel with every frame.
#pragma once

#include <stdint.h>

// CodecType: 32-bit codec number carried by tracks, decoders and the recorder.
typedef uint32_t CodecType;
enum {
  ZM_CODEC_NONE = 0,
  ZM_CODEC_MPEG4 = 1,
  ZM_CODEC_H263 = 2,
  ZM_CODEC_H264 = 3,
  ZM_CODEC_IYUV = 13,  // uncompressed planar 4:2:0
  ZM_CODEC_AAC = 101,
  ZM_CODEC_AMR_NB = 102,
  ZM_CODEC_AMR_WB = 103,
  ZM_CODEC_EVRC = 104,
  ZM_CODEC_QCELP = 105,
  ZM_CODEC_SMV = 106
};

// Media types of a track.
enum { ZM_MEDIA_VIDEO = 1, ZM_MEDIA_AUDIO = 2 };

// One out-of-band configuration item (H.264: a whole SPS or PPS NAL unit
// from its header byte; AAC: the AudioSpecificConfig).
typedef struct CodecConfigItem {
  const uint8_t* data;
  uint32_t length;
} CodecConfigItem;

// A track's configuration: H.264 SPS then PPS; AAC one item.
typedef struct CodecConfig {
  CodecConfigItem* items[2];
  uint32_t count;
} CodecConfig;

typedef struct AudioFormat {
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t bitsPerSample;
} AudioFormat;

// I420Picture: planar 4:2:0 bytes, Y (width x height, stride = width), then
// U, then V (each width/2 x height/2).
typedef uint8_t I420Picture;
static inline uint32_t I420PictureBytes(uint32_t width, uint32_t height) { return width * height * 3u / 2u; }

// PcmBlock: one decoded AAC frame, 1024 interleaved signed 16-bit sample
// frames per channel.
typedef int16_t PcmBlock;
enum { PCM_BLOCK_SAMPLES = 1024 };
static inline uint32_t PcmBlockBytes(uint32_t channels) { return channels * PCM_BLOCK_SAMPLES * 2u; }

// Flags of a frame (MediaFrame.flags, and DecodeRequest for the decoders).
enum {
  MEDIA_FRAME_NEW_FORMAT = 1,     // format or configuration changed: reset, resize
  MEDIA_FRAME_DISPLAY_BIT = 2,    // handed to the display callback; set by no source
  MEDIA_FRAME_END_OF_STREAM = 4,  // last sample of a file's track
  MEDIA_FRAME_READ_ERROR = 8      // carries no data to decode
};
