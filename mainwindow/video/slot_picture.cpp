/*
 * Turns decoded I420 pictures and the logo bitmap into packed pixels of the surface format and
 * copies them row by row into surface memory. Write runs a picture through up to three buffers:
 * scaled_ if it is too large, lensOut_ if it needs correction, then buffer_ in its final format. A
 * logo is decoded to BGR, converted, and can then be stored with Put. SlotPicture does not
 * remember its format, so callers must pass bytes() the same one they used for the last Write or
 * Put.
 */
#include "slot_picture.h"

#include <cstring>

#include "decoders/picture/picture_convert.h"
#include "media_engine/engine/media_types.h"
#include "mainwindow/skin/skin_bmp.h"

namespace {

const uint8_t kGuardPattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};

uint8_t Clamp255(double v)
{
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

int SurfaceBytesPerPixel(int format)
{
    switch (format) {
    case kSurfaceYuy2:
        return 2;
    case kSurface8bpp:
        return 1;
    case kSurface555:
        return 2;
    case kSurface565:
        return 2;
    case kSurfaceRgb24:
        return 3;
    case kSurfaceRgb32:
        return 4;
    default:
        return 0;
    }
}

int SurfaceFormatOfDesktop(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, int current)
{
    switch (bits) {
    case 0:
        return kSurfaceYuy2;
    case 8:
        return kSurface8bpp;
    case 16:
        if (r == 0x7C00 && g == 0x03E0 && b == 0x001F)
            return kSurface555;
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
            return kSurface565;
        // 16 bits alone do not tell 555 from 565; only the masks do, so unknown masks leave the
        // caller's format as it was.
        return current;
    case 24:
        return kSurfaceRgb24;
    case 32:
        return kSurfaceRgb32;
    default:
        return current;
    }
}

PictureFit FitPicture(int width, int height)
{
    PictureFit fit;
    // The chroma planes have half the width and height, so odd sizes are refused.
    if (width < 2 || height < 2 || (width & 1) || (height & 1))
        return fit;
    // The smallest factor that fits both ways wins: 1920 x 1080 is still too large at 2 (960 x
    // 540) and becomes 640 x 360 at 3. Rounding down to even keeps the chroma halves whole: 1900 /
    // 3 = 633 becomes 632.
    for (int n = 1; n <= kMaxScaleFactor; ++n) {
        const int w = (width / n) & ~1, h = (height / n) & ~1;
        if (w <= kSlotWidth && h <= kSlotHeight) {
            // A very flat picture can shrink to nothing: 5760 x 2 first fits in width at n = 8,
            // where its height is 0. It is dropped with factor 0.
            if (w < 2 || h < 2)
                return fit;
            fit.factor = n;
            fit.width = w;
            fit.height = h;
            return fit;
        }
    }
    return fit;
}

namespace {

// Each output pixel is the mean of an n x n block. Source columns and rows beyond w * n and h * n
// are ignored, so those products must not exceed the plane.
void BoxPlane(const uint8_t* src, int srcStride, int n, uint8_t* dst, int w, int h)
{
    const int area = n * n;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            const uint8_t* p = src + static_cast<size_t>(y) * n * srcStride + static_cast<size_t>(x) * n;
            for (int dy = 0; dy < n; ++dy, p += srcStride)
                for (int dx = 0; dx < n; ++dx)
                    sum += p[dx];
            // Adding half the area rounds to nearest: with n = 2, a sum of 10 gives (10 + 2) / 4 =
            // 3.
            out[x] = static_cast<uint8_t>((sum + area / 2) / area);
        }
    }
}

}  // namespace

void DownscaleI420(const uint8_t* src, int width, int height, int n, uint8_t* dst, int ow, int oh)
{
    const uint8_t* su = src + static_cast<size_t>(width) * height;
    const uint8_t* sv = su + static_cast<size_t>(width / 2) * (height / 2);
    uint8_t* du = dst + static_cast<size_t>(ow) * oh;
    uint8_t* dv = du + static_cast<size_t>(ow / 2) * (oh / 2);
    BoxPlane(src, width, n, dst, ow, oh);
    BoxPlane(su, width / 2, n, du, ow / 2, oh / 2);
    BoxPlane(sv, width / 2, n, dv, ow / 2, oh / 2);
}

// The vector may reallocate here, so pointers taken from data() earlier must not be used
// afterwards.
void GuardedBuffer::Reset(size_t bytes)
{
    size_ = bytes;
    bytes_.assign(bytes + kGuardBytes, 0);
    for (size_t i = 0; i < kGuardBytes; ++i)
        bytes_[bytes + i] = kGuardPattern[i % 4];
}

bool GuardedBuffer::GuardIntact() const
{
    // A buffer that was never Reset has no guard at all and fails here, which is why
    // SlotPicture::GuardIntact skips buffers of capacity 0.
    if (bytes_.size() < size_ + kGuardBytes)
        return false;
    for (size_t i = 0; i < kGuardBytes; ++i)
        if (bytes_[size_ + i] != kGuardPattern[i % 4])
            return false;
    return true;
}

// Four bytes per pixel is the widest surface format, so one allocation serves them all. The other
// two buffers stay empty until a picture needs them.
SlotPicture::SlotPicture() : buffer_(static_cast<size_t>(kSlotWidth) * kSlotHeight * 4) {}

SlotPicture::~SlotPicture() { LensCorrectorDestroy(lens_); }

size_t SlotPicture::bytes(int format) const
{
    return static_cast<size_t>(width_) * height_ * SurfaceBytesPerPixel(format);
}

bool SlotPicture::GuardIntact() const
{
    return buffer_.GuardIntact() && (scaled_.capacity() == 0 || scaled_.GuardIntact()) &&
        (lensOut_.capacity() == 0 || lensOut_.GuardIntact());
}

const uint8_t* SlotPicture::Corrected(const uint8_t* pic, int w, int h, double k)
{
    uint32_t lw = 0, lh = 0;
    LensCorrectorGetSize(lens_, &lw, &lh);
    // The corrector is kept between pictures and rebuilt only when the size or coefficient
    // changes. The output buffer is resized along with it, so the two always match.
    if (!lens_ || lw != static_cast<uint32_t>(w) || lh != static_cast<uint32_t>(h) ||
        LensCorrectorGetCoefficient(lens_) != k) {
        LensCorrectorDestroy(lens_);
        lens_ = LensCorrectorCreate(static_cast<uint32_t>(w), static_cast<uint32_t>(h), k);
        lensOut_.Reset(lens_ ? I420PictureBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h)) : 0);
    }
    // If no corrector could be created, the picture is passed on uncorrected, and the next call
    // tries again because lens_ is null.
    if (!lens_ || lensOut_.capacity() < I420PictureBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h)))
        return pic;
    LensCorrectorApply(pic, lensOut_.data(), lens_);
    return lensOut_.data();
}

bool SlotPicture::Write(const uint8_t* pic, int width, int height, int format, double k)
{
    if (!pic)
        return false;
    const int bpp = SurfaceBytesPerPixel(format);
    if (bpp == 0)
        return false;
    const PictureFit fit = FitPicture(width, height);
    if (fit.factor == 0)
        return false;
    const int w = fit.width, h = fit.height;
    if (static_cast<size_t>(w) * h * bpp > buffer_.capacity())
        return false;
    // This format has a byte size, so it passes the bpp test above and must be refused separately,
    // before anything is converted.
    if (format == kSurface8bpp)
        return false;  // no converter: the logo stays
    if (fit.factor > 1) {
        const size_t need = I420PictureBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        // Allocated at full slot size the first time, so later pictures of other sizes reuse it.
        if (scaled_.capacity() < need)
            scaled_.Reset(I420PictureBytes(kSlotWidth, kSlotHeight));
        DownscaleI420(pic, width, height, fit.factor, scaled_.data(), w, h);
        pic = scaled_.data();
    }
    if (k != 0)
        pic = Corrected(pic, w, h, k);
    // Whichever buffer pic points to now, its planes are tightly packed at w x h. That holds for
    // an unscaled picture too, since its even size passed FitPicture unchanged.
    const uint8_t* y = pic;
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    uint8_t* d = buffer_.data();
    switch (format) {
    case kSurfaceYuy2:
        YuvToYuy2(y, w, u, v, w / 2, d, w, h, w);
        break;
    case kSurface555:
        YuvToRgb555(y, w, u, v, w / 2, d, w, h);
        break;
    case kSurface565:
        YuvToRgb565(y, w, u, v, w / 2, d, w, h);
        break;
    case kSurfaceRgb24:
        YuvToRgb24(y, w, u, v, w / 2, d, w, h);
        break;
    case kSurfaceRgb32:
        YuvToRgb32(y, w, u, v, w / 2, d, w, h);
        break;
    }
    // The size is set only after the conversion, so a dropped picture leaves the old size together
    // with the old pixels.
    width_ = w;
    height_ = h;
    return true;
}

void SlotPicture::Put(const uint8_t* packed, int width, int height, int format)
{
    const size_t n = static_cast<size_t>(width) * height * SurfaceBytesPerPixel(format);
    // A negative size makes n meaningless, but it is refused here before n is used for copying.
    if (!packed || width <= 0 || height <= 0 || width > kSlotWidth || height > kSlotHeight || n > buffer_.capacity())
        return;
    std::memcpy(buffer_.data(), packed, n);
    width_ = width;
    height_ = height;
}

void CopyPictureRows(const uint8_t* src, int w, int h, int bpp, uint8_t* dst, int pitch, int dstWidth, int dstHeight)
{
    if (!src || !dst || w <= 0 || h <= 0 || bpp <= 0 || pitch <= 0)
        return;
    const int cw = w < dstWidth ? w : dstWidth;
    const int ch = h < dstHeight ? h : dstHeight;
    size_t rowBytes = static_cast<size_t>(cw) * bpp;
    // Without this limit, a row wider than the pitch would run into the next row of the surface.
    if (rowBytes > static_cast<size_t>(pitch))
        rowBytes = static_cast<size_t>(pitch);
    for (int y = 0; y < ch; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * pitch, src + static_cast<size_t>(y) * w * bpp, rowBytes);
}

bool DecodeLogoBitmap(const uint8_t* file, size_t size, std::vector<uint8_t>* bgr)
{
    SkinBmpLayout L;
    if (!CheckSkinBmpHeader(file, size, size, &L))
        return false;
    const int w = L.width, h = L.height < 0 ? -L.height : L.height;
    const int bpp = L.bitCount / 8;
    // Bitmap rows are padded to 4 bytes: 321 pixels of 24 bits take 963 bytes and are stored in
    // 964.
    const size_t stride = (static_cast<size_t>(w) * bpp + 3) & ~static_cast<size_t>(3);
    const uint8_t* pixels = file + kSkinBmpHeaderBytes;
    bgr->assign(static_cast<size_t>(kLogoWidth) * kLogoHeight * 3, 0);
    for (int y = 0; y < kLogoHeight; ++y) {
        const int sy = y * h / kLogoHeight;
        // A negative height marks rows stored top first; otherwise the bottom row comes first and
        // the index is mirrored.
        const int fileRow = L.height < 0 ? sy : h - 1 - sy;
        const uint8_t* row = pixels + static_cast<size_t>(fileRow) * stride;
        for (int x = 0; x < kLogoWidth; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x * w / kLogoWidth) * bpp;
            uint8_t* o = bgr->data() + (static_cast<size_t>(y) * kLogoWidth + x) * 3;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
        }
    }
    return true;
}

void ConvertBgrPicture(const uint8_t* bgr, int width, int height, int format, uint8_t* dst)
{
    const size_t n = static_cast<size_t>(width) * height;
    switch (format) {
    case kSurfaceYuy2:
        for (size_t i = 0; i < n; i += 2) {
            const uint8_t* p0 = bgr + i * 3;
            // With an odd pixel count the last pixel is paired with itself. Four bytes are still
            // written, so dst needs room for an even count.
            const uint8_t* p1 = i + 1 < n ? p0 + 3 : p0;
            const double B0 = p0[0], G0 = p0[1], R0 = p0[2];
            const double B1 = p1[0], G1 = p1[1], R1 = p1[2];
            // Pure blue (B = 255) gives Y = 40.99, U = 239.945 and V = 109.895, stored as 40, 239
            // and 109.
            dst[i * 2 + 0] = Clamp255(0.257 * R0 + 0.504 * G0 + 0.098 * B0 + 16);
            dst[i * 2 + 1] = Clamp255(0.439 * B0 - 0.148 * R0 - 0.291 * G0 + 128);
            dst[i * 2 + 2] = Clamp255(0.257 * R1 + 0.504 * G1 + 0.098 * B1 + 16);
            dst[i * 2 + 3] = Clamp255(0.439 * R0 - 0.368 * G0 - 0.071 * B0 + 128);
        }
        break;
    case kSurface555:
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = bgr + i * 3;
            const uint16_t v = static_cast<uint16_t>((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
            dst[i * 2] = static_cast<uint8_t>(v);
            dst[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case kSurface565:
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = bgr + i * 3;
            // Green keeps 6 bits here and 5 in the 555 case. Pure red gives 0xF800, the red mask
            // SurfaceFormatOfDesktop tests for, stored low byte first.
            const uint16_t v = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
            dst[i * 2] = static_cast<uint8_t>(v);
            dst[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case kSurfaceRgb24:
        std::memcpy(dst, bgr, n * 3);
        break;
    case kSurfaceRgb32:
        for (size_t i = 0; i < n; ++i) {
            dst[i * 4 + 0] = bgr[i * 3 + 0];
            dst[i * 4 + 1] = bgr[i * 3 + 1];
            dst[i * 4 + 2] = bgr[i * 3 + 2];
            dst[i * 4 + 3] = 0;
        }
        break;
    default:
        break;
    }
}
