// Pane rectangles, paging, zoom and the on-screen items of the video
// display against tables written here from the layouts' description (in
// grid units, not in the code's form) and the worked examples.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mainwindow/video/display_zoom.h"
#include "mainwindow/video/osd_model.h"
#include "mainwindow/video/pane_layout.h"

namespace {

// A pane in grid cells: column, row, columns, rows, on a grid of `cells`
// per side (each cell W / cells wide, integer division).
struct Cell {
    // Offsets and spans both count cells: {1, 1, 2, 2} on four cells a side at 720 x 540 starts at
    // (180, 135) and measures 360 x 270.
    int c, r, cw, ch;
};
// Expected geometry of one layout code. The order of the panes is part of the expectation, because
// entry i is compared with the rectangle the layout code returns at index i.
struct LayoutTable {
    int code;
    int cells;
    std::vector<Cell> panes;
};

// Holds the codes that have a geometry of their own. Code 8 is listed with no panes because
// PanesOf generates its regular grid, so read the panes through PanesOf and not straight from this
// table.
const std::vector<LayoutTable>& Tables()
{
    static const std::vector<LayoutTable> t = {
        {0, 1, {{0, 0, 1, 1}}},
        {1, 2, {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
        {3, 4, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 1, 1}, {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}}},
        {4,
         4,
         {{0, 0, 3, 3},
          {3, 0, 1, 1},
          {3, 1, 1, 1},
          {3, 2, 1, 1},
          {0, 3, 1, 1},
          {1, 3, 1, 1},
          {2, 3, 1, 1},
          {3, 3, 1, 1}}},
        {5,
         3,
         {{0, 0, 1, 1},
          {1, 0, 1, 1},
          {2, 0, 1, 1},
          {0, 1, 1, 1},
          {1, 1, 1, 1},
          {2, 1, 1, 1},
          {0, 2, 1, 1},
          {1, 2, 1, 1},
          {2, 2, 1, 1}}},
        {6,
         4,
         {{0, 0, 2, 2},
          {2, 0, 2, 2},
          {0, 2, 1, 1},
          {1, 2, 1, 1},
          {2, 2, 1, 1},
          {3, 2, 1, 1},
          {0, 3, 1, 1},
          {1, 3, 1, 1},
          {2, 3, 1, 1},
          {3, 3, 1, 1}}},
        {7,
         4,
         {{0, 0, 1, 1},
          {1, 0, 1, 1},
          {2, 0, 1, 1},
          {3, 0, 1, 1},
          {0, 1, 1, 1},
          {1, 1, 2, 2},
          {3, 1, 1, 1},
          {0, 2, 1, 1},
          {3, 2, 1, 1},
          {0, 3, 1, 1},
          {1, 3, 1, 1},
          {2, 3, 1, 1},
          {3, 3, 1, 1}}},
        {8, 4, {}},
    };
    return t;
}

// Returns the table's panes, or for code 8 the sixteen single cells in reading order: i = 6 gives
// column 2, row 1.
std::vector<Cell> PanesOf(const LayoutTable& t)
{
    if (t.code != 8)
        return t.panes;
    std::vector<Cell> all;
    for (int i = 0; i < 16; ++i)
        all.push_back({i % 4, i / 4, 1, 1});
    return all;
}

TEST(PaneRects, EveryLayoutWithGeometryMatchesItsGridAtEverySize)
{
    // 720 x 540 divides evenly by 2, 3 and 4. At 1023 x 767 a four-cell grid has cells of 255 x
    // 191 and leaves three pixels over at the right and at the bottom, which no pane may take.
    const int sizes[][2] = {{1024, 768}, {1023, 767}, {720, 540}, {1280, 960}};
    for (const auto& t : Tables())
        for (const auto& sz : sizes) {
            SCOPED_TRACE("code " + std::to_string(t.code) + " at " + std::to_string(sz[0]) + "x" +
                         std::to_string(sz[1]));
            PaneRect rects[kMaxPanes];
            const std::vector<Cell> cells = PanesOf(t);
            // Must stop the test on a mismatch: the loops below read as many rectangles as the
            // table has panes, and those beyond the returned count would be uninitialised.
            ASSERT_EQ(LayoutPaneRects(t.code, sz[0], sz[1], rects), static_cast<int>(cells.size()));
            ASSERT_EQ(LayoutPaneCount(t.code), static_cast<int>(cells.size()));
            // The division comes before the multiplication, so a pane of several cells is a whole
            // multiple of the truncated cell. Two quarter cells of 1023 make 2 x 255 = 510, not
            // 511.
            const int cw = sz[0] / t.cells, ch = sz[1] / t.cells;
            for (size_t i = 0; i < cells.size(); ++i) {
                const Cell& c = cells[i];
                EXPECT_EQ(rects[i].x, c.c * cw) << "pane " << i;
                EXPECT_EQ(rects[i].y, c.r * ch) << "pane " << i;
                EXPECT_EQ(rects[i].w, c.cw * cw) << "pane " << i;
                EXPECT_EQ(rects[i].h, c.ch * ch) << "pane " << i;
            }
            // No two panes share a pixel.
            std::set<std::pair<int, int>> seen;
            // Points are sampled every 7 pixels from each pane's own corner. The set lives across
            // all panes of one layout and size, and insert reports false for a point an earlier
            // pane has already taken.
            for (size_t i = 0; i < cells.size(); ++i)
                for (int y = rects[i].y; y < rects[i].y + rects[i].h; y += 7)
                    for (int x = rects[i].x; x < rects[i].x + rects[i].w; x += 7)
                        EXPECT_TRUE(seen.insert({x, y}).second);
        }
}

TEST(PaneRects, WorkedExamples)
{
    PaneRect r[kMaxPanes];
    // Cells are 180 x 135 here, so the big pane of three by three cells is 540 x 405 and the last
    // pane starts exactly at its lower right corner.
    LayoutPaneRects(kLayout1P7, 720, 540, r);
    EXPECT_EQ(r[0], (PaneRect{0, 0, 540, 405}));
    EXPECT_EQ(r[7], (PaneRect{540, 405, 180, 135}));
    // A big pane of 960 x 720 means that a quarter of the overlay is 320 x 240.
    LayoutPaneRects(kLayout1P7, kOverlayWidth, kOverlayHeight, r);
    EXPECT_EQ(r[0], (PaneRect{0, 0, 960, 720}));
    // Halves of 1023 x 767 are 511 x 383, so pane 3 ends before column 1022 and row 766, which
    // stay uncovered.
    LayoutPaneRects(kLayout2x2, 1023, 767, r);
    EXPECT_EQ(r[3], (PaneRect{511, 383, 511, 383}));
    LayoutPaneRects(kLayout7, 1023, 767, r);
    // This layout is built on quarters, so its half-width pane is one pixel narrower than the 511
    // of the two by two layout at the same size.
    EXPECT_EQ(r[0].w, 510);
    EXPECT_EQ(r[0].h, 382);
}

// Any code without a geometry, negative ones included, maps to 8, while the codes that have one
// map to themselves.
TEST(LayoutCodes, CodesWithoutGeometryAreShownAsTheSixteenPaneLayout)
{
    struct Case {
        int code, shown, panes;
    } cases[] = {{0, 0, 1},  {1, 1, 4},  {2, 8, 16}, {3, 3, 7},   {4, 4, 8},   {5, 5, 9},    {6, 6, 10},
                 {7, 7, 13}, {8, 8, 16}, {9, 8, 16}, {10, 8, 16}, {99, 8, 16}, {153, 8, 16}, {-1, 8, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayLayoutCode(c.code), c.shown) << c.code;
        EXPECT_EQ(LayoutPaneCount(DisplayLayoutCode(c.code)), c.panes) << c.code;
        // The raw code is passed here on purpose: even an unmapped code may not report more panes
        // than an array of kMaxPanes holds.
        EXPECT_LE(LayoutPaneCount(c.code), kMaxPanes);
    }
    PaneRect r[kMaxPanes] = {};
    // The rectangle function does not map codes itself. An unknown code yields no panes, so a
    // caller has to go through DisplayLayoutCode first.
    EXPECT_EQ(LayoutPaneRects(10, 720, 540, r), 0);
}

TEST(LayoutCodes, BigPaneAndPointLookup)
{
    // The result is a pane index, and -1 where all panes are equal. In layout 7 the big pane is
    // the sixth in order, the two by two block in the middle, hence 5.
    EXPECT_EQ(LayoutBigPane(0), 0);
    EXPECT_EQ(LayoutBigPane(4), 0);
    EXPECT_EQ(LayoutBigPane(7), 5);
    EXPECT_EQ(LayoutBigPane(1), -1);
    PaneRect r[kMaxPanes];
    const int n = LayoutPaneRects(kLayout2x2, 1023, 767, r);
    EXPECT_EQ(PaneIndexAt(r, n, 0, 0), 0);
    // Right and bottom edges are exclusive: pane 0 covers columns 0 to 510 and rows 0 to 382, so
    // column 511 already belongs to pane 1.
    EXPECT_EQ(PaneIndexAt(r, n, 510, 382), 0);
    EXPECT_EQ(PaneIndexAt(r, n, 511, 382), 1);
    EXPECT_EQ(PaneIndexAt(r, n, 511, 383), 3);
    EXPECT_EQ(PaneIndexAt(r, n, 1022, 766), -1);  // the odd pixel belongs to no pane
}

// ---------------------------------------------------------------- paging

struct PagingCase {
    const char* name;
    int panes;
    // Positions from 0 to 15 that hold a camera; the test's predicate answers from this set.
    std::set<int> cameras;
    bool forward;
    // First and last position are both inclusive, so {0, 3} is a page of four.
    DisplayPage from;
    DisplayPage to;
    bool changed;
};

// Turning goes page by page round the sixteen positions until a page with a camera turns up.
// Forward, the last page is cut at 15, so nine panes give {9, 15}. Backward from the first page, a
// full page ending at 15 is taken, {7, 15}. If the search finds no other page, the page stays and
// changed is false.
TEST(Paging, PagesSkipPositionsWithoutCameras)
{
    std::set<int> all;
    for (int i = 0; i < 16; ++i)
        all.insert(i);
    const PagingCase cases[] = {
        {"layout 1, cameras in 0 and 9: right skips 4..7", 4, {0, 9}, true, {0, 3}, {8, 11}, true},
        {"layout 1, right again returns to the first page", 4, {0, 9}, true, {8, 11}, {0, 3}, true},
        {"layout 1, left from the first page", 4, {0, 9}, false, {0, 3}, {8, 11}, true},
        {"layout 5 second page", 9, all, true, {0, 8}, {9, 15}, true},
        {"layout 5 back to the first", 9, all, true, {9, 15}, {0, 8}, true},
        {"layout 5 left from the first page", 9, all, false, {0, 8}, {7, 15}, true},
        {"layout 3 page two", 7, all, true, {0, 6}, {7, 13}, true},
        {"layout 3 page three", 7, all, true, {7, 13}, {14, 15}, true},
        {"layout 3 wraps", 7, all, true, {14, 15}, {0, 6}, true},
        {"layout 8 has one page", 16, all, true, {0, 15}, {0, 15}, false},
        {"layout 8 has one page, left", 16, all, false, {0, 15}, {0, 15}, false},
        {"no camera anywhere: the page stays", 4, {}, true, {4, 7}, {4, 7}, false},
        {"a page left the grid and no camera is left", 9, {}, true, {7, 15}, {7, 15}, false},
        {"only the current page has cameras", 4, {1}, true, {0, 3}, {0, 3}, false},
    };
    for (const PagingCase& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if TurnPage leaves the
        // flag unwritten.
        bool changed = !c.changed;
        const DisplayPage got = TurnPage(
            c.from, c.panes, c.forward, [&](int p) { return c.cameras.count(p) > 0; }, &changed);
        EXPECT_EQ(got.first, c.to.first) << c.name;
        EXPECT_EQ(got.last, c.to.last) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
    }
}

TEST(Paging, SingleViewReturnsToThePageOfThePosition)
{
    // The page start is the position rounded down to a multiple of the pane count: 6 with four
    // panes gives 4. Position 14 with seven panes would run to 20 and is cut at 15.
    EXPECT_EQ(PageHolding(6, 4), (DisplayPage{4, 7}));
    EXPECT_EQ(PageHolding(14, 7), (DisplayPage{14, 15}));
    EXPECT_EQ(PageHolding(-1, 4), (DisplayPage{0, 3}));  // an empty single view
    EXPECT_EQ(PageHolding(9, 16), (DisplayPage{0, 15}));
}

// ---------------------------------------------------------------- zoom

TEST(Zoom, LevelsInFromTheWholePictureAndTheWrap)
{
    const ZoomRect bounds{0, 0, 352, 288};
    // Widths and heights of the part shown at levels 8..17: 0.9 .. 0.05 of
    // 352 x 288, truncated.
    const int widths[] = {316, 281, 246, 211, 176, 140, 105, 70, 35, 17};
    const int heights[] = {259, 230, 201, 172, 144, 115, 86, 57, 28, 14};
    // A fresh state stands at level 7, the whole picture, so the first step in reaches level 8.
    ZoomState z;
    for (int level = 8; level <= 17; ++level) {
        ZoomStep(&z, bounds, true);
        ASSERT_EQ(z.level, level);
        // Sizes are fractions of the full bounds: level 8 gives 0.9 x 352 = 316.8, cut to 316. The
        // last step goes from 0.1 to 0.05 and not to zero, which would leave an empty source.
        EXPECT_EQ(z.source.Width(), widths[level - 8]) << level;
        EXPECT_EQ(z.source.Height(), heights[level - 8]) << level;
        // Each part is centred on the one before, halves truncated: the centre
        // creeps up-left by at most half a pixel a step.
        EXPECT_NEAR((z.source.left + z.source.right) / 2.0, 176.0, (level - 7) * 0.5) << level;
        EXPECT_NEAR((z.source.top + z.source.bottom) / 2.0, 144.0, (level - 7) * 0.5) << level;
    }
    // The levels form a ring from 2 to 17: a step in from the top lands on the smallest, and a
    // step out from there returns to the top.
    ZoomStep(&z, bounds, true);
    EXPECT_EQ(z.level, 2);
    ZoomStep(&z, bounds, false);
    EXPECT_EQ(z.level, 17);
    EXPECT_EQ(z.source, (ZoomRect{168, 137, 185, 151}));  // a cut of 0.05 around the centre
}

TEST(Zoom, FirstStepInShowsTheMiddleNineTenths)
{
    ZoomState z;
    ZoomStep(&z, ZoomRect{0, 0, 352, 288}, true);
    // The margins are (352 - 316) / 2 = 18 and (288 - 259) / 2 = 14, the odd half pixel dropped.
    // Right and bottom are these plus the size.
    EXPECT_EQ(z.source, (ZoomRect{18, 14, 334, 273}));
}

TEST(Zoom, WholeProductsStayWhole)
{
    // 0.7 x 720 is 504, which a floating-point product truncates to 503.
    ZoomState z;
    // Three steps from level 7 give 0.7 of the bounds. The factors do not multiply up, as 0.9 x
    // 0.8 x 0.7 of 720 would leave only 362.
    for (int i = 0; i < 3; ++i)
        ZoomStep(&z, ZoomRect{0, 0, 720, 480}, true);
    EXPECT_EQ(z.level, 10);
    EXPECT_EQ(z.source.Width(), 504);
    EXPECT_EQ(z.source.Height(), 336);
}

TEST(Zoom, ShrunkLevelsAreCentredInTheWindow)
{
    const ZoomRect w{0, 0, 720, 540};
    // Levels below 7 shrink the target and not the source. The last case has an origin other than
    // zero: 0.9 of 720 x 540 is 648 x 486, so the margins of 36 and 27 are added to (188, 57).
    EXPECT_EQ(ShrinkForZoom(w, 2), (ZoomRect{180, 135, 540, 405}));  // half size
    EXPECT_EQ(ShrinkForZoom(w, 7), w);
    EXPECT_EQ(ShrinkForZoom(ZoomRect{188, 57, 908, 597}, 6), (ZoomRect{224, 84, 872, 570}));
}

TEST(Zoom, PanningStaysInsideThePicture)
{
    const ZoomRect b{0, 0, 352, 288};
    ZoomState z;
    ZoomStep(&z, b, true);  // (18, 14, 334, 273)
    EXPECT_TRUE(ZoomPan(&z, b, -18, -14));
    EXPECT_EQ(z.source, (ZoomRect{0, 0, 316, 259}));
    // A move that would cross an edge is refused whole and leaves the rectangle as it was; it is
    // not clamped.
    EXPECT_FALSE(ZoomPan(&z, b, -1, 0));  // the left edge would leave the picture
    EXPECT_EQ(z.source, (ZoomRect{0, 0, 316, 259}));
    // Brings the right edge to 351 and the bottom to 287, the furthest allowed inside 352 x 288.
    EXPECT_TRUE(ZoomPan(&z, b, 35, 28));
    EXPECT_FALSE(ZoomPan(&z, b, 1, 0));  // the right edge may not reach the bounds' right
}

TEST(Zoom, LabelText)
{
    // The figure is (level + 3) / 10, so it grows by 0.1 a level. It is not the ratio of the cut:
    // level 17 shows a twentieth of the width and reads 2.0x.
    EXPECT_EQ(ZoomLabelText("Zoom", 2), "Zoom 0.5x");
    EXPECT_EQ(ZoomLabelText("Zoom", 7), "Zoom 1.0x");
    EXPECT_EQ(ZoomLabelText("Zoom", 12), "Zoom 1.5x");
    EXPECT_EQ(ZoomLabelText("Zoom", 17), "Zoom 2.0x");
}

// ---------------------------------------------------------------- on-screen items

TEST(Osd, TitlesAreCutByLayout)
{
    // The lengths 15 and 16 straddle the limit of layout 5: a name of exactly the limit stays
    // whole, and one more character costs it the tail and adds two dots.
    const std::string n15 = "ABCDEFGHIJKLMNO", n16 = n15 + "P", n30(30, 'x');
    struct Case {
        std::string name;
        int layout;
        bool big;
        std::string want;
    } cases[] = {
        {n15, 5, false, n15},
        {n16, 5, false, n15 + ".."},
        {n30, 0, true, n30},
        {n30, 1, false, std::string(20, 'x') + ".."},
        {n30, 4, true, std::string(25, 'x') + ".."},
        {n30, 4, false, std::string(10, 'x') + ".."},
        {n30, 7, true, std::string(20, 'x') + ".."},
        {n30, 7, false, std::string(10, 'x') + ".."},
        {n30, 8, false, std::string(10, 'x') + ".."},
        {"0123456789", 8, false, "0123456789"},
    };
    // Without a lead-byte test each byte counts as one character.
    for (const Case& c : cases)
        EXPECT_EQ(CutTitle(c.name, c.layout, c.big, nullptr), c.want) << c.layout;
    // A two-byte character counts once and is never split.
    auto lead = [](unsigned char ch) { return ch >= 0x81; };
    // Eleven characters in 22 bytes against a limit of ten. The second bytes also pass the lead
    // test, so characters can only be told apart by walking from the start.
    const std::string wide = "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8\xB0\xA9\xB0\xAA\xB0\xAB";
    // The plus sign turns the lambda into a plain function pointer.
    EXPECT_EQ(CutTitle(wide, 8, false, +lead), wide.substr(0, 20) + "..");
}

TEST(Osd, PlaybackTimeIsTruncatedToHundredths)
{
    LocalClock t;
    t.year = 2009;
    t.month = 11;
    t.day = 27;
    t.hour = 14;
    t.minute = 5;
    t.second = 59;
    // Rounding 999 ms would give 100 hundredths and need a carry into the seconds; truncation
    // gives 99. The last argument is the layout: 0 and 1 show the date, 4 and 8 only the time.
    EXPECT_EQ(PlaybackTimeText(t, 999, 1), "2009/11/27, 14:05:59.99");
    EXPECT_EQ(PlaybackTimeText(t, 995, 0), "2009/11/27, 14:05:59.99");
    EXPECT_EQ(PlaybackTimeText(t, 257, 8), "14:05:59.25");
    t.second = 5;
    EXPECT_EQ(PlaybackTimeText(t, 0, 4), "14:05:05.00");
}

TEST(Osd, ItemsSitAtTheirAnchorsInThePanesOfThePage)
{
    PaneRect rects[kMaxPanes];
    LayoutPaneRects(kLayout2x2, 720, 540, rects);
    OsdInput in;
    in.displayMode = 1;
    in.layout = kLayout2x2;
    in.paneCount = 4;
    // Items are given by position, but drawn in pane position minus first: position 5 goes to pane
    // 1 at (360, 0), position 6 to pane 2 at (0, 270).
    in.page = DisplayPage{4, 7};
    in.rects = rects;
    in.positions[5].hasTitle = true;
    in.positions[5].name = "Front door";
    in.positions[5].highlighted = true;
    in.positions[5].icon = kIconMotion;
    in.positions[6].hasTitle = true;
    in.positions[6].name = "Yard";
    in.positions[1].hasTitle = true;  // not on this page
    in.selectedPosition = 6;
    OsdList out;
    BuildOsd(in, &out);
    // Two titles, since position 1 lies outside the page. The assertion guards the indexing below.
    ASSERT_EQ(out.texts.size(), 2u);
    EXPECT_EQ(out.texts[0].text, "Front door");
    EXPECT_EQ(out.texts[0].colour, kOsdYellow);
    EXPECT_EQ(out.texts[0].x, 360 + 5);
    EXPECT_EQ(out.texts[0].y, 0 + 2);
    EXPECT_EQ(out.texts[1].colour, kOsdGrey);
    EXPECT_EQ(out.texts[1].x, 0 + 5);
    EXPECT_EQ(out.texts[1].y, 270 + 2);
    ASSERT_EQ(out.icons.size(), 1u);
    EXPECT_EQ(out.icons[0].x, 360 + 360 - 18);
    EXPECT_EQ(out.icons[0].y, 2);
    // Every pane of the page gets a frame, also those of positions 4 and 7, which have nothing to
    // show.
    EXPECT_EQ(out.frames.size(), 4u);
    ASSERT_TRUE(out.hasSelection);
    EXPECT_EQ(out.selection, rects[2]);

    // Playback: time right-aligned at the bottom, the dot by record type,
    // no icons; the zoom label only in layout 0.
    in.displayMode = 2;
    in.positions[5].hasTime = true;
    in.positions[5].timeText = "14:05:09.25";
    in.positions[5].recordType = 4;
    // The same list is filled again, so BuildOsd has to drop the earlier contents, or the motion
    // icon would still be there.
    BuildOsd(in, &out);
    EXPECT_TRUE(out.icons.empty());
    ASSERT_EQ(out.dots.size(), 1u);
    EXPECT_EQ(out.dots[0].colour, OsdRgb(232, 49, 0));
    EXPECT_EQ(out.dots[0].box.left, 360 + 360 - 18);
    EXPECT_EQ(out.dots[0].box.top, 10);
    // The time follows its own position's title directly, ahead of the title of position 6. Being
    // right-aligned, its x is the right end of the text.
    const OsdText& time = out.texts[1];
    EXPECT_EQ(time.text, "14:05:09.25");
    EXPECT_EQ(time.align, kAlignRight);
    EXPECT_EQ(time.x, 360 + 360 - 8);
    EXPECT_EQ(time.y, 270 - 20);

    PaneRect one[kMaxPanes];
    LayoutPaneRects(kLayout1x1, 720, 540, one);
    OsdInput z;
    z.layout = kLayout1x1;
    z.paneCount = 1;
    // A single view of position 3: the page has one position, and its pane is index 0.
    z.page = DisplayPage{3, 3};
    z.rects = one;
    z.zoomLevel = 17;
    z.zoomLabel = "Zoom";
    BuildOsd(z, &out);
    // No position has a title, so the zoom label is the only text, centred on x = 720 / 2.
    ASSERT_EQ(out.texts.size(), 1u);
    EXPECT_EQ(out.texts[0].text, "Zoom 2.0x");
    EXPECT_EQ(out.texts[0].align, kAlignCentre);
    EXPECT_EQ(out.texts[0].x, 360);
}

TEST(Osd, IconChoice)
{
    // Types 4 and 2 choose their icon by themselves. For type 0 the alarm icon needs both flags,
    // and with either one missing the result is 0, no icon.
    EXPECT_EQ(RecordIconObject(4, true, true), kIconContinuous);
    EXPECT_EQ(RecordIconObject(2, true, false), kIconMotion);
    EXPECT_EQ(RecordIconObject(0, true, true), kIconAlarm);
    EXPECT_EQ(RecordIconObject(0, false, true), 0);
    EXPECT_EQ(RecordIconObject(0, true, false), 0);
    EXPECT_EQ(StateIconObject(0x80), kIconAlarm);
    EXPECT_EQ(StateIconObject(0), 0);
    // Types 0 and 8 share one colour, while 2 has its own, as type 4 does in the playback test
    // above.
    EXPECT_EQ(PlayDotColour(0), OsdRgb(102, 143, 176));
    EXPECT_EQ(PlayDotColour(8), OsdRgb(102, 143, 176));
    EXPECT_EQ(PlayDotColour(2), OsdRgb(95, 176, 255));
}

}  // namespace
