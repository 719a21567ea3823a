// What the main frame's logic (FrameCore) asks of the program around it, as
// small interfaces with a contract per call: the live stream window with its
// video display, the recording manager, the playback side, the panels that
// follow the frame's mode, and the frame window itself (timers, boxes, the
// splash, the clock of the close). The window layer (CMainFrame) gives the
// real ones; native tests give stand-ins that log and answer.
//
// A panel that is not built into the program is simply not registered: the
// frame passes it over.
//
// Threads: every call comes from the user-interface thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class NVRConfigData;

// The frame's modes; the video display uses the same numbers.
enum FrameMode { SetupMode = 0, LiveMode = 1, PlaybackMode = 2 };

// Who asked for the close. The user is asked first; the others close
// without a question.
enum CloseSystemReason {
    CloseByUser = 0,          // the mode menu's exit, Alt+F4
    CloseByDisplayError = 1,  // the display fell below 32 bits with an overlay in use
    CloseFromOutside = 2,     // a WM_CLOSE of another program, the end of the session
};

// The frame's window timers.
enum FrameTimer { kTimerSweep = 0, kTimerCloseWait = 1, kTimerSteady = 2, kTimerModeChange = 3 };

// The state of a live slot (the live stream window's LiveSlotState).
enum LiveSlotPhase {
    kSlotIdle = 0,
    kSlotOpening = 1,
    kSlotClosing = 2,
    kSlotRecordStarting = 3,
    kSlotRecordStopping = 4
};

// What a camera event of the live stream window carries: its slot's fields
// as the frame reads them (the copy is the frame's, valid as long as it
// likes).
struct LiveSlotView {
    int key = -1;
    int state = kSlotIdle;
    std::string statusText;  // the camera's current status text
    std::string recordPath;  // the file being recorded or just finished
    time_t recordStartTime = 0;
    uint8_t recordType = 0;  // RecordType of the recording
    int closeReason = 0;     // the live window's close reason of the slot
    // From the open stream's description.
    std::string name;    // as the camera sends it (UTF-8)
    std::string serial;  // the camera's serial number: its MAC
    std::string firmware;
    int authType = 2;  // 0 admin, 1 viewer, 2 other
};

// The live stream window (the frame's control 300).
class FrameLiveWindow {
public:
    virtual ~FrameLiveWindow() = default;
    // Starts the key request and stream open of a camera. 0 started (also
    // when no slot was free), 1 the address was open under another key and
    // the slots were re-keyed, 3 already open under this key.
    virtual int ConnectCamera(int key, const std::string& ip, uint16_t streamPort, const std::string& userId,
                              const std::string& password, uint16_t webPort) = 0;
    // Closes the camera's stream with a close reason of the live window.
    // 0 close posted or nothing open, 1 key outside 0..16, 2 the camera has
    // no live slot, 3 a close is pending, 6 the engine refused.
    virtual int CloseCamera(int key, int reason) = 0;
    // 1 while opening, else non-zero while the camera's stream is open.
    virtual int IsOpen(int key) = 0;
    // The slot's LiveSlotPhase, -1 when no slot holds the key.
    virtual int SlotState(int key) = 0;
    // Recording, or a record start or stop under way.
    virtual bool IsRecording(int key) = 0;
    // For an idle slot: 1 start recording, 2 stop recording, 0 nothing.
    virtual int GetRecordAction(int key, uint8_t wantedType) = 0;
    // 0 the video is shown, 2 hidden (also when the stream is not playing).
    virtual int SetVideoShown(int key, bool shown) = 0;
    // Restarts the camera search with the frame as the owner of its
    // results; 1 started. StopIPCamSearch also frees the last results.
    virtual int StartIPCamSearch() = 0;
    virtual void StopIPCamSearch() = 0;
    virtual void OnModeChanged(int mode) = 0;
    virtual void SetLayout(int layoutCode) = 0;
    virtual int CurrentLayout() = 0;
    // The start-up sweep's position in the configured-camera list.
    virtual int SweepIndex() = 0;
    virtual void SetSweepIndex(int index) = 0;
    // The reconnect tick: ends the slot waits that took too long.
    virtual void Watchdog() = 0;
};

// The video display the live stream window is drawn on.
class FrameVideoDisplay {
public:
    virtual ~FrameVideoDisplay() = default;
    virtual bool HasOverlay() = 0;
    // Rebuilds the DirectDraw objects for the display as it is now.
    virtual void OnDisplayChanged(bool forced) = 0;
    // Redraws and presents every pane.
    virtual void PresentAll() = 0;
    virtual void InvalidatePane(int pane) = 0;
    // Shows the logo picture in the pane.
    virtual void ClearPane(int pane) = 0;
    // The pane under a point of the window's client area, -1 none.
    virtual int PaneFromPoint(int x, int y) = 0;
    virtual void DrawCameraTitles(int parts) = 0;
    // type: the RecordType of a running recording, 0 none, 0x80 motion.
    virtual void DrawCameraStateIcon(int key, int type, int flag) = 0;
};

// The recording manager.
class FrameRecordings {
public:
    virtual ~FrameRecordings() = default;
    virtual bool IsRecording(int key) = 0;
    // 1 a recording was started.
    virtual int RecordStart(int key, uint8_t type) = 0;
    // 1 a stop was started, 0 refused.
    virtual int RecordEnd(int key, int reason) = 0;
    // The answer to a record start; a failed start holds no record lock.
    virtual void OnRecordStartResult(int key, int result) = 0;
    // Indexes a finished file and releases the camera's record lock.
    virtual void OnRecordFileDone(int key, const std::string& path, time_t start, time_t end, uint8_t type) = 0;
};

// Any manager with these members (the recording manager) serves.
template <class Manager> class RecordingsOfManager : public FrameRecordings {
public:
    explicit RecordingsOfManager(Manager* m) : m_(m) {}
    bool IsRecording(int key) override { return m_->IsRecording(key); }
    int RecordStart(int key, uint8_t type) override { return m_->RecordStart(key, type); }
    int RecordEnd(int key, int reason) override { return m_->RecordEnd(key, reason); }
    void OnRecordStartResult(int key, int result) override { m_->OnRecordStartResult(key, result); }
    void OnRecordFileDone(int key, const std::string& path, time_t start, time_t end, uint8_t type) override
    {
        m_->OnRecordFileDone(key, path, start, end, type);
    }

private:
    Manager* m_;
};

// The playback controller with the stream controller under it.
class FramePlayback {
public:
    virtual ~FramePlayback() = default;
    virtual void CloseAll() = 0;
    // A slot of the stream controller has a job under way.
    virtual bool AnyJobUnderWay() = 0;
    // The cell showing a recording store, -1 none; the store of a cell, -1 none.
    virtual int FindCellOfStore(int store) = 0;
    virtual int GetCellStoreIndex(int cell) = 0;
    virtual void SetCellStore(int cell, int store) = 0;
    // Closes the store's playback.
    virtual void CloseStore(int store) = 0;
    virtual bool IsStoreOpen(int store) = 0;
    // Opens the cell's store at the play position; false when it has no
    // recording there.
    virtual bool GoToImage(int cell) = 0;
    virtual void GoToFirstImage(int cell) = 0;
};

// ---- the panels that follow the frame (each registered once it exists)

// The setup window (control 308).
class FrameSetupPanel {
public:
    virtual ~FrameSetupPanel() = default;
    // Fills the working copy from the configuration.
    virtual void EnterSetup() = 0;
    // The store camera searches fill in setup mode (the working copy).
    virtual NVRConfigData* WorkingCopy() = 0;
};

// The search panel of playback mode (control 302).
class FrameSearchPanel {
public:
    virtual ~FrameSearchPanel() = default;
    virtual void EnterPlayback() = 0;
    // The storage thread deletes the store's day that is being played:
    // take the play-day gate and close the store's playback (its close
    // releases the gate), or release the gate at once when nothing is open.
    virtual void ReleaseDeletionDay(int store) = 0;
    // Days of recordings were deleted: the calendar and the maps change.
    virtual void OnRecordingsDeleted() = 0;
};

// The bottom menu of live mode (control 306).
class FrameBottomMenu {
public:
    virtual ~FrameBottomMenu() = default;
    virtual void SetUsageBar(int percent) = 0;
    virtual void ShowForceRecording(bool pressed) = 0;
};

// The layout menu (control 303).
class FrameLayoutMenu {
public:
    virtual ~FrameLayoutMenu() = default;
    // Shows the button of a layout code (11: the full-screen button) on or off.
    virtual void SelectLayout(int layoutId, int on) = 0;
    virtual void OnModeChanged(int mode) = 0;
};

// The mode menu (control 309).
class FrameModeMenu {
public:
    virtual ~FrameModeMenu() = default;
    virtual void UpdateButtons(int mode) = 0;
};

// The camera status panel (control 301) with its camera tree.
class FrameCameraPanel {
public:
    virtual ~FrameCameraPanel() = default;
    virtual void UpdateCameraItem(int key) = 0;
    virtual void RemoveCameraItem(int key) = 0;
    virtual void Rebuild() = 0;
};

// The message that tells the waiting add-camera dialog its camera is
// connected: wParam the camera key.
enum : unsigned { WM_CAMERA_CONNECTED = 0x447 };

// The add-camera dialog while it waits for its camera's stream.
class FrameCameraWaiter {
public:
    virtual ~FrameCameraWaiter() = default;
    // Posts WM_CAMERA_CONNECTED to the dialog.
    virtual void PostCameraConnected(int key) = 0;
};

// The current display mode.
struct DisplayModeInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// The frame window and the program around it.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    virtual void StartTimer(int id, unsigned periodMs) = 0;
    virtual void StopTimer(int id) = 0;
    // The one message box of the viewer: type 0 OK only, else OK and
    // Cancel; a non-zero time-out closes it with OK. IDOK (1) or IDCANCEL (2).
    virtual int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) = 0;
    // Ends the message box that is up with IDOK (an outside close came
    // while the close question was asked).
    virtual void EndMessageBox() = 0;
    // The modal loading bar of a camera search; its dialog result.
    virtual int ShowSearchProgress(const std::string& text) = 0;
    virtual std::string GetLangString(const char* section, const char* key, const char* def) = 0;
    // A camera text as the windows show it (UTF-8 converted to the ANSI code
    // page when its first byte is a lead byte of a double-byte code page).
    virtual std::string CameraText(const std::string& text) = 0;
    virtual void SplashStatus(const std::string& text) = 0;
    virtual void CloseSplash() = 0;
    virtual void ShowFrame() = 0;
    // Moves, shows and hides the windows for the mode (the mode table).
    virtual void ApplyModeWindows(int mode) = 0;
    // Holds the system and the display awake.
    virtual void KeepAwake() = 0;
    // The schedule tick of the configuration store.
    virtual void RunScheduleTick() = 0;
    // Writes the whole configuration (layout section, Layout, cameras).
    virtual void SaveConfiguration() = 0;
    virtual void WriteLog(int type, int key, int value) = 0;
    virtual DisplayModeInfo CurrentDisplayMode() = 0;
    // The screen size recorded by the application object.
    virtual void GetRecordedScreenSize(int* width, int* height) = 0;
    virtual void SetRecordedScreenSize(int width, int height) = 0;
    // The application object's switch of the display to width x height at
    // 32 bits per pixel.
    virtual void ChangeDisplayMode(int width, int height) = 0;
    // The close wait is over: the window closes (System Off, the stream
    // windows go, the frame goes).
    virtual void CloseWindow() = 0;
    // Screen rectangles of the video window and of the camera status panel
    // (empty when it does not exist), as left, top, right, bottom.
    virtual void VideoWindowRect(int rect[4]) = 0;
    virtual void CameraPanelRect(int rect[4]) = 0;
    // Lets a presenter thread finish the pane it holds.
    virtual void LetPresentersRun() = 0;
    virtual void Debug(const std::string& text) = 0;
};
