// The live slots' platform in the Windows program: messages are posted to
// the live window (PostMessage, from any thread; its window procedure hands
// them to LiveStreamCore::Dispatch), the clock is the system's, and
// diagnostics go to the system debug output.
//
// Threads: Post from any thread; the rest on the user-interface thread.
#pragma once

#include <windows.h>

#include "live_seams.h"

class LiveWin32Platform : public LivePlatform {
public:
    explicit LiveWin32Platform(HWND window = nullptr) : window_(window) {}
    // The window the messages go to; set once it exists, before the first
    // engine or key request can post.
    void SetWindow(HWND window) { window_ = window; }
    void Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    uint64_t TickMs() override;
    time_t Now() override;
    void Sleep(uint32_t ms) override;
    void Debug(const char* text) override;
    // True for the messages LiveStreamCore::Dispatch takes (WM_USER+0x34 to
    // WM_USER+0x46), for a window procedure's routing.
    static bool IsLiveMessage(UINT msg) { return msg >= WM_ACK_URLOPEN && msg <= WM_ACK_AUTHREPLY; }

private:
    HWND window_;
};
