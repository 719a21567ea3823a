// The print dialog's arithmetic against the paper documentation and the
// figures the printed pages must show.
#include "ui/playback/print_layout.h"

#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(PrintLayout, PaperOfCode)
{
    struct Case {
        int code, orientation, width, length;
    } cases[] = {
        {1, 1, 215, 279},  {8, 1, 297, 420},  {9, 1, 210, 297},  {9, 2, 297, 210},   {20, 1, 104, 241},
        {39, 1, 377, 279}, {24, 1, 431, 558}, {25, 1, 558, 863}, {26, 1, 863, 1117}, {26, 2, 1117, 863},
        {41, 1, 215, 330}, {0, 1, 210, 297},  {42, 1, 210, 297}, {256, 2, 297, 210}, {-1, 1, 210, 297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(PaperOfCode(c.code, c.orientation), (PaperMm{c.width, c.length}));
    }
}

TEST(PrintLayout, PreviewSize)
{
    EXPECT_EQ(PreviewSizeOf(PaperOfCode(9, 1)), (PixelSize{242, 348}));  // ratio 70
    EXPECT_EQ(PreviewSizeOf(PaperOfCode(9, 2)), (PixelSize{348, 246}));  // ratio 141
    EXPECT_EQ(PreviewSizeOf(PaperOfCode(1, 1)), (PixelSize{266, 348}));  // Letter, ratio 77
    EXPECT_EQ(PreviewSizeOf(PaperMm{300, 300}), (PixelSize{348, 348}));
}

TEST(PrintLayout, PagesAndButtons)
{
    EXPECT_EQ(PrintPageCount(5, kGrid2x4), 1);
    EXPECT_EQ(PrintPageCount(5, kGrid1x2), 3);
    EXPECT_EQ(PrintPageCount(16, kGrid4x8), 1);
    EXPECT_EQ(PrintPageCount(16, kGrid1x2), 8);
    EXPECT_EQ(PrintPageCount(0, kGrid2x4), 0);
    struct Case {
        int pages, current;
        bool previous, next;
    } cases[] = {
        {0, 1, false, false}, {1, 1, false, false}, {3, 1, false, true}, {3, 2, true, true}, {3, 3, true, false}};
    for (const Case& c : cases) {
        bool p = true, n = true;
        PrintPageButtons(c.pages, c.current, &p, &n);
        EXPECT_EQ(p, c.previous) << c.pages << " " << c.current;
        EXPECT_EQ(n, c.next) << c.pages << " " << c.current;
    }
}

// A4 at 300 dpi: one unit of the page (0.1 mm) is one device pixel, the
// page area is not centred on the 2479 x 3508 sheet.
TEST(PrintLayout, A4At300Dpi)
{
    const PixelSize out = PrinterOutputSize(2100, 2970, 300, 300);
    EXPECT_EQ(out, (PixelSize{2333, 3300}));
    const PageViewport v = PageViewportOf(out.width, out.height);
    EXPECT_EQ(v.x, 116);
    EXPECT_EQ(v.y, 165);
    EXPECT_EQ(v.width, 2100);
    EXPECT_EQ(v.height, 2970);
    EXPECT_EQ(PrintCellRect(kGrid2x4, 2100, 2970, 1, 3), (PaperRect{1065, 2250, 1035, 720}));
    EXPECT_EQ(PrintCellRect(kGrid1x2, 2100, 2970, 0, 1), (PaperRect{0, 1500, 2100, 1470}));
    EXPECT_EQ(PrintCellRect(kGrid4x8, 2100, 2970, 3, 7), (PaperRect{1596, 2625, 502, 345}));
}

TEST(PrintLayout, CellsWithoutSlotsMoveUpTheirRow)
{
    const std::vector<int> marked = {0, 1, 2, 3, 5, 8, 9};
    const std::set<int> noSlot = {1, 8};
    auto has = [&](int c) { return noSlot.count(c) == 0; };
    struct Case {
        PrintGrid grid;
        int page;
        std::vector<std::vector<int>> places;  // cell, col, row
    } cases[] = {
        {kGrid2x4, 1, {{0, 0, 0}, {2, 0, 1}, {3, 1, 1}, {5, 0, 2}, {9, 0, 3}}},
        {kGrid1x2, 1, {{0, 0, 0}}},
        {kGrid1x2, 2, {{2, 0, 0}, {3, 0, 1}}},
        {kGrid1x2, 4, {{9, 0, 0}}},
        {kGrid1x2, 5, {}},
        {kGrid4x8, 1, {{0, 0, 0}, {2, 1, 0}, {3, 2, 0}, {5, 0, 1}, {9, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid.across * 10 + c.page);
        std::vector<PrintPlace> got = LayoutPrintPage(marked, has, c.grid, c.page, 2100, 2970);
        ASSERT_EQ(got.size(), c.places.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].cell, c.places[i][0]);
            EXPECT_EQ(got[i].rect, PrintCellRect(c.grid, 2100, 2970, c.places[i][1], c.places[i][2]));
        }
    }
    // At most 16 marked cells are taken.
    std::vector<int> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(i % 16);
    EXPECT_EQ(LayoutPrintPage(
                  many, [](int) { return true; }, kGrid4x8, 1, 2100, 2970)
                  .size(),
              16u);
}

TEST(PrintLayout, CaptionTime)
{
    SetTestTimeZone("JST-9");
    // 2009-06-03 12:05:07 in Tokyo.
    EXPECT_EQ(PrintCaptionTime(1243998307, 250), "2009-6-3, 12:5:7.25");
    EXPECT_EQ(PrintCaptionTime(1243998307, 0), "2009-6-3, 12:5:7.00");
    SetTestTimeZone("UTC");
}

TEST(PrintLayout, CopiesAndCollation)
{
    struct Case {
        int copies;
        bool collate;
        int documents, perPage;
    } cases[] = {{1, false, 1, 1}, {2, false, 1, 2}, {2, true, 2, 1}, {3, true, 3, 1}, {0, true, 1, 1}};
    for (const Case& c : cases) {
        const PrintRunPlan p = PlanPrintRun(c.copies, c.collate);
        EXPECT_EQ(p.documents, c.documents) << c.copies << c.collate;
        EXPECT_EQ(p.copiesPerPage, c.perPage) << c.copies << c.collate;
    }
}

TEST(PrintLayout, PictureConversion)
{
    static uint8_t dib[kPrintBufferBytes];
    PixelSize size;
    // Flat 4:2:2 white of video range prints just short of full white.
    PrintPicture flat;
    flat.format = PrintPicture::kPacked422;
    flat.sizeCode = 0;
    for (int i = 0; i < 176 * 144 / 2; ++i)
        flat.pixels.insert(flat.pixels.end(), {235, 128, 235, 128});
    ASSERT_TRUE(ConvertPrintPicture(flat, dib, &size));
    EXPECT_EQ(size, (PixelSize{176, 144}));
    for (int i : {0, 1, 2, 176 * 144 * 3 - 1})
        EXPECT_EQ(dib[i], 254);
    // One pair of 4:2:2: each pixel its own luma, both the pair's chroma;
    // values from the formula worked by hand, clamped and truncated.
    PrintPicture pair = flat;
    pair.pixels[0] = 16;
    pair.pixels[1] = 255;
    pair.pixels[2] = 100;
    pair.pixels[3] = 0;
    ASSERT_TRUE(ConvertPrintPicture(pair, dib, &size));
    const uint8_t* bottom = dib + 143 * 176 * 3;  // the picture's top row is the DIB's last
    EXPECT_EQ(bottom[0], 255);                    // B = 0 + 2.018 * 127
    EXPECT_EQ(bottom[1], 54);                     // G = 0 + 104.064 - 49.657 = 54.4
    EXPECT_EQ(bottom[2], 0);                      // R = 0 - 204.288
    EXPECT_EQ(bottom[3], 255);                    // B = 97.776 + 256.286
    EXPECT_EQ(bottom[4], 152);                    // G = 97.776 + 54.407 = 152.18
    EXPECT_EQ(bottom[5], 0);                      // R = 97.776 - 204.288
    // RGB of mode 0: rows flipped, the fourth byte dropped.
    PrintPicture rgb;
    rgb.format = PrintPicture::kRgb32;
    rgb.sizeCode = 7;  // any other code: 320 x 240
    rgb.pixels.assign(320 * 240 * 4, 0);
    rgb.pixels[0] = 1;
    rgb.pixels[1] = 2;
    rgb.pixels[2] = 3;
    rgb.pixels[3] = 4;
    rgb.pixels[(239 * 320 + 319) * 4 + 2] = 9;
    ASSERT_TRUE(ConvertPrintPicture(rgb, dib, &size));
    EXPECT_EQ(size, (PixelSize{320, 240}));
    EXPECT_EQ(dib[239 * 320 * 3], 1);
    EXPECT_EQ(dib[239 * 320 * 3 + 1], 2);
    EXPECT_EQ(dib[239 * 320 * 3 + 2], 3);
    EXPECT_EQ(dib[239 * 320 * 3 + 3], 0);
    EXPECT_EQ(dib[319 * 3 + 2], 9);
    // Too few pixels for the size code: refused, nothing read past them.
    PrintPicture shortOne = rgb;
    shortOne.sizeCode = 4;
    EXPECT_FALSE(ConvertPrintPicture(shortOne, dib, &size));
}
