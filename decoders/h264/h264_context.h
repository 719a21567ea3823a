// Internal state of the H.264 decoder, shared by its translation units.
#pragma once

#include <cstdint>

#include "h264_bitreader.h"
#include "h264_decoder.h"
#include "h264_dsp.h"

namespace h264 {

constexpr int kMaxRefFrames = 16;
constexpr int kMaxSps = 32;
constexpr int kMaxPps = 256;
constexpr int kMaxReorder = 33;
constexpr int kMaxMmco = 66;
// Bytes behind each picture buffer that the kernels may read (never use).
constexpr int kPicturePadding = 32;

// Status codes of the last failure within one H264DecDecode call.
enum Status : uint32_t {
  kOk = 0,
  kSyntax = 1,
  kNoNal = 2,
  kProfileAbove66 = 3,
  kSpsRange = 4,
  kPpsRange = 5,
  kSliceRefused = 6,
  kSliceLoop = 7,
  kBeyondPicture = 8,
  kTwiceOrUnavailable = 9,
  kReference = 11,
  kMvPred = 13,
  kReconstruct = 15,
  kResidual = 16,
  kMbParse = 17,
};

// Unified macroblock type codes.
enum MbType : uint8_t {
  kINxN = 0,
  // 1..24: I_16x16
  kIPcm = 25,
  kP16x16 = 26,
  kP16x8 = 27,
  kP8x16 = 28,
  kP8x8 = 29,
  kP8x8Ref0 = 30,
};
inline bool IsIntra(int t) { return t <= kIPcm; }

struct Sps {
  bool valid;
  bool changed;
  int profile_idc;
  int log2_max_frame_num;
  int poc_type;
  int log2_max_poc_lsb;
  bool delta_pic_order_always_zero;
  int num_ref_frames;
  bool gaps_allowed;
  int mb_width;
  int mb_height;
};

struct Pps {
  bool valid;
  int sps_id;
  bool pic_order_present;
  int num_ref_idx_default;
  int pic_init_qp;
  int chroma_qp_index_offset;
  bool deblocking_filter_control_present;
  bool constrained_intra_pred;
  bool redundant_pic_cnt_present;
};

struct Mmco {
  uint8_t op;
  uint32_t difference_of_pic_nums_minus1;
  uint32_t long_term_pic_num;
  uint32_t long_term_frame_idx;
  uint32_t max_long_term_frame_idx_plus1;
};

struct Reorder {
  uint32_t idc;
  uint32_t value;
};

struct SliceHeader {
  int first_mb;
  int slice_type;  // 0 P, 2 I
  int pps_id;
  bool idr;
  int nal_ref_idc;
  int frame_num;
  int idr_pic_id;
  int redundant_pic_cnt;
  int num_ref_idx_active;
  int num_reorder;
  Reorder reorder[kMaxReorder];
  bool no_output_of_prior_pics;
  bool long_term_reference_flag;
  bool adaptive_marking;
  int num_mmco;
  Mmco mmco[kMaxMmco];
  int qp;
  int disable_deblocking_filter_idc;
  int filter_offset_a;
  int filter_offset_b;
};

// One slot of the decoded picture buffer.
struct RefEntry {
  bool used;
  bool long_term;
  bool non_existing;  // inserted for a frame_num gap: holds no samples
  int frame_num;
  int long_term_frame_idx;
  // Index into the picture pool, -1 for a non-existing frame; while a
  // picture is decoded, two references are the same picture exactly when
  // their buffers are the same.
  int buffer;
};

struct MotionVector {
  int16_t x, y;
};

// Per-macroblock record of the current picture.
struct MbRecord {
  int32_t slice;  // slice number that decoded it, -1 while not decoded
  uint8_t type;
  uint8_t skipped;
  int8_t qp;   // QP for deblocking (0 for I_PCM)
  int8_t qpc;  // chroma QP for deblocking
  uint8_t deblock_idc;
  int8_t alpha_offset;
  int8_t beta_offset;
  uint8_t inner_edges_flat;  // inter, one motion vector, no luma coefficients
  uint16_t nz_mask;          // bit y * 4 + x: luma 4x4 block (x, y) has coefficients
};

// Deblocking thresholds of one edge: alpha, beta and the tC0 row of indexA.
struct Thresholds {
  int alpha, beta;
  const uint8_t* tc0;
};
// Thresholds by average QP for one pair of slice filter offsets.
struct ThresholdTable {
  bool valid;
  int alpha_offset, beta_offset;
  Thresholds t[52];
};

struct H264Context {
  // Creation parameters (already rounded to whole macroblocks).
  int max_width, max_height;
  int max_mbs;
  int ref_capacity;
  H264DecAllocFn alloc;
  H264DecZeroFillFn zero_fill;
  Dsp dsp;  // kernels for the CPU, chosen at creation

  uint32_t status;

  Sps sps[kMaxSps];
  Pps pps[kMaxPps];
  int active_sps;  // -1 none
  bool idr_seen;

  // Geometry of the active sequence parameter set.
  int width, height;  // luma samples
  int mb_width, mb_height, mb_count;
  int log2_max_frame_num;
  int max_frame_num;
  int num_ref_frames;
  int dpb_size;  // max(1, num_ref_frames)

  // Picture pool: buffers of max_width x max_height x 3/2 bytes.
  int pool_count;
  uint8_t* pool[kMaxRefFrames + 1];
  int current_buffer;
  int output_buffer;

  RefEntry dpb[kMaxRefFrames];
  int prev_ref_frame_num;
  bool prev_ref_had_mmco5;
  int max_long_term_frame_idx;  // -1: no long-term frame indices

  // Current picture state.
  bool picture_open;
  bool picture_broken;  // a slice of it failed: it is never output or stored
  int picture_frame_num;
  bool picture_idr;
  int picture_idr_pic_id;
  int picture_nal_ref_idc;
  int decoded_mbs;
  int raster_mbs;             // macroblocks 0 .. raster_mbs - 1 are all decoded
  int deblocked_rows;         // macroblock rows already deblocked
  ThresholdTable thresholds;  // of the last filter offsets met
  int32_t slice_counter;
  int32_t current_slice;

  SliceHeader sh;
  const Pps* cur_pps;
  int ref_list_len;
  int ref_list[32];  // dpb slot per reference index, -1 none

  BitReader br;

  // Macroblock and 4x4-block records of the picture (creation size).
  MbRecord* mbs;
  uint8_t* nz_luma;       // total_coeff per 4x4 luma block, (mb_width*4) per row
  uint8_t* nz_chroma[2];  // total_coeff per chroma AC block, (mb_width*2) per row
  int8_t* ref_idx;        // per 4x4 block, -1 intra
  int8_t* ref_pic;        // reference picture per 4x4 block: its pool buffer, -1 intra
  MotionVector* mv;       // per 4x4 block
  int8_t* pred_mode;      // Intra4x4PredMode per 4x4 block (2 for other types)
};

inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Parameter sets and slices (h264_params.cpp, h264_slice.cpp).
void ParseSps(H264Context* c);
void ParsePps(H264Context* c);
// Returns 1 when the slice finished a picture.
int DecodeSliceNal(H264Context* c, int nal_unit_type, int nal_ref_idc);

// Macroblock layer (h264_macroblock.cpp): 0 or a status.
uint32_t DecodeMacroblock(H264Context* c, int mb_addr);
// A run of n P_Skip macroblocks from mb_addr on, all in one macroblock row.
uint32_t DecodeSkipRun(H264Context* c, int mb_addr, int n);
// Residual blocks (h264_cavlc.cpp): each returns total_coeff, or -1 on a
// syntax error. ReadResidualBlock writes the max_coeff levels in scan order
// (DC blocks). ReadResidual4x4 dequantises the levels of a 4x4 block into
// coef (raster order; positions without a level are left as they were);
// start is 1 for blocks whose DC is coded apart; *ac tells whether a
// coefficient other than the DC was coded.
int ReadResidualBlock(BitReader* br, int nc, int max_coeff, int32_t* levels);
int ReadResidual4x4(BitReader* br, int nc, int start, int qp, int32_t* coef, bool* ac);

// Deblocking (h264_deblock.cpp): the macroblock rows [first_row, end_row) of
// the current picture, in raster order. A row may be filtered once the row
// below it is decoded (intra prediction of that row needs its unfiltered
// samples), and rows must be filtered from the top down.
void DeblockRows(H264Context* c, int first_row, int end_row);

// Tables (h264_tables.cpp).
extern const uint8_t kZigzag4x4[16];
extern const uint8_t kNormAdjust[6][3];
extern const uint8_t kChromaQp[52];
extern const uint8_t kCbpIntra[48];
extern const uint8_t kCbpInter[48];
extern const uint8_t kAlpha[52];
extern const uint8_t kBeta[52];
extern const uint8_t kTc0[52][3];
// Block index to (x, y) in 4x4 units inside the macroblock.
extern const uint8_t kBlockX[16];
extern const uint8_t kBlockY[16];

}  // namespace h264

struct H264DecContext : h264::H264Context {};
