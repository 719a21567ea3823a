// The month calendar without a window: month arithmetic, the grid of day
// cells, the day states, the arrow steps and the click rules, and what each
// of them tells the owner. CalendarWnd draws and routes input through it;
// tests drive it directly. Builds in both configurations.
//
// Threads: one model belongs to one thread (the user-interface thread).
#pragma once

#include <cstdint>

namespace calendar {

constexpr int kFirstYear = 1971;
constexpr int kLastYear = 2037;

// Days of a Gregorian month; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Weekday of a Gregorian date: 0 Sunday .. 6 Saturday.
int Weekday(int year, int month, int day);
// Column (0 Sunday .. 6 Saturday) and row (0 = the first row below the
// weekday letters) of a day in its month's grid.
void DayCell(int year, int month, int day, int* column, int* row);

}  // namespace calendar

// The three looks of the calendar, by the window that embeds it.
enum CalendarStyle { kCalendarSearch = 0, kCalendarLogs = 2, kCalendarHoliday = 3 };

// lParam of the notification to the owner; wParam is the day, month or year.
enum CalendarNoticeCode {
    kCalendarUnmarkedDay = 0,   // wParam day: an unmarked day was clicked
    kCalendarMarkedDay = 1,     // wParam day: a marked day was clicked
    kCalendarMonthChanged = 2,  // wParam the new month (same year)
    kCalendarYearChanged = 3,   // wParam the new year
};

struct CalendarNotice {
    bool send = false;  // false: nothing to tell the owner
    int code = 0;       // CalendarNoticeCode
    int value = 0;      // wParam
};

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct CalendarRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A day's text colour, first rule that applies.
enum CalendarDayColour { kDaySelected, kDayToday, kDaySunday, kDayPlain };

class CalendarModel {
public:
    // Shows and selects `today` (a date of the local clock). A date outside
    // 1971..2037 shows January 1971 with no day.
    CalendarModel(int style, const CalendarDate& today);

    int Style() const { return m_style; }
    int CellWidth() const { return m_cellW; }
    int CellHeight() const { return m_cellH; }
    int MarkHeight() const { return m_markH; }
    int FontHeight() const;        // of both fonts
    int ButtonFontHeight() const;  // of the arrow captions

    // Top-left corner of the weekday row, from the skin.
    void SetGridOrigin(int x, int y);
    int GridX() const { return m_originX; }
    int GridY() const { return m_originY; }

    // The selected day 1..31 (0 none), the shown month and year.
    int Day() const { return m_day; }
    void SetDay(int day) { m_day = day; }
    int Month() const { return m_month; }
    int Year() const { return m_year; }
    // Accepted only for month 1..12 and year 1971..2037: shows the month
    // with every day unmarked (the selected day stays) and answers true;
    // anything else changes nothing and answers false.
    bool ShowMonth(int year, int month);
    int DaysShown() const { return calendar::DaysInMonth(m_year, m_month); }

    // Day states 1..31: not 0 = marked. Days outside 1..31 read 0 and are
    // not written.
    uint8_t State(int day) const;
    void SetState(int day, uint8_t state);

    // The arrow buttons: each shows the new month (all days unmarked) and
    // says what to tell the owner. Years stay within 1971..2037.
    CalendarNotice PreviousMonth();
    CalendarNotice NextMonth();
    CalendarNotice PreviousYear();
    CalendarNotice NextYear();

    // A left-button press at a client point. In the holiday style the click
    // marks or unmarks the day; in the others a marked day becomes the
    // selected day. *repaint tells whether the look changed.
    CalendarNotice Press(int x, int y, bool* repaint);

    // Top-left corner of a shown day's cell; false for a day not shown.
    bool CellOrigin(int day, int* x, int* y) const;
    // The circle around a day's cell (left, top, right, bottom as the
    // ellipse call takes them).
    CalendarRect CircleRect(int day) const;
    CalendarDayColour DayColour(int day, const CalendarDate& today) const;

private:
    CalendarNotice Show(int year, int month, int code, int value);

    int m_style;
    int m_cellW, m_cellH, m_markH;
    int m_originX = 0, m_originY = 0;
    int m_day = 0, m_month = 1, m_year = calendar::kFirstYear;
    uint8_t m_states[31] = {};
};
