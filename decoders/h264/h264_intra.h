// Intra prediction and the inverse transforms, on samples in a picture plane.
#pragma once

#include <cstdint>

namespace h264 {

struct IntraAvail {
  bool left, top, top_left, top_right;
};

// Each returns false when the mode needs a neighbour that is not available.
bool PredictIntra4x4(uint8_t* dst, int stride, int mode, const IntraAvail& a);
bool PredictIntra16x16(uint8_t* dst, int stride, int mode, const IntraAvail& a);
bool PredictIntraChroma(uint8_t* dst, int stride, int mode, const IntraAvail& a);

// Inverse 4x4 core transform of c (raster order), added to dst and clipped.
void AddResidual4x4(uint8_t* dst, int stride, int32_t* c);
// Intra16x16 luma DC: Hadamard of the 16 levels (raster) and scaling.
void InverseLumaDc(int32_t* c, int qp);
// Chroma DC of one plane: 2x2 transform of the 4 levels and scaling.
void InverseChromaDc(int32_t* c, int qpc);

}  // namespace h264
