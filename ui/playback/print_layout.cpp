#include "print_layout.h"

#include <cstdio>
#include <cstring>

namespace {

// Width and length in millimetres of the DEVMODE paper codes 1..41.
const PaperMm kPapers[41] = {
    {215, 279},   // 1 Letter, 8 1/2 x 11 in
    {215, 279},   // 2 Letter Small
    {279, 431},   // 3 Tabloid, 11 x 17 in
    {431, 279},   // 4 Ledger, 17 x 11 in
    {215, 355},   // 5 Legal, 8 1/2 x 14 in
    {139, 215},   // 6 Statement, 5 1/2 x 8 1/2 in
    {184, 266},   // 7 Executive, 7 1/4 x 10 1/2 in
    {297, 420},   // 8 A3
    {210, 297},   // 9 A4
    {210, 297},   // 10 A4 Small
    {148, 210},   // 11 A5
    {250, 354},   // 12 B4 (JIS)
    {182, 257},   // 13 B5 (JIS)
    {215, 330},   // 14 Folio, 8 1/2 x 13 in
    {215, 275},   // 15 Quarto
    {254, 355},   // 16 10 x 14 in
    {279, 431},   // 17 11 x 17 in
    {215, 279},   // 18 Note, 8 1/2 x 11 in
    {98, 225},    // 19 Envelope #9, 3 7/8 x 8 7/8 in
    {104, 241},   // 20 Envelope #10, 4 1/8 x 9 1/2 in
    {114, 263},   // 21 Envelope #11, 4 1/2 x 10 3/8 in
    {120, 279},   // 22 Envelope #12, 4 3/4 x 11 in
    {127, 292},   // 23 Envelope #14, 5 x 11 1/2 in
    {431, 558},   // 24 C size sheet (ANSI C, 17 x 22 in)
    {558, 863},   // 25 D size sheet (ANSI D, 22 x 34 in)
    {863, 1117},  // 26 E size sheet (ANSI E, 34 x 44 in)
    {110, 220},   // 27 Envelope DL
    {162, 229},   // 28 Envelope C5
    {324, 458},   // 29 Envelope C3
    {229, 324},   // 30 Envelope C4
    {114, 162},   // 31 Envelope C6
    {114, 229},   // 32 Envelope C65
    {250, 353},   // 33 Envelope B4
    {176, 250},   // 34 Envelope B5
    {176, 125},   // 35 Envelope B6
    {110, 230},   // 36 Envelope Italy
    {98, 190},    // 37 Envelope Monarch, 3 7/8 x 7 1/2 in
    {92, 165},    // 38 6 3/4 Envelope, 3 5/8 x 6 1/2 in
    {377, 279},   // 39 US Std Fanfold, 14 7/8 x 11 in
    {215, 304},   // 40 German Std Fanfold, 8 1/2 x 12 in
    {215, 330},   // 41 German Legal Fanfold, 8 1/2 x 13 in
};

bool LocalTm(time_t t, struct tm* out)
{
#if defined(LUMIVEX_WIN32)
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

uint8_t Clamp(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v);
}

// The products of the 4:2:2 formula for every byte value, each computed
// as the formula writes it, so that the sums are the formula's own.
struct ChromaTerms {
    double y[256], bu[256], gv[256], gu[256], rv[256];
    ChromaTerms()
    {
        for (int i = 0; i < 256; ++i) {
            y[i] = 1.164 * (i - 16.0);
            bu[i] = 2.018 * (i - 128.0);
            gv[i] = 0.813 * (i - 128.0);
            gu[i] = 0.391 * (i - 128.0);
            rv[i] = 1.596 * (i - 128.0);
        }
    }
};

const ChromaTerms& Terms()
{
    static const ChromaTerms terms;
    return terms;
}

}  // namespace

PaperMm PaperOfCode(int paperCode, int orientation)
{
    PaperMm p;
    if (paperCode >= 1 && paperCode <= 41)
        p = kPapers[paperCode - 1];
    if (orientation == 2)
        p = PaperMm{p.length, p.width};
    return p;
}

PixelSize PreviewSizeOf(const PaperMm& paper)
{
    PixelSize s;
    if (paper.width <= 0 || paper.length <= 0)
        return s;
    const int ratio = paper.width * 100 / paper.length;
    if (ratio <= 100) {
        s.width = ratio * 348 / 100;
        s.height = 348;
    } else {
        s.width = 348;
        s.height = 34800 / ratio;
    }
    s.width &= ~1;
    s.height &= ~1;
    return s;
}

int PrintPageCount(int marked, const PrintGrid& grid)
{
    const int per = grid.PerPage();
    if (marked <= 0 || per <= 0)
        return 0;
    return (marked + per - 1) / per;
}

void PrintPageButtons(int pages, int current, bool* previous, bool* next)
{
    if (pages <= 1) {
        *previous = *next = false;
        return;
    }
    *previous = current != 1;
    *next = current != pages;
}

PaperRect PrintCellRect(const PrintGrid& grid, int pageWidth, int pageLength, int col, int row)
{
    PaperRect r;
    if (grid.across <= 0 || grid.down <= 0)
        return r;
    r.width = (pageWidth - 30 * (grid.across - 1)) / grid.across;
    r.height = (pageLength - 30 * (grid.down - 1)) / grid.down;
    r.x = col * (r.width + 30);
    r.y = row * (r.height + 30);
    return r;
}

std::vector<PrintPlace> LayoutPrintPage(const std::vector<int>& markedCells, const std::function<bool(int)>& hasSlot,
                                        const PrintGrid& grid, int page, int pageWidth, int pageLength)
{
    std::vector<PrintPlace> places;
    const int per = grid.PerPage();
    if (per <= 0 || page < 1)
        return places;
    const size_t taken = markedCells.size() < 16 ? markedCells.size() : 16;
    const size_t base = static_cast<size_t>(page - 1) * static_cast<size_t>(per);
    for (int row = 0; row < grid.down; ++row) {
        int col = 0;
        for (int k = 0; k < grid.across; ++k) {
            const size_t i = base + static_cast<size_t>(row * grid.across + k);
            if (i >= taken)
                return places;
            const int cell = markedCells[i];
            if (!hasSlot(cell))
                continue;
            places.push_back(PrintPlace{cell, PrintCellRect(grid, pageWidth, pageLength, col, row)});
            ++col;
        }
    }
    return places;
}

PixelSize PrinterOutputSize(int pageWidth, int pageLength, int dpiX, int dpiY)
{
    return PixelSize{pageWidth * dpiX / 270, pageLength * dpiY / 270};
}

PageViewport PageViewportOf(int outputWidth, int outputHeight)
{
    return PageViewport{outputWidth / 20, outputHeight / 20, outputWidth - outputWidth / 10,
                        outputHeight - outputHeight / 10};
}

std::string PrintCaptionTime(time_t seconds, int milliseconds)
{
    struct tm tm;
    if (!LocalTm(seconds, &tm))
        return std::string();
    char b[64];
    std::snprintf(b, sizeof b, "%d-%d-%d, %d:%d:%.2f", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec + milliseconds / 1000.0);
    return b;
}

PrintRunPlan PlanPrintRun(int copies, bool collate)
{
    if (copies < 1)
        copies = 1;
    return collate ? PrintRunPlan{copies, 1} : PrintRunPlan{1, copies};
}

PixelSize PrintPictureSize(int sizeCode)
{
    switch (sizeCode) {
    case 0:
        return PixelSize{176, 144};
    case 1:
        return PixelSize{352, 288};
    case 3:
        return PixelSize{640, 480};
    case 4:
        return PixelSize{720, 480};
    default:
        return PixelSize{320, 240};
    }
}

bool ConvertPrintPicture(const PrintPicture& picture, uint8_t* dib, PixelSize* size)
{
    const PixelSize s = PrintPictureSize(picture.sizeCode);
    const int bpp = picture.format == PrintPicture::kRgb32 ? 4 : (picture.format == PrintPicture::kRgb24 ? 3 : 2);
    const size_t w = static_cast<size_t>(s.width), h = static_cast<size_t>(s.height);
    if (picture.pixels.size() < w * h * static_cast<size_t>(bpp))
        return false;
    *size = s;
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* src = picture.pixels.data() + row * w * static_cast<size_t>(bpp);
        uint8_t* dst = dib + (h - 1 - row) * w * 3;  // bottom row first
        if (picture.format == PrintPicture::kRgb24) {
            std::memcpy(dst, src, w * 3);
            continue;
        }
        if (picture.format == PrintPicture::kRgb32) {
            for (size_t x = 0; x < w; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
            continue;
        }
        const ChromaTerms& t = Terms();
        for (size_t x = 0; x < w; x += 2) {
            const uint8_t u = src[2 * x + 1], v = src[2 * x + 3];
            for (int k = 0; k < 2; ++k) {
                const double y = t.y[src[2 * x + 2 * k]];
                uint8_t* p = dst + 3 * (x + static_cast<size_t>(k));
                p[0] = Clamp(y + t.bu[u]);
                p[1] = Clamp(y - t.gv[v] - t.gu[u]);
                p[2] = Clamp(y + t.rv[v]);
            }
        }
    }
    return true;
}
