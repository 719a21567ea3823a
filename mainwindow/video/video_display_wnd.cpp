/*
 * Connects a window to the display core: mouse, keys, timer and paint messages become calls on the
 * core, and the core calls back through two adapters, one for window and GDI services and one for
 * lookups at the owner. Decoded pictures come in on engine threads through the static callbacks
 * and go straight to the core. Items to be drawn come back as lists that the GDI painters work
 * through. Attach has to precede Create, since the core receives the configuration when it is
 * constructed there. Work that belongs to the window's thread reaches it as posted messages.
 */
#include "video_display_wnd.h"

#include <cstdio>

#include "mainwindow/video/ddraw_device_win32.h"
#include "viewer_services/recording/record_manager.h"

namespace {

// Posted by presenter threads that met an invalid rectangle.
const UINT kMonitorCheckMessage = WM_APP + 0x21;
// Wakes the window's thread after a present; screenWakePending_ keeps at most one of these
// waiting.
const UINT kScreenUpdatedMessage = WM_APP + 0x22;
const UINT_PTR kRotationTimer = 1;
// Key colour shared by the pen, the brush, the region editor's background and the transparent
// parts of the icons. They have to agree exactly: a rectangle drawn with the key pen and key brush
// is then one even area without a visible border.
const COLORREF kKey = RGB(71, 70, 69);

// Gives the core a plain function returning bool in place of the system call with its own calling
// convention and BOOL result.
bool IsLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }

ZoomRect ToZoom(const RECT& r) { return ZoomRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// Any format outside the four RGB ones is taken as packed YUY2, so a new RGB surface format needs
// its own case here.
int SnapshotLayoutOfSurface(int format)
{
    switch (format) {
    case kSurface555:
        return kSnapshotRgb555;
    case kSurface565:
        return kSnapshotRgb565;
    case kSurfaceRgb24:
        return kSnapshotBgr24;
    case kSurfaceRgb32:
        return kSnapshotBgr32;
    default:
        return kSnapshotYuy2;
    }
}

// ---------------------------------------------------------------- the core's host

class VideoDisplayWnd::Host : public DisplayCoreHost {
public:
    explicit Host(VideoDisplayWnd* w) : w_(w) {}
    void Log(const char* text) override { ::OutputDebugStringA(text); }
    // A null caption gives the system's default title. The call returns only when the user closes
    // the box, so the calling core code waits that long.
    void ShowMessage(const std::string& text, bool errorIcon) override
    {
        ::MessageBoxA(w_->m_hWnd, text.c_str(), nullptr, MB_OK | (errorIcon ? MB_ICONERROR : 0));
    }
    std::string LangText(const char* section, const char* key, const char* def) override
    {
        return w_->config_ ? w_->config_->GetLangString(section, key, def) : std::string(def);
    }
    // The tick count wraps to 0 after about 49.7 days; the difference of two values stays right
    // across the wrap only in unsigned 32-bit arithmetic.
    uint32_t NowMs() override { return ::GetTickCount(); }
    // Posted rather than called, so that OnDisplayChanged, which may rebuild DirectDraw, runs on
    // the window's thread and not on the presenter thread that asked.
    void RequestMonitorCheck() override { ::PostMessageA(w_->m_hWnd, kMonitorCheckMessage, 0, 0); }
    // exchange returns the old value, so only the thread that turns false into true posts. With
    // three presents before the message is taken, the first posts and the other two find the flag
    // set; OnScreenUpdated clears it again.
    void ScreenUpdated() override
    {
        // One message waiting is enough however many presents come first.
        if (!w_->screenWakePending_.exchange(true))
            ::PostMessageA(w_->m_hWnd, kScreenUpdatedMessage, 0, 0);
    }
    void InvalidateAll() override { ::InvalidateRect(w_->m_hWnd, nullptr, FALSE); }
    // The erase flag shows no effect of its own, because OnEraseBkgnd returns TRUE without
    // painting.
    void InvalidatePane(const PaneRect& r) override
    {
        RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
        ::InvalidateRect(w_->m_hWnd, &rc, TRUE);
    }
    // Each DC obtained here has to go back through ReleaseWindowDC on the same thread.
    void* GetWindowDC() override { return ::GetDC(w_->m_hWnd); }
    void ReleaseWindowDC(void* dc) override { ::ReleaseDC(w_->m_hWnd, static_cast<HDC>(dc)); }
    // Reads the whole file or reports false: on a missing file, one larger than 16 MiB, or a short
    // read. An empty file counts as success and leaves an empty vector. The contents of the vector
    // mean something only when the result is true.
    bool ReadLogoFile(std::vector<uint8_t>* bytes) override
    {
        const CString path = SkinInfo::GetModuleDirectory() + "Skin\\QuadLogo.bmp";
        HANDLE h =
            ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const DWORD size = ::GetFileSize(h, nullptr);
        bool ok = size != INVALID_FILE_SIZE && size <= 16u * 1024 * 1024;
        if (ok) {
            bytes->resize(size);
            DWORD got = 0;
            ok = size == 0 || (::ReadFile(h, bytes->data(), size, &got, nullptr) && got == size);
        }
        ::CloseHandle(h);
        return ok;
    }
    void ShowRegionEditor(bool show) override
    {
        if (!w_->regionEditor_.m_hWnd)
            return;
        // The editor is created with an empty rectangle, so it is fitted to the current client
        // area each time before it is shown.
        if (show) {
            CRect client;
            w_->GetClientRect(&client);
            w_->regionEditor_.MoveWindow(&client);
        }
        w_->regionEditor_.ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    void PaintOsd(void* dc, const OsdList& items, int parts, bool overlay) override
    {
        w_->PaintOsd(static_cast<HDC>(dc), items, parts, overlay);
    }
    void PaintPlaybackStamp(void* dc, const OsdText& text, const OsdDot& dot, const PaneRect& pane, bool) override
    {
        w_->PaintStamp(static_cast<HDC>(dc), text, dot, pane);
    }
    void PaintStateIcon(void* dc, const OsdIcon& icon, bool overlay) override
    {
        // The last argument is the opposite of overlay: over the overlay the icon is copied with
        // its own background onto the freshly filled key box, while in a back buffer the
        // key-coloured pixels are left out so the picture stays visible around it.
        w_->PaintIcon(static_cast<HDC>(dc), icon, overlay, !overlay);
    }
    void FillKeyColour(void* dc, int width, int height) override { w_->FillKey(static_cast<HDC>(dc), width, height); }
    // Unix seconds become file time by adding the 11644473600 seconds between 1601 and 1970 and
    // counting in units of 100 ns. For t = 0 this gives 116444736000000000, which is midnight UTC
    // on 1 January 1970.
    void LocalTime(time_t t, LocalClock* out) override
    {
        // Through the system's time-zone rules of that date; thread-safe.
        const ULONGLONG ticks = (static_cast<ULONGLONG>(t) + 11644473600ULL) * 10000000ULL;
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(ticks);
        ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        SYSTEMTIME utc, local;
        // If either conversion fails, out keeps what the caller had put there.
        if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
            return;
        out->year = local.wYear;
        out->month = local.wMonth;
        out->day = local.wDay;
        out->hour = local.wHour;
        out->minute = local.wMinute;
        out->second = local.wSecond;
    }

private:
    VideoDisplayWnd* w_;
};

// Answers the core's questions from the window and its owner. Without an owner, lookups of a
// number give -1 and the others false, so the core sees no camera, slot or clock.
class VideoDisplayWnd::Sources : public DisplaySources {
public:
    explicit Sources(VideoDisplayWnd* w) : w_(w) {}
    // Goes through the window's virtual method, so a derived window's answer reaches the core.
    uint8_t LiveRecordType(int key) override { return w_->LiveRecordType(key); }
    int SelectedCameraKey() override { return w_->owner_ ? w_->owner_->SelectedCameraKey() : -1; }
    int PlaybackSlotOfCell(int cell) override { return w_->owner_ ? w_->owner_->PlaybackSlotOfCell(cell) : -1; }
    bool PlaybackSlotClock(int slot, PlaybackClock* out) override
    {
        return w_->owner_ && w_->owner_->PlaybackSlotClock(slot, out);
    }
    void SetCellPlaybackTime(int cell, time_t t) override
    {
        if (w_->owner_)
            w_->owner_->SetCellPlaybackTime(cell, t);
    }
    bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) override
    {
        return w_->owner_ && w_->owner_->PlaybackCellTitle(cell, name, selectedDay);
    }
    int FocusedPlaybackCell() override { return w_->owner_ ? w_->owner_->FocusedPlaybackCell() : -1; }
    // The one lookup whose answer without an owner is true: the play button then counts as
    // pressed.
    bool PlayButtonPressed() override { return !w_->owner_ || w_->owner_->PlayButtonPressed(); }

private:
    VideoDisplayWnd* w_;
};

// ---------------------------------------------------------------- life

BEGIN_MESSAGE_MAP(VideoDisplayWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_TIMER()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
    ON_MESSAGE(kMonitorCheckMessage, OnMonitorCheck)
    ON_MESSAGE(kScreenUpdatedMessage, OnScreenUpdated)
END_MESSAGE_MAP()

VideoDisplayWnd::VideoDisplayWnd() : host_(new Host(this)), sources_(new Sources(this))
{
    // The first display of the process lists the DirectDraw devices.
    FillDisplayDeviceList();
}

// The configuration lets go of the pane locks first, because TryLock and Unlock use core_ without
// testing it. The core goes next, while the host, sources and factory it was given as raw pointers
// still exist.
VideoDisplayWnd::~VideoDisplayWnd()
{
    if (config_)
        config_->SetPaneLocks(nullptr);
    core_.reset();
}

void VideoDisplayWnd::Attach(ViewerConfig* config, VideoDisplayOwner* owner)
{
    config_ = config;
    owner_ = owner;
}

// With WS_BORDER the client area would begin inside the rectangle that ScreenRect reports.
// CS_DBLCLKS is needed for the window to receive double clicks at all; the two redraw styles
// repaint the whole client area when its size changes.
BOOL VideoDisplayWnd::PreCreateWindow(CREATESTRUCTA& cs)
{
    cs.style &= ~static_cast<LONG>(WS_BORDER);
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(nullptr, IDC_ARROW));
    return cs.lpszClass != nullptr;
}

// The order matters: the window handle comes first because the device factory needs it, then the
// core, then DirectDraw, then the pens, fonts and icons. On a DirectDraw failure the result is
// FALSE although the window and the core already exist.
BOOL VideoDisplayWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                             UINT id, void* context)
{
    if (!CWnd::Create(className, windowName, style, rect, parent, id, context))
        return FALSE;
    // Composition off: DirectDraw's primary then is the screen itself.
    if (HMODULE dwm = ::LoadLibraryA("dwmapi.dll")) {
        // Both functions are looked up at run time, so the program also starts where the library
        // or its entry points are missing; composition is then left alone.
        typedef HRESULT(WINAPI * IsEnabledFn)(BOOL*);
        typedef HRESULT(WINAPI * EnableFn)(UINT);
        IsEnabledFn isEnabled =
            reinterpret_cast<IsEnabledFn>(reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmIsCompositionEnabled")));
        EnableFn enable =
            reinterpret_cast<EnableFn>(reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmEnableComposition")));
        BOOL on = FALSE;
        if (isEnabled && enable && SUCCEEDED(isEnabled(&on)) && on)
            enable(0);
        ::FreeLibrary(dwm);
    }
    factory_ = CreateDirectDrawFactory(m_hWnd);
    // The core takes config_ as it is now; a later Attach would change only the window's own
    // pointer.
    core_.reset(new VideoDisplayCore(host_.get(), factory_.get(), config_, sources_.get()));
    core_->SetLeadByteTest(&IsLeadByte);
    core_->SetWindowRect(ScreenRect());
    if (!core_->CreateDirectDraw(-1, false))
        return FALSE;
    monitor_ = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // If the query fails, the rectangle held so far stays in use.
    if (::GetMonitorInfoA(monitor_, &mi))
        monitorRect_ = mi.rcMonitor;
    core_->SetMonitorRect(ToZoom(monitorRect_));

    selectionPen_.CreatePen(PS_SOLID, 2, RGB(255, 255, 0));
    framePen_.CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    keyPen_.CreatePen(PS_SOLID, 1, kKey);
    keyBrush_.CreateSolidBrush(kKey);
    for (CFont& f : fonts_)
        GetSkinHost()->CreateLangFont(&f, 13, FW_BOLD, ANTIALIASED_QUALITY, 0, "Arial");

    // The class takes the key brush as background, so keyBrush_ must have been created before this
    // point.
    const char* editorClass =
        AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorA(nullptr, IDC_ARROW),
                            static_cast<HBRUSH>(keyBrush_.GetSafeHandle()));
    regionEditor_.CreateEx(0, editorClass, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0);

    SkinInfo* skin = GetSkinHost()->Skin();
    // Slot i holds skin object kIconContinuous + i; PaintIcon subtracts the same base to find it
    // again.
    for (int i = 0; i < 3; ++i)
        if (skin)
            skin->LoadObjectBitmap("MainFrame", kIconContinuous + i, icons_[i]);
    core_->SetZoomLabel(host_->LangText("General", "Zoom", "Zoom"));
    if (config_) {
        // Registered only now that the core exists, since the lock calls go straight to it.
        config_->SetPaneLocks(this);
        // A stored code without panes (2, 10, 153, a hand-edited value) is the
        // 16-pane layout from here on, in the configuration too.
        config_->Layout = DisplayLayoutCode(config_->Layout);
        // Until a double click records another layout, this is the one that leaving the single
        // view returns to.
        layoutBeforeSingleView_ = config_->Layout;
        core_->SetLayoutCode(config_->Layout);
    }
    return TRUE;
}

// The surfaces are released while the window handle is still valid. The guard check comes after
// that and only writes a line to the debugger.
BOOL VideoDisplayWnd::DestroyWindow()
{
    if (core_) {
        core_->ReleaseDirectDraw();
        if (!core_->GuardsIntact())
            ::OutputDebugStringA("slot buffer guard overwritten\n");
    }
    return CWnd::DestroyWindow();
}

// In screen coordinates, unlike the mouse points and pane rectangles, which are relative to the
// client area.
ZoomRect VideoDisplayWnd::ScreenRect() const
{
    RECT r{};
    GetWindowRect(&r);
    return ToZoom(r);
}

BOOL VideoDisplayWnd::InitDirectDraw() { return core_ && core_->InitDirectDraw() ? TRUE : FALSE; }

// Unforced, it acts only when the window has moved to a different monitor; forced, it rebuilds
// even on the same one, as after a change of display mode.
void VideoDisplayWnd::OnDisplayChanged(BOOL forced)
{
    // A request that arrives during a rebuild is dropped, not queued.
    if (!core_ || core_->Rebuilding())
        return;
    if (!forced && !monitor_)
        return;
    HMONITOR now = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
    if (!forced && now == monitor_)
        return;
    monitor_ = now;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfoA(now, &mi))
        monitorRect_ = mi.rcMonitor;
    core_->SetMonitorRect(ToZoom(monitorRect_));
    const int index = FindDisplayDevice(now);
    // When no display device matches the monitor, the existing surfaces stay. The monitor has
    // already been recorded, so unforced checks do nothing more until the window moves to another
    // one.
    if (index < 0)
        return;
    core_->RebuildDirectDraw(index);
}

LRESULT VideoDisplayWnd::OnMonitorCheck(WPARAM, LPARAM)
{
    OnDisplayChanged(FALSE);
    return 0;
}

// ---------------------------------------------------------------- frames

void VideoDisplayWnd::OnLiveFrame(uintptr_t key, uint16_t width, uint16_t height, const I420Picture* picture,
                                  uintptr_t display, uint32_t)
{
    // The engine's user parameter is the window itself, so the window must outlive the last
    // callback. Frames that come before the core exists are dropped.
    VideoDisplayWnd* w = reinterpret_cast<VideoDisplayWnd*>(display);
    if (w && w->core_)
        w->core_->OnLiveFrame(static_cast<int>(key), width, height, picture);
}

void VideoDisplayWnd::OnPlaybackFrame(uintptr_t cell, uint16_t width, uint16_t height, const I420Picture* picture,
                                      uintptr_t display, uint32_t)
{
    VideoDisplayWnd* w = reinterpret_cast<VideoDisplayWnd*>(display);
    // Going through the signed type keeps negative cells: -1 carried as all one bits comes out as
    // -1 again.
    if (w && w->core_)
        w->core_->OnPlaybackFrame(static_cast<int>(static_cast<intptr_t>(cell)), width, height, picture);
}

// ---------------------------------------------------------------- painting

void VideoDisplayWnd::OnPaint()
{
    // Constructed even without a core, because this is what validates the update region; otherwise
    // the system would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (core_)
        core_->Paint(dc.m_hDC, ScreenRect());
}

// Rectangle leaves out the right and bottom edges, so the pixels 0 to width - 1 and 0 to height -
// 1 are covered. The previous pen and brush go back into the DC, which belongs to the caller.
void VideoDisplayWnd::FillKey(HDC dc, int width, int height)
{
    HGDIOBJ oldPen = ::SelectObject(dc, keyPen_.GetSafeHandle());
    HGDIOBJ oldBrush = ::SelectObject(dc, keyBrush_.GetSafeHandle());
    ::Rectangle(dc, 0, 0, width, height);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
}

void VideoDisplayWnd::PaintText(HDC dc, const OsdText& t, bool overlay)
{
    // Filling the key box wipes the text drawn there before. Time texts skip it; PaintStamp clears
    // their background with a key-coloured bitmap instead.
    if (overlay && t.kind != kOsdTime) {
        HGDIOBJ oldPen = ::SelectObject(dc, keyPen_.GetSafeHandle());
        HGDIOBJ oldBrush = ::SelectObject(dc, keyBrush_.GetSafeHandle());
        ::Rectangle(dc, t.keyBox.left, t.keyBox.top, t.keyBox.right, t.keyBox.bottom);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    HGDIOBJ oldFont = ::SelectObject(dc, fonts_[t.font].GetSafeHandle());
    // The alignment decides what t.x means: the right edge, the centre or the left edge of the
    // text. t.y is its top in each case.
    const UINT align = (t.align == kAlignRight ? TA_RIGHT : t.align == kAlignCentre ? TA_CENTER : TA_LEFT) | TA_TOP;
    const UINT oldAlign = ::SetTextAlign(dc, align);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const int n = static_cast<int>(t.text.size());
    ::SetTextColor(dc, RGB(0, 0, 0));
    // Black copies at the eight neighbouring positions form an outline that keeps the text
    // readable on bright pictures. For a text at (10, 20) they lie at x 9 to 11 and y 19 to 21;
    // the centre is skipped and receives the coloured text last.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                ::TextOutA(dc, t.x + dx, t.y + dy, t.text.c_str(), n);
    ::SetTextColor(dc, static_cast<COLORREF>(t.colour));
    ::TextOutA(dc, t.x, t.y, t.text.c_str(), n);
    ::SetBkMode(dc, oldMode);
    ::SetTextAlign(dc, oldAlign);
    ::SelectObject(dc, oldFont);
}

void VideoDisplayWnd::PaintIcon(HDC dc, const OsdIcon& icon, bool overlay, bool transparent)
{
    if (overlay) {
        HGDIOBJ oldPen = ::SelectObject(dc, keyPen_.GetSafeHandle());
        HGDIOBJ oldBrush = ::SelectObject(dc, keyBrush_.GetSafeHandle());
        ::Rectangle(dc, icon.keyBox.left, icon.keyBox.top, icon.keyBox.right, icon.keyBox.bottom);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    // The key box has been filled by now, so over the overlay an object outside the three icons
    // simply removes the icon shown before. With the skin objects 2 to 4, object 3 gives index 1.
    const int i = icon.object - kIconContinuous;
    if (i < 0 || i > 2 || !icons_[i].HasBitmap())
        return;
    HDC mem = ::CreateCompatibleDC(dc);
    if (!mem)
        return;
    HGDIOBJ old = ::SelectObject(mem, icons_[i].m_bitmap.GetSafeHandle());
    // Pixels in the key colour are left out here, whereas the plain copy below brings the icon's
    // background along.
    if (transparent)
        ::TransparentBlt(dc, icon.x, icon.y, kIconSize, kIconSize, mem, 0, 0, kIconSize, kIconSize, kKey);
    else
        ::BitBlt(dc, icon.x, icon.y, kIconSize, kIconSize, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

// The bitmap spans the right two thirds of the pane, moved 5 pixels left. For a 300 by 200 pane at
// (0, 0) it is 200 wide and 15 high and lands at (95, 180); the text's x of 197 inside it becomes
// 292 on the window.
void VideoDisplayWnd::PaintStamp(HDC dc, const OsdText& t, const OsdDot& dot, const PaneRect& pane)
{
    // Over the overlay: composed on the key colour in a small bitmap, copied
    // with one blit so that the old time goes with it.
    const int bw = pane.w - pane.w / 3, bh = 15;
    HDC mem = ::CreateCompatibleDC(dc);
    HBITMAP bmp = mem ? ::CreateCompatibleBitmap(dc, bw, bh) : nullptr;
    // If the memory DC or the bitmap cannot be made, the time is left out but the dot is still
    // drawn.
    if (mem && bmp) {
        HGDIOBJ old = ::SelectObject(mem, bmp);
        FillKey(mem, bw, bh);
        // A copy, because the position has to change from window to bitmap coordinates while the
        // caller's item stays as it is.
        OsdText local = t;
        local.x = bw - 3;
        local.y = 0;
        // Overlay is false because the bitmap is already filled with the key colour.
        PaintText(mem, local, false);
        ::BitBlt(dc, pane.x + pane.w / 3 - 5, pane.y + pane.h - 20, bw, bh, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
    }
    // Deleted only after the old bitmap is back in the DC; GDI does not delete a bitmap that is
    // still selected.
    if (bmp)
        ::DeleteObject(bmp);
    if (mem)
        ::DeleteDC(mem);
    HPEN pen = ::CreatePen(PS_SOLID, 1, dot.colour);
    HBRUSH brush = ::CreateSolidBrush(dot.colour);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    ::Ellipse(dc, dot.box.left, dot.box.top, dot.box.right, dot.box.bottom);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(brush);
    ::DeleteObject(pen);
}

// parts is a bit mask, so one kind of item can be redrawn without the others; whatever is not
// asked for stays untouched.
void VideoDisplayWnd::PaintOsd(HDC dc, const OsdList& items, int parts, bool overlay)
{
    auto frames = [&] {
        if (!(parts & DisplayCoreHost::kPartFrames))
            return;
        HGDIOBJ old = ::SelectObject(dc, framePen_.GetSafeHandle());
        auto outline = [dc](const PaneRect& r) {
            // The first corner is repeated to close the outline. The right edge lies at x + w, so
            // panes that touch share a line: with widths of 320 at x 0 and 320, both draw at 320.
            POINT pts[5] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}, {r.x, r.y}};
            ::Polyline(dc, pts, 5);
        };
        for (const PaneRect& r : items.frames)
            outline(r);
        // The selection comes after the plain frames so that its colour covers the edges it shares
        // with neighbours.
        if (items.hasSelection) {
            ::SelectObject(dc, selectionPen_.GetSafeHandle());
            outline(items.selection);
        }
        ::SelectObject(dc, old);
    };
    // Over the overlay the frames go first, under the texts; in a back
    // buffer last, over the pictures' edges.
    if (overlay)
        frames();
    for (const OsdText& t : items.texts) {
        // A text that is neither a title nor a time belongs to the zoom part.
        const int part = t.kind == kOsdTitle ? DisplayCoreHost::kPartTitles
            : t.kind == kOsdTime             ? DisplayCoreHost::kPartTimes
                                             : DisplayCoreHost::kPartZoom;
        if (parts & part)
            PaintText(dc, t, overlay);
    }
    if (parts & DisplayCoreHost::kPartIcons)
        for (const OsdIcon& ic : items.icons)
            PaintIcon(dc, ic, overlay, true);
    // The dots go with the times, so both are redrawn by the same request.
    if (parts & DisplayCoreHost::kPartTimes)
        for (const OsdDot& d : items.dots) {
            HPEN pen = ::CreatePen(PS_SOLID, 1, d.colour);
            HBRUSH brush = ::CreateSolidBrush(d.colour);
            HGDIOBJ oldPen = ::SelectObject(dc, pen);
            HGDIOBJ oldBrush = ::SelectObject(dc, brush);
            ::Ellipse(dc, d.box.left, d.box.top, d.box.right, d.box.bottom);
            ::SelectObject(dc, oldBrush);
            ::SelectObject(dc, oldPen);
            ::DeleteObject(brush);
            ::DeleteObject(pen);
        }
    if (!overlay)
        frames();
}

void VideoDisplayWnd::DrawCameraStateIcon(int key, int icon, CDC* dc)
{
    if (core_)
        core_->DrawCameraStateIcon(key, icon, dc ? dc->m_hDC : nullptr);
}

// A slot number is reduced to its place on a page: with 4 panes, slot 6 invalidates pane 2.
// Numbers outside the slots are ignored.
void VideoDisplayWnd::InvalidatePane(int index)
{
    if (!core_ || index < 0 || index >= kDisplaySlots)
        return;
    const PaneRect r = core_->WindowPaneRect(index % core_->PaneCount());
    RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
    ::InvalidateRect(m_hWnd, &rc, TRUE);
}

// ---------------------------------------------------------------- layout, zoom, rotation

void VideoDisplayWnd::SetLayoutCode(int code)
{
    core_->SetLayoutCode(code);
    SetFocus();
}

void VideoDisplayWnd::ZoomStep(BOOL in)
{
    // The focus moves here only when the core reports that the step was made.
    if (core_->ZoomStep(in != FALSE))
        SetFocus();
}

void VideoDisplayWnd::ToggleRotation()
{
    if (rotationOn_) {
        KillTimer(kRotationTimer);
        rotationOn_ = false;
        return;
    }
    // The dialog is modal and comes first, so the interval read below is the one just chosen.
    if (owner_)
        owner_->ShowRotationIntervalDialog();
    rotationOn_ = true;
    const int seconds = config_ ? config_->RotationInterval : 10;
    // An interval of zero or less becomes one second, that is 1000 ms.
    SetTimer(kRotationTimer, static_cast<UINT>(seconds > 0 ? seconds : 1) * 1000u);
}

void VideoDisplayWnd::OnTimer(UINT_PTR id)
{
    if (id == kRotationTimer) {
        // The button is checked at each tick instead of the window being told of its release, so
        // the timer is stopped at the next tick.
        if (!owner_ || !owner_->RotationButtonPressed()) {
            KillTimer(kRotationTimer);
            rotationOn_ = false;
        }
        core_->NextPage(true);
    }
    Default();
}

// Does nothing outside full screen, which lets Escape and the right button call it without a check
// of their own.
void VideoDisplayWnd::LeaveFullScreen()
{
    if (!owner_ || !owner_->IsFullScreen())
        return;
    core_->ResetZoom();
    owner_->SetFullScreen(false);
}

// The keys are acted on but not consumed; each message still goes on to the base class.
BOOL VideoDisplayWnd::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && core_) {
        switch (msg->wParam) {
        case VK_ESCAPE:
            LeaveFullScreen();
            break;
        case VK_LEFT:
            NextPage(FALSE);
            break;
        case VK_RIGHT:
            NextPage(TRUE);
            break;
        case VK_UP:
            ZoomStep(TRUE);
            break;
        case VK_DOWN:
            ZoomStep(FALSE);
            break;
        default:
            break;
        }
    }
    return CWnd::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- mouse

LRESULT VideoDisplayWnd::OnMouseWheel(WPARAM wp, LPARAM)
{
    // The rotation is a signed value in the high word: one notch back is -120, which would read as
    // 65416 without the cast. Each message makes one step, however far the wheel turned.
    ZoomStep(static_cast<short>(HIWORD(wp)) > 0);
    return 0;
}

void VideoDisplayWnd::OnLButtonDown(UINT, CPoint p)
{
    if (!core_)
        return;
    // In the single view a press can only start panning, and only when zoomed in. The capture
    // keeps the moves and the release coming when the pointer leaves the window.
    if (core_->Layout() == kLayout1x1) {
        if (core_->ZoomLevel() <= kZoomWhole)
            return;
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
        dragState_ = 1;
        SetCapture();
        lastMouse_ = p;
        SetFocus();
        return;
    }
    ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
    // Stored plus one so that 0 can mean no drag: pane 0 gives 1, pane 5 gives 6. Panning also
    // uses 1; the layout tells the two apart.
    dragState_ = core_->PaneFromPoint(p.x, p.y) + 1;
    SetCapture();
}

void VideoDisplayWnd::OnMouseMove(UINT, CPoint p)
{
    if (!core_ || !dragState_ || core_->Layout() != kLayout1x1 || core_->ZoomLevel() <= kZoomWhole)
        return;
    // Old position minus new: moving the mouse from x 100 to 110 passes -10. lastMouse_ then
    // advances, so each move passes only its own distance.
    core_->ZoomPan(lastMouse_.x - p.x, lastMouse_.y - p.y);
    lastMouse_ = p;
}

void VideoDisplayWnd::OnLButtonUp(UINT, CPoint p)
{
    if (!core_)
        return;
    if (core_->Layout() == kLayout1x1) {
        dragState_ = 0;
        ReleaseCapture();
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
        return;
    }
    // Negative when the button is released outside the panes, which the code below treats as a
    // drop onto something else.
    const int target = core_->PaneFromPoint(p.x, p.y);
    const bool playback = core_->GetDisplayMode() == kDisplayPlayback;
    if (dragState_) {
        const int source = dragState_ - 1;
        dragState_ = 0;
        ReleaseCapture();
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
        if (source >= 0 && source < kDisplaySlots && owner_) {
            CPoint screen = p;
            ClientToScreen(&screen);
            if (playback) {
                // A filled source gives its store to the target; an empty one takes the target's.
                // If cell 2 is empty and is dragged onto cell 5 holding store 7, cell 2 is
                // assigned store 7.
                const int store = owner_->PlaybackCellStore(source);
                if (target < 0)
                    owner_->DropCameraAt(screen, store);
                else if (target != source)
                    store >= 0 ? owner_->AssignPlaybackSlot(target, store)
                               : owner_->AssignPlaybackSlot(source, owner_->PlaybackCellStore(target));
            } else if (config_) {
                // For live panes an empty source dropped on another pane changes nothing.
                const std::string mac = config_->GetLayoutSlot(source);
                if (target < 0)
                    owner_->DropCameraAt(screen, config_->KeyOfMac(mac));
                else if (target != source && !mac.empty())
                    owner_->AssignLiveSlot(target, mac);
            }
        }
    }
    // Selection follows every release outside the single view, a drop included, and is read after
    // the assignment above. Live, an empty pane or a point outside selects -1; in playback only a
    // cell with the selected day is selected.
    if (owner_) {
        if (playback) {
            std::string name;
            bool selectedDay = false;
            if (target >= 0 && owner_->PlaybackCellTitle(target, &name, &selectedDay) && selectedDay)
                owner_->SelectPlaybackCell(target);
        } else if (config_) {
            const std::string mac = target >= 0 ? config_->GetLayoutSlot(target) : std::string();
            owner_->SelectCamera(mac.empty() ? -1 : config_->KeyOfMac(mac));
        }
    }
    DrawPaneFrames();
    SetFocus();
}

void VideoDisplayWnd::OnLButtonDblClk(UINT, CPoint p)
{
    if (!core_ || !owner_)
        return;
    // The current layout is remembered before the owner switches to one pane, and the page is set
    // after the switch so that it shows the pane that was clicked.
    if (core_->Layout() != kLayout1x1) {
        const int position = core_->PaneFromPoint(p.x, p.y);
        layoutBeforeSingleView_ = core_->Layout();
        owner_->SetLayout(kLayout1x1);
        core_->SetPage(DisplayPage{position, position});
    } else {
        // The pane shown alone is read before the layout changes, while PaneCount is read after
        // it. With pane 6 shown and a return to 4 panes, the page chosen is the one of four that
        // holds pane 6.
        const int previousFirst = core_->Page().first;
        owner_->SetLayout(layoutBeforeSingleView_);
        core_->SetPage(PageHolding(previousFirst, core_->PaneCount()));
    }
    Invalidate(FALSE);
    // The release that ends the double click still follows; with no drag recorded it cannot be
    // taken for a drop.
    dragState_ = 0;
}

void VideoDisplayWnd::OnRButtonDown(UINT flags, CPoint p)
{
    Default();
    LeaveFullScreen();
}
