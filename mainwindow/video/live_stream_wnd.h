// The live stream window: the video display (VideoDisplayWnd) with the
// live slots (LiveStreamCore) on it. It creates the 17 engines with itself
// and destroys them with itself, posts every engine acknowledgement, key
// reply and motion state to itself and hands them to the slots, ends motion
// periods on its 1500 ms timer, and answers the display's question of a
// camera's recording type. The main frame is the slots' LiveStreamEvents.
//
// Threads: the user-interface thread, except the slots' three callbacks
// (which post to this window) and LiveRecordType (presenter threads), which
// reads a copy of the record types kept in atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "mainwindow/video/live_platform_win32.h"
#include "mainwindow/video/live_stream_core.h"
#include "mainwindow/video/live_system_seams.h"
#include "mainwindow/video/video_display_wnd.h"

constexpr UINT kLiveStreamWndId = 300;
constexpr UINT_PTR kLiveMotionTimer = 0;  // the display's rotation timer is 1
constexpr UINT kLiveMotionTickMs = 1500;

class LiveStreamWnd : public VideoDisplayWnd, public LiveDisplay {
public:
    LiveStreamWnd();
    ~LiveStreamWnd() override;

    // Before Create; all outlive the window. engine: null for the media
    // engine itself (a test may give one over stand-in pipelines).
    void Attach(ViewerConfig* config, VideoDisplayOwner* owner, LiveStreamEvents* events, LiveEngine* engine = nullptr);
    // The display, then the engines, the motion timer and a camera search.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id = kLiveStreamWndId);
    BOOL DestroyWindow() override;

    // The slots: every operation of the live window that the main frame, the
    // recording manager (RecordingLiveWindow), the schedule tick and the
    // panels call. Valid between Create and DestroyWindow.
    LiveStreamCore& Slots() { return *core_; }

    // LiveDisplay: what the slots ask of the display.
    int DisplayMode() override { return GetDisplayMode(); }
    void SetDisplayMode(int mode) override { VideoDisplayWnd::SetDisplayMode(mode); }
    void SetLayoutCode(int code) override { VideoDisplayWnd::SetLayoutCode(code); }
    void InvalidatePane(int index) override { VideoDisplayWnd::InvalidatePane(index); }
    void DrawCameraStateIcon(int key, int icon) override { VideoDisplayWnd::DrawCameraStateIcon(key, icon); }
    ZRVMME_DisplayCallback LiveFrameCallback() override { return &VideoDisplayWnd::OnLiveFrame; }
    uintptr_t LiveFrameParameter() override { return (uintptr_t) static_cast<VideoDisplayWnd*>(this); }

protected:
    uint8_t LiveRecordType(int key) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void MirrorRecordTypes();

    ViewerConfig* config_ = nullptr;
    LiveStreamEvents* events_ = nullptr;
    LiveEngine* engine_ = nullptr;
    ZrvmmeLiveEngine zrvmme_;
    AuthHttpKeyClient keys_;
    LiveWin32Platform platform_;
    std::unique_ptr<LiveStreamCore> core_;
    std::atomic<uint8_t> recordTypes_[kLiveSlots];
};
