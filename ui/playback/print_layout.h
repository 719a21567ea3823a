// The print dialog's arithmetic, without windows: paper sizes by paper
// code, the preview's size, pages and their buttons, where each marked
// cell's picture goes on a page, the printer's output size and the page
// mapping, the picture caption, how copies and collation become documents,
// and the conversion of a slot picture into the 24-bit bitmap that is
// stretched onto the page. CDlgPrint draws what this decides. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct PaperMm {
    int width = 210;
    int length = 297;
    bool operator==(const PaperMm& o) const { return width == o.width && length == o.length; }
};
// The paper of a DEVMODE paper code (1..41 as documented, truncated to
// whole millimetres; C, D and E sheets as ANSI C, D, E), 210 x 297 for any
// other code; orientation 2 (landscape) swaps width and length.
PaperMm PaperOfCode(int paperCode, int orientation);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize& o) const { return width == o.width && height == o.height; }
};
// The preview of a paper: 348 pixels along its longer side, the other in
// proportion to width x 100 / length, both even.
PixelSize PreviewSizeOf(const PaperMm& paper);

// Cells across and down of the three layouts.
struct PrintGrid {
    int across = 2;
    int down = 4;
    int PerPage() const { return across * down; }
};
constexpr PrintGrid kGrid1x2{1, 2};
constexpr PrintGrid kGrid2x4{2, 4};
constexpr PrintGrid kGrid4x8{4, 8};

int PrintPageCount(int marked, const PrintGrid& grid);
// Prev and Next: both off for 0 or 1 pages, else off on the first
// (Prev) and last (Next) page.
void PrintPageButtons(int pages, int current, bool* previous, bool* next);

// A rectangle in paper units (0.1 mm) from the page's top-left corner.
struct PaperRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PaperRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
// The cell rectangle at column `col`, row `row` of a page of pageWidth x
// pageLength units: the cells share the page with 3 mm between them.
PaperRect PrintCellRect(const PrintGrid& grid, int pageWidth, int pageLength, int col, int row);

struct PrintPlace {
    int cell = -1;  // display cell 0..15
    PaperRect rect;
};
// The marked display cells (ascending, at most 16 are taken) that page
// `page` (1-based) draws, with their rectangles. The cells fill the pages
// row by row; within a row a cell without a playback slot is passed over
// and the next cell of that row takes its position, so the row ends with an
// empty position.
std::vector<PrintPlace> LayoutPrintPage(const std::vector<int>& markedCells, const std::function<bool(int)>& hasSlot,
                                        const PrintGrid& grid, int page, int pageWidth, int pageLength);

// The output size on a printer: page units x pixels per inch / 270.
PixelSize PrinterOutputSize(int pageWidth, int pageLength, int dpiX, int dpiY);
// The page area on an output of w x h pixels: nine tenths of each side,
// from a twentieth of it.
struct PageViewport {
    int x = 0, y = 0, width = 0, height = 0;
};
PageViewport PageViewportOf(int outputWidth, int outputHeight);

// "year-month-day, hour:minute:seconds" of a picture time in local time,
// the seconds with two decimals: "2009-6-3, 12:5:7.25".
std::string PrintCaptionTime(time_t seconds, int milliseconds);

// How a print run becomes documents: without collation one document with
// every page `copies` times; with it `copies` documents of one copy each.
struct PrintRunPlan {
    int documents = 1;
    int copiesPerPage = 1;
};
PrintRunPlan PlanPrintRun(int copies, bool collate);

// A slot picture as the video display keeps it.
struct PrintPicture {
    enum Format {
        kPacked422 = 0,  // Y0 U Y1 V per pixel pair (presentation modes 1 and 2)
        kRgb32 = 1,      // B G R x (presentation mode 0 on a 32-bit desktop)
        kRgb24 = 2,      // B G R (mode 0 on a 24-bit desktop)
    };
    int format = kPacked422;
    int sizeCode = 0;             // 0 176x144, 1 352x288, 3 640x480, 4 720x480, other 320x240
    std::vector<uint8_t> pixels;  // rows top first, packed at the picture's width
    time_t time = 0;              // seconds since 1970
    int milliseconds = 0;
};
PixelSize PrintPictureSize(int sizeCode);
constexpr size_t kPrintBufferBytes = 720 * 480 * 3;
// Converts the picture into `dib` (kPrintBufferBytes) as 24-bit blue,
// green, red, bottom row first (rows need no padding at these widths).
// False, nothing written, when the pixels are fewer than the size needs.
// 4:2:2 uses B = 1.164 (Y-16) + 2.018 (U-128), G = 1.164 (Y-16) -
// 0.813 (V-128) - 0.391 (U-128), R = 1.164 (Y-16) + 1.596 (V-128),
// clamped to 0..255 and truncated; RGB is copied.
bool ConvertPrintPicture(const PrintPicture& picture, uint8_t* dib, PixelSize* size);
