/*
 * Checks the first 54 bytes of a bitmap file against the one layout the skin accepts. Le16 and
 * Le32 assemble the little-endian fields byte by byte, so alignment and host byte order don't
 * matter. The tests then run from form to size, and the later arithmetic relies on the ranges
 * settled by the earlier ones.
 */
#include "skin_bmp.h"

namespace {
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

bool CheckSkinBmpHeader(const uint8_t* head, size_t headLen, uint64_t fileSize, SkinBmpLayout* out)
{
    if (!head || headLen < kSkinBmpHeaderBytes || fileSize < kSkinBmpHeaderBytes)
        return false;
    if (head[0] != 'B' || head[1] != 'M')
        return false;
    const uint32_t fileBytes = Le32(head + 2);
    const uint32_t offBits = Le32(head + 10);
    const uint32_t infoSize = Le32(head + 14);
    const int32_t width = static_cast<int32_t>(Le32(head + 18));
    const int32_t height = static_cast<int32_t>(Le32(head + 22));
    const uint16_t planes = Le16(head + 26);
    const uint16_t bits = Le16(head + 28);
    const uint32_t compression = Le32(head + 30);
    if (offBits != kSkinBmpHeaderBytes || infoSize != 40 || planes != 1)
        return false;
    if ((bits != 24 && bits != 32) || compression != 0 /* BI_RGB */)
        return false;
    if (width < 1 || width > static_cast<int32_t>(kSkinBmpMaxSide))
        return false;
    if (height == 0 || height < -static_cast<int32_t>(kSkinBmpMaxSide) ||
        height > static_cast<int32_t>(kSkinBmpMaxSide))
        return false;
    // The first half keeps the subtraction for pixelBytes from wrapping below zero.
    if (fileBytes < offBits || fileBytes > fileSize)
        return false;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes. With both sides at 8192 and 32 bits the total is 268435456, so the later cast to 32
    // bits loses nothing.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t needed = stride * rows;
    const uint32_t pixelBytes = fileBytes - offBits;
    if (pixelBytes < needed)
        return false;
    if (out) {
        out->width = width;
        out->height = height;
        out->bitCount = bits;
        out->pixelBytes = pixelBytes;
        out->neededBytes = static_cast<uint32_t>(needed);
    }
    return true;
}
