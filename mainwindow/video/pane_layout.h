// Pane geometry of the video display: the layout codes, the pane
// rectangles of each layout, the pane under a point, the big pane that gets
// lens correction, and paging through the 16 positions.
//
// Pure integer arithmetic, no platform calls; both builds. Callers keep
// their own state; nothing here is shared between threads.
#pragma once

#include <functional>

enum { kDisplaySlots = 16, kMaxPanes = 16 };

// The overlay surface the overlay pane table is computed for.
enum { kOverlayWidth = 1280, kOverlayHeight = 960 };

// Screen layouts (the configuration's "Layout" value). Codes 2, 10 and 153
// are known to the program but have no pane rectangles.
enum LayoutCode {
    kLayout1x1 = 0,
    kLayout2x2 = 1,
    kLayout6 = 2,
    kLayout7 = 3,
    kLayout1P7 = 4,
    kLayout3x3 = 5,
    kLayout10 = 6,
    kLayout1P12 = 7,
    kLayout4x4 = 8,
    kLayout17 = 10,
    kLayout153 = 153
};

struct PaneRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const PaneRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The code a layout is shown with: itself when it has pane rectangles,
// otherwise the 16-pane layout. No table is ever indexed with more panes
// than it has.
int DisplayLayoutCode(int code);
// Panes of a code with geometry (1..16); 0 for any other code.
int LayoutPaneCount(int code);
// Fills rects[0 .. count-1] for a W x H area; answers count (0 for a code
// without geometry, rects untouched).
int LayoutPaneRects(int code, int width, int height, PaneRect rects[kMaxPanes]);
// The pane whose pictures get lens correction, -1 none: layout 0 its only
// pane, layout 4 pane 0, layout 7 pane 5.
int LayoutBigPane(int code);
// Index of the first rectangle (in order) holding the point, -1 none.
int PaneIndexAt(const PaneRect* rects, int count, int x, int y);

// The positions first..last on screen; position p is shown in pane
// p mod pane count.
struct DisplayPage {
    int first = 0;
    int last = 0;
    bool operator==(const DisplayPage& o) const { return first == o.first && last == o.last; }
};
// Turns pages of `panes` positions forward or backward until one holds a
// position for which hasCamera answers true. When no other page holds one,
// the page stays as it was; *changed (may be null) tells which happened.
DisplayPage TurnPage(DisplayPage page, int panes, bool forward, const std::function<bool(int)>& hasCamera,
                     bool* changed);
// The page of `panes` positions that holds position p (p clamped to 0..15).
DisplayPage PageHolding(int position, int panes);
