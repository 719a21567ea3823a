// The main frame without its window: the three modes, the four timers
// (start-up sweep, steady state, close wait, mode-change wait), the orderly
// close, the display checks, and the camera events and camera placement of
// the live stream window, over the configuration store and the seams of
// frame_seams.h. CMainFrame is this core on a window.
//
// The close runs in named phases (ClosePhase): running; asking (the close
// question is up); waiting (timer 1 counts m_nCloseTime down while the
// recordings end and the streams close); closing (the window goes). Every
// close, the user's and the outside ones, goes through CloseSystem, so the
// recordings end and are indexed and the layout is saved.
//
// While a close wait or a mode-change wait runs, and while the close
// question or the display message is up, CloseSystem and SetMode are
// refused (their modal loops keep the other windows and timers going, so
// a click there reaches the frame). A close from outside that comes then is
// not lost: it runs as soon as the question or the mode-change wait ends.
//
// Threads: user-interface thread only (the timers are window timers).
#pragma once

#include <cstdint>
#include <string>

#include "frame_seams.h"
#include "media_engine/engine/zrvmme.h"
#include "viewer_services/config/viewer_config.h"

constexpr unsigned kSweepPeriodMs = 1000;
constexpr unsigned kSteadyPeriodMs = 1000;
constexpr unsigned kCloseWaitPeriodMs = 500;
constexpr unsigned kModeChangePeriodMs = 500;
constexpr int kSweepCamerasPerTick = 4;
constexpr int kCloseWaitTicks = 10;
constexpr int kModeChangeTicks = 4;
constexpr int kLogSystemItem = 0x10;   // LogItems bit of System On / System Off
constexpr int kLogCameraItem = 0x02;   // LogItems bit of Camera On / Camera Off
constexpr int kAlarmCameraOff = 0x02;  // AlarmType bit of the camera-off alarm

// What the display check decided.
enum DisplayCheckResult {
    kDisplayUnchanged = 0,
    kDisplayTooSmall,    // smaller than the frame: message, back to the recorded size
    kDisplayTooShallow,  // an overlay below 32 bits: message, close
    kDisplayRebuild,     // another size or depth: the display rebuilds its surfaces
};
// Any change of width, height or depth rebuilds: a depth change at the same
// size leaves surfaces in the old format otherwise.
DisplayCheckResult CheckDisplayMode(const DisplayModeInfo& now, int recordedWidth, int recordedHeight, int recordedBits,
                                    bool hasOverlay);

class FrameCore {
public:
    enum ClosePhase { kRunning = 0, kAsking, kWaiting, kClosing };

    struct Seams {
        FrameHost* host;
        FrameLiveWindow* live;
        FrameVideoDisplay* display;
        FrameRecordings* recordings;
        FramePlayback* playback;
    };
    FrameCore(ViewerConfig* config, const Seams& seams);
    FrameCore(const FrameCore&) = delete;
    FrameCore& operator=(const FrameCore&) = delete;

    // The panels, each once it exists (null: none).
    void SetSetupPanel(FrameSetupPanel* p) { setup_ = p; }
    void SetSearchPanel(FrameSearchPanel* p) { search_ = p; }
    void SetLayoutMenu(FrameLayoutMenu* p) { layoutMenu_ = p; }
    void SetModeMenu(FrameModeMenu* p) { modeMenu_ = p; }
    void SetCameraPanel(FrameCameraPanel* p) { cameraPanel_ = p; }
    // The add-camera dialog sets itself while it waits, and clears itself.
    void SetCameraWaiter(FrameCameraWaiter* w) { waiter_ = w; }

    // ---- start-up, timers ----
    // The end of the window's creation: the live window's layout, live mode,
    // the splash at 0 %, the start-up sweep. `displayBits` is the depth of
    // the display now (the display check compares with it).
    void StartUp(int displayBits);
    void OnTimer(int id);

    // ---- modes ----
    int Mode() const { return mode_; }
    // false when refused (a wait or a modal box runs, or not a mode).
    bool SetMode(int mode);
    // The mode menu's playback command: stops timer 2, switches to playback
    // and waits (timer 3) for the recordings to stop before the search
    // panel takes over. false when refused.
    bool ChangeToPlayback();
    void SetLayout(int layoutCode);
    // The mode menu's refresh: restarts the camera search; with `modal`
    // shows the progress bar and stops the search again unless it ended with
    // OK. Returns 1.
    int SearchCameras(bool modal);

    // ---- close ----
    // false when refused or cancelled (an outside close that has to wait is
    // remembered and answers false too).
    bool CloseSystem(CloseSystemReason reason);
    // The session ends: an outside close, and the mode-change wait, which
    // would hold it back, ends at once. The window layer then runs the
    // close wait to its end before the session handler returns.
    void OnSessionEnd();
    ClosePhase Phase() const { return phase_; }
    // The window is going (after CloseWindow): nothing starts any more.
    void OnWindowClosing() { phase_ = kClosing; }
    int CloseTime() const { return m_nCloseTime; }
    int ChangeModeTime() const { return m_nChangeModeTime; }
    int StartupProgress() const { return progress_; }

    // A panel's message box through the frame's (same types and answer):
    // while it is up the mode and the close are refused as for the frame's
    // own boxes; a close from outside ends it and runs once it returned.
    int ShowPanelMessageBox(const std::string& text, int type, unsigned timeoutMs);

    // ---- display ----
    // WM_DISPLAYCHANGE.
    void OnDisplayChange();

    // ---- camera events of the live stream window ----
    // The camera of a MAC: its key, or -1 when nothing was opened (no
    // configured camera has the MAC, or another user has the camera).
    int ConnectCamera(const std::string& mac);
    // true when the camera is configured. The reason is one more than the
    // live window's close reason: 7 removes the camera from the
    // configuration, 8 moves it back to the discovered list, 0 only
    // refreshes.
    bool CloseCamera(const std::string& mac, int reason);
    // The same by key: a camera added by its address has no MAC until its
    // stream reports one.
    bool CloseCameraKey(int key, int reason);
    void OnCameraConnected(const LiveSlotView& slot, int result);
    void OnCameraRecordStarted(const LiveSlotView& slot, int result);
    void OnCameraRecordStopped(const LiveSlotView& slot, time_t endTime);
    void OnCameraException(const LiveSlotView& slot, int logValue);
    void OnIPCamSearchResult(const IPCamSearchResult* list, int count);
    // A camera dropped at a screen point: live mode, key of a configured
    // camera; playback mode, index of a recording store. 1 when used.
    int DropCameraAt(int screenX, int screenY, int key);
    // Live mode only (else -1). Slot -1 takes the camera out of its slot.
    int AssignLiveSlot(int slot, const std::string& mac);
    // Playback mode. Cell -1 takes the store out of its cell. Answers 0.
    int AssignPlaybackSlot(int cell, int store);
    // True in live mode for a connected camera with its motion flag set.
    bool ShowsMotionAlarm(int key) const;

    int selectedCameraKey = -1;  // the pane the display frames as selected

private:
    void OnSweepTick();
    void OnSteadyTick();
    void OnCloseWaitTick();
    void OnModeChangeTick();
    void ApplyMode(int mode);
    bool ModalOrWaiting() const;
    void RunPendingOutsideClose();
    void BeginClose();
    std::string SplashText() const;
    std::string GetLangString(const char* section, const char* key, const char* def) const;

    int ConnectCameraRecord(const CameraRecord& cam);
    void FailConnect(CameraRecord* cam, const std::string& status);
    void ArmCameraOffAlarm();
    void UpdateItem(int key);
    // Puts a MAC (empty: nobody) into a layout slot; the store swaps it with
    // the slot's former camera. A pane that stays busy leaves everything as
    // it was: false. *other gets the other slot of a swap, -1 none.
    bool PlaceInLayoutSlot(int slot, const std::string& mac, int* other);
    bool IsCameraConnected(const std::string& mac) const;

    ViewerConfig* config_;
    Seams s_;
    FrameSetupPanel* setup_ = nullptr;
    FrameSearchPanel* search_ = nullptr;
    FrameLayoutMenu* layoutMenu_ = nullptr;
    FrameModeMenu* modeMenu_ = nullptr;
    FrameCameraPanel* cameraPanel_ = nullptr;
    FrameCameraWaiter* waiter_ = nullptr;

    int mode_ = LiveMode;
    int m_nCloseTime = 0;
    int m_nChangeModeTime = 0;
    int reconnectDivider_ = 0;
    int progress_ = 0;
    int displayBits_ = 32;
    int modalBoxes_ = 0;  // the close question or the display message is up
    ClosePhase phase_ = kRunning;
    bool outsideClosePending_ = false;
};
