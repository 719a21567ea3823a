/*
 * Builds the main window with its child panels and carries out what the frame core decides:
 * showing, hiding and moving children by table, running message boxes, and passing events between
 * the video display, the recording manager, playback and the panels. OnCreate wires these parts
 * together and then starts the core. Work handed to PostToUiThread travels as a posted message and
 * runs in OnRunOnUi. Close requests go to the core first; the teardown in FinishClose runs from
 * OnTimer or OnEndSession once m_closeDue is set.
 */
#include "main_frame.h"

#include <cstring>

#include "utf8_ansi.h"

namespace {

RECT ToRect(const WindowBox& r) { return {r.left, r.top, r.right, r.bottom}; }

// Gives screen coordinates, or four zeros when the handle is null or its window is gone.
void RectOf(HWND h, int rect[4])
{
    RECT r = {0, 0, 0, 0};
    if (h && ::IsWindow(h))
        ::GetWindowRect(h, &r);
    rect[0] = r.left;
    rect[1] = r.top;
    rect[2] = r.right;
    rect[3] = r.bottom;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_SETFOCUS()
    ON_WM_MOVE()
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_FRAME_RUN_ON_UI, OnRunOnUi)
END_MESSAGE_MAP()

CMainFrame::CMainFrame(FrameApplication* app, ViewerConfig* config, VideoWindowFactory makeVideoWindow)
    : m_app(app), m_config(config), m_video(makeVideoWindow(config, this)),
      m_recordManager(config, m_video.get(), this, GetProgramDir()), m_playbackRecordings(&m_recordManager),
      m_logHost(MakeConfigLogHost(config)), m_eventLog(m_logHost.get()), m_recordings(&m_recordManager),
      m_playbackSide(&m_playback, &m_stream),
      m_core(config, {this, m_video.get(), m_video.get(), &m_recordings, &m_playbackSide})
{
}

CMainFrame::~CMainFrame()
{
    // The storage thread ends before the members it reaches go.
    m_recordManager.Stop();
    // The stream controller, the play timer and the search panel go before
    // the playback controller: its play tick stops and it lets go of them
    // first, so its own end touches none of them.
    m_playback.CloseAll();
    m_playback.Attach(nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- creation

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs)
{
    // A black background under the skin: without skin bitmaps the frame
    // stays dark and its white product name readable.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                                           static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)),
                                           ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(128)));
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.hMenu = nullptr;
    int width = 0, height = 0;
    m_app->GetScreenSize(&width, &height);
    const WindowBox at = FramePlacement(width, height);
    cs.x = at.left;
    cs.y = at.top;
    cs.cx = kFrameWidth;
    cs.cy = kFrameHeight;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    // A plain assignment, so style bits set earlier are dropped: no caption, no border and no
    // WS_VISIBLE. The window stays hidden until it is shown, as ShowFrame does.
    cs.style = WS_POPUP;
    return TRUE;
}

void CMainFrame::PlaceChild(CWnd* wnd, const char* section) { m_skin.PlaceWindow(section, wnd); }

// Returning -1 makes window creation fail. That is kept for the parts the frame cannot do without:
// the base window, the video window and the stream controller. A panel whose Create fails is left
// out, and its pointer is not handed on, which is why later code tests pointers such as
// m_bottomMenu and m_cameraPanel.
int CMainFrame::OnCreate(LPCREATESTRUCTA cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    m_app->SetMainFrame(this);
    m_skin.LoadObjectBitmap("MainFrame", 0, m_title0);
    m_skin.LoadObjectBitmap("MainFrame", 1, m_title1);

    if (!m_video->CreateVideoWindow(this, ToRect(kLiveVideoRect), kIdLiveWindow))
        return -1;
    if (!m_video->InitDirectDraw()) {
        // With an overlay in use the display has already shown its own message, so a second box
        // here would repeat it.
        if (!m_video->HasOverlay()) {
            const std::string text =
                m_config->GetLangString("General", "Err_Notsupportoverlay", "overlay is not support.");
            ::MessageBoxA(nullptr, text.c_str(), "", MB_OK | MB_ICONINFORMATION);
        }
        // The splash is taken down by hand because ExitProcess does not unwind the stack, so no
        // destructor of the frame runs.
        m_app->DestroySplash();
        ::ExitProcess(1);
    }

    // The panels built into the program, each at its skin section.
    if (m_clock.Create(this, kIdClock))
        PlaceChild(&m_clock, "ClockWnd");
    if (m_setup.Create(this, kIdSetupWindow)) {
        PlaceChild(&m_setup.Window(), "ConfigWnd");
        m_core.SetSetupPanel(&m_setup);
    }
    // The layout, mode and bottom menus are three windows answered by the one m_livePanels object.
    // Each is registered separately, so one that fails to create does not take the others with it.
    if (m_layoutMenu.Create(this, kIdLayoutMenu)) {
        PlaceChild(&m_layoutMenu, "LayoutMenu");
        m_core.SetLayoutMenu(&m_livePanels);
    }
    if (m_modeMenu.Create(this, kIdModeMenu)) {
        PlaceChild(&m_modeMenu, "ModeMenu");
        m_core.SetModeMenu(&m_livePanels);
    }
    if (m_bottomMenuWnd.Create(this, kIdBottomMenu)) {
        PlaceChild(&m_bottomMenuWnd, "BottomMenu");
        m_bottomMenu = &m_livePanels;
    }
    if (m_logo.Create(this, kIdLogo))
        PlaceChild(&m_logo, "LogoWnd");
    // Attached before Create, so the configuration and the frame's side are in place when the
    // panel's creation messages arrive.
    m_cameraStatus.Attach(m_config, &m_cameraPanelSide);
    if (m_cameraStatus.Create(this, kIdCameraPanel)) {
        PlaceChild(&m_cameraStatus, "CameraStatusWnd");
        m_cameraPanel = &m_cameraStatus;
        m_core.SetCameraPanel(&m_cameraStatus);
    }
    if (!m_stream.Create(m_hWnd, &m_playback))
        return -1;
    // The search panel and, in the camera status panel's place, the tree of
    // recorded cameras; the playback pictures go to the video display.
    m_searchMenu.Bind(&m_playback, &m_stream, &m_searchRecordings, &m_searchSide, &m_searchSide, &m_searchTree);
    // Both windows must exist before the search panel is registered. If the tree fails,
    // m_searchPanel stays unset even though the panel's own window was made. The empty rectangles
    // are placeholders; PlaceChild sets the real positions.
    if (m_searchMenu.Create(CRect(0, 0, 0, 0), this, kIdSearchPanel) &&
        m_searchTree.Create(CRect(0, 0, 0, 0), this, kIdRecordedTree)) {
        PlaceChild(&m_searchMenu, "SearchMenu");
        PlaceChild(&m_searchTree, "CameraStatusWnd");
        m_searchPanel = &m_searchSide;
        m_core.SetSearchPanel(&m_searchSide);
    }
    m_video->AttachPlaybackStream(&m_stream);

    m_app->SplashStatus(m_config->GetLangString("General", "Msg_InitDatabase", "Initialize Database...").c_str());
    m_recordManager.Init();
    // The timer is built on the stream controller, so it comes after m_stream.Create, and before
    // Attach, which receives a bare pointer while m_playTimer keeps ownership.
    m_playTimer.reset(CreateMultimediaPlayTimer(&m_stream));
    m_playback.Attach(&m_playbackRecordings, &m_stream, &m_searchMenu.Panel(), m_playTimer.get());
    m_eventLog.Init(GetProgramDir());
    if (m_config->ForceRecording && m_bottomMenu)
        m_bottomMenu->ShowForceRecording(true);

    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    ::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm);
    // Runs after the panels are registered, so the core starts with the full set. The colour depth
    // is 0 if the display query failed, because dm was zeroed.
    m_core.StartUp(static_cast<int>(dm.dmBitsPerPel));

    m_frameFont.CreateFont(20, 9, 0, 0, 900, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Microsoft Sans Serif");
    SetWindowText(m_config->GetLangString("General", "ProductName", "Zarvo View").c_str());
    return 0;
}

void CMainFrame::ShowFrame()
{
    ShowWindow(SW_SHOW);
    UpdateWindow();
    ::SetForegroundWindow(m_hWnd);
}

// ---------------------------------------------------------------- modes

CWnd* CMainFrame::Child(int id) const
{
    // GetDlgItem searches direct children only, and the refresh button belongs to the mode menu,
    // so it takes two lookups.
    if (id == kIdRefreshButton) {
        HWND menu = ::GetDlgItem(m_hWnd, kIdModeMenu);
        HWND button = menu ? ::GetDlgItem(menu, kIdRefreshButton) : nullptr;
        return button ? CWnd::FromHandle(button) : nullptr;
    }
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h ? CWnd::FromHandle(h) : nullptr;
}

void CMainFrame::ApplyChange(int id, WindowChange change)
{
    CWnd* w = Child(id);
    if (!w)
        return;  // a panel that is not built into the program
    switch (change) {
    case kShow:
        w->ShowWindow(SW_SHOW);
        break;
    case kHide:
        w->ShowWindow(SW_HIDE);
        break;
    case kEnable:
        w->EnableWindow(TRUE);
        break;
    case kDisable:
        w->EnableWindow(FALSE);
        break;
    // Moves and disables the window but does not touch its visibility. kVideoToLive also shows it,
    // which brings the video back after the setup window has hidden it through HideVideoWindow.
    case kVideoToSetup: {
        const RECT r = ToRect(kSetupVideoRect);
        w->MoveWindow(&r);
        w->EnableWindow(FALSE);
        break;
    }
    case kVideoToLive: {
        const RECT r = ToRect(kLiveVideoRect);
        w->MoveWindow(&r);
        w->EnableWindow(TRUE);
        w->ShowWindow(SW_SHOW);
        break;
    }
    case kUnchanged:
        break;
    }
}

// The mode indexes the columns of kModeTable directly, so it must be one of the table's modes.
// Rows are applied in table order; if a child stands in two rows, the later one decides.
void CMainFrame::ApplyModeWindows(int mode)
{
    for (int i = 0; i < kModeTableRows; ++i)
        ApplyChange(kModeTable[i].id, kModeTable[i].change[mode]);
}

void CMainFrame::ShowRotationIntervalDialog()
{
    CDlgRotationInterval dialog;
    dialog.DoModal();
}

// Goes from cell to store and from store to slot. A cell without a store gives -1 without a slot
// lookup.
int CMainFrame::PlaybackSlotOfCell(int cell)
{
    const int store = m_stream.GetCellCamera(cell, false);
    return store >= 0 ? m_stream.FindSlot(store) : -1;
}

void CMainFrame::SetFullScreen(bool on)
{
    CWnd* video = m_video->Window();
    if (on) {
        for (int i = 0; i < kFullScreenHiddenCount; ++i)
            ApplyChange(kFullScreenHidden[i], kHide);
        // Has to be read before the frame moves, as it is the place to return to. Switching on
        // twice in a row would save the monitor's rectangle here instead.
        GetWindowRect(&m_windowedRect);
        const RECT monitor = m_video->MonitorRect();
        // Set before MoveWindow, because the resulting WM_MOVE reaches OnMove during that call,
        // which would otherwise put the video back at its place for the mode.
        m_fullScreen = true;
        MoveWindow(&monitor);
        // Child coordinates start at the frame's corner, so only the monitor's size counts: a
        // monitor from 1920 to 3840 gives x 0 and width 1920.
        video->MoveWindow(0, 0, monitor.right - monitor.left, monitor.bottom - monitor.top);
        video->SetFocus();
        return;
    }
    m_fullScreen = false;
    MoveWindow(&m_windowedRect);
    const RECT liveRect = ToRect(kLiveVideoRect);
    video->MoveWindow(&liveRect);
    const bool live = m_core.Mode() == LiveMode;
    // Leaving full screen shows only the children that belong to the current mode, so live panels
    // do not appear over playback or the other way round.
    const int* shown = live ? kFullScreenLiveShown : kFullScreenOtherShown;
    const int count = live ? kFullScreenLiveShownCount : kFullScreenOtherShownCount;
    for (int i = 0; i < count; ++i)
        ApplyChange(shown[i], kShow);
    m_layoutMenu.SelectLayout(LayoutMenuLogic::kCodeFullScreen, 0);
}

void CMainFrame::LivePanelSide::ShowLogsView()
{
    CDlgLogsView view(&m_frame->m_eventLog, this, m_frame);
    view.DoModal();
}

void CMainFrame::LivePanelSide::EnterFullScreen()
{
    m_frame->SetFullScreen(true);
    CWnd* video = m_frame->m_video->Window();
    video->Invalidate(TRUE);
    video->SetFocus();
}

void CMainFrame::OnMove(int x, int y)
{
    Default();
    // The video window keeps the place of the mode (nothing in setup mode);
    // in full screen it covers the monitor and stays there.
    if (!m_fullScreen && m_video && m_video->Window()->GetSafeHwnd()) {
        const RECT r = ToRect(VideoRectOf(m_core.Mode()));
        m_video->Window()->MoveWindow(&r);
    }
}

// ---------------------------------------------------------------- painting

void CMainFrame::OnPaint()
{
    CPaintDC dc(this);
    m_title0.Draw(&dc);
    m_title1.Draw(&dc);
    CString name(m_config->GetLangString("General", "ProductName", "Zarvo View").c_str());
    name.MakeUpper();
    // Selected before the text is measured, since the extent depends on the font in the device
    // context. The old font goes back before dc ends.
    CFont* old = dc.SelectObject(&m_frameFont);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    SIZE ext = {0, 0};
    ::GetTextExtentPoint32A(dc, name, name.GetLength(), &ext);
    // Without a skin the name still sits in the top strip of the frame.
    const CRect strip = m_title0.m_rect.IsRectEmpty() ? CRect(0, 0, kFrameWidth, kTitleStripHeight) : m_title0.m_rect;
    // Centres the name, then lifts it two pixels. In a strip 1000 wide and 40 high, a name of 200
    // by 20 starts 400 from the left and 10 - 2 = 8 from the top.
    dc.TextOut(strip.left + (strip.Width() - ext.cx) / 2, strip.top + (strip.Height() - ext.cy) / 2 - 2, name);
    dc.SelectObject(old);
}

// ---------------------------------------------------------------- timers, close

void CMainFrame::OnTimer(UINT_PTR id)
{
    m_core.OnTimer(static_cast<int>(id));
    // Tested after the core's tick has returned, so the windows are not torn down from inside it.
    // While OnEndSession pumps messages, its own loop watches the flag and does the closing, so
    // the teardown is not started here as well.
    if (m_closeDue && !m_sessionEnding)
        FinishClose();
}

void CMainFrame::OnClose()
{
    // Another program asked: the orderly close, without a question.
    m_core.CloseSystem(CloseFromOutside);
}

void CMainFrame::FinishClose()
{
    // Cleared first, so a timer message handled during the teardown does not start it again.
    m_closeDue = false;
    m_core.OnWindowClosing();
    if (m_config->LogItems & kLogSystemItem)
        WriteLog(1, -1, 0);
    // The storage thread gives up its hand-overs before anything below
    // waits on engines.
    m_recordManager.Stop();
    // The stream controller hands its pictures to the video display, so it goes before the display
    // does.
    m_stream.DestroyWindow();
    // Recordings still running are finalised and indexed on the way.
    m_video->DestroyVideoWindow();
    m_app->DestroySplash();
    // Destroying the frame also destroys the child panels that are left, so this comes last.
    DestroyWindow();
}

void CMainFrame::OnEndSession(bool ending)
{
    if (!ending)
        return;
    m_sessionEnding = true;
    m_core.OnSessionEnd();
    // The close wait runs here: the session ends when this returns. Its
    // timer ends it within its ten ticks; a question that is still up
    // (ended already) finishes the close on its own.
    while (!m_closeDue && m_core.Phase() == FrameCore::kWaiting) {
        MSG msg;
        // With the queue empty the loop sleeps until input arrives or 50 ms pass, so the loop
        // condition is tested again about 20 times a second without spinning.
        if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        // This loop has taken the quit message from the program's main loop, so it is posted again
        // for that loop to find.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    // From here OnTimer may finish a close again, which covers a wait that ended without
    // m_closeDue being set.
    m_sessionEnding = false;
    if (m_closeDue)
        FinishClose();
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // compares equal to SC_CLOSE, 0xF060.
        if ((wp & 0xFFF0) == SC_CLOSE) {
            // Alt+F4 and the like: the user's own close, with its question.
            m_core.CloseSystem(CloseByUser);
            // Default handling would turn this into WM_CLOSE, and OnClose would then treat the
            // user's close as one from outside, without the question.
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // A zero wParam means the session is not ending after all; OnEndSession then returns at
        // once.
        OnEndSession(wp != 0);
        return 0;
    case WM_DISPLAYCHANGE:
        m_core.OnDisplayChange();
        break;
    // m_dragState follows a title drag: PreTranslateMessage sets 1 on the click, the posted
    // caption press makes it 2, and the end of the move loop resets it to 0 and repaints the
    // video. Moves that did not start that way skip the repaint.
    case WM_NCLBUTTONDOWN:
        if (m_dragState == 1)
            m_dragState = 2;
        break;
    case WM_EXITSIZEMOVE:
        if (m_dragState == 2) {
            m_dragState = 0;
            if (m_video && m_video->Window()->GetSafeHwnd())
                m_video->Window()->Invalidate(TRUE);
        }
        break;
    default:
        break;
    }
    return CFrameWnd::WindowProc(msg, wp, lp);
}

// The frame has no caption, so a left click on the title strip is turned into a caption press, and
// Windows then runs its usual window move.
BOOL CMainFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_LBUTTONDOWN) {
        DEVMODEA dm = {};
        dm.dmSize = sizeof dm;
        if (::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm) &&
            CaptionDragAllowed(static_cast<int>(dm.dmPelsWidth), static_cast<int>(dm.dmPelsHeight))) {
            // Only the title bitmap's size is used, placed at the client origin. Without a skin
            // bitmap the strip is empty, contains no point, and no drag starts.
            CRect strip(0, 0, m_title0.m_rect.Width(), m_title0.m_rect.Height());
            // msg->pt is in screen coordinates, so the strip is converted to match before the
            // test.
            ClientToScreen(&strip);
            if (strip.PtInRect(msg->pt)) {
                m_dragState = 1;
                PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(msg->pt.x, msg->pt.y));
            }
        }
    }
    return CFrameWnd::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- boxes

int CMainFrame::ShowMessageBox(const char* text, int type, UINT timeoutMs)
{
    CDlgMessageBox box;
    // Boxes can nest: m_openBox points at the innermost one, and the outer pointer is put back
    // when it returns. The box lives on this stack frame, so the pointer must not outlast the
    // call.
    CDlgMessageBox* outer = m_openBox;
    m_openBox = &box;
    const int r = static_cast<int>(box.ShowModal(text, type, timeoutMs));
    m_openBox = outer;
    return r;
}

// Ends the innermost box only. Before that box has a window, or with none open, nothing happens.
void CMainFrame::EndMessageBox()
{
    if (m_openBox && m_openBox->GetSafeHwnd())
        m_openBox->EndDialog(IDOK);
}

int CMainFrame::ShowSearchProgress(const std::string& text)
{
    CDlgLoadingBar bar;
    bar.SetText(text.c_str());
    return static_cast<int>(bar.DoModal());
}

std::string CMainFrame::CameraText(const std::string& text)
{
    char shown[256];
    CameraTextToAnsi(text.c_str(), shown, sizeof shown);
    return shown;
}

// If the query fails, width, height and depth all come back as 0.
DisplayModeInfo CMainFrame::CurrentDisplayMode()
{
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    ::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm);
    return {static_cast<int>(dm.dmPelsWidth), static_cast<int>(dm.dmPelsHeight), static_cast<int>(dm.dmBitsPerPel)};
}

void CMainFrame::VideoWindowRect(int rect[4]) { RectOf(m_video->Window()->GetSafeHwnd(), rect); }

void CMainFrame::CameraPanelRect(int rect[4]) { RectOf(::GetDlgItem(m_hWnd, kIdCameraPanel), rect); }

void CMainFrame::WaitCursor(bool on) { ::SetCursor(::LoadCursorA(nullptr, on ? IDC_WAIT : IDC_ARROW)); }

// ---------------------------------------------------------------- camera tree, panel

HWND CMainFrame::VideoWindow() { return m_video->Window()->GetSafeHwnd(); }

void CMainFrame::DropCameraAt(CPoint screen, DWORD_PTR itemData)
{
    m_core.DropCameraAt(screen.x, screen.y, static_cast<int>(itemData));
}

void CMainFrame::DropCameraInTree(CameraTree* tree, HTREEITEM dragged, HTREEITEM target)
{
    // Counts only for drops inside the camera status panel's own tree; a drop in another tree or
    // beside any item is ignored.
    if (tree == &m_cameraStatus.Tree() && dragged && target)
        m_cameraStatus.DeleteCamera(dragged, target);
}

// Takes a selection made outside the panel and lets its tree follow. A selection made in the panel
// comes through CameraPanelSide::SelectCamera, which stores the same key but redraws the panes
// instead of calling the panel back.
void CMainFrame::SelectCamera(int key)
{
    m_core.selectedCameraKey = key;
    m_cameraStatus.SelectCamera(key);
}

void CMainFrame::CameraPanelSide::SelectCamera(int key)
{
    m_frame->m_core.selectedCameraKey = key;
    m_frame->m_video->PresentAll();  // the pane frames follow the selection
}

void CMainFrame::UpdateCameraItem(int key)
{
    if (m_cameraPanel)
        m_cameraPanel->UpdateCameraItem(key);
}

void CMainFrame::RemoveCameraItem(int key)
{
    if (m_cameraPanel)
        m_cameraPanel->RemoveCameraItem(key);
}

void CMainFrame::UpdateItemByMac(const std::string& mac)
{
    // The pointer serves as the sign that the panel's window was created; it is set to this same
    // m_cameraStatus in OnCreate.
    if (m_cameraPanel)
        m_cameraStatus.UpdateItemByMac(mac);
}

void CMainFrame::WriteLog(int type, int key, int value) { m_eventLog.WriteLog(type, key, value); }

// ---------------------------------------------------------------- recording manager host

void CMainFrame::PostToUiThread(std::function<void()> fn)
{
    // A message carries only a pointer, so the function moves to the heap. Once posted it belongs
    // to OnRunOnUi; if posting fails it is deleted here and is not run.
    auto* job = new std::function<void()>(std::move(fn));
    if (!m_hWnd || !::PostMessageA(m_hWnd, WM_FRAME_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(job)))
        delete job;  // no window any more: the storage thread gives up on it
}

LRESULT CMainFrame::OnRunOnUi(WPARAM, LPARAM lp)
{
    // Takes ownership back from the message, so the job is freed on every way out, even when it is
    // empty or throws.
    std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lp));
    if (job && *job)
        (*job)();
    return 0;
}

// Outside playback mode 0 stands for no day, even if the playback controller still holds one.
uint32_t CMainFrame::PlaybackDay() { return m_core.Mode() == PlaybackMode ? m_playback.PlaybackDay() : 0; }

void CMainFrame::ReleaseDeletionDay(int store)
{
    // Without the search panel no day is ever opened for playback, so the
    // gate was never taken and nothing has to close.
    if (m_searchPanel)
        m_searchPanel->ReleaseDeletionDay(store);
}

void CMainFrame::OnRecordingsDeleted()
{
    if (m_searchPanel)
        m_searchPanel->OnRecordingsDeleted();
}

void CMainFrame::SetUsageBar(int percent)
{
    // Outside live mode the search panel's disk bar shows the usage.
    if (m_core.Mode() != LiveMode && m_searchMenu.GetSafeHwnd()) {
        m_searchMenu.DiskBar().SetPercent(percent);
        return;
    }
    // Also reached outside live mode when the search panel has no window; without a bottom menu
    // the value is dropped.
    if (m_bottomMenu)
        m_bottomMenu->SetUsageBar(percent);
}

// ---------------------------------------------------------------- search panel

void CMainFrame::SearchPanelSide::RunPrintDialog(const std::vector<int>& cells)
{
    // The cells are marked before DoModal, so the dialog opens with them already chosen.
    CDlgPrint dialog(this, this);
    for (int cell : cells)
        dialog.MarkCell(cell);
    dialog.DoModal();
}

// ---------------------------------------------------------------- playback side

bool CMainFrame::PlaybackSide::AnyJobUnderWay()
{
    // Goes from cell to store to stream data and stops at the first job that is not idle. Cells
    // without a store, or stores without data, count as idle.
    for (int n = 0; n < kPlaybackSlots; ++n) {
        const int store = m_stream->GetCellCamera(n, true);
        const URLData* d = store >= 0 ? m_stream->GetURLData(store) : nullptr;
        if (d && d->streamJob != kJobIdle)
            return true;
    }
    return false;
}

void CMainFrame::PlaybackSide::CloseStore(int store) { m_stream->CloseCamera(store, -1, kNextNone, nullptr, 0); }

// Any state other than closed counts as open, so a store is reported closed only once the stream
// controller gives that state.
bool CMainFrame::PlaybackSide::IsStoreOpen(int store) { return m_stream->GetCameraState(store) != ZRVMME_URL_CLOSED; }
