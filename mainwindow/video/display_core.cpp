/*
 * Takes camera and playback pictures, keeps the latest one per slot, copies it into an off-screen
 * pane surface and brings the panes to the screen through an overlay or a back buffer, with titles
 * and icons on top. CreateDirectDraw and then InitDirectDraw must succeed before frames are
 * accepted; phase_ records how far that has come. A slot's picture is guarded by its slot lock,
 * and the view state and surfaces by present_. A thread that needs both takes the slot lock first;
 * code already holding present_ may only try a slot lock.
 */
#include "display_core.h"

#include <cstdio>
#include <cstring>

#include "viewer_services/config/viewer_config.h"

namespace {

// Shortest gap between timed whole-window presents in PresentSlot. The comparison there is strict,
// so 33 ms is not yet enough and 34 ms is.
constexpr uint32_t kFullPresentMs = 33;

// Decides which result names Msg appends to a message. DDERR_GENERIC or DDERR_SURFACELOST, for
// example, is not in the list, so such a message shows only its fixed text.
bool NamedForMessages(const char* name)
{
    static const char* const kNames[] = {
        "DDERR_OUTOFMEMORY",      "DDERR_INVALIDPARAMS",         "DDERR_INCOMPATIBLEPRIMARY",
        "DDERR_INVALIDCAPS",      "DDERR_INVALIDOBJECT",         "DDERR_INVALIDPIXELFORMAT",
        "DDERR_NOALPHAHW",        "DDERR_NOCOOPERATIVELEVELSET", "DDERR_NOEXCLUSIVEMODE",
        "DDERR_NOFLIPHW",         "DDERR_NOOVERLAYHW",           "DDERR_NOZBUFFERHW",
        "DDERR_OUTOFVIDEOMEMORY", "DDERR_NODIRECTDRAWHW",        "DDERR_PRIMARYSURFACEALREADYEXISTS",
        "DDERR_NOEMULATION",      "DDERR_UNSUPPORTEDMODE",       "DDERR_NOMIPMAPHW"};
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// The diagnostic line of a failed flip, "" for results it does not name.
const char* FlipDiagnostic(const char* name)
{
    static const char* const kPairs[][2] = {{"DDERR_GENERIC", "DDERR_GENERIC  :"},
                                            {"DDERR_UNSUPPORTED", "DDERR_UNSUPPORTED :"},
                                            {"DDERR_INVALIDPARAMS", "DDERR_INVALIDPARAMS  :"},
                                            {"DDERR_INVALIDOBJECT", "DDERR_INVALIDOBJECT : "},
                                            {"DDERR_NOFLIPHW", "DDERR_NOFLIPHW  :"},
                                            {"DDERR_SURFACEBUSY", "DDERR_SURFACEBUSY  :"},
                                            {"DDERR_WASSTILLDRAWING", "DDERR_WASSTILLDRAWING :"},
                                            {"DDERR_NOTFLIPPABLE", "DDERR_NOTFLIPPABLE :"},
                                            {"DDERR_SURFACELOST", "DDERR_SURFACELOST :"}};
    for (const auto& p : kPairs)
        if (std::strcmp(p[0], name) == 0)
            return p[1];
    return "";
}

// Turns position and size into edges, with right and bottom exclusive: x 100 and w 50 become left
// 100 and right 150.
ZoomRect ToZoom(const PaneRect& r) { return ZoomRect{r.x, r.y, r.x + r.w, r.y + r.h}; }

ZoomRect Intersect(const ZoomRect& a, const ZoomRect& b)
{
    ZoomRect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
               a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

}  // namespace

// Creates no DirectDraw object. The four pointers are not owned; factory, config and sources are
// tested before use and may be null, but host is called unchecked. It must also outlive this
// object, because the destructor logs through it.
VideoDisplayCore::VideoDisplayCore(DisplayCoreHost* host, DisplayDeviceFactory* factory, ViewerConfig* config,
                                   DisplaySources* sources)
    : host_(host), factory_(factory), config_(config), sources_(sources)
{
    for (int i = 0; i < kDisplaySlots; ++i) {
        playTime_[i] = 0;
        playMs_[i] = 0;
        playType_[i] = 0;
    }
}

VideoDisplayCore::~VideoDisplayCore() { ReleaseDirectDraw(); }

std::string VideoDisplayCore::Msg(const char* text, const DdResult& r) const
{
    std::string m = text;
    if (r.name && NamedForMessages(r.name))
        m += r.name;
    return m;
}

// Changes only the window rectangle and client size. The pane rectangles still belong to the old
// size until ComputePaneRects runs.
void VideoDisplayCore::SetWindowRect(const ZoomRect& screen)
{
    std::lock_guard<std::mutex> l(present_);
    view_.windowRect = screen;
    view_.clientWidth = screen.Width();
    view_.clientHeight = screen.Height();
}

ZoomRect VideoDisplayCore::WindowRect() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.windowRect;
}

// ---------------------------------------------------------------- set-up

bool VideoDisplayCore::CreateDirectDraw(int monitorIndex, bool withSurfaces)
{
    // Device and primary are built in locals and moved into the members under present_ only when
    // both exist, so a presenting thread never finds one without the other. A failure releases
    // whatever an earlier set-up had left.
    DdResult r;
    std::unique_ptr<DisplayDevice> device = factory_ ? factory_->Create(monitorIndex, &r) : nullptr;
    if (!device) {
        host_->Log("Fail_Direct_Init\n");
        ReleaseDirectDraw();
        return false;
    }
    std::unique_ptr<DisplaySurface> primary = device->CreateSurface(SurfaceKind::kPrimary, 0, 0, &r);
    if (!primary) {
        host_->Log("Fail_Direct_Init\n");
        host_->ShowMessage(Msg("failed create primary surface", r), false);
        ReleaseDirectDraw();
        return false;
    }
    {
        std::lock_guard<std::mutex> l(present_);
        caps_ = device->Caps();
        desktop_ = device->Desktop();
        device_ = std::move(device);
        primary_ = std::move(primary);
    }
    monitorIndex_ = monitorIndex;
    phase_ = kObjects;
    // The return value covers only the device and primary. Whether the remaining surfaces were
    // made shows in phase_, which is kSurfaces after a successful InitDirectDraw and kReleased
    // after a failed one.
    if (withSurfaces)
        InitDirectDraw();
    host_->Log("CreateDDrawobject\n");
    return true;
}

bool VideoDisplayCore::InitDirectDraw()
{
    // Works only on a device that has been created but has no surfaces yet, so a second call
    // returns false and changes nothing.
    if (phase_.load() != kObjects)
        return false;
    bool ok;
    {
        // The lock must end with this block, because CreatePaneSurfaces and ComputePaneRects lock
        // present_ themselves and the mutex is not recursive.
        std::lock_guard<std::mutex> l(present_);
        ok = CreateOverlay();
        if (!ok) {
            host_->Log("overlay not support\n");
            ok = CreateBackBuffer();
        }
    }
    if (!ok) {
        host_->ShowMessage(
            host_->LangText("General", "Err_FailedDDrawsurface", "Error : can't create Direct Draw surface."), true);
        ReleaseDirectDraw();
        return false;
    }
    if (!CreatePaneSurfaces()) {
        host_->ShowMessage(
            host_->LangText("General", "Err_CreateOverlay", "Error Create Display surface - InitMiscSurface()"), false);
        ReleaseDirectDraw();
        return false;
    }
    ComputePaneRects();
    // Set last: from here on other threads may present, so the surfaces and pane rectangles have
    // to be complete.
    phase_ = kSurfaces;
    host_->InvalidateAll();
    return true;
}

// Presentation lock held.
bool VideoDisplayCore::CreateOverlay()
{
    // The overlay has a fixed size and is stretched to the window, so an overlay without
    // stretching is of no use here. A false result sends InitDirectDraw on to the back buffer.
    if (!device_ || desktop_.bitCount < 32 || !caps_.overlay || !caps_.overlayStretch)
        return false;
    DdResult r;
    overlaySource_ = ZoomRect{0, 0, kOverlayWidth, kOverlayHeight};
    // Kept local until the overlay is complete, so a failed attempt leaves mode_ and format_
    // untouched. The flipping chain is tried first, then a single overlay surface.
    int mode = kModeFlippingOverlay;
    overlay_ = device_->CreateSurface(SurfaceKind::kOverlayFlipping, kOverlayWidth, kOverlayHeight, &r);
    if (!overlay_) {
        host_->Log(("failed create Overlay surface(System) " + std::string(r.name)).c_str());
        mode = kModeOverlay;
        overlay_ = device_->CreateSurface(SurfaceKind::kOverlay, kOverlayWidth, kOverlayHeight, &r);
        if (!overlay_) {
            host_->Log(("failed create Overlay surface(no filp) " + std::string(r.name)).c_str());
            return false;
        }
    }
    overlayHow_ = OverlaySettings();
    overlayHow_.colourKey = caps_.destColourKeyOverlay;
    SurfaceMemory m;
    if (!overlay_->Lock(&m).ok()) {
        overlay_.reset();
        return false;
    }
    // Fills the overlay with black. Four bytes hold two pixels as Y U Y V, where luma 16 and
    // chroma 128 mean black; x = 2 therefore writes bytes 4 to 7. Rows are found by pitch, since
    // they may be padded.
    for (int y = 0; y < m.height; ++y) {
        uint8_t* row = m.bits + static_cast<size_t>(y) * m.pitch;
        for (int x = 0; x + 1 < m.width; x += 2) {
            row[x * 2 + 0] = 16;
            row[x * 2 + 1] = 128;
            row[x * 2 + 2] = 16;
            row[x * 2 + 3] = 128;
        }
    }
    if (!overlay_->Unlock().ok()) {
        overlay_.reset();
        return false;
    }
    if (mode == kModeFlippingOverlay) {
        backBuffer_ = overlay_->AttachedBackBuffer(&r);
        if (!backBuffer_) {
            overlay_.reset();
            return false;
        }
    }
    mode_ = mode;
    format_ = kSurfaceYuy2;
    return true;
}

// Presentation lock held.
bool VideoDisplayCore::CreateBackBuffer()
{
    // Set before anything can fail, because CreatePaneSurfaces chooses the pane format by mode_.
    mode_ = kModeBackBuffer;
    if (!device_)
        return false;
    if (!device_->AttachClipper(primary_.get()).ok())
        return false;
    DdResult r;
    // The back buffer gets the size of the window, which is why Paint rebuilds the surfaces when
    // the window rectangle changes.
    backBuffer_ =
        device_->CreateSurface(SurfaceKind::kDesktopPlain, view_.windowRect.Width(), view_.windowRect.Height(), &r);
    if (!backBuffer_) {
        host_->ShowMessage(Msg("failed create Backbuffer surface ", r), false);
        return false;
    }
    format_ = SurfaceFormatOfDesktop(desktop_.bitCount, desktop_.red, desktop_.green, desktop_.blue, format_.load());
    void* dc = nullptr;
    if (backBuffer_->GetDC(&dc).ok()) {
        host_->FillKeyColour(dc, view_.windowRect.Width(), view_.windowRect.Height());
        backBuffer_->ReleaseDC(dc);
    }
    return true;
}

bool VideoDisplayCore::CreatePaneSurfaces()
{
    {
        std::lock_guard<std::mutex> l(present_);
        // A surface is made for each possible pane, not just for those of the current layout, so a
        // layout change needs no new surfaces.
        for (int i = 0; i < kMaxPanes; ++i) {
            DdResult r;
            const bool yuy2 = mode_.load() != kModeBackBuffer;
            panes_[i] = device_->CreateSurface(yuy2 ? SurfaceKind::kYuy2Plain : SurfaceKind::kDesktopPlain, kSlotWidth,
                                               kSlotHeight, &r);
            if (panes_[i])
                continue;
            if (yuy2 && r.status == DdStatus::kInvalidPixelFormat) {
                // No off-screen YUY2 here: present through a back buffer in the
                // desktop format, every pane surface included.
                for (int k = 0; k < i; ++k)
                    panes_[k].reset();
                backBuffer_.reset();
                overlay_.reset();
                if (!CreateBackBuffer())
                    return false;
                // The loop's increment brings i back to 0, so the surfaces are made anew from the
                // first. mode_ is now kModeBackBuffer and yuy2 false, so this restart cannot
                // happen twice.
                i = -1;
                continue;
            }
            host_->ShowMessage(Msg("failed create Blitting surface ", r), false);
            return false;
        }
        // A trial lock of each surface reveals during set-up one that can be created but not
        // written.
        for (int i = 0; i < kMaxPanes; ++i) {
            SurfaceMemory m;
            if (!panes_[i]->Lock(&m).ok() || !panes_[i]->Unlock().ok())
                return false;
        }
    }
    // Runs after present_ is released, because FillSlotWithLogo takes slot locks and those come
    // before present_ in the lock order.
    LoadLogo();
    for (int i = 0; i < kDisplaySlots; ++i)
        FillSlotWithLogo(i);
    return true;
}

void VideoDisplayCore::LoadLogo()
{
    const int format = format_.load();
    host_->Log(format == kSurfaceYuy2 ? "from RGB file to YUV surface\n" : "from RGB file to RGB surface\n");
    std::vector<uint8_t> file, bgr;
    // logo_ is always kept in the format named by logoFormat_. A new format first gives a zeroed
    // buffer of four bytes per pixel, so if the file cannot be read or decoded, PresentAll still
    // has memory to copy for empty panes.
    if (logoFormat_ != format) {
        logo_.assign(static_cast<size_t>(kLogoWidth) * kLogoHeight * 4, 0);
        logoFormat_ = format;
    }
    if (!host_->ReadLogoFile(&file) || !DecodeLogoBitmap(file.data(), file.size(), &bgr))
        return;
    ConvertBgrPicture(bgr.data(), kLogoWidth, kLogoHeight, format, logo_.data());
}

void VideoDisplayCore::FillSlotWithLogo(int slot)
{
    std::lock_guard<std::mutex> l(slotLocks_[slot]);
    if (!logo_.empty())
        slots_[slot].Put(logo_.data(), kLogoWidth, kLogoHeight, logoFormat_);
}

void VideoDisplayCore::ReleaseDirectDraw()
{
    // Holding the slot locks waits out frames that are being written or presented, and later ones
    // find phase_ changed. The caller must hold neither a slot lock nor present_, or this
    // deadlocks.
    for (auto& m : slotLocks_)
        m.lock();
    {
        std::lock_guard<std::mutex> l(present_);
        host_->Log("FreeDDrawObjects\n");
        phase_ = kReleased;
        ReleaseSurfacesLocked();
    }
    for (auto& m : slotLocks_)
        m.unlock();
}

void VideoDisplayCore::ReleaseSurfacesLocked()
{
    // Order matters: the surfaces go first and the device that created them last. Needs present_
    // held.
    backBuffer_.reset();
    overlay_.reset();
    for (auto& p : panes_)
        p.reset();
    primary_.reset();
    device_.reset();
}

void VideoDisplayCore::RebuildDirectDraw(int monitorIndex)
{
    // A call that arrives during a rebuild returns at once without waiting for it. While the flag
    // is set, incoming frames, overlay updates and ClearPane are turned away.
    if (rebuilding_.exchange(1))
        return;
    ReleaseDirectDraw();
    CreateDirectDraw(monitorIndex, true);
    host_->InvalidateAll();
    rebuilding_ = 0;
}

bool VideoDisplayCore::GuardsIntact() const
{
    for (const auto& s : slots_)
        if (!s.GuardIntact())
            return false;
    return true;
}

// ---------------------------------------------------------------- view state

void VideoDisplayCore::SetLayoutCode(int code)
{
    {
        std::lock_guard<std::mutex> l(present_);
        view_.layout = DisplayLayoutCode(code);
        view_.paneCount = LayoutPaneCount(view_.layout);
        view_.zoom.level = kZoomWhole;
        // A new layout starts at the first page: with 16 panes that is positions 0 to 15.
        view_.page = DisplayPage{0, view_.paneCount - 1};
        // Copies of the page limits that OnLiveFrame reads without present_. Code that changes
        // view_.page must update them too, as SetPage does.
        pageFirst_ = view_.page.first;
        pageLast_ = view_.page.last;
    }
    host_->InvalidateAll();
}

int VideoDisplayCore::Layout() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.layout;
}

int VideoDisplayCore::PaneCount() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.paneCount;
}

DisplayPage VideoDisplayCore::Page() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.page;
}

void VideoDisplayCore::SetPage(const DisplayPage& page)
{
    std::lock_guard<std::mutex> l(present_);
    view_.page = page;
    pageFirst_ = page.first;
    pageLast_ = page.last;
}

int VideoDisplayCore::ZoomLevel() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.zoom.level;
}

void VideoDisplayCore::ResetZoom()
{
    {
        std::lock_guard<std::mutex> l(present_);
        view_.zoom.level = kZoomWhole;
    }
    host_->InvalidateAll();
}

ZoomRect VideoDisplayCore::ZoomSource() const
{
    std::lock_guard<std::mutex> l(present_);
    return view_.zoom.source;
}

void VideoDisplayCore::ComputePaneRects()
{
    std::lock_guard<std::mutex> l(present_);
    ComputePaneRectsLocked();
}

void VideoDisplayCore::ComputePaneRectsLocked()
{
    // The same layout is worked out twice, in window pixels and in the overlay's fixed size. A
    // pane has the same index in both arrays: back-buffer blits, on-screen items and mouse hits
    // use windowPanes, while blits into an overlay use overlayPanes.
    LayoutPaneRects(view_.layout, view_.clientWidth, view_.clientHeight, view_.windowPanes);
    LayoutPaneRects(view_.layout, kOverlayWidth, kOverlayHeight, view_.overlayPanes);
}

PaneRect VideoDisplayCore::WindowPaneRect(int pane) const
{
    std::lock_guard<std::mutex> l(present_);
    return pane >= 0 && pane < kMaxPanes ? view_.windowPanes[pane] : PaneRect();
}

int VideoDisplayCore::PaneFromPoint(int x, int y) const
{
    std::lock_guard<std::mutex> l(present_);
    const int i = PaneIndexAt(view_.windowPanes, view_.paneCount, x, y);
    // The result is a position across pages, not a pane index: pane 3 on a page that starts at 16
    // gives 19.
    return i < 0 ? -1 : view_.page.first + i;
}

void VideoDisplayCore::NextPage(bool forward)
{
    const DisplayPage from = Page();
    bool changed = false;
    // TurnPage works on copies, so the callback reads the configuration without present_ held. A
    // position counts as occupied only if its layout slot has a MAC and a camera with that MAC
    // exists.
    const DisplayPage to = TurnPage(
        from, PaneCount(), forward,
        [this](int pos) {
            const std::string mac = config_ ? config_->GetLayoutSlot(pos) : std::string();
            return !mac.empty() && config_->FindCameraByMac(mac) != nullptr;
        },
        &changed);
    if (!changed)
        return;
    SetPage(to);
    host_->InvalidateAll();
}

// Also checks the array bounds, since a page may reach past the last slot. Callers index
// per-position arrays after this test. When v is view_, present_ must be held.
bool VideoDisplayCore::IsVisible(const View& v, int position) const
{
    return position >= v.page.first && position <= v.page.last && position >= 0 && position < kDisplaySlots;
}

// Positions run on across pages, so the remainder picks the large pane of any page: with 13 panes
// per page, kLayout1P12 gives positions 5, 18 and 31. OnLiveFrame uses the answer to choose the
// lens coefficient.
bool VideoDisplayCore::IsBigPanePosition(const View& v, int position) const
{
    switch (v.layout) {
    case kLayout1x1:
        return position == v.page.first;
    case kLayout1P7:
        return position % v.paneCount == 0;
    case kLayout1P12:
        return position % v.paneCount == 5;
    default:
        return false;
    }
}

// In playback the sources decide which slot feeds a cell. Otherwise slot and position are the same
// number, valid only when the layout has a camera there. -1 means nothing to show.
int VideoDisplayCore::SlotAtPosition(int position)
{
    if (position < 0 || position >= kDisplaySlots)
        return -1;
    if (displayMode_.load() == kDisplayPlayback)
        return sources_ ? sources_->PlaybackSlotOfCell(position) : -1;
    return config_ && !config_->GetLayoutSlot(position).empty() ? position : -1;
}

// The caller holds the slot lock, since the picture's size can change with a new frame. In overlay
// modes zooming selects a part of the overlay, so the bounds are the overlay's size and not the
// picture's.
ZoomRect VideoDisplayCore::PictureBounds(int slot) const
{
    if (PresentationMode() != kModeBackBuffer)
        return ZoomRect{0, 0, kOverlayWidth, kOverlayHeight};
    return ZoomRect{0, 0, slots_[slot].width(), slots_[slot].height()};
}

bool VideoDisplayCore::ZoomStep(bool in)
{
    const DisplayPage page = Page();
    const int slot = SlotAtPosition(page.first);
    if (slot < 0 || Layout() != kLayout1x1)
        return false;
    ZoomRect bounds;
    {
        // The slot lock is dropped again before present_ is taken; only the bounds are carried
        // over.
        std::lock_guard<std::mutex> sl(slotLocks_[slot]);
        bounds = PictureBounds(slot);
    }
    int level;
    {
        std::lock_guard<std::mutex> l(present_);
        ::ZoomStep(&view_.zoom, bounds, in);
        level = view_.zoom.level;
        if (level == kZoomMax && !in) {
            char text[96];
            const ZoomRect& s = view_.zoom.source;
            std::snprintf(text, sizeof text, "T %d, B %d, L %d, R %d\n", s.top, s.bottom, s.left, s.right);
            host_->Log(text);
        }
    }
    // Overlay modes just need new overlay rectangles. With a back buffer, a shrunken picture
    // leaves a border that Paint has to fill. In playback the stored picture is presented again at
    // once, while in live mode the next frame shows an enlargement.
    if (HasOverlay()) {
        UpdateOverlayRect();
        DrawOsd(nullptr, DisplayCoreHost::kPartZoom);
    } else if (level < kZoomWhole) {
        host_->InvalidateAll();
    } else if (displayMode_.load() == kDisplayPlayback) {
        PresentAll();
    }
    return true;
}

bool VideoDisplayCore::ZoomPan(int dx, int dy)
{
    const DisplayPage page = Page();
    const int slot = SlotAtPosition(page.first);
    if (slot < 0)
        return false;
    ZoomRect bounds;
    {
        std::lock_guard<std::mutex> sl(slotLocks_[slot]);
        bounds = PictureBounds(slot);
    }
    bool moved;
    {
        std::lock_guard<std::mutex> l(present_);
        // Tested under the same lock as the change, so the layout and level cannot alter in
        // between. Panning needs a single pane that is enlarged.
        if (view_.layout != kLayout1x1 || view_.zoom.level <= kZoomWhole)
            return false;
        moved = ::ZoomPan(&view_.zoom, bounds, dx, dy);
    }
    if (HasOverlay())
        UpdateOverlayRect();
    else if (displayMode_.load() == kDisplayPlayback)
        PresentAll();
    return moved;
}

// ---------------------------------------------------------------- frames

void VideoDisplayCore::OnLiveFrame(int key, int width, int height, const uint8_t* picture)
{
    counters_.framesIn++;
    if (rebuilding_.load() || phase_.load() != kSurfaces || !config_)
        return;
    PanePresentation pp;
    if (!config_->GetPanePresentation(key, &pp) || pp.paused)
        return;
    if (displayMode_.load() != kDisplayLive)
        return;
    const int slot = pp.slot;
    if (slot < 0 || slot >= kDisplaySlots)
        return;
    // If the slot is being written, presented or read, the frame is dropped and counted, so the
    // delivering thread does not wait.
    std::unique_lock<std::mutex> lock(slotLocks_[slot], std::try_to_lock);
    if (!lock.owns_lock()) {
        counters_.droppedBusy++;
        return;
    }
    // Tested again because ReleaseDirectDraw may have finished between the first test and the
    // lock. From here it has to wait for this slot, so the surfaces stay.
    if (phase_.load() != kSurfaces || rebuilding_.load())
        return;
    // Frames for other pages are not even stored, so after a page turn a slot shows its older
    // picture until the next frame.
    if (slot < pageFirst_.load() || slot > pageLast_.load())
        return;
    bool big;
    {
        std::lock_guard<std::mutex> l(present_);
        big = IsBigPanePosition(view_, slot);
    }
    // Small panes get coefficient 0.0.
    const double k = big ? config_->GetLensCoefficient() : 0.0;
    if (!slots_[slot].Write(picture, width, height, format_.load(), k)) {
        counters_.droppedSize++;
        return;
    }
    counters_.framesWritten++;
    PresentSlot(slot, slot);
}

void VideoDisplayCore::OnPlaybackFrame(int cell, int width, int height, const uint8_t* picture)
{
    counters_.framesIn++;
    if (cell < 0 || cell >= kDisplaySlots || rebuilding_.load() || displayMode_.load() != kDisplayPlayback || !sources_)
        return;
    const int slot = sources_->PlaybackSlotOfCell(cell);
    if (slot < 0 || slot >= kDisplaySlots)
        return;
    std::unique_lock<std::mutex> lock(slotLocks_[slot], std::try_to_lock);
    if (!lock.owns_lock()) {
        counters_.droppedBusy++;
        return;
    }
    // The cell may have been given to another slot before the lock was obtained, so the mapping is
    // compared again.
    if (phase_.load() != kSurfaces || rebuilding_.load() || sources_->PlaybackSlotOfCell(cell) != slot)
        return;
    const double k = Layout() == kLayout1x1 && config_ ? config_->GetLensCoefficient() : 0.0;
    if (!slots_[slot].Write(picture, width, height, format_.load(), k)) {
        counters_.droppedSize++;
        return;
    }
    counters_.framesWritten++;
    // Recorded before presenting, so the text that GatherOsd builds during the same present
    // already carries this frame's time.
    RecordPlaybackTime(cell, slot, nullptr);
    PresentSlot(cell, slot);
}

void VideoDisplayCore::RecordPlaybackTime(int cell, int slot, void* dc)
{
    if (displayMode_.load() != kDisplayPlayback)
        return;
    PlaybackClock c;
    if (!sources_->PlaybackSlotClock(slot, &c))
        return;
    const uint64_t t = c.presentTimeMs;
    // Only the minutes and seconds within the hour are added to fileStart. For 3725250 ms the
    // minutes are 62 % 60 = 2, the seconds 3725 % 60 = 5 and ms 250, so when is fileStart + 125.
    const int minutes = static_cast<int>((t / 60000) % 60), seconds = static_cast<int>((t / 1000) % 60);
    const int ms = static_cast<int>(t % 1000);
    const time_t when = c.fileStart + minutes * 60 + seconds;
    playTime_[slot] = static_cast<int64_t>(when);
    playMs_[slot] = ms;
    playType_[slot] = c.recordType;
    sources_->SetCellPlaybackTime(cell, when);
    // In mode 0 the pane's blit that follows covers the pane; the time is
    // drawn with the whole-window presentation instead.
    if (PresentationMode() == kModeBackBuffer)
        return;
    std::lock_guard<std::mutex> l(present_);
    if (!IsVisible(view_, cell))
        return;
    const int pane = cell % view_.paneCount;
    OsdInput in;
    in.displayMode = kDisplayPlayback;
    in.layout = view_.layout;
    in.paneCount = view_.paneCount;
    // A page of one cell restricts the list to that cell, which is why the first text and first
    // dot are used below.
    in.page = DisplayPage{cell, cell};
    in.rects = view_.windowPanes;
    in.positions[cell].hasTime = true;
    in.positions[cell].highlighted = true;
    LocalClock lc;
    host_->LocalTime(when, &lc);
    in.positions[cell].timeText = PlaybackTimeText(lc, ms, view_.layout);
    in.positions[cell].recordType = c.recordType;
    OsdList list;
    BuildOsd(in, &list);
    if (list.texts.empty() || list.dots.empty())
        return;
    list.texts[0].font = kFontFrameTime;
    // A DC passed in remains the caller's; one fetched here is released below.
    void* use = dc ? dc : host_->GetWindowDC();
    if (!use)
        return;
    host_->PaintPlaybackStamp(use, list.texts[0], list.dots[0], view_.windowPanes[pane], true);
    if (!dc)
        host_->ReleaseWindowDC(use);
}

// ---------------------------------------------------------------- presentation

DdResult VideoDisplayCore::Checked(DdResult r)
{
    // Reacts to a failure but returns the result unchanged and repeats nothing, so a caller that
    // wants another attempt makes it itself. present_ must be held, as RestoreLostSurfaces needs
    // it.
    if (r.status == DdStatus::kInvalidRect)
        host_->RequestMonitorCheck();
    if (r.status == DdStatus::kSurfaceLost)
        RestoreLostSurfaces();
    return r;
}

// Presentation lock held.
bool VideoDisplayCore::RestoreLostSurfaces()
{
    bool any = false;
    auto restore = [&any](DisplaySurface* s) {
        // The return value says that a surface was lost, not that Restore worked. Callers
        // therefore repeat their operation once and look at its own result.
        if (s && s->IsLost()) {
            s->Restore();
            any = true;
        }
    };
    restore(primary_.get());
    restore(overlay_.get());
    restore(backBuffer_.get());
    for (auto& p : panes_)
        restore(p.get());
    if (any) {
        // With its size at zero a pane is refused by BlitPane until CopyIntoPane has filled it
        // again, so undefined memory does not reach the screen.
        counters_.restores++;
        // What the surfaces held is gone: every pane is drawn again.
        for (int i = 0; i < kMaxPanes; ++i)
            paneW_[i] = paneH_[i] = 0;
        if (backBuffer_ && mode_.load() == kModeBackBuffer) {
            void* dc = nullptr;
            if (backBuffer_->GetDC(&dc).ok()) {
                host_->FillKeyColour(dc, view_.clientWidth, view_.clientHeight);
                backBuffer_->ReleaseDC(dc);
            }
        }
        host_->InvalidateAll();
    }
    return any;
}

// Presentation lock held.
bool VideoDisplayCore::CopyIntoPane(int pane, const uint8_t* src, int w, int h)
{
    // When src is a slot's picture, the caller must hold that slot's lock as well. A null src
    // counts as failure and leaves the pane as it was.
    DisplaySurface* s = panes_[pane].get();
    if (!s || !src)
        return false;
    SurfaceMemory m;
    DdResult r = s->Lock(&m);
    // One repeat after a restore; a second failure gives up on this copy.
    if (r.status == DdStatus::kSurfaceLost && RestoreLostSurfaces())
        r = s->Lock(&m);
    if (!r.ok())
        return false;
    const int bpp = mode_.load() == kModeBackBuffer ? SurfaceBytesPerPixel(format_.load()) : 2;
    CopyPictureRows(src, w, h, bpp, m.bits, m.pitch, m.width, m.height);
    // Remembers how much of the surface holds picture, cut to the surface: a picture 800 wide on a
    // surface 720 wide gives 720. BlitPane takes its source rectangle from these values.
    paneW_[pane] = w < m.width ? w : m.width;
    paneH_[pane] = h < m.height ? h : m.height;
    return s->Unlock().ok();
}

// Presentation lock held.
DdResult VideoDisplayCore::BlitPane(int pane, DisplaySurface* target, const PaneRect& dst, bool zoomSource)
{
    if (!target || !panes_[pane] || paneW_[pane] <= 0 || paneH_[pane] <= 0)
        return DdResult{DdStatus::kFailed, ""};
    ZoomRect src{0, 0, paneW_[pane], paneH_[pane]};
    if (zoomSource) {
        // The zoom rectangle may reach beyond the part that was filled, for example after a
        // smaller picture arrived, so it is cut to that part. The blit then stretches what is left
        // over the pane.
        src = Intersect(view_.zoom.source, src);
        if (src.Width() <= 0 || src.Height() <= 0)
            return DdResult{DdStatus::kFailed, ""};
    }
    const ZoomRect d = ToZoom(dst);
    return Checked(target->Blt(&d, panes_[pane].get(), &src));
}

// Presentation lock held; mode 0.
void VideoDisplayCore::PresentBackBufferLocked()
{
    if (!backBuffer_ || !primary_)
        return;
    // The source rectangle starts at 0,0 in the back buffer, while the destination is the window's
    // place on the primary.
    const ZoomRect client{0, 0, view_.clientWidth, view_.clientHeight};
    ZoomRect dst = view_.windowRect;
    // A shrunken picture goes out without on-screen items; Paint draws those straight into the
    // window. Otherwise the items are painted into the back buffer first, so picture and text
    // reach the screen in one blit.
    if (view_.layout == kLayout1x1 && view_.zoom.level < kZoomWhole) {
        dst = ShrinkForZoom(view_.windowRect, view_.zoom.level);
    } else {
        void* dc = nullptr;
        DdResult r = backBuffer_->GetDC(&dc);
        if (r.status == DdStatus::kSurfaceLost && RestoreLostSurfaces())
            r = backBuffer_->GetDC(&dc);
        if (r.ok()) {
            OsdInput in;
            GatherOsd(&in);
            OsdList list;
            BuildOsd(in, &list);
            host_->PaintOsd(dc, list, DisplayCoreHost::kPartAll, false);
            backBuffer_->ReleaseDC(dc);
        }
    }
    DdResult r = primary_->Blt(&dst, backBuffer_.get(), &client);
    // A lock screen or a mode change takes the surfaces' memory: restore
    // them and try once more before giving up on this present.
    if (!r.ok() && RestoreLostSurfaces())
        r = primary_->Blt(&dst, backBuffer_.get(), &client);
    Checked(r);
    counters_.fullPresents++;
}

// Presentation lock held; heldSlot is the caller's own slot lock (-1 none).
void VideoDisplayCore::PresentWholeLocked(int heldSlot)
{
    switch (mode_.load()) {
    case kModeBackBuffer:
        PresentBackBufferLocked();
        break;
    case kModeOverlay:
        // The pane blits already went into the visible overlay, so this only sets its source,
        // place and colour key.
        if (overlay_ && primary_)
            Checked(overlay_->UpdateOverlay(overlaySource_, primary_.get(), view_.windowRect, overlayHow_));
        counters_.fullPresents++;
        break;
    case kModeFlippingOverlay: {
        const View& v = view_;
        // After a flip the back buffer holds an older picture, so the whole page is composed
        // again. Positions past the page's end have no slot: with page 0 to 5 and nine panes, 6 to
        // 8 repeat what their surfaces hold.
        for (int p = v.page.first; p < v.page.first + v.paneCount; ++p) {
            const int slot = p > v.page.last ? -1 : SlotAtPosition(p);
            const int pane = p % v.paneCount;
            if (slot >= 0) {
                // Another slot's picture is taken only when its lock is free;
                // otherwise the pane shows what its surface last held.
                std::unique_lock<std::mutex> other(slotLocks_[slot], std::defer_lock);
                // The held slot is compared first, because locking a std::mutex twice on one
                // thread is undefined. Others are only tried: waiting with present_ held could
                // deadlock against PresentAll, which holds a slot lock while waiting for present_.
                if (slot == heldSlot || other.try_lock()) {
                    if (!CopyIntoPane(pane, slots_[slot].data(), slots_[slot].width(), slots_[slot].height()))
                        return;
                }
            }
            BlitPane(pane, backBuffer_.get(), v.overlayPanes[pane], false);
        }
        if (overlay_)
            Checked(overlay_->Flip());
        counters_.fullPresents++;
        break;
    }
    }
}

void VideoDisplayCore::PresentSlot(int position, int slot)
{
    const int dm = displayMode_.load();
    if (dm == kDisplaySetup)
        return;
    std::lock_guard<std::mutex> l(present_);
    View& v = view_;
    // A single pane, or playback with the play button not pressed, is presented with each frame.
    // Other cases share one timer, so many cameras together cause at most one whole present per
    // interval.
    bool due = v.layout == kLayout1x1 || (dm == kDisplayPlayback && sources_ && !sources_->PlayButtonPressed());
    if (!due) {
        const uint32_t now = host_->NowMs();
        // Unsigned subtraction survives the wrap of the millisecond counter: now 10 and last
        // 4294967286 give 20.
        if (now - v.lastFullPresent > kFullPresentMs) {
            due = true;
            v.lastFullPresent = now;
        }
    }
    const int mode = mode_.load();
    // With a flipping overlay nothing is copied here, because PresentWholeLocked copies the page's
    // pictures itself when a present is due.
    if (mode == kModeBackBuffer || mode == kModeOverlay) {
        if (!IsVisible(v, position))
            return;
        const int pane = position % v.paneCount;
        if (!CopyIntoPane(pane, slots_[slot].data(), slots_[slot].width(), slots_[slot].height()))
            return;
        if (mode == kModeOverlay)
            BlitPane(pane, overlay_.get(), v.overlayPanes[pane], false);
        else
            BlitPane(pane, backBuffer_.get(), v.windowPanes[pane], v.layout == kLayout1x1 && v.zoom.level > kZoomWhole);
    }
    if (due) {
        PresentWholeLocked(slot);
        // The host is called with present_ and the caller's slot lock held, so it must not call
        // back on this thread into a method that locks either.
        host_->ScreenUpdated();
    }
}

void VideoDisplayCore::PresentAll()
{
    if (displayMode_.load() == kDisplaySetup || phase_.load() != kSurfaces)
        return;
    // Page and pane count are copies, since present_ is not held across the loop. If the pane
    // count has changed by the time the lock is taken, the pass is abandoned.
    const DisplayPage page = Page();
    const int n = PaneCount();
    for (int p = page.first; p < page.first + n; ++p) {
        const int slot = p > page.last ? -1 : SlotAtPosition(p);
        std::unique_lock<std::mutex> sl;
        // Waiting is allowed here because present_ is not held yet, so the slot lock still comes
        // first.
        if (slot >= 0)
            sl = std::unique_lock<std::mutex>(slotLocks_[slot]);
        std::lock_guard<std::mutex> l(present_);
        if (phase_.load() != kSurfaces || view_.paneCount != n)
            return;
        const int pane = p % n;
        // A pane without a slot shows the logo.
        const bool ok = slot >= 0 ? CopyIntoPane(pane, slots_[slot].data(), slots_[slot].width(), slots_[slot].height())
                                  : CopyIntoPane(pane, logo_.data(), kLogoWidth, kLogoHeight);
        if (!ok)
            return;
        switch (mode_.load()) {
        case kModeOverlay:
            BlitPane(pane, overlay_.get(), view_.overlayPanes[pane], false);
            break;
        case kModeFlippingOverlay:
            BlitPane(pane, backBuffer_.get(), view_.overlayPanes[pane], false);
            break;
        default:
            BlitPane(pane, backBuffer_.get(), view_.windowPanes[pane],
                     view_.layout == kLayout1x1 && view_.zoom.level > kZoomWhole);
        }
    }
    std::lock_guard<std::mutex> l(present_);
    if (phase_.load() != kSurfaces)
        return;
    // A single overlay needs no last step, because the blits went to the surface being shown. The
    // other two modes have only filled a back buffer so far.
    if (mode_.load() == kModeFlippingOverlay) {
        const DdResult r = Checked(overlay_->Flip());
        if (!r.ok())
            host_->Log(FlipDiagnostic(r.name));
    } else if (mode_.load() == kModeBackBuffer) {
        PresentBackBufferLocked();
    }
}

void VideoDisplayCore::Paint(void* dc, const ZoomRect& current)
{
    if (phase_.load() != kSurfaces) {
        host_->FillKeyColour(dc, current.Width(), current.Height());
        return;
    }
    if (mode_.load() == kModeBackBuffer) {
        // The comparison covers position as well as size, so moving the window also rebuilds. The
        // new rectangle must be stored first, because CreateBackBuffer takes its size from it.
        if (!(current == WindowRect())) {
            SetWindowRect(current);
            RebuildDirectDraw(monitorIndex_);
            if (phase_.load() != kSurfaces) {
                host_->FillKeyColour(dc, current.Width(), current.Height());
                return;
            }
        }
        ComputePaneRects();
        if (ZoomLevel() < kZoomWhole) {
            // The shrunken picture leaves a border, and PresentBackBufferLocked omits the
            // on-screen items at this zoom, so both are drawn directly into the window.
            host_->FillKeyColour(dc, current.Width(), current.Height());
            std::lock_guard<std::mutex> l(present_);
            PaintParts(dc, DisplayCoreHost::kPartAll, false);
        }
        PresentAll();
        return;
    }
    ZoomRect r = current;
    // The overlay is placed in the primary surface's coordinates, which start at the monitor's
    // left edge. With monitor_.left at 1920, a window from 2000 to 2640 becomes 80 to 720.
    if (r.left >= monitor_.left || r.right <= monitor_.left) {
        r.left -= monitor_.left;
        r.right -= monitor_.left;
    }
    {
        std::lock_guard<std::mutex> l(present_);
        view_.windowRect = r;
        view_.clientWidth = current.Width();
        view_.clientHeight = current.Height();
        ComputePaneRectsLocked();
    }
    // The key colour has to be laid down first, since the overlay shows only through it. The items
    // are painted last, because their pixels differ from the key and so cover the overlay.
    host_->FillKeyColour(dc, current.Width(), current.Height());
    UpdateOverlayRect();
    PresentAll();
    std::lock_guard<std::mutex> l(present_);
    PaintParts(dc, DisplayCoreHost::kPartAll, true);
}

void VideoDisplayCore::UpdateOverlayRect()
{
    if (rebuilding_.load() || phase_.load() != kSurfaces || !HasOverlay())
        return;
    std::lock_guard<std::mutex> l(present_);
    if (!overlay_ || !primary_)
        return;
    overlaySource_ = ZoomRect{0, 0, kOverlayWidth, kOverlayHeight};
    overlayHow_.colourKey = true;
    const bool lost = RestoreLostSurfaces();
    ZoomRect src = overlaySource_, dst = view_.windowRect;
    // In a single pane, zooming out shrinks the destination and zooming in narrows the source.
    // Other layouts show the whole overlay over the whole window.
    if (view_.layout == kLayout1x1) {
        if (view_.zoom.level <= kZoomWhole)
            dst = ShrinkForZoom(view_.windowRect, view_.zoom.level);
        else
            src = view_.zoom.source;
        device_->WaitForVerticalBlankEnd();
    }
    // Unchanged rectangles need no call, except after a loss, when the overlay has to be shown
    // again.
    if (!lost && src == lastOverlaySource_ && dst == lastOverlayDest_)
        return;
    lastOverlaySource_ = src;
    lastOverlayDest_ = dst;
    ComputePaneRectsLocked();
    const DdResult r = overlay_->UpdateOverlay(src, primary_.get(), dst, overlayHow_);
    if (r.status == DdStatus::kInvalidRect) {
        // Forgetting the destination keeps the next call with the same rectangles from being
        // skipped as unchanged.
        lastOverlayDest_ = ZoomRect();
        host_->RequestMonitorCheck();
    }
}

void VideoDisplayCore::ClearPane(int n)
{
    if (rebuilding_.load() || n == -1)
        return;
    // kDisplaySlots stands for all slots, and -1 for none. Clearing all asks for no repaint;
    // SetDisplayMode gets that from the SetLayoutCode call that follows.
    if (n == kDisplaySlots) {
        for (int i = 0; i < kDisplaySlots; ++i)
            FillSlotWithLogo(i);
    } else if (n >= 0 && n < kDisplaySlots) {
        FillSlotWithLogo(n);
        host_->InvalidatePane(WindowPaneRect(n % PaneCount()));
    }
}

void VideoDisplayCore::SetDisplayMode(int mode)
{
    switch (mode) {
    case kDisplaySetup:
        host_->ShowRegionEditor(true);
        displayMode_ = kDisplaySetup;
        host_->InvalidateAll();
        break;
    case kDisplayLive:
        // Coming back from set-up only hides the region editor, and the slots keep their pictures.
        // From another mode the slots are reset to the logo, after the mode is changed so that
        // newly arriving playback frames are refused.
        if (displayMode_.load() != kDisplaySetup) {
            displayMode_ = kDisplayLive;
            ClearPane(kDisplaySlots);
        } else {
            host_->ShowRegionEditor(false);
        }
        displayMode_ = kDisplayLive;
        // Setting the current layout again returns to the first page and normal zoom and requests
        // a repaint.
        SetLayoutCode(Layout());
        break;
    case kDisplayPlayback:
        displayMode_ = kDisplayPlayback;
        // A time of zero tells GatherOsd that nothing has been played in the slot, so old times
        // vanish with the old pictures.
        for (int i = 0; i < kDisplaySlots; ++i) {
            playTime_[i] = 0;
            playMs_[i] = 0;
        }
        ClearPane(kDisplaySlots);
        SetLayoutCode(Layout());
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- on-screen items

// Presentation lock held.
void VideoDisplayCore::GatherOsd(OsdInput* in)
{
    const View& v = view_;
    in->displayMode = displayMode_.load();
    in->layout = v.layout;
    in->paneCount = v.paneCount;
    in->page = v.page;
    in->rects = v.windowPanes;
    in->zoomLevel = v.zoom.level;
    in->zoomLabel = zoomLabel_;
    in->isLeadByte = leadByte_;
    if (in->displayMode == kDisplayLive && config_) {
        PanePresentation all[kLayoutSlots];
        config_->GetLayoutPresentation(all);
        const int selectedKey = sources_ ? sources_->SelectedCameraKey() : -1;
        for (int i = 0; i < kDisplaySlots; ++i) {
            const PanePresentation& p = all[i];
            if (p.key < 0)
                continue;
            // Done before the visibility test, so the selected position is reported even when it
            // lies on another page.
            if (p.key == selectedKey)
                in->selectedPosition = i;
            if (!IsVisible(v, i))
                continue;
            OsdPosition& o = in->positions[i];
            o.hasTitle = true;
            o.name = p.name;
            o.highlighted = p.connected;
            // A disconnected camera always passes type 0, whatever the sources would report.
            const uint8_t type = p.connected && sources_ ? sources_->LiveRecordType(p.key) : 0;
            o.icon = RecordIconObject(type, p.connected, p.motionAlarm);
        }
    } else if (in->displayMode == kDisplayPlayback && sources_) {
        in->selectedPosition = sources_->FocusedPlaybackCell();
        for (int i = v.page.first; i <= v.page.last; ++i) {
            if (i < 0 || i >= kDisplaySlots)
                continue;
            OsdPosition& o = in->positions[i];
            o.hasTitle = sources_->PlaybackCellTitle(i, &o.name, &o.highlighted);
            const int slot = sources_->PlaybackSlotOfCell(i);
            if (slot < 0 || slot >= kDisplaySlots || playTime_[slot].load() == 0)
                continue;
            LocalClock lc;
            host_->LocalTime(static_cast<time_t>(playTime_[slot].load()), &lc);
            o.hasTime = true;
            o.timeText = PlaybackTimeText(lc, playMs_[slot].load(), v.layout);
            o.recordType = static_cast<uint8_t>(playType_[slot].load());
        }
    }
}

// Presentation lock held.
void VideoDisplayCore::PaintParts(void* dc, int parts, bool overlay)
{
    OsdInput in;
    GatherOsd(&in);
    OsdList list;
    BuildOsd(in, &list);
    host_->PaintOsd(dc, list, parts, overlay);
}

void VideoDisplayCore::DrawOsd(void* dc, int parts)
{
    if (phase_.load() != kSurfaces || displayMode_.load() == kDisplaySetup)
        return;
    const bool overlay = HasOverlay();
    // There are three targets: the caller's DC, the window itself in overlay modes, or the back
    // buffer.
    if (dc) {
        std::lock_guard<std::mutex> l(present_);
        PaintParts(dc, parts, overlay);
        return;
    }
    if (overlay) {
        void* w = host_->GetWindowDC();
        if (!w)
            return;
        {
            std::lock_guard<std::mutex> l(present_);
            PaintParts(w, parts, true);
        }
        host_->ReleaseWindowDC(w);
        return;
    }
    std::lock_guard<std::mutex> l(present_);
    if (!backBuffer_ || !primary_)
        return;
    void* b = nullptr;
    if (!backBuffer_->GetDC(&b).ok())
        return;
    PaintParts(b, parts, false);
    backBuffer_->ReleaseDC(b);
    // Only titles and frames are brought to the screen right away. Other parts wait in the back
    // buffer for the next present.
    if (parts & (DisplayCoreHost::kPartTitles | DisplayCoreHost::kPartFrames)) {
        const ZoomRect client{0, 0, view_.clientWidth, view_.clientHeight};
        ZoomRect dst = view_.windowRect;
        Checked(primary_->Blt(&dst, backBuffer_.get(), &client));
    }
}

void VideoDisplayCore::DrawCameraStateIcon(int key, int icon, void* dc)
{
    if (phase_.load() != kSurfaces || displayMode_.load() != kDisplayLive || !config_)
        return;
    const CameraRecord* cam = config_->FindCameraByKey(key);
    if (!cam)
        return;
    const int slot = config_->FindLayoutSlot(cam->MAC);
    std::lock_guard<std::mutex> l(present_);
    // This also rejects a negative slot, so the indexing below stays in range.
    if (!IsVisible(view_, slot))
        return;
    const PaneRect& r = view_.windowPanes[slot % view_.paneCount];
    OsdIcon ic;
    ic.pane = slot % view_.paneCount;
    ic.object = StateIconObject(icon);
    const OsdBox b = IconBox(r);
    ic.x = b.left;
    ic.y = b.top;
    ic.keyBox = OsdKeyBox(r, kOsdIcon);
    const bool overlay = HasOverlay();
    if (dc) {
        host_->PaintStateIcon(dc, ic, overlay);
        return;
    }
    if (overlay) {
        void* w = host_->GetWindowDC();
        if (!w)
            return;
        host_->PaintStateIcon(w, ic, true);
        host_->ReleaseWindowDC(w);
        return;
    }
    if (!backBuffer_ || !primary_)
        return;
    void* bdc = nullptr;
    if (!backBuffer_->GetDC(&bdc).ok())
        return;
    host_->PaintStateIcon(bdc, ic, false);
    backBuffer_->ReleaseDC(bdc);
    // Only the icon's box is copied to the screen, shifted by the window's origin. A box from
    // 10,20 to 26,36 in a window at 300,200 lands at 310,220 to 326,236.
    const ZoomRect src{b.left, b.top, b.right, b.bottom};
    const ZoomRect dst{view_.windowRect.left + b.left, view_.windowRect.top + b.top, view_.windowRect.left + b.right,
                       view_.windowRect.top + b.bottom};
    Checked(primary_->Blt(&dst, backBuffer_.get(), &src));
}

// ---------------------------------------------------------------- readers

bool VideoDisplayCore::CopySlotPicture(int slot, std::vector<uint8_t>* bytes, int* width, int* height, int* format)
{
    if (slot < 0 || slot >= kDisplaySlots)
        return false;
    // The copy is made under the slot lock, so bytes and dimensions belong to the same frame. The
    // byte count follows the current surface format, which is returned with them.
    std::lock_guard<std::mutex> l(slotLocks_[slot]);
    const int f = format_.load();
    const SlotPicture& s = slots_[slot];
    bytes->assign(s.data(), s.data() + s.bytes(f));
    *width = s.width();
    *height = s.height();
    *format = f;
    return true;
}

time_t VideoDisplayCore::PlaybackTime(int slot) const
{
    // Zero means either a slot out of range or one with no recorded time.
    return slot >= 0 && slot < kDisplaySlots ? static_cast<time_t>(playTime_[slot].load()) : 0;
}

int VideoDisplayCore::PlaybackMilliseconds(int slot) const
{
    return slot >= 0 && slot < kDisplaySlots ? playMs_[slot].load() : 0;
}

// After true the same thread must call UnlockSlot. Until then new frames for the slot are dropped,
// and PresentAll and ReleaseDirectDraw wait for it, so neither may be called by the holder.
bool VideoDisplayCore::TryLockSlot(int slot)
{
    return slot >= 0 && slot < kDisplaySlots && slotLocks_[slot].try_lock();
}

void VideoDisplayCore::UnlockSlot(int slot)
{
    if (slot >= 0 && slot < kDisplaySlots)
        slotLocks_[slot].unlock();
}
