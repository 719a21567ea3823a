// Motion-compensated prediction of blocks whose filter taps reach outside the
// reference plane: the window is copied with clamped coordinates first.
#include "h264_inter.h"

#include "h264_context.h"

namespace h264 {
namespace {

// 16 + 5 filter taps, rows padded for the kernels' 16-byte reads.
constexpr int kWinStride = 32;
constexpr int kWinRows = 21;

}  // namespace

void PredictLumaClamped(LumaMcFn fn, uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int xi, int yi,
                        int bh) {
  alignas(16) uint8_t win[kWinRows * kWinStride + 16];
  for (int j = 0; j < bh + 5; ++j) {
    const uint8_t* row = ref + Clip3(0, height - 1, yi - 2 + j) * width;
    for (int i = 0; i < 16 + 5; ++i) win[j * kWinStride + i] = row[Clip3(0, width - 1, xi - 2 + i)];
  }
  fn(dst, ds, win + 2 * kWinStride + 2, kWinStride, bh);
}

void PredictChromaClamped(ChromaMcFn fn, uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int xi,
                          int yi, int bw, int bh, int fx, int fy) {
  alignas(16) uint8_t win[9 * kWinStride + 16];
  for (int j = 0; j < bh + 1; ++j) {
    const uint8_t* row = ref + Clip3(0, height - 1, yi + j) * width;
    for (int i = 0; i < bw + 1; ++i) win[j * kWinStride + i] = row[Clip3(0, width - 1, xi + i)];
  }
  fn(dst, ds, win, kWinStride, bh, fx, fy);
}

}  // namespace h264
