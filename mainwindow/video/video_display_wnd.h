// The video display window: DirectDraw 7 panes of live and recorded video
// in layouts of 1 to 16 panes, with titles, state icons, playback times,
// digital zoom, paging, drag and drop between panes and the single view.
// The live stream window derives from it; the stream controller of
// playback hands its pictures to the same object.
//
// The logic is VideoDisplayCore's (display_core.h); this class is the
// window around it: messages, mouse and keys, GDI painting of the
// on-screen items, the monitor and the display device list, and the
// frame callbacks the engine calls.
//
// Threads: everything on the user-interface thread except OnLiveFrame and
// OnPlaybackFrame (engine presenter threads) and TryLock/Unlock (the
// configuration store's pane swap, user-interface thread). See
// display_core.h for the locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "mainwindow/skin/skin_info.h"
#include "mainwindow/video/display_core.h"
#include "media_engine/engine/zrvmme.h"
#include "viewer_services/config/viewer_config.h"

// The snapshot writer's layout of a slot picture in a surface format:
// packed YUY2 with the overlay, packed RGB on RGB desktops.
int SnapshotLayoutOfSurface(int surfaceFormat);

// What the display needs of the main frame, the layout menu, the camera
// status panel and the playback search panel. The playback lookups are
// also called on presenter threads.
class VideoDisplayOwner {
public:
    virtual ~VideoDisplayOwner() = default;
    virtual void SetLayout(int code) = 0;  // the main frame applies a layout (through the live window)
    virtual bool IsFullScreen() = 0;       // the layout menu's full-screen button
    virtual void SetFullScreen(bool on) = 0;
    virtual bool RotationButtonPressed() = 0;
    virtual void ShowRotationIntervalDialog() = 0;  // modal; the interval goes to the configuration
    virtual int SelectedCameraKey() = 0;
    // Live: the main frame's selected key := key; the status panel selects it.
    virtual void SelectCamera(int key) = 0;
    virtual void DropCameraAt(POINT screen, int keyOrStore) = 0;
    virtual void AssignLiveSlot(int position, const std::string& mac) = 0;
    virtual void AssignPlaybackSlot(int cell, int store) = 0;
    // Playback cells.
    virtual int PlaybackSlotOfCell(int cell) = 0;
    virtual bool PlaybackSlotClock(int slot, PlaybackClock* out) = 0;
    virtual void SetCellPlaybackTime(int cell, time_t t) = 0;
    virtual bool PlaybackCellTitle(int cell, std::string* name, bool* selectedDay) = 0;
    virtual int PlaybackCellStore(int cell) = 0;  // -1 none
    // The cell's store becomes the focused one (it has the selected day).
    virtual void SelectPlaybackCell(int cell) = 0;
    virtual int FocusedPlaybackCell() = 0;
    virtual bool PlayButtonPressed() = 0;
};

class VideoDisplayWnd : public CWnd, public PaneLockSet {
public:
    VideoDisplayWnd();
    ~VideoDisplayWnd() override;

    // Before Create; both outlive the window. The stream controller of
    // playback is given OnPlaybackFrame with this window as parameter by the
    // main frame (StreamController::SetDisplayWnd), which owns both.
    void Attach(ViewerConfig* config, VideoDisplayOwner* owner);

    BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    BOOL DestroyWindow() override;
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- surfaces (the main frame's start-up and display changes)
    BOOL InitDirectDraw();
    BOOL HasOverlay() const { return core_->HasOverlay(); }
    void OnDisplayChanged(BOOL forced);
    CRect MonitorRect() const { return monitorRect_; }

    // ---- modes, panes, layouts
    void SetDisplayMode(int mode) { core_->SetDisplayMode(mode); }
    int GetDisplayMode() const { return core_->GetDisplayMode(); }
    void ClearPane(int n) { core_->ClearPane(n); }
    void InvalidatePane(int index);
    void SetLayoutCode(int code);
    int GetLayoutCode() const { return core_->Layout(); }
    DisplayPage GetPage() const { return core_->Page(); }
    int PaneFromPoint(CPoint client) const { return core_->PaneFromPoint(client.x, client.y); }
    void NextPage(BOOL forward) { core_->NextPage(forward != FALSE); }
    void ZoomStep(BOOL in);
    void ToggleRotation();
    bool RotationOn() const { return rotationOn_; }
    void PresentAll() { core_->PresentAll(); }

    // ---- on-screen items (null: the window's or the back buffer's)
    void DrawCameraTitles(CDC* dc = nullptr) { DrawParts(dc, DisplayCoreHost::kPartTitles); }
    void DrawRecordIcons(CDC* dc = nullptr) { DrawParts(dc, DisplayCoreHost::kPartIcons); }
    void DrawPlaybackTimes(CDC* dc = nullptr) { DrawParts(dc, DisplayCoreHost::kPartTimes); }
    void DrawZoomLabel(CDC* dc = nullptr) { DrawParts(dc, DisplayCoreHost::kPartZoom); }
    void DrawPaneFrames(CDC* dc = nullptr) { DrawParts(dc, DisplayCoreHost::kPartFrames); }
    void DrawCameraStateIcon(int key, int icon, CDC* dc = nullptr);

    // ---- what snapshots, printing and playback read: the slot's picture
    // in the surface format (packed; RGB in presentation mode 0)
    bool CopySlotPicture(int slot, std::vector<uint8_t>* bytes, int* width, int* height, int* format)
    {
        return core_->CopySlotPicture(slot, bytes, width, height, format);
    }
    time_t PlaybackTime(int slot) const { return core_->PlaybackTime(slot); }
    int PlaybackMilliseconds(int slot) const { return core_->PlaybackMilliseconds(slot); }
    VideoDisplayCore& Core() { return *core_; }

    // ---- frame callbacks (ZRVMME_DisplayCallback; parameter = this window)
    static void OnLiveFrame(uintptr_t key, uint16_t width, uint16_t height, const I420Picture* picture,
                            uintptr_t display, uint32_t flags);
    static void OnPlaybackFrame(uintptr_t cell, uint16_t width, uint16_t height, const I420Picture* picture,
                                uintptr_t display, uint32_t flags);

    // PaneLockSet: the configuration store's swap of two layout slots.
    bool TryLock(int slot) override { return core_->TryLockSlot(slot); }
    void Unlock(int slot) override { core_->UnlockSlot(slot); }

protected:
    // The recording type of the camera's live recording, 0 none; the live
    // stream window answers from its live slot. Presenter threads call it.
    virtual uint8_t LiveRecordType(int key) { return 0; }

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg void OnRButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint p);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg LRESULT OnMouseWheel(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnMonitorCheck(WPARAM wp, LPARAM lp);
    // Taking the message is its whole work (see DisplayCoreHost::ScreenUpdated).
    afx_msg LRESULT OnScreenUpdated(WPARAM, LPARAM)
    {
        screenWakePending_ = false;
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    class Host;
    class Sources;
    class RegionEditWnd : public CWnd {};

    void DrawParts(CDC* dc, int parts) { core_->DrawOsd(dc ? dc->m_hDC : nullptr, parts); }
    void LeaveFullScreen();
    ZoomRect ScreenRect() const;
    // GDI painting of the core's lists (presentation lock held by the core).
    void PaintOsd(HDC dc, const OsdList& items, int parts, bool overlay);
    void PaintText(HDC dc, const OsdText& t, bool overlay);
    void PaintIcon(HDC dc, const OsdIcon& icon, bool overlay, bool transparent);
    void PaintStamp(HDC dc, const OsdText& t, const OsdDot& dot, const PaneRect& pane);
    void FillKey(HDC dc, int width, int height);

    ViewerConfig* config_ = nullptr;
    VideoDisplayOwner* owner_ = nullptr;
    std::unique_ptr<Host> host_;
    std::unique_ptr<Sources> sources_;
    std::unique_ptr<DisplayDeviceFactory> factory_;
    std::unique_ptr<VideoDisplayCore> core_;
    std::atomic<bool> screenWakePending_{false};

    RegionEditWnd regionEditor_;
    CPen selectionPen_, framePen_, keyPen_;
    CBrush keyBrush_;
    CFont fonts_[kFontCount];
    SkinBitmap icons_[3];  // skin objects 2, 3 and 4 of "MainFrame"

    HMONITOR monitor_ = nullptr;
    CRect monitorRect_;
    int layoutBeforeSingleView_ = kLayout4x4;
    int dragState_ = 0;  // 0 none, 1 panning, position + 1 of a dragged pane
    CPoint lastMouse_;
    bool rotationOn_ = false;
};
