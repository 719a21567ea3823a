/*
 * Holds the colour of each day cell and turns mouse input into painted rectangles, without any
 * window. Press, Move and Release share the pressed cell, the button state and an anchor, and
 * PaintUpTo uses the anchor to choose between one cell and a rectangle. Schedule bytes that have
 * no colour are held beside the cells, so that showing a schedule and reading it back keeps them
 * until the cell is painted.
 */
#include "schedule_grid_model.h"

#include <algorithm>

// For a byte without a colour the answer is false and *colour is left untouched, so the caller
// must supply one.
bool ColourOfScheduleByte(uint8_t type, uint32_t* colour)
{
    switch (type) {
    case 0:
        *colour = kGridWhite;
        return true;
    case 2:
        *colour = kGridBlue;
        return true;
    case 4:
        *colour = kGridRed;
        return true;
    default:
        return false;
    }
}

uint8_t ScheduleByteOfColour(uint32_t colour)
{
    if (colour == kGridBlue)
        return 2;
    if (colour == kGridRed)
        return 4;
    return 0;
}

// The tint is for drawing only: a white cell in row 3 is filled with kGridOddWhite, while the
// model still stores kGridWhite.
uint32_t FillColourOf(uint32_t colour, int row)
{
    return colour == kGridWhite && row % 2 == 1 ? kGridOddWhite : colour;
}

ScheduleGridModel::ScheduleGridModel()
{
    std::fill(std::begin(m_cells), std::end(m_cells), kGridWhite);
    // -1 means that no byte is held. The type is int16_t so that all values 0 to 255 stay distinct
    // from it.
    std::fill(std::begin(m_held), std::end(m_held), static_cast<int16_t>(-1));
}

uint32_t ScheduleGridModel::Cell(int row, int column) const
{
    GridCell c{row, column};
    return c.IsDayCell() ? m_cells[Index(row, column)] : kGridWhite;
}

int ScheduleGridModel::HeldByte(int row, int column) const
{
    GridCell c{row, column};
    return c.IsDayCell() ? m_held[Index(row, column)] : -1;
}

bool ScheduleGridModel::SetCell(int row, int column)
{
    GridCell c{row, column};
    if (!c.IsDayCell())
        return false;
    const int i = Index(row, column);
    // A held byte counts as a change even if the colour stays the same: a cell holding 7 looks
    // white, and painting it white turns its byte from 7 to 0.
    const bool changed = m_cells[i] != m_paint || m_held[i] >= 0;
    m_cells[i] = m_paint;
    m_held[i] = -1;
    return changed;
}

std::vector<GridCell> ScheduleGridModel::ClearAll()
{
    // Clearing borrows SetCell by making white the paint colour for a while; the user's colour is
    // put back afterwards.
    const uint32_t brush = m_paint;
    m_paint = kGridWhite;
    std::vector<GridCell> changed;
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 1; c <= kGridDayColumns; ++c)
            if (SetCell(r, c))
                changed.push_back(GridCell{r, c});
    m_paint = brush;
    return changed;
}

void ScheduleGridModel::ShowSchedule(const uint8_t schedule[kGridDayColumns][kGridRows])
{
    for (int c = 1; c <= kGridDayColumns; ++c) {
        for (int r = 0; r < kGridRows; ++r) {
            // The schedule is indexed by day first and from 0, while grid columns start at 1
            // because column 0 is the label.
            const uint8_t type = schedule[c - 1][r];
            const int i = Index(r, c);
            if (ColourOfScheduleByte(type, &m_cells[i])) {
                m_held[i] = -1;
            } else {
                m_cells[i] = kGridWhite;
                m_held[i] = type;
            }
        }
    }
}

uint8_t ScheduleGridModel::ScheduleByte(int row, int column) const
{
    const int held = HeldByte(row, column);
    return held >= 0 ? static_cast<uint8_t>(held) : ScheduleByteOfColour(Cell(row, column));
}

// Nothing is painted yet; the cell is only remembered. A press outside the day cells leaves the
// earlier state alone.
GridStep ScheduleGridModel::Press(const GridCell& at)
{
    if (at.IsDayCell()) {
        m_press = at;
        m_buttonDown = true;
    }
    return GridStep{};
}

GridStep ScheduleGridModel::Move(const GridCell& at, bool shift)
{
    GridStep step;
    if (!m_buttonDown || shift || !at.IsDayCell())
        return step;
    if (!(at == m_press)) {
        // PaintUpTo uses up the anchor, so it is set again for each move. Pressing at row 2,
        // column 1 and moving to row 4, column 2 paints rows 2 to 4 of columns 1 and 2. Moving
        // back does not restore cells already painted.
        m_anchor = m_press;
        step = PaintUpTo(at, shift);
    }
    step.trackLeave = true;
    return step;
}

GridStep ScheduleGridModel::Release(const GridCell& at, bool shift)
{
    // Cleared before painting, so that a release without Shift paints one cell and makes it the
    // anchor. A later release with Shift then fills the rectangle from there.
    m_buttonDown = false;
    if (!at.IsDayCell())
        return GridStep{};
    return PaintUpTo(at, shift);
}

// With Shift or the button down and an anchor: the rectangle from the
// anchor to the cell, and no anchor afterwards. Otherwise the one cell,
// which becomes the anchor.
GridStep ScheduleGridModel::PaintUpTo(const GridCell& at, bool shift)
{
    GridStep step;
    GridCell from = at;
    if ((shift || m_buttonDown) && AnchorValid()) {
        from = m_anchor;
        m_anchor = GridCell{};
    } else {
        m_anchor = at;
    }
    // Taking the smaller and larger of each pair lets a stroke run up or left as well. The repaint
    // span covers the whole rectangle, while the list of changes holds only cells that differ.
    step.repaint.top = std::min(from.row, at.row);
    step.repaint.bottom = std::max(from.row, at.row);
    step.repaint.left = std::min(from.column, at.column);
    step.repaint.right = std::max(from.column, at.column);
    for (int r = step.repaint.top; r <= step.repaint.bottom; ++r)
        for (int c = step.repaint.left; c <= step.repaint.right; ++c)
            if (SetCell(r, c))
                step.changed.push_back(GridCell{r, c});
    return step;
}
