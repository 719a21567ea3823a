// The live-mode panels of the main frame: the mode menu (control 309), the
// layout menu (303), the bottom menu (306) with the disk-usage bar, and the
// clock (304). Each is a plain child window that loads its bitmaps and
// buttons from its own skin section when it is created, paints its
// background, mirrors the state of live_menus.h onto its skinned buttons and
// turns clicks into calls of LivePanelHost (the main frame with its live
// stream window and video display).
//
// The frame creates them with an empty rectangle and places them from the
// skin; the mode table shows and hides them.
//
// Threads: user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "live_menus.h"
#include "mainwindow/skin/skin_controls.h"
#include "mainwindow/skin/skin_info.h"
#include "viewer_services/config/viewer_config.h"

// What the panels ask of the main frame, its live stream window and its
// video display (the layout menu's part is LayoutMenuHost).
class LivePanelHost : public LayoutMenuHost {
public:
    // The frame's modes (FrameMode).
    enum { kSetupMode = 0, kLiveMode = 1, kPlaybackMode = 2 };
    // ---- the frame's modes and its close; each may refuse (a wait or a
    // modal box is under way), which the menu's look then shows.
    virtual int Mode() = 0;
    virtual bool SetMode(int mode) = 0;
    // The playback change with its wait for the recordings to stop.
    virtual bool ChangeToPlayback() = 0;
    // The camera search with its modal progress bar.
    virtual void SearchCameras() = 0;
    // The user's close, which asks first.
    virtual void CloseByUser() = 0;
    // The logs view, modal.
    virtual void ShowLogsView() = 0;
    // Lets every playback store go back to its start (the search menu's
    // reset), so that the next playback begins afresh.
    virtual void ResetPlayback() = 0;
    // ---- the bottom menu's
    virtual int SelectedCameraKey() = 0;
    // The viewer's message box, OK only, no time-out.
    virtual void ShowMessage(const std::string& text) = 0;
    // A copy of the display's picture of a layout slot in the surface
    // format (a frozen pane keeps its last picture); false when there is
    // none.
    virtual bool CopyPanePicture(int layoutSlot, std::vector<uint8_t>* bytes, int* width, int* height, int* format) = 0;
    // The last presented picture of the camera's live stream as planar
    // 4:2:0 (width x height x 3 / 2 bytes); false without a live slot, a
    // video track or a picture.
    virtual bool CopyLivePicture(int key, std::vector<uint8_t>* i420, int* width, int* height) = 0;
};

// The mode menu: live, setup, playback, refresh and logs as a latch group,
// and exit.
class ModeMenu : public CWnd {
public:
    explicit ModeMenu(LivePanelHost* host) : m_host(host) {}
    BOOL Create(CWnd* parent, UINT id);
    // Releases 1164 to 1168, then presses the button of the frame mode.
    void UpdateButtons(int mode);
    bool IsOn(int id) const { return m_logic.IsOn(id); }

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnButton(UINT id);
    afx_msg void OnReleased(UINT id, NMHDR*, LRESULT* result);
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    enum { kButtons = 6, kExit = 1169 };
    void ShowLogic();

    LivePanelHost* m_host;
    ModeMenuLogic m_logic;
    SkinBitmap m_background;
    SkinButton m_buttons[kButtons];
    CToolTipCtrl m_tips;
};

// The layout menu: the six layouts as a latch group, full screen and the
// page rotation.
class LayoutMenu : public CWnd {
public:
    explicit LayoutMenu(LivePanelHost* host) : m_host(host), m_logic(*host) {}
    BOOL Create(CWnd* parent, UINT id);
    // A layout code presses its button (11: full screen, 12: rotation, to
    // `on`).
    void SelectLayout(int code, int on);
    // A mode change ends the page rotation.
    void OnModeChanged();
    bool RotationPressed() const { return m_logic.IsOn(LayoutMenuLogic::kRotation); }

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnButton(UINT id);
    afx_msg void OnReleased(UINT id, NMHDR*, LRESULT* result);
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void ShowLogic();

    LivePanelHost* m_host;
    LayoutMenuLogic m_logic;
    SkinBitmap m_background;
    int m_count = 0;  // the skin's ButtonCount
    std::unique_ptr<SkinButton[]> m_buttons;
    CToolTipCtrl m_tips;
};

// The bottom menu: minimize, pause the selected camera, snapshot, force
// recording, and the disk-usage bar "MainHDDProgress".
class BottomMenu : public CWnd, private ForceRecordingHost {
public:
    enum { kMinimize = 2216, kPause = 2217, kSnapshot = 2218, kForceRecording = 2219 };
    BottomMenu(LivePanelHost* host, ViewerConfig* config) : m_host(host), m_config(config) {}
    BOOL Create(CWnd* parent, UINT id);
    void SetUsageBar(int percent) { m_usage.SetPercent(percent); }
    void ShowForceRecording(bool pressed) { m_buttons[2].SetCheck(pressed); }
    // The camera status panel sets it when the selected camera changes.
    void ShowPaused(bool paused) { m_buttons[0].SetCheck(paused); }

protected:
    afx_msg void OnButton(UINT id);
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void Snapshot();
    // ---- ForceRecordingHost
    void ShowMessage(const std::string& text) override { m_host->ShowMessage(text); }
    bool WriteForceRecording(int value) override;
    std::string Text(const char* key, const char* def) override;

    LivePanelHost* m_host;
    ViewerConfig* m_config;
    SkinBitmap m_background, m_overlay;
    SkinLevelBar m_usage;
    SkinButton m_buttons[4];      // pause, snapshot, force recording, minimize
    bool m_dialogOpened = false;  // the save dialog starts in "\" only the first time
};

// The clock: the local date and time, drawn straight onto the window every
// 500 ms (a repaint shows the background only, until the next tick).
class ClockWnd : public CWnd {
public:
    enum { kTimer = 1, kPeriodMs = 500 };
    BOOL Create(CWnd* parent, UINT id);
    const ClockTexts& Texts() const { return m_texts; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    SkinBitmap m_background;
    CFont m_dateFont, m_timeFont;
    ClockTexts m_texts;
    CRect m_dateRect, m_timeRect;
};
