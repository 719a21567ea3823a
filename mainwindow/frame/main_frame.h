// CMainFrame: the viewer's one top-level window, a borderless 1024 x 768
// popup drawn from the skin. It is FrameCore (modes, timers, the close, the
// camera events) on a window: it owns the live stream window with its video
// display (through the program's factory), the logo, and the services of
// the recording and playback side (recording manager, playback and stream
// controllers, event log), and places the panels that exist from their
// skin sections. It is the host the recording manager and the schedule
// tick call back into, and the owner of the camera trees' drops.
//
// Every way of closing ends in the orderly close: the mode menu's exit and
// Alt+F4 ask first; a WM_CLOSE from outside and the end of the session do
// not. At the session's end the close wait runs inside WM_ENDSESSION, since
// the session ends when that returns.
//
// Threads: user-interface thread. The recording manager's storage thread
// hands its work over with PostToUiThread, which only posts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "classlib/classlib.h"
#include "frame_core.h"
#include "frame_setup_window.h"
#include "frame_video_window.h"
#include "mode_table.h"
#include "mainwindow/panels/live_panels.h"
#include "ui/logs/logs_view_dlg.h"
#include "mainwindow/panels/camera_status_wnd.h"
#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "mainwindow/skin/skin_info.h"
#include "ui/playback/playback_cells.h"
#include "ui/playback/print_dialog.h"
#include "ui/playback/search_camera_wnd.h"
#include "ui/playback/search_menu.h"
#include "viewer_services/config/schedule_tick.h"
#include "viewer_services/config/viewer_config.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/playback/stream_controller.h"
#include "viewer_services/recording/record_manager.h"

enum : UINT {
    WM_FRAME_RUN_ON_UI = WM_APP + 0x30,  // lParam: a std::function<void()> the handler runs and frees
};

class CMainFrame;

// What the frame needs of the application object.
class FrameApplication {
public:
    virtual ~FrameApplication() = default;
    virtual void SetMainFrame(CMainFrame* frame) = 0;
    // The screen size recorded at start-up and on display changes.
    virtual void GetScreenSize(int* width, int* height) = 0;
    virtual void SetScreenSize(int width, int height) = 0;
    // Switches the display to width x height at 32 bits (not when it has
    // that size already).
    virtual void ChangeDisplayMode(int width, int height) = 0;
    virtual void SplashStatus(const char* text) = 0;
    // Destroys the splash when its window still exists.
    virtual void DestroySplash() = 0;
};

class CMainFrame : public CFrameWnd,
                   public FrameHost,
                   public FrameVideoEvents,
                   public CameraTreeOwner,
                   public RecordManagerHost,
                   public ScheduleTickHost {
public:
    CMainFrame(FrameApplication* app, ViewerConfig* config, VideoWindowFactory makeVideoWindow);
    ~CMainFrame() override;

    // The one message box of the viewer: the skinned box, modal, without
    // owner; type 0 OK only, else OK and Cancel; a non-zero time-out
    // closes it with OK. IDOK or IDCANCEL.
    int ShowMessageBox(const char* text, int type, UINT timeoutMs);
    bool SetMode(int mode) { return m_core.SetMode(mode); }
    bool ChangeToPlayback() { return m_core.ChangeToPlayback(); }
    void SetLayout(int layoutCode) override { m_core.SetLayout(layoutCode); }
    int SearchCameras(bool modal) { return m_core.SearchCameras(modal); }
    bool CloseSystem(CloseSystemReason reason) { return m_core.CloseSystem(reason); }
    int ConnectCamera(const std::string& mac) { return m_core.ConnectCamera(mac); }
    bool CloseCamera(const std::string& mac, int reason) { return m_core.CloseCamera(mac, reason); }
    int Mode() const { return m_core.Mode(); }
    FrameCore& Core() { return m_core; }
    RecordManager& Recordings() { return m_recordManager; }
    EventLog& Log() { return m_eventLog; }

    // ---- CameraTreeOwner
    bool ShowsMotionAlarm(int key) override { return m_core.ShowsMotionAlarm(key); }
    HWND VideoWindow() override;
    void DropCameraAt(CPoint screen, DWORD_PTR itemData) override;
    void DropCameraInTree(CameraTree* tree, HTREEITEM dragged, HTREEITEM target) override;

    // ---- FrameVideoEvents
    void OnCameraConnected(const LiveSlotView& slot, int result) override { m_core.OnCameraConnected(slot, result); }
    void OnCameraRecordStarted(const LiveSlotView& slot, int result) override
    {
        m_core.OnCameraRecordStarted(slot, result);
    }
    void OnCameraRecordStopped(const LiveSlotView& slot, time_t endTime) override
    {
        m_core.OnCameraRecordStopped(slot, endTime);
    }
    void OnCameraException(const LiveSlotView& slot, int logValue) override
    {
        m_core.OnCameraException(slot, logValue);
    }
    void OnIPCamSearchResult(const IPCamSearchResult* list, int count) override
    {
        m_core.OnIPCamSearchResult(list, count);
    }
    int RecordEnd(int key, int reason) override { return m_recordManager.RecordEnd(key, reason); }
    void UpdateCameraItem(int key) override;
    void RemoveCameraItem(int key) override;
    void UpdateItemByMac(const std::string& mac) override;
    void WriteLog(int type, int key, int value) override;
    int SelectedCameraKey() override { return m_core.selectedCameraKey; }
    void SelectCamera(int key) override;
    bool IsFullScreen() override { return m_fullScreen; }
    void SetFullScreen(bool on) override;
    bool RotationButtonPressed() override { return m_layoutMenu.RotationPressed(); }
    void ShowRotationIntervalDialog() override;
    void DropCameraAt(POINT screen, int keyOrStore) override { m_core.DropCameraAt(screen.x, screen.y, keyOrStore); }
    void AssignLiveSlot(int position, const std::string& mac) override { m_core.AssignLiveSlot(position, mac); }
    void AssignPlaybackSlot(int cell, int store) override { m_core.AssignPlaybackSlot(cell, store); }
    int PlaybackSlotOfCell(int cell) override;
    int PlaybackCellStore(int cell) override { return m_playback.GetCellStoreIndex(cell); }
    int FocusedPlaybackCell() override { return m_playbackCells.FocusedCell(); }
    bool PlayButtonPressed() override { return m_searchMenu.PlayPressed(); }
    bool PlaybackSlotClock(int slot, time_t* fileStart, uint64_t* presentMs, uint8_t* recordType) override
    {
        return m_playbackCells.SlotClock(slot, fileStart, presentMs, recordType);
    }
    void SetCellPlaybackTime(int cell, time_t t) override { m_playbackCells.SetCellTime(cell, t); }
    bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) override
    {
        return m_playbackCells.CellTitle(cell, name, selectedDay);
    }
    void SelectPlaybackCell(int cell) override { m_playbackCells.SelectCell(cell); }

protected:
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnSetFocus(CWnd*) {}
    afx_msg void OnMove(int x, int y);
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg LRESULT OnRunOnUi(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    // ---- FrameHost
    void StartTimer(int id, unsigned periodMs) override { CWnd::SetTimer(id, periodMs); }
    void StopTimer(int id) override { CWnd::KillTimer(id); }
    int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) override
    {
        return ShowMessageBox(text.c_str(), type, timeoutMs);
    }
    void EndMessageBox() override;
    int ShowSearchProgress(const std::string& text) override;
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        return m_config->GetLangString(section, key, def);
    }
    std::string CameraText(const std::string& text) override;
    void SplashStatus(const std::string& text) override { m_app->SplashStatus(text.c_str()); }
    void CloseSplash() override { m_app->DestroySplash(); }
    void ShowFrame() override;
    void ApplyModeWindows(int mode) override;
    void KeepAwake() override { ::SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED); }
    void RunScheduleTick() override { ScheduleTick(*m_config, *this); }
    void SaveConfiguration() override { m_config->SaveViewerConfig(-1); }
    DisplayModeInfo CurrentDisplayMode() override;
    void GetRecordedScreenSize(int* w, int* h) override { m_app->GetScreenSize(w, h); }
    void SetRecordedScreenSize(int w, int h) override { m_app->SetScreenSize(w, h); }
    void ChangeDisplayMode(int w, int h) override { m_app->ChangeDisplayMode(w, h); }
    void CloseWindow() override { m_closeDue = true; }
    void VideoWindowRect(int rect[4]) override;
    void CameraPanelRect(int rect[4]) override;
    void LetPresentersRun() override { ::Sleep(1); }
    void Debug(const std::string& text) override { ::OutputDebugStringA(text.c_str()); }

    // ---- RecordManagerHost (Now serves the schedule tick too)
    time_t Now() override { return ::time(nullptr); }
    void PostToUiThread(std::function<void()> fn) override;
    uint32_t PlaybackDay() override;
    void ReleaseDeletionDay(int store) override;
    void OnRecordingsDeleted() override;
    void SetUsageBar(int percent) override;

    // ---- ScheduleTickHost
    int64_t TotalQuota() override { return m_recordManager.TotalQuota(); }
    int64_t RemainingQuota() override { return m_recordManager.Remaining(); }
    int CheckRecordingDrive() override { return m_recordManager.CheckRecordingDrive(); }
    bool IsRecording(int key) override { return m_recordManager.IsRecording(key); }
    bool GetPreRecordTime(int key, int* seconds) override { return m_video->GetPreRecordTime(key, seconds); }
    int SetPreRecordTime(int key, int seconds) override { return m_video->SetPreRecordTime(key, seconds); }
    void Beep(int frequency, int milliseconds) override { ::Beep(frequency, milliseconds); }
    void WaitCursor(bool on) override;

    // The playback controller with the stream controller under it.
    class PlaybackSide : public FramePlayback {
    public:
        PlaybackSide(PlaybackController* playback, StreamController* stream) : m_playback(playback), m_stream(stream) {}
        void CloseAll() override { m_playback->CloseAll(); }
        bool AnyJobUnderWay() override;
        int FindCellOfStore(int store) override { return m_playback->FindCellOfStore(store); }
        int GetCellStoreIndex(int cell) override { return m_playback->GetCellStoreIndex(cell); }
        void SetCellStore(int cell, int store) override { m_playback->SetCellStore(cell, store); }
        void CloseStore(int store) override;
        bool IsStoreOpen(int store) override;
        bool GoToImage(int cell) override { return m_playback->GoToImage(cell, 1) != 0; }
        void GoToFirstImage(int cell) override { m_playback->GoToFirstImage(cell); }

    private:
        PlaybackController* m_playback;
        StreamController* m_stream;
    };

    // The close after its wait: System Off, the stream windows, the frame.
    // Nothing of the object may be touched after it.
    void FinishClose();
    // WM_ENDSESSION: the close and its wait before the session ends.
    void OnEndSession(bool ending);
    void PlaceChild(CWnd* wnd, const char* section);
    CWnd* Child(int id) const;
    void ApplyChange(int id, WindowChange change);

    FrameApplication* m_app;
    ViewerConfig* m_config;
    SkinBitmap m_title0, m_title1;
    CFont m_frameFont;
    int m_dragState = 0;  // 0 none, 1 armed by a press in the title strip, 2 moving
    CRect m_frameRect{0, 0, kFrameWidth, kFrameHeight};
    SkinInfo m_skin;
    std::unique_ptr<FrameVideoWindow> m_video;
    LogoWnd m_logo;
    RecordManager m_recordManager;
    RecordingsOf<RecordManager> m_playbackRecordings;
    PlaybackController m_playback;
    StreamController m_stream;
    std::unique_ptr<PlayTimer> m_playTimer;
    std::unique_ptr<EventLogHost> m_logHost;
    EventLog m_eventLog;
    RecordingsOfManager<RecordManager> m_recordings;
    PlaybackSide m_playbackSide;
    FrameCore m_core;
    // The camera status panel (301) and what it asks of the frame.
    class CameraPanelSide : public CameraPanelHost {
    public:
        explicit CameraPanelSide(CMainFrame* frame) : m_frame(frame) {}
        void ShowMessage(const std::string& text) override { m_frame->ShowMessageBox(text.c_str(), 0, 0); }
        bool Confirm(const std::string& question) override
        {
            return m_frame->ShowMessageBox(question.c_str(), 1, 0) == IDOK;
        }
        void CloseCamera(int key, int reason) override { m_frame->m_core.CloseCameraKey(key, reason); }
        void InvalidatePane(int slot) override { m_frame->m_video->InvalidatePane(slot); }
        int OpenCamera(int key, const std::string& ip, uint16_t port, const std::string& authKey) override
        {
            return m_frame->m_video->OpenCamera(key, ip, port, authKey);
        }
        int CloseLiveCamera(int key, int reason) override { return m_frame->m_video->CloseCamera(key, reason); }
        bool IsRecording(int key) override
        {
            return static_cast<FrameLiveWindow*>(m_frame->m_video.get())->IsRecording(key);
        }
        void RecordEnd(int key, int reason) override { m_frame->m_recordManager.RecordEnd(key, reason); }
        void SetCameraWaiter(FrameCameraWaiter* waiter) override { m_frame->m_core.SetCameraWaiter(waiter); }
        void SelectCamera(int key) override;

    private:
        CMainFrame* m_frame;
    };
    CameraPanelSide m_cameraPanelSide{this};
    CameraStatusWnd m_cameraStatus;

    // The panels that exist (null until their window is built in).
    FrameCameraPanel* m_cameraPanel = nullptr;
    FrameSearchPanel* m_searchPanel = nullptr;
    FrameBottomMenu* m_bottomMenu = nullptr;
    // The setup window (308).
    FrameSetupWindow m_setup{this, m_config, &m_recordManager, &m_eventLog};

    // ---- the live-mode panels (mode, layout and bottom menus, clock) and
    // what they and the frame ask of each other
    class LivePanelSide : public LivePanelHost,
                          public FrameModeMenu,
                          public FrameLayoutMenu,
                          public FrameBottomMenu,
                          public LogsViewFrame {
    public:
        explicit LivePanelSide(CMainFrame* frame) : m_frame(frame) {}
        // LayoutMenuHost
        void SetLayout(int layoutCode) override { m_frame->m_core.SetLayout(layoutCode); }
        int CurrentLayout() override { return m_frame->m_video->CurrentLayout(); }
        bool RotationRunning() override { return m_frame->m_video->RotationOn(); }
        void ToggleRotation() override { m_frame->m_video->ToggleRotation(); }
        void EnterFullScreen() override;
        // LivePanelHost
        int Mode() override { return m_frame->m_core.Mode(); }
        bool SetMode(int mode) override { return m_frame->m_core.SetMode(mode); }
        bool ChangeToPlayback() override { return m_frame->m_core.ChangeToPlayback(); }
        void SearchCameras() override { m_frame->m_core.SearchCameras(true); }
        void CloseByUser() override { m_frame->m_core.CloseSystem(::CloseByUser); }
        void ShowLogsView() override;
        void ResetPlayback() override { m_frame->m_searchMenu.ResetPlayback(); }
        int SelectedCameraKey() override { return m_frame->m_core.selectedCameraKey; }
        void ShowMessage(const std::string& text) override { m_frame->ShowMessageBox(text.c_str(), 0, 0); }
        bool CopyPanePicture(int slot, std::vector<uint8_t>* bytes, int* w, int* h, int* format) override
        {
            return m_frame->m_video->CopySlotPicture(slot, bytes, w, h, format);
        }
        bool CopyLivePicture(int key, std::vector<uint8_t>* i420, int* w, int* h) override
        {
            return m_frame->m_video->CopyLivePicture(key, i420, w, h);
        }
        // FrameModeMenu, FrameLayoutMenu, FrameBottomMenu
        void UpdateButtons(int mode) override { m_frame->m_modeMenu.UpdateButtons(mode); }
        void SelectLayout(int code, int on) override { m_frame->m_layoutMenu.SelectLayout(code, on); }
        void OnModeChanged(int) override { m_frame->m_layoutMenu.OnModeChanged(); }
        void SetUsageBar(int percent) override { m_frame->m_bottomMenuWnd.SetUsageBar(percent); }
        void ShowForceRecording(bool pressed) override { m_frame->m_bottomMenuWnd.ShowForceRecording(pressed); }
        // LogsViewFrame
        void ShowMessageBox(const std::string& text) override { ShowMessage(text); }

    private:
        CMainFrame* m_frame;
    };
    LivePanelSide m_livePanels{this};
    ClockWnd m_clock;
    ModeMenu m_modeMenu{&m_livePanels};
    LayoutMenu m_layoutMenu{&m_livePanels};
    BottomMenu m_bottomMenuWnd{&m_livePanels, m_config};

    // The search panel (302) and the recorded-cameras tree (310) of
    // playback mode: what the panel asks of the frame and the display, and
    // what the frame and the storage thread's hand-overs ask of the panel.
    class SearchPanelSide : public SearchPanelFrame,
                            public SearchPanelDisplay,
                            public FrameSearchPanel,
                            public PrintFrame,
                            public PrintSources {
    public:
        explicit SearchPanelSide(CMainFrame* frame) : m_frame(frame) {}
        void GetVisibleCells(int* first, int* last) override { m_frame->m_video->VisiblePlaybackCells(first, last); }
        void ShowMessageBox(const std::string& text) override { m_frame->ShowMessageBox(text.c_str(), 0, 0); }
        void RunPrintDialog(const std::vector<int>& cells) override;
        int FontAdjust() override { return m_frame->m_config->FontHeightReduction; }
        int SlotOfCell(int cell) override { return m_frame->m_playbackCells.SlotOfCell(cell); }
        bool SlotPicture(int slot, PrintPicture* out) override
        {
            return m_frame->m_playbackCells.SlotPicture(slot, out);
        }
        std::string CameraName(int cell) override { return m_frame->m_playbackCells.CameraName(cell); }
        void InvalidatePane(int cell) override { m_frame->m_video->InvalidatePane(cell); }
        void DrawPaneFrames() override { m_frame->m_video->DrawPaneFrames(); }
        bool CopySlotPicture(int slot, PanePicture* out) override
        {
            return m_frame->m_video->CopyPlaybackPicture(slot, out);
        }
        void EnterPlayback() override { m_frame->m_searchMenu.EnterPlayback(); }
        void ReleaseDeletionDay(int store) override { m_frame->m_searchMenu.ReleaseDeletionDay(store); }
        void OnRecordingsDeleted() override { m_frame->m_searchMenu.OnRecordingsDeleted(); }

    private:
        CMainFrame* m_frame;
    };
    SearchRecordingsOf<RecordManager> m_searchRecordings{&m_recordManager};
    SearchCameraWnd m_searchTree;
    SearchMenu m_searchMenu;
    SearchPanelSide m_searchSide{this};
    PlaybackCells m_playbackCells{&m_playback, &m_stream, &m_searchMenu.Panel(), &m_searchSide};

    bool m_fullScreen = false;
    CRect m_windowedRect;
    bool m_closeDue = false;       // the close wait is over: FinishClose runs next
    bool m_sessionEnding = false;  // inside WM_ENDSESSION: it runs FinishClose itself
    CDlgMessageBox* m_openBox = nullptr;
};
