// video_display_bench: the display's mode-0 costs under the platform's
// DirectDraw, each against plain DirectDraw doing the same work in the same
// run (a ratio above 2 is a regression), the drawing time of the on-screen
// items with 16 titles, and 16 cameras handing over 30 pictures a second
// (presented pictures per pane per second, the share dropped at a busy
// pane, whole-window presents per second, processor time). Run it under
// winerun --exec; not run by ctest.
//
// usage: video_display_bench [SECONDS-PER-LOAD]
#include <windows.h>

#include <ddraw.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/picture/picture_convert.h"
#include "mainwindow/video/video_display_wnd.h"

namespace {

double Now()
{
    // The counter's frequency is fixed while the system runs, so it is read once. Initialisation
    // of a local static is thread-safe, which matters because the feeder threads call this too.
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER v;
        QueryPerformanceFrequency(&v);
        return v;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Returns calls per second. The first call is not timed, so one-time set-up costs stay out of the
// result. The loop body runs at least once and the time is taken after each call, so the last call
// is counted in full: 50 calls ending at 1.004 s give 49.8.
template <class Fn> double PerSecond(Fn fn, double seconds = 1.0)
{
    fn();
    int n = 0;
    const double start = Now();
    double t;
    do {
        fn();
        ++n;
        t = Now() - start;
    } while (t < seconds);
    return n / t;
}

// A YUV 4:2:0 picture has a full brightness plane and two quarter-size colour planes, so 352 x 288
// takes 152064 bytes. The multiplication spreads the index into noise, and the seed shifts the
// pattern so that cameras get different pictures.
std::vector<uint8_t> Picture(int w, int h, uint8_t seed)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(((i + seed) * 2654435761u) >> 24);
    return p;
}

// Empties the message queue without waiting. The whole benchmark runs inside InitInstance, before
// MFC's own message loop could start, so messages are dispatched only where this is called.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

// Kernel plus user time of all threads in the process, so the difference between two calls can
// exceed the wall time on several cores.
double CpuSeconds()
{
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    // FILETIME counts units of 100 ns, hence 1e7 a second. The high half is widened before the
    // shift, because shifting a 32-bit value by 32 is undefined.
    auto s = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return s(k) + s(u);
}

// A passive owner: commands do nothing and queries give fixed answers. The two playback queries
// that return false leave their output parameters unwritten.
class NoOwner : public VideoDisplayOwner {
public:
    void SetLayout(int) override {}
    bool IsFullScreen() override { return false; }
    void SetFullScreen(bool) override {}
    bool RotationButtonPressed() override { return false; }
    void ShowRotationIntervalDialog() override {}
    int SelectedCameraKey() override { return 0; }
    void SelectCamera(int) override {}
    void DropCameraAt(POINT, int) override {}
    void AssignLiveSlot(int, const std::string&) override {}
    void AssignPlaybackSlot(int, int) override {}
    int PlaybackSlotOfCell(int) override { return -1; }
    bool PlaybackSlotClock(int, PlaybackClock*) override { return false; }
    void SetCellPlaybackTime(int, time_t) override {}
    bool PlaybackCellTitle(int, std::string*, bool*) override { return false; }
    int PlaybackCellStore(int) override { return -1; }
    void SelectPlaybackCell(int) override {}
    int FocusedPlaybackCell() override { return -1; }
    bool PlayButtonPressed() override { return true; }
};

// The display and the stop flag are borrowed and must outlive the thread; the picture belongs to
// the feeder. The field order matters, because the load test fills the struct by position.
struct Feeder {
    VideoDisplayWnd* display;
    int key, w, h, fps;
    std::atomic<bool>* stop;
    std::vector<uint8_t> pic;
};

// Thread body of one camera. It hands over the same picture at the given rate until the stop flag
// is set, which it checks once per picture.
DWORD WINAPI Feed(void* arg)
{
    Feeder* f = static_cast<Feeder*>(arg);
    const double period = 1.0 / f->fps;
    double next = Now();
    while (!f->stop->load()) {
        VideoDisplayWnd::OnLiveFrame(static_cast<uintptr_t>(f->key), static_cast<uint16_t>(f->w),
                                     static_cast<uint16_t>(f->h), f->pic.data(),
                                     reinterpret_cast<uintptr_t>(f->display), 0);
        // The deadline moves by a fixed period instead of starting from the present time, so
        // delays and the millisecond rounding of Sleep don't add up. With a period of 33.3 ms, a
        // call of 50 ms leaves the deadline 16.7 ms in the past, and the next picture follows at
        // once.
        next += period;
        const double wait = next - Now();
        if (wait > 0)
            Sleep(static_cast<DWORD>(wait * 1000));
    }
    return 0;
}

// Plain DirectDraw doing what the display does in mode 0.
struct Plain {
    // The pointers stay null until Make fills them, so the destructor can clean up after a Make
    // that stopped half way.
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr, *pane = nullptr;
    int bpp = 4;
    bool Make(HWND wnd)
    {
        if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
            return false;
        // DirectDraw wants the cooperative level set before any surface is created.
        dd->SetCooperativeLevel(wnd, DDSCL_NORMAL);
        DDSURFACEDESC2 sd{};
        sd.dwSize = sizeof sd;
        sd.dwFlags = DDSD_CAPS;
        sd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (FAILED(dd->CreateSurface(&sd, &primary, nullptr)))
            return false;
        // The clipper keeps blits to the primary surface inside the visible part of the window.
        // The surface holds its own reference, so the local one is released straight away.
        IDirectDrawClipper* clip = nullptr;
        if (SUCCEEDED(dd->CreateClipper(0, &clip, nullptr))) {
            clip->SetHWnd(0, wnd);
            primary->SetClipper(clip);
            clip->Release();
        }
        // No pixel format is given, so these surfaces take the format of the display mode. That is
        // why the bytes per pixel read from the mode below also fit them.
        auto plain = [&](int w, int h, IDirectDrawSurface7** out) {
            DDSURFACEDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
            d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
            d.dwWidth = static_cast<DWORD>(w);
            d.dwHeight = static_cast<DWORD>(h);
            return SUCCEEDED(dd->CreateSurface(&d, out, nullptr));
        };
        DDSURFACEDESC2 mode{};
        mode.dwSize = sizeof mode;
        dd->GetDisplayMode(&mode);
        bpp = static_cast<int>(mode.ddpfPixelFormat.dwRGBBitCount / 8);
        return plain(720, 540, &back) && plain(720, 480, &pane);
    }
    // Copies a picture into the pane surface and stretches it into dst on the back surface. Rows
    // in rgb are packed at w * bpp bytes, and the picture must fit into 720 x 480.
    void PaneFrame(const uint8_t* rgb, int w, int h, const RECT& dst)
    {
        DDSURFACEDESC2 sd{};
        sd.dwSize = sizeof sd;
        if (FAILED(pane->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr)))
            return;
        // Copied row by row because the surface's pitch may be larger than the packed row, which
        // is 1408 bytes for 352 pixels at 4 bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(sd.lpSurface) + y * sd.lPitch, rgb + static_cast<size_t>(y) * w * bpp,
                        static_cast<size_t>(w) * bpp);
        // The surface has to be unlocked before it can be the source of a blit.
        pane->Unlock(nullptr);
        RECT src{0, 0, w, h};
        back->Blt(const_cast<RECT*>(&dst), pane, &src, DDBLT_WAIT, nullptr);
    }
    void Present(const RECT& screen, HFONT font)
    {
        HDC dc = nullptr;
        if (SUCCEEDED(back->GetDC(&dc))) {
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            // The same items as the display draws: outlined titles (eight black
            // copies around the text) and 2-pixel pane frames.
            HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            for (int i = 0; i < 16; ++i) {
                const int x = (i % 4) * 180, y = (i / 4) * 135;
                SetTextColor(dc, RGB(0, 0, 0));
                // d walks a 3 x 3 grid: d % 3 - 1 and d / 3 - 1 run from -1 to 1, so d = 0 is up
                // and left. The centre, d = 4, is left for the yellow text drawn last.
                for (int d = 0; d < 9; ++d)
                    if (d != 4)
                        TextOutA(dc, x + 5 + d % 3 - 1, y + 2 + d / 3 - 1, "Camera number 1", 15);
                SetTextColor(dc, RGB(255, 255, 0));
                TextOutA(dc, x + 5, y + 2, "Camera number 1", 15);
                POINT pts[5] = {{x, y}, {x + 180, y}, {x + 180, y + 135}, {x, y + 135}, {x, y}};
                Polyline(dc, pts, 5);
            }
            // A pen can't be deleted while it is selected, so the old one goes back first. The DC
            // must also be released before the back surface is blitted.
            SelectObject(dc, oldPen);
            DeleteObject(pen);
            SelectObject(dc, old);
            back->ReleaseDC(dc);
        }
        RECT whole{0, 0, 720, 540};
        // The primary surface covers the desktop, so the target rectangle is in screen
        // coordinates.
        primary->Blt(const_cast<RECT*>(&screen), back, &whole, DDBLT_WAIT, nullptr);
    }
    // Surfaces are released before the DirectDraw object that made them.
    ~Plain()
    {
        if (pane)
            pane->Release();
        if (back)
            back->Release();
        if (primary)
            primary->Release();
        if (dd)
            dd->Release();
    }
};

class BenchApp : public CWinApp {
public:
    BenchApp() : CWinApp("video display bench") {}
    // Runs all four measurements and then returns FALSE on every path, which makes MFC end the
    // program without entering its message loop.
    BOOL InitInstance() override
    {
        const double seconds = m_lpCmdLine && *m_lpCmdLine ? std::atof(m_lpCmdLine) : 5.0;
        // Each camera gets its own address by its last two hex digits, 00 to 0F, and the layout
        // slot of the same number, so camera k appears in cell k.
        for (int k = 0; k < 16; ++k) {
            CameraRecord c;
            char mac[16];
            std::snprintf(mac, sizeof mac, "0011223344%02X", k);
            c.MAC = mac;
            c.Name = "Camera number " + std::to_string(k);
            c.Connected = 1;
            config_.AddConnectedCamera(c);
            config_.AssignLayoutSlot(k, mac);
        }
        // The plain DirectDraw side has no lens correction, so a zero coefficient keeps the two
        // sides comparable.
        config_.LensCoefficient = 0;
        auto* frame = new CFrameWnd;
        m_pMainWnd = frame;
        frame->Create(nullptr, "video display bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 768));
        display_.Attach(&config_, &owner_);
        // The order matters: InitDirectDraw is reached only once the window has been created.
        if (!display_.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(188, 57, 908, 597), frame, 300) ||
            !display_.InitDirectDraw()) {
            std::printf("no display\n");
            return FALSE;
        }
        Pump();
        VideoDisplayCore& core = display_.Core();
        std::printf("presentation mode %d, surface format %d\n", core.PresentationMode(), core.SurfaceFormat());

        // 1. A pane frame: the display's (conversion, copy, stretch blit)
        //    against plain DirectDraw with our converter.
        const std::vector<uint8_t> pic = Picture(352, 288, 1);
        display_.SetLayoutCode(kLayout2x2);
        core.ComputePaneRects();
        Plain plain;
        if (!plain.Make(display_.m_hWnd)) {
            std::printf("no plain DirectDraw\n");
            return FALSE;
        }
        std::vector<uint8_t> rgb(352 * 288 * 4);
        // The first colour plane follows the 352 * 288 = 101376 brightness bytes, and the second
        // one starts 176 * 144 = 25344 bytes later.
        const uint8_t* u = pic.data() + 352 * 288;
        // The top right cell of a 2 x 2 layout in 720 x 540, where camera 1 is shown, so both
        // sides stretch to 360 x 270.
        const RECT paneDst{360, 0, 720, 270};
        const double ref = PerSecond([&] {
            YuvToRgb32(pic.data(), 352, u, u + 176 * 144, 176, rgb.data(), 352, 288);
            plain.PaneFrame(rgb.data(), 352, 288, paneDst);
        });
        // Counter and clock are read around the measurement, because whole-window presents made in
        // the meantime take time from the pane frames and are reported with them.
        const uint64_t presents0 = core.Counters().fullPresents.load();
        const double t0 = Now();
        const double ours = PerSecond([&] { core.OnLiveFrame(1, 352, 288, pic.data()); });
        const double presents = (core.Counters().fullPresents.load() - presents0) / (Now() - t0);
        // The ratio is plain rate over display rate: 900/s against 600/s prints 1.50, meaning the
        // display needs half as much time again.
        std::printf("pane frame 352x288: display %.0f/s, plain DirectDraw %.0f/s, ratio %.2f (whole-window presents "
                    "meanwhile %.1f/s)\n",
                    ours, ref, ref / ours, presents);

        // 2. The whole window with 16 panes and 16 titles.
        display_.SetLayoutCode(kLayout4x4);
        core.ComputePaneRects();
        // Gives each pane a picture before whole-window presents are timed.
        for (int k = 0; k < 16; ++k)
            core.OnLiveFrame(k, 352, 288, pic.data());
        HFONT font = CreateFontA(13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Arial");
        RECT screen;
        display_.GetWindowRect(&screen);
        // The reference copies and stretches 16 panes for each present but reuses the pixels
        // converted in the first measurement. For k = 5 the cell is 180, 135, 360, 270.
        const double refAll = PerSecond([&] {
            for (int k = 0; k < 16; ++k) {
                RECT d{(k % 4) * 180, (k / 4) * 135, (k % 4) * 180 + 180, (k / 4) * 135 + 135};
                plain.PaneFrame(rgb.data(), 352, 288, d);
            }
            plain.Present(screen, font);
        });
        const double oursAll = PerSecond([&] { core.PresentAll(); });
        std::printf("whole window, 16 panes: display %.0f/s, plain DirectDraw %.0f/s, ratio %.2f\n", oursAll, refAll,
                    refAll / oursAll);

        // 3. The on-screen items with 16 titles, drawn into a 720 x 540 bitmap.
        HDC screenDc = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screenDc);
        // The bitmap is made compatible with the screen DC, since a new memory DC holds a
        // monochrome bitmap and would give a monochrome result.
        HBITMAP bmp = CreateCompatibleBitmap(screenDc, 720, 540);
        HGDIOBJ old = SelectObject(mem, bmp);
        const double osd = PerSecond([&] { core.DrawOsd(mem, DisplayCoreHost::kPartAll); });
        // Turns a rate into a duration: 250 calls a second are 4 ms each.
        std::printf("on-screen items, 16 titles and frames: %.3f ms a present\n", 1000.0 / osd);
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(nullptr, screenDc);
        DeleteObject(font);

        // 4. 16 cameras at 30 pictures a second.
        const int loads[][2] = {{352, 288}, {720, 480}};
        for (const auto& l : loads) {
            DisplayCounters& c = core.Counters();
            // The counters keep running through the whole program, so each load is measured as the
            // difference from these values.
            const uint64_t in0 = c.framesIn, w0 = c.framesWritten, b0 = c.droppedBusy, p0 = c.fullPresents;
            std::atomic<bool> stop{false};
            // Created at full size, because the threads keep pointers to the elements and the
            // vector must not move them.
            std::vector<Feeder> feeders(16);
            std::vector<HANDLE> threads;
            for (int k = 0; k < 16; ++k) {
                feeders[k] = Feeder{&display_, k, l[0], l[1], 30, &stop, Picture(l[0], l[1], static_cast<uint8_t>(k))};
                threads.push_back(CreateThread(nullptr, 0, &Feed, &feeders[k], 0, nullptr));
            }
            const double cpu0 = CpuSeconds(), start = Now();
            // The windows belong to this thread, so it has to keep dispatching their messages
            // while the feeders run.
            while (Now() - start < seconds) {
                Pump();
                Sleep(20);
            }
            stop = true;
            // The threads use the stop flag and the feeders' pictures, both local to this loop, so
            // all of them must have ended before the next round.
            WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
            const double wall = Now() - start, cpu = CpuSeconds() - cpu0;
            for (HANDLE h : threads)
                CloseHandle(h);
            const double in = static_cast<double>(c.framesIn - in0),
                         written = static_cast<double>(c.framesWritten - w0);
            // 2400 written pictures in 5 s are 30 for each of the 16 panes a second, and 7.5 s of
            // processor time in 5 s prints 150%.
            std::printf("16 cameras x 30/s at %dx%d: %.1f pictures a pane a second, %.2f%% dropped at a busy pane, "
                        "%.1f whole-window presents a second, processor %.0f%% of one core\n",
                        l[0], l[1], written / 16 / wall,
                        in > 0 ? 100.0 * static_cast<double>(c.droppedBusy - b0) / in : 0.0,
                        static_cast<double>(c.fullPresents - p0) / wall, 100.0 * cpu / wall);
        }
        display_.DestroyWindow();
        // MFC frees a frame window made with new when it is destroyed, so there is no delete. The
        // display is a member and is destroyed before its parent.
        frame->DestroyWindow();
        return FALSE;
    }

private:
    // Members are destroyed in reverse order, so the configuration and the owner outlive the
    // display, which was given pointers to both.
    ViewerConfig config_;
    NoOwner owner_;
    VideoDisplayWnd display_;
};

BenchApp theApp;

}  // namespace
