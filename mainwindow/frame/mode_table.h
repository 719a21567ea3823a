// The main frame's fixed geometry and its tables: the control ids of its
// children, which of them each mode shows, hides or leaves alone, which the
// full-screen view hides and shows again, and where the frame and the video
// window go. Pure data and arithmetic; any thread.
#pragma once

// Control ids of the frame's children (and the mode menu's refresh button).
enum FrameChildId {
    kIdLiveWindow = 300,
    kIdCameraPanel = 301,
    kIdSearchPanel = 302,
    kIdLayoutMenu = 303,
    kIdClock = 304,
    kIdLogo = 305,
    kIdBottomMenu = 306,
    kIdSetupWindow = 308,
    kIdModeMenu = 309,
    kIdRecordedTree = 310,
    kIdStreamController = 311,
    kIdRefreshButton = 1168,  // a button of the mode menu
};

// What a mode does to one window.
enum WindowChange {
    kUnchanged = 0,
    kShow,
    kHide,
    kEnable,
    kDisable,
    kVideoToSetup,  // the video window: to the setup video rectangle, disabled
    kVideoToLive,   // the video window: to the live video rectangle, enabled, shown
};

struct ModeRow {
    int id;
    WindowChange change[3];  // by FrameMode: setup, live, playback
};

extern const ModeRow kModeTable[];
extern const int kModeTableRows;

// The change a mode makes to a window; kUnchanged for a window the table
// does not name and for a mode other than 0, 1 and 2.
WindowChange ModeChangeOf(int id, int mode);

// Full screen hides these; leaving it shows the second list in live mode
// and the third in the other modes.
extern const int kFullScreenHidden[];
extern const int kFullScreenHiddenCount;
extern const int kFullScreenLiveShown[];
extern const int kFullScreenLiveShownCount;
extern const int kFullScreenOtherShown[];
extern const int kFullScreenOtherShownCount;

struct WindowBox {
    int left, top, right, bottom;
};

constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 768;
constexpr int kTitleStripHeight = 30;  // the skin's title strip, when there is no skin
constexpr WindowBox kSetupVideoRect = {0, 0, 0, 0};
constexpr WindowBox kLiveVideoRect = {188, 57, 908, 597};

// The video window's rectangle in a mode (the live one in live and
// playback mode).
WindowBox VideoRectOf(int mode);

// The frame centred on a screen of that size (a smaller screen gives
// negative values; divisions truncate toward zero).
WindowBox FramePlacement(int screenWidth, int screenHeight);

// A press in the title strip moves the frame only on a display larger than
// the frame in both directions.
bool CaptionDragAllowed(int displayWidth, int displayHeight);
