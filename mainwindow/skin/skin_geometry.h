// Integer geometry of the skinned controls, kept apart from the windows so
// that it is tested without a display. Builds in both configurations.
#pragma once

// Parts of a scroll bar, numbered by the scroll code they send.
enum ScrollPart {
    kPartNone = -1,
    kPartArrowUp = 0,      // SB_LINEUP
    kPartArrowDown = 1,    // SB_LINEDOWN
    kPartTrackBefore = 2,  // SB_PAGEUP
    kPartTrackAfter = 3,   // SB_PAGEDOWN
    kPartThumb = 5,        // SB_THUMBPOSITION
};

struct ScrollState {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
    int trackPosition = -1;  // -1 except while the thumb is dragged
};

struct ScrollGeometry {
    int length = 0;  // L: the bar along its axis
    int track = 0;   // T = L - 2s, at least 0
    int range = 0;   // R: positions the thumb can take, 0 when the page covers everything
    int thumb = 0;   // t
    int arrow = 0;   // a
    int offset = 0;  // o: thumb start within the track
    // [start, end) along the axis, indexed by ScrollPart (4 unused).
    int start[6] = {};
    int end[6] = {};
};

// Lays out a bar of length L and cell size s for a scroll state. Works for
// any minimum and for a page larger than the range.
ScrollGeometry ComputeScrollGeometry(int length, int cell, const ScrollState& st);
// The part under a point at `along` on the bar's axis, or kPartNone.
int ScrollHitTest(const ScrollGeometry& g, int along);
// The position a thumb drag gives: start position plus the mouse travel
// scaled to the range, limited to the state's reachable positions.
int ScrollDragPosition(const ScrollGeometry& g, const ScrollState& st, int startPosition, int startAlong, int along);

// Level bar: columns of the fill to show for `percent` in steps of `step`.
int LevelBarFilledWidth(int percent, int step, int fillWidth);

// Segment selector: cell under the knob's centre for a mouse x, clamped to
// the cells; 0 when there are no cells or they are narrower than a pixel.
int SegmentCellAt(int x, int clientWidth, int cellCount, int knobWidth);

// Loading bar: ticks the four blocks need to cross the block area (blocks
// of at least one pixel, so a bar without its block bitmap still ends).
int LoadingBarCrossTicks(int areaWidth, int blockWidth);
