/*
 * Turns scroll states, levels and mouse positions into pixel spans and back, in integer arithmetic
 * with no window and no shared state. A scroll bar is laid out by ComputeScrollGeometry, and the
 * hit test and the drag calculation read its result. The level bar, segment and loading bar
 * functions stand alone.
 */
#include "skin_geometry.h"

#include <algorithm>

ScrollGeometry ComputeScrollGeometry(int length, int cell, const ScrollState& st)
{
    ScrollGeometry g;
    g.length = std::max(0, length);
    g.track = std::max(0, g.length - 2 * cell);
    const long long span = static_cast<long long>(st.maximum) - st.minimum + 1;  // positions in the range
    const long long page = std::max(0, st.page);
    g.range = static_cast<int>(std::max(0LL, span - page));
    if (g.track <= 5 || g.range == 0 || span <= 0) {
        g.thumb = 0;
    } else {
        // The thumb takes the page's share of the track, at least 6 pixels: length 200, cell 16,
        // range 0 to 99 and page 10 give track 168 and thumb 10 * 168 / 100 = 16.
        long long t = std::min(page, span) * g.track / span;
        g.thumb = static_cast<int>(std::min<long long>(g.track, std::max(6LL, t)));
    }
    // A bar too short for a track is shared by the arrows: length 20 with cell 16 gives 10 pixels
    // each.
    g.arrow = g.track > 0 ? cell : g.length / 2;
    int pos = st.trackPosition >= 0 ? st.trackPosition : st.position;
    if (g.range > 0) {
        long long rel = std::min<long long>(std::max<long long>(0, static_cast<long long>(pos) - st.minimum), g.range);
        g.offset = static_cast<int>(rel * (g.track - g.thumb) / g.range);
    } else {
        g.offset = (g.track - g.thumb) / 2;
    }
    const int a = g.arrow, o = g.offset, t = g.thumb, L = g.length;
    g.start[kPartArrowUp] = 0;
    g.end[kPartArrowUp] = a;
    g.start[kPartTrackBefore] = a;
    g.end[kPartTrackBefore] = a + o;
    g.start[kPartThumb] = a + o;
    g.end[kPartThumb] = a + o + t;
    g.start[kPartTrackAfter] = a + o + t;
    g.end[kPartTrackAfter] = L - a;
    g.start[kPartArrowDown] = L - a;
    g.end[kPartArrowDown] = L;
    return g;
}

int ScrollHitTest(const ScrollGeometry& g, int along)
{
    static const int order[] = {kPartArrowUp, kPartTrackBefore, kPartThumb, kPartTrackAfter, kPartArrowDown};
    for (int part : order) {
        if (along >= g.start[part] && along < g.end[part])
            return part;
    }
    return kPartNone;
}

int ScrollDragPosition(const ScrollGeometry& g, const ScrollState& st, int startPosition, int startAlong, int along)
{
    long long pos = startPosition;
    // With range 90 and 152 free pixels, a drag of 38 pixels from position 45 adds 90 * 38 / 152 =
    // 22 and gives 67.
    const int free = g.track - g.thumb;
    if (free > 0)
        pos += static_cast<long long>(g.range) * (along - startAlong) / free;
    pos = std::max<long long>(pos, st.minimum);
    pos = std::min<long long>(pos, static_cast<long long>(st.minimum) + g.range);
    return static_cast<int>(pos);
}

int LevelBarFilledWidth(int percent, int step, int fillWidth)
{
    percent = std::min(100, std::max(0, percent));
    const int q = step > 0 ? step * (percent / step) : percent;
    // Rounding down the hidden part favours the fill: 33 percent in steps of 1 hides 33 of 50
    // columns and shows 17.
    return fillWidth - ((100 - q) * fillWidth / 100);
}

int SegmentCellAt(int x, int clientWidth, int cellCount, int knobWidth)
{
    if (cellCount <= 0)
        return 0;
    const int c = clientWidth / cellCount;
    if (c <= 0)
        return 0;
    // Width 200, 4 cells and a knob of 20 shift x by 15: x 60 gives 45 / 50, cell 0, and x 70
    // gives cell 1.
    int cell = (x - (c - knobWidth) / 2) / c;
    return std::min(cellCount - 1, std::max(0, cell));
}

int LoadingBarCrossTicks(int areaWidth, int blockWidth)
{
    // Without a block bitmap the bar still counts its steps down, as if the
    // blocks were one pixel wide.
    if (blockWidth <= 0)
        blockWidth = 1;
    return (areaWidth + 6 * blockWidth) / (2 * blockWidth);
}
