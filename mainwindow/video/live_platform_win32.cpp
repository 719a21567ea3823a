#include "live_platform_win32.h"

#include <ctime>

#include "media_engine/syslayer/syslayer.h"

void LiveWin32Platform::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // A post fails only when the window is gone or its queue is full; the
    // message is then lost, as any other message to that window.
    PostMessageA(window_, msg, (WPARAM)wParam, (LPARAM)lParam);
}

uint64_t LiveWin32Platform::TickMs() { return SysGetTickMs(); }

time_t LiveWin32Platform::Now() { return time(nullptr); }

void LiveWin32Platform::Sleep(uint32_t ms) { ::Sleep(ms); }

void LiveWin32Platform::Debug(const char* text) { OutputDebugStringA(text); }
