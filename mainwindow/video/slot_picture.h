// The pictures the video display keeps: one per slot, packed in the
// surface format (rows of width x bytes per pixel, one right after the
// other), and the logo shown where no picture came yet.
//
// A decoded picture goes through FitPicture (pictures larger than the slot
// are scaled down by a whole factor, box-averaged; sizes that cannot be
// handled cleanly are dropped and the slot keeps its picture), optional
// lens correction and the conversion into the slot's buffer. Nothing is
// ever written past a buffer: each buffer ends in a guard area that
// GuardIntact checks.
//
// Pure code, both builds. A SlotPicture is used by one thread at a time:
// the display's pane lock of the slot says which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LensCorrector;

// Pixel format of the slot buffers and the pane surfaces.
enum SurfacePixelFormat {
    kSurfaceYuy2 = 1,  // packed 4:2:2, Y0 U Y1 V
    kSurface8bpp = 3,  // no converter: slots keep the logo
    kSurface555 = 4,
    kSurface565 = 5,
    kSurfaceRgb24 = 6,  // B, G, R
    kSurfaceRgb32 = 7   // B, G, R, 0
};

enum {
    kSlotWidth = 720,
    kSlotHeight = 480,
    kLogoWidth = 320,
    kLogoHeight = 240,
    kMaxScaleFactor = 8,
    kGuardBytes = 64
};

// Bytes per pixel of a format; 0 for values that are not formats.
int SurfaceBytesPerPixel(int format);
// The format of a desktop from its RGB bit count and masks; `current` for
// bit counts that name no format (16 bits with other masks, for example).
int SurfaceFormatOfDesktop(uint32_t bitCount, uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int current);

// How a decoded picture enters a slot: divided by `factor` (1 as it is)
// to width x height; factor 0: dropped (odd or degenerate sizes, or larger
// than kMaxScaleFactor times the slot).
struct PictureFit {
    int factor = 0;
    int width = 0;
    int height = 0;
};
PictureFit FitPicture(int width, int height);
// Box-averages an I420 picture (luma stride = width, chroma planes of
// width/2 x height/2 after it) by `factor` into an I420 picture of
// outWidth x outHeight (even, at most width/factor x height/factor).
void DownscaleI420(const uint8_t* src, int width, int height, int factor, uint8_t* dst, int outWidth, int outHeight);

// A byte buffer followed by a guard pattern.
class GuardedBuffer {
public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(size_t bytes) { Reset(bytes); }
    void Reset(size_t bytes);  // contents undefined, guard fresh
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t capacity() const { return size_; }
    bool GuardIntact() const;

private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

class SlotPicture {
public:
    SlotPicture();
    ~SlotPicture();
    SlotPicture(const SlotPicture&) = delete;
    SlotPicture& operator=(const SlotPicture&) = delete;

    const uint8_t* data() const { return buffer_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytes(int format) const;  // of the picture held
    bool GuardIntact() const;

    // Converts a decoded I420 picture into the buffer in `format`; with
    // lensK != 0 the picture is lens-corrected first (the big pane). False
    // when the picture was dropped: the buffer keeps what it held.
    bool Write(const uint8_t* i420, int width, int height, int format, double lensK);
    // Copies a packed picture already in the buffer's format (the logo).
    void Put(const uint8_t* packed, int width, int height, int format);

private:
    const uint8_t* Corrected(const uint8_t* i420, int width, int height, double k);

    GuardedBuffer buffer_;   // kSlotWidth x kSlotHeight x 4
    GuardedBuffer scaled_;   // the picture after scaling down
    GuardedBuffer lensOut_;  // the corrected picture
    LensCorrector* lens_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Copies h rows of w pixels of a packed picture into surface memory of the
// given pitch and size; the part that does not fit is left out.
void CopyPictureRows(const uint8_t* src, int w, int h, int bytesPerPixel, uint8_t* dst, int pitch, int dstWidth,
                     int dstHeight);

// ---- the logo
// Decodes a skin bitmap (24 or 32 bits) into kLogoWidth x kLogoHeight BGR
// rows, top row first, scaled by nearest neighbour when it has another
// size. False for anything that is not such a bitmap.
bool DecodeLogoBitmap(const uint8_t* file, size_t size, std::vector<uint8_t>* bgr);
// Writes BGR rows (top first) as a packed picture in `format`. YUY2 takes
// Y from each pixel and U, V from the first of each pair (BT.601 video
// range, truncated); format 3 writes nothing.
void ConvertBgrPicture(const uint8_t* bgr, int width, int height, int format, uint8_t* dst);
