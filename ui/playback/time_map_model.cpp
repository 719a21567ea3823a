/*
 * Splits a bar into cells of whole pixels and turns the cells' flags, the selection and a waiting
 * click into a list of drawing steps. Press only stores the point and clears the selection; the
 * following Paint works out the cell borders, tests the point against them while it draws, and
 * then settles the selection. Hit testing and drawing thus share one geometry, that of the size
 * being painted. Paint therefore changes state, and calling it uses up the click.
 */
#include "time_map_model.h"

std::vector<MapCellSpan> MapCellSpans(int width, int cells)
{
    std::vector<MapCellSpan> spans;
    if (cells <= 0)
        return spans;
    if (width < 0)
        width = 0;
    const int w = width / cells;
    int r = width % cells;
    int extra = 0;
    // An odd remainder goes to cell 0 so that the rest is even. 103 pixels over 24 cells: w is 4
    // and r 7, so cell 0 gets one, r becomes 6 and every 4th cell gets one: 96 + 1 + 6 = 103.
    if (r % 2 == 1) {
        r -= 1;
        extra = 1;
    }
    // r < cells, so every r-th share of the cells is at least one cell.
    const int every = r != 0 ? cells / r : 0;
    spans.resize(static_cast<size_t>(cells));
    int left = 0;
    for (int i = 0; i < cells; ++i) {
        int right = left + w + (i == 0 ? extra : 0);
        if (every != 0 && (i + 1) % every == 0)
            right += 1;
        spans[static_cast<size_t>(i)].left = left;
        spans[static_cast<size_t>(i)].right = right;
        left = right;
    }
    return spans;
}

void TimeMapModel::SetCellCount(int n)
{
    if (n < 0)
        n = 0;
    // Both arrays get the same length, so CellCount, which reads only m_flags, bounds m_values as
    // well.
    m_flags.assign(static_cast<size_t>(n), 0);
    m_values.assign(static_cast<size_t>(n), 0);
}

void TimeMapModel::SetCellFlag(int index, uint8_t flag)
{
    if (index >= 0 && index < CellCount())
        m_flags[static_cast<size_t>(index)] = flag;
}

uint8_t TimeMapModel::CellFlag(int index) const
{
    return index >= 0 && index < CellCount() ? m_flags[static_cast<size_t>(index)] : 0;
}

int TimeMapModel::GetCellValue(int index) const
{
    return index >= 0 && index < CellCount() ? m_values[static_cast<size_t>(index)] : -2;
}

void TimeMapModel::SetCellValue(int index, int value)
{
    if (index >= 0 && index < CellCount())
        m_values[static_cast<size_t>(index)] = value;
}

bool TimeMapModel::SetSelected(int index)
{
    if (index < 0 || index >= CellCount() || index == m_selected)
        return false;
    // After a Press the selection is -1, so an index set before the paint overrides the click:
    // Paint tests the point only while nothing is selected.
    m_selected = index;
    return true;
}

void TimeMapModel::Press(int x, int y)
{
    // Saved before it is cleared, since Paint brings it back when the click hits no recordings.
    m_previous = m_selected;
    m_selected = -1;
    m_clickX = x;
    m_clickY = y;
    m_clickWaits = true;
}

namespace {

// The fill of a cell with recordings: motion blue, continuous red, both
// blue over red.
void AddFill(MapPaint* p, uint8_t flag, int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    MapPaintStep s;
    s.left = left;
    s.right = right;
    const bool motion = (flag & (kMapMotion | kMapMotionAlso)) != 0;
    if (motion && (flag & kMapContinuous)) {
        // Halving the height from the bottom leaves an odd pixel to blue: height 19 gives mid 10,
        // so 10 rows are blue and 9 red. At height 1 red has no rows and is skipped.
        const int mid = bottom - (bottom - top) / 2;
        s.colour = kMapBlue;
        s.top = top;
        s.bottom = mid;
        if (mid > top)
            p->steps.push_back(s);
        s.colour = kMapRed;
        s.top = mid;
        s.bottom = bottom;
        if (bottom > mid)
            p->steps.push_back(s);
        return;
    }
    s.colour = motion ? kMapBlue : kMapRed;
    s.top = top;
    s.bottom = bottom;
    p->steps.push_back(s);
}

}  // namespace

MapPaint TimeMapModel::Paint(int width, int height)
{
    MapPaint p;
    const int n = CellCount();
    const std::vector<MapCellSpan> spans = MapCellSpans(width, n);
    // Starts equal to the selection, so a difference after the loop means that the click hit a
    // cell.
    int hit = m_selected;
    for (int i = 0; i < n; ++i) {
        const uint8_t flag = m_flags[static_cast<size_t>(i)];
        if (!(flag & (kMapMotion | kMapMotionAlso | kMapContinuous)))
            continue;  // nothing recorded: the background shows, nothing to hit
        const int left = spans[static_cast<size_t>(i)].left, right = spans[static_cast<size_t>(i)].right;
        // Only the click of the press just before this paint is resolved;
        // a point left over from an earlier press selects nothing later.
        if (m_selected == -1 && m_clickWaits && m_clickX >= left && m_clickX < right && m_clickY >= 0 &&
            m_clickY < height)
            hit = i;
        if (i == hit || i == m_selected) {
            MapPaintStep frame;
            frame.kind = MapPaintStep::kFrame;
            frame.colour = kMapYellowPen;
            frame.left = left;
            frame.top = 1;
            frame.right = right;
            frame.bottom = height - 1;
            p.steps.push_back(frame);
            AddFill(&p, flag, left + 1, 1, right - 1, height - 1);
        } else {
            // The frame of a selected cell before this one reaches into it.
            const bool afterSelected = i > 0 && (i - 1 == hit || i - 1 == m_selected);
            AddFill(&p, flag, left + 1 + (afterSelected ? 1 : 0), 0, right - 1, height);
        }
    }
    if (hit != m_selected) {
        m_selected = hit;
        if (hit >= 0 && hit < n)
            p.notify = hit;
    } else if (m_selected == -1 && m_previous >= 0) {
        m_selected = m_previous;
        m_previous = -1;
        p.repaint = true;
    }
    m_clickWaits = false;
    return p;
}
