// H.264 Baseline decoder: one NAL unit per call, planar 4:2:0 pictures out.
//
// The caller owns the handle and fills data/length (and the two mode flags)
// before each H264DecDecode call. A result of 1 means the NAL unit finished a
// picture: `picture` then points at width x height luma bytes followed by the
// two quarter-size chroma planes (an I420 picture of the macroblock-aligned
// size, no cropping), valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>

struct H264DecContext;

typedef void* (*H264DecAllocFn)(size_t bytes);
typedef int (*H264DecZeroFillFn)(void* p, size_t bytes);
typedef void (*H264DecFreeFn)(void* p);

struct H264DecHandle {
  uint32_t output_width;    // out: 16 x macroblock columns of the active sequence parameter set
  uint32_t output_height;   // out: 16 x macroblock rows of the active sequence parameter set
  uint8_t* picture;         // out: the finished picture when result is 1
  uint8_t parse_only;       // in: examine the NAL header only
  uint8_t start_code_mode;  // in: the NAL unit follows the first 00 00 01 in data
  H264DecContext* context;
  uint8_t* data;           // in: NAL unit bytes, rewritten in place (emulation prevention removed)
  uint32_t length;         // in: bytes of data
  uint32_t nal_ref_idc;    // out
  uint32_t nal_unit_type;  // out
  uint32_t bytes_used;     // out: offset of the next start code behind the unit, or length
  uint32_t result;         // out: 1 when this unit finished a picture
};

// Creates a decoder for pictures up to width x height (rounded up to whole
// macroblocks). ref_capacity bounds num_ref_frames (at most 16). Memory comes
// from alloc; picture buffers are allocated as the active sequence parameter
// set needs them (num_ref_frames + 1) and released by H264DecDestroy.
// Returns 0 on success, 1 when memory runs out or the arguments are unusable.
int H264DecCreate(uint32_t width, uint32_t height, uint32_t ref_capacity, H264DecAllocFn alloc,
                  H264DecZeroFillFn zero_fill, H264DecHandle* handle);

// Releases everything the decoder allocated, through free_fn. Returns 0.
int H264DecDestroy(H264DecHandle* handle, H264DecFreeFn free_fn);

// Decodes the NAL unit in handle->data. Returns handle->result.
int H264DecDecode(H264DecHandle* handle);
