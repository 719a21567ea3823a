// The holiday dialog's list without its window: one text per holiday
// ("%.4d-%.2d-%.2d" a day, "%.4d-%.2d" a whole month, "%.4d" a whole
// year), the calendar marks of a month, and the list operations of the
// dialog's buttons as functions over the texts. CDlgHoliday keeps its list
// box in step with a List; tests call these directly. Builds in both
// configurations.
//
// Threads: any; the functions keep no state.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace holiday_list {

using List = std::vector<std::string>;

std::string DayText(int year, int month, int day);
std::string MonthText(int year, int month);
std::string YearText(int year);
// By type: 1 the year, 2 the month, any other the day.
std::string EntryText(const HolidayEntry& entry);
List FromEntries(const std::vector<HolidayEntry>& entries);

// Whether an item begins with `prefix`, ignoring case (the list box's own
// search rule).
bool BeginsWith(const std::string& item, const std::string& prefix);
// Index of the first item beginning with `prefix`, -1 none.
int FindPrefix(const List& list, const std::string& prefix);
int FindExact(const List& list, const std::string& text);

// marks[d - 1] for the days 1..31 of a month: 1 when an item begins with
// the day's text, else 0. A whole month or year marks no day.
void DayMarks(const List& list, int year, int month, uint8_t marks[31]);

// ">>": each marked day of the month, in day order, at the end of the list
// unless an item begins with its text; nothing at all when the year or the
// month is listed whole. Answers the number of items added.
int AddMarkedDays(List* list, int year, int month, const uint8_t marks[31]);
// "<<": the item at `index`; any other index changes nothing.
void RemoveAt(List* list, int index);
// Monthly: the month's items (the month itself and its days) leave the
// list and the month text is added at the end; nothing changes when the
// year is listed whole (the month is a holiday already).
void AddMonth(List* list, int year, int month);
// Yearly: the year's items (the year, its months and its days) leave the
// list and the year text is added at the end.
void AddYear(List* list, int year);

// OK: one entry per item in list order, parsed by the item's length (8 or
// more a day: year the first 4 characters, month characters 6 and 7, day
// the last 2; fewer than 5 a year: its last 4; otherwise a month: year the
// first 4, month the last 2). Unused fields and the reserved byte are 0.
std::vector<HolidayEntry> ToEntries(const List& list);

}  // namespace holiday_list
