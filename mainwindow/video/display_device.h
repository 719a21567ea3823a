// The video display's own thin view of DirectDraw 7: one device (the
// DirectDraw object with normal cooperation for the display window and its
// clipper) and the surfaces made on it. The Win32 build implements it over
// IDirectDraw7 (CreateDirectDrawFactory); tests give a stand-in, so that
// the overlay modes, lost surfaces and invalid rectangles, which no desktop
// under Wine produces, are exercised too.
//
// Every call waits where DirectDraw can (locks, blits, flips). A device and
// its surfaces are used from the user-interface thread and from presenter
// threads; the display keeps them apart with its presentation lock.
#pragma once

#include <cstdint>
#include <memory>

#include "mainwindow/video/display_zoom.h"

enum class DdStatus {
    kOk,
    kInvalidRect,         // DDERR_INVALIDRECT: the window is no longer where the surfaces are
    kSurfaceLost,         // DDERR_SURFACELOST: memory of the surface went away (mode change, lock screen)
    kInvalidPixelFormat,  // DDERR_INVALIDPIXELFORMAT
    kFailed               // anything else
};

struct DdResult {
    DdStatus status = DdStatus::kOk;
    // The DirectDraw name of a failure ("DDERR_OUTOFMEMORY"), "" when the
    // result has no name the display knows.
    const char* name = "";
    bool ok() const { return status == DdStatus::kOk; }
};

struct SurfaceMemory {
    uint8_t* bits = nullptr;
    int pitch = 0;  // bytes from one row to the next
    int width = 0;
    int height = 0;
};

struct DeviceCaps {
    bool overlay = false;               // DDCAPS_OVERLAY
    bool overlayStretch = false;        // DDCAPS_OVERLAYSTRETCH
    bool destColourKeyOverlay = false;  // DDCKEYCAPS_DESTOVERLAY
};

struct DesktopFormat {
    uint32_t bitCount = 0;  // RGB bits per pixel
    uint32_t red = 0, green = 0, blue = 0;
};

// How an overlay is shown: always "show"; with the colour key, only where
// the desktop holds the key colour (0x474645 on a 32-bit desktop).
struct OverlaySettings {
    bool colourKey = false;
    uint32_t keyValue = 0x474645;
};

enum class SurfaceKind {
    kPrimary,
    kOverlayFlipping,  // YUY2 overlay in video memory with one back buffer
    kOverlay,          // YUY2 overlay in video memory, no back buffer
    kYuy2Plain,        // off-screen YUY2 surface in the default memory
    kDesktopPlain      // off-screen system-memory surface in the desktop format
};

class DisplaySurface {
public:
    virtual ~DisplaySurface() = default;  // releases the surface
    virtual DdResult Lock(SurfaceMemory* out) = 0;
    virtual DdResult Unlock() = 0;
    // Stretches src's srcRect (its whole area when null) onto dst of this
    // surface (its whole area when null). Rectangles are in each surface's
    // own coordinates; on the primary, screen coordinates.
    virtual DdResult Blt(const ZoomRect* dst, DisplaySurface* src, const ZoomRect* srcRect) = 0;
    virtual DdResult Flip() = 0;
    virtual DdResult UpdateOverlay(const ZoomRect& src, DisplaySurface* primary, const ZoomRect& dst,
                                   const OverlaySettings& how) = 0;
    virtual bool IsLost() = 0;
    virtual DdResult Restore() = 0;
    // A GDI device context on the surface (an HDC), given back with ReleaseDC.
    virtual DdResult GetDC(void** dc) = 0;
    virtual void ReleaseDC(void* dc) = 0;
    // The back buffer attached to a flipping overlay; null for others.
    virtual std::unique_ptr<DisplaySurface> AttachedBackBuffer(DdResult* result) = 0;
};

class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;  // releases the clipper and the DirectDraw object
    virtual DeviceCaps Caps() = 0;
    virtual DesktopFormat Desktop() = 0;
    // width and height are ignored for the primary and the overlays' size is
    // what the caller asks (1280 x 960).
    virtual std::unique_ptr<DisplaySurface> CreateSurface(SurfaceKind kind, int width, int height,
                                                          DdResult* result) = 0;
    // Makes a clipper for the display window and sets it on the primary. A
    // failure to make or bind the clipper is only reported by the diagnostic
    // output; the result is that of setting it on the primary.
    virtual DdResult AttachClipper(DisplaySurface* primary) = 0;
    virtual void WaitForVerticalBlankEnd() = 0;
};

class DisplayDeviceFactory {
public:
    virtual ~DisplayDeviceFactory() = default;
    // A device on entry `monitorIndex` of the display device list, or on the
    // default device for -1; null on failure.
    virtual std::unique_ptr<DisplayDevice> Create(int monitorIndex, DdResult* result) = 0;
};
