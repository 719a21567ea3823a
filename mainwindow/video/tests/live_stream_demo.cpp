// Test program of the live stream window: a 1024 x 768 borderless frame at
// 0,0 with the live window at the main frame's place (188, 57, 720 x 540)
// in the four-pane layout, over the real engines and key client. The frame
// plays the main frame's part for the slots: its reconnect tick (2 s, with
// the watchdog) opens the configured cameras that are not connected and
// whose status is neither "Authentication failed" nor "Another user login",
// a connect marks a camera on, a loss marks it off and closes it.
//
// usage: live_stream_demo LOGFILE CAMFILE COMMANDFILE
//   CAMFILE: one camera a line, "ip mac user password slot" (slot: its
//   layout slot, -1 none); keys are given in file order from 0.
//   COMMANDFILE is read for new lines every 200 ms: layout N | counters | quit.
// The log (one line an event): VIDEO x y w h; CONNECTED key result status;
// EXCEPTION key result status; LAYOUT code; COUNTERS in written busy size
// presents; DESTROYED ms.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mainwindow/skin/tests/demo_log.h"
#include "mainwindow/video/live_stream_wnd.h"

namespace {

class DemoFrame;

// The main frame's part, for the display and for the slots.
class DemoMain : public VideoDisplayOwner, public LiveStreamEvents {
public:
    DemoMain(ViewerConfig* config, LiveStreamWnd* live) : config_(config), live_(live) {}
    // VideoDisplayOwner
    void SetLayout(int code) override
    {
        config_->Layout = code;
        live_->Slots().SetLayout(code);
    }
    bool IsFullScreen() override { return false; }
    void SetFullScreen(bool) override {}
    bool RotationButtonPressed() override { return false; }
    void ShowRotationIntervalDialog() override {}
    int SelectedCameraKey() override { return -1; }
    void SelectCamera(int) override {}
    void DropCameraAt(POINT, int) override {}
    void AssignLiveSlot(int position, const std::string& mac) override { config_->AssignLayoutSlot(position, mac); }
    void AssignPlaybackSlot(int, int) override {}
    int PlaybackSlotOfCell(int) override { return -1; }
    bool PlaybackSlotClock(int, PlaybackClock*) override { return false; }
    void SetCellPlaybackTime(int, time_t) override {}
    bool PlaybackCellTitle(int, std::string*, bool*) override { return false; }
    int PlaybackCellStore(int) override { return -1; }
    void SelectPlaybackCell(int) override {}
    int FocusedPlaybackCell() override { return -1; }
    bool PlayButtonPressed() override { return false; }

    // LiveStreamEvents
    void OnCameraConnected(const LiveSlot& s, int result) override
    {
        Log("CONNECTED %d %d %s", s.key, result, s.statusText);
        CameraRecord* cam = config_->FindCameraByKey(s.key);
        if (!cam)
            return;
        cam->StatusText = s.statusText;
        if (result == 0) {
            cam->Connected = 1;
            int layout = config_->FindLayoutSlot(cam->MAC);
            if (layout >= 0)
                live_->InvalidatePane(layout);
        }
    }
    void OnCameraRecordStarted(const LiveSlot&, int) override {}
    void OnCameraRecordStopped(const LiveSlot&, time_t) override {}
    void OnCameraException(const LiveSlot& s, int result) override
    {
        Log("EXCEPTION %d %d %s", s.key, result, s.statusText);
        CameraRecord* cam = config_->FindCameraByKey(s.key);
        if (!cam || cam->StatusText == s.statusText)
            return;
        cam->StatusText = s.statusText;
        if (!cam->Connected)
            return;
        cam->Connected = 0;
        live_->Slots().CloseCamera(s.key, s.closeReason);
        int layout = config_->FindLayoutSlot(cam->MAC);
        if (layout >= 0)
            live_->ClearPane(layout);
    }
    void OnIPCamSearchResult(const IPCamSearchResult*, int count) override { Log("SEARCH %d", count); }
    int RecordEnd(int key, int reason) override { return live_->Slots().StopRecording(key, reason); }
    void UpdateCameraItem(int) override {}
    void RemoveCameraItem(int) override {}
    void UpdateItemByMac(const std::string&) override {}
    void WriteLog(int, int, int) override {}
    std::string GetLangString(const char*, const char*, const char* def) override { return def; }

private:
    ViewerConfig* config_;
    LiveStreamWnd* live_;
};

class DemoFrame : public CFrameWnd {
public:
    DemoFrame(ViewerConfig* config, const char* commands) : config_(config), commands_(commands), main_(config, &live_)
    {
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void Reconnect();
    void LogCounters();

    ViewerConfig* config_;
    std::string commands_;
    long commandOffset_ = 0;
    LiveStreamWnd live_;
    DemoMain main_;
};

BEGIN_MESSAGE_MAP(DemoFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

int DemoFrame::OnCreate(LPCREATESTRUCTA cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    live_.Attach(config_, &main_, &main_);
    if (!live_.Create(CRect(188, 57, 188 + 720, 57 + 540), this)) {
        Log("CREATE 0");
        return -1;
    }
    if (!live_.InitDirectDraw()) {
        Log("INIT 0");
        return -1;
    }
    live_.Slots().StopIPCamSearch();
    main_.SetLayout(1);
    live_.Slots().OnModeChanged(1);
    RECT r;
    live_.GetWindowRect(&r);
    Log("VIDEO %ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    Reconnect();
    SetTimer(1, 200);
    SetTimer(2, 2000);
    return 0;
}

void DemoFrame::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    ::FillRect(dc.m_hDC, &client, static_cast<HBRUSH>(::GetStockObject(DKGRAY_BRUSH)));
}

void DemoFrame::Reconnect()
{
    live_.Slots().Watchdog();
    for (int i = 0; i < config_->GetCameraCount(); ++i) {
        CameraRecord* cam = config_->GetCameraAt(i);
        if (!cam || cam->Connected || cam->StatusText == "Authentication failed" ||
            cam->StatusText == "Another user login" || live_.Slots().IsOpen(cam->Key))
            continue;
        live_.Slots().ConnectCamera(cam->Key, cam->IP.c_str(), (uint16_t)cam->Port, cam->ID, cam->PWD,
                                    (uint16_t)cam->HTTPPort);
    }
}

void DemoFrame::LogCounters()
{
    DisplayCounters& c = live_.Core().Counters();
    Log("COUNTERS %llu %llu %llu %llu %llu", static_cast<unsigned long long>(c.framesIn.load()),
        static_cast<unsigned long long>(c.framesWritten.load()), static_cast<unsigned long long>(c.droppedBusy.load()),
        static_cast<unsigned long long>(c.droppedSize.load()), static_cast<unsigned long long>(c.fullPresents.load()));
}

void DemoFrame::OnTimer(UINT_PTR id)
{
    if (id == 2)
        return Reconnect();
    if (id != 1)
        return;
    FILE* f = std::fopen(commands_.c_str(), "rb");
    if (!f)
        return;
    std::fseek(f, commandOffset_, SEEK_SET);
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        if (n == 0 || line[n - 1] != '\n')
            break;  // a line still being written
        commandOffset_ += static_cast<long>(n);
        line[n - 1] = 0;
        int code = 0;
        if (!std::strcmp(line, "counters"))
            LogCounters();
        if (std::sscanf(line, "layout %d", &code) == 1) {
            main_.SetLayout(code);  // which also gives the live window the keyboard focus
            Log("LAYOUT %d", code);
        }
        if (!std::strcmp(line, "quit"))
            ::PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    std::fclose(f);
}

void DemoFrame::OnDestroy()
{
    const DWORD t0 = ::GetTickCount();
    live_.DestroyWindow();
    Log("DESTROYED %lu", static_cast<unsigned long>(::GetTickCount() - t0));
    CFrameWnd::OnDestroy();
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Lumivex live demo") {}
    BOOL InitInstance() override
    {
        std::string args[3];
        int n = 0;
        for (const char* p = m_lpCmdLine ? m_lpCmdLine : ""; *p && n < 3;) {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            const bool quoted = *p == '"';
            if (quoted)
                ++p;
            while (*p && (quoted ? *p != '"' : *p != ' '))
                args[n] += *p++;
            if (quoted && *p)
                ++p;
            ++n;
        }
        if (n < 3 || !OpenDemoLog(args[0].c_str()))
            return FALSE;
        FILE* f = std::fopen(args[1].c_str(), "r");
        if (!f)
            return FALSE;
        char ip[64], mac[64], user[32], password[32];
        int slot;
        while (std::fscanf(f, "%63s %63s %31s %31s %d", ip, mac, user, password, &slot) == 5) {
            CameraRecord c;
            c.IP = ip;
            c.MAC = mac;
            c.ID = user;
            c.PWD = password;
            if (config_.AddConnectedCamera(c) < 0)
                return FALSE;
            if (slot >= 0)
                config_.AssignLayoutSlot(slot, mac);
        }
        std::fclose(f);
        auto* frame = new DemoFrame(&config_, args[2].c_str());
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Lumivex live demo", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768)))
            return FALSE;
        frame->UpdateWindow();
        return TRUE;
    }

private:
    ViewerConfig config_;
};

DemoApp theApp;

}  // namespace
