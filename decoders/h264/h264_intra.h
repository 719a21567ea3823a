// Intra prediction by mode and neighbour availability, and the DC
// transforms of Intra16x16 luma and of chroma.
#pragma once

#include <cstdint>

#include "h264_dsp.h"

namespace h264 {

struct IntraAvail {
  bool left, top, top_left, top_right;
};

// Each returns false when the mode needs a neighbour that is not available.
bool PredictIntra4x4(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a);
bool PredictIntra16x16(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a);
bool PredictIntraChroma(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a);

// Intra16x16 luma DC: Hadamard of the 16 levels (raster) and scaling.
void InverseLumaDc(int32_t* c, int qp);
// Chroma DC of one plane: 2x2 transform of the 4 levels and scaling.
void InverseChromaDc(int32_t* c, int qpc);

}  // namespace h264
