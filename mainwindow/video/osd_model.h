// What the video display draws over the pictures, as plain data: camera
// titles (cut to the layout), recording-state icons, playback times with
// their play-state dot, the zoom label and the pane frames, each placed in
// its pane. The window turns the list into GDI calls.
//
// Pure; the inputs are copies the caller took (never pointers into the
// configuration store), so a list can be built on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mainwindow/video/pane_layout.h"

// Colours as 0x00BBGGRR, the layout of a GDI colour value.
constexpr uint32_t OsdRgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
constexpr uint32_t kOsdYellow = OsdRgb(255, 255, 0);
constexpr uint32_t kOsdGrey = OsdRgb(185, 185, 185);
constexpr uint32_t kOsdWhite = OsdRgb(255, 255, 255);
constexpr uint32_t kKeyColour = OsdRgb(71, 70, 69);

// Anchor kinds of texts and key boxes.
enum OsdKind { kOsdTitle = 0, kOsdIcon = 1, kOsdTime = 4, kOsdZoom = 5 };
// The fonts of the display, one per use.
enum OsdFont { kFontTitle = 0, kFontTime = 1, kFontFrameTime = 2, kFontZoom = 3, kFontCount = 4 };
enum OsdAlign { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

// Skin objects of section "MainFrame" holding the state icons.
enum { kIconContinuous = 2, kIconMotion = 3, kIconAlarm = 4, kIconSize = 13 };

struct OsdBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct OsdText {
    int pane = 0;
    OsdKind kind = kOsdTitle;
    OsdFont font = kFontTitle;
    std::string text;
    uint32_t colour = kOsdYellow;
    int x = 0, y = 0;  // anchor, client coordinates
    OsdAlign align = kAlignLeft;
    OsdBox keyBox;  // wiped first in overlay modes
};

struct OsdIcon {
    int pane = 0;
    int object = 0;  // kIconContinuous, kIconMotion, kIconAlarm
    int x = 0, y = 0;
    OsdBox keyBox;
};

struct OsdDot {
    OsdBox box;
    uint32_t colour = 0;
};

// One visible position as the caller found it.
struct OsdPosition {
    bool hasTitle = false;
    std::string name;
    bool highlighted = false;  // yellow, else grey
    int icon = 0;              // skin object, 0 none (live only)
    bool hasTime = false;      // playback only
    std::string timeText;
    uint8_t recordType = 0;  // of the playback file, for the dot
};

struct OsdInput {
    int displayMode = 1;  // 0 setup, 1 live, 2 playback
    int layout = kLayout2x2;
    int paneCount = 4;
    DisplayPage page;
    const PaneRect* rects = nullptr;       // paneCount window rectangles
    OsdPosition positions[kDisplaySlots];  // indexed by position
    int zoomLevel = 7;
    std::string zoomLabel;  // "Zoom"
    int selectedPosition = -1;
    bool (*isLeadByte)(unsigned char) = nullptr;  // two-byte characters of the local code page
};

struct OsdList {
    std::vector<OsdText> texts;
    std::vector<OsdIcon> icons;
    std::vector<OsdDot> dots;
    std::vector<PaneRect> frames;  // white outlines
    bool hasSelection = false;
    PaneRect selection;  // yellow outline
};

// The camera title as the layout shows it: cut to the layout's length and
// followed by "..". Lengths count characters; isLeadByte (may be null)
// tells the first byte of a two-byte character of the local code page.
std::string CutTitle(const std::string& name, int layout, bool bigPane, bool (*isLeadByte)(unsigned char));

// Fields of a local time.
struct LocalClock {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// "2009/11/27, 14:05:09.25" in layouts 0 and 1, "14:05:09.25" in the
// others; the seconds carry hundredths, truncated from the milliseconds
// (59.999 s is "59.99", never "60.00").
std::string PlaybackTimeText(const LocalClock& t, int milliseconds, int layout);
// The play-state dot's colour for a recording type.
uint32_t PlayDotColour(uint8_t recordType);

// Skin object of the state icon for a live camera: recording continuously,
// recording on motion, or a motion alarm of a connected camera that does
// not record; 0 none.
int RecordIconObject(uint8_t recordType, bool connected, bool motionAlarm);
// Skin object for an icon code of a state change (4, 2, 0x80; 0 none).
int StateIconObject(int icon);

// Key boxes and anchors in a pane.
OsdBox OsdKeyBox(const PaneRect& pane, OsdKind kind);
OsdBox IconBox(const PaneRect& pane);  // the 13 x 13 icon itself

// The whole list for one presentation.
void BuildOsd(const OsdInput& in, OsdList* out);
