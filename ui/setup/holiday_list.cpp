/*
 * Keeps holidays as texts whose prefixes express containment: a year's text begins the texts of
 * its months and days, and a month's begins those of its days. Searching, marking and replacing
 * all rest on that one comparison. Entries become texts through EntryText, and ToEntries tells the
 * three kinds apart again by length alone, so the formats and the length limits must change
 * together.
 */
#include "holiday_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace holiday_list {

// Zero padding keeps the parts at fixed places: 2024, 3, 5 gives "2024-03-05". Without it, the
// text of day 1 would also be a prefix of day 10.
std::string DayText(int year, int month, int day)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d", year, month, day);
    return buf;
}

std::string MonthText(int year, int month)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d", year, month);
    return buf;
}

std::string YearText(int year)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.4d", year);
    return buf;
}

std::string EntryText(const HolidayEntry& e)
{
    switch (e.type) {
    case 1:
        return YearText(e.year);
    case 2:
        return MonthText(e.year, e.month);
    default:
        return DayText(e.year, e.month, e.day);
    }
}

List FromEntries(const std::vector<HolidayEntry>& entries)
{
    List list;
    for (const HolidayEntry& e : entries)
        list.push_back(EntryText(e));
    return list;
}

// An empty prefix matches every item. The casts matter because tolower is undefined for negative
// char values other than EOF.
bool BeginsWith(const std::string& item, const std::string& prefix)
{
    if (prefix.size() > item.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(item[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

int FindPrefix(const List& list, const std::string& prefix)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (BeginsWith(list[i], prefix))
            return static_cast<int>(i);
    return -1;
}

// Equal length plus a matching prefix is equality without regard to case, so "2024" does not find
// "2024-03".
int FindExact(const List& list, const std::string& text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].size() == text.size() && BeginsWith(list[i], text))
            return static_cast<int>(i);
    return -1;
}

// A listed month such as "2024-03" is shorter than a day's text and so can't begin with it, which
// is why it marks nothing.
void DayMarks(const List& list, int year, int month, uint8_t marks[31])
{
    for (int d = 1; d <= 31; ++d)
        marks[d - 1] = FindPrefix(list, DayText(year, month, d)) >= 0 ? 1 : 0;
}

int AddMarkedDays(List* list, int year, int month, const uint8_t marks[31])
{
    // The search is exact so that a single listed day or month of the year does not block adding
    // others.
    if (FindExact(*list, YearText(year)) >= 0 || FindExact(*list, MonthText(year, month)) >= 0)
        return 0;
    int added = 0;
    for (int d = 1; d <= 31; ++d) {
        if (!marks[d - 1])
            continue;
        const std::string text = DayText(year, month, d);
        if (FindPrefix(*list, text) >= 0)
            continue;
        list->push_back(text);
        ++added;
    }
    return added;
}

void RemoveAt(List* list, int index)
{
    // The range test also takes in -1, the usual answer for no selection.
    if (index >= 0 && index < static_cast<int>(list->size()))
        list->erase(list->begin() + index);
}

namespace {

// Every item that begins with `prefix` leaves the list; `text` goes at the
// end.
void Replace(List* list, const std::string& prefix, const std::string& text)
{
    // With "2024-03-05", "2024-04", "2024-03-09" and the prefix "2024-03", only "2024-04" is kept,
    // and "2024-03" then follows it.
    List kept;
    for (const std::string& item : *list)
        if (!BeginsWith(item, prefix))
            kept.push_back(item);
    kept.push_back(text);
    *list = kept;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

void AddMonth(List* list, int year, int month)
{
    if (FindExact(*list, YearText(year)) >= 0)
        return;
    Replace(list, MonthText(year, month), MonthText(year, month));
}

// Needs no test for a year already listed: the old text matches the prefix too, so it is removed
// and added once at the end.
void AddYear(List* list, int year) { Replace(list, YearText(year), YearText(year)); }

std::vector<HolidayEntry> ToEntries(const List& list)
{
    std::vector<HolidayEntry> out;
    for (const std::string& item : list) {
        HolidayEntry e;
        const size_t n = item.size();
        // "2024-03-05" has 10 characters: 0 to 3 give 2024, 5 and 6 give 3, and the last two give
        // 5.
        if (n >= 8) {
            e.type = 0;
            e.year = static_cast<int16_t>(Number(item.substr(0, 4)));
            e.month = static_cast<int16_t>(Number(item.substr(5, 2)));
            e.day = static_cast<int16_t>(Number(item.substr(n - 2)));
        } else if (n < 5) {
            e.type = 1;
            // The length test keeps n - 4 from wrapping below zero on a shorter item, which is
            // read whole.
            e.year = static_cast<int16_t>(Number(n >= 4 ? item.substr(n - 4) : item));
        } else {
            // Lengths 5 to 7 arrive here, so "2024-03" gives year 2024 and month 3.
            e.type = 2;
            e.year = static_cast<int16_t>(Number(item.substr(0, 4)));
            e.month = static_cast<int16_t>(Number(item.substr(n - 2)));
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace holiday_list
