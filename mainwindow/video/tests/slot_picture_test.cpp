// Slot pictures: pictures larger than a slot are scaled down (against
// ffmpeg's area scaler of the same picture), nothing is written past a
// buffer for any size a camera could send, and the logo's conversions.
// Native only (ffmpeg makes the pictures); run under ASan too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "decoders/picture/picture_convert.h"
#include "mainwindow/video/slot_picture.h"

namespace {

// Tests the fitting, scaling and conversion of slot pictures, the clipped row copy, the logo
// decoder and the choice of surface format. Input pictures are constant fills, ffmpeg frames
// written to a temporary file and read back, or BMP files that Bmp builds in memory from a pixel
// function. Results are compared with fixed values or with the picture converters' own output,
// exactly where no scaling is involved and by signal-to-noise ratio where it is. The tests keep
// their slots and buffers local, so they need no order among themselves.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty vector as an empty file, so callers have
    // to check the size.
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// The process id keeps test runs going on at the same time out of each other's files. Within one
// process the same name gives the same path, so its users must take turns.
std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/slot_picture_test_" + std::to_string(::getpid()) + "_" + name;
}

// One frame of ffmpeg's testsrc2 at w x h in the given raw format.
std::vector<uint8_t> Ffmpeg(const std::string& filter, const std::string& pixfmt)
{
    const std::string out = TempPath("frame.raw");
    // The path is reused by each call, hence -y to overwrite without asking. The single quotes
    // keep the shell away from the filter's punctuation, so a filter must not contain a single
    // quote itself.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i '" + filter + "' -frames:v 1 -pix_fmt " + pixfmt + " -f rawvideo '" + out + "'";
    // A failed run returns no bytes, which the callers' size checks turn into a test failure.
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::vector<uint8_t> bytes = ReadAll(out);
    std::remove(out.c_str());
    return bytes;
}

TEST(FitPicture, SizesAndTheirFit)
{
    // The factor divides both sides, and 0 means the picture is refused. For 1920 x 1080, a factor
    // of 2 would leave 960 x 540, still too large for 720 x 480, so 3 is expected, giving 640 x
    // 360.
    struct Case {
        int w, h, factor, fw, fh;
    } cases[] = {
        {176, 144, 1, 176, 144},   {352, 288, 1, 352, 288},  {720, 480, 1, 720, 480},   {720, 576, 2, 360, 288},
        {704, 576, 2, 352, 288},   {1280, 720, 2, 640, 360}, {1920, 1080, 3, 640, 360}, {1280, 960, 2, 640, 480},
        {5760, 3840, 8, 720, 480}, {5778, 3840, 0, 0, 0},    {721, 480, 0, 0, 0},       {720, 481, 0, 0, 0},
        {0, 0, 0, 0, 0},           {2, 2, 1, 2, 2},          {7200, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const PictureFit f = FitPicture(c.w, c.h);
        EXPECT_EQ(f.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(f.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(f.height, c.fh) << c.w << "x" << c.h;
    }
}

// Every size a camera could send leaves every byte after the slot's
// picture untouched, and the picture held always fits the slot.
TEST(SlotPicture, NoSizeWritesPastTheBuffer)
{
    // 722 x 480 and 640 x 482 are over the limit by two pixels on one side only, which catches a
    // check that looks at just the other side.
    const int sizes[][2] = {{720, 576}, {704, 576}, {1280, 720},  {1920, 1080}, {720, 480}, {722, 480},
                            {352, 288}, {2, 2},     {4096, 2160}, {5760, 3840}, {640, 482}};
    const int formats[] = {kSurfaceYuy2, kSurface555, kSurface565, kSurfaceRgb24, kSurfaceRgb32, kSurface8bpp};
    // One slot serves all the sizes, so each write also meets what earlier pictures and formats
    // left behind.
    SlotPicture slot;
    for (const auto& s : sizes) {
        std::vector<uint8_t> pic(static_cast<size_t>(s[0]) * s[1] * 3 / 2, 0x80);
        for (int format : formats)
            for (double k : {0.0, -7e-07}) {
                // The result is ignored on purpose: a refused picture must leave the guard bytes
                // intact just as an accepted one must.
                slot.Write(pic.data(), s[0], s[1], format, k);
                ASSERT_TRUE(slot.GuardIntact()) << s[0] << "x" << s[1] << " format " << format;
                ASSERT_LE(slot.width(), kSlotWidth);
                ASSERT_LE(slot.height(), kSlotHeight);
            }
    }
}

TEST(SlotPicture, AnOddOrHugePictureIsDroppedAndTheSlotKeepsItsPicture)
{
    SlotPicture slot;
    std::vector<uint8_t> small(352 * 288 * 3 / 2, 100);
    ASSERT_TRUE(slot.Write(small.data(), 352, 288, kSurfaceRgb32, 0));
    // The copy is taken before the refused writes. Their fill of 200 differs from the 100 used
    // here, so even a partly written picture would show in the final comparison.
    const std::vector<uint8_t> before(slot.data(), slot.data() + slot.bytes(kSurfaceRgb32));
    std::vector<uint8_t> odd(721 * 481 * 3 / 2 + 1, 200);
    EXPECT_FALSE(slot.Write(odd.data(), 721, 481, kSurfaceRgb32, 0));
    std::vector<uint8_t> huge(static_cast<size_t>(6000) * 4000 * 3 / 2, 200);
    EXPECT_FALSE(slot.Write(huge.data(), 6000, 4000, kSurfaceRgb32, 0));
    EXPECT_EQ(slot.width(), 352);
    EXPECT_EQ(slot.height(), 288);
    EXPECT_EQ(std::vector<uint8_t>(slot.data(), slot.data() + slot.bytes(kSurfaceRgb32)), before);
}

// A 1280 x 720 and a 1920 x 1080 picture scaled into the slot against
// ffmpeg's area scaler of the same picture, both converted to RGB by our
// converter (so only the scaling is compared).
TEST(SlotPicture, OversizePicturesAreScaledLikeFfmpegsAreaScaler)
{
    struct Case {
        int w, h, ow, oh;
    } cases[] = {{1280, 720, 640, 360}, {1920, 1080, 640, 360}, {720, 576, 360, 288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string src = "testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) + ":rate=1";
        const std::vector<uint8_t> pic = Ffmpeg(src, "yuv420p");
        // An exact size check comes before the planes are used, because a short buffer would be
        // read past its end below.
        ASSERT_EQ(pic.size(), static_cast<size_t>(c.w) * c.h * 3 / 2) << "ffmpeg did not make the picture";
        const std::vector<uint8_t> ref =
            Ffmpeg(src + ",scale=" + std::to_string(c.ow) + ":" + std::to_string(c.oh) + ":flags=area", "yuv420p");
        ASSERT_EQ(ref.size(), static_cast<size_t>(c.ow) * c.oh * 3 / 2);
        SlotPicture slot;
        ASSERT_TRUE(slot.Write(pic.data(), c.w, c.h, kSurfaceRgb32, 0));
        ASSERT_EQ(slot.width(), c.ow);
        ASSERT_EQ(slot.height(), c.oh);
        std::vector<uint8_t> want(static_cast<size_t>(c.ow) * c.oh * 4);
        // The planes follow each other without padding. At 640 x 360, U starts at byte 230400 and
        // V 57600 bytes later.
        const uint8_t* u = ref.data() + c.ow * c.oh;
        YuvToRgb32(ref.data(), c.ow, u, u + (c.ow / 2) * (c.oh / 2), c.ow / 2, want.data(), c.ow, c.oh);
        double se = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            // The fourth byte of each pixel carries no colour and would only dilute the error.
            if (i % 4 == 3)
                continue;
            const double d = static_cast<double>(slot.data()[i]) - want[i];
            se += d * d;
        }
        // Only three bytes in four were summed, so the divisor is three quarters of the buffer:
        // 691200 of 921600 bytes at 640 x 360.
        const double mse = se / (want.size() * 3.0 / 4.0);
        // Identical pictures have no error to divide by, so 99 is used. The limit of 35 dB allows
        // a mean squared error of about 20.6, roughly 4.5 levels per colour byte.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 35.0);
    }
}

TEST(SlotPicture, ConversionMatchesTheConverterAtTheSlotsOwnSize)
{
    const std::vector<uint8_t> pic = Ffmpeg("testsrc2=size=352x288:rate=1", "yuv420p");
    ASSERT_EQ(pic.size(), 352u * 288 * 3 / 2);
    SlotPicture slot;
    ASSERT_TRUE(slot.Write(pic.data(), 352, 288, kSurfaceYuy2, 0));
    std::vector<uint8_t> want(352 * 288 * 2);
    const uint8_t* u = pic.data() + 352 * 288;
    YuvToYuy2(pic.data(), 352, u, u + 176 * 144, 176, want.data(), 352, 288, 352);
    // This size needs no scaling, so the bytes must match exactly.
    EXPECT_EQ(std::vector<uint8_t>(slot.data(), slot.data() + slot.bytes(kSurfaceYuy2)), want);
}

TEST(SlotPicture, CopyRowsClipsToTheSurface)
{
    std::vector<uint8_t> src(10 * 6 * 2);
    // The 120 source bytes all differ, so a byte copied from the wrong place is noticed, and none
    // equals the 0xEE fill.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> dst(8 * 2 * 4 + kGuardBytes, 0xEE);  // 4 rows of 8 pixels, pitch 16
    // Source rows are 20 bytes and surface rows 16, so the last two pixels of each row and the
    // last two rows must be dropped. Byte 16 of the surface therefore comes from source byte 20,
    // not 16.
    CopyPictureRows(src.data(), 10, 6, 2, dst.data(), 16, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(dst[y * 16 + x], src[y * 20 + x]);
    for (size_t i = 64; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xEE);
}

// ---------------------------------------------------------------- logo

std::vector<uint8_t> Bmp(int w, int h, int bits, bool topDown, uint8_t (*px)(int x, int y, int c))
{
    // BMP rows are padded to a multiple of four bytes: two 24-bit pixels take 6 bytes and are
    // stored in 8.
    const int bpp = bits / 8, stride = (w * bpp + 3) & ~3;
    std::vector<uint8_t> f(54 + static_cast<size_t>(stride) * h, 0);
    auto le32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, static_cast<uint32_t>(f.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, static_cast<uint32_t>(w));
    // A negative height marks a file whose first stored row is the top one.
    le32(22, static_cast<uint32_t>(topDown ? -h : h));
    f[26] = 1;
    f[28] = static_cast<uint8_t>(bits);
    for (int y = 0; y < h; ++y) {
        // In the bottom-up form the top row is stored last: for a height of 240, y 0 goes to row
        // 239.
        const int row = topDown ? y : h - 1 - y;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f[54 + row * stride + x * bpp + c] = px(x, y, c);
    }
    return f;
}

uint8_t Quadrants(int x, int y, int c)
{
    // Top left black, top right white, bottom left pure red, bottom right (10, 20, 30) in B, G, R order.
    static const uint8_t q[4][3] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {10, 20, 30}};
    // The two comparisons form the index, so (319, 239) gives 2 + 1 = 3. The split points suit a
    // 320 x 240 picture only.
    return q[(y >= 120) * 2 + (x >= 160)][c];
}

TEST(Logo, RowsComeTopFirstInEveryFormat)
{
    for (bool topDown : {false, true}) {
        std::vector<uint8_t> bgr;
        // The temporary file image lives until the whole call ends, so passing its data pointer is
        // valid here. Its size is the 54 header bytes plus 240 rows of 960.
        ASSERT_TRUE(DecodeLogoBitmap(Bmp(320, 240, 24, topDown, Quadrants).data(), 54 + 960 * 240, &bgr));
        std::vector<uint8_t> out(320 * 240 * 4);
        ConvertBgrPicture(bgr.data(), 320, 240, kSurfaceRgb32, out.data());
        auto at = [&](int x, int y) {
            return std::vector<uint8_t>(&out[(y * 320 + x) * 4], &out[(y * 320 + x) * 4 + 4]);
        };
        EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(at(319, 0), (std::vector<uint8_t>{255, 255, 255, 0}));
        EXPECT_EQ(at(0, 239), (std::vector<uint8_t>{0, 0, 255, 0}));
        EXPECT_EQ(at(319, 239), (std::vector<uint8_t>{10, 20, 30, 0}));
    }
}

TEST(Logo, YuvValuesOfKnownColoursAndPackedRgb)
{
    std::vector<uint8_t> bgr;
    ASSERT_TRUE(DecodeLogoBitmap(Bmp(320, 240, 32, false, Quadrants).data(), 54 + 1280 * 240, &bgr));
    std::vector<uint8_t> yuy2(320 * 240 * 2);
    ConvertBgrPicture(bgr.data(), 320, 240, kSurfaceYuy2, yuy2.data());
    // Four bytes hold two neighbouring pixels as Y, U, Y, V, so x must be even; 318 covers the
    // last pair of a row.
    auto quad = [&](int x, int y) { return std::vector<int>(&yuy2[(y * 320 + x) * 2], &yuy2[(y * 320 + x) * 2 + 4]); };
    EXPECT_EQ(quad(0, 0), (std::vector<int>{16, 128, 16, 128}));      // black
    EXPECT_EQ(quad(318, 0), (std::vector<int>{235, 128, 235, 128}));  // white
    EXPECT_EQ(quad(0, 239), (std::vector<int>{81, 90, 81, 239}));     // red, BT.601 video range
    std::vector<uint8_t> p565(320 * 240 * 2), p555(320 * 240 * 2);
    ConvertBgrPicture(bgr.data(), 320, 240, kSurface565, p565.data());
    ConvertBgrPicture(bgr.data(), 320, 240, kSurface555, p555.data());
    const size_t red = (239 * 320) * 2;
    EXPECT_EQ(p565[red] | p565[red + 1] << 8, 0xF800);
    EXPECT_EQ(p555[red] | p555[red + 1] << 8, 0x7C00);
    const size_t mixed = (239 * 320 + 319) * 2;  // R 30, G 20, B 10
    // Channels lose their low bits: 30, 20 and 10 become 3, 5 and 1, which pack to 0x18A1.
    EXPECT_EQ(p565[mixed] | p565[mixed + 1] << 8, (30 >> 3) << 11 | (20 >> 2) << 5 | (10 >> 3));
}

TEST(Logo, AnotherSizeIsScaledAndANonBitmapRefused)
{
    std::vector<uint8_t> bgr;
    const std::vector<uint8_t> big =
        Bmp(640, 480, 24, false, [](int x, int y, int c) { return static_cast<uint8_t>(x >= 320 ? 200 : 50); });
    ASSERT_TRUE(DecodeLogoBitmap(big.data(), big.size(), &bgr));
    EXPECT_EQ(bgr[0], 50);
    // Halving 640 x 480 moves the colour edge from x 320 to x 160, and the decoded rows have three
    // bytes a pixel.
    EXPECT_EQ(bgr[(160 * 3)], 200);
    std::vector<uint8_t> junk(54 + 100, 7);
    EXPECT_FALSE(DecodeLogoBitmap(junk.data(), junk.size(), &bgr));
    // Forty bytes end inside the 54-byte header, so the decoder must refuse by length although the
    // start is a valid bitmap.
    EXPECT_FALSE(DecodeLogoBitmap(big.data(), 40, &bgr));
}

TEST(SurfaceFormat, FromTheDesktop)
{
    // The current format is the fallback for unknown 16-bit masks (7 stays 7) and for an odd depth
    // such as 12 (5 stays 5). A depth of 0 does not keep it: 7 becomes 1.
    struct Case {
        uint32_t bits, r, g, b;
        int current, want;
    } cases[] = {{32, 0xFF0000, 0xFF00, 0xFF, 1, 7},
                 {24, 0xFF0000, 0xFF00, 0xFF, 1, 6},
                 {16, 0xF800, 0x07E0, 0x001F, 1, 5},
                 {16, 0x7C00, 0x03E0, 0x001F, 1, 4},
                 {16, 0x0F00, 0x00F0, 0x000F, 7, 7},
                 {8, 0, 0, 0, 1, 3},
                 {0, 0, 0, 0, 7, 1},
                 {12, 0, 0, 0, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(SurfaceFormatOfDesktop(c.bits, c.r, c.g, c.b, c.current), c.want);
}

}  // namespace
