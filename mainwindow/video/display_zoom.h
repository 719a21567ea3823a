// Digital zoom of the one-pane layout: zoom levels 2..17 (7 shows the
// whole picture in the whole window), the shrunk destination of levels
// below 7, the part of the picture shown above 7 and panning that part.
//
// Exact integer arithmetic: the factors are tenths (and one twentieth), so
// that a product that is whole stays whole instead of falling just short
// in floating point. Pure; the caller keeps the state on its own thread.
#pragma once

#include <string>

enum { kZoomMin = 2, kZoomWhole = 7, kZoomMax = 17 };

struct ZoomRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ZoomRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// The window rectangle shrunk about its centre by the factor of a level
// 0..7 (0.3 + 0.1 x level); level 7 answers the rectangle itself.
ZoomRect ShrinkForZoom(const ZoomRect& r, int level);

struct ZoomState {
    int level = kZoomWhole;
    ZoomRect source;  // the part of the picture shown at levels above 7
};

// One step in or out within the picture bounds (0, 0, width, height);
// wraps from 17 to 2 going in and from 2 to 17 going out.
void ZoomStep(ZoomState* z, const ZoomRect& bounds, bool in);
// Moves the shown part by (dx, dy) picture pixels; the move is taken only
// when both the top-left and the bottom-right corner stay inside the
// bounds (right and bottom edges excluded). Answers whether it was taken.
bool ZoomPan(ZoomState* z, const ZoomRect& bounds, int dx, int dy);

// "<label> 1.0x": the label followed by 0.3 + 0.1 x level with one decimal.
std::string ZoomLabelText(const std::string& label, int level);
