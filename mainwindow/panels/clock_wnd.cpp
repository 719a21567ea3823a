// The clock: see live_panels.h.
#include "live_panels.h"

#include <ctime>

// Draws the date and the time into two rectangles supplied by the skin. OnCreate gets the
// background, the rectangles and the fonts and then starts the timer; each tick formats the local
// time with FormatClock and writes it straight into the window, while OnPaint restores only the
// background.
BEGIN_MESSAGE_MAP(ClockWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL ClockWnd::Create(CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, "ClockWnd", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

int ClockWnd::OnCreate(LPCREATESTRUCTA cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (SkinInfo* skin = GetSkinHost()->Skin()) {
        skin->LoadObjectBitmap("ClockWnd", 0, m_background);
        skin->GetDateTimeRects("ClockWnd", &m_dateRect, &m_timeRect);
    }
    m_dateFont.CreateFont(17, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
    m_timeFont.CreateFont(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial Rounded MT Bold");
    SetTimer(kTimer, kPeriodMs);
    return 0;
}

void ClockWnd::OnDestroy()
{
    KillTimer(kTimer);
    Default();
}

void ClockWnd::OnPaint()
{
    // The background only: the texts come back with the next tick.
    CPaintDC dc(this);
    const CSize size = m_background.BitmapSize();
    if (m_background.HasBitmap())
        DrawBitmapPart(&dc, m_background.m_bitmap, 0, 0, size.cx, size.cy, 0, 0, size.cx, size.cy);
}

void ClockWnd::OnTimer(UINT_PTR id)
{
    // Ticks of other timers go on to the default handling.
    if (id != kTimer) {
        Default();
        return;
    }
    const time_t now = std::time(nullptr);
    const struct tm* local = std::localtime(&now);
    // A time that cannot be converted leaves the last texts on the screen.
    if (!local)
        return;
    m_texts = FormatClock(*local);
    CClientDC dc(this);
    // A new device context draws text opaquely, so the black behind the new characters covers the
    // old ones without an erase.
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* old = dc.SelectObject(&m_dateFont);
    dc.TextOut(m_dateRect.left, m_dateRect.top, m_texts.date.c_str());
    dc.SelectObject(&m_timeFont);
    dc.TextOut(m_timeRect.left, m_timeRect.top, m_texts.time.c_str());
    // The member fonts must not stay selected in a device context that is about to be released.
    dc.SelectObject(old);
}
