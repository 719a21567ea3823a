// Intra prediction by mode and availability; the luma and chroma DC transforms.
#include "h264_intra.h"

#include <cstring>

#include "h264_context.h"

namespace h264 {

// Turns a coded intra mode and the available neighbours into a call of the matching Dsp predictor,
// and separately inverts the luma and chroma DC transforms in place. A mode whose neighbours are
// missing returns false before dst is written. Predictors work from picture samples around dst, so
// the left and upper blocks must be fully reconstructed first.
bool PredictIntra4x4(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  // The mode number is also the slot in pred4x4; only DC is redirected when neighbours are
  // missing.
  int slot = mode;
  switch (mode) {
    case 0:
    case 3:
    case 7:
      // Modes 3 and 7 don't test top_right, because missing above-right samples are filled in
      // below.
      if (!a.top) return false;
      break;
    case 1:
    case 8:
      if (!a.left) return false;
      break;
    case 2:
      slot = a.top ? (a.left ? 2 : kPred4x4DcTop) : (a.left ? kPred4x4DcLeft : kPred4x4Dc128);
      break;
    case 4:
    case 5:
    case 6:
      if (!a.top || !a.left || !a.top_left) return false;
      break;
    default:
      return false;
  }
  // top[-1] above-left, top[0..7] above and above-right (the last above
  // sample repeated when above-right is missing), left[0..3].
  uint8_t edge[9] = {}, left[4] = {};
  // Starting one byte in makes top[-1] a valid element. Neighbours that are missing stay zero.
  uint8_t* top = edge + 1;
  if (a.top) {
    std::memcpy(top, dst - stride, 4);
    if (a.top_right)
      std::memcpy(top + 4, dst - stride + 4, 4);
    else
      std::memset(top + 4, top[3], 4);
  }
  if (a.left)
    for (int y = 0; y < 4; ++y) left[y] = dst[y * stride - 1];
  if (a.top_left) top[-1] = dst[-stride - 1];
  dsp.pred4x4[slot](dst, stride, top, left);
  return true;
}

namespace {

// The DC slot for the neighbours there are.
int DcSlot(const IntraAvail& a) {
  // DC works with any neighbours, so this choice cannot fail: left without top gives kPredDcLeft.
  return a.top ? (a.left ? kPredDc : kPredDcTop) : (a.left ? kPredDcLeft : kPredDc128);
}

}  // namespace

bool PredictIntra16x16(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  int slot;
  switch (mode) {
    case 0:
      if (!a.top) return false;
      slot = kPredVertical;
      break;
    case 1:
      if (!a.left) return false;
      slot = kPredHorizontal;
      break;
    case 2:
      slot = DcSlot(a);
      break;
    case 3:
      if (!a.top || !a.left || !a.top_left) return false;
      slot = kPredPlane;
      break;
    default:
      return false;
  }
  dsp.pred16x16[slot](dst, stride);
  return true;
}

bool PredictIntraChroma(const Dsp& dsp, uint8_t* dst, int stride, int mode, const IntraAvail& a) {
  int slot;
  // Chroma numbers its modes differently from Intra16x16: DC is 0 and vertical is 2.
  switch (mode) {
    case 0:
      slot = DcSlot(a);
      break;
    case 1:
      if (!a.left) return false;
      slot = kPredHorizontal;
      break;
    case 2:
      if (!a.top) return false;
      slot = kPredVertical;
      break;
    case 3:
      if (!a.top || !a.left || !a.top_left) return false;
      slot = kPredPlane;
      break;
    default:
      return false;
  }
  dsp.pred_chroma[slot](dst, stride);
  return true;
}

void InverseLumaDc(int32_t* c, int qp) {
  // The row pass writes to t, so the column pass can overwrite c while it still needs every row
  // result.
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = c + i * 4;
    int32_t s01 = r[0] + r[1], d01 = r[0] - r[1];
    int32_t s23 = r[2] + r[3], d23 = r[2] - r[3];
    t[i * 4 + 0] = s01 + s23;
    t[i * 4 + 1] = s01 - s23;
    t[i * 4 + 2] = d01 - d23;
    t[i * 4 + 3] = d01 + d23;
  }
  int32_t scale = 16 * kNormAdjust[qp % 6][0];
  int q6 = qp / 6;
  for (int j = 0; j < 4; ++j) {
    int32_t s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j];
    int32_t s23 = t[8 + j] + t[12 + j], d23 = t[8 + j] - t[12 + j];
    int32_t f[4] = {s01 + s23, s01 - s23, d01 - d23, d01 + d23};
    for (int i = 0; i < 4; ++i) {
      int32_t v;
      // The net shift is q6 - 6. At qp 28, q6 is 4, giving (f * scale + 2) >> 2; from 36 on the
      // shift is to the left, written as a multiplication because f may be negative.
      if (qp >= 36)
        v = f[i] * scale * (1 << (q6 - 6));
      else
        v = (f[i] * scale + (1 << (5 - q6))) >> (6 - q6);
      c[i * 4 + j] = v;
    }
  }
}

void InverseChromaDc(int32_t* c, int qpc) {
  // All four sums are taken before c is overwritten. A lone level of 4 in c[0] makes each sum 4,
  // giving the four blocks the same DC.
  int32_t f0 = c[0] + c[1] + c[2] + c[3];
  int32_t f1 = c[0] - c[1] + c[2] - c[3];
  int32_t f2 = c[0] + c[1] - c[2] - c[3];
  int32_t f3 = c[0] - c[1] - c[2] + c[3];
  int32_t scale = 16 * kNormAdjust[qpc % 6][0];
  int q6 = qpc / 6;
  // Scaling truncates with no rounding term: at qpc 12 this is (f0 * scale * 4) >> 5.
  c[0] = (f0 * scale * (1 << q6)) >> 5;
  c[1] = (f1 * scale * (1 << q6)) >> 5;
  c[2] = (f2 * scale * (1 << q6)) >> 5;
  c[3] = (f3 * scale * (1 << q6)) >> 5;
}

}  // namespace h264
