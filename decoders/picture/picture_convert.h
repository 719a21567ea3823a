// Pixel services of the video display: the radial lens corrector for
// planar 4:2:0 pictures and the 4:2:0 to RGB / YUY2 converters. Pure
// functions of their inputs, no platform calls; both builds.
#pragma once

#include <stdint.h>

// ---- lens correction -----------------------------------------------------------
// One table entry per output sample: the source sample at or up-left of the
// mapped position and the fractions (0..32767) towards its right and lower
// neighbours. Mapped positions are clamped to the picture so that the four
// samples read always lie inside the plane.
struct LensMapEntry {
  uint32_t index;  // x + y * plane width
  uint16_t fx;
  uint16_t fy;
};

struct LensCorrector {
  uint32_t width;
  uint32_t height;
  double k;
  LensMapEntry* luma;    // width x height
  LensMapEntry* chroma;  // (width/2) x (height/2), used for U and for V
};

// Width and height must be even and at least 4; otherwise, or when memory
// runs out, the result is null.
LensCorrector* LensCorrectorCreate(uint32_t width, uint32_t height, double k);
void LensCorrectorDestroy(LensCorrector* lc);
// src and dst are I420 pictures of the corrector's size (width x height x 3/2
// bytes, luma stride = width); they must not overlap.
void LensCorrectorApply(const uint8_t* src, uint8_t* dst, const LensCorrector* lc);
double LensCorrectorGetCoefficient(const LensCorrector* lc);
void LensCorrectorGetSize(const LensCorrector* lc, uint32_t* width, uint32_t* height);

// ---- 4:2:0 to RGB and YUY2 -------------------------------------------------------
// BT.601 video range in 16-bit fixed point. One chroma sample serves two
// neighbouring pixels and two rows. The RGB outputs are packed (row pitch =
// width x bytes per pixel) and converted in groups of 8 pixels: the last
// width mod 8 pixels of a row are left as they were. A negative height reads
// the rows from the last to the first (an upside-down picture).
void YuvToRgb32(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                int width, int height);  // B, G, R, 0
void YuvToRgb24(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                int width, int height);  // B, G, R
void YuvToRgb555(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                 int width, int height);  // 0RRRRRGGGGGBBBBB little-endian
void YuvToRgb565(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                 int width, int height);  // RRRRRGGGGGGBBBBB little-endian
// Y0, U, Y1, V per pixel pair; dstPitch is in pixels (2 bytes each).
void YuvToYuy2(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst, int width,
               int height, int dstPitch);
