// Radial lens correction: source = centre + d x (1 + k |d|^2), sampled
// bilinearly through tables built once per size and coefficient (the
// sampling is the lens kernel of the table in use).
#include <stdlib.h>

#include <new>

#include "picture_convert.h"
#include "picture_kernels.h"

namespace {

// Builds the table of one plane. The mapped position is clamped to
// [0, w-2] x [0, h-2] before it is split, so that the sample, its right
// and its lower neighbour are always inside the plane: strong negative
// coefficients on large pictures would otherwise reach far outside it.
void BuildPlane(LensMapEntry* t, uint32_t w, uint32_t h, double k) {
  const double cx = (double)w / 2.0 - 1.0, cy = (double)h / 2.0 - 1.0;
  const double maxX = w >= 2 ? (double)(w - 2) : 0.0, maxY = h >= 2 ? (double)(h - 2) : 0.0;
  for (uint32_t y = 0; y < h; ++y) {
    const double dy = (double)y - cy;
    for (uint32_t x = 0; x < w; ++x) {
      const double dx = (double)x - cx;
      const double s = 1.0 + k * (dx * dx + dy * dy);
      double sx = cx + dx * s, sy = cy + dy * s;
      if (!(sx >= 0.0)) sx = 0.0;  // also catches NaN
      if (sx > maxX) sx = maxX;
      if (!(sy >= 0.0)) sy = 0.0;
      if (sy > maxY) sy = maxY;
      const uint32_t ix = (uint32_t)sx, iy = (uint32_t)sy;
      LensMapEntry& e = t[(size_t)y * w + x];
      e.index = ix + iy * w;
      e.fx = (uint16_t)((sx - ix) * 32767.0);
      e.fy = (uint16_t)((sy - iy) * 32767.0);
    }
  }
}

}  // namespace

LensCorrector* LensCorrectorCreate(uint32_t width, uint32_t height, double k) {
  if (width < 4 || height < 4 || (width & 1) || (height & 1) || width > 16384 || height > 16384) return nullptr;
  LensCorrector* lc = new (std::nothrow) LensCorrector();
  if (!lc) return nullptr;
  lc->width = width;
  lc->height = height;
  lc->k = k;
  lc->luma = static_cast<LensMapEntry*>(malloc(sizeof(LensMapEntry) * (size_t)width * height));
  lc->chroma = static_cast<LensMapEntry*>(malloc(sizeof(LensMapEntry) * (size_t)(width / 2) * (height / 2)));
  if (!lc->luma || !lc->chroma) {
    LensCorrectorDestroy(lc);
    return nullptr;
  }
  BuildPlane(lc->luma, width, height, k);
  // Chroma follows the same physical distortion at half resolution.
  BuildPlane(lc->chroma, width / 2, height / 2, 4.0 * k);
  return lc;
}

void LensCorrectorDestroy(LensCorrector* lc) {
  if (!lc) return;
  free(lc->luma);
  free(lc->chroma);
  delete lc;
}

void LensCorrectorApply(const uint8_t* src, uint8_t* dst, const LensCorrector* lc) {
  if (!lc || !src || !dst) return;
  const uint32_t w = lc->width, h = lc->height, cw = w / 2, ch = h / 2;
  const size_t luma = (size_t)w * h, chroma = (size_t)cw * ch;
  const LensPlaneFn plane = PictureKernelsInUse().lens_plane;
  // Each plane's kernel may read up to the end of the picture.
  plane(src, dst, lc->luma, luma, w, luma + 2 * chroma);
  plane(src + luma, dst + luma, lc->chroma, chroma, cw, 2 * chroma);
  plane(src + luma + chroma, dst + luma + chroma, lc->chroma, chroma, cw, chroma);
}

double LensCorrectorGetCoefficient(const LensCorrector* lc) { return lc ? lc->k : 0.0; }

void LensCorrectorGetSize(const LensCorrector* lc, uint32_t* width, uint32_t* height) {
  if (!lc) return;
  if (width) *width = lc->width;
  if (height) *height = lc->height;
}
