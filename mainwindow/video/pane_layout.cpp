/*
 * Splits an area into the panes of a layout and pages the 16 camera positions through them.
 * LayoutPaneCount decides which codes have geometry, and both the substitute layout and the
 * rectangles go by its answer. Paging works on position numbers alone: Step moves one page, and
 * TurnPage repeats it until a page has a camera. Nothing is kept between calls.
 */
#include "pane_layout.h"

namespace {

void Set(PaneRect& r, int x, int y, int w, int h)
{
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
}

}  // namespace

// A code added here also needs a case in LayoutPaneRects, which returns this count even when its
// switch has set no rectangle.
int LayoutPaneCount(int code)
{
    switch (code) {
    case kLayout1x1:
        return 1;
    case kLayout2x2:
        return 4;
    case kLayout7:
        return 7;
    case kLayout1P7:
        return 8;
    case kLayout3x3:
        return 9;
    case kLayout10:
        return 10;
    case kLayout1P12:
        return 13;
    case kLayout4x4:
        return 16;
    default:
        return 0;
    }
}

int DisplayLayoutCode(int code) { return LayoutPaneCount(code) > 0 ? code : kLayout4x4; }

int LayoutBigPane(int code)
{
    switch (code) {
    case kLayout1x1:
        return 0;
    case kLayout1P7:
        return 0;
    case kLayout1P12:
        // The centre pane: LayoutPaneRects places r[5] at (u, v), twice as wide and high as the
        // others.
        return 5;
    default:
        return -1;
    }
}

int LayoutPaneRects(int code, int W, int H, PaneRect r[kMaxPanes])
{
    const int n = LayoutPaneCount(code);
    if (n == 0)
        return 0;
    // Large panes are multiples of u and v, so their edges line up with the small ones. The
    // division drops the remainder: W = 1283 gives u = 320 and leaves 3 pixels at the right
    // outside every pane.
    const int u = W / 4, v = H / 4;
    switch (code) {
    case kLayout1x1:
        Set(r[0], 0, 0, W, H);
        break;
    case kLayout2x2: {
        const int w = W / 2, h = H / 2;
        for (int i = 0; i < 4; ++i)
            Set(r[i], (i % 2) * w, (i / 2) * h, w, h);
        break;
    }
    case kLayout7:
        Set(r[0], 0, 0, 2 * u, 2 * v);
        Set(r[1], 2 * u, 0, 2 * u, 2 * v);
        Set(r[2], 0, 2 * v, 2 * u, 2 * v);
        Set(r[3], 2 * u, 2 * v, u, v);
        Set(r[4], 3 * u, 2 * v, u, v);
        Set(r[5], 2 * u, 3 * v, u, v);
        Set(r[6], 3 * u, 3 * v, u, v);
        break;
    case kLayout1P7:
        Set(r[0], 0, 0, 3 * u, 3 * v);
        Set(r[1], 3 * u, 0, u, v);
        Set(r[2], 3 * u, v, u, v);
        Set(r[3], 3 * u, 2 * v, u, v);
        for (int i = 0; i < 4; ++i)
            Set(r[4 + i], i * u, 3 * v, u, v);
        break;
    case kLayout3x3: {
        const int w = W / 3, h = H / 3;
        for (int i = 0; i < 9; ++i)
            Set(r[i], (i % 3) * w, (i / 3) * h, w, h);
        break;
    }
    case kLayout10:
        Set(r[0], 0, 0, 2 * u, 2 * v);
        Set(r[1], 2 * u, 0, 2 * u, 2 * v);
        for (int i = 0; i < 8; ++i)
            Set(r[2 + i], (i % 4) * u, (2 + i / 4) * v, u, v);
        break;
    case kLayout1P12:
        for (int i = 0; i < 4; ++i)
            Set(r[i], i * u, 0, u, v);
        Set(r[4], 0, v, u, v);
        Set(r[5], u, v, 2 * u, 2 * v);
        Set(r[6], 3 * u, v, u, v);
        Set(r[7], 0, 2 * v, u, v);
        Set(r[8], 3 * u, 2 * v, u, v);
        for (int i = 0; i < 4; ++i)
            Set(r[9 + i], i * u, 3 * v, u, v);
        break;
    case kLayout4x4:
        for (int i = 0; i < 16; ++i)
            Set(r[i], (i % 4) * u, (i / 4) * v, u, v);
        break;
    }
    return n;
}

int PaneIndexAt(const PaneRect* rects, int count, int x, int y)
{
    for (int i = 0; i < count; ++i)
        if (rects[i].Contains(x, y))
            return i;
    return -1;
}

namespace {

// Forward, the last page may be short: n = 7 gives 0..6, 7..13, 14..15, then 0..6 again.
DisplayPage Step(DisplayPage p, int n, bool forward)
{
    if (forward) {
        p.first += n;
        p.last = p.first + n - 1;
        if (p.first > kDisplaySlots - 1) {
            p.first = 0;
            p.last = n - 1;
        }
        if (p.last > kDisplaySlots - 1)
            p.last = kDisplaySlots - 1;
    } else {
        p.first -= n;
        p.last = p.first + n - 1;
        // Back from 0..6 with n = 7 gives -7..-1, wholly before the start, so it wraps to the last
        // full page, 9..15. Back from 2..8 gives -5..1, which overlaps the start and becomes 0..6.
        if (p.last < 0) {
            p.last = kDisplaySlots - 1;
            p.first = kDisplaySlots - n;
        } else if (p.first < 0) {
            p.first = 0;
            p.last = n - 1;
        }
    }
    return p;
}

}  // namespace

DisplayPage TurnPage(DisplayPage page, int n, bool forward, const std::function<bool(int)>& hasCamera, bool* changed)
{
    if (changed)
        *changed = false;
    if (n <= 0 || n >= kDisplaySlots)
        return page;
    // Pages need not come back to the page started from (a backward turn can
    // leave the page grid), so the walk is bounded by the number of pages
    // there can be, not by meeting the start again.
    DisplayPage p = page;
    // With n = 7, going back from 7..13 visits 0..6, 9..15, 2..8 and 0..6 again, but never 7..13.
    // Without a camera, only this limit ends that walk.
    for (int turn = 0; turn < kDisplaySlots; ++turn) {
        p = Step(p, n, forward);
        if (p.first == page.first)
            break;
        for (int pos = p.first; pos <= p.last; ++pos)
            if (hasCamera(pos)) {
                if (changed)
                    *changed = true;
                return p;
            }
    }
    return page;
}

DisplayPage PageHolding(int position, int n)
{
    if (position < 0)
        position = 0;
    if (position > kDisplaySlots - 1)
        position = kDisplaySlots - 1;
    DisplayPage p;
    // Position 15 with n = 7 gives first = 14, and last = 20 is cut to 15.
    p.first = n > 0 ? n * (position / n) : 0;
    p.last = p.first + n - 1;
    if (p.last > kDisplaySlots - 1)
        p.last = kDisplaySlots - 1;
    return p;
}
