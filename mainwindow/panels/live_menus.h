// The state of the live-mode panels, apart from their windows: the latch
// groups of the mode and layout menus, the layout menu's commands, the
// mode menu's button look and playback guard, the clock's texts, the pause
// and force-recording toggles and the paused snapshot's picture layout. The panel windows mirror these states onto
// their skinned buttons and forward clicks here.
//
// Threads: the user-interface thread only.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <time.h>

#include <string>
#include <vector>

// A group of latch buttons of which exactly one stays on (or none, after
// ReleaseAll, until one is pressed).
class LatchGroup {
public:
    explicit LatchGroup(int count) : on_(count, false) {}
    int count() const { return static_cast<int>(on_.size()); }
    bool IsOn(int index) const { return on_[index]; }
    // Sets one button without touching the others (the button toggled itself).
    void Set(int index, bool on) { on_[index] = on; }
    void ReleaseAll() { on_.assign(on_.size(), false); }
    // A button of the group was released with the mouse and is now `nowOn`:
    // on, the others are released; off with no other on, it is set on again.
    void OnReleased(int index, bool nowOn);

private:
    std::vector<bool> on_;
};

// What the layout menu asks of the live stream window, the display and the
// main frame.
class LayoutMenuHost {
public:
    virtual ~LayoutMenuHost() = default;
    virtual void SetLayout(int layoutCode) = 0;  // the live stream window's layout
    virtual int CurrentLayout() = 0;             // the display's layout code
    virtual bool RotationRunning() = 0;          // the display's page rotation
    virtual void ToggleRotation() = 0;           // starts (with its dialog) or stops it
    virtual void EnterFullScreen() = 0;          // full screen on, focus to the live window
};

class LayoutMenuLogic {
public:
    enum { kFirstId = 2101, kLayoutButtons = 6, kFullScreen = 6, kRotation = 7, kButtons = 8 };
    enum { kCodeFullScreen = 11, kCodeRotation = 12, kLayoutAllSixteen = 8 };

    explicit LayoutMenuLogic(LayoutMenuHost& host) : host_(host), layouts_(kLayoutButtons) {}

    // A layout code releases every layout button and presses its own (if it
    // has one); 11 and 12 set the full-screen and rotation buttons.
    void SelectLayout(int code, bool on);
    void OnModeChanged();
    // NM_SKINBUTTON_RELEASED of button id with its state now, before the click.
    void OnButtonReleased(int id, bool nowOn);
    // The click command of button id.
    void OnCommand(int id);

    bool IsOn(int index) const
    {
        return index < kLayoutButtons ? layouts_.IsOn(index) : toggles_[index - kLayoutButtons];
    }
    // The layout code of layout button index 0-5.
    static int LayoutOfButton(int index);

private:
    LayoutMenuHost& host_;
    LatchGroup layouts_;
    bool toggles_[2] = {false, false};  // full screen, rotation
};

// The mode menu's look and the playback button's guard.
class ModeMenuLogic {
public:
    enum { kSetup = 1164, kLive = 1165, kPlayback = 1166, kRefresh = 1168, kLogs = 1167 };
    ModeMenuLogic() : group_(5) {}
    // Releases 1164-1168, then presses the button of FrameMode 0 setup, 1 live,
    // 2 playback, 3 logs.
    void UpdateButtons(int frameMode);
    void OnButtonReleased(int id, bool nowOn);
    bool IsOn(int id) const { return group_.IsOn(id - kSetup); }
    // True when a playback click may start a mode change: not in playback and
    // no close or mode change counting down. The caller then sets the
    // mode-change countdown, which blocks a second click.
    static bool PlaybackAllowed(int frameMode, int closeTime, int changeModeTime);

private:
    LatchGroup group_;
};

// The clock's texts, "YYYY/MM/DD" and "hh:mm:ss" of a local time.
struct ClockTexts {
    std::string date;
    std::string time;
};
ClockTexts FormatClock(const struct tm& local);

// What the force-recording button needs from the frame and the file.
class ForceRecordingHost {
public:
    virtual ~ForceRecordingHost() = default;
    virtual void ShowMessage(const std::string& text) = 0;  // OK only, no time-out
    // Writes "ForceRecording" of section "General" at once; false on failure.
    virtual bool WriteForceRecording(int value) = 0;
    virtual std::string Text(const char* key, const char* def) = 0;  // section "Live"
};

// The force-recording button toggled itself to nowOn; answers the state the
// button is to show. Short storage refuses turning it on and changes nothing.
bool ToggleForceRecording(ViewerConfig& store, ForceRecordingHost& host, bool nowOn);

// The pause button on the selected camera: a camera in a layout slot is
// frozen at `now` or runs again. Answers the state the button is to show
// (off for no camera or a camera in no layout slot, which changes nothing).
bool TogglePause(ViewerConfig& store, int selectedKey, int64_t now);

// The snapshot writer's layout for a paused camera's slot picture, which is
// kept in the display's surface format (RGB in the back-buffer mode, 4:2:2
// with an overlay); -1 when the slot holds no picture to save.
int SlotSnapshotLayout(int surfaceFormat);
