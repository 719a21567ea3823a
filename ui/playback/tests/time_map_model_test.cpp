// The time map bar without a window: cell geometry, the fills of each kind
// of cell, and how a click is resolved by the paint after it.
#include "ui/playback/time_map_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row gives a bar width and a cell count, a few cells to compare exactly, and two totals over
// the whole bar. The totals catch an error in a cell that is not sampled. For 250 pixels and 24
// cells the width is 10 and the remainder 10, so every 24 / 10 = 2nd cell gets a pixel: 12 cells
// are widened, and the bar ends at 240 + 12 = 252.
TEST(MapCellSpans, WidthsAndRemainders)
{
    struct Sample {
        int index, left, right;
    };
    struct Case {
        int width, cells;
        std::vector<Sample> samples;
        int end;      // right edge of the last cell
        int widened;  // cells one pixel wider than width / cells
        const char* what;
    } cases[] = {
        {241, 60, {{0, 0, 5}, {1, 5, 9}, {59, 237, 241}}, 241, 1, "odd remainder: the first cell takes it"},
        {240, 24, {{0, 0, 10}, {1, 10, 20}, {23, 230, 240}}, 240, 0, "no remainder"},
        {250,
         24,
         {{0, 0, 10}, {1, 10, 21}, {2, 21, 31}, {23, 241, 252}},
         252,
         12,
         "remainder 10: every second cell wider, ending past the edge"},
        {10, 24, {{0, 0, 0}, {1, 0, 1}, {23, 11, 12}}, 12, 12, "fewer pixels than cells"},
        {5, 24, {{0, 0, 1}, {5, 1, 2}, {23, 4, 5}}, 5, 5, "odd remainder with fewer pixels than cells"},
        {24, 24, {{0, 0, 1}, {23, 23, 24}}, 24, 0, "one pixel a cell"},
        {37, 1, {{0, 0, 37}}, 37, 0, "one cell"},
        {0, 60, {{0, 0, 0}, {59, 0, 0}}, 0, 0, "no width"},
    };
    for (const Case& k : cases) {
        const std::vector<MapCellSpan> s = MapCellSpans(k.width, k.cells);
        // The size must hold before the samples are used as indexes; a failed ASSERT leaves the
        // whole test, so later rows are not run.
        ASSERT_EQ(static_cast<int>(s.size()), k.cells) << k.what;
        for (const Sample& p : k.samples) {
            EXPECT_EQ(s[p.index].left, p.left) << k.what << ", cell " << p.index;
            EXPECT_EQ(s[p.index].right, p.right) << k.what << ", cell " << p.index;
        }
        int widened = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(s[i].left, s[i - 1].right) << k.what << ": cells follow without gaps";
            }
            // The comparison adds 1 for a wider cell. With 5 pixels over 24 cells the base is 0,
            // so the cells that have any pixel at all count: cell 0 takes the odd one, and cells
            // 5, 11, 17 and 23 the rest.
            widened += s[i].right - s[i].left > k.width / k.cells;
        }
        EXPECT_EQ(s.back().right, k.end) << k.what;
        EXPECT_EQ(widened, k.widened) << k.what;
    }
    EXPECT_TRUE(MapCellSpans(240, 0).empty()) << "no cells before the count is set";
}

// Keeps, in paint order, the steps whose whole horizontal extent lies in left..right; the vertical
// extent is not looked at. A fill that spilled over a cell border would drop out here and show up
// as a wrong step count.
std::vector<MapPaintStep> StepsWithin(const MapPaint& p, int left, int right)
{
    std::vector<MapPaintStep> out;
    for (const MapPaintStep& s : p.steps)
        if (s.left >= left && s.right <= right)
            out.push_back(s);
    return out;
}

// A bar 240 x 20 of 24 cells of 10 pixels.
TimeMapModel Hours()
{
    // The count comes first because SetCellFlag ignores an index outside it. The 240 x 20 size is
    // not stored in the model; the tests pass it to Paint.
    TimeMapModel m;
    m.SetCellCount(24);
    return m;
}

TEST(TimeMapModel, EachKindOfCellIsFilledInItsColours)
{
    struct Case {
        uint8_t flag;
        std::vector<MapPaintStep> want;  // within cell 3 (x 30..40)
        const char* what;
    } cases[] = {
        {0x02, {{MapPaintStep::kFill, kMapBlue, 31, 0, 39, 20}}, "motion: blue"},
        {0x08, {{MapPaintStep::kFill, kMapBlue, 31, 0, 39, 20}}, "0x08 draws as motion"},
        {0x04, {{MapPaintStep::kFill, kMapRed, 31, 0, 39, 20}}, "continuous: red"},
        {0x06,
         {{MapPaintStep::kFill, kMapBlue, 31, 0, 39, 10}, {MapPaintStep::kFill, kMapRed, 31, 10, 39, 20}},
         "both: blue above red"},
        {0x0C,
         {{MapPaintStep::kFill, kMapBlue, 31, 0, 39, 10}, {MapPaintStep::kFill, kMapRed, 31, 10, 39, 20}},
         "0x08 with continuous splits too"},
        {0x01, {}, "0x01: nothing drawn"},
        {0x00, {}, "nothing recorded: nothing drawn"},
    };
    for (const Case& k : cases) {
        // A fresh model for each row, with nothing selected, so the fill keeps its plain inset:
        // cell 3 spans 30..40 and is filled from 31 to 39.
        TimeMapModel m = Hours();
        m.SetCellFlag(3, k.flag);
        const std::vector<MapPaintStep> got = StepsWithin(m.Paint(240, 20), 30, 40);
        ASSERT_EQ(got.size(), k.want.size()) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, k.want[i].kind) << k.what;
            EXPECT_EQ(got[i].colour, k.want[i].colour) << k.what;
            EXPECT_EQ(got[i].left, k.want[i].left) << k.what;
            EXPECT_EQ(got[i].top, k.want[i].top) << k.what;
            EXPECT_EQ(got[i].right, k.want[i].right) << k.what;
            EXPECT_EQ(got[i].bottom, k.want[i].bottom) << k.what;
        }
    }
}

TEST(TimeMapModel, TheSelectedCellIsFramedAndItsNeighbourStepsAside)
{
    TimeMapModel m = Hours();
    // Both kinds in cell 4 give three steps: the frame and two fills.
    m.SetCellFlag(4, 0x06);
    m.SetCellFlag(5, 0x04);
    EXPECT_TRUE(m.SetSelected(4));
    const MapPaint p = m.Paint(240, 20);
    const std::vector<MapPaintStep> cell4 = StepsWithin(p, 40, 50);
    ASSERT_EQ(cell4.size(), 3u);
    EXPECT_EQ(cell4[0].kind, MapPaintStep::kFrame);
    EXPECT_EQ(cell4[0].left, 40);
    EXPECT_EQ(cell4[0].top, 1);
    EXPECT_EQ(cell4[0].right, 50);
    EXPECT_EQ(cell4[0].bottom, 19);
    EXPECT_EQ(cell4[1].colour, kMapBlue);
    EXPECT_EQ(cell4[1].left, 41);
    EXPECT_EQ(cell4[1].top, 1);
    EXPECT_EQ(cell4[1].bottom, 10);  // mid = 19 - (19 - 1) / 2
    EXPECT_EQ(cell4[2].colour, kMapRed);
    EXPECT_EQ(cell4[2].top, 10);
    EXPECT_EQ(cell4[2].bottom, 19);
    const std::vector<MapPaintStep> cell5 = StepsWithin(p, 50, 60);
    ASSERT_EQ(cell5.size(), 1u);
    EXPECT_EQ(cell5[0].left, 52) << "one more pixel for the frame of the cell before";
    EXPECT_EQ(p.notify, -1) << "a selection moved by the owner is not told";
}

TEST(TimeMapModel, AClickOnACellWithRecordingsSelectsItOnceTheBarIsPainted)
{
    TimeMapModel m = Hours();
    m.SetCellFlag(7, 0x02);
    m.SetCellFlag(9, 0x04);
    m.SetSelected(9);
    m.Press(75, 10);
    EXPECT_EQ(m.Selected(), -1) << "the click waits for the paint";
    MapPaint p = m.Paint(240, 20);
    EXPECT_EQ(p.notify, 7);
    EXPECT_EQ(m.Selected(), 7);
    EXPECT_EQ(StepsWithin(p, 70, 80).front().kind, MapPaintStep::kFrame) << "drawn selected in that same paint";
    // The first paint used up the click, so this one has nothing left to resolve.
    p = m.Paint(240, 20);
    EXPECT_EQ(p.notify, -1) << "exactly one notification";
    // Press clears the selection to -1 even when it was cell 7, so the hit counts as a change
    // again.
    m.Press(72, 3);
    EXPECT_EQ(m.Paint(240, 20).notify, 7) << "a click on the selected cell tells again";
}

TEST(TimeMapModel, AClickBesideTheRecordingsKeepsTheOldSelection)
{
    TimeMapModel m = Hours();
    m.SetCellFlag(7, 0x02);
    m.SetSelected(7);
    m.Press(125, 10);  // cell 12: nothing recorded
    // This paint finds no hit and brings 7 back only after its loop, so cell 7 was drawn without
    // its frame; that is why it asks for another.
    MapPaint p = m.Paint(240, 20);
    EXPECT_EQ(p.notify, -1);
    EXPECT_TRUE(p.repaint);
    EXPECT_EQ(m.Selected(), 7);
    p = m.Paint(240, 20);
    EXPECT_EQ(p.notify, -1);
    EXPECT_FALSE(p.repaint);
    // x 75 is within cell 7, so only the height check can reject this press.
    m.Press(75, 25);  // below the bar
    EXPECT_EQ(m.Paint(240, 20).notify, -1);
    EXPECT_EQ(m.Selected(), 7);
}

// A press that selected nothing leaves its point behind; a cell filled
// there later must not select itself at a later paint.
TEST(TimeMapModel, AnOldClickPointSelectsNothingLater)
{
    TimeMapModel m = Hours();
    m.Press(75, 10);
    EXPECT_EQ(m.Paint(240, 20).notify, -1);
    m.SetCellFlag(7, 0x04);
    // The stored point now lies on a cell with recordings and nothing is selected; only the
    // used-up click keeps cell 7 from being chosen.
    const MapPaint p = m.Paint(240, 20);
    EXPECT_EQ(p.notify, -1);
    EXPECT_EQ(m.Selected(), -1);
}

TEST(TimeMapModel, CellsValuesAndSelectionBounds)
{
    TimeMapModel m;
    EXPECT_EQ(m.GetCellValue(0), -2) << "no cells yet";
    EXPECT_FALSE(m.SetSelected(0)) << "a bar of no cells ignores a selection";
    EXPECT_TRUE(m.Paint(240, 20).steps.empty());
    m.SetCellCount(60);
    m.SetCellValue(59, 17);
    // 60 is one past the last cell, so this write must be dropped.
    m.SetCellValue(60, 5);
    EXPECT_EQ(m.GetCellValue(59), 17);
    EXPECT_EQ(m.GetCellValue(60), -2);
    EXPECT_EQ(m.GetCellValue(-1), -2);
    EXPECT_TRUE(m.SetSelected(12));
    EXPECT_FALSE(m.SetSelected(12)) << "the same index asks for no repaint";
    EXPECT_FALSE(m.SetSelected(60));
    EXPECT_FALSE(m.SetSelected(-1));
    // The cells are rebuilt with zeros here, while the selected index 12 still fits the smaller
    // count.
    m.SetCellCount(24);
    EXPECT_EQ(m.Selected(), 12) << "a new cell count keeps the selection";
    EXPECT_EQ(m.GetCellValue(23), 0);
}

}  // namespace
