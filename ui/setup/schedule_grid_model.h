// The schedule grid without its window: 24 hour rows by eight day columns
// (Sunday to Saturday, then the holiday column) of cell colours, the brush
// that painting puts into cells, and the painting rules of the mouse as a
// small state machine (press, move, release, leave, Shift). ScheduleGridCtrl
// draws the cells and routes input through it; tests drive it directly.
// Builds in both configurations.
//
// Columns are numbered as the list control numbers its sub-items: column 0
// holds the row labels, day columns are 1 to 8, and day column c is schedule
// row c - 1 of the camera. Grid row r is hour r.
//
// Threads: one model belongs to one thread (the user-interface thread).
#pragma once

#include <cstdint>
#include <vector>

// Cell colours are Windows colour values (0x00BBGGRR).
enum : uint32_t {
    kGridRed = 0x0000FF,       // continuous recording
    kGridBlue = 0xFF0000,      // motion recording
    kGridWhite = 0xFFFFFF,     // no recording
    kGridOddWhite = 0xF0F0F0,  // how a white cell of an odd row is filled
};

constexpr int kGridRows = 24;
constexpr int kGridDayColumns = 8;  // list columns 1..8

struct GridCell {
    int row = -1;     // 0..23; negative: the point is on no day cell
    int column = -1;  // 1..8
    bool IsDayCell() const { return row >= 0 && row < kGridRows && column >= 1 && column <= kGridDayColumns; }
    bool operator==(const GridCell& o) const { return row == o.row && column == o.column; }
};

// Cells top..bottom x left..right, inclusive; empty when top < 0.
struct GridSpan {
    int top = -1, left = -1, bottom = -1, right = -1;
    bool Empty() const { return top < 0; }
    int CellCount() const { return Empty() ? 0 : (bottom - top + 1) * (right - left + 1); }
};

// What one input step did: the cells whose colour changed, in the order
// they were set (each is told to the page), and the cells to repaint.
struct GridStep {
    std::vector<GridCell> changed;
    GridSpan repaint;
    bool trackLeave = false;  // ask to be told when the mouse leaves the control
};

// A schedule byte as a cell colour (2 blue, 4 red, 0 white); false for a
// byte the grid cannot show.
bool ColourOfScheduleByte(uint8_t type, uint32_t* colour);
// A cell colour as a schedule byte: blue 2, red 4, anything else 0.
uint8_t ScheduleByteOfColour(uint32_t colour);
// The colour a cell is filled with on screen (white in an odd row is light
// grey; the stored colour stays white).
uint32_t FillColourOf(uint32_t colour, int row);

class ScheduleGridModel {
public:
    ScheduleGridModel();

    uint32_t PaintColour() const { return m_paint; }
    void SetPaintColour(uint32_t colour) { m_paint = colour; }

    // The colour of a day cell; white outside the grid.
    uint32_t Cell(int row, int column) const;
    // The schedule byte a cell stands for without showing it (a byte the
    // grid cannot show, kept as it is), -1 when the cell shows its own
    // colour.
    int HeldByte(int row, int column) const;

    // Sets one day cell to the paint colour; true when that changed what the
    // cell stands for (its colour, or a held byte that painting replaces).
    bool SetCell(int row, int column);
    // Every day cell white; the changed cells in row order.
    std::vector<GridCell> ClearAll();
    // Shows a camera's schedule (schedule[c - 1][r] in cell r, c): 2 blue,
    // 4 red, 0 white; any other byte shows as white and is held, so that the
    // grid never writes back a cell the user did not paint. Nothing is
    // reported: showing is not a change.
    void ShowSchedule(const uint8_t schedule[kGridDayColumns][kGridRows]);
    // The camera's schedule byte for a cell as the grid shows it: the held
    // byte when there is one, else the byte of its colour.
    uint8_t ScheduleByte(int row, int column) const;

    // The mouse. `at` is the day cell under the point (IsDayCell() false
    // when there is none); shift tells whether Shift is held.
    GridStep Press(const GridCell& at);
    GridStep Move(const GridCell& at, bool shift);
    GridStep Release(const GridCell& at, bool shift);
    void Leave() { m_buttonDown = false; }

    bool ButtonDown() const { return m_buttonDown; }
    GridCell Anchor() const { return m_anchor; }

private:
    GridStep PaintUpTo(const GridCell& at, bool shift);
    bool AnchorValid() const { return m_anchor.row >= 0 && m_anchor.column >= 1; }
    int Index(int row, int column) const { return row * kGridDayColumns + (column - 1); }

    uint32_t m_paint = kGridWhite;
    uint32_t m_cells[kGridRows * kGridDayColumns];
    int16_t m_held[kGridRows * kGridDayColumns];  // -1: none
    GridCell m_anchor;
    GridCell m_press;
    bool m_buttonDown = false;
};
