// The video display without its window: the DirectDraw surfaces and their
// set-up, release and rebuild; the 16 slots (one picture each, with its
// pane lock); the frame path of live and playback pictures; presentation
// of a pane and of the whole window in the three presentation modes; the
// layout, page and zoom state; and what is drawn over the pictures, as
// lists the window paints.
//
// Threads. The user-interface thread makes every change of state. Engine
// presenter threads call OnLiveFrame and OnPlaybackFrame, several at once.
// Locks, always taken in this order:
//   - pane lock of a slot (16, made with the core and kept until it is
//     destroyed): guards the slot's picture. Frame callbacks only try it
//     (a busy slot drops the picture); the user-interface thread waits for
//     it in ClearPane, PresentAll and ReleaseDirectDraw (all 16 there).
//     The configuration store's layout-slot swap tries it too.
//   - presentation lock: guards the surfaces' use (copies into pane
//     surfaces, blits, the back buffer's device context, overlay updates)
//     and the view state (layout, page, zoom, rectangles, last full
//     present). Held while the on-screen items are painted, so fonts and
//     pens of the window are used by one thread at a time.
//   - the configuration store's own lock, taken inside its lookups.
// A slot lock taken while the presentation lock is held is only ever tried.
//
// Set-up phases (Phase): released (no DirectDraw object), objects (the
// object and the primary), surfaces (everything; pictures are accepted).
// Frame callbacks test the phase under their slot lock, so a release,
// which holds every slot lock, can never be overtaken; a set-up that
// fails anywhere releases everything and leaves the phase released.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mainwindow/video/display_device.h"
#include "mainwindow/video/display_zoom.h"
#include "mainwindow/video/osd_model.h"
#include "mainwindow/video/pane_layout.h"
#include "mainwindow/video/slot_picture.h"

class ViewerConfig;

// Presentation mode.
enum OverlayMode { kModeBackBuffer = 0, kModeOverlay = 1, kModeFlippingOverlay = 2 };
// What the display shows, numbered like the main frame's modes.
enum DisplayMode { kDisplaySetup = 0, kDisplayLive = 1, kDisplayPlayback = 2 };

// What the display reads about playback cells and live slots. Called on
// presenter threads as well as on the user-interface thread.
struct PlaybackClock {
    time_t fileStart = 0;        // start of the open file
    uint64_t presentTimeMs = 0;  // time of the picture being presented, from the start of the file
    uint8_t recordType = 0;      // of the open file
};
class DisplaySources {
public:
    virtual ~DisplaySources() = default;
    // Record type of the camera's live recording (its live slot), 0 none.
    virtual uint8_t LiveRecordType(int key) = 0;
    // The main frame's selected camera key, -1 none.
    virtual int SelectedCameraKey() = 0;
    // The playback slot showing display cell `cell`, -1 none.
    virtual int PlaybackSlotOfCell(int cell) = 0;
    virtual bool PlaybackSlotClock(int slot, PlaybackClock* out) = 0;
    // The store shown in the cell takes the slot's playback time.
    virtual void SetCellPlaybackTime(int cell, time_t t) = 0;
    // The camera name of the cell's store and its "has the selected day".
    virtual bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) = 0;
    // The cell of the search panel's focused store, -1 none.
    virtual int FocusedPlaybackCell() = 0;
    // The search panel's play button (false: paused or stepping).
    virtual bool PlayButtonPressed() = 0;
};

// What the core needs of its window.
class DisplayCoreHost {
public:
    virtual ~DisplayCoreHost() = default;
    virtual void Log(const char* text) = 0;  // diagnostic output
    // A message box: the error icon or a plain one (user-interface thread).
    virtual void ShowMessage(const std::string& text, bool errorIcon) = 0;
    virtual std::string LangText(const char* section, const char* key, const char* def) = 0;
    virtual uint32_t NowMs() = 0;  // the clock of the whole-window cadence
    // Any thread: have OnDisplayChanged (not forced) run on the
    // user-interface thread.
    virtual void RequestMonitorCheck() = 0;
    // Any thread, after the whole window went to the screen: the window's own
    // thread is to take a message soon. Under Wine what another thread drew
    // reaches the display only when the window's thread goes through its
    // message queue; a quiet user-interface thread (playback, where no
    // camera posts anything) would otherwise hold most pictures back.
    virtual void ScreenUpdated() = 0;
    virtual void InvalidateAll() = 0;
    virtual void InvalidatePane(const PaneRect& client) = 0;
    // The window's device context for drawing outside painting (overlay
    // modes); null when it cannot be had.
    virtual void* GetWindowDC() = 0;
    virtual void ReleaseWindowDC(void* dc) = 0;
    // The skin's "QuadLogo.bmp"; false when it cannot be read.
    virtual bool ReadLogoFile(std::vector<uint8_t>* bytes) = 0;
    virtual void ShowRegionEditor(bool show) = 0;
    // Painting, called under the presentation lock. `overlay`: the texts go
    // over the key-coloured window (wipe key boxes first); otherwise into a
    // back buffer (icons with the key colour transparent).
    enum OsdParts { kPartTitles = 1, kPartIcons = 2, kPartTimes = 4, kPartZoom = 8, kPartFrames = 16, kPartAll = 31 };
    virtual void PaintOsd(void* dc, const OsdList& items, int parts, bool overlay) = 0;
    // The per-picture playback time and dot of one pane.
    virtual void PaintPlaybackStamp(void* dc, const OsdText& text, const OsdDot& dot, const PaneRect& pane,
                                    bool overlay) = 0;
    // One state icon, or only its key box when object is 0.
    virtual void PaintStateIcon(void* dc, const OsdIcon& icon, bool overlay) = 0;
    virtual void FillKeyColour(void* dc, int width, int height) = 0;
    // The local time of t (thread-safe; presenter threads call it too).
    virtual void LocalTime(time_t t, LocalClock* out) = 0;
};

// Counters for the benchmark and the tests.
struct DisplayCounters {
    std::atomic<uint64_t> framesIn{0};
    std::atomic<uint64_t> framesWritten{0};
    std::atomic<uint64_t> droppedBusy{0};
    std::atomic<uint64_t> droppedSize{0};
    std::atomic<uint64_t> fullPresents{0};
    std::atomic<uint64_t> restores{0};
};

class VideoDisplayCore {
public:
    enum Phase { kReleased = 0, kObjects = 1, kSurfaces = 2 };

    VideoDisplayCore(DisplayCoreHost* host, DisplayDeviceFactory* factory, ViewerConfig* config,
                     DisplaySources* sources);
    ~VideoDisplayCore();
    VideoDisplayCore(const VideoDisplayCore&) = delete;
    VideoDisplayCore& operator=(const VideoDisplayCore&) = delete;

    // ---- set-up (user-interface thread)
    // The window's rectangle on the screen; the back buffer has its size.
    void SetWindowRect(const ZoomRect& screen);
    ZoomRect WindowRect() const;
    void SetMonitorRect(const ZoomRect& monitor) { monitor_ = monitor; }
    // DirectDraw object and primary on device list entry monitorIndex (-1
    // the default); with surfaces, InitDirectDraw too. False when the object
    // or the primary could not be made (everything is released).
    bool CreateDirectDraw(int monitorIndex, bool withSurfaces);
    // The surfaces; false after its message when one cannot be made
    // (everything is released then).
    bool InitDirectDraw();
    void ReleaseDirectDraw();
    // Release and create everything again on entry monitorIndex.
    void RebuildDirectDraw(int monitorIndex);
    bool Rebuilding() const { return rebuilding_.load() != 0; }
    Phase GetPhase() const { return static_cast<Phase>(phase_.load()); }
    int PresentationMode() const { return mode_.load(); }
    int SurfaceFormat() const { return format_.load(); }
    bool HasOverlay() const { return PresentationMode() != kModeBackBuffer; }

    // ---- frames (presenter threads)
    void OnLiveFrame(int key, int width, int height, const uint8_t* picture);
    void OnPlaybackFrame(int cell, int width, int height, const uint8_t* picture);

    // ---- presentation (user-interface thread)
    // Every visible pane from its slot picture (or the logo), then the
    // whole window.
    void PresentAll();
    // The painting of the window's client area (WM_PAINT) on its device
    // context; `currentRect` is the window's rectangle now.
    void Paint(void* dc, const ZoomRect& currentRect);
    void UpdateOverlayRect();
    void ClearPane(int n);
    void SetDisplayMode(int mode);
    int GetDisplayMode() const { return displayMode_.load(); }

    // ---- layout, pages, zoom (user-interface thread)
    void SetLayoutCode(int code);
    int Layout() const;
    int PaneCount() const;
    DisplayPage Page() const;
    void SetPage(const DisplayPage& page);
    void ComputePaneRects();
    PaneRect WindowPaneRect(int pane) const;
    int PaneFromPoint(int x, int y) const;  // position under a client point, -1 none
    void NextPage(bool forward);
    // False when zoom does not apply (no picture slot at the first position,
    // or a layout other than 0).
    bool ZoomStep(bool in);
    bool ZoomPan(int dx, int dy);
    int ZoomLevel() const;
    void ResetZoom();  // back to the whole picture (level 7)
    ZoomRect ZoomSource() const;
    void SetZoomLabel(const std::string& label) { zoomLabel_ = label; }
    // Tells the first byte of a two-byte character (titles are cut by
    // characters).
    void SetLeadByteTest(bool (*test)(unsigned char)) { leadByte_ = test; }

    // ---- on-screen items (user-interface thread; dc null: the window's in
    // overlay modes, the back buffer's in mode 0, which is then presented)
    void DrawOsd(void* dc, int parts);
    void DrawCameraStateIcon(int key, int icon, void* dc);

    // ---- what other windows read (user-interface thread)
    // A copy of the slot's picture taken under its pane lock, packed in the
    // surface format; false for a slot outside 0..15.
    bool CopySlotPicture(int slot, std::vector<uint8_t>* bytes, int* width, int* height, int* format);
    time_t PlaybackTime(int slot) const;
    int PlaybackMilliseconds(int slot) const;

    // ---- the pane locks, for the configuration store's swap
    bool TryLockSlot(int slot);
    void UnlockSlot(int slot);

    // Every buffer's guard area is intact (checked at close).
    bool GuardsIntact() const;
    DisplayCounters& Counters() { return counters_; }

private:
    struct View {
        int layout = kLayout2x2;
        int paneCount = 4;
        DisplayPage page{0, 3};
        ZoomState zoom;
        int clientWidth = 0, clientHeight = 0;
        ZoomRect windowRect;  // screen
        PaneRect windowPanes[kMaxPanes];
        PaneRect overlayPanes[kMaxPanes];
        uint32_t lastFullPresent = 0;
    };

    bool CreateOverlay();
    bool CreateBackBuffer();
    bool CreatePaneSurfaces();
    void LoadLogo();
    void FillSlotWithLogo(int slot);
    void ReleaseSurfacesLocked();
    void ComputePaneRectsLocked();
    bool IsVisible(const View& v, int position) const;
    bool IsBigPanePosition(const View& v, int position) const;
    // Slot shown at a position for the whole-window steps: live, the
    // position when its layout slot holds a camera; playback, the cell's.
    int SlotAtPosition(int position);
    // Both called with the presentation lock held.
    void PresentSlot(int position, int slot);
    void PresentWholeLocked(int heldSlot);
    void PresentBackBufferLocked();
    bool CopyIntoPane(int pane, const uint8_t* src, int w, int h);
    DdResult BlitPane(int pane, DisplaySurface* target, const PaneRect& dst, bool zoomSource);
    DdResult Checked(DdResult r);
    bool RestoreLostSurfaces();
    void RecordPlaybackTime(int cell, int slot, void* dc);
    void GatherOsd(OsdInput* in);
    void PaintParts(void* dc, int parts, bool overlay);
    ZoomRect PictureBounds(int slot) const;
    std::string Msg(const char* text, const DdResult& r) const;

    DisplayCoreHost* host_;
    DisplayDeviceFactory* factory_;
    ViewerConfig* config_;
    DisplaySources* sources_;

    // Surfaces (presentation lock, and every slot lock to change them).
    std::unique_ptr<DisplayDevice> device_;
    std::unique_ptr<DisplaySurface> primary_;
    std::unique_ptr<DisplaySurface> overlay_;
    std::unique_ptr<DisplaySurface> backBuffer_;
    std::unique_ptr<DisplaySurface> panes_[kMaxPanes];
    DeviceCaps caps_;
    DesktopFormat desktop_;
    OverlaySettings overlayHow_;
    ZoomRect overlaySource_{0, 0, kOverlayWidth, kOverlayHeight};
    ZoomRect lastOverlaySource_, lastOverlayDest_;
    ZoomRect monitor_;

    std::atomic<int> phase_{kReleased};
    std::atomic<int> rebuilding_{0};
    std::atomic<int> mode_{kModeFlippingOverlay};
    std::atomic<int> format_{kSurfaceYuy2};
    std::atomic<int> displayMode_{kDisplayLive};

    // Slots.
    std::mutex slotLocks_[kDisplaySlots];
    SlotPicture slots_[kDisplaySlots];
    std::atomic<int64_t> playTime_[kDisplaySlots];
    std::atomic<int> playMs_[kDisplaySlots];
    std::atomic<int> playType_[kDisplaySlots];
    std::vector<uint8_t> logo_;  // kLogoWidth x kLogoHeight in the surface format
    int logoFormat_ = 0;

    mutable std::mutex present_;
    View view_;
    std::atomic<int> pageFirst_{0}, pageLast_{3};        // copies of view_.page for the early drop
    int paneW_[kMaxPanes] = {}, paneH_[kMaxPanes] = {};  // what each pane surface holds
    int monitorIndex_ = -1;
    std::string zoomLabel_ = "Zoom";
    bool (*leadByte_)(unsigned char) = nullptr;
    DisplayCounters counters_;
};
