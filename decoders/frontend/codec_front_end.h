// The one door from the media engine to the decoders: H.264 and MPEG-4 Part 2
// video into I420Picture blocks, AAC into PcmBlocks. Every decoder object is
// created, used and destroyed on one thread; nothing here takes a lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "media_engine/engine/media_types.h"

// One access unit for a decode call, built on the caller's stack.
struct DecodeRequest {
  const uint8_t* input;  // H.264: rewritten in place (emulation prevention removed)
  uint32_t inputLength;
  uint8_t* output;        // decoded-frame block
  uint32_t outputSize;    // video: track width x height x 3/2; audio: channels x 2048, set to the bytes written
  uint64_t time;          // carried for the caller
  uint8_t nalLengthSize;  // H.264: 1..4 big-endian length before every NAL unit; 0 one NAL unit, no prefix
  uint32_t flags;         // MEDIA_FRAME_*, carried
  uint32_t aux;           // carried
};

struct VideoDecoder;
struct AudioDecoder;

// H.264 and AAC; MPEG-4 while xvidcore is there (Windows: xvidcore.dll).
bool IsCodecSupported(CodecType codec);

// Pictures come out at the track's width x height: H.264 pictures are
// decoded at the macroblock-aligned size and cropped while they are copied.
bool VideoDecoderCreate(VideoDecoder** out, CodecType codec, const CodecConfig* config, uint16_t width,
                        uint16_t height);
// 1 when an I420Picture was written to the output, else 0.
int VideoDecoderDecode(VideoDecoder* dec, DecodeRequest* req);
// A new format: H.264 with a configuration starts over (the next picture
// must be an IDR picture); MPEG-4 takes the new size.
bool VideoDecoderReset(VideoDecoder* dec, const CodecConfig* config, uint16_t width, uint16_t height);
bool VideoDecoderDestroy(VideoDecoder* dec);

bool AudioDecoderCreate(AudioDecoder** out, CodecType codec, const CodecConfig* config, uint32_t sampleRate,
                        uint16_t channels, uint16_t bitsPerSample);
int AudioDecoderDecode(AudioDecoder* dec, DecodeRequest* req);  // 1 when a PcmBlock was written
bool AudioDecoderReset(AudioDecoder* dec, const CodecConfig* config, uint32_t sampleRate, uint16_t channels,
                       uint16_t bitsPerSample);  // always true: the decoder keeps its configuration
bool AudioDecoderDestroy(AudioDecoder* dec);
// The AAC profile (0 Main, 1 LC, 2 SSR) of an AudioSpecificConfig's first byte.
int AacProfileFromConfigByte(uint8_t firstByte);

uint32_t ReadNalLengthPrefix(uint32_t n, const uint8_t* bytes);
int CodecZeroFill(void* p, size_t bytes);

// ---- MPEG-4 Part 2 adapter over xvidcore ----------------------------------------
struct Mpeg4DecState {
  uint32_t width;  // luma stride of the output
  uint32_t height;
  int8_t lastType;  // xvidcore's frame type of the last call: -1 VOL, 0 nothing, 1 I, 2 P, 3 B, 4 S, 5 not coded
  void* handle;
  // Size of the last VOL xvidcore reported (0 before the first). Pictures
  // are written only while it fits width x height, so that nothing is
  // written past the block.
  uint32_t volWidth, volHeight;
  uint8_t* scratch;  // the access unit with zero padding behind it
  uint32_t scratchBytes;
};

struct Mpeg4DecFrame {
  uint32_t length;
  int32_t used;
  const uint8_t* input;
  uint8_t* output;  // null: decode without writing a picture
};

// Whether xvidcore was found (and initialised; once per process).
bool Mpeg4DecAvailable();
int Mpeg4DecInit(Mpeg4DecState* s);                      // XVID_ERR_FAIL without xvidcore
int Mpeg4DecDecode(Mpeg4DecState* s, Mpeg4DecFrame* f);  // bytes used, or 0 / a negative xvidcore error
int Mpeg4DecDestroy(Mpeg4DecState* s);
bool Mpeg4DecVolFits(const Mpeg4DecState* s);
