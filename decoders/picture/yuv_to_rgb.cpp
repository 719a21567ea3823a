// 4:2:0 to RGB / YUY2: the row loops; the pixel arithmetic is in the kernels
// of the table in use (picture_kernels_*.cpp).
#include <stddef.h>

#include "picture_convert.h"
#include "picture_kernels.h"

namespace {

// Hands the luma rows to the kernel two at a time, each pair with the chroma row it shares. A
// negative height writes the picture upside down. Output rows are packed, width * bpp bytes apart.
template <RgbFormat F>
void Convert(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst, int width,
             int height) {
  if (!y || !u || !v || !dst || width <= 0 || height == 0) return;
  const RgbRowFn row = PictureKernelsInUse().rgb_row[F];
  const bool flip = height < 0;
  const int rows = flip ? -height : height;
  const int bpp = F == kRgb32 ? 4 : (F == kRgb24 ? 3 : 2);
  // The kernels take groups of eight pixels, so the last width % 8 columns are not written: width
  // 20 gives 2 groups, 16 pixels, while rows stay 20 pixels apart.
  const int groups = width / 8;
  if (groups == 0) return;
  // Source rows 2k and 2k + 1 share chroma row k; a flip only changes where
  // they are written.
  for (int src = 0; src < rows; src += 2) {
    // With an odd row count the last luma row has no partner; null pointers for the second row
    // tell the kernel so.
    const bool pair = src + 1 < rows;
    const int d0 = flip ? rows - 1 - src : src, d1 = flip ? d0 - 1 : d0 + 1;
    const uint8_t* ur = u + (ptrdiff_t)(src >> 1) * uvStride;
    const uint8_t* vr = v + (ptrdiff_t)(src >> 1) * uvStride;
    row(y + (ptrdiff_t)src * yStride, pair ? y + (ptrdiff_t)(src + 1) * yStride : nullptr, ur, vr,
        dst + (ptrdiff_t)d0 * width * bpp, pair ? dst + (ptrdiff_t)d1 * width * bpp : nullptr, groups);
  }
}

}  // namespace

void YuvToRgb32(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb32>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb24(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb24>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb555(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb555>(y, ys, u, v, uvs, d, w, h);
}
void YuvToRgb565(const uint8_t* y, int ys, const uint8_t* u, const uint8_t* v, int uvs, uint8_t* d, int w, int h) {
  Convert<kRgb565>(y, ys, u, v, uvs, d, w, h);
}

// Unlike in Convert, a flip changes which source rows are read, while the output is written top
// down. Output rows start dstPitch * 2 bytes apart, so dstPitch counts pixels.
void YuvToYuy2(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst, int width,
               int height, int dstPitch) {
  if (!y || !u || !v || !dst || width <= 0 || height == 0) return;
  const Yuy2RowFn row = PictureKernelsInUse().yuy2_row;
  const bool flip = height < 0;
  const int rows = flip ? -height : height;
  const int pairs = width / 2;
  for (int r = 0; r + 1 < rows; r += 2) {
    // Output rows r and r+1 come from one chroma row and two luma rows.
    const int top = flip ? rows - 1 - r : r;
    // Flipped with 4 rows, r = 0 reads luma rows 3 and 2 with chroma row 1, and r = 2 reads rows 1
    // and 0 with chroma row 0.
    const int bottom = flip ? top - 1 : top + 1;
    const int crow = top >> 1;
    const uint8_t* ur = u + (ptrdiff_t)crow * uvStride;
    const uint8_t* vr = v + (ptrdiff_t)crow * uvStride;
    row(y + (ptrdiff_t)top * yStride, ur, vr, dst + (ptrdiff_t)r * dstPitch * 2, pairs);
    row(y + (ptrdiff_t)bottom * yStride, ur, vr, dst + (ptrdiff_t)(r + 1) * dstPitch * 2, pairs);
  }
}
