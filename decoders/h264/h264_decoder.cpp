// Creation, destruction, NAL unit extraction and dispatch.
#include "h264_decoder.h"

#include <cstring>
#include <new>

#include "h264_context.h"

using namespace h264;

namespace {

// 4096 is itself a multiple of 16, so rounding up stays within it, and a picture holds at most 256
// x 256 = 65536 macroblocks.
constexpr uint32_t kMaxDimension = 4096;

}  // namespace

// The 32-bit build compiles the decoder's layers to trust a 16-byte aligned
// stack (no realignment, and so no frame pointer, in every function that
// keeps vectors on the stack). Windows promises callers only 4 bytes, so the
// entry points realign once for everything below them.
#if defined(__i386__)
#define H264_ENTRY __attribute__((force_align_arg_pointer))
#else
#define H264_ENTRY
#endif

namespace {

// Size of the one block that H264DecCreate carves into its arrays: one MbRecord, 16 motion
// vectors, 4 x 16 single-byte entries and 2 x 4 chroma entries per macroblock, then 64 spare
// bytes. A new array needs its share here as well as its pointer there.
size_t TablesBytes(int mbs) {
  size_t blocks = static_cast<size_t>(mbs) * 16;
  size_t chroma = static_cast<size_t>(mbs) * 4;
  return sizeof(MbRecord) * mbs + blocks * (1 + 1 + 1 + sizeof(MotionVector) + 1) + chroma * 2 + 64;
}

}  // namespace

H264_ENTRY int H264DecCreate(uint32_t width, uint32_t height, uint32_t ref_capacity, H264DecAllocFn alloc,
                  H264DecZeroFillFn zero_fill, H264DecHandle* handle) {
  if (!handle || !alloc || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return 1;
  // Cleared before the first allocation, so that after a failure below H264DecDecode and
  // H264DecDestroy find no context and return at once.
  handle->context = nullptr;
  void* mem = alloc(sizeof(H264DecContext));
  if (!mem) return 1;
  std::memset(mem, 0, sizeof(H264DecContext));
  H264DecContext* c = new (mem) H264DecContext();
  // Rounds up to whole macroblocks, 1080 becoming 1088, so that the divisions by 16 below are
  // exact.
  c->max_width = static_cast<int>((width + 15) & ~15u);
  c->max_height = static_cast<int>((height + 15) & ~15u);
  c->max_mbs = (c->max_width / 16) * (c->max_height / 16);
  c->ref_capacity = ref_capacity > kMaxRefFrames ? kMaxRefFrames : static_cast<int>(ref_capacity);
  c->alloc = alloc;
  c->zero_fill = zero_fill;
  // These start at -1 because 0, which the clearing left, is itself a valid index; output_buffer,
  // for one, selects an entry of pool.
  c->active_sps = -1;
  c->current_buffer = -1;
  c->output_buffer = -1;
  c->max_long_term_frame_idx = -1;
  DspInit(&c->dsp, CpuLevelInUse());

  size_t bytes = TablesBytes(c->max_mbs);
  uint8_t* t = static_cast<uint8_t*>(alloc(bytes));
  if (!t) {
    c->~H264DecContext();
    return 1;
  }
  if (zero_fill)
    zero_fill(t, bytes);
  else
    std::memset(t, 0, bytes);
  size_t blocks = static_cast<size_t>(c->max_mbs) * 16;
  size_t chroma = static_cast<size_t>(c->max_mbs) * 4;
  // Widest members first keeps every array naturally aligned.
  c->mbs = reinterpret_cast<MbRecord*>(t);
  t += sizeof(MbRecord) * c->max_mbs;
  c->mv = reinterpret_cast<MotionVector*>(t);
  t += blocks * sizeof(MotionVector);
  c->ref_pic = reinterpret_cast<int8_t*>(t);
  t += blocks;
  c->nz_luma = t;
  t += blocks;
  c->ref_idx = reinterpret_cast<int8_t*>(t);
  t += blocks;
  c->pred_mode = reinterpret_cast<int8_t*>(t);
  t += blocks;
  c->nz_chroma[0] = t;
  t += chroma;
  c->nz_chroma[1] = t;
  handle->context = c;
  handle->output_width = 0;
  handle->output_height = 0;
  handle->picture = nullptr;
  handle->result = 0;
  return 0;
}

// Frees the pool and the tables first, since their pointers live in the context, and the context
// last. With a null free_fn only the destructor runs and the memory stays allocated. A second call
// finds no context and does nothing.
H264_ENTRY int H264DecDestroy(H264DecHandle* handle, H264DecFreeFn free_fn) {
  if (!handle || !handle->context) return 0;
  H264DecContext* c = handle->context;
  if (free_fn) {
    for (int i = 0; i < c->pool_count; ++i) free_fn(c->pool[i]);
    // mbs is the start of the single table block, so this releases the other arrays carved from it
    // too.
    free_fn(c->mbs);
  }
  c->~H264DecContext();
  if (free_fn) free_fn(c);
  handle->context = nullptr;
  handle->picture = nullptr;
  return 0;
}

H264_ENTRY int H264DecDecode(H264DecHandle* handle) {
  if (!handle) return 0;
  // Only result is reset here; picture and the output size keep their values from the last
  // finished picture.
  handle->result = 0;
  H264DecContext* c = handle->context;
  if (!c) return 0;
  c->status = kOk;
  uint8_t* data = handle->data;
  uint32_t length = handle->length;
  if (!data) length = 0;

  uint32_t start = 0;
  if (handle->start_code_mode) {
    bool found = false;
    if (length > 3) {
      for (uint32_t i = 0; i + 2 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
          start = i + 3;
          found = true;
          break;
        }
      }
    }
    // A start code at the very end leaves no header byte, so it counts as no unit and the whole
    // input is reported as used.
    if (!found || start >= length) {
      c->status = kNoNal;
      handle->bytes_used = length;
      return 0;
    }
  } else if (length == 0) {
    c->status = kNoNal;
    handle->bytes_used = 0;
    return 0;
  }

  // For 00 00 00 01 67 the search matches at offset 1, start is 4, and 67 hex splits into
  // nal_ref_idc 3 and type 7.
  uint8_t header = data[start];
  handle->nal_ref_idc = (header >> 5) & 3;
  handle->nal_unit_type = header & 31;

  // Remove emulation prevention bytes in place; a start code ends the unit.
  uint8_t* payload = data + start + 1;
  // The write position payload + out never passes the read position in, which is why the unit can
  // be rewritten in its own buffer.
  uint32_t in = start + 1;
  uint32_t out = 0;
  int zeros = 0;
  uint32_t end = length;
  while (in < length) {
    if (zeros == 0) {
      // Bytes up to the next zero byte pass unchanged: move them as a run.
      const void* z = std::memchr(data + in, 0, length - in);
      const uint32_t next = z ? static_cast<uint32_t>(static_cast<const uint8_t*>(z) - data) : length;
      // The ranges overlap once a byte has been dropped, hence memmove; until then source and
      // target are the same and no copy is needed.
      if (payload + out != data + in) std::memmove(payload + out, data + in, next - in);
      out += next - in;
      in = next;
      if (in == length) break;
    }
    uint8_t b = data[in++];
    // Resetting the count lets 00 00 03 01 come out as 00 00 01 without that being taken for a
    // start code.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    // Both zeros are already in the payload and are taken back. In 65 AA 00 00 01 the 01 is read
    // with out 3 and in 5, which gives a payload of 1 byte and end 2, the offset of the first
    // zero.
    if (zeros >= 2 && b <= 1) {
      out -= 2;
      end = in - 3;
      break;
    }
    payload[out++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  handle->bytes_used = end;
  // Even with parse_only the payload has been rewritten by now and bytes_used is set; only the
  // decoding is skipped.
  if (handle->parse_only) return 0;

  c->br.Init(payload, out);
  int type = static_cast<int>(handle->nal_unit_type);
  switch (type) {
    case 1:
    case 5: {
      if (out == 0) {
        c->status = kSyntax;
        return 0;
      }
      // Slices of type 1 are refused until idr_seen is set, while type 5 passes.
      if (type == 1 && !c->idr_seen) {
        c->status = kSliceRefused;
        return 0;
      }
      if (DecodeSliceNal(c, type, static_cast<int>(handle->nal_ref_idc)) == 1) {
        // The picture lies in a pool buffer that the decoder owns and H264DecDestroy frees.
        handle->picture = c->pool[c->output_buffer];
        handle->output_width = static_cast<uint32_t>(c->width);
        handle->output_height = static_cast<uint32_t>(c->height);
        handle->result = 1;
        return 1;
      }
      return 0;
    }
    case 7:
      ParseSps(c);
      return 0;
    case 8:
      ParsePps(c);
      return 0;
    case 9:
      return 0;
    default:
      c->status = kSyntax;
      return 0;
  }
}
