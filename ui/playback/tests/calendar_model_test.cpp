// The month calendar's rules without a window: arrow steps and what they
// tell the owner, the grid of day cells, presses, colours and circles.
#include "ui/playback/calendar_model.h"

#include <gtest/gtest.h>

namespace {

CalendarDate Date(int y, int m, int d)
{
    CalendarDate t;
    t.year = y;
    t.month = m;
    t.day = d;
    return t;
}

enum Step { kPrevMonth, kNextMonth, kPrevYear, kNextYear };

// Turns a table row's step into the matching member call and hands its notice back untouched. The
// return after the switch is reached only by a value outside the enum.
CalendarNotice RunStep(CalendarModel& c, Step s)
{
    switch (s) {
    case kPrevMonth:
        return c.PreviousMonth();
    case kNextMonth:
        return c.NextMonth();
    case kPrevYear:
        return c.PreviousYear();
    case kNextYear:
        return c.NextYear();
    }
    return CalendarNotice();
}

TEST(CalendarModel, ArrowStepsShowTheNewMonthUnmarkedAndTellTheOwner)
{
    struct Case {
        int year, month;
        Step step;
        // code says what value holds: the month with kCalendarMonthChanged, the year with
        // kCalendarYearChanged. At either end of the range the month still wraps while the year
        // stays put, so January 1971 back gives 12 and 1971.
        int wantYear, wantMonth, code, value;
        const char* what;
    } cases[] = {
        {2026, 3, kPrevMonth, 2026, 2, kCalendarMonthChanged, 2, "within a year: the month"},
        {2026, 3, kNextMonth, 2026, 4, kCalendarMonthChanged, 4, "within a year: the month"},
        {2025, 12, kNextMonth, 2026, 1, kCalendarYearChanged, 2026, "a year boundary sends the year"},
        {2026, 1, kPrevMonth, 2025, 12, kCalendarYearChanged, 2025, "a year boundary sends the year"},
        {1971, 1, kPrevMonth, 1971, 12, kCalendarYearChanged, 1971, "January 1971 back: December 1971"},
        {2037, 12, kNextMonth, 2037, 1, kCalendarYearChanged, 2037, "December 2037 on: January 2037"},
        {1971, 6, kPrevYear, 1971, 6, kCalendarYearChanged, 1971, "no year before 1971, still told"},
        {2037, 6, kNextYear, 2037, 6, kCalendarYearChanged, 2037, "no year after 2037, still told"},
        {2000, 2, kNextYear, 2001, 2, kCalendarYearChanged, 2001, "the month stays"},
        {2000, 2, kPrevYear, 1999, 2, kCalendarYearChanged, 1999, "the month stays"},
    };
    for (const Case& k : cases) {
        CalendarModel c(kCalendarSearch, Date(2026, 5, 17));
        // The month is set before the marks, so only the step under test can have cleared them. A
        // refusal ends the whole test, since later checks would run against the wrong month.
        ASSERT_TRUE(c.ShowMonth(k.year, k.month));
        // Days 1 and 31 are the two ends of the marks. A step to February 2026 must clear day 31
        // as well, although that month shows only 28 days.
        c.SetState(1, 1);
        c.SetState(31, 1);
        // Day 9 exists in every month and differs from the 17 set at construction, so finding 9
        // later proves that the step kept it.
        c.SetDay(9);
        const CalendarNotice n = RunStep(c, k.step);
        EXPECT_TRUE(n.send) << k.what;
        EXPECT_EQ(n.code, k.code) << k.what;
        EXPECT_EQ(n.value, k.value) << k.what;
        EXPECT_EQ(c.Year(), k.wantYear) << k.what;
        EXPECT_EQ(c.Month(), k.wantMonth) << k.what;
        EXPECT_EQ(c.State(1) + c.State(31), 0) << k.what << ": the new month is shown unmarked";
        EXPECT_EQ(c.Day(), 9) << k.what << ": the selected day stays";
    }
}

TEST(CalendarModel, ShowMonthAcceptsOnly1971To2037)
{
    CalendarModel c(kCalendarLogs, Date(2026, 5, 17));
    // This mark is the witness for the four refusals below: it must survive them along with May
    // 2026.
    c.SetState(4, 1);
    EXPECT_FALSE(c.ShowMonth(2100, 2));
    EXPECT_FALSE(c.ShowMonth(1970, 12));
    EXPECT_FALSE(c.ShowMonth(2026, 0));
    EXPECT_FALSE(c.ShowMonth(2026, 13));
    EXPECT_EQ(c.Year() * 100 + c.Month(), 202605);
    EXPECT_EQ(c.State(4), 1) << "a refused month clears nothing";
    EXPECT_TRUE(c.ShowMonth(2000, 2));
    // 2000 is divisible by 400 and so is a leap year. 2100 is divisible by 100 but not by 400,
    // which gives the 28 days expected at the end.
    EXPECT_EQ(c.DaysShown(), 29);
    EXPECT_TRUE(c.ShowMonth(2036, 2));
    EXPECT_EQ(c.DaysShown(), 29);
    EXPECT_TRUE(c.ShowMonth(2037, 2));
    EXPECT_EQ(c.DaysShown(), 28);
    EXPECT_EQ(calendar::DaysInMonth(2100, 2), 28);
}

// Only three kinds of month need a sixth row below the weekday letters.
TEST(CalendarModel, SixthRowOnlyForTheThreeLongLayouts)
{
    int sixRows = 0;
    for (int y = calendar::kFirstYear; y <= calendar::kLastYear; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int n = calendar::DaysInMonth(y, m);
            const int first = calendar::Weekday(y, m, 1);
            int column = 0, row = 0;
            // The last day has the highest row, so its cell alone tells how many rows the month
            // takes. With Sunday as 0, 31 days from a Friday put it at 5 + 30 = 35, which is row
            // 5, column 0; 30 days from a Friday end at 34, still in row 4.
            calendar::DayCell(y, m, n, &column, &row);
            const bool needs = (n == 31 && first == 5) || (n == 30 && first == 6) || (n == 31 && first == 6);
            EXPECT_EQ(row == 5, needs) << y << "-" << m;
            if (needs) {
                EXPECT_EQ(column, n == 31 && first == 6 ? 1 : 0) << y << "-" << m;
            }
            sixRows += row == 5;
        }
    }
    // Without this the loop could pass with nothing tested, if no month were ever found to start
    // on a Friday or Saturday.
    EXPECT_GT(sixRows, 0);
}

TEST(CalendarModel, CellsAndCirclesFollowTheGridOrigin)
{
    // May 2026 begins on a Friday.
    struct Case {
        // The expected x is the origin plus column times cell width. The expected y counts one row
        // more than the day's own, because the weekday letters take the first. Day 16 has offset 5
        // + 15 = 20, so column 6, row 2: x = 160, y = 30 + 3 * 18 = 84.
        int style, day, x, y;
    } cases[] = {
        {kCalendarSearch, 1, 10 + 5 * 19, 30 + 14},       {kCalendarSearch, 3, 10 + 0 * 19, 30 + 2 * 14},
        {kCalendarSearch, 31, 10 + 0 * 19, 30 + 6 * 14},  {kCalendarLogs, 1, 10 + 5 * 25, 30 + 18},
        {kCalendarHoliday, 16, 10 + 6 * 25, 30 + 3 * 18},
    };
    for (const Case& k : cases) {
        CalendarModel c(k.style, Date(2026, 5, 1));
        c.SetGridOrigin(10, 30);
        int x = 0, y = 0;
        ASSERT_TRUE(c.CellOrigin(k.day, &x, &y));
        EXPECT_EQ(x, k.x) << "style " << k.style << " day " << k.day;
        EXPECT_EQ(y, k.y) << "style " << k.style << " day " << k.day;
        // The circle is as wide as the cell but starts one pixel above it and takes its height
        // from MarkHeight, so a change to either height moves its bottom edge separately.
        const CalendarRect r = c.CircleRect(k.day);
        EXPECT_EQ(r.left, x);
        EXPECT_EQ(r.top, y - 1);
        EXPECT_EQ(r.right, x + c.CellWidth());
        EXPECT_EQ(r.bottom, y - 1 + c.MarkHeight());
    }
    CalendarModel c(kCalendarSearch, Date(2026, 6, 1));
    int x = 0, y = 0;
    EXPECT_FALSE(c.CellOrigin(31, &x, &y)) << "June has no day 31";
    EXPECT_EQ(c.FontHeight(), 13);
    EXPECT_EQ(CalendarModel(kCalendarLogs, Date(2026, 6, 1)).FontHeight(), 15);
}

TEST(CalendarModel, PressesCountOnlyStrictlyInsideACell)
{
    CalendarModel c(kCalendarSearch, Date(2026, 5, 1));  // May 2026: day 31 alone in the sixth row
    c.SetGridOrigin(10, 30);
    int x = 0, y = 0;
    // Day 13 is in column 3 of the third row of days, so it has neighbours on every side. Its cell
    // starts at 67,72; a press at x = 86 is on the shared edge and belongs to no day, while x = 87
    // belongs to day 14.
    c.CellOrigin(13, &x, &y);
    const int w = c.CellWidth(), h = c.CellHeight();
    struct Case {
        int dx, dy, day;
        const char* what;
    } cases[] = {
        {1, 1, 13, "just inside the top-left corner"},
        {w - 1, h - 1, 13, "just inside the bottom-right corner"},
        {0, 5, 0, "on the left edge"},
        {w, 5, 0, "on the edge to the next day"},
        {5, 0, 0, "on the top edge"},
        {5, h, 0, "on the edge to the day below"},
        {w + 1, 1, 14, "inside the next day"},
    };
    for (const Case& k : cases) {
        bool repaint = true;
        const CalendarNotice n = c.Press(x + k.dx, y + k.dy, &repaint);
        EXPECT_EQ(n.send, k.day != 0) << k.what;
        if (k.day) {
            EXPECT_EQ(n.value, k.day) << k.what;
        }
    }
    c.CellOrigin(31, &x, &y);
    bool repaint = false;
    // Day 31 starts at x = 10, so this press at x = 34 falls in the second column, where a day 32
    // would be.
    EXPECT_FALSE(c.Press(x + w + 5, y + 5, &repaint).send) << "the blank cell after the last day";
}

TEST(CalendarModel, ClickRulesByStyle)
{
    const CalendarDate today = Date(2026, 5, 17);
    int x = 0, y = 0;
    {
        CalendarModel c(kCalendarHoliday, today);
        c.CellOrigin(8, &x, &y);
        bool repaint = false;
        CalendarNotice n = c.Press(x + 3, y + 3, &repaint);
        // The code reports the state found by the press, not the one it leaves: the day was
        // unmarked, and is marked afterwards.
        EXPECT_EQ(n.code, kCalendarUnmarkedDay);
        EXPECT_TRUE(repaint);
        EXPECT_EQ(c.State(8), 1) << "the holiday style marks the day itself";
        n = c.Press(x + 4, y + 4, &repaint);
        EXPECT_EQ(n.code, kCalendarMarkedDay);
        EXPECT_TRUE(repaint);
        EXPECT_EQ(c.State(8), 0) << "and unmarks it on the second click";
        EXPECT_EQ(c.Day(), 17) << "the holiday style selects no day";
    }
    for (int style : {kCalendarSearch, kCalendarLogs}) {
        CalendarModel c(style, today);
        c.SetState(8, 1);
        c.CellOrigin(9, &x, &y);
        // Starts as true so that the false expected below shows Press writes the flag even when
        // nothing changes. The second press then starts from false and must set it to true.
        bool repaint = true;
        CalendarNotice n = c.Press(x + 3, y + 3, &repaint);
        EXPECT_EQ(n.code, kCalendarUnmarkedDay);
        EXPECT_EQ(n.value, 9);
        EXPECT_FALSE(repaint) << "an unmarked day changes nothing";
        EXPECT_EQ(c.Day(), 17);
        EXPECT_EQ(c.State(9), 0);
        c.CellOrigin(8, &x, &y);
        n = c.Press(x + 3, y + 3, &repaint);
        EXPECT_EQ(n.code, kCalendarMarkedDay);
        EXPECT_TRUE(repaint);
        EXPECT_EQ(c.Day(), 8) << "a marked day becomes the selected day";
        EXPECT_EQ(c.State(8), 1) << "and stays marked";
    }
}

TEST(CalendarModel, DayColoursOnlyMarkTodayAndTheSelectionInTheCurrentMonth)
{
    const CalendarDate today = Date(2026, 5, 14);  // a Thursday
    CalendarModel c(kCalendarSearch, today);
    c.SetDay(20);
    EXPECT_EQ(c.DayColour(20, today), kDaySelected);
    EXPECT_EQ(c.DayColour(14, today), kDayToday);
    EXPECT_EQ(c.DayColour(10, today), kDaySunday);
    EXPECT_EQ(c.DayColour(16, today), kDayPlain) << "Saturday is white";
    c.SetDay(14);
    EXPECT_EQ(c.DayColour(14, today), kDaySelected) << "the selection wins over today";
    c.ShowMonth(2026, 6);
    // Day 14 is now both the selected day and today's day number, yet neither colour may appear,
    // because June is not the month of today.
    c.SetDay(14);
    for (int d = 1; d <= 30; ++d) {
        EXPECT_NE(c.DayColour(d, today), kDaySelected) << d;
        EXPECT_NE(c.DayColour(d, today), kDayToday) << d;
    }
    c.ShowMonth(2025, 5);
    // 14 May 2025 is a Wednesday, so the Sunday colour cannot hide a wrong match on month and day
    // alone.
    EXPECT_EQ(c.DayColour(14, today), kDayPlain) << "the same month of another year is not current";
}

TEST(CalendarModel, ConstructionShowsAndSelectsToday)
{
    // Year, month and day all differ from one another, so a mix-up between month and day would
    // show.
    CalendarModel c(kCalendarLogs, Date(2030, 7, 4));
    EXPECT_EQ(c.Year(), 2030);
    EXPECT_EQ(c.Month(), 7);
    EXPECT_EQ(c.Day(), 4);
    EXPECT_EQ(c.CellWidth(), 25);
    EXPECT_EQ(c.CellHeight(), 18);
    EXPECT_EQ(c.MarkHeight(), 18);
}

}  // namespace
