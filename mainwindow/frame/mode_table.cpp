/*
 * Looks up what a mode does to each child window and computes where the frame and its video window
 * go, from constant tables and integer arithmetic, with no changing state. ModeChangeOf picks a
 * row by id and a column by mode. The lists after it serve the full-screen view in the same way,
 * each with its count, since the header declares them without a size.
 */
#include "mode_table.h"

const ModeRow kModeTable[] = {
    // id                 setup          live          playback
    {kIdLiveWindow, {kVideoToSetup, kVideoToLive, kUnchanged}},
    {kIdSetupWindow, {kShow, kHide, kUnchanged}},
    {kIdClock, {kHide, kShow, kUnchanged}},
    {kIdModeMenu, {kHide, kShow, kUnchanged}},
    {kIdLayoutMenu, {kHide, kShow, kUnchanged}},
    {kIdLogo, {kHide, kShow, kUnchanged}},
    {kIdCameraPanel, {kHide, kShow, kHide}},
    {kIdBottomMenu, {kHide, kShow, kHide}},
    {kIdSearchPanel, {kHide, kHide, kShow}},
    {kIdRecordedTree, {kHide, kHide, kShow}},
    {kIdRefreshButton, {kUnchanged, kEnable, kDisable}},
};
const int kModeTableRows = sizeof kModeTable / sizeof kModeTable[0];

WindowChange ModeChangeOf(int id, int mode)
{
    // The mode indexes change[3] directly, so 3 or -1 would read outside the row.
    if (mode < 0 || mode > 2)
        return kUnchanged;
    for (int i = 0; i < kModeTableRows; ++i)
        if (kModeTable[i].id == id)
            return kModeTable[i].change[mode];
    return kUnchanged;
}

const int kFullScreenHidden[] = {kIdSetupWindow, kIdClock, kIdModeMenu,   kIdLayoutMenu,  kIdCameraPanel,
                                 kIdSearchPanel, kIdLogo,  kIdBottomMenu, kIdRecordedTree};
const int kFullScreenHiddenCount = sizeof kFullScreenHidden / sizeof kFullScreenHidden[0];
const int kFullScreenLiveShown[] = {kIdLiveWindow,  kIdClock, kIdModeMenu,  kIdLayoutMenu,
                                    kIdCameraPanel, kIdLogo,  kIdBottomMenu};
const int kFullScreenLiveShownCount = sizeof kFullScreenLiveShown / sizeof kFullScreenLiveShown[0];
const int kFullScreenOtherShown[] = {kIdRecordedTree, kIdSearchPanel, kIdClock, kIdModeMenu, kIdLogo, kIdLayoutMenu};
const int kFullScreenOtherShownCount = sizeof kFullScreenOtherShown / sizeof kFullScreenOtherShown[0];

// Only mode 0 gets the empty setup rectangle; any other value, even one out of range, gets the
// live one.
WindowBox VideoRectOf(int mode) { return mode == 0 ? kSetupVideoRect : kLiveVideoRect; }

WindowBox FramePlacement(int screenWidth, int screenHeight)
{
    // A 1920 x 1080 screen gives left 448 and top 156; 800 x 600 gives -112 and -84.
    const int left = (screenWidth - kFrameWidth) / 2;
    const int top = (screenHeight - kFrameHeight) / 2;
    return {left, top, left + kFrameWidth, top + kFrameHeight};
}

bool CaptionDragAllowed(int displayWidth, int displayHeight)
{
    // Both comparisons are strict: 1024 x 768 itself and 1280 x 768 answer false.
    return displayWidth > kFrameWidth && displayHeight > kFrameHeight;
}
