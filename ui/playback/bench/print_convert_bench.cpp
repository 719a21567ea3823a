// The print preview's picture work as figures: converting 16 D1 slot
// pictures (720 x 480, about 5.5 million pixels) into the dialog's 24-bit
// bitmap, for 4:2:2 pictures (modes 1 and 2, the floating-point formula)
// and for 32-bit RGB (mode 0), against copying the same bytes as a
// reference measured in the same run. Prints milliseconds per 16 pictures
// and the ratios; not run by ctest.
#include "ui/playback/print_layout.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double MsPer16(const std::vector<PrintPicture>& pictures, std::vector<uint8_t>& dib, int rounds)
{
    PixelSize size;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const PrintPicture& p : pictures)
            ConvertPrintPicture(p, dib.data(), &size);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / rounds;
}

}  // namespace

int main()
{
    const int rounds = 10;
    std::vector<uint8_t> dib(kPrintBufferBytes);
    std::vector<PrintPicture> yuv(16), rgb(16);
    for (int i = 0; i < 16; ++i) {
        yuv[i].format = PrintPicture::kPacked422;
        rgb[i].format = PrintPicture::kRgb32;
        yuv[i].sizeCode = rgb[i].sizeCode = 4;
        yuv[i].pixels.resize(720 * 480 * 2);
        rgb[i].pixels.resize(720 * 480 * 4);
        for (size_t k = 0; k < yuv[i].pixels.size(); ++k)
            yuv[i].pixels[k] = static_cast<uint8_t>(k * 7 + i);
        for (size_t k = 0; k < rgb[i].pixels.size(); ++k)
            rgb[i].pixels[k] = static_cast<uint8_t>(k * 5 + i);
    }
    const auto c0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const PrintPicture& p : rgb)
            std::memcpy(dib.data(), p.pixels.data(), dib.size());
    const double copy =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count() / rounds;
    const double y = MsPer16(yuv, dib, rounds), c = MsPer16(rgb, dib, rounds);
    std::printf("16 D1 pictures: 4:2:2 %.1f ms, RGB32 %.1f ms, plain copy of the bitmap bytes %.2f ms\n", y, c, copy);
    std::printf("ratios to the copy: 4:2:2 %.1f, RGB32 %.1f (checksum %u)\n", y / copy, c / copy,
                static_cast<unsigned>(dib[12345]));
    return 0;
}
