// Test program for the month calendar and the time map bar: the calendar in
// its three styles, each under an owner window of its own (the calendar's
// notification does not name its sender), and three bars, with a log of
// every notification received, for a test driver that clicks with real
// input. The skin is the one shipped beside the program.
//
// usage: playback_controls_host LOGFILE CAL0 CAL2 CAL3
//   CALn = YEAR,MONTH,DAY,MARK.MARK...   the month shown, its selected day
//          and its marked days.
// Layout (window at 0,0, 900 x 400): the calendars' owners at 20,20 (style
// 0), 200,20 (style 2) and 420,20 (style 3); bars A (241 x 20, 60 cells),
// B (240 x 20, 24 cells) and C (250 x 20, 24 cells) at x 20, y 220/260/300.
// Log lines: "RECT name x y w h visible" at start, then READY;
// "CAL<style> <lParam> <wParam>" per calendar notification; "MAP <bar>
// <cell>" per bar notification. Key D logs "STATE CAL<style> year month day
// marks" for each calendar and "STATE BAR <bar> <selected>" for each bar.
#include "ui/playback/calendar_wnd.h"
#include "ui/playback/search_map_wnd.h"

#include "mainwindow/skin/tests/demo_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct CalendarSpec {
    int year = 0, month = 0, day = 0;
    std::string marks;  // "3.15.31"
};

bool ParseSpec(const char* text, CalendarSpec* out)
{
    char marks[128] = "";
    int n = std::sscanf(text, "%d,%d,%d,%127s", &out->year, &out->month, &out->day, marks);
    if (n < 3)
        return false;
    out->marks = marks;
    return true;
}

// The owner of one calendar: logs what it is told and changes nothing.
class CalendarOwner : public CWnd {
public:
    CalendarWnd calendar;

    BOOL Build(int style, const CalendarSpec& spec, const CRect& where, CWnd* parent)
    {
        if (!CreateEx(0,
                      AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW),
                                          static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH))),
                      "CalendarOwner", WS_CHILD | WS_VISIBLE, where, parent, 0))
            return FALSE;
        calendar.SetStyle(style);
        CRect r(0, 0, where.Width(), where.Height());
        if (!calendar.Create(r, this, 0))
            return FALSE;
        calendar.ShowMonth(spec.year, spec.month);
        calendar.SetDay(spec.day);
        for (const char* p = spec.marks.c_str(); *p;) {
            calendar.SetDayState(std::atoi(p), 1);
            const char* dot = std::strchr(p, '.');
            p = dot ? dot + 1 : p + std::strlen(p);
        }
        calendar.Invalidate();
        return TRUE;
    }

    void LogState()
    {
        std::string marks;
        for (int d = 1; d <= 31; ++d) {
            if (calendar.GetDayState(d))
                marks += (marks.empty() ? "" : ".") + std::to_string(d);
        }
        Log("STATE CAL%d %d %d %d %s", calendar.GetStyle(), calendar.GetYear(), calendar.GetMonth(), calendar.GetDay(),
            marks.empty() ? "-" : marks.c_str());
    }

protected:
    afx_msg LRESULT OnCalendarSelect(WPARAM wp, LPARAM lp)
    {
        Log("CAL%d %d %d", calendar.GetStyle(), static_cast<int>(lp), static_cast<int>(wp));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CalendarOwner, CWnd)
    ON_MESSAGE(WM_CALENDAR_SELECT, OnCalendarSelect)
END_MESSAGE_MAP()

class HostFrame : public CFrameWnd {
public:
    BOOL Build(const CalendarSpec specs[3]);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg LRESULT OnMapSelect(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    char NameOf(HWND bar) const;

    CalendarOwner m_owners[3];
    SearchMapWnd m_bars[3];
};
BEGIN_MESSAGE_MAP(HostFrame, CFrameWnd)
    ON_MESSAGE(WM_TIMEMAP_SELECT, OnMapSelect)
END_MESSAGE_MAP()

BOOL HostFrame::Build(const CalendarSpec specs[3])
{
    const int styles[3] = {kCalendarSearch, kCalendarLogs, kCalendarHoliday};
    const CRect places[3] = {CRect(20, 20, 153, 140), CRect(200, 20, 375, 172), CRect(420, 20, 595, 172)};
    for (int i = 0; i < 3; ++i) {
        if (!m_owners[i].Build(styles[i], specs[i], places[i], this))
            return FALSE;
    }
    const CRect bars[3] = {CRect(20, 220, 261, 240), CRect(20, 260, 260, 280), CRect(20, 300, 270, 320)};
    const int cells[3] = {60, 24, 24};
    for (int i = 0; i < 3; ++i) {
        if (!m_bars[i].Create(CRect(0, 0, 0, 0), this, 0))
            return FALSE;
        m_bars[i].MoveWindow(&bars[i]);
        m_bars[i].SetCellCount(cells[i]);
    }
    // A: a run of continuous minutes, one of both kinds, a run of motion.
    for (int c = 10; c <= 20; ++c)
        m_bars[0].SetCellFlag(c, 0x04);
    m_bars[0].SetCellFlag(30, 0x06);
    for (int c = 40; c <= 45; ++c)
        m_bars[0].SetCellFlag(c, 0x02);
    // B: one cell of each kind, then two empty ones; cell 6 selected.
    const BYTE flagsB[12] = {0x02, 0x04, 0x06, 0x08, 0x01, 0x00, 0x04, 0x02, 0x06, 0x00, 0x04, 0x04};
    for (int c = 0; c < 12; ++c)
        m_bars[1].SetCellFlag(c, flagsB[c]);
    m_bars[1].SetSelected(6);
    // C: every hour continuous but hour 5.
    for (int c = 0; c < 24; ++c)
        m_bars[2].SetCellFlag(c, c == 5 ? 0x00 : 0x04);
    for (auto& b : m_bars)
        b.Invalidate();
    for (int i = 0; i < 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CAL%d", styles[i]);
        LogRect(name, m_owners[i].calendar.m_hWnd);
        std::snprintf(name, sizeof name, "BAR%c", 'A' + i);
        LogRect(name, m_bars[i].m_hWnd);
    }
    return TRUE;
}

char HostFrame::NameOf(HWND bar) const
{
    for (int i = 0; i < 3; ++i)
        if (m_bars[i].m_hWnd == bar)
            return static_cast<char>('A' + i);
    return '?';
}

LRESULT HostFrame::OnMapSelect(WPARAM wp, LPARAM lp)
{
    Log("MAP %c %d", NameOf(reinterpret_cast<HWND>(wp)), static_cast<int>(lp));
    return 0;
}

BOOL HostFrame::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || msg->wParam != 'D')
        return CFrameWnd::PreTranslateMessage(msg);
    for (auto& o : m_owners)
        o.LogState();
    for (int i = 0; i < 3; ++i)
        Log("STATE BAR %c %d", 'A' + i, m_bars[i].GetSelected());
    return TRUE;
}

class HostApp : public CWinApp {
public:
    HostApp() : CWinApp("Playback controls") {}
    BOOL InitInstance() override
    {
        char log[MAX_PATH] = "", a[128] = "", b[128] = "", c[128] = "";
        if (std::sscanf(m_lpCmdLine, "%259s %127s %127s %127s", log, a, b, c) != 4 || !OpenDemoLog(log))
            return FALSE;
        CalendarSpec specs[3];
        if (!ParseSpec(a, &specs[0]) || !ParseSpec(b, &specs[1]) || !ParseSpec(c, &specs[2]))
            return FALSE;
        auto* frame = new HostFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Playback controls", WS_POPUP | WS_VISIBLE, CRect(0, 0, 900, 400)) ||
            !frame->Build(specs))
            return FALSE;
        Log("READY");
        return TRUE;
    }
};

HostApp theApp;

}  // namespace
