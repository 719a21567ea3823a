// A stand-in DirectDraw for the display's tests: surfaces are memory, the
// primary is a 1280 x 1024 "screen", blits copy pixels (nearest
// neighbour) between surfaces of the same pixel size, flips swap the
// overlay with its back buffer, and the overlay update is recorded. Caps,
// the desktop format, refused creations, lost surfaces and invalid
// rectangles are set by the test. It also watches how it is used: two
// device contexts on one surface at once, or a call on a lost surface
// that was not restored first, are counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mainwindow/video/display_device.h"

// Tests set rules and read counts on the factory, which lends pointers to both to the device it
// makes, and the device passes the counts on to its surfaces, so the factory must outlive them
// all. Rules are read at the moment of each call, so a change takes effect without a new device.
// Surfaces hold their pixels through a shared pointer that a flip exchanges with the back buffer,
// so the back buffer has to be fetched before the first flip and kept alive while flips go on.
struct FakeRules {
    DeviceCaps caps;
    DesktopFormat desktop{32, 0xFF0000, 0xFF00, 0xFF};
    // An entry keeps refusing its kind until the test erases it, and its value is the status the
    // caller gets.
    std::map<SurfaceKind, DdStatus> refuse;  // creation refused for a kind
    int refusePaneAt = -1;                   // the n-th pane-sized surface of a device is refused (0-based)
    bool refuseDevice = false;
    bool refuseClipper = false;
};

struct FakeStats {
    std::atomic<int> devices{0};
    std::atomic<int> liveSurfaces{0};
    std::atomic<int> doubleDC{0};
    std::atomic<int> lostUse{0};
    std::atomic<int> restores{0};
    std::atomic<int> flips{0};
    std::atomic<int> overlayUpdates{0};
    std::atomic<int> primaryBlits{0};
    std::atomic<int> paneSurfaces{0};
    std::atomic<int> yuy2Panes{0};
    // The next blit onto the primary answers this once.
    std::atomic<int> nextPrimaryBlit{static_cast<int>(DdStatus::kOk)};
    std::atomic<bool> invalidRectOnNextUpdate{false};
    // Guards the three fields below, which are not atomic; a test reading them while another
    // thread draws must hold it.
    std::mutex lastMutex;
    ZoomRect lastOverlaySrc, lastOverlayDst;
    bool lastOverlayKey = false;
};

class FakeSurface : public DisplaySurface {
public:
    // The pitch is the row's byte count rounded up to a multiple of 8: 5 pixels of 2 bytes are 10
    // bytes, so the pitch is 16. Rows must therefore be stepped by pitch, not by width times pixel
    // size.
    FakeSurface(FakeStats* stats, SurfaceKind kind, int w, int h, int bpp)
        : stats_(stats), kind_(kind), w_(w), h_(h), bpp_(bpp), pitch_(((w * bpp) + 7) & ~7)
    {
        mem_ = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(pitch_) * h, 0);
        stats_->liveSurfaces++;
    }
    ~FakeSurface() override { stats_->liveSurfaces--; }

    SurfaceKind kind() const { return kind_; }
    int bpp() const { return bpp_; }
    int width() const { return w_; }
    int height() const { return h_; }
    void SetLost(bool lost) { lost_ = lost; }
    // Returns a reference so that a flip can exchange the pointers themselves without copying
    // pixels.
    std::shared_ptr<std::vector<uint8_t>>& shared() { return mem_; }

    // Builds the value with the lowest byte first, so bytes 0x11 0x22 read as 0x2211. It checks no
    // bounds, and it works on a lost surface without counting as lost use.
    uint32_t Pixel(int x, int y) const
    {
        uint32_t v = 0;
        const uint8_t* p = mem_->data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * bpp_;
        for (int i = 0; i < bpp_; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        return v;
    }

    DdResult Lock(SurfaceMemory* out) override
    {
        if (lost_)
            return Lost();
        // The address belongs to the memory held now; after a flip the same address is the back
        // buffer's memory, so it must be fetched again.
        out->bits = mem_->data();
        out->pitch = pitch_;
        out->width = w_;
        out->height = h_;
        return {};
    }
    DdResult Unlock() override { return {}; }
    DdResult Blt(const ZoomRect* dst, DisplaySurface* srcBase, const ZoomRect* srcRect) override;
    DdResult Flip() override
    {
        if (lost_)
            return Lost();
        if (!back_)
            return DdResult{DdStatus::kFailed, "DDERR_NOTFLIPPABLE"};
        // Both sides have the same size and pitch, since the back buffer is made from this
        // surface's own measures.
        std::swap(mem_, back_->shared());
        stats_->flips++;
        return {};
    }
    DdResult UpdateOverlay(const ZoomRect& src, DisplaySurface* primary, const ZoomRect& dst,
                           const OverlaySettings& how) override
    {
        if (lost_ || static_cast<FakeSurface*>(primary)->lost_)
            return Lost();
        std::lock_guard<std::mutex> l(stats_->lastMutex);
        stats_->lastOverlaySrc = src;
        stats_->lastOverlayDst = dst;
        stats_->lastOverlayKey = how.colourKey;
        stats_->overlayUpdates++;
        // The update is recorded before this answer, so a test also sees the rectangles that were
        // rejected. The exchange clears the flag, so a retry succeeds.
        if (stats_->invalidRectOnNextUpdate.exchange(false))
            return DdResult{DdStatus::kInvalidRect, "DDERR_INVALIDRECT"};
        return {};
    }
    bool IsLost() override { return lost_; }
    // The pixels survive, and the restore is counted even when the surface was not lost.
    DdResult Restore() override
    {
        lost_ = false;
        stats_->restores++;
        return {};
    }
    DdResult GetDC(void** dc) override
    {
        if (lost_)
            return Lost();
        // A second context is counted but still handed out. A failed call takes no count, so it
        // must not be released: that would leave -1, and the next real overlap would go unnoticed.
        if (dcOut_++ > 0)
            stats_->doubleDC++;
        *dc = this;
        return {};
    }
    void ReleaseDC(void*) override { dcOut_--; }
    std::unique_ptr<DisplaySurface> AttachedBackBuffer(DdResult* result) override;

private:
    DdResult Lost()
    {
        stats_->lostUse++;
        return DdResult{DdStatus::kSurfaceLost, "DDERR_SURFACELOST"};
    }

    FakeStats* stats_;
    SurfaceKind kind_;
    int w_, h_, bpp_, pitch_;
    std::shared_ptr<std::vector<uint8_t>> mem_;
    std::atomic<bool> lost_{false};
    std::atomic<int> dcOut_{0};
    FakeSurface* back_ = nullptr;
};

inline DdResult FakeSurface::Blt(const ZoomRect* dst, DisplaySurface* srcBase, const ZoomRect* srcRect)
{
    FakeSurface* src = static_cast<FakeSurface*>(srcBase);
    // A loss on either side fails the blit, before it counts as a primary blit.
    if (lost_ || src->lost_)
        return Lost();
    if (kind_ == SurfaceKind::kPrimary) {
        stats_->primaryBlits++;
        // Reading the forced answer resets it to success, so only one blit is affected.
        const int forced = stats_->nextPrimaryBlit.exchange(static_cast<int>(DdStatus::kOk));
        if (forced == static_cast<int>(DdStatus::kInvalidRect))
            return DdResult{DdStatus::kInvalidRect, "DDERR_INVALIDRECT"};
        if (forced == static_cast<int>(DdStatus::kSurfaceLost)) {
            // The loss lasts beyond this blit: later calls fail too until the surface is restored.
            lost_ = true;
            return Lost();
        }
    }
    const ZoomRect d = dst ? *dst : ZoomRect{0, 0, w_, h_};
    const ZoomRect s = srcRect ? *srcRect : ZoomRect{0, 0, src->w_, src->h_};
    // The source must lie wholly inside its surface, while the destination may overhang and is
    // clipped below.
    if (s.left < 0 || s.top < 0 || s.right > src->w_ || s.bottom > src->h_ || s.Width() <= 0 || s.Height() <= 0 ||
        d.Width() <= 0 || d.Height() <= 0)
        return DdResult{DdStatus::kInvalidRect, "DDERR_INVALIDRECT"};
    if (src->bpp_ != bpp_)
        return DdResult{DdStatus::kFailed, "DDERR_UNSUPPORTED"};
    // Clipping moves the loop's start but not the scale. With a source 10 wide from 0 and a
    // destination from -10 to 10, x = 0 reads source column (0 + 10) * 10 / 20 = 5, so the hidden
    // half is skipped rather than squeezed in.
    for (int y = std::max(d.top, 0); y < std::min(d.bottom, h_); ++y) {
        const int sy = s.top + (y - d.top) * s.Height() / d.Height();
        for (int x = std::max(d.left, 0); x < std::min(d.right, w_); ++x) {
            const int sx = s.left + (x - d.left) * s.Width() / d.Width();
            std::copy_n(src->mem_->data() + static_cast<size_t>(sy) * src->pitch_ + static_cast<size_t>(sx) * bpp_,
                        bpp_, mem_->data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * bpp_);
        }
    }
    return {};
}

class FakeDevice : public DisplayDevice {
public:
    FakeDevice(FakeRules* rules, FakeStats* stats) : rules_(rules), stats_(stats) { stats_->devices++; }
    ~FakeDevice() override { stats_->devices--; }
    DeviceCaps Caps() override { return rules_->caps; }
    DesktopFormat Desktop() override { return rules_->desktop; }
    std::unique_ptr<DisplaySurface> CreateSurface(SurfaceKind kind, int w, int h, DdResult* r) override
    {
        auto refused = rules_->refuse.find(kind);
        if (refused != rules_->refuse.end()) {
            const DdStatus st = refused->second;
            *r = DdResult{st, st == DdStatus::kInvalidPixelFormat ? "DDERR_INVALIDPIXELFORMAT" : "DDERR_OUTOFMEMORY"};
            return nullptr;
        }
        const bool paneSized = w == 720 && h == 480;
        // Counting runs only while the rule is set, and surfaces refused by kind never reach it.
        // With 2, the third pane fails and the fourth succeeds.
        if (paneSized && rules_->refusePaneAt >= 0 && paneCount_++ == rules_->refusePaneAt) {
            *r = DdResult{DdStatus::kFailed, "DDERR_OUTOFVIDEOMEMORY"};
            return nullptr;
        }
        int bpp = static_cast<int>(rules_->desktop.bitCount / 8);
        if (kind == SurfaceKind::kPrimary) {
            w = 1280;
            h = 1024;
        }
        // These kinds take 2 bytes per pixel whatever the desktop depth, so a blit between one and
        // a 32-bit surface is refused as unsupported.
        if (kind == SurfaceKind::kYuy2Plain || kind == SurfaceKind::kOverlay || kind == SurfaceKind::kOverlayFlipping)
            bpp = 2;
        if (paneSized) {
            stats_->paneSurfaces++;
            if (kind == SurfaceKind::kYuy2Plain)
                stats_->yuy2Panes++;
        }
        auto s = std::make_unique<FakeSurface>(stats_, kind, w, h, bpp);
        // The device keeps plain pointers while the caller owns the surfaces; each is valid only
        // until its surface is released, and a later creation of the same sort replaces it.
        if (kind == SurfaceKind::kPrimary)
            primary = s.get();
        if (kind == SurfaceKind::kOverlay || kind == SurfaceKind::kOverlayFlipping)
            overlay = s.get();
        if (kind == SurfaceKind::kDesktopPlain && !paneSized)
            backBuffer = s.get();
        *r = {};
        return s;
    }
    DdResult AttachClipper(DisplaySurface*) override
    {
        return rules_->refuseClipper ? DdResult{DdStatus::kFailed, "DDERR_INVALIDOBJECT"} : DdResult{};
    }
    void WaitForVerticalBlankEnd() override {}

    FakeSurface* primary = nullptr;
    FakeSurface* overlay = nullptr;
    FakeSurface* backBuffer = nullptr;  // mode 0's (the overlay's is made by the overlay)

private:
    FakeRules* rules_;
    FakeStats* stats_;
    // Kept per device, so a newly made device counts its panes from 0 again.
    int paneCount_ = 0;
};

inline std::unique_ptr<DisplaySurface> FakeSurface::AttachedBackBuffer(DdResult* r)
{
    if (kind_ != SurfaceKind::kOverlayFlipping) {
        *r = DdResult{DdStatus::kFailed, "DDERR_NOTFOUND"};
        return nullptr;
    }
    // Made without the device, so refusal rules and pane counts do not apply, though it counts as
    // a live surface.
    auto b = std::make_unique<FakeSurface>(stats_, SurfaceKind::kYuy2Plain, w_, h_, bpp_);
    back_ = b.get();
    *r = {};
    return b;
}

class FakeFactory : public DisplayDeviceFactory {
public:
    std::unique_ptr<DisplayDevice> Create(int monitorIndex, DdResult* r) override
    {
        // Noted before the refusal, so a test also sees which monitor a failed attempt asked for.
        lastMonitor = monitorIndex;
        if (rules.refuseDevice) {
            *r = DdResult{DdStatus::kFailed, "DDERR_NODIRECTDRAWHW"};
            return nullptr;
        }
        auto d = std::make_unique<FakeDevice>(&rules, &stats);
        current = d.get();
        return d;
    }
    FakeRules rules;
    FakeStats stats;
    FakeDevice* current = nullptr;  // the last device made (valid while the display holds it)
    int lastMonitor = -2;
};
