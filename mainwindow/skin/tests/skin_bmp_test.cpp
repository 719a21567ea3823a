// The skin BMP header check against a table of well-formed and hostile
// headers.
#include "mainwindow/skin/skin_bmp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests CheckSkinBmpHeader on headers built in memory, with no pixel data behind them. Header
// makes a well-formed one, the Put functions overwrite little-endian fields in it, and FileSizeOf
// reads back the size it states. That size is passed separately as the real file size, so a case
// can make the two disagree. One test expects acceptance and the right layout, the other refusal
// with the output left alone.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// 54 header bytes of a bottom-up 24-bit BI_RGB image with exact pixels.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits = 24)
{
    // The zero fill also sets the compression field at offset 30 to BI_RGB.
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Rows are padded to 4 bytes: width 61 at 24 bits gives (1464 + 31) / 32 = 46 words, or 184
    // bytes.
    uint32_t stride = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
    // A negative height means top-down rows. INT_MIN cannot be negated, so that case patches the
    // field afterwards instead of passing it here.
    uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
    Put32(b, 2, 54 + stride * rows);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(w));
    Put32(b, 22, static_cast<uint32_t>(h));
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    return b;
}

uint32_t FileSizeOf(const std::vector<uint8_t>& h)
{
    // The top byte is widened to unsigned first, since shifting 0xFF by 24 would overflow an int.
    return static_cast<uint32_t>(h[2] | h[3] << 8 | h[4] << 16) | static_cast<uint32_t>(h[5]) << 24;
}

TEST(SkinBmp, AcceptsTheSkinForms)
{
    const struct {
        int32_t w, h;
        uint16_t bits;
        uint32_t needed;
    } cases[] = {
        {61, 37, 24, 184 * 37}, {64, 48, 24, 192 * 48}, {61, 37, 32, 244 * 37}, {13, -13, 24, 40 * 13}, {1, 1, 24, 4},
    };
    for (const auto& c : cases) {
        auto h = Header(c.w, c.h, c.bits);
        SkinBmpLayout l;
        ASSERT_TRUE(CheckSkinBmpHeader(h.data(), h.size(), FileSizeOf(h), &l)) << c.w << "x" << c.h;
        EXPECT_EQ(l.width, c.w);
        // The sign survives: 13 x -13 expects height -13, yet 40 * 13 = 520 needed bytes.
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.neededBytes, c.needed);
        EXPECT_EQ(l.pixelBytes, c.needed);
    }
    // Extra bytes after the pixels (a padded file size) are fine.
    auto h = Header(64, 48);
    // Both the stated and the real size become 9272, against the exact 54 + 192 * 48 = 9270.
    Put32(h, 2, FileSizeOf(h) + 2);
    EXPECT_TRUE(CheckSkinBmpHeader(h.data(), h.size(), FileSizeOf(h), nullptr));
}

TEST(SkinBmp, RefusesHostileHeaders)
{
    struct Case {
        const char* what;
        // Can change the header, the real file size or both.
        void (*mutate)(std::vector<uint8_t>&, uint64_t& fileSize);
    };
    const Case cases[] = {
        {"truncated pixels", [](std::vector<uint8_t>&, uint64_t& fs) { fs -= 1; }},
        {"file size below the data offset", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 2, 20); }},
        {"file size 0xFFFFFFFF", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 2, 0xFFFFFFFFu); }},
        {"pixel bytes short of the rows", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 2, FileSizeOf(h) - 4); }},
        {"8-bit paletted, offset 1078",
         [](std::vector<uint8_t>& h, uint64_t& fs) {
             // 1078 is 54 plus a palette of 256 * 4 bytes. With the file grown by 1024, 9216 pixel
             // bytes remain, more than the 64 * 48 needed, so a shortage of pixels cannot explain
             // the refusal.
             Put16(h, 28, 8);
             Put32(h, 10, 1078);
             fs += 1024;
             Put32(h, 2, static_cast<uint32_t>(fs));
         }},
        {"8 bits at offset 54", [](std::vector<uint8_t>& h, uint64_t&) { Put16(h, 28, 8); }},
        {"BI_RLE8", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 30, 1); }},
        {"BI_BITFIELDS", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 30, 3); }},
        {"height 0", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 22, 0); }},
        {"height INT_MIN", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 22, 0x80000000u); }},
        {"width 100000", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 18, 100000); }},
        {"width 0", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 18, 0); }},
        {"negative width", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 18, static_cast<uint32_t>(-5)); }},
        {"not BM", [](std::vector<uint8_t>& h, uint64_t&) { h[1] = 'A'; }},
        {"information header of 108 bytes", [](std::vector<uint8_t>& h, uint64_t&) { Put32(h, 14, 108); }},
        {"two planes", [](std::vector<uint8_t>& h, uint64_t&) { Put16(h, 26, 2); }},
        {"16 bits", [](std::vector<uint8_t>& h, uint64_t&) { Put16(h, 28, 16); }},
        {"file shorter than a header", [](std::vector<uint8_t>&, uint64_t& fs) { fs = 53; }},
    };
    for (const auto& c : cases) {
        auto h = Header(64, 48);
        // Read before the mutation, so a case that changes only the stated size leaves the real
        // one at 9270.
        uint64_t fs = FileSizeOf(h);
        c.mutate(h, fs);
        SkinBmpLayout l;
        // A marker that no case uses as a width; finding it afterwards shows that a refusal did
        // not write the width.
        l.width = 777;
        EXPECT_FALSE(CheckSkinBmpHeader(h.data(), h.size(), fs, &l)) << c.what;
        EXPECT_EQ(l.width, 777) << c.what;
    }
    auto h = Header(64, 48);
    // Here the buffer is short while the file size is right, the reverse of the 53-byte file
    // above.
    EXPECT_FALSE(CheckSkinBmpHeader(h.data(), 53, FileSizeOf(h), nullptr)) << "short header buffer";
    EXPECT_FALSE(CheckSkinBmpHeader(nullptr, 54, FileSizeOf(h), nullptr));
}

}  // namespace
