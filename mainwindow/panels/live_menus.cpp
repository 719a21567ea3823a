// The live-mode panels' state: see live_menus.h.
#include "live_menus.h"

#include "mainwindow/video/slot_picture.h"
#include "viewer_services/recording/record_manager.h"

#include <cstdio>

// Holds the button states of the live panels and the rules for changing them, with no drawing of
// its own. LatchGroup keeps one button of a group on; the layout and mode menus build on it. For a
// click, OnButtonReleased stores the new state and OnCommand then acts on the host, correcting the
// state where the action is refused. The free functions at the end serve the clock, forced
// recording, pause and snapshots.
void LatchGroup::OnReleased(int index, bool nowOn)
{
    if (index < 0 || index >= count())
        return;
    on_[index] = nowOn;
    if (nowOn) {
        for (int i = 0; i < count(); ++i)
            if (i != index)
                on_[i] = false;
        return;
    }
    // A release stands only if another button is on. If button 2 was the only one, the loop finds
    // none and it is set again.
    for (int i = 0; i < count(); ++i)
        if (on_[i])
            return;
    on_[index] = true;  // one button of the group always stays on
}

int LayoutMenuLogic::LayoutOfButton(int index)
{
    // Codes do not follow button order: button 2 gives 5, button 3 gives 8, and an index outside
    // the table gives -1.
    static const int kCodes[kLayoutButtons] = {0, 1, 5, 8, 4, 7};
    return index >= 0 && index < kLayoutButtons ? kCodes[index] : -1;
}

void LayoutMenuLogic::SelectLayout(int code, bool on)
{
    if (code == kCodeFullScreen) {
        toggles_[0] = on;
        return;
    }
    if (code == kCodeRotation) {
        toggles_[1] = on;
        return;
    }
    // A code that belongs to no button leaves the whole group off.
    layouts_.ReleaseAll();
    for (int i = 0; i < kLayoutButtons; ++i)
        if (LayoutOfButton(i) == code)
            layouts_.Set(i, true);
}

void LayoutMenuLogic::OnModeChanged()
{
    if (!toggles_[1])
        return;
    // Cleared before the host is called, so a call back into this method would end at the check
    // above.
    toggles_[1] = false;
    host_.ToggleRotation();
}

void LayoutMenuLogic::OnButtonReleased(int id, bool nowOn)
{
    const int index = id - kFirstId;
    if (index >= 0 && index < kLayoutButtons)
        layouts_.OnReleased(index, nowOn);
    else if (index == kFullScreen || index == kRotation)
        toggles_[index - kLayoutButtons] = nowOn;
}

void LayoutMenuLogic::OnCommand(int id)
{
    const int index = id - kFirstId;
    if (index == kFullScreen) {
        host_.EnterFullScreen();
    } else if (index == kRotation) {
        if (host_.CurrentLayout() == kLayoutAllSixteen)
            toggles_[1] = false;  // one page holds every pane: nothing to rotate
        else
            host_.ToggleRotation();
    } else if (index >= 0 && index < kLayoutButtons) {
        // Rotation must end before the single page is set. The host call is a toggle, so it is
        // made only while rotation runs; otherwise it would start it.
        if (LayoutOfButton(index) == kLayoutAllSixteen && host_.RotationRunning()) {
            toggles_[1] = false;
            host_.ToggleRotation();
        }
        host_.SetLayout(LayoutOfButton(index));
    }
}

void ModeMenuLogic::UpdateButtons(int frameMode)
{
    group_.ReleaseAll();
    static const int kIds[4] = {kSetup, kLive, kPlayback, kLogs};
    // Modes 0 to 3 light setup, live, playback and logs; another value leaves all four off.
    if (frameMode >= 0 && frameMode < 4)
        group_.Set(kIds[frameMode] - kSetup, true);
}

void ModeMenuLogic::OnButtonReleased(int id, bool nowOn) { group_.OnReleased(id - kSetup, nowOn); }

bool ModeMenuLogic::PlaybackAllowed(int frameMode, int closeTime, int changeModeTime)
{
    const int kPlaybackMode = 2;
    return frameMode != kPlaybackMode && closeTime <= 0 && changeModeTime <= 0;
}

ClockTexts FormatClock(const struct tm& t)
{
    char d[32], h[32];
    // tm_year counts from 1900 and tm_mon from 0: 124, 0 and 5 give "2024/01/05".
    std::snprintf(d, sizeof d, "%.4d/%.2d/%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::snprintf(h, sizeof h, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
    return ClockTexts{d, h};
}

bool ToggleForceRecording(ViewerConfig& store, ForceRecordingHost& host, bool nowOn)
{
    // Short storage blocks only switching on. The result is the state the button should show, not
    // success.
    if (nowOn && store.ShortStorage) {
        host.ShowMessage(host.Text("Msg_ShortStorage", "Not enough disk space, to store recorded data."));
        return false;
    }
    const int value = nowOn ? 1 : 0;
    // The file is written first, so a failed write leaves the value in memory unchanged too.
    if (!host.WriteForceRecording(value))
        return store.ForceRecording != 0;  // the file keeps the old value
    store.ForceRecording = value;
    return nowOn;
}

bool TogglePause(ViewerConfig& store, int selectedKey, int64_t now)
{
    const CameraRecord* cam = store.FindCameraByKey(selectedKey);
    // An unknown camera, or one without a layout slot, is not paused and its pause time stays
    // untouched.
    if (!cam || store.FindLayoutSlot(cam->MAC) < 0)
        return false;
    // Zero means not paused. With now = 500 the first call stores 500 and answers true; the next
    // stores 0 and answers false.
    const bool pause = cam->PauseTime == 0;
    store.SetPauseTime(selectedKey, pause ? now : 0);
    return pause;
}

int SlotSnapshotLayout(int surfaceFormat)
{
    switch (surfaceFormat) {
    case kSurfaceYuy2:
        return kSnapshotYuy2;
    case kSurface555:
        return kSnapshotRgb555;
    case kSurface565:
        return kSnapshotRgb565;
    case kSurfaceRgb24:
        return kSnapshotBgr24;
    case kSurfaceRgb32:
        return kSnapshotBgr32;
    default:
        return -1;  // 8 bpp: the slots keep only the logo
    }
}
