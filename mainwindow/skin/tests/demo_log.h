// The log of the skin test programs: one line a call, flushed at once, so
// that the test driver reads it while the program runs. Nothing is written
// before OpenDemoLog succeeds. User-interface thread only.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>

inline FILE* g_demoLog = nullptr;

inline bool OpenDemoLog(const char* path)
{
    g_demoLog = std::fopen(path, "w");
    return g_demoLog != nullptr;
}

inline void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void Log(const char* fmt, ...)
{
    if (!g_demoLog)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(g_demoLog, fmt, ap);
    va_end(ap);
    std::fputc('\n', g_demoLog);
    std::fflush(g_demoLog);
}

// "NAME left top width height visible" of a window in screen coordinates.
inline void LogRect(const char* name, HWND h)
{
    RECT r{};
    ::GetWindowRect(h, &r);
    Log("%s %ld %ld %ld %ld %d", name, r.left, r.top, r.right - r.left, r.bottom - r.top, ::IsWindowVisible(h) ? 1 : 0);
}
