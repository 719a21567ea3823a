// Motion-compensated prediction: quarter-sample luma, eighth-sample chroma.
// Reference samples outside the picture repeat the nearest edge sample; a
// block whose filter taps lie inside reads the picture directly.
#include "h264_context.h"

namespace h264 {
namespace {

constexpr int kWin = 21;  // 16 + 5 filter taps

inline int TapH(const uint8_t* s) {
  return s[-2] - 5 * s[-1] + 20 * s[0] + 20 * s[1] - 5 * s[2] + s[3];
}
inline int TapV(const uint8_t* s, int st) {
  return s[-2 * st] - 5 * s[-st] + 20 * s[0] + 20 * s[st] - 5 * s[2 * st] + s[3 * st];
}

}  // namespace

void PredictLuma(uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int qx, int qy,
                 int bw, int bh) {
  int xi = qx >> 2, yi = qy >> 2;
  int fx = qx & 3, fy = qy & 3;
  uint8_t win[kWin * kWin];
  const uint8_t* src;
  int ss;
  if (xi - 2 >= 0 && yi - 2 >= 0 && xi + bw + 3 <= width && yi + bh + 3 <= height) {
    src = ref + yi * width + xi;
    ss = width;
  } else {
    for (int j = 0; j < bh + 5; ++j) {
      int y = Clip3(0, height - 1, yi - 2 + j);
      const uint8_t* row = ref + y * width;
      for (int i = 0; i < bw + 5; ++i) win[j * kWin + i] = row[Clip3(0, width - 1, xi - 2 + i)];
    }
    src = win + 2 * kWin + 2;
    ss = kWin;
  }

  if (fx == 0 && fy == 0) {
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) dst[y * ds + x] = src[y * ss + x];
    return;
  }
  // Half samples: b (horizontal) for rows 0..bh, h (vertical) for columns
  // 0..bw, j (centre) from the unclipped horizontal intermediates.
  uint8_t b[17][17], h[17][17], jj[16][16];
  bool need_b = fx != 0;
  bool need_h = fy != 0;
  bool need_j = (fx == 2 && fy != 0) || (fy == 2 && fx != 0);
  if (need_b)
    for (int y = 0; y <= bh; ++y)
      for (int x = 0; x < bw; ++x) b[y][x] = Clip1((TapH(src + y * ss + x) + 16) >> 5);
  if (need_h)
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x <= bw; ++x) h[y][x] = Clip1((TapV(src + y * ss + x, ss) + 16) >> 5);
  if (need_j) {
    int t[21][16];
    for (int y = -2; y < bh + 3; ++y)
      for (int x = 0; x < bw; ++x) t[y + 2][x] = TapH(src + y * ss + x);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        int v = t[y][x] - 5 * t[y + 1][x] + 20 * t[y + 2][x] + 20 * t[y + 3][x] - 5 * t[y + 4][x] +
                t[y + 5][x];
        jj[y][x] = Clip1((v + 512) >> 10);
      }
  }
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      int v;
      const uint8_t* g = src + y * ss + x;
      switch (fy * 4 + fx) {
        case 1: v = (g[0] + b[y][x] + 1) >> 1; break;
        case 2: v = b[y][x]; break;
        case 3: v = (g[1] + b[y][x] + 1) >> 1; break;
        case 4: v = (g[0] + h[y][x] + 1) >> 1; break;
        case 5: v = (b[y][x] + h[y][x] + 1) >> 1; break;
        case 6: v = (b[y][x] + jj[y][x] + 1) >> 1; break;
        case 7: v = (b[y][x] + h[y][x + 1] + 1) >> 1; break;
        case 8: v = h[y][x]; break;
        case 9: v = (h[y][x] + jj[y][x] + 1) >> 1; break;
        case 10: v = jj[y][x]; break;
        case 11: v = (h[y][x + 1] + jj[y][x] + 1) >> 1; break;
        case 12: v = (g[ss] + h[y][x] + 1) >> 1; break;
        case 13: v = (b[y + 1][x] + h[y][x] + 1) >> 1; break;
        case 14: v = (b[y + 1][x] + jj[y][x] + 1) >> 1; break;
        default: v = (b[y + 1][x] + h[y][x + 1] + 1) >> 1; break;
      }
      dst[y * ds + x] = static_cast<uint8_t>(v);
    }
}

void PredictChroma(uint8_t* dst, int ds, const uint8_t* ref, int width, int height, int ex, int ey,
                   int bw, int bh) {
  int xi = ex >> 3, yi = ey >> 3;
  int fx = ex & 7, fy = ey & 7;
  int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
  if (xi >= 0 && yi >= 0 && xi + bw + 1 <= width && yi + bh + 1 <= height) {
    const uint8_t* s = ref + yi * width + xi;
    for (int y = 0; y < bh; ++y, s += width)
      for (int x = 0; x < bw; ++x)
        dst[y * ds + x] = static_cast<uint8_t>(
            (wa * s[x] + wb * s[x + 1] + wc * s[x + width] + wd * s[x + width + 1] + 32) >> 6);
    return;
  }
  for (int y = 0; y < bh; ++y) {
    const uint8_t* r0 = ref + Clip3(0, height - 1, yi + y) * width;
    const uint8_t* r1 = ref + Clip3(0, height - 1, yi + y + 1) * width;
    for (int x = 0; x < bw; ++x) {
      int x0 = Clip3(0, width - 1, xi + x), x1 = Clip3(0, width - 1, xi + x + 1);
      dst[y * ds + x] =
          static_cast<uint8_t>((wa * r0[x0] + wb * r0[x1] + wc * r1[x0] + wd * r1[x1] + 32) >> 6);
    }
  }
}

}  // namespace h264
