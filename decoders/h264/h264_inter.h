// Motion-compensated prediction: quarter-sample luma, eighth-sample chroma,
// of a bw x bh block at a position in a reference plane of width x height.
// Reference samples outside the plane repeat the nearest edge sample: a block
// whose filter taps lie inside reads the plane directly (inline here), others
// read a clamped copy of the window (h264_inter.cpp), so both give the same
// samples.
#pragma once

#include <cstdint>

#include "h264_dsp.h"

namespace h264 {

void PredictLumaClamped(LumaMcFn fn, uint8_t* dst, int dst_stride, const uint8_t* ref, int width, int height, int xi,
                        int yi, int bh);
void PredictChromaClamped(ChromaMcFn fn, uint8_t* dst, int dst_stride, const uint8_t* ref, int width, int height,
                          int xi, int yi, int bw, int bh, int fx, int fy);

// qx, qy in quarter luma samples.
inline void PredictLuma(const Dsp& dsp, uint8_t* dst, int dst_stride, const uint8_t* ref, int width, int height, int qx,
                        int qy, int bw, int bh) {
  const int xi = qx >> 2, yi = qy >> 2;
  const int fx = qx & 3, fy = qy & 3;
  const LumaMcFn fn = dsp.luma_mc[bw == 16 ? 0 : (bw == 8 ? 1 : 2)][fy * 4 + fx];
  // The filter taps reach 2 samples before and 3 after the block, only in the
  // directions with a fractional position.
  const int before_x = fx ? 2 : 0, before_y = fy ? 2 : 0;
  const int after_x = fx ? 3 : 0, after_y = fy ? 3 : 0;
  if (xi >= before_x && yi >= before_y && xi + bw + after_x <= width && yi + bh + after_y <= height)
    fn(dst, dst_stride, ref + yi * width + xi, width, bh);
  else
    PredictLumaClamped(fn, dst, dst_stride, ref, width, height, xi, yi, bh);
}

// ex, ey in eighth chroma samples.
inline void PredictChroma(const Dsp& dsp, uint8_t* dst, int dst_stride, const uint8_t* ref, int width, int height,
                          int ex, int ey, int bw, int bh) {
  const int xi = ex >> 3, yi = ey >> 3;
  const int fx = ex & 7, fy = ey & 7;
  const ChromaMcFn fn = dsp.chroma_mc[bw == 8 ? 0 : (bw == 4 ? 1 : 2)];
  // Without a fraction in x (or y) the kernels read no right (or lower)
  // neighbour, so only the block itself must lie inside.
  if (xi >= 0 && yi >= 0 && xi + bw + (fx ? 1 : 0) <= width && yi + bh + (fy ? 1 : 0) <= height)
    fn(dst, dst_stride, ref + yi * width + xi, width, bh, fx, fy);
  else
    PredictChromaClamped(fn, dst, dst_stride, ref, width, height, xi, yi, bw, bh, fx, fy);
}

}  // namespace h264
