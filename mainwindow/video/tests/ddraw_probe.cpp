// What the platform's DirectDraw gives the video display, measured with
// plain DirectDraw 7 calls in a borderless window (no display code): the
// caps, the FourCC list, whether a YUY2 overlay can be made, the mode-0
// path (system-memory surfaces in the desktop format, stretch blits, a
// device context on the back buffer, a clipper, the blit to the primary),
// the desktop format, the device list against the window's monitor, the
// stability of a surface's memory address, the clocks, the Desktop Window
// Manager, and the mode-0 throughput the display's benchmark compares
// itself with. One "KEY value" line each on standard output.
//
// usage: ddraw_probe [SECONDS-OF-THROUGHPUT]
#define INITGUID
#include <windows.h>

#include <ddraw.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The format attribute makes the compiler check each call's arguments against its format string: 2
// is the position of fmt, 3 that of the first variable argument.
void Out(const char* key, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Out(const char* key, const char* fmt, ...)
{
    std::printf("%s ", key);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
    // Flushed line by line, so that with the output going to a pipe or file the results so far
    // survive a later call that hangs or crashes.
    std::fflush(stdout);
}

struct Device {
    GUID guid;
    HMONITOR monitor;
};
std::vector<Device> g_devices;
int g_nullDevices = 0;

// The null GUID stands for the primary display driver. It is counted but not stored, so an index
// into g_devices does not include it. Returning TRUE keeps the enumeration going.
BOOL CALLBACK OnDevice(GUID* guid, char*, char* name, void*, HMONITOR monitor)
{
    if (guid)
        g_devices.push_back(Device{*guid, monitor});
    else
        ++g_nullDevices;
    return TRUE;
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f)
{
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// Makes an off-screen surface in system memory. No pixel format is given, so DirectDraw uses that
// of the primary display. The result code goes to *hr in either case; on success the caller owns
// the surface and must release it.
IDirectDrawSurface7* Plain(IDirectDraw7* dd, int w, int h, HRESULT* hr)
{
    DDSURFACEDESC2 sd{};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    sd.dwWidth = static_cast<DWORD>(w);
    sd.dwHeight = static_cast<DWORD>(h);
    IDirectDrawSurface7* s = nullptr;
    *hr = dd->CreateSurface(&sd, &s, nullptr);
    return SUCCEEDED(*hr) ? s : nullptr;
}

// Locks the surface just long enough to read where its memory starts, and returns null if the lock
// fails. After the unlock the pointer serves for comparison, not for access.
void* Address(IDirectDrawSurface7* s)
{
    DDSURFACEDESC2 sd{};
    sd.dwSize = sizeof sd;
    if (FAILED(s->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr)))
        return nullptr;
    void* p = sd.lpSurface;
    s->Unlock(nullptr);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 here; the timing loops test the time at their end, so they
    // still run one pass.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "LumivexDdrawProbe";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
    // The 720 x 540 client area divides into four panes of 360 x 270, the size the stretch blits
    // below aim at.
    HWND wnd = CreateWindowExA(0, wc.lpszClassName, "ddraw probe", WS_POPUP | WS_VISIBLE, 188, 57, 720, 540, nullptr,
                               nullptr, wc.hInstance, nullptr);
    MSG msg;
    for (int i = 0; i < 20; ++i)
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);

    DirectDrawEnumerateExA(&OnDevice, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
    HMONITOR mine = MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST);
    // Stays -1 if no stored device reports the window's monitor; if several do, the last one wins.
    int match = -1;
    for (size_t i = 0; i < g_devices.size(); ++i)
        if (g_devices[i].monitor == mine)
            match = static_cast<int>(i);
    Out("DEVICES", "%d %d", g_nullDevices, static_cast<int>(g_devices.size()));
    Out("DEVICE_OF_MONITOR", "%d", match);

    IDirectDraw7* dd = nullptr;
    HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr);
    if (FAILED(hr)) {
        Out("CREATE", "%08lx", static_cast<unsigned long>(hr));
        return 1;
    }
    IDirectDraw7* second = nullptr;
    // Tries a second DirectDraw object while the first is still alive, on the first device that
    // has a GUID. With no such device the SECOND_OBJECT line is left out.
    if (!g_devices.empty()) {
        hr = DirectDrawCreateEx(&g_devices[0].guid, reinterpret_cast<void**>(&second), IID_IDirectDraw7, nullptr);
        Out("SECOND_OBJECT", "%d", SUCCEEDED(hr) ? 1 : 0);
        if (second)
            second->Release();
    }
    // DirectDraw wants a cooperative level before it creates surfaces; the normal level leaves the
    // desktop's mode and other windows alone.
    dd->SetCooperativeLevel(wnd, DDSCL_NORMAL);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    dd->GetCaps(&caps, nullptr);
    Out("CAPS_OVERLAY", "%d", (caps.dwCaps & DDCAPS_OVERLAY) ? 1 : 0);
    Out("CAPS_OVERLAYSTRETCH", "%d", (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) ? 1 : 0);
    Out("CKEYCAPS_DESTOVERLAY", "%d", (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) ? 1 : 0);
    // Asked twice: first with a null array for the number of codes, then with a vector of that
    // size to be filled.
    DWORD nCodes = 0;
    dd->GetFourCCCodes(&nCodes, nullptr);
    std::vector<DWORD> codes(nCodes);
    if (nCodes)
        dd->GetFourCCCodes(&nCodes, codes.data());
    std::string list;
    for (DWORD c : codes) {
        // A FourCC keeps its first character in the lowest byte, so shifting by 0, 8, 16 and 24
        // gives the text in order: 0x32595559 becomes Y, U, Y, 2. The space parts it from the next
        // code.
        char t[6] = {static_cast<char>(c),
                     static_cast<char>(c >> 8),
                     static_cast<char>(c >> 16),
                     static_cast<char>(c >> 24),
                     ' ',
                     0};
        list += t;
    }
    Out("FOURCC", "%d %s", static_cast<int>(nCodes), list.c_str());

    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    dd->GetDisplayMode(&mode);
    Out("DESKTOP", "%lu %08lx %08lx %08lx", mode.ddpfPixelFormat.dwRGBBitCount, mode.ddpfPixelFormat.dwRBitMask,
        mode.ddpfPixelFormat.dwGBitMask, mode.ddpfPixelFormat.dwBBitMask);

    // A YUY2 overlay with one back buffer, as the display would ask.
    {
        DDSURFACEDESC2 sd{};
        sd.dwSize = sizeof sd;
        sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        sd.dwWidth = 1280;
        sd.dwHeight = 960;
        sd.dwBackBufferCount = 1;
        sd.ddpfPixelFormat.dwSize = sizeof sd.ddpfPixelFormat;
        sd.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        sd.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
        sd.ddpfPixelFormat.dwYUVBitCount = 16;
        sd.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface7* ov = nullptr;
        hr = dd->CreateSurface(&sd, &ov, nullptr);
        // A refusal is a finding here, not an error, so the probe prints the code and goes on.
        Out("OVERLAY_FLIP", "%08lx", static_cast<unsigned long>(hr));
        if (ov)
            ov->Release();
    }

    // The mode-0 path.
    DDSURFACEDESC2 psd{};
    // A primary surface is described by its caps alone; its size and format are those of the
    // current display mode.
    psd.dwSize = sizeof psd;
    psd.dwFlags = DDSD_CAPS;
    psd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* primary = nullptr;
    hr = dd->CreateSurface(&psd, &primary, nullptr);
    Out("PRIMARY", "%08lx", static_cast<unsigned long>(hr));
    IDirectDrawClipper* clipper = nullptr;
    // hc carries the first failure through the three steps, so the CLIPPER line shows which code
    // stopped the chain. If there is no primary, it holds the result of SetHWnd.
    HRESULT hc = dd->CreateClipper(0, &clipper, nullptr);
    if (SUCCEEDED(hc))
        hc = clipper->SetHWnd(0, wnd);
    if (SUCCEEDED(hc) && primary)
        hc = primary->SetClipper(clipper);
    Out("CLIPPER", "%08lx", static_cast<unsigned long>(hc));
    HRESULT hb, hp;
    IDirectDrawSurface7* back = Plain(dd, 720, 540, &hb);
    IDirectDrawSurface7* pane = Plain(dd, 720, 480, &hp);
    Out("BACKBUFFER", "%08lx", static_cast<unsigned long>(hb));
    Out("PANE", "%08lx", static_cast<unsigned long>(hp));
    // The lines above are already printed, so a run that ends here still shows which surface was
    // refused.
    if (!primary || !back || !pane)
        return 1;

    void* first = Address(pane);
    // Both directions of scaling in one blit: 352 columns widen to 360 while 288 rows shrink to
    // 270.
    RECT dst{0, 0, 360, 270};
    RECT src{0, 0, 352, 288};
    HRESULT hs = back->Blt(&dst, pane, &src, DDBLT_WAIT, nullptr);
    HDC dc = nullptr;
    // The surface stays locked while its device context is out, so ReleaseDC has to come before
    // the next blit from or to it.
    HRESULT hd = back->GetDC(&dc);
    if (SUCCEEDED(hd)) {
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, 5, 2, "Camera", 6);
        back->ReleaseDC(dc);
    }
    Out("STRETCH_BLT", "%08lx", static_cast<unsigned long>(hs));
    Out("BACKBUFFER_DC", "%08lx", static_cast<unsigned long>(hd));
    void* again = Address(pane);
    // The same address before and after the blit counts as stable; a failed first lock gives 0.
    Out("ADDRESS_STABLE", "%d", first && first == again ? 1 : 0);
    POINT org{0, 0};
    // Blits to the primary use screen coordinates. A client origin at (188, 57) gives the
    // rectangle 188, 57, 908, 597.
    ClientToScreen(wnd, &org);
    RECT screen{org.x, org.y, org.x + 720, org.y + 540};
    RECT whole{0, 0, 720, 540};
    Out("PRESENT", "%08lx", static_cast<unsigned long>(primary->Blt(&screen, back, &whole, DDBLT_WAIT, nullptr)));

    // Clocks: the mean step of GetTickCount and of timeGetTime over 20 changes.
    auto step = [](DWORD (*clock)()) {
        // The start is also a clock value, so last - start is the sum of exactly 20 steps: 312 ms
        // in total gives 15.6. Unsigned subtraction keeps this right across a wrap of the counter.
        const DWORD start = clock();
        DWORD last = start;
        for (int seen = 0; seen < 20;) {
            const DWORD now = clock();
            if (now != last) {
                last = now;
                ++seen;
            }
        }
        return (last - start) / 20.0;
    };
    // The lambdas adapt the system functions, which have the Windows calling convention, to the
    // plain function pointer that step takes.
    Out("TICK_STEP_MS", "%.1f %.1f", step([] { return GetTickCount(); }), step([] { return timeGetTime(); }));

    // Loaded at run time, so the probe also starts on a system without this library and then
    // prints "none".
    if (HMODULE dwm = LoadLibraryA("dwmapi.dll")) {
        typedef HRESULT(WINAPI * IsEnabledFn)(BOOL*);
        IsEnabledFn isEnabled =
            reinterpret_cast<IsEnabledFn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
        // The flag keeps this starting value when the function is absent, so it means something
        // only beside a successful result code.
        BOOL on = TRUE;
        const HRESULT r = isEnabled ? isEnabled(&on) : E_FAIL;
        Out("DWM_COMPOSITION", "%08lx %d", static_cast<unsigned long>(r), on ? 1 : 0);
        FreeLibrary(dwm);
    } else {
        Out("DWM_COMPOSITION", "none");
    }

    // Throughput of the mode-0 steps: a pane frame (lock, copy of a 352 x 288
    // picture, unlock, stretch blit into the back buffer) and a whole-window
    // present (back buffer to primary).
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    // Bytes per desktop pixel, 4 at 32 bits. The source picture is allocated for 4, so it is large
    // enough for smaller depths too.
    const int bpp = static_cast<int>(mode.ddpfPixelFormat.dwRGBBitCount / 8);
    std::vector<uint8_t> picture(352 * 288 * 4, 0x5A);
    int frames = 0;
    QueryPerformanceCounter(&a);
    do {
        DDSURFACEDESC2 sd{};
        sd.dwSize = sizeof sd;
        if (FAILED(pane->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr)))
            break;
        // Copied row by row because the surface's pitch may be larger than the 352 * bpp bytes of
        // a picture row.
        for (int y = 0; y < 288; ++y)
            std::memcpy(static_cast<uint8_t*>(sd.lpSurface) + y * sd.lPitch, picture.data() + y * 352 * bpp, 352 * bpp);
        // The blit needs the surface unlocked.
        pane->Unlock(nullptr);
        // Walks the four panes in turn: frames 0 to 3 start at (0, 0), (360, 0), (0, 270) and
        // (360, 270), then it begins again.
        RECT d{(frames % 2) * 360, ((frames / 2) % 2) * 270, (frames % 2) * 360 + 360, ((frames / 2) % 2) * 270 + 270};
        back->Blt(&d, pane, &src, DDBLT_WAIT, nullptr);
        ++frames;
        QueryPerformanceCounter(&b);
    } while (Seconds(a, b, f) < seconds);
    // Divides by the time that really passed, since the last pass may run beyond the requested
    // seconds.
    Out("PANE_FRAMES_PER_S", "%.0f", frames / Seconds(a, b, f));
    int presents = 0;
    QueryPerformanceCounter(&a);
    do {
        primary->Blt(&screen, back, &whole, DDBLT_WAIT, nullptr);
        ++presents;
        QueryPerformanceCounter(&b);
    } while (Seconds(a, b, f) < seconds);
    Out("PRESENTS_PER_S", "%.0f", presents / Seconds(a, b, f));

    pane->Release();
    back->Release();
    primary->Release();
    if (clipper)
        clipper->Release();
    dd->Release();
    DestroyWindow(wnd);
    return 0;
}
