/*
 * Live messages posted to this window go to the slot core, and everything else goes on to the
 * display base class. Attach must run before Create, which makes the window, then the core, then
 * the motion timer. After each live message the record types are copied into atomics, so
 * LiveRecordType answers from other threads without touching a slot.
 */
#include "live_stream_wnd.h"

LiveStreamWnd::LiveStreamWnd()
{
    for (auto& t : recordTypes_)
        t = 0;
}

LiveStreamWnd::~LiveStreamWnd()
{
    // DestroyWindow leaves core_ set, so Destroy runs a second time here and has to tolerate that.
    if (core_)
        core_->Destroy();
}

void LiveStreamWnd::Attach(ViewerConfig* config, VideoDisplayOwner* owner, LiveStreamEvents* events, LiveEngine* engine)
{
    VideoDisplayWnd::Attach(config, owner);
    config_ = config;
    events_ = events;
    engine_ = engine ? engine : &zrvmme_;
}

BOOL LiveStreamWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!config_ || !events_)
        return FALSE;
    if (!VideoDisplayWnd::Create(nullptr, "ZRVMMEWND", WS_CHILD | WS_VISIBLE, rect, parent, id))
        return FALSE;
    // The window exists before anything that posts to it.
    platform_.SetWindow(m_hWnd);
    core_.reset(new LiveStreamCore(config_, {engine_, &keys_, events_, this, &platform_}));
    if (!core_->Create())
        return FALSE;
    SetTimer(kLiveMotionTimer, kLiveMotionTickMs);
    return TRUE;
}

BOOL LiveStreamWnd::DestroyWindow()
{
    if (m_hWnd)
        KillTimer(kLiveMotionTimer);
    // The engines go first: their workers end before the display's surfaces
    // and the render targets they draw through.
    if (core_)
        core_->Destroy();
    for (auto& t : recordTypes_)
        t = 0;
    return VideoDisplayWnd::DestroyWindow();
}

LRESULT LiveStreamWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Windows sends messages while VideoDisplayWnd::Create is still running, before core_ exists;
    // those go to the display.
    if (core_ && LiveWin32Platform::IsLiveMessage(msg)) {
        core_->Dispatch(msg, (uintptr_t)wp, (intptr_t)lp);
        MirrorRecordTypes();
        return 0;
    }
    if (core_ && msg == WM_TIMER && wp == kLiveMotionTimer) {
        core_->OnMotionTick();
        return 0;
    }
    return VideoDisplayWnd::WindowProc(msg, wp, lp);
}

void LiveStreamWnd::MirrorRecordTypes()
{
    for (int key = 0; key < kLiveSlots; ++key) {
        const LiveSlot* s = core_->FindSlot(key);
        // A slot whose recordStartTime is 0 is mirrored as 0, even if its recordType still holds
        // 4.
        recordTypes_[key] = s && s->recordStartTime ? s->recordType : 0;
    }
}

uint8_t LiveStreamWnd::LiveRecordType(int key) { return key >= 0 && key < kLiveSlots ? recordTypes_[key].load() : 0; }
