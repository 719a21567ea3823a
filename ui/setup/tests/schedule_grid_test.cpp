// The schedule grid's painting rules as a state machine over press, move,
// release, leave and Shift, and the page logic that turns cells into a
// camera's schedule.
#include "ui/setup/schedule_grid_model.h"
#include "ui/setup/schedule_page_logic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Day columns by name as the grid numbers them (column 0 is the labels).
enum { Sun = 1, Mon, Tue, Wed, Thu, Fri, Sat, Hol };

// One mouse event fed to the model. Press takes no shift argument and Leave takes no arguments, so
// for P and L the shift value, and for L the cell too, has no effect on the test.
struct Step {
    char what;  // P press, M move, R release, L leave
    int row, column;
    bool shift;
    size_t told;  // notifications this step must send
};

// A sequence of events on a fresh white grid with a red brush, and the cells that must be red at
// its end.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> painted;  // every red cell afterwards, as (row, column)
};

// Both corners are inclusive: Rect(2, Mon, 5, Wed) covers rows 2 to 5 and columns 2 to 4, which
// gives 4 x 3 = 12 pairs.
std::vector<std::pair<int, int>> Rect(int top, int left, int bottom, int right)
{
    std::vector<std::pair<int, int>> out;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            out.emplace_back(r, c);
    return out;
}

// The first list is taken by value because it is extended and returned. Overlapping cells would do
// no harm, since the test puts the pairs into a set.
std::vector<std::pair<int, int>> Join(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Case>& Cases()
{
    // The told counts include just the cells whose colour changes. The shift-click from row 1
    // Sunday to row 3 Tuesday spans 9 cells, but the first is red already, so 8 are told. In the
    // last case rows 20 to 23 of Saturday and Holiday make 8 cells, less the 2 painted by the move
    // before, so 6.
    static const std::vector<Case> cases = {
        {"drag from 02-03 Monday to 05-06 Wednesday fills 4 x 3",
         {{'P', 2, Mon, false, 0}, {'M', 5, Wed, false, 12}, {'R', 5, Wed, false, 0}},
         Rect(2, Mon, 5, Wed)},
        {"a click paints one cell",  //
         {{'P', 7, Hol, false, 0}, {'R', 7, Hol, false, 1}},
         Rect(7, Hol, 7, Hol)},
        {"shift-click after a click fills the rectangle, the next shift-click one cell",
         {{'P', 1, Sun, false, 0},
          {'R', 1, Sun, false, 1},
          {'P', 3, Tue, true, 0},
          {'R', 3, Tue, true, 8},
          {'P', 9, Sat, true, 0},
          {'R', 9, Sat, true, 1}},
         Join(Rect(1, Sun, 3, Tue), Rect(9, Sat, 9, Sat))},
        {"moving with shift held paints nothing",
         {{'P', 0, Sun, true, 0}, {'M', 4, Thu, true, 0}, {'M', 6, Fri, true, 0}},
         {}},
        {"leaving the control ends the drag",
         {{'P', 0, Sun, false, 0}, {'L', 0, 0, false, 0}, {'M', 3, Tue, false, 0}},
         {}},
        {"a smaller rectangle leaves the larger one's cells painted",
         {{'P', 0, Sun, false, 0}, {'M', 5, Fri, false, 36}, {'M', 1, Mon, false, 0}, {'R', 1, Mon, false, 0}},
         Rect(0, Sun, 5, Fri)},
        {"a press outside every day cell does nothing",
         {{'P', -1, -1, false, 0}, {'M', 4, Mon, false, 0}, {'R', -1, -1, false, 0}},
         {}},
        {"the drag repaints from the pressed cell on every move",
         {{'P', 23, Hol, false, 0}, {'M', 22, Hol, false, 2}, {'M', 20, Sat, false, 6}, {'R', 20, Sat, false, 0}},
         Rect(20, Sat, 23, Hol)},
    };
    return cases;
}

// The parameter is an index into Cases(), so a new table row becomes a new test without further
// code.
class PaintingRules : public ::testing::TestWithParam<size_t> {};

TEST_P(PaintingRules, PaintsWhatTheRulesSay)
{
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    ScheduleGridModel grid;
    grid.SetPaintColour(kGridRed);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        const GridCell at{s.row, s.column};
        // Starts out empty for each step. A leave returns nothing, so its step is compared with
        // this empty result and must have a told count of 0.
        GridStep done;
        switch (s.what) {
        case 'P':
            done = grid.Press(at);
            break;
        case 'M':
            done = grid.Move(at, s.shift);
            break;
        case 'R':
            done = grid.Release(at, s.shift);
            break;
        default:
            grid.Leave();
            break;
        }
        // Checked after each step and not just at the end, so a cell told too early, too late or
        // twice shows up at the step that caused it.
        EXPECT_EQ(done.changed.size(), s.told) << "step " << i;
        for (const GridCell& cell : done.changed) {
            EXPECT_EQ(grid.Cell(cell.row, cell.column), kGridRed);
            // The repaint covers every cell told.
            EXPECT_TRUE(cell.row >= done.repaint.top && cell.row <= done.repaint.bottom &&
                        cell.column >= done.repaint.left && cell.column <= done.repaint.right);
        }
    }
    // Sets make the comparison independent of order. The whole grid is read back, so a cell
    // painted without being told, or outside the expected rectangle, fails here too.
    std::set<std::pair<int, int>> want(c.painted.begin(), c.painted.end()), got;
    for (int r = 0; r < kGridRows; ++r)
        for (int col = Sun; col <= Hol; ++col)
            if (grid.Cell(r, col) == kGridRed)
                got.insert({r, col});
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Table, PaintingRules, ::testing::Range<size_t>(0, Cases().size()));

TEST(ScheduleGrid, ADragRepaintsOnlyTheRectangleItCovers)
{
    ScheduleGridModel grid;
    grid.SetPaintColour(kGridBlue);
    grid.Press(GridCell{2, Mon});
    // No release is needed: the move itself paints the rectangle between the pressed cell and this
    // one, and reports its inclusive bounds for the repaint.
    const GridStep s = grid.Move(GridCell{5, Wed}, false);
    EXPECT_EQ(s.repaint.top, 2);
    EXPECT_EQ(s.repaint.left, Mon);
    EXPECT_EQ(s.repaint.bottom, 5);
    EXPECT_EQ(s.repaint.right, Wed);
    // A drag ends when the pointer leaves the control, as the table's leave case shows, so the
    // step has to ask for leave tracking.
    EXPECT_TRUE(s.trackLeave);
}

TEST(ScheduleGrid, PaintingACellItsOwnColourTellsNothing)
{
    ScheduleGridModel grid;  // every cell white, white brush
    grid.Press(GridCell{4, Tue});
    // The click does complete, but brush and cell are both white, so there is no change to tell.
    // ClearAll follows the same rule on a grid that is white already.
    EXPECT_TRUE(grid.Release(GridCell{4, Tue}, false).changed.empty());
    EXPECT_TRUE(grid.ClearAll().empty());
}

// The grey is a matter of display: it depends on the row and replaces white alone. A painted
// colour looks the same in odd and even rows.
TEST(ScheduleGrid, WhiteCellsOfOddRowsAreFilledLightGrey)
{
    EXPECT_EQ(FillColourOf(kGridWhite, 0), kGridWhite);
    EXPECT_EQ(FillColourOf(kGridWhite, 1), kGridOddWhite);
    EXPECT_EQ(FillColourOf(kGridRed, 1), kGridRed);
    // The display grey maps to the same byte as an empty cell, so reading it back can't turn the
    // striping into a recording type.
    EXPECT_EQ(ScheduleByteOfColour(kGridOddWhite), 0);
}

// ---------------------------------------------------------------- page logic

CameraRecord Camera(const char* mac)
{
    // Fields not set here keep the record's defaults. Tests with two cameras give them different
    // MAC values and leave the address the same.
    CameraRecord c;
    c.MAC = mac;
    c.IP = "127.0.0.20";
    return c;
}

TEST(SchedulePage, AByteTheGridCannotShowIsNeitherRewrittenNorCountedAsAChange)
{
    ConfigWorkingCopy live, copy;
    CameraRecord cam = Camera("00AABBCCDD01");
    for (int h = 0; h < 24; ++h)
        cam.Schedule[1][h] = 4;  // Monday continuous
    // Schedule is indexed [day][hour] with Sunday as 0, while the grid's day columns start at 1.
    // Schedule[1][5] is therefore shown at row 5, column Mon.
    cam.Schedule[1][5] = 7;      // not a recording type
    const int key = live.AddConnectedCamera(cam);
    // Copied after the camera was added, so the key from the live store finds the same camera in
    // the copy.
    copy.CopyConfigFrom(live);

    ScheduleGridModel grid;
    grid.SetPaintColour(kGridBlue);
    SchedulePageLogic page(&copy, &grid);
    int pre = 0, post = 0;
    // Fills the grid from the camera's schedule and hands out its seconds through pre and post,
    // which ApplyAll takes back further down.
    ASSERT_TRUE(page.ShowCamera(key, &pre, &post));
    EXPECT_EQ(grid.Cell(5, Mon), kGridWhite);  // shown as none
    EXPECT_EQ(grid.Cell(4, Mon), kGridRed);
    EXPECT_EQ(grid.PaintColour(), kGridBlue);  // the brush the radios chose stays
    EXPECT_TRUE(copy.IsSameConfig(live)) << "showing a camera is no change";

    // Painting the neighbours leaves the cell alone.
    grid.Press(GridCell{4, Sun});
    // OnCellsChanged gets the list of changed cells, here one Sunday cell. Monday's hour 5 isn't
    // in it, so its byte must stay 7 although the grid shows the cell as white.
    page.OnCellsChanged(grid.Release(GridCell{4, Sun}, false).changed);
    grid.Press(GridCell{6, Sun});
    page.OnCellsChanged(grid.Release(GridCell{6, Sun}, false).changed);
    EXPECT_EQ(copy.FindCameraByKey(key)->Schedule[1][5], 7);

    // Apply All keeps it in its own camera; painting it replaces it.
    page.ApplyAll(pre, post);
    EXPECT_EQ(copy.FindCameraByKey(key)->Schedule[1][5], 7);
    grid.SetPaintColour(kGridWhite);
    grid.Press(GridCell{5, Mon});
    const GridStep s = grid.Release(GridCell{5, Mon}, false);
    // The cell looks white and the brush is white, yet one change must be told. Without it the
    // page would never hear of the click, and the 7 could not be replaced by 0.
    ASSERT_EQ(s.changed.size(), 1u) << "painting a held cell is a change even in the same colour";
    page.OnCellsChanged(s.changed);
    EXPECT_EQ(copy.FindCameraByKey(key)->Schedule[1][5], 0);
}

TEST(SchedulePage, ResetGivesTenAndFifteenSecondsAndAnEmptySchedule)
{
    ConfigWorkingCopy copy;
    CameraRecord cam = Camera("00AABBCCDD01");
    // A non-zero value in each schedule byte, and seconds other than 10 and 15, make sure the
    // values checked below come from the reset.
    std::memset(cam.Schedule, 2, sizeof cam.Schedule);
    cam.PreRectime = 3;
    cam.PostRectime = 20;
    const int key = copy.AddConnectedCamera(cam);
    ScheduleGridModel grid;
    SchedulePageLogic page(&copy, &grid);
    int pre = 0, post = 0;
    page.ShowCamera(key, &pre, &post);
    // Acts on the camera shown last, which is why ShowCamera has to come first.
    page.ResetShown();
    const CameraRecord* c = copy.FindCameraByKey(key);
    EXPECT_EQ(c->PreRectime, 10);
    EXPECT_EQ(c->PostRectime, 15);
    // Eight day rows of 24 hours, 192 bytes, compared in one go.
    uint8_t zero[8][24] = {};
    EXPECT_EQ(std::memcmp(c->Schedule, zero, sizeof zero), 0);
    // The grid has to follow the record. The Saturday column stands in for the rest, having been
    // loaded with a non-zero type before the reset.
    for (int r = 0; r < kGridRows; ++r)
        EXPECT_EQ(grid.Cell(r, Sat), kGridWhite);
}

TEST(SchedulePage, ApplyAllCopiesTheGridAndBothSecondsToEveryCamera)
{
    ConfigWorkingCopy copy;
    const int a = copy.AddConnectedCamera(Camera("00AABBCCDD01"));
    const int b = copy.AddConnectedCamera(Camera("00AABBCCDD02"));
    ScheduleGridModel grid;
    SchedulePageLogic page(&copy, &grid);
    int pre = 0, post = 0;
    page.ShowCamera(a, &pre, &post);
    grid.SetPaintColour(kGridRed);
    grid.Press(GridCell{0, Hol});
    // Press at hour 0 and move to hour 23 paint the whole holiday column, 24 cells, and the move's
    // result already carries them without a release.
    page.OnCellsChanged(grid.Move(GridCell{23, Hol}, false).changed);
    // The seconds come from the arguments: the 7 and 19 were never entered through the page, yet
    // both cameras must receive them.
    page.ApplyAll(7, 19);
    for (int key : {a, b}) {
        const CameraRecord* c = copy.FindCameraByKey(key);
        EXPECT_EQ(c->PreRectime, 7);
        EXPECT_EQ(c->PostRectime, 19);
        for (int h = 0; h < 24; ++h) {
            // Column Hol is 8, so its bytes are in day row 7, and red is stored as 4. The
            // untouched Sunday row must arrive as zeros.
            EXPECT_EQ(c->Schedule[7][h], 4) << "holiday row, hour " << h;
            EXPECT_EQ(c->Schedule[0][h], 0);
        }
    }
}

TEST(SchedulePage, WithoutAShownCameraEditsWriteNothing)
{
    ConfigWorkingCopy copy;
    const int a = copy.AddConnectedCamera(Camera("00AABBCCDD01"));
    ScheduleGridModel grid;
    SchedulePageLogic page(&copy, &grid);
    grid.SetPaintColour(kGridBlue);
    grid.Press(GridCell{0, Sun});
    // The grid model paints and tells the cell as usual; it is the page that has to drop the edit,
    // because no camera has been shown yet.
    page.OnCellsChanged(grid.Release(GridCell{0, Sun}, false).changed);
    page.OnPreRecord(3);
    int pre = 0, post = 0;
    // An unknown key makes ShowCamera return false.
    EXPECT_FALSE(page.ShowCamera(99, &pre, &post));
    EXPECT_EQ(copy.FindCameraByKey(a)->Schedule[0][0], 0);
    // Camera() sets no seconds, so 10 is the value from before the edits and shows that
    // OnPreRecord(3) wrote nothing.
    EXPECT_EQ(copy.FindCameraByKey(a)->PreRectime, 10);
}

}  // namespace
