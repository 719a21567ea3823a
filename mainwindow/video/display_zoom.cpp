/*
 * Works out which part of the picture to show and where in the window to draw it. Up to level 7
 * the whole picture goes into the rectangle from ShrinkForZoom; above 7, ZoomStep derives a crop
 * from the previous one, so a position reached with ZoomPan carries over to the next step.
 */
#include "display_zoom.h"

#include <cstdio>

namespace {

// Share of the width and height shown at levels 8..17, in hundredths.
int CropHundredths(int level)
{
    static const int kCrop[10] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 5};
    return kCrop[level - 8];
}

}  // namespace

ZoomRect ShrinkForZoom(const ZoomRect& r, int level)
{
    if (level >= kZoomWhole || level < 0)
        return r;
    const int tenths = 3 + level;  // 0.3 .. 0.9
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int cx = r.left + w / 2, cy = r.top + h / 2;
    ZoomRect out;
    out.left = cx - tenths * w / 20;  // f x w x 0.5, truncated
    // Multiplying before dividing keeps the tenths exact: at level 2 a width of 1000 from 0 gives
    // left 500 - 5 * 1000 / 20 = 250 and right 750.
    out.top = cy - tenths * h / 20;
    out.right = out.left + tenths * w / 10;
    out.bottom = out.top + tenths * h / 10;
    return out;
}

void ZoomStep(ZoomState* z, const ZoomRect& b, bool in)
{
    if (in) {
        if (z->level <= kZoomWhole)
            z->source = b;
        if (++z->level > kZoomMax)
            z->level = kZoomMin;
    } else {
        // Wrapping from 2 to 17 has no earlier crop to shrink, so an empty one at the centre is
        // grown: 1280 wide gives 5%, 64 pixels, from 608 to 672.
        if (z->level <= kZoomWhole) {
            const int cx = b.Width() / 2, cy = b.Height() / 2;
            z->source = ZoomRect{cx, cy, cx, cy};
        }
        if (--z->level < kZoomMin)
            z->level = kZoomMax;
    }
    if (z->level <= kZoomWhole)
        return;
    ZoomRect& s = z->source;
    const int c = CropHundredths(z->level);
    const int w = c * b.Width() / 100, h = c * b.Height() / 100;
    s.left += (s.right - s.left - w) / 2;
    s.top += (s.bottom - s.top - h) / 2;
    s.right = s.left + w;
    s.bottom = s.top + h;
    // Stepping out widens a panned crop, which may then cross an edge; it is shifted back with its
    // size kept.
    if (s.right > b.right) {
        s.right = b.right;
        s.left = s.right - w;
    }
    if (s.bottom > b.bottom) {
        s.bottom = b.bottom;
        s.top = s.bottom - h;
    }
    if (s.left < b.left) {
        s.right += b.left - s.left;
        s.left = b.left;
    }
    if (s.top < b.top) {
        s.bottom += b.top - s.top;
        s.top = b.top;
    }
}

bool ZoomPan(ZoomState* z, const ZoomRect& b, int dx, int dy)
{
    ZoomRect c = z->source;
    c.left += dx;
    c.right += dx;
    c.top += dy;
    c.bottom += dy;
    auto inside = [&](int x, int y) { return x >= b.left && x < b.right && y >= b.top && y < b.bottom; };
    // A move is refused whole, not shortened: with right at 1216 of 1280, dx 63 passes and 64 does
    // not.
    if (!inside(c.left, c.top) || !inside(c.right, c.bottom))
        return false;
    z->source = c;
    return true;
}

std::string ZoomLabelText(const std::string& label, int level)
{
    const int tenths = 3 + level;
    char text[32];
    std::snprintf(text, sizeof text, " %d.%dx", tenths / 10, tenths % 10);
    return label + text;
}
