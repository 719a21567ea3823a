// The holiday dialog's list operations over the texts it shows.
#include "ui/setup/holiday_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace hl = holiday_list;

namespace {

// One table row: op runs on a copy of before, and the result must equal after element by element.
// Order counts as much as content, so a row also fixes where an operation puts a new item.
struct ListCase {
    const char* name;
    hl::List before;
    std::function<void(hl::List*)> op;
    hl::List after;
};

// Indexed by day minus one. It sits at namespace scope so the captureless lambdas in the table can
// pass it on when they run, after Cases() has returned.
uint8_t g_marks5[31] = {};  // days 1, 5 and 31 marked (set below)

std::vector<ListCase> Cases()
{
    // Indexes 0, 4 and 30 stand for days 1, 5 and 31. With "2009-05-05" already listed,
    // AddMarkedDays therefore appends just the 1st and the 31st, behind the existing item.
    g_marks5[0] = g_marks5[4] = g_marks5[30] = 1;
    return {
        {">> with the year listed adds nothing",
         {"2009"},
         [](hl::List* l) { hl::AddMarkedDays(l, 2009, 5, g_marks5); },
         {"2009"}},
        {">> with the month listed adds nothing",
         {"2009-05"},
         [](hl::List* l) { hl::AddMarkedDays(l, 2009, 5, g_marks5); },
         {"2009-05"}},
        {">> adds the marked days in order, none twice",
         {"2009-05-05"},
         [](hl::List* l) { hl::AddMarkedDays(l, 2009, 5, g_marks5); },
         {"2009-05-05", "2009-05-01", "2009-05-31"}},
        {">> of another year's month is not held back by a whole year",
         {"2010"},
         [](hl::List* l) { hl::AddMarkedDays(l, 2009, 5, g_marks5); },
         {"2010", "2009-05-01", "2009-05-05", "2009-05-31"}},
        {"Monthly replaces the month's days",
         {"2009-05-05", "2009-06-05", "2009-05-20"},
         [](hl::List* l) { hl::AddMonth(l, 2009, 5); },
         {"2009-06-05", "2009-05"}},
        {"Monthly twice keeps one month item", {"2009-05"}, [](hl::List* l) { hl::AddMonth(l, 2009, 5); }, {"2009-05"}},
        {"Monthly with the whole year listed changes nothing",
         {"2009", "2010-05-01"},
         [](hl::List* l) { hl::AddMonth(l, 2009, 5); },
         {"2009", "2010-05-01"}},
        {"Yearly removes the year's items and adds the year at the end",
         {"2009-05", "2010-01-01", "2009-05-05", "2009"},
         [](hl::List* l) { hl::AddYear(l, 2009); },
         {"2010-01-01", "2009"}},
        {"<< removes the selected item", {"2009", "2010"}, [](hl::List* l) { hl::RemoveAt(l, 0); }, {"2010"}},
        {"<< without a selection changes nothing",
         {"2009", "2010"},
         [](hl::List* l) { hl::RemoveAt(l, -1); },
         {"2009", "2010"}},
    };
}

TEST(HolidayList, ButtonsChangeTheListAsTheirRulesSay)
{
    for (const ListCase& c : Cases()) {
        // The operation edits this copy, so the row itself stays as written.
        hl::List l = c.before;
        c.op(&l);
        EXPECT_EQ(l, c.after) << c.name;
    }
}

// The shape of a text decides the type: a full date gives 0, a bare year 1, and year with month 2.
// Fields the text doesn't carry must come out as 0.
TEST(HolidayList, OkGivesTypedEntriesWithZeroFields)
{
    const auto e = hl::ToEntries({"2009-05-05", "2010", "2011-12"});
    // ASSERT rather than EXPECT, because the lines below index the result and a shorter vector
    // would be read past its end.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, 0);
    EXPECT_EQ(e[0].year, 2009);
    EXPECT_EQ(e[0].month, 5);
    EXPECT_EQ(e[0].day, 5);
    EXPECT_EQ(e[1].type, 1);
    EXPECT_EQ(e[1].year, 2010);
    EXPECT_EQ(e[1].month, 0);
    EXPECT_EQ(e[1].day, 0);
    EXPECT_EQ(e[2].type, 2);
    EXPECT_EQ(e[2].year, 2011);
    EXPECT_EQ(e[2].month, 12);
    EXPECT_EQ(e[2].day, 0);
    for (const HolidayEntry& x : e)
        EXPECT_EQ(x.reserved, 0);
    EXPECT_TRUE(hl::ToEntries({}).empty()) << "an empty list stores an empty list";
}

TEST(HolidayList, EntriesRoundTripThroughTheirTexts)
{
    // Fields not assigned below, such as the month and day of the year entry, keep the value the
    // vector gave them and are compared after the round trip too.
    std::vector<HolidayEntry> in(3);
    in[0].type = 0, in[0].year = 2026, in[0].month = 10, in[0].day = 26;
    in[1].type = 1, in[1].year = 2027;
    in[2].type = 2, in[2].year = 2026, in[2].month = 1;
    const hl::List texts = hl::FromEntries(in);
    EXPECT_EQ(texts, (hl::List{"2026-10-26", "2027", "2026-01"}));
    const auto out = hl::ToEntries(texts);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].type, in[i].type);
        EXPECT_EQ(out[i].year, in[i].year);
        EXPECT_EQ(out[i].month, in[i].month);
        EXPECT_EQ(out[i].day, in[i].day);
    }
}

TEST(HolidayList, MarksAreTheListedDaysOfTheMonthOnly)
{
    // Left uninitialised on purpose of the check: all 31 values are compared below, so DayMarks
    // has to write the zeros as well as the ones.
    uint8_t marks[31];
    // The whole month and the whole year cover May 2009 but mark no single day, and 2009-06-07
    // belongs to another month. That leaves days 5 and 31.
    hl::DayMarks({"2009-05-05", "2009-05", "2009", "2009-06-07", "2009-05-31"}, 2009, 5, marks);
    for (int d = 1; d <= 31; ++d)
        EXPECT_EQ(marks[d - 1], d == 5 || d == 31 ? 1 : 0) << "day " << d;
}

TEST(HolidayList, ACorruptYearStaysWithinBounds)
{
    HolidayEntry e;
    e.type = 0;
    e.year = -1;  // 65535 read as the signed field
    e.month = 12;
    e.day = 31;
    // The entry goes through its text and back, so a negative year meets both the formatting and
    // the parsing. The month need not return as 12; it just has to stay between -99 and 99.
    const auto back = hl::ToEntries({hl::EntryText(e)});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].type, 0);
    EXPECT_GE(back[0].month, -99);
    EXPECT_LE(back[0].month, 99);
}

}  // namespace
