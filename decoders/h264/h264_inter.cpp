// Motion-compensated prediction: quarter-sample luma, eighth-sample chroma.
// Reference samples outside the picture repeat the nearest edge sample; a
// block whose filter taps lie inside reads the picture directly, others read
// a clamped copy of the window, so both give the same samples.
#include "h264_context.h"

namespace h264 {
namespace {

// 16 + 5 filter taps, rows padded for the kernels' 16-byte reads.
constexpr int kWinStride = 32;
constexpr int kWinRows = 21;

inline int SizeRow(int bw) { return bw == 16 ? 0 : (bw == 8 ? 1 : 2); }

}  // namespace

void PredictLuma(const Dsp& dsp, uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int qx, int qy,
                 int bw, int bh) {
  const int xi = qx >> 2, yi = qy >> 2;
  const int fx = qx & 3, fy = qy & 3;
  // The filter taps reach 2 samples before and 3 after the block, only in the
  // directions with a fractional position.
  const int mx = fx ? 2 : 0, my = fy ? 2 : 0;
  const LumaMcFn fn = dsp.luma_mc[SizeRow(bw)][fy * 4 + fx];
  if (xi - mx >= 0 && yi - my >= 0 && xi + bw + (mx ? 3 : 0) <= width && yi + bh + (my ? 3 : 0) <= height) {
    fn(dst, ds, ref + yi * width + xi, width, bh);
    return;
  }
  alignas(16) uint8_t win[kWinRows * kWinStride + 16];
  for (int j = 0; j < bh + 5; ++j) {
    const uint8_t* row = ref + Clip3(0, height - 1, yi - 2 + j) * width;
    for (int i = 0; i < bw + 5; ++i) win[j * kWinStride + i] = row[Clip3(0, width - 1, xi - 2 + i)];
  }
  fn(dst, ds, win + 2 * kWinStride + 2, kWinStride, bh);
}

void PredictChroma(const Dsp& dsp, uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int ex, int ey,
                   int bw, int bh) {
  const int xi = ex >> 3, yi = ey >> 3;
  const int fx = ex & 7, fy = ey & 7;
  const ChromaMcFn fn = dsp.chroma_mc[bw == 8 ? 0 : (bw == 4 ? 1 : 2)];
  // Without a fraction in x (or y) the kernels read no right (or lower)
  // neighbour, so only the block itself must lie inside.
  if (xi >= 0 && yi >= 0 && xi + bw + (fx ? 1 : 0) <= width && yi + bh + (fy ? 1 : 0) <= height) {
    fn(dst, ds, ref + yi * width + xi, width, bh, fx, fy);
    return;
  }
  alignas(16) uint8_t win[9 * kWinStride + 16];
  for (int j = 0; j < bh + 1; ++j) {
    const uint8_t* row = ref + Clip3(0, height - 1, yi + j) * width;
    for (int i = 0; i < bw + 1; ++i) win[j * kWinStride + i] = row[Clip3(0, width - 1, xi + i)];
  }
  fn(dst, ds, win, kWinStride, bh, fx, fy);
}

}  // namespace h264
