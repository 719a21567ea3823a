// Test program of the video display: a 1024 x 768 borderless frame at 0,0
// with the display at the main frame's place (188, 57, 720 x 540), the
// configuration loaded from Info\NVRConfigData.ini beside the program, and
// one thread per camera that hands pictures to the display's frame
// callback the way the engine's presenter threads do (through a
// RenderTarget, the picture valid only during the call).
//
// usage: video_display_demo LOGFILE COMMANDFILE FEEDSFILE
//   FEEDSFILE: one line per camera, "key width height fps [raw I420 file]".
//     Without a file, camera k shows colour k of the palette below with a
//     white macroblock moving one macroblock a picture along macroblock
//     row 8 and its 16-bit picture counter as 16 black or white
//     macroblocks in the last macroblock row (bit 15 first).
//   COMMANDFILE is read for new lines every 50 ms:
//     stop K | start K         stop or resume camera K's pictures
//     pause K | resume K       freeze or thaw K's live picture (pause time)
//     unslot K                 take camera K out of its layout slot
//     mode N                   display mode (0 setup, 1 live, 2 playback)
//     playfeed 0|1             feed playback cells (cell = key) instead of live
//     layout N                 the main frame applies layout N
//     fullscreen               the layout menu's full-screen button is on
//     displaychange            a WM_DISPLAYCHANGE to the frame
//     snapshot SLOT PATH       the slot's picture through the snapshot writer
//     state | quit
// The log (one line an event): VIDEO x y w h; READY presentation format;
// LAYOUT code first last panes; STATE layout first last zoom; SELECT key;
// SWAP position result; DROP x y key; FULLSCREEN 0; SNAPSHOT result w h
// format; COUNTERS in written busy size presents; GUARDS 0|1.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/skin/tests/demo_log.h"
#include "mainwindow/video/video_display_wnd.h"
#include "viewer_services/recording/record_manager.h"

namespace {

// 16 well-separated colours (R, G, B).
const int kPalette[16][3] = {{230, 25, 75},  {60, 180, 75},   {255, 225, 25},  {0, 130, 200},
                             {245, 130, 48}, {145, 30, 180},  {70, 240, 240},  {240, 50, 230},
                             {210, 245, 60}, {250, 190, 190}, {0, 128, 128},   {230, 190, 255},
                             {170, 110, 40}, {128, 0, 0},     {170, 255, 195}, {0, 0, 128}};

uint8_t Clip(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

struct Feed {
    int key = -1, width = 352, height = 288, fps = 10;
    std::string raw;
    std::vector<uint8_t> frames;  // raw file contents
    std::atomic<bool> running{true};
    std::atomic<bool> quit{false};
    HANDLE thread = nullptr;
};

VideoDisplayWnd* g_display = nullptr;
std::atomic<bool> g_playFeed{false};

void MakeFrame(const Feed& f, uint32_t n, std::vector<uint8_t>* pic)
{
    const int w = f.width, h = f.height;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    if (!f.frames.empty()) {
        const size_t bytes = lumaBytes * 3 / 2, count = f.frames.size() / bytes;
        pic->assign(f.frames.begin() + (n % count) * bytes, f.frames.begin() + (n % count + 1) * bytes);
        return;
    }
    const int* c = kPalette[f.key & 15];
    const double R = c[0], G = c[1], B = c[2];
    const uint8_t Y = Clip(16 + 0.257 * R + 0.504 * G + 0.098 * B);
    const uint8_t U = Clip(128 - 0.148 * R - 0.291 * G + 0.439 * B);
    const uint8_t V = Clip(128 + 0.439 * R - 0.368 * G - 0.071 * B);
    pic->assign(lumaBytes * 3 / 2, 0);
    std::memset(pic->data(), Y, lumaBytes);
    std::memset(pic->data() + lumaBytes, U, lumaBytes / 4);
    std::memset(pic->data() + lumaBytes * 5 / 4, V, lumaBytes / 4);
    auto block = [&](int mbx, int mby, uint8_t luma) {
        for (int y = mby * 16; y < mby * 16 + 16 && y < h; ++y)
            for (int x = mbx * 16; x < mbx * 16 + 16 && x < w; ++x)
                (*pic)[static_cast<size_t>(y) * w + x] = luma;
        for (int y = mby * 8; y < mby * 8 + 8 && y < h / 2; ++y)
            for (int x = mbx * 8; x < mbx * 8 + 8 && x < w / 2; ++x) {
                (*pic)[lumaBytes + static_cast<size_t>(y) * (w / 2) + x] = 128;
                (*pic)[lumaBytes * 5 / 4 + static_cast<size_t>(y) * (w / 2) + x] = 128;
            }
    };
    const int mbw = w / 16, mbh = h / 16;
    block(static_cast<int>(n % static_cast<uint32_t>(mbw)), mbh / 2, 235);
    for (int bit = 0; bit < 16 && bit < mbw; ++bit)
        block(bit, mbh - 1, (n >> (15 - bit)) & 1 ? 235 : 16);
}

DWORD WINAPI FeedThread(void* arg)
{
    Feed* f = static_cast<Feed*>(arg);
    // The engine's frame sink: the render target's callback with the
    // display as parameter; the picture lives only during the call.
    RenderTarget target{};
    target.parameter = reinterpret_cast<uintptr_t>(g_display);
    target.userValue = static_cast<uintptr_t>(f->key);
    std::vector<uint8_t> pic;
    uint32_t n = 0;
    while (!f->quit.load()) {
        if (f->running.load()) {
            MakeFrame(*f, n, &pic);
            target.presentTime = static_cast<uint64_t>(n) * 1000u / static_cast<uint64_t>(f->fps);
            target.display = g_playFeed.load() ? &VideoDisplayWnd::OnPlaybackFrame : &VideoDisplayWnd::OnLiveFrame;
            target.display(target.userValue, static_cast<uint16_t>(f->width), static_cast<uint16_t>(f->height),
                           pic.data(), target.parameter, 0);
            ++n;
        }
        ::Sleep(static_cast<DWORD>(1000 / (f->fps > 0 ? f->fps : 1)));
    }
    return 0;
}

class DemoFrame;

// The main frame's part, as the display sees it.
class DemoOwner : public VideoDisplayOwner {
public:
    DemoOwner(ViewerConfig* config, VideoDisplayWnd* display) : config_(config), display_(display) {}
    void SetLayout(int code) override
    {
        config_->Layout = code;
        display_->SetLayoutCode(code);
        const DisplayPage p = display_->GetPage();
        Log("LAYOUT %d %d %d %d", display_->GetLayoutCode(), p.first, p.last, display_->Core().PaneCount());
    }
    bool IsFullScreen() override { return fullScreen; }
    void SetFullScreen(bool on) override
    {
        fullScreen = on;
        Log("FULLSCREEN %d", on ? 1 : 0);
    }
    bool RotationButtonPressed() override { return false; }
    void ShowRotationIntervalDialog() override {}
    int SelectedCameraKey() override { return selectedKey; }
    void SelectCamera(int key) override
    {
        selectedKey = key;
        Log("SELECT %d", key);
    }
    void DropCameraAt(POINT screen, int keyOrStore) override { Log("DROP %ld %ld %d", screen.x, screen.y, keyOrStore); }
    void AssignLiveSlot(int position, const std::string& mac) override
    {
        // As the main frame does: a presenter thread may hold the pane for a
        // moment, and the store then changes nothing.
        int result = -1;
        for (int attempt = 0; attempt < 50; ++attempt) {
            result = config_->AssignLayoutSlot(position, mac);
            if (config_->GetLayoutSlot(position) == mac)
                break;
            ::Sleep(1);
        }
        Log("SWAP %d %d", position, result);
        display_->Invalidate(FALSE);
    }
    void AssignPlaybackSlot(int cell, int store) override {}
    int PlaybackSlotOfCell(int cell) override { return cell >= 0 && cell < 16 ? cell : -1; }
    bool PlaybackSlotClock(int slot, PlaybackClock* out) override
    {
        out->fileStart = 1259330700;
        out->presentTimeMs = 0;
        out->recordType = 4;
        return true;
    }
    void SetCellPlaybackTime(int, time_t) override {}
    bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) override { return false; }
    int PlaybackCellStore(int cell) override { return -1; }
    void SelectPlaybackCell(int) override {}
    int FocusedPlaybackCell() override { return -1; }
    bool PlayButtonPressed() override { return true; }

    bool fullScreen = false;
    int selectedKey = -1;

private:
    ViewerConfig* config_;
    VideoDisplayWnd* display_;
};

class DemoFrame : public CFrameWnd {
public:
    DemoFrame(ViewerConfig* config, const char* commands)
        : config_(config), commands_(commands), owner_(config, &display_)
    {
    }
    ~DemoFrame() override
    {
        for (auto& f : feeds_) {
            f->quit = true;
            if (f->thread) {
                ::WaitForSingleObject(f->thread, INFINITE);
                ::CloseHandle(f->thread);
            }
        }
    }
    bool StartFeeds(const char* path);

protected:
    afx_msg int OnCreate(LPCREATESTRUCTA cs);
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == WM_DISPLAYCHANGE && display_.m_hWnd)
            display_.OnDisplayChanged(TRUE);
        return CFrameWnd::WindowProc(msg, wp, lp);
    }
    DECLARE_MESSAGE_MAP()

private:
    void RunCommand(const std::string& line);
    void LogCounters();

    ViewerConfig* config_;
    std::string commands_;
    long commandOffset_ = 0;
    VideoDisplayWnd display_;
    DemoOwner owner_;
    std::vector<std::unique_ptr<Feed>> feeds_;
    bool ready_ = false;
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
    display_.Attach(config_, &owner_);
    if (!display_.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(188, 57, 188 + 720, 57 + 540), this, 300)) {
        Log("CREATE 0");
        return -1;
    }
    g_display = &display_;
    if (!display_.InitDirectDraw()) {
        Log("INIT 0");
        return -1;
    }
    owner_.SetLayout(config_->Layout);
    display_.SetDisplayMode(kDisplayLive);
    RECT r;
    display_.GetWindowRect(&r);
    Log("VIDEO %ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    SetTimer(1, 50);
    return 0;
}

void DemoFrame::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(16, 32, 48));
}

bool DemoFrame::StartFeeds(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return true;  // no cameras
    char line[600];
    while (std::fgets(line, sizeof line, f)) {
        auto feed = std::make_unique<Feed>();
        char raw[512] = {};
        if (std::sscanf(line, "%d %d %d %d %511s", &feed->key, &feed->width, &feed->height, &feed->fps, raw) < 4)
            continue;
        feed->raw = raw;
        if (!feed->raw.empty()) {
            FILE* r = std::fopen(feed->raw.c_str(), "rb");
            if (!r)
                return false;
            std::vector<uint8_t> bytes(1 << 20);
            size_t n;
            while ((n = std::fread(bytes.data(), 1, bytes.size(), r)) > 0)
                feed->frames.insert(feed->frames.end(), bytes.begin(), bytes.begin() + n);
            std::fclose(r);
            if (feed->frames.size() < static_cast<size_t>(feed->width) * feed->height * 3 / 2)
                return false;
        }
        // A camera that streams is connected, as the live window would have it.
        if (CameraRecord* cam = config_->FindCameraByKey(feed->key))
            cam->Connected = 1;
        feeds_.push_back(std::move(feed));
    }
    std::fclose(f);
    for (auto& feed : feeds_)
        feed->thread = ::CreateThread(nullptr, 0, &FeedThread, feed.get(), 0, nullptr);
    return true;
}

void DemoFrame::OnTimer(UINT_PTR id)
{
    if (id != 1)
        return;
    if (!ready_) {
        ready_ = true;
        display_.SetFocus();  // as the main frame leaves it once it is shown
        Log("READY %d %d", display_.Core().PresentationMode(), display_.Core().SurfaceFormat());
    }
    FILE* f = std::fopen(commands_.c_str(), "r");
    if (!f)
        return;
    std::fseek(f, commandOffset_, SEEK_SET);
    char line[600];
    std::vector<std::string> lines;
    while (std::fgets(line, sizeof line, f)) {
        const size_t n = std::strlen(line);
        if (n == 0 || line[n - 1] != '\n')
            break;  // not written whole yet
        commandOffset_ += static_cast<long>(n);
        lines.emplace_back(line, n - 1);
    }
    std::fclose(f);
    for (const std::string& l : lines)
        RunCommand(l);
}

void DemoFrame::LogCounters()
{
    DisplayCounters& c = display_.Core().Counters();
    Log("COUNTERS %llu %llu %llu %llu %llu", static_cast<unsigned long long>(c.framesIn.load()),
        static_cast<unsigned long long>(c.framesWritten.load()), static_cast<unsigned long long>(c.droppedBusy.load()),
        static_cast<unsigned long long>(c.droppedSize.load()), static_cast<unsigned long long>(c.fullPresents.load()));
}

void DemoFrame::RunCommand(const std::string& line)
{
    char word[32] = {}, text[512] = {};
    int a = 0;
    const int got = std::sscanf(line.c_str(), "%31s %d %511s", word, &a, text);
    const std::string cmd = word;
    Feed* feed = nullptr;
    for (auto& f : feeds_)
        if (got >= 2 && f->key == a)
            feed = f.get();
    if (cmd == "stop" && feed)
        feed->running = false;
    else if (cmd == "start" && feed)
        feed->running = true;
    else if (cmd == "pause")
        config_->SetPauseTime(a, static_cast<int64_t>(std::time(nullptr)));
    else if (cmd == "resume")
        config_->SetPauseTime(a, 0);
    else if (cmd == "unslot") {
        if (CameraRecord* cam = config_->FindCameraByKey(a)) {
            const int slot = config_->FindLayoutSlot(cam->MAC);
            if (slot >= 0)
                config_->AssignLayoutSlot(slot, "");
        }
    } else if (cmd == "mode")
        display_.SetDisplayMode(a);
    else if (cmd == "playfeed")
        g_playFeed = a != 0;
    else if (cmd == "layout")
        owner_.SetLayout(a);
    else if (cmd == "fullscreen") {
        owner_.fullScreen = true;
        Log("FULLSCREEN 1");
    } else if (cmd == "displaychange")
        PostMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    else if (cmd == "snapshot") {
        std::vector<uint8_t> bytes;
        int w = 0, h = 0, format = 0;
        int result = 0;
        if (display_.CopySlotPicture(a, &bytes, &w, &h, &format))
            result = WriteSnapshotBmp(text, bytes.data(), bytes.size(), w, h, SnapshotLayoutOfSurface(format), 0, 0, "",
                                      nullptr)
                ? 1
                : 0;
        Log("SNAPSHOT %d %d %d %d", result, w, h, format);
    } else if (cmd == "state") {
        const DisplayPage p = display_.GetPage();
        const ZoomRect z = display_.Core().ZoomSource();
        Log("STATE %d %d %d %d %d %d %d %d", display_.GetLayoutCode(), p.first, p.last, display_.Core().ZoomLevel(),
            z.left, z.top, z.right, z.bottom);
        LogCounters();
    } else if (cmd == "quit")
        PostMessage(WM_CLOSE);
}

void DemoFrame::OnDestroy()
{
    for (auto& f : feeds_)
        f->quit = true;
    for (auto& f : feeds_)
        if (f->thread) {
            ::WaitForSingleObject(f->thread, INFINITE);
            ::CloseHandle(f->thread);
            f->thread = nullptr;
        }
    LogCounters();
    display_.DestroyWindow();
    Log("GUARDS %d", display_.Core().GuardsIntact() ? 1 : 0);
    CFrameWnd::OnDestroy();
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp("Lumivex video demo") {}
    BOOL InitInstance() override
    {
        // Three arguments, quoted when they hold spaces.
        std::vector<std::string> args;
        const char* p = m_lpCmdLine ? m_lpCmdLine : "";
        while (*p) {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            std::string arg;
            const bool quoted = *p == '"';
            if (quoted)
                ++p;
            while (*p && (quoted ? *p != '"' : *p != ' '))
                arg += *p++;
            if (quoted && *p)
                ++p;
            args.push_back(arg);
        }
        if (args.size() < 3 || !OpenDemoLog(args[0].c_str()))
            return FALSE;
        config_.SetProfileFile(PrivateProfileFile());
        config_.LoadViewerConfig();
        auto* frame = new DemoFrame(&config_, args[1].c_str());
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Lumivex video demo", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768)))
            return FALSE;
        if (!frame->StartFeeds(args[2].c_str())) {
            Log("FEEDS 0");
            return FALSE;
        }
        frame->UpdateWindow();
        return TRUE;
    }

private:
    ViewerConfig config_;
};

DemoApp theApp;

}  // namespace
