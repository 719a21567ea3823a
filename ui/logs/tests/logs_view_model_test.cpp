// The logs view's state over a real event log on a scratch drive: paging
// with its buttons, the typed-page range, no reload of the loaded day,
// the sort keys of the page shown and the bytes of the CSV export. The log
// files are written here byte by byte from their layout.
#include "ui/logs/logs_view_model.h"

#include "viewer_services/recording/record_store.h"
#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The drive number SetDriveRoot takes. The tests then name the folder as D:\prog, so this number
// and that letter have to change together.
constexpr int kDrive = 3;  // D:

// Finds no camera and returns the default of each text, so the labels expected below are the
// built-in ones and the camera names can only come from the LogCamInfo.ti a test writes. The clock
// is fixed at the start of kDay.
class Host : public EventLogHost {
public:
    bool FindCamera(int, LogCamera*) override { return false; }
    std::string GetText(const char*, const char*, const char* def) override { return def; }
    time_t Now() override { return 1259280000; }  // 2009-11-27 00:00 UTC
};

// Keeps what the model shows: rows[i] holds the texts of a shown row and data[i] the number of its
// log entry. The two differ as soon as an entry gets no row.
class Rows : public LogRowSink {
public:
    void Clear() override { rows.clear(); }
    void AddRow(int row, const std::string* texts, int count) override
    {
        rows.push_back(std::vector<std::string>(texts, texts + count));
        // Clear empties rows only. This resize drops the old numbers when the first row of the
        // next page arrives, so data matches rows once a row has been added.
        data.resize(rows.size());
        data.back() = row;
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<int> data;
};

// Answers true each time and counts the calls. A count that stays the same across ChooseDay shows
// that nothing was loaded.
class Counting : public LogLoadProgress {
public:
    bool PumpMessages() override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

struct Entry {
    int h, m, s, type;
};

// Each test gets its own empty D:\prog, writes log files below it through the Unix path, and only
// then opens an EventLog on the same folder through the D: path.
class LogsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log files are named after the UTC midnight of their day, so the local zone must be
        // UTC for kDay to be a local midnight too.
        SetTestTimeZone("UTC");
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char tmpl[] = "/tmp/logs-view-XXXXXX";
        root_ = mkdtemp(tmpl);
        // The drive must be mapped before the next line uses a D: path.
        SetDriveRoot(kDrive, root_);
        CreateFolder("D:\\prog", false);
    }
    void TearDown() override
    {
        SetDriveRoot(kDrive, "");
        const std::string cmd = "rm -rf '" + root_ + "'";
        // A failed cleanup is only reported; it does not fail the test.
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cleanup failed\n");
    }
    std::string Unix(const std::string& rel) const { return root_ + "/prog/Info/Logs/" + rel; }
    // The ASSERT macros return from this function only. A failed write marks the test as failed,
    // but the test body still runs on.
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes)
    {
        const std::string path = Unix(rel);
        const std::string dir = path.substr(0, path.rfind('/'));
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Eight bytes an entry: hour, minute, second, type and four zeros. {9, 0, 1, 3} becomes 09 00
    // 01 03 00 00 00 00.
    static std::vector<uint8_t> Entries(const std::vector<Entry>& es)
    {
        std::vector<uint8_t> b;
        for (const Entry& e : es)
            b.insert(b.end(), {uint8_t(e.h), uint8_t(e.m), uint8_t(e.s), uint8_t(e.type), 0, 0, 0, 0});
        return b;
    }
    // One 132-byte camera record: name at 0, IP at 100, MAC at 116, the rest zero. Lengths are not
    // checked, so a name over 100 bytes would run into the IP.
    static std::vector<uint8_t> Camera(const char* name, const char* ip, const char* mac)
    {
        std::vector<uint8_t> b(132, 0);
        std::copy(name, name + std::strlen(name), b.begin());
        std::copy(ip, ip + std::strlen(ip), b.begin() + 100);
        std::copy(mac, mac + std::strlen(mac), b.begin() + 116);
        return b;
    }
    // n system entries of 2009-11-27, one a second from midnight.
    void SystemDay(int n, int type = 0)
    {
        std::vector<Entry> es;
        // The hour wraps after 86400 entries, so a longer list starts again at 00:00:00 and is no
        // longer in time order.
        for (int i = 0; i < n; ++i)
            es.push_back({i / 3600 % 24, i / 60 % 60, i % 60, type});
        // A file directly in the year folder holds system entries; a camera's file lies in a
        // subfolder named after its MAC.
        Write("2009/1259280000.log", Entries(es));
    }

    std::string root_;
    Host host_;
};

constexpr uint32_t kDay = 1259280000;

TEST_F(LogsModelTest, PagesAndTheirButtons)
{
    SystemDay(2500);
    EventLog log(&host_);
    log.Init("D:\\prog");
    LogsViewModel m(&log);
    Rows rows;
    Counting progress;
    ASSERT_TRUE(m.ChooseDay(kDay, &rows, &progress));
    // One progress call for each entry read.
    EXPECT_EQ(progress.calls, 2500);
    struct Step {
        const char* what;
        int arg;
        int page, rows;
        bool previous, next;
    } steps[] =
        {
            {"loaded", 0, 1, 1000, false, true}, {"next", 0, 2, 1000, true, true},
            {"next", 0, 3, 500, true, false},    {"next", 0, 3, 500, true, false},
            {"type", 4, 3, 500, true, false},  // no page 4: page 3 stays, the edit shows 3 again
            {"type", 3, 3, 500, true, false},  // the edit's own reset to 3 changes nothing
            {"type", 1, 1, 1000, false, true},   {"previous", 0, 1, 1000, false, true},
            {"type", 2, 2, 1000, true, true},    {"type", 0, 2, 1000, true, true},
        };
    // The steps share one model, so each starts from the page the one before left. "loaded" does
    // nothing and checks the state right after ChooseDay. 2500 entries make pages of 1000, 1000
    // and 500.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.arg));
        if (std::string(s.what) == "next")
            m.Next(&rows);
        else if (std::string(s.what) == "previous")
            m.Previous(&rows);
        else if (std::string(s.what) == "type")
            m.GoToPage(s.arg, &rows);
        EXPECT_EQ(m.CurrentPage(), s.page);
        EXPECT_EQ(m.Pages(), 3);
        EXPECT_EQ(static_cast<int>(rows.rows.size()), s.rows);
        EXPECT_EQ(m.PreviousOn(), s.previous);
        EXPECT_EQ(m.NextOn(), s.next);
        EXPECT_TRUE(m.ExportOn());
    }
    // The loaded day again: nothing is read.
    EXPECT_FALSE(m.ChooseDay(kDay, &rows, &progress));
    // The refused call also leaves the page alone: the last step ended on page 2, and a reload
    // would have gone back to page 1.
    EXPECT_EQ(progress.calls, 2500);
    EXPECT_EQ(m.CurrentPage(), 2);
}

// No log file exists here. The day still counts as chosen, with 0 pages but page number 1, and a
// null progress is accepted.
TEST_F(LogsModelTest, DayWithoutEntries)
{
    EventLog log(&host_);
    log.Init("D:\\prog");
    LogsViewModel m(&log);
    Rows rows;
    ASSERT_TRUE(m.ChooseDay(kDay, &rows, nullptr));
    EXPECT_EQ(m.Pages(), 0);
    EXPECT_EQ(m.CurrentPage(), 1);
    EXPECT_FALSE(m.PreviousOn());
    EXPECT_FALSE(m.NextOn());
    EXPECT_FALSE(m.ExportOn());
    // Going to page 1 of an empty day must not switch a button on.
    m.GoToPage(1, &rows);
    EXPECT_FALSE(m.PreviousOn());
    EXPECT_FALSE(m.NextOn());
}

TEST_F(LogsModelTest, TypedPagesReachEveryPageOfALongDay)
{
    // The limit is the page count, but at least 1000.
    EXPECT_EQ(LogsViewModel::TypedPageLimit(0), 1000);
    EXPECT_EQ(LogsViewModel::TypedPageLimit(1000), 1000);
    EXPECT_EQ(LogsViewModel::TypedPageLimit(1001), 1001);
    // 1000 full pages and one of 500 entries, the smallest round case in which the limit has to
    // rise above 1000.
    SystemDay(1000500, 7);
    EventLog log(&host_);
    log.Init("D:\\prog");
    LogsViewModel m(&log);
    Rows rows;
    ASSERT_TRUE(m.ChooseDay(kDay, &rows, nullptr));
    EXPECT_EQ(m.Pages(), 1001);
    EXPECT_EQ(m.TypedPageLimit(), 1001);
    m.GoToPage(1001, &rows);
    EXPECT_EQ(m.CurrentPage(), 1001);
    EXPECT_EQ(rows.rows.size(), 500u);
    EXPECT_TRUE(m.PreviousOn());
    EXPECT_FALSE(m.NextOn());
}

TEST_F(LogsModelTest, SortKeysComeFromTheLoadedEntries)
{
    std::vector<uint8_t> table;
    const char* cams[][3] = {{"beta", "192.168.0.9", "00AABBCCDD01"},
                             {"Alpha", "192.168.0.10", "00AABBCCDD02"},
                             {"alpha", "10.0.0.1", "00AABBCCDD03"}};
    for (auto& c : cams) {
        std::vector<uint8_t> r = Camera(c[0], c[1], c[2]);
        table.insert(table.end(), r.begin(), r.end());
    }
    // The MAC in each record links a camera's name and IP to the folder its entries are in.
    Write("LogCamInfo.ti", table);
    Write("2009/00AABBCCDD01/1259280000.log", Entries({{1, 0, 0, 4}, {1, 0, 3, 7}}));
    Write("2009/00AABBCCDD02/1259280000.log", Entries({{1, 0, 1, 8}, {1, 0, 4, 3}}));
    Write("2009/00AABBCCDD03/1259280000.log", Entries({{1, 0, 2, 5}, {1, 0, 5, 4}}));
    EventLog log(&host_);
    log.Init("D:\\prog");
    LogsViewModel m(&log);
    Rows rows;
    ASSERT_TRUE(m.ChooseDay(kDay, &rows, nullptr));
    // Time order: 0 beta On, 1 Alpha NoMotion, 2 alpha Off, 3 beta Motion,
    // 4 (no text, no row), 5 alpha On.
    ASSERT_EQ(rows.data, (std::vector<int>{0, 1, 2, 3, 5}));
    struct Case {
        int column;
        std::vector<int> order;
    } cases[] = {
        {3, {2, 5, 1, 0, 3}},  // 10.0.0.1 (2, 5), 192.168.0.10, 192.168.0.9 (0, 3)
        {2, {1, 2, 5, 0, 3}},  // Alpha, alpha, alpha, beta, beta: case does not count
        {1, {2, 0, 5, 3, 1}},  // Camera Off, Camera On, Motion Detected, No Motion
        {0, {0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        LogPageSort sort;
        sort.Prepare(log, c.column);
        // The values sorted are entry numbers, not row positions: the fifth row is entry 5.
        std::vector<int> order = rows.data;
        std::reverse(order.begin(), order.end());  // the start order does not matter
        // std::sort does not keep the order of equal items, so Compare itself has to settle ties
        // by entry number.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return sort.Compare(a, b) < 0; });
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(LogsModelTest, CsvBytes)
{
    // Title and header lines end in \n\r, the entry lines further down in \n alone. Program name
    // and "Logs" are joined without a blank, and month and day are padded to two digits.
    EXPECT_EQ(LogsCsvText::TitleLine("Zarvo View", "Logs", 2026, 3, 7), "Zarvo ViewLogs >> 2026/03/07\n\r");
    EXPECT_EQ(LogsCsvText::HeaderLine({"Time", "Logs", "Camera Name", "IP", "Mac Address"}),
              "Time,Logs,Camera Name,IP,Mac Address\n\r");
    // The name holds quotes and a comma: the field is quoted and its inner quotes are doubled,
    // while "=1" passes unchanged.
    Write("LogCamInfo.ti", Camera("Say \"hi\", =1", "10.0.0.2", "00AABBCCDD01"));
    Write("2009/00AABBCCDD01/1259280000.log", Entries({{9, 0, 0, 4}, {9, 0, 1, 3}, {9, 0, 2, 99}}));
    // Written last but expected first, since entries are merged by time. A system entry has empty
    // camera fields.
    Write("2009/1259280000.log", Entries({{8, 59, 59, 0}}));
    EventLog log(&host_);
    log.Init("D:\\prog");
    LogsViewModel m(&log);
    Rows rows;
    ASSERT_TRUE(m.ChooseDay(kDay, &rows, nullptr));
    EXPECT_EQ(LogsCsvText::EntryLines(log),
              "\"08:59:59\",\"System On\",\"\",\"\",\"\"\n"
              "\"09:00:00\",\"Camera On\",\"Say \"\"hi\"\", =1\",\"10.0.0.2\",\"00AABBCCDD01\"\n"
              "\n\n");
}

}  // namespace
