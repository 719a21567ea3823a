/*
 * Turns each request into one FillListPage call and stores what comes back. The two flags work
 * both ways: going in, a 1 asks for a step back or forward; coming out, they tell whether a page
 * lies on that side, and Show keeps them for the buttons. The sort and the CSV text read the same
 * loaded entries.
 */
#include "logs_view_model.h"

#include <cstdio>

bool LogsViewModel::ChooseDay(uint32_t day, LogRowSink* list, LogLoadProgress* progress)
{
    if (day == 0 || day == m_day)
        return false;
    if (list)
        list->Clear();
    // Set before loading, so the day counts as loaded however LoadDay ends, and choosing it again
    // does nothing.
    m_day = day;
    m_pages = m_log->LoadDay(day, 0xFFFFFFFFu, progress);
    int previous = 0, next = 0;
    const int shown = m_log->FillListPage(list, &previous, &next, -1);
    Show(shown, previous, next);
    return true;
}

void LogsViewModel::Previous(LogRowSink* list)
{
    int previous = 1, next = 0;
    const int shown = m_log->FillListPage(list, &previous, &next, -1);
    Show(shown, previous, next);
}

void LogsViewModel::Next(LogRowSink* list)
{
    int previous = 0, next = 1;
    const int shown = m_log->FillListPage(list, &previous, &next, -1);
    Show(shown, previous, next);
}

void LogsViewModel::GoToPage(int page, LogRowSink* list)
{
    int previous = 0, next = 0;
    const int shown = m_log->FillListPage(list, &previous, &next, page);
    Show(shown, previous, next);
}

// The event log's flags say what lies around the page shown, whatever it
// was asked for.
void LogsViewModel::Show(int page, int previous, int next)
{
    m_current = page;
    m_previous = previous;
    m_next = next;
}

void LogPageSort::Prepare(const EventLog& log, int column)
{
    // Every place starts with an empty key, so an unknown column leaves the rows in page order.
    m_keys.assign(kLogEntriesPerPage, std::string());
    if (column < 0 || column >= kLogRowTexts)
        return;
    const int start = log.page_start();
    // The last page may be short: with 2500 entries and a page start of 2000, i stops after 499.
    for (int i = 0; i < kLogEntriesPerPage && start + i < log.GetEntryCount(); ++i) {
        std::string texts[kLogRowTexts];
        log.RowTexts(start + i, texts);
        std::string& k = m_keys[static_cast<size_t>(i)];
        k = texts[column];
        for (char& c : k)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    }
}

int LogPageSort::Compare(intptr_t a, intptr_t b) const
{
    const intptr_t n = static_cast<intptr_t>(m_keys.size());
    const std::string& ka = a >= 0 && a < n ? m_keys[static_cast<size_t>(a)] : std::string();
    const std::string& kb = b >= 0 && b < n ? m_keys[static_cast<size_t>(b)] : std::string();
    const int c = ka.compare(kb);  // std::string compares bytes unsigned
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Equal keys fall back to the place in the page, since the list view's sort promises no stable
    // order; 0 comes back only when a equals b.
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::string LogsCsvText::TitleLine(const std::string& product, const std::string& title, int year, int month, int day)
{
    char date[32];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", year, month, day);
    return product + title + " >> " + date + "\n\r";
}

std::string LogsCsvText::HeaderLine(const std::vector<std::string>& captions)
{
    std::string line;
    for (size_t i = 0; i < captions.size(); ++i)
        line += (i ? "," : "") + captions[i];
    return line + "\n\r";
}

std::string LogsCsvText::EntryLines(const EventLog& log)
{
    std::string out;
    const int n = log.GetEntryCount();
    // 64 bytes a line is only a starting capacity; longer lines make the string grow.
    out.reserve(static_cast<size_t>(n) * 64);
    for (int i = 0; i < n; ++i) {
        const std::string line = log.GetCsvText(i);
        out += line.empty() ? std::string("\n") : line;
    }
    return out;
}
