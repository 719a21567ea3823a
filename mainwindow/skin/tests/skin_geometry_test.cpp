// Integer geometry of the skinned controls, as tables.
#include "mainwindow/skin/skin_geometry.h"

#include <gtest/gtest.h>

namespace {

// L is the bar's length and s the size of an arrow cell, both in pixels. The offset counts from
// the end of the first arrow, not from the start of the bar.
struct BarCase {
    int L, s, min, max, page, pos;
    int thumb, arrow, offset;
    const char* what;
};

TEST(ScrollGeometry, PartsAndThumbFollowTheState)
{
    // With L 200 and s 16 the track is 200 - 2 * 16 = 168. A page of 10 in 100 positions gives a
    // thumb of 168 * 10 / 100 = 16, rounded down, and 152 pixels of travel. The last reachable
    // position is 99 - 10 + 1 = 90, so position 45 expects 45 * 152 / 90 = 76.
    const BarCase cases[] = {
        {200, 16, 0, 99, 10, 0, 16, 16, 0, "thumb at the start"},
        {200, 16, 0, 99, 10, 90, 16, 16, 152, "thumb at the end: offset = T - t"},
        {200, 16, 0, 99, 10, 45, 16, 16, 76, "middle"},
        {200, 16, 0, 99, 100, 0, 0, 16, 84, "page covers everything: no thumb, centred"},
        {200, 16, 0, 99, 500, 0, 0, 16, 84, "page larger than the range"},
        {200, 16, 0, 999, 10, 0, 6, 16, 0, "long range: thumb never below 6"},
        {200, 16, 100, 199, 10, 190, 16, 16, 152, "minimum above 0: end position reaches the end"},
        {200, 16, 100, 199, 10, 100, 16, 16, 0, "minimum above 0: start"},
        {200, 16, -50, 49, 10, -50, 16, 16, 0, "negative minimum"},
        {20, 16, 0, 99, 10, 0, 0, 10, 0, "shorter than two cells: two half arrows"},
        {36, 16, 0, 99, 10, 0, 0, 16, 0, "track of 4: no thumb"},
        {200, 16, 0, 0, 0, 0, 6, 16, 0, "one position, no page: the smallest thumb"},
    };
    for (const auto& c : cases) {
        ScrollState st;
        st.minimum = c.min;
        st.maximum = c.max;
        st.page = c.page;
        st.position = c.pos;
        ScrollGeometry g = ComputeScrollGeometry(c.L, c.s, st);
        EXPECT_EQ(g.thumb, c.thumb) << c.what;
        EXPECT_EQ(g.arrow, c.arrow) << c.what;
        EXPECT_EQ(g.offset, c.offset) << c.what;
        // The parts tile the bar without gaps, in hit-test order.
        EXPECT_EQ(g.end[kPartArrowUp], g.start[kPartTrackBefore]) << c.what;
        EXPECT_EQ(g.end[kPartTrackBefore], g.start[kPartThumb]) << c.what;
        EXPECT_EQ(g.end[kPartThumb], g.start[kPartTrackAfter]) << c.what;
        EXPECT_EQ(g.end[kPartTrackAfter], g.start[kPartArrowDown]) << c.what;
        EXPECT_EQ(g.end[kPartArrowDown], c.L) << c.what;
        // The thumb may touch the second arrow but not overlap it, even where the smallest size of
        // 6 replaces the proportional one.
        EXPECT_LE(g.start[kPartThumb] + g.thumb, c.L - g.arrow) << c.what;
    }
}

TEST(ScrollGeometry, HitTest)
{
    ScrollState st;
    st.maximum = 99;
    st.page = 10;
    st.position = 45;
    ScrollGeometry g = ComputeScrollGeometry(200, 16, st);  // thumb 92..108
    const struct {
        int along, part;
    } cases[] = {
        {0, kPartArrowUp},     {15, kPartArrowUp},    {16, kPartTrackBefore}, {91, kPartTrackBefore},
        {92, kPartThumb},      {107, kPartThumb},     {108, kPartTrackAfter}, {183, kPartTrackAfter},
        {184, kPartArrowDown}, {199, kPartArrowDown}, {200, kPartNone},       {-1, kPartNone},
    };
    // Part ends are exclusive: 107 is the thumb's last pixel and 108 already belongs to the track
    // after it, while 200 and -1 lie off the bar.
    for (const auto& c : cases)
        EXPECT_EQ(ScrollHitTest(g, c.along), c.part) << c.along;
    st.page = 100;  // a zero-length thumb is never hit
    g = ComputeScrollGeometry(200, 16, st);
    for (int a = 0; a < 200; ++a)
        EXPECT_NE(ScrollHitTest(g, a), kPartThumb);
}

TEST(ScrollGeometry, DragPositionStaysInTheReachableRange)
{
    ScrollState st;
    st.minimum = 100;
    st.maximum = 199;
    st.page = 10;
    st.position = 100;
    ScrollGeometry g = ComputeScrollGeometry(200, 16, st);  // R 90, T - t 152
    // The last three arguments are the position when the drag began, the mouse coordinate then and
    // the coordinate now. Moving 76 of the 152 pixels covers half of R, so 100 + 76 * 90 / 152 =
    // 145.
    EXPECT_EQ(ScrollDragPosition(g, st, 100, 50, 50), 100);
    EXPECT_EQ(ScrollDragPosition(g, st, 100, 50, 50 + 152), 190);
    EXPECT_EQ(ScrollDragPosition(g, st, 100, 50, 50 + 76), 145);
    EXPECT_EQ(ScrollDragPosition(g, st, 100, 50, 1000), 190);
    EXPECT_EQ(ScrollDragPosition(g, st, 150, 50, -1000), 100);
    st.page = 200;  // nothing to drag: the start position is kept
    g = ComputeScrollGeometry(200, 16, st);
    EXPECT_EQ(ScrollDragPosition(g, st, 100, 50, 120), 100);
}

TEST(LevelBar, FillMovesInWholeSteps)
{
    // The percentage is clamped to 0..100 and cut down to a whole step before scaling: 45 in steps
    // of 10 fills 40% of 200, which is 80. A step of 0 turns stepping off, so 45 fills 90. At
    // width 33 the 13.2 pixels count as 14.
    const struct {
        int percent, step, width, filled;
    } cases[] = {
        {45, 10, 200, 80}, {150, 10, 200, 200}, {-5, 10, 200, 0}, {100, 10, 200, 200},
        {9, 10, 200, 0},   {10, 10, 200, 20},   {45, 10, 33, 14}, {45, 0, 200, 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LevelBarFilledWidth(c.percent, c.step, c.width), c.filled) << c.percent << " " << c.width;
}

TEST(SegmentSelector, CellUnderTheKnobIsClamped)
{
    // Four cells in 200 pixels are 50 wide each. Zero cells, or 3 pixels for 4 cells, would make a
    // whole-pixel division by zero, so both must give cell 0.
    const struct {
        int x, width, cells, knob, cell;
    } cases[] = {
        {0, 200, 4, 10, 0},   {49, 200, 4, 10, 0},  {70, 200, 4, 10, 1}, {199, 200, 4, 10, 3},
        {500, 200, 4, 10, 3}, {-40, 200, 4, 10, 0}, {50, 200, 0, 10, 0}, {50, 3, 4, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentCellAt(c.x, c.width, c.cells, c.knob), c.cell) << c.x << " " << c.cells;
}

TEST(LoadingBar, TicksToCrossTheArea)
{
    // Both counts agree with 360 / (2 * block) + 3: 15 + 3 = 18 for a block of 12, and 180 + 3 =
    // 183 when a missing block counts as one pixel.
    EXPECT_EQ(LoadingBarCrossTicks(360, 12), 18);
    EXPECT_EQ(LoadingBarCrossTicks(360, 0), 183);  // no block bitmap: still a finite count
}

}  // namespace
