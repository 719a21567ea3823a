/*
 * Computes where each day of a month lies in a seven-column grid and keeps the shown month, its
 * day marks and the selected day. Arrow steps and presses change that state and return a notice,
 * which the caller has to pass on to the owner. Showing a month clears the marks, so the owner
 * must set them again after each step. Drawing queries and hit tests share the same cell geometry,
 * so a press meets the cell that was drawn.
 */
#include "calendar_model.h"

namespace calendar {

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month != 2)
        return kDays[month - 1];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
}

// Expects a valid date. 27 November 2009 counts as y 2009, m 8: 734043 days, plus 3, modulo 7
// gives 5, a Friday.
int Weekday(int year, int month, int day)
{
    // Days from 1 March of year 0 of the proleptic Gregorian calendar, so
    // that the leap day ends the counting year.
    const int y = month <= 2 ? year - 1 : year;
    // March is 0 and February 11. With that, (153 * m + 2) / 5 gives the days before the month: 0
    // for March, 31 for April, 61 for May.
    const int m = month <= 2 ? month + 9 : month - 3;
    const long days = 365L * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
    // 1 March of year 0 was a Wednesday.
    return static_cast<int>((days + 3) % 7);
}

void DayCell(int year, int month, int day, int* column, int* row)
{
    // November 2009 starts on a Sunday, so day 27 has k = 26: column 5, row 3.
    const int k = Weekday(year, month, 1) + day - 1;
    *column = k % 7;
    *row = k / 7;
}

}  // namespace calendar

CalendarModel::CalendarModel(int style, const CalendarDate& today)
    : m_style(style), m_cellW(style == kCalendarSearch ? 19 : 25), m_cellH(style == kCalendarSearch ? 14 : 18),
      m_markH(style == kCalendarSearch ? 14 : 18)
{
    // A refused date leaves the member defaults, January 1971 and day 0.
    if (ShowMonth(today.year, today.month))
        m_day = today.day;
}

int CalendarModel::FontHeight() const { return m_style == kCalendarSearch ? m_markH - 1 : m_markH - 3; }

int CalendarModel::ButtonFontHeight() const { return m_style == kCalendarSearch ? 17 : 19; }

void CalendarModel::SetGridOrigin(int x, int y)
{
    m_originX = x;
    m_originY = y;
}

// The selected day is kept even if the new month is shorter, so it can be a day that is not shown.
bool CalendarModel::ShowMonth(int year, int month)
{
    if (month < 1 || month > 12 || year < calendar::kFirstYear || year > calendar::kLastYear)
        return false;
    m_year = year;
    m_month = month;
    for (uint8_t& s : m_states)
        s = 0;
    return true;
}

uint8_t CalendarModel::State(int day) const { return day >= 1 && day <= 31 ? m_states[day - 1] : 0; }

void CalendarModel::SetState(int day, uint8_t state)
{
    if (day >= 1 && day <= 31)
        m_states[day - 1] = state;
}

// The notice goes out even when a year step stops at the limit and shows the same year, because
// the marks have been cleared then too.
CalendarNotice CalendarModel::Show(int year, int month, int code, int value)
{
    ShowMonth(year, month);
    CalendarNotice n;
    n.send = true;
    n.code = code;
    n.value = value;
    return n;
}

CalendarNotice CalendarModel::PreviousYear()
{
    const int year = m_year > calendar::kFirstYear ? m_year - 1 : calendar::kFirstYear;
    return Show(year, m_month, kCalendarYearChanged, year);
}

CalendarNotice CalendarModel::NextYear()
{
    const int year = m_year < calendar::kLastYear ? m_year + 1 : calendar::kLastYear;
    return Show(year, m_month, kCalendarYearChanged, year);
}

// Crossing a year boundary runs the year step, which stays within the
// years shown: January 1971 goes back to December 1971.
CalendarNotice CalendarModel::PreviousMonth()
{
    if (m_month > 1)
        return Show(m_year, m_month - 1, kCalendarMonthChanged, m_month - 1);
    // Set before the year step, which shows m_month. The owner gets only a year notice here and
    // has to read the new month from the model.
    m_month = 12;
    return PreviousYear();
}

CalendarNotice CalendarModel::NextMonth()
{
    if (m_month < 12)
        return Show(m_year, m_month + 1, kCalendarMonthChanged, m_month + 1);
    m_month = 1;
    return NextYear();
}

bool CalendarModel::CellOrigin(int day, int* x, int* y) const
{
    if (day < 1 || day > DaysShown())
        return false;
    int column = 0, row = 0;
    // The weekday letters take the first line of the grid, hence row + 1 below. In the search
    // style, column 5 and row 3 lie 95 right of and 56 below the origin.
    calendar::DayCell(m_year, m_month, day, &column, &row);
    *x = m_originX + column * m_cellW;
    *y = m_originY + (row + 1) * m_cellH;
    return true;
}

// A day that is not shown gives an empty rectangle at 0, 0.
CalendarRect CalendarModel::CircleRect(int day) const
{
    CalendarRect r;
    int x = 0, y = 0;
    if (!CellOrigin(day, &x, &y))
        return r;
    r.left = x;
    r.top = y - 1;
    r.right = x + m_cellW;
    r.bottom = y - 1 + m_markH;
    return r;
}

CalendarDayColour CalendarModel::DayColour(int day, const CalendarDate& today) const
{
    // The selected and today colours apply only while today's month is shown; selected wins when
    // both fit.
    const bool currentMonth = m_year == today.year && m_month == today.month;
    if (currentMonth && day == m_day)
        return kDaySelected;
    if (currentMonth && day == today.day)
        return kDayToday;
    int column = 0, row = 0;
    calendar::DayCell(m_year, m_month, day, &column, &row);
    return column == 0 ? kDaySunday : kDayPlain;
}

CalendarNotice CalendarModel::Press(int x, int y, bool* repaint)
{
    *repaint = false;
    CalendarNotice n;
    for (int d = 1; d <= DaysShown(); ++d) {
        int cx = 0, cy = 0;
        CellOrigin(d, &cx, &cy);
        // Strictly inside: a press on a line between two cells is no day's.
        if (!(cx < x && x < cx + m_cellW && cy < y && y < cy + m_cellH))
            continue;
        n.send = true;
        n.value = d;
        // In the holiday style a press toggles the mark, and the code tells the state before the
        // press. In the other styles an unmarked day is reported but neither selected nor
        // repainted.
        if (m_states[d - 1]) {
            if (m_style == kCalendarHoliday)
                m_states[d - 1] = 0;
            else
                m_day = d;
            n.code = kCalendarMarkedDay;
            *repaint = true;
        } else {
            n.code = kCalendarUnmarkedDay;
            if (m_style == kCalendarHoliday) {
                m_states[d - 1] = 1;
                *repaint = true;
            }
        }
        return n;
    }
    // No cell was hit: send is still false.
    return n;
}
