// The logs view's state over the event log, without windows: the loaded
// day, the page count and the page shown, which buttons are on, the range
// a typed page is checked against, the sort of the page shown by one
// column, and the bytes of the CSV export. CDlgLogsView shows what this
// decides. User-interface thread only (as the event log).
#pragma once

#include "viewer_services/eventlog/event_log.h"

#include <cstdint>
#include <string>
#include <vector>

class LogsViewModel {
public:
    explicit LogsViewModel(EventLog* log) : m_log(log) {}

    // A marked day (its local midnight) was chosen. Another day than the
    // loaded one is loaded (all cameras) and its first page shown in
    // `list`; true then. The loaded day again: nothing changes, false.
    bool ChooseDay(uint32_t day, LogRowSink* list, LogLoadProgress* progress);
    void Previous(LogRowSink* list);
    void Next(LogRowSink* list);
    // A page number typed into the page edit, already checked against
    // TypedPageLimit: that page when it exists, else the page shown stays.
    // Either way the buttons follow the page shown.
    void GoToPage(int page, LogRowSink* list);

    // The largest page number the page edit takes: 1000, or the page count
    // when a day has more pages.
    static int TypedPageLimit(int pages) { return pages > 1000 ? pages : 1000; }
    int TypedPageLimit() const { return TypedPageLimit(m_pages); }

    uint32_t LoadedDay() const { return m_day; }
    int Pages() const { return m_pages; }
    int CurrentPage() const { return m_current; }
    bool PreviousOn() const { return m_previous != 0; }
    bool NextOn() const { return m_next != 0; }
    bool ExportOn() const { return m_day != 0 && m_log->GetEntryCount() > 0; }

private:
    void Show(int page, int previous, int next);

    EventLog* m_log;
    uint32_t m_day = 0;
    int m_pages = 0;
    int m_current = 1;
    int m_previous = 0;
    int m_next = 0;
};

// The order of the rows of the page shown by the text of one column,
// ascending and case-insensitive (ASCII letters), byte by byte otherwise,
// so that "192.168.0.10" comes before "192.168.0.9". A row is named by its
// item data, its entry's place in the page; the texts come from the event
// log's loaded entries, never from the list being sorted. Rows of equal
// texts keep their time order.
class LogPageSort {
public:
    // The keys of every entry of the page shown, for `column` 0..4.
    void Prepare(const EventLog& log, int column);
    // < 0, 0 or > 0 as row a sorts before, with or after row b.
    int Compare(intptr_t a, intptr_t b) const;

private:
    std::vector<std::string> m_keys;  // lower-cased text by item data
};

// The CSV file: the title line, the header line and one line per loaded
// entry, as bytes.
struct LogsCsvText {
    // "<product><title> >> YYYY/MM/DD" and "\n\r".
    static std::string TitleLine(const std::string& product, const std::string& title, int year, int month, int day);
    // The column captions joined by "," and "\n\r".
    static std::string HeaderLine(const std::vector<std::string>& captions);
    // Every loaded entry's CSV line in loaded order; an entry without event
    // text is an empty line (its line feed alone).
    static std::string EntryLines(const EventLog& log);
};
