// The time map bar without a window: its cells (recording-type flags and
// one free value each), the cell geometry, the selection and how a click is
// resolved by the next paint, and the fills that paint makes. SearchMapWnd
// draws and routes input through it; tests drive it directly. Builds in both
// configurations.
//
// Threads: one model belongs to one thread (the user-interface thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Recording-type bits of a cell; 0x08 is drawn as motion.
enum : uint8_t { kMapMotion = 0x02, kMapContinuous = 0x04, kMapMotionAlso = 0x08 };

// Horizontal extent of one cell, left inclusive, right exclusive.
struct MapCellSpan {
    int left = 0;
    int right = 0;
};

// The cells of a bar W pixels wide with N cells: W / N pixels each; an odd
// remainder gives the first cell one more pixel, and the (even) rest widens
// every (N / r)-th cell by one. Cells may end past W (the window clips
// them). No cells for N <= 0.
std::vector<MapCellSpan> MapCellSpans(int width, int cells);

enum MapColour { kMapBlue, kMapRed, kMapYellowPen };

// One drawing step of a paint, in order.
struct MapPaintStep {
    enum Kind { kFill, kFrame } kind = kFill;
    MapColour colour = kMapBlue;
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

struct MapPaint {
    std::vector<MapPaintStep> steps;
    int notify = -1;       // a click selected this cell: tell the owner
    bool repaint = false;  // the old selection came back: paint again
};

class TimeMapModel {
public:
    // N cells with flags and values 0; the selection is kept.
    void SetCellCount(int n);
    int CellCount() const { return static_cast<int>(m_flags.size()); }
    // Ignored for an index outside 0..N-1 (and so before SetCellCount).
    void SetCellFlag(int index, uint8_t flag);
    uint8_t CellFlag(int index) const;
    // -2 for an index outside 0..N-1.
    int GetCellValue(int index) const;
    void SetCellValue(int index, int value);
    // Moves the selection without telling the owner; true when it moved
    // (then the bar is painted again). An index outside 0..N-1 or equal to
    // the selection changes nothing.
    bool SetSelected(int index);
    int Selected() const { return m_selected; }  // -1 none, or a click waits

    // A left-button press at a client point: the selection waits for the
    // next paint, which resolves the click. The bar is painted again.
    void Press(int x, int y);
    // One paint of a bar of width x height. A click waiting is resolved
    // here: on a cell with recordings it selects that cell (notify); on
    // anything else the old selection comes back (repaint).
    MapPaint Paint(int width, int height);

private:
    std::vector<uint8_t> m_flags;
    std::vector<int> m_values;
    int m_selected = -1;
    int m_previous = -1;
    bool m_clickWaits = false;
    int m_clickX = 0, m_clickY = 0;
};
