// Sample-processing kernels of the H.264 decoder, one table per decoder.
//
// H264DspInit fills the table for a CPU level: first with the plain
// functions, then level by level with the vector functions that exist, so
// that every slot always holds a function and the plain ones serve wherever
// no faster one is written. Every function of every level computes exactly
// the samples of its plain counterpart, for any input. The table is filled
// once when the decoder is created and only read afterwards.
//
// Common contract of the prediction kernels: dst and src strides are in
// bytes; the blocks never overlap their sources; a kernel may read up to 16
// bytes past the last sample of a row it uses (picture buffers carry that
// much padding at their end).
#pragma once

#include <cstdint>

#include "decoders/cpu/cpu_features.h"

namespace h264 {

// Luma interpolation of a block w x h at quarter-sample position (fx, fy) of
// the integer sample src: w is 16, 8 or 4 by table row, h is 16, 8 or 4 (and
// at most 2 w). Reads src from 2 samples before to 3 after the block in the
// directions that have a fraction.
typedef void (*LumaMcFn)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int h);
// Chroma eighth-sample interpolation of w x h (w 8, 4 or 2 by table row):
// ((8-fx)(8-fy) A + fx(8-fy) B + (8-fx)fy C + fx fy D + 32) >> 6. Reads the
// right neighbour column only when fx is nonzero and the row below only when
// fy is nonzero (beyond the 16-byte allowance).
typedef void (*ChromaMcFn)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int h, int fx, int fy);
// Inverse 4x4 core transform of c (raster order, read only), added to the
// 4x4 block at dst and clipped to 0..255.
typedef void (*AddResidualFn)(uint8_t* dst, int stride, const int32_t* c);
// The transform of a block whose only nonzero coefficient is its DC value.
typedef void (*AddDcFn)(uint8_t* dst, int stride, int32_t dc);
// Intra prediction of a 16x16 or 8x8 block from the samples around it in the
// picture (the row above at dst - stride, the column left at dst[-1]).
typedef void (*IntraFn)(uint8_t* dst, int stride);
// Intra 4x4 prediction from gathered neighbours: top[-1] is the above-left
// sample, top[0..7] the row above (with above-right already substituted),
// left[0..3] the column on the left.
typedef void (*Intra4x4Fn)(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left);
// Deblocking of one macroblock edge: 16 luma lines, or 8 lines of Cb and 8 of
// Cr; pix (cb, cr) points at q0 of the first line. tc0[k] is tC0 of the
// segment of 4 luma (2 chroma) lines k, or -1 where bS is 0; the chroma
// filters add the 1 of chroma themselves. The strong (bS 4) filters handle
// every line. alpha and beta are nonzero.
typedef void (*LumaEdgeFn)(uint8_t* pix, int stride, int alpha, int beta, const int8_t* tc0);
typedef void (*LumaEdgeStrongFn)(uint8_t* pix, int stride, int alpha, int beta);
typedef void (*ChromaEdgeFn)(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const int8_t* tc0);
typedef void (*ChromaEdgeStrongFn)(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta);

// Slots of the 16x16 and chroma intra tables.
enum IntraSlot {
  kPredVertical = 0,
  kPredHorizontal,
  kPredDc,      // both neighbours
  kPredDcLeft,  // only the left column
  kPredDcTop,   // only the row above
  kPredDc128,   // neither
  kPredPlane,
  kIntraSlots,
};
// Slots of the 4x4 table: modes 0 to 8, then the two one-sided DC forms and
// the DC of no neighbour.
enum Intra4x4Slot { kPred4x4DcLeft = 9, kPred4x4DcTop, kPred4x4Dc128, kIntra4x4Slots };

struct Dsp {
  CpuLevel level;
  LumaMcFn luma_mc[3][16];  // [16, 8, 4 wide][fy * 4 + fx]
  ChromaMcFn chroma_mc[3];  // [8, 4, 2 wide]
  AddResidualFn add_residual;
  AddDcFn add_dc;
  IntraFn pred16x16[kIntraSlots];
  IntraFn pred_chroma[kIntraSlots];
  Intra4x4Fn pred4x4[kIntra4x4Slots];
  LumaEdgeFn luma_edge[2];  // [vertical edge, horizontal edge]
  LumaEdgeStrongFn luma_edge_strong[2];
  ChromaEdgeFn chroma_edge[2];
  ChromaEdgeStrongFn chroma_edge_strong[2];
};

// Fills every slot for the given level (clamped to what was built).
void DspInit(Dsp* dsp, CpuLevel level);

// One level's own functions over a table already filled for the levels
// below (h264_dsp_<level>.cpp).
void DspInitPlain(Dsp* dsp);
void DspInitSse2(Dsp* dsp);
void DspInitSsse3(Dsp* dsp);
void DspInitAvx2(Dsp* dsp);

}  // namespace h264
