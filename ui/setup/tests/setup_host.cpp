// Test program for setup mode: the setup window with both pages in a
// 1024 x 768 frame of its own, over the real configuration store (loaded
// from Info\NVRConfigData.ini beside the program, saved with SaveConfig),
// the real recording manager (recorded bytes from the index files beside
// the program and on the drives) and the real event log. The main frame is
// a stand-in that logs the calls the setup window makes and shows the
// viewer's skinned message box. A test driver clicks with real input and
// reads the files.
//
// usage: setup_host LOGFILE
// Log lines: "READY" once the window is up and setup mode entered; "MODE
// n", "BOX type text", "BOXRESULT r", "HIDEVIDEO", "REPAINT" per call of
// the setup window; key D logs the state of every control between "STATE
// BEGIN" and "STATE END" (rectangles in screen coordinates); key F5 enters
// setup mode again. While a dialog of the program is up, its controls are
// logged between "DIALOG BEGIN" and "DIALOG END" whenever they change.
#include "ui/setup/config_wnd.h"

#include "mainwindow/skin/camera_tree.h"
#include "mainwindow/skin/skin_dialogs.h"
#include "mainwindow/skin/tests/demo_log.h"
#include "ui/setup/storage_drives_win32.h"
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_manager.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps a text from breaking the line-based log. Each character is replaced on its own, so a CR LF
// pair becomes two spaces and the length stays the same.
std::string Oneline(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// Screen coordinates are what a driver needs to click with real input, so the window rectangles in
// the log go through here.
CRect ScreenRect(HWND h)
{
    CRect r;
    ::GetWindowRect(h, &r);
    return r;
}

// "x y w h" of a screen rectangle.
std::string Geometry(const RECT& r)
{
    // Holds four 32-bit numbers of up to 11 characters, three spaces and the terminator, 48 bytes
    // at most. The rectangle 188, 57, 908, 597 gives "188 57 720 540".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top),
                  static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
    return buf;
}

std::string ClassOf(HWND h)
{
    // Starts empty so that a failed call yields an empty name, which matches none of the classes
    // compared with it.
    char cls[64] = "";
    ::GetClassNameA(h, cls, sizeof cls);
    return cls;
}

std::string TextOf(HWND h)
{
    // Longer texts are cut to 511 characters. Line breaks are removed here, so callers can put the
    // result straight into a log line.
    char text[512] = "";
    ::GetWindowTextA(h, text, sizeof text);
    return Oneline(text);
}

// Callback for EnumThreadWindows; list carries the vector to fill. "#32770" is the window class of
// standard Windows dialogs, which tells them from the frame. Returning TRUE keeps the enumeration
// going.
BOOL CALLBACK CollectDialog(HWND h, LPARAM list)
{
    if (::IsWindowVisible(h) && ClassOf(h) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}

// ---------------------------------------------------------------- stand-ins

class HostConfig : public SkinHost {
public:
    // Keeps the pointer without owning it; the configuration is a member of HostApp and outlives
    // this object.
    explicit HostConfig(ViewerConfig* config) : m_config(config) {}
    SkinInfo* Skin() override
    {
        // Created on the first call and kept until the program ends, so each caller gets the same
        // skin and can hold on to the pointer.
        static SkinInfo skin;
        return &skin;
    }
    ViewerConfig* Config() override { return m_config; }

private:
    ViewerConfig* m_config;
};

// The live window: nothing records in setup mode.
class IdleLiveWindow : public RecordingLiveWindow {
public:
    int StartRecording(int, const std::string&, uint8_t, uint32_t, uint32_t) override { return 0; }
    int StopRecording(int, int) override { return 0; }
    bool IsRecording(int) override { return false; }
    uint64_t GetRecordFileSize(int) override { return 0; }
};

// Gives the recording manager the real time and logs its usage figure. The other calls do nothing;
// in particular, work handed to PostToUiThread is dropped and never runs.
class ManagerHost : public RecordManagerHost {
public:
    time_t Now() override { return std::time(nullptr); }
    void PostToUiThread(std::function<void()>) override {}
    uint32_t PlaybackDay() override { return 0; }
    void ReleaseDeletionDay(int) override {}
    void OnRecordingsDeleted() override {}
    void SetUsageBar(int percent) override { Log("USAGE %d", percent); }
    void WriteLog(int, int, int) override {}
};

class HostFrame;

// Connects the setup window to the real store, manager and event log. It owns none of them, so all
// three have to outlive it.
class Services : public SetupServices {
public:
    Services(ViewerConfig* live, RecordManager* manager, EventLog* log) : m_live(live), m_manager(manager), m_log(log)
    {
    }
    NVRConfigData* LiveConfig() override { return m_live; }
    int SaveConfig() override
    {
        // The result is logged and then passed on unchanged, because the caller needs it: on 0 the
        // setup session tells the user that saving was incomplete.
        const int r = m_live->SaveConfig(-1);
        Log("SAVED %d", r);
        return r;
    }
    void ApplyQuotas() override { m_manager->ApplyQuotas(); }
    int64_t RecordedBytes(int drive) override { return m_manager->Used(drive); }
    void WriteLog(int type, int key, int32_t value) override { m_log->WriteLog(type, key, value); }
    std::string GetLangString(const char* section, const char* key, const char* def) override
    {
        return m_live->GetLangString(section, key, def);
    }

private:
    ViewerConfig* m_live;
    RecordManager* m_manager;
    EventLog* m_log;
};

// ---------------------------------------------------------------- frame

class HostFrame : public CFrameWnd, public SetupFrame {
public:
    // The setup window gets this frame as its SetupFrame while the frame is still being
    // constructed. Its actual window is created later, in Build.
    HostFrame(ViewerConfig* live, SetupServices* services) : m_live(live), m_setup(this, services, SystemDrives()) {}
    BOOL Build();
    BOOL PreTranslateMessage(MSG* msg) override;

    // Mode 0 is setup; other modes just hide the setup window, as there is no live view here. The
    // setup window calls this to leave, and key F5 to come back.
    void SetMode(int mode) override
    {
        Log("MODE %d", mode);
        m_setup.ShowWindow(mode == 0 ? SW_SHOW : SW_HIDE);
        // Each entry into mode 0 runs EnterSetup again, so the window starts from the live
        // configuration and not from edits left over from the last visit.
        if (mode == 0)
            m_setup.EnterSetup();
    }
    int ShowMessageBox(const std::string& text, int type, unsigned timeoutMs) override
    {
        // Logged before the box opens, because ShowModal returns only once it is closed. A driver
        // can wait for this line, answer the box, and then read BOXRESULT.
        Log("BOX %d %s", type, Oneline(text).c_str());
        CDlgMessageBox box;
        const int r = static_cast<int>(box.ShowModal(text.c_str(), type, timeoutMs));
        Log("BOXRESULT %d", r);
        return r;
    }
    void HideVideoWindow() override
    {
        m_video.ShowWindow(SW_HIDE);
        Log("HIDEVIDEO");
    }
    void RepaintVideoArea() override { Log("REPAINT"); }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void DumpState();
    void DumpControl(HWND page, HWND c);
    void DumpTree(CameraTree& tree, HTREEITEM item, int level);
    void WatchDialogs();

    ViewerConfig* m_live;
    ConfigWnd m_setup;
    CStatic m_video;
    // The dialog block logged last, kept so WatchDialogs can stay silent while nothing changes.
    std::string m_lastDialog;
};

BEGIN_MESSAGE_MAP(HostFrame, CFrameWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL HostFrame::Build()
{
    // A black area of 720 x 540 pixels in place of the video, so hiding it has a visible effect.
    if (!m_video.Create("", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, CRect(188, 57, 908, 597), this, 300))
        return FALSE;
    if (!m_setup.Create(this))
        return FALSE;
    // Goes through the global skin host, so SetSkinHost must have been called before the frame is
    // built.
    GetSkinHost()->Skin()->PlaceWindow("ConfigWnd", &m_setup);
    // Needs the setup window from the steps above. It also means setup mode is entered before
    // InitInstance logs READY.
    SetMode(0);
    // Polls for dialogs every 150 ms. A dialog that opens and closes between two ticks may not
    // reach the log.
    SetTimer(1, 150);
    return TRUE;
}

// Catches the two keys before they are dispatched to the focused control, so they work wherever
// the focus is within the window. Returning TRUE consumes them, which also means a D typed into a
// field doesn't arrive there.
BOOL HostFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == 'D') {
        DumpState();
        return TRUE;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F5) {
        SetMode(0);
        return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(msg);
}

void HostFrame::DumpControl(HWND page, HWND c)
{
    const CRect r = ScreenRect(c);
    const std::string cls = ClassOf(c);
    // Stays -1 for other classes, so a reader can tell "has no check state" from "unchecked",
    // which is 0.
    int check = -1;
    if (cls == "Button")
        check = static_cast<int>(::SendMessageA(c, BM_GETCHECK, 0, 0));
    // The window text comes last because it may contain spaces; the fields before it can be split
    // off by position.
    Log("CTRL %d %d %s %d %d %d %s %s", ::GetDlgCtrlID(page), ::GetDlgCtrlID(c), cls.c_str(),
        ::IsWindowVisible(c) ? 1 : 0, ::IsWindowEnabled(c) ? 1 : 0, check, Geometry(r).c_str(), TextOf(c).c_str());
    if (cls == TRACKBAR_CLASSA) {
        CRect ch, th;
        ::SendMessageA(c, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&ch));
        ::SendMessageA(c, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&th));
        // The trackbar reports channel and thumb relative to its own client area. Adding the
        // control's screen corner turns them into positions a driver can drag from and to.
        ch.OffsetRect(r.left, r.top);
        th.OffsetRect(r.left, r.top);
        Log("SLIDER %d %d %d %d %s %s", ::GetDlgCtrlID(c), static_cast<int>(::SendMessageA(c, TBM_GETPOS, 0, 0)),
            static_cast<int>(::SendMessageA(c, TBM_GETRANGEMIN, 0, 0)),
            static_cast<int>(::SendMessageA(c, TBM_GETRANGEMAX, 0, 0)), Geometry(ch).c_str(), Geometry(th).c_str());
    }
}

void HostFrame::DumpTree(CameraTree& tree, HTREEITEM item, int level)
{
    // Siblings are walked in the loop and children by recursion one level deeper, so parents come
    // before their children in the log. A null item ends the walk, and an empty tree logs nothing.
    for (; item; item = tree.GetNextSiblingItem(item)) {
        CRect r;
        // TRUE asks for the rectangle of the label alone, so a click at its centre hits the item's
        // text and not the blank rest of the row.
        tree.GetItemRect(item, &r, TRUE);
        tree.ClientToScreen(&r);
        Log("TREE %d %d %d %s %s", level, item == tree.GetSelectedItem() ? 1 : 0,
            static_cast<int>(tree.GetItemData(item)), Geometry(r).c_str(), tree.GetItemText(item).str().c_str());
        DumpTree(tree, tree.GetChildItem(item), level + 1);
    }
}

void HostFrame::DumpState()
{
    Log("STATE BEGIN");
    // Walks the ids as numbers, so the button ids from IDC_CONFIG_CAMERA to IDC_CONFIG_GO_LIVE
    // must stay consecutive and each must have a button.
    for (UINT id = IDC_CONFIG_CAMERA; id <= IDC_CONFIG_GO_LIVE; ++id) {
        SkinButton& b = m_setup.Button(id);
        const CRect r = ScreenRect(b.m_hWnd);
        Log("BUTTON %u %d %d %s", id, b.IsWindowVisible() ? 1 : 0, b.GetCheck() ? 1 : 0, Geometry(r).c_str());
        Log("TIP %u %s", id, m_setup.ToolTips().GetText(&b).str().c_str());
    }
    // Both pages are dumped whichever is showing; the visible flag in the PAGE line tells them
    // apart.
    CWnd* pages[2] = {m_setup.SchedulePage(), m_setup.StoragePage()};
    for (CWnd* page : pages) {
        const CRect r = ScreenRect(page->m_hWnd);
        Log("PAGE %d %d %s", page->GetDlgCtrlID(), page->IsWindowVisible() ? 1 : 0, Geometry(r).c_str());
        // Visits the direct children of the page in Z order. Controls nested deeper aren't listed.
        for (HWND c = ::GetWindow(page->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            DumpControl(page->m_hWnd, c);
    }
    CameraTree& tree = m_setup.SchedulePage()->Tree();
    DumpTree(tree, tree.GetRootItem(), 0);
    ScheduleGridCtrl& grid = m_setup.SchedulePage()->Grid();
    // The upper bound is inclusive because column 0 holds the labels and the day columns start at
    // 1.
    for (int c = 0; c <= kGridDayColumns; ++c) {
        // Row 0 serves for the horizontal position of each column and, below, column 1 for the
        // vertical position of each row. A driver combines the two to find any cell.
        CRect r = grid.CellRect(0, c);
        grid.ClientToScreen(&r);
        Log("GRIDCOL %d %d %d", c, static_cast<int>(r.left), r.Width());
    }
    for (int row = 0; row < kGridRows; ++row) {
        CRect r = grid.CellRect(row, 1);
        grid.ClientToScreen(&r);
        Log("GRIDROW %d %d %d", row, static_cast<int>(r.top), r.Height());
    }
    CListCtrl& list = m_setup.StoragePage()->DriveList();
    for (int i = 0; i < list.GetItemCount(); ++i) {
        CRect r;
        list.GetItemRect(i, &r, LVIR_BOUNDS);
        list.ClientToScreen(&r);
        // The four column texts may contain spaces, so they are separated by a bar.
        Log("ROW %d %d %s %s|%s|%s|%s", i, (list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) ? 1 : 0,
            Geometry(r).c_str(), list.GetItemText(i, 0).str().c_str(), list.GetItemText(i, 1).str().c_str(),
            list.GetItemText(i, 2).str().c_str(), list.GetItemText(i, 3).str().c_str());
    }
    CRect chart;
    m_setup.StoragePage()->Chart().GetClientRect(&chart);
    m_setup.StoragePage()->Chart().ClientToScreen(&chart);
    Log("CHART %s", Geometry(chart).c_str());
    Log("STATE END");
}

// Logs the controls of every dialog of this thread that is up, when they
// changed since the last time.
void HostFrame::WatchDialogs()
{
    // The whole picture is collected first and logged only after the comparison below, as a change
    // in any one control means the full block is written again.
    std::string block;
    auto add = [&block](const char* fmt, auto... args) {
        char line[1024];
        // A line longer than 1023 characters is cut. The line break is appended afterwards, so
        // even a cut line stays separate from the next one.
        std::snprintf(line, sizeof line, fmt, args...);
        block += line;
        block += '\n';
    };
    std::vector<HWND> dialogs;
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    for (HWND d : dialogs) {
        const CRect r = ScreenRect(d);
        add("DLG %s|%s", TextOf(d).c_str(), Geometry(r).c_str());
        for (HWND c = ::GetWindow(d, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            const CRect cr = ScreenRect(c);
            const std::string cls = ClassOf(c);
            add("DCTRL %d %s %d %s %s", ::GetDlgCtrlID(c), cls.c_str(), ::IsWindowVisible(c) ? 1 : 0,
                Geometry(cr).c_str(), TextOf(c).c_str());
            if (cls == "ListBox") {
                const int n = static_cast<int>(::SendMessageA(c, LB_GETCOUNT, 0, 0));
                for (int i = 0; i < n; ++i) {
                    char item[256] = "";
                    // LB_GETTEXT takes no buffer size, so the length has to be checked first. The
                    // length excludes the terminator: 255 characters still fit, while a longer
                    // item is logged with an empty text.
                    if (::SendMessageA(c, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof item))
                        ::SendMessageA(c, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item));
                    add("DITEM %d %s", i, item);
                }
            }
        }
    }
    // Closing the last dialog makes the block empty, which differs from the one before. An empty
    // BEGIN and END pair is then logged and tells a driver that the dialog is gone.
    if (block == m_lastDialog)
        return;
    m_lastDialog = block;
    Log("DIALOG BEGIN");
    std::string::size_type at = 0;
    while (at < block.size()) {
        // Always finds a break, because add ends each line with one. Logging line by line gives
        // every entry a log line of its own.
        const std::string::size_type end = block.find('\n', at);
        Log("%s", block.substr(at, end - at).c_str());
        at = end + 1;
    }
    Log("DIALOG END");
}

void HostFrame::OnTimer(UINT_PTR id)
{
    if (id == 1)
        WatchDialogs();
}

// ---------------------------------------------------------------- program

class HostApp : public CWinApp {
public:
    HostApp() : CWinApp("Setup host") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "";
        // The width 259 leaves room for the terminator in MAX_PATH bytes. Reading stops at white
        // space, so the log path can't contain blanks. Without a path or an open log the program
        // ends at once.
        if (std::sscanf(m_lpCmdLine, "%259s", log) != 1 || !OpenDemoLog(log))
            return FALSE;
        m_live.SelectLanguage();
        m_live.LoadViewerConfig();
        m_skin.reset(new HostConfig(&m_live));
        // Set before the frame exists, because building the windows already asks the skin host for
        // their placement.
        SetSkinHost(m_skin.get());
        m_manager.reset(new RecordManager(&m_live, &m_idle, &m_managerHost, GetProgramDir()));
        m_manager->Init(false);
        m_logHost = MakeConfigLogHost(&m_live);
        m_log.reset(new EventLog(m_logHost.get()));
        m_log->Init(GetProgramDir());
        m_services.reset(new Services(&m_live, m_manager.get(), m_log.get()));
        // Not held by a smart pointer: an MFC frame window deletes itself once its window has been
        // destroyed.
        auto* frame = new HostFrame(&m_live, m_services.get());
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Setup host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768)) || !frame->Build())
            return FALSE;
        // Written after Create and Build have both succeeded, so a driver that has seen it can
        // start clicking.
        Log("READY");
        return TRUE;
    }
    int ExitInstance() override
    {
        // The global pointer is cleared before the members go, so nothing reaches the skin host
        // after m_skin has been freed.
        SetSkinHost(nullptr);
        return CWinApp::ExitInstance();
    }

private:
    // Members are destroyed in reverse order, so the order here matters: services, event log and
    // manager go before the hosts and the configuration they point to. A new member belongs below
    // whatever it uses.
    ViewerConfig m_live;
    std::unique_ptr<HostConfig> m_skin;
    IdleLiveWindow m_idle;
    ManagerHost m_managerHost;
    std::unique_ptr<RecordManager> m_manager;
    std::unique_ptr<EventLogHost> m_logHost;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<Services> m_services;
};

// MFC's WinMain finds the application through this one global object and calls its InitInstance.
HostApp theApp;

}  // namespace
