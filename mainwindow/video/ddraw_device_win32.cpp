/*
 * Puts DirectDraw 7 behind the abstract display classes: the factory opens a device, the device
 * creates surfaces, and Result turns HRESULTs into the DdResult that callers examine.
 * FillDisplayDeviceList must run before FindDisplayDevice or an index given to Create can select
 * an entry, because both read g_devices. Wrappers own the COM reference they are built with and
 * release it in their destructors. INITGUID has to precede the includes so that ddraw.h defines
 * IID_IDirectDraw7 here and does not merely declare it.
 */
#define INITGUID
#include "ddraw_device_win32.h"

#include <ddraw.h>

#include <vector>

namespace {

struct DeviceEntry {
    GUID guid;
    HMONITOR monitor;
};
// A position in this vector is the device index that FindDisplayDevice returns and
// DdFactory::Create accepts. Entries are only appended, so an index keeps its meaning for the life
// of the process.
std::vector<DeviceEntry> g_devices;
bool g_devicesFilled = false;

struct NamedResult {
    HRESULT hr;
    const char* name;
};
// The texts are compared by strcmp in display_core.cpp, so a changed spelling there or here
// silently drops the name from messages. A code that is not listed leaves DdResult::name at its
// default.
const NamedResult kNames[] = {
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
    {DDERR_INCOMPATIBLEPRIMARY, "DDERR_INCOMPATIBLEPRIMARY"},
    {DDERR_INVALIDCAPS, "DDERR_INVALIDCAPS"},
    {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
    {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
    {DDERR_NOALPHAHW, "DDERR_NOALPHAHW"},
    {DDERR_NOCOOPERATIVELEVELSET, "DDERR_NOCOOPERATIVELEVELSET"},
    {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
    {DDERR_NOFLIPHW, "DDERR_NOFLIPHW"},
    {DDERR_NOOVERLAYHW, "DDERR_NOOVERLAYHW"},
    {DDERR_NOZBUFFERHW, "DDERR_NOZBUFFERHW"},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
    {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW"},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
    {DDERR_NOEMULATION, "DDERR_NOEMULATION"},
    {DDERR_UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE"},
    {DDERR_NOMIPMAPHW, "DDERR_NOMIPMAPHW"},
    {DDERR_GENERIC, "DDERR_GENERIC"},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING"},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
    {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
};

// Success gives a default DdResult. On failure only the three codes that the display core reacts
// to get a status of their own, and the name is looked up separately: DDERR_SURFACEBUSY becomes
// kFailed but still carries its name.
DdResult Result(HRESULT hr)
{
    DdResult r;
    if (SUCCEEDED(hr))
        return r;
    switch (hr) {
    case DDERR_INVALIDRECT:
        r.status = DdStatus::kInvalidRect;
        break;
    case DDERR_SURFACELOST:
        r.status = DdStatus::kSurfaceLost;
        break;
    case DDERR_INVALIDPIXELFORMAT:
        r.status = DdStatus::kInvalidPixelFormat;
        break;
    default:
        r.status = DdStatus::kFailed;
        break;
    }
    for (const NamedResult& n : kNames)
        if (n.hr == hr)
            r.name = n.name;
    return r;
}

RECT ToRect(const ZoomRect& z) { return RECT{z.left, z.top, z.right, z.bottom}; }

// Owns one reference to the surface. The DisplaySurface arguments of Blt and UpdateOverlay are
// cast to DdSurface without a check, so they must come from this implementation.
class DdSurface : public DisplaySurface {
public:
    explicit DdSurface(IDirectDrawSurface7* s) : s_(s) {}
    ~DdSurface() override
    {
        if (s_)
            s_->Release();
    }
    IDirectDrawSurface7* get() const { return s_; }

    DdResult Lock(SurfaceMemory* out) override
    {
        DDSURFACEDESC2 sd{};
        // DirectDraw uses dwSize to recognise the structure version and rejects the call when it
        // is not set.
        sd.dwSize = sizeof sd;
        const DdResult r = Result(s_->Lock(nullptr, &sd, DDLOCK_WAIT, nullptr));
        if (!r.ok())
            return r;
        // out is written only on success. The pitch is the byte distance between rows and may
        // exceed the width in bytes, and the pointer is valid only until Unlock.
        out->bits = static_cast<uint8_t*>(sd.lpSurface);
        out->pitch = static_cast<int>(sd.lPitch);
        out->width = static_cast<int>(sd.dwWidth);
        out->height = static_cast<int>(sd.dwHeight);
        return r;
    }
    DdResult Unlock() override { return Result(s_->Unlock(nullptr)); }
    DdResult Blt(const ZoomRect* dst, DisplaySurface* src, const ZoomRect* srcRect) override
    {
        // d and s stay unset when their argument is null; a null rectangle is then passed on,
        // which DirectDraw takes as the whole surface. DDBLT_WAIT makes the call wait for a busy
        // blitter instead of returning DDERR_WASSTILLDRAWING.
        RECT d, s;
        if (dst)
            d = ToRect(*dst);
        if (srcRect)
            s = ToRect(*srcRect);
        return Result(
            s_->Blt(dst ? &d : nullptr, static_cast<DdSurface*>(src)->s_, srcRect ? &s : nullptr, DDBLT_WAIT, nullptr));
    }
    DdResult Flip() override { return Result(s_->Flip(nullptr, DDFLIP_WAIT)); }
    DdResult UpdateOverlay(const ZoomRect& src, DisplaySurface* primary, const ZoomRect& dst,
                           const OverlaySettings& how) override
    {
        RECT s = ToRect(src), d = ToRect(dst);
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        DWORD flags = DDOVER_SHOW;
        // With a destination key the overlay shows only where the primary holds the key colour.
        // DDOVER_KEYDESTOVERRIDE takes the key from fx instead of from the surface, and equal low
        // and high values make it a single colour, not a range.
        if (how.colourKey) {
            flags |= DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX;
            fx.dckDestColorkey.dwColorSpaceLowValue = how.keyValue;
            fx.dckDestColorkey.dwColorSpaceHighValue = how.keyValue;
        }
        return Result(s_->UpdateOverlay(&s, static_cast<DdSurface*>(primary)->s_, &d, flags, &fx));
    }
    bool IsLost() override { return s_->IsLost() == DDERR_SURFACELOST; }
    DdResult Restore() override { return Result(s_->Restore()); }
    DdResult GetDC(void** dc) override
    {
        HDC h = nullptr;
        const DdResult r = Result(s_->GetDC(&h));
        *dc = h;
        return r;
    }
    void ReleaseDC(void* dc) override { s_->ReleaseDC(static_cast<HDC>(dc)); }
    std::unique_ptr<DisplaySurface> AttachedBackBuffer(DdResult* result) override
    {
        // GetAttachedSurface adds a reference to the surface it returns, so the new wrapper
        // releases its own reference, independent of the front surface's wrapper.
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        IDirectDrawSurface7* back = nullptr;
        *result = Result(s_->GetAttachedSurface(&caps, &back));
        return result->ok() ? std::make_unique<DdSurface>(back) : nullptr;
    }

private:
    IDirectDrawSurface7* s_;
};

class DdDevice : public DisplayDevice {
public:
    // Takes over the caller's reference to dd. Capabilities and display mode are read once here,
    // so a later mode change is seen only by a newly created device. The null second argument
    // leaves out the emulation layer's capabilities.
    DdDevice(IDirectDraw7* dd, HWND window) : dd_(dd), window_(window)
    {
        caps_.dwSize = sizeof caps_;
        dd_->GetCaps(&caps_, nullptr);
        mode_.dwSize = sizeof mode_;
        dd_->GetDisplayMode(&mode_);
    }
    ~DdDevice() override
    {
        if (clipper_)
            clipper_->Release();
        dd_->Release();
    }
    DeviceCaps Caps() override
    {
        DeviceCaps c;
        c.overlay = (caps_.dwCaps & DDCAPS_OVERLAY) != 0;
        c.overlayStretch = (caps_.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
        c.destColourKeyOverlay = (caps_.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
        return c;
    }
    DesktopFormat Desktop() override
    {
        const DDPIXELFORMAT& pf = mode_.ddpfPixelFormat;
        return DesktopFormat{pf.dwRGBBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
    }
    std::unique_ptr<DisplaySurface> CreateSurface(SurfaceKind kind, int w, int h, DdResult* result) override
    {
        DDSURFACEDESC2 sd{};
        sd.dwSize = sizeof sd;
        // The primary takes its size and pixel format from the display mode, so w and h are
        // ignored for it and only the caps field is marked valid.
        sd.dwFlags = DDSD_CAPS;
        if (kind != SurfaceKind::kPrimary) {
            sd.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            sd.dwWidth = static_cast<DWORD>(w);
            sd.dwHeight = static_cast<DWORD>(h);
            sd.ddpfPixelFormat.dwSize = sizeof sd.ddpfPixelFormat;
        }
        // YUY2 stores two pixels in four bytes, hence 16 bits per pixel.
        auto yuy2 = [&sd] {
            sd.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            sd.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
            sd.ddpfPixelFormat.dwYUVBitCount = 16;
        };
        switch (kind) {
        case SurfaceKind::kPrimary:
            sd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
            break;
        case SurfaceKind::kOverlayFlipping:
            yuy2();
            // One back buffer makes a chain of two surfaces, and AttachedBackBuffer later fetches
            // the second. DirectDraw wants the flip and complex caps together with the count.
            sd.dwFlags |= DDSD_BACKBUFFERCOUNT;
            sd.dwBackBufferCount = 1;
            sd.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
            break;
        case SurfaceKind::kOverlay:
            yuy2();
            sd.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
            break;
        case SurfaceKind::kYuy2Plain:
            yuy2();
            sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
            break;
        case SurfaceKind::kDesktopPlain:
            // Copying the desktop's format means that a blit to the primary runs between equal
            // pixel formats. The assignment also replaces the dwSize set above with the one in
            // mode_.
            sd.ddpfPixelFormat = mode_.ddpfPixelFormat;
            sd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
            break;
        }
        IDirectDrawSurface7* s = nullptr;
        *result = Result(dd_->CreateSurface(&sd, &s, nullptr));
        return result->ok() ? std::make_unique<DdSurface>(s) : nullptr;
    }
    DdResult AttachClipper(DisplaySurface* primary) override
    {
        // The clipper is made on the first call and reused by later ones.
        if (!clipper_) {
            if (FAILED(dd_->CreateClipper(0, &clipper_, nullptr))) {
                OutputDebugStringA("CreateClipper failed\n");
                // Null keeps the destructor from releasing it and lets the next call try again.
                clipper_ = nullptr;
            } else if (FAILED(clipper_->SetHWnd(0, window_))) {
                OutputDebugStringA("Clipper SetHWnd failed\n");
            }
        }
        // Without a clipper the primary goes on unclipped.
        if (!clipper_)
            return DdResult{};
        return Result(static_cast<DdSurface*>(primary)->get()->SetClipper(clipper_));
    }
    void WaitForVerticalBlankEnd() override { dd_->WaitForVerticalBlank(DDWAITVB_BLOCKEND, nullptr); }

private:
    IDirectDraw7* dd_;
    HWND window_;
    IDirectDrawClipper* clipper_ = nullptr;
    DDCAPS caps_{};
    DDSURFACEDESC2 mode_{};
};

class DdFactory : public DisplayDeviceFactory {
public:
    explicit DdFactory(HWND window) : window_(window) {}
    std::unique_ptr<DisplayDevice> Create(int index, DdResult* result) override
    {
        GUID guid;
        GUID* device = nullptr;
        // An index outside the list, -1 included, leaves device null, which selects the default
        // display device.
        if (index >= 0 && index < static_cast<int>(g_devices.size())) {
            guid = g_devices[static_cast<size_t>(index)].guid;
            device = &guid;
        }
        IDirectDraw7* dd = nullptr;
        *result = Result(DirectDrawCreateEx(device, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr));
        if (!result->ok())
            return nullptr;
        *result = Result(dd->SetCooperativeLevel(window_, DDSCL_NORMAL));
        if (!result->ok()) {
            // No DdDevice owns the object yet, so its reference has to be dropped by hand.
            dd->Release();
            return nullptr;
        }
        return std::make_unique<DdDevice>(dd, window_);
    }

private:
    HWND window_;
};

// The default device is reported with a null GUID and is skipped. Returning FALSE ends the
// enumeration, so it stops once entry number 50 has been stored.
BOOL CALLBACK OnDevice(GUID* guid, char*, char*, void*, HMONITOR monitor)
{
    if (guid && g_devices.size() < kMaxDisplayDevices)
        g_devices.push_back(DeviceEntry{*guid, monitor});
    return g_devices.size() < kMaxDisplayDevices;
}

}  // namespace

void FillDisplayDeviceList()
{
    if (g_devicesFilled)
        return;
    // Set whatever the enumeration returns, so later calls leave the list and its indexes alone
    // even if it stayed empty.
    g_devicesFilled = true;
    DirectDrawEnumerateExA(&OnDevice, nullptr, DDENUM_ATTACHEDSECONDARYDEVICES);
}

int FindDisplayDevice(HMONITOR monitor)
{
    for (size_t i = 0; i < g_devices.size(); ++i)
        if (g_devices[i].monitor == monitor)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<DisplayDeviceFactory> CreateDirectDrawFactory(HWND window)
{
    return std::make_unique<DdFactory>(window);
}
