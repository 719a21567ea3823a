// The search panel without its window, over recorded days written by the
// recording index into a scratch drive, with the real playback and stream
// controllers (the stand-in engine behind them), the calendar and map
// models, and stand-ins for the main frame, the display, the recording
// manager, the panel's window and the tree. The clock is fixed.
#include "ui/playback/search_panel.h"
#include "ui/playback/playback_cells.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "search_panel_stand_ins.h"
#include "viewer_services/playback/tests/fake_engine.h"
#include "viewer_services/recording/record_manager.h"
#include "viewer_services/recording/record_store.h"

namespace {

using search_panel_test::Display;
using search_panel_test::Frame;
using search_panel_test::Recordings;
using search_panel_test::Timer;
using search_panel_test::Tree;
using search_panel_test::View;

constexpr int kDrive = 3;  // D:

// Local midnight of a day in 2026, with the month counted from 1. The -1 lets mktime work out
// summer time itself; the result depends on the time zone that SetUp fixes, so call it after that.
time_t Day(int month, int mday)
{
    struct tm t = {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = mday;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Seconds since midnight, to be added to a Day: Hms(10, 45, 30) is 36000 + 2700 + 30 = 38730.
int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// Twelve hexadecimal digits, the last four being the store number: KeyOf(33) ends in 0021.
std::string KeyOf(int i)
{
    char k[16];
    std::snprintf(k, sizeof k, "00112233%04X", i);
    return k;
}

// Matches part of a call, so a test can look for "URLPlay" without spelling out the arguments.
bool Has(const std::vector<std::string>& calls, const std::string& part)
{
    for (const std::string& c : calls)
        if (c.find(part) != std::string::npos)
            return true;
    return false;
}

// The calendar opens on the month of this date, which is why the tests record in June 2026 and
// reach July with one step.
CalendarDate Today()
{
    CalendarDate d;
    d.year = 2026;
    d.month = 6;
    d.day = 20;
    return d;
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest() : cal_(kCalendarSearch, Today()), panel_(Today()) {}

    void SetUp() override
    {
        // Set before any call of Day, so that local midnights are the same on every machine. tzset
        // makes the C library take up the new zone.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char tmpl[] = "/tmp/search-panel-XXXXXX";
        root_ = mkdtemp(tmpl);
        SetDriveRoot(kDrive, root_);
        CreateFolder(DriveRoot(kDrive), false);
        fake::Reset();
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the stores and controllers still
        // exist while the folder is removed.
        SetDriveRoot(kDrive, "");
        const std::string cmd = "rm -rf '" + root_ + "'";
        // A folder left behind is reported but does not fail the test.
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "cleanup failed\n");
    }
    // n stores with camera names "cam<i>" and addresses "10.0.0.<i>".
    void MakeStores(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Each store is allocated by itself, so its address stays the same while the vector
            // grows. Start hands out these raw addresses.
            stores_.emplace_back(new RecordStore);
            RecordStore& s = *stores_.back();
            CopyField(s.info.key, kKeyField, KeyOf(i).c_str());
            CopyField(s.info.name, kCameraNameField, ("cam" + std::to_string(i)).c_str());
            CopyField(s.info.address, kAddressField, ("10.0.0." + std::to_string(i)).c_str());
            // One bit per drive: drive 3 gives the mask 8.
            s.info.drive_mask = 1u << kDrive;
        }
    }
    // A recording of store i on a day of 2026, indexed as the recorder does.
    void Add(int i, int number, time_t day, int32_t from, int32_t to, uint8_t type)
    {
        // The from and to arguments are seconds since midnight. A failed ASSERT here leaves only
        // this helper; the test that called it runs on.
        const std::string key = KeyOf(i);
        // The camera's folder has to exist before the day's folder can be made inside it.
        CreateFolder(CameraFolder(kDrive, key), false);
        CreateFolder(DayFolder(kDrive, key, day), false);
        char name[16];
        std::snprintf(name, sizeof name, "\\%05d.mp4", number);
        // Filler rather than video: 64 bytes of value 1, enough for the file to exist with some
        // content.
        std::vector<uint8_t> bytes(64, 1);
        WriteFileAt(DayFolder(kDrive, key, day) + name, bytes.data(), 0, 64);
        ASSERT_EQ(stores_[static_cast<size_t>(i)]->AddFile(kDrive, number, day + from, day + to, type, "cam"), 1);
    }
    // Ends the setting up: recordings the panel is to find on entry must be added before this
    // call. The stores are opened before the manager lists them, and the panel gets its parts
    // before EnterPlayback, which already reads the recordings and fills the tree.
    void Start()
    {
        for (auto& s : stores_) {
            ASSERT_TRUE(s->Open());
            rec_.stores.push_back(s.get());
        }
        // The two controllers refer to each other, so the stream controller gets the playback
        // controller's address before that one is attached. Both are members of the fixture, so
        // the addresses hold for the whole test.
        ASSERT_TRUE(sc_.Create(nullptr, &pc_));
        pc_.Attach(&rec_, &sc_, &panel_, &timer_);
        SearchPanelParts parts;
        parts.playback = &pc_;
        parts.stream = &sc_;
        parts.recordings = &rec_;
        parts.frame = &frame_;
        parts.display = &display_;
        parts.view = &view_;
        parts.tree = &tree_;
        parts.calendar = &cal_;
        for (int i = 0; i < 3; ++i)
            parts.maps[i] = &maps_[i];
        panel_.Bind(parts);
        panel_.EnterPlayback();
    }
    static void Pump(void* self) { static_cast<PanelTest*>(self)->sc_.PumpAcks(); }
    // Lets the engine work off what was asked of it and returns the calls it received. Until a
    // test calls this, opens and closes stay unacknowledged, which the deletion test relies on.
    std::vector<std::string> Drive() { return fake::DriveAll(&PanelTest::Pump, this); }

    // A press on a day of the month the calendar shows, as the calendar
    // window passes it on.
    void ClickDay(int day)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(cal_.CellOrigin(day, &x, &y));
        bool repaint = false;
        // The press lands five pixels inside the cell's corner, so it hits the day itself. As in
        // the window, a notice without send set does not reach the panel.
        const CalendarNotice n = cal_.Press(x + 5, y + 5, &repaint);
        if (n.send)
            panel_.OnCalendarSelect(n.code, n.value);
    }
    void Step(CalendarNotice n) { panel_.OnCalendarSelect(n.code, n.value); }
    // A click on a map cell, resolved by the bar's paint as on screen.
    void ClickMap(int map, int cell)
    {
        const int width = map == 0 ? 480 : 481;
        const std::vector<MapCellSpan> spans = MapCellSpans(width, maps_[map].CellCount());
        // Press only notes the position, here the middle of the cell; it is Paint that turns it
        // into a cell and reports the choice. Without the Paint call the panel would hear nothing.
        maps_[map].Press((spans[static_cast<size_t>(cell)].left + spans[static_cast<size_t>(cell)].right) / 2, 10);
        const MapPaint p = maps_[map].Paint(width, 22);
        // A negative value means the paint has no new choice to report.
        if (p.notify >= 0)
            panel_.OnMapSelect(map, p.notify);
    }
    // The recording types in each cell, combined as bits: an hour with recordings of type 4 and of
    // type 2 reads 6.
    std::vector<int> Flags(int map)
    {
        std::vector<int> f;
        for (int c = 0; c < maps_[map].CellCount(); ++c)
            f.push_back(maps_[map].CellFlag(c));
        return f;
    }
    std::vector<int> Marked()
    {
        std::vector<int> days;
        // Asks for 31 days whatever the month, so in June it also checks that day 31 is unmarked.
        for (int d = 1; d <= 31; ++d)
            if (cal_.State(d))
                days.push_back(d);
        return days;
    }
    static uint64_t Bits(std::initializer_list<int> stores)
    {
        uint64_t b = 0;
        for (int s : stores)
            b |= uint64_t{1} << s;
        return b;
    }

    std::string root_;
    // Declared ahead of the manager, the panel and the controllers. Members are destroyed in
    // reverse order, so the stores outlive everything that holds a plain pointer to them.
    std::vector<std::unique_ptr<RecordStore>> stores_;
    Recordings rec_;
    Frame frame_;
    Display display_;
    View view_;
    Tree tree_;
    Timer timer_;
    CalendarModel cal_;
    // Map 0 has the 24 hours of the day, map 1 the 60 minutes of the selected hour and map 2 the
    // 60 seconds of the selected minute.
    TimeMapModel maps_[3];
    // Declared before the playback controller, so it still exists while that one closes its
    // streams.
    StreamController sc_;
    SearchPanel panel_;      // the controller's view: it outlives the controller,
    PlaybackController pc_;  // which closes its streams when destroyed
};

// 40 stores: store 33 shares bit 1 of the controller's 32-bit masks with
// store 1, but each shows only its own days.
TEST_F(PanelTest, StoresFrom32OnShowOnlyTheirOwnDays)
{
    MakeStores(40);
    Add(1, 0, Day(6, 5), Hms(9, 0, 0), Hms(9, 10, 0), 4);
    // Type 2, where store 1 has type 4, so the hour map shows whose recordings it took.
    Add(33, 0, Day(6, 7), Hms(14, 0, 0), Hms(14, 5, 0), 2);
    Add(39, 0, Day(6, 5), Hms(8, 0, 0), Hms(8, 1, 0), 4);
    Add(39, 1, Day(6, 9), Hms(8, 0, 0), Hms(8, 1, 0), 4);
    Start();
    // The calendar marks a day if any store recorded on it; ShownDayStores then tells which ones.
    EXPECT_EQ(Marked(), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(panel_.ShownDayStores(5), Bits({1, 39}));
    EXPECT_EQ(panel_.ShownDayStores(7), Bits({33}));
    // Three of the 40 stores have recordings, and the tree lists just those in store order: 1, 33,
    // 39. Store 33 is therefore item 1.
    ASSERT_EQ(tree_.items.size(), 3u);
    EXPECT_EQ(tree_.items[1].store, 33);
    EXPECT_EQ(tree_.items[1].name, "cam33");
    EXPECT_EQ(tree_.items[1].detail, "10.0.0.33(" + KeyOf(33) + ")");

    ClickDay(7);
    EXPECT_EQ(panel_.SelectedDay(), 7);
    EXPECT_EQ(panel_.SelectedDayStores(), Bits({33}));
    EXPECT_EQ(stores_[33]->selected_day_mark, 1u);
    EXPECT_EQ(stores_[1]->selected_day_mark, 0u) << "store 1 did not record on the 7th";
    EXPECT_EQ(tree_.hasDay[33], true);
    EXPECT_EQ(tree_.hasDay[1], false);
    EXPECT_EQ(panel_.FocusedStore(), 33);
    EXPECT_EQ(tree_.selected, 33);
    EXPECT_EQ(Flags(0)[14], 2) << "the hour map of store 33";
    EXPECT_EQ(maps_[0].Selected(), 14);

    // Store 33, focused until now, did not record on the 5th, so the focus has to move to another
    // store.
    ClickDay(5);
    EXPECT_EQ(panel_.SelectedDayStores(), Bits({1, 39}));
    EXPECT_EQ(stores_[33]->selected_day_mark, 0u);
    EXPECT_EQ(panel_.FocusedStore(), 1) << "the lowest store with the day";
    EXPECT_EQ(Flags(0)[9], 4);
    EXPECT_EQ(view_.waitDepth, 0) << "every wait cursor was restored";
}

TEST_F(PanelTest, EnteringWithNoRecordingsShowsNothing)
{
    MakeStores(3);
    Start();
    // The tree is filled once on entry even when there is nothing to put in it, which clears out
    // whatever it showed before.
    EXPECT_EQ(tree_.refills, 1);
    EXPECT_TRUE(tree_.items.empty());
    EXPECT_TRUE(Marked().empty());
    EXPECT_EQ(panel_.ShowCameraDay(), 0) << "no day selected";
    for (int m = 0; m < 3; ++m)
        for (int f : Flags(m))
            EXPECT_EQ(f, 0);
    EXPECT_EQ(panel_.FocusedName(), "No selected");
}

// The selected day's cameras are judged on its own month even while the
// calendar shows another one.
TEST_F(PanelTest, ADeletionIsJudgedOnTheSelectedMonth)
{
    MakeStores(3);
    // Stores 0 and 2 share June 10 and store 1 has July 10. The equal day number is the point: a
    // check by day of the month alone, made while July is shown, would take in store 1.
    Add(0, 0, Day(6, 10), Hms(10, 0, 0), Hms(10, 5, 0), 4);
    Add(2, 0, Day(6, 10), Hms(11, 0, 0), Hms(11, 5, 0), 4);
    Add(1, 0, Day(7, 10), Hms(12, 0, 0), Hms(12, 5, 0), 4);
    Start();
    // Cameras must be in cells before the day is clicked for their streams to open; Drive then
    // carries the opening through.
    pc_.SetCellStore(0, 0);
    pc_.SetCellStore(2, 2);
    ClickDay(10);
    Drive();
    EXPECT_EQ(panel_.SelectedDayStores(), Bits({0, 2}));
    EXPECT_EQ(stores_[2]->playback_time, Day(6, 10) + Hms(11, 0, 0)) << "opened at its first picture";

    Step(cal_.NextMonth());
    EXPECT_EQ(cal_.Day(), 0) << "no day highlighted in July";
    EXPECT_EQ(Marked(), (std::vector<int>{10}));

    // The storage thread deleted store 2's day.
    stores_[2]->DeleteDay(static_cast<uint32_t>(Day(6, 10)));
    EXPECT_EQ(panel_.OnRecordingsDeleted(), 1);
    EXPECT_EQ(Marked(), (std::vector<int>{10})) << "the calendar shows July's marks";
    EXPECT_EQ(panel_.SelectedDayStores(), Bits({0}));
    EXPECT_EQ(stores_[0]->selected_day_mark, 1u);
    EXPECT_EQ(stores_[1]->selected_day_mark, 0u) << "July 10 is not the selected day";
    EXPECT_EQ(stores_[2]->selected_day_mark, 0u);
    EXPECT_EQ(stores_[2]->open_record, -2) << "the store that lost the day is reset";
    EXPECT_EQ(stores_[0]->playback_time, Day(6, 10) + Hms(10, 0, 0)) << "the store that kept it is not";
    EXPECT_EQ(tree_.hasDay[2], false);

    // June 10 stays marked after the deletion because store 0 still has it.
    Step(cal_.PreviousMonth());
    EXPECT_EQ(cal_.Day(), 10) << "back in June the selected day is highlighted again";
    EXPECT_EQ(Marked(), (std::vector<int>{10}));
    // Throws away the calls made so far, so that the Drive below returns only what the second
    // click caused.
    fake::Take();
    ClickDay(10);
    EXPECT_TRUE(Drive().empty()) << "clicking the selected date again does nothing";
}

// What the video display is told about its playback cells: titles with the
// selected-day mark, the focused cell, the clock of the file a slot plays,
// and a pane click that focuses only a store that has the selected day.
TEST_F(PanelTest, DisplayCellsFollowTheStoresAndTheFocus)
{
    MakeStores(3);
    Add(0, 0, Day(6, 10), Hms(10, 0, 0), Hms(10, 5, 0), 4);
    Add(1, 0, Day(6, 11), Hms(9, 0, 0), Hms(9, 5, 0), 4);
    Add(2, 0, Day(6, 10), Hms(11, 0, 0), Hms(11, 5, 0), 2);
    Start();
    // A local of the test, so it is gone before the controllers, the panel and the display it was
    // given are destroyed.
    PlaybackCells cells(&pc_, &sc_, &panel_, &display_);
    frame_.last = 8;  // a page of nine cells
    // Cell and store numbers differ on purpose, 3 with 1 and 5 with 2, so that mixing them up
    // shows. Store 1 recorded on the 11th only and so gets a title without the selected-day mark.
    pc_.SetCellStore(0, 0);
    pc_.SetCellStore(3, 1);
    pc_.SetCellStore(5, 2);
    EXPECT_EQ(cells.FocusedCell(), -1) << "nothing focused before a day is chosen";
    ClickDay(10);
    Drive();

    // The last three rows have no title: cell 7 is empty, and -1 and 16 must be refused rather
    // than looked up.
    struct Title {
        int cell;
        bool has;
        const char* name;
        bool selectedDay;
    } titles[] = {{0, true, "cam0", true}, {3, true, "cam1", false}, {5, true, "cam2", true},
                  {7, false, "", false},   {-1, false, "", false},   {16, false, "", false}};
    for (const Title& t : titles) {
        std::string name;
        bool day = false;
        EXPECT_EQ(cells.CellTitle(t.cell, &name, &day), t.has) << t.cell;
        if (t.has) {
            EXPECT_EQ(name, t.name);
            EXPECT_EQ(day, t.selectedDay) << t.cell;
        }
    }
    EXPECT_EQ(cells.FocusedCell(), 0);

    // A slot is where the stream controller keeps an open stream, and its number need not be the
    // cell's. The checks below go from store to slot, and from cell to slot, and must meet.
    const int slot = sc_.FindSlot(2);
    ASSERT_GE(slot, 0) << "store 2 was opened at its first picture";
    time_t start = 0;
    uint64_t presented = 1;
    uint8_t type = 0;
    ASSERT_TRUE(cells.SlotClock(slot, &start, &presented, &type));
    EXPECT_EQ(start, Day(6, 10) + Hms(11, 0, 0)) << "the start of the open file";
    EXPECT_EQ(type, 2);
    int emptySlot = 0;
    // Finds the first slot without a camera. The bound ends the search when every slot is taken,
    // and the assertion below then stops the test before that number is used.
    while (emptySlot < kPlaybackSlots && sc_.GetCellCamera(emptySlot, true) >= 0)
        ++emptySlot;
    ASSERT_LT(emptySlot, kPlaybackSlots);
    EXPECT_FALSE(cells.SlotClock(emptySlot, &start, &presented, &type));
    // One past the last slot.
    EXPECT_FALSE(cells.SlotClock(kPlaybackSlots, &start, &presented, &type));

    // Cell 5 holds store 2, so the time goes to that store: 11:02:30, two and a half minutes into
    // its file.
    cells.SetCellTime(5, Day(6, 10) + Hms(11, 2, 30));
    EXPECT_EQ(stores_[2]->playback_time, Day(6, 10) + Hms(11, 2, 30));
    cells.SetCellTime(7, Day(6, 10));  // no store there: nothing changes
    EXPECT_EQ(stores_[2]->playback_time, Day(6, 10) + Hms(11, 2, 30));

    // What the print dialog reads of a cell: its slot, camera and picture.
    EXPECT_EQ(cells.SlotOfCell(5), slot);
    EXPECT_EQ(cells.SlotOfCell(7), -1);
    EXPECT_EQ(cells.CameraName(5), "cam2");
    EXPECT_EQ(cells.CameraName(7), "");
    PanePicture shown;
    shown.pixels = {1, 2, 3, 4};
    shown.layout = kSnapshotBgr32;
    shown.sizeCode = 1;
    shown.time = Day(6, 10) + Hms(11, 0, 2);
    shown.milliseconds = 400;
    // Pictures are filed by slot, as the display knows them, not by cell.
    display_.pictures[slot] = shown;
    PrintPicture printed;
    ASSERT_TRUE(cells.SlotPicture(slot, &printed));
    EXPECT_EQ(printed.format, PrintPicture::kRgb32);
    EXPECT_EQ(printed.sizeCode, 1);
    EXPECT_EQ(printed.pixels, shown.pixels);
    EXPECT_EQ(printed.time, shown.time);
    EXPECT_EQ(printed.milliseconds, 400);
    EXPECT_FALSE(cells.SlotPicture(emptySlot, &printed)) << "the display has no picture there";

    // The click on store 1's pane must leave the focus at store 0, which the day click gave it.
    cells.SelectCell(3);
    EXPECT_EQ(panel_.FocusedStore(), 0) << "store 1 lacks the selected day";
    cells.SelectCell(5);
    EXPECT_EQ(panel_.FocusedStore(), 2);
    EXPECT_EQ(tree_.selected, 2);
    EXPECT_EQ(cells.FocusedCell(), 5);
    // Store 2 recorded at 11 and store 0 at 10. An empty cell 10 proves that the map was filled
    // anew and not added to.
    EXPECT_EQ(Flags(0)[11], 2) << "the hour map of the clicked pane's store";
    EXPECT_EQ(Flags(0)[10], 0);
}

// The display's picture layouts the print dialog can take, and those it
// cannot (it converts packed 4:2:2 and 24- or 32-bit RGB only).
TEST(PrintPictureOfTest, LayoutsOfTheDisplayToThePrintFormats)
{
    // The format counts only for the rows that are taken; for the others the test does not look at
    // the output.
    struct Case {
        int layout;
        bool taken;
        int format;
    } cases[] = {{kSnapshotYuy2, true, PrintPicture::kPacked422},
                 {kSnapshotBgr32, true, PrintPicture::kRgb32},
                 {kSnapshotBgr24, true, PrintPicture::kRgb24},
                 {kSnapshotRgb565, false, 0},
                 {kSnapshotRgb555, false, 0},
                 {kSnapshotI420, false, 0}};
    for (const Case& c : cases) {
        PanePicture in;
        in.layout = c.layout;
        // The size code and the pixels have to come through unchanged: only the layout is
        // translated.
        in.sizeCode = 3;
        in.pixels = {9, 8};
        PrintPicture out;
        EXPECT_EQ(PrintPictureOf(in, &out), c.taken) << c.layout;
        if (c.taken) {
            EXPECT_EQ(out.format, c.format) << c.layout;
            EXPECT_EQ(out.sizeCode, 3);
            EXPECT_EQ(out.pixels, in.pixels);
        }
    }
}

TEST_F(PanelTest, CameraWalksWrapAroundTheStoresOfTheDay)
{
    MakeStores(6);
    // Stores 0, 2 and 5 have the day that will be clicked. Store 3 recorded the day after, so a
    // walk must pass it by as it does stores 1 and 4, which have nothing.
    for (int s : {0, 2, 5})
        Add(s, 0, Day(6, 12), Hms(10, 0, 0), Hms(10, 1, 0), 4);
    Add(3, 0, Day(6, 13), Hms(10, 0, 0), Hms(10, 1, 0), 4);
    Start();
    ClickDay(12);
    ASSERT_EQ(panel_.FocusedStore(), 0);
    // Starting from store 0, "previous" wraps round to 5 and "next" wraps back to 0. The steps
    // after that go 2, 5, 2, 0.
    struct Case {
        unsigned command;
        int focused;
    } walk[] = {{kCmdPreviousCamera, 5}, {kCmdNextCamera, 0},     {kCmdNextCamera, 2},
                {kCmdNextCamera, 5},     {kCmdPreviousCamera, 2}, {kCmdPreviousCamera, 0}};
    int frames = display_.frames;
    for (const Case& c : walk) {
        panel_.OnCommand(c.command, false);
        EXPECT_EQ(panel_.FocusedStore(), c.focused);
        EXPECT_EQ(tree_.selected, c.focused);
        // The pane frames are redrawn exactly once per step. The expected count runs on from case
        // to case, so an extra redraw would fail the steps after it as well.
        EXPECT_EQ(display_.frames, ++frames);
    }
}

TEST_F(PanelTest, MapsOfTheFocusedCameraUpToTheLastMinuteOfEachRecording)
{
    MakeStores(1);
    // The two recordings leave a gap from 10:30 to 10:39, and the second crosses into the next
    // hour. Both end at second 59, so their last minute is covered in full.
    Add(0, 1, Day(6, 10), Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Add(0, 2, Day(6, 10), Hms(10, 40, 0), Hms(11, 9, 59), 2);
    Start();
    ClickDay(10);
    std::vector<int> hours(24, 0);
    // Hour 10 holds both recordings, 4 + 2 = 6; hour 11 holds only the tail of the second one.
    hours[10] = 6;
    hours[11] = 2;
    EXPECT_EQ(Flags(0), hours);
    EXPECT_EQ(maps_[0].Selected(), 10);
    std::vector<int> minutes(60, 0);
    for (int m = 0; m < 60; ++m)
        minutes[static_cast<size_t>(m)] = m < 30 ? 4 : m < 40 ? 0 : 2;
    EXPECT_EQ(Flags(1), minutes);
    EXPECT_EQ(maps_[1].Selected(), 0);
    // The day click went on to minute 10:00, which lies wholly within the first recording, so all
    // 60 seconds carry type 4.
    EXPECT_EQ(Flags(2), std::vector<int>(60, 4));
    EXPECT_EQ(maps_[2].Selected(), 0);

    // One flag is enough per row, because each of these minutes is either fully recorded or not at
    // all.
    struct Case {
        int minute;
        int flag;  // of every second
        const char* what;
    } cases[] = {{29, 4, "the last minute before a gap"},
                 {59, 2, "minute 59"},
                 {45, 2, "within a recording"},
                 {35, 0, "in the gap"}};
    for (const Case& c : cases) {
        panel_.ShowMinute(10, c.minute, -1);
        EXPECT_EQ(Flags(2), std::vector<int>(60, c.flag)) << c.what;
    }
    panel_.ShowHour(11, -1);
    EXPECT_EQ(maps_[1].Selected(), 0);
    // The second recording ends at 11:09:59, so minute 9 is the last one marked and minute 10 is
    // empty.
    EXPECT_EQ(Flags(1)[9], 2);
    EXPECT_EQ(Flags(1)[10], 0);
    panel_.ShowMinute(11, 9, -1);
    EXPECT_EQ(Flags(2), std::vector<int>(60, 2)) << "11:09 is the last minute of the hour's recording";
}

TEST_F(PanelTest, AMapClickSeeksOnlyWhileTheFocusedCameraIsInView)
{
    MakeStores(1);
    Add(0, 1, Day(6, 10), Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Add(0, 2, Day(6, 10), Hms(10, 40, 0), Hms(11, 9, 59), 2);
    Start();
    // Cell 1 lies in the frame's default range of 0 to 3, so the camera counts as in view for the
    // first clicks.
    pc_.SetCellStore(1, 0);
    ClickDay(10);
    Drive();
    // Minute 45 is taken within the selected hour, giving 10:45. That falls in the second file,
    // which starts at 10:40, so the seek is 5 minutes or 300000 milliseconds into it.
    ClickMap(1, 45);
    EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 45, 0));
    // Kept in a variable because two checks read the same list; a second Drive would return only
    // later calls.
    const std::vector<std::string> calls = Drive();
    EXPECT_TRUE(Has(calls, "URLOpen " + DayFolder(kDrive, KeyOf(0), Day(6, 10)) + "\\00002.mp4")) << "the second file";
    EXPECT_TRUE(Has(calls, "URLSeek 300000")) << "five minutes in";
    EXPECT_EQ(Flags(2), std::vector<int>(60, 2)) << "the second map of 10:45";
    EXPECT_TRUE(frame_.messages.empty());

    // A click on the seconds map keeps the hour and minute: 10:45 becomes 10:45:30.
    ClickMap(2, 30);
    EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 45, 30));

    // Turns to the page of cells 4 to 7, which leaves cell 1 and its camera out of view.
    frame_.first = 4;
    frame_.last = 7;
    ClickMap(2, 10);
    ASSERT_EQ(frame_.messages.size(), 1u);
    EXPECT_EQ(frame_.messages[0], "The selected camera is not in view.\n Please drag and drop on the view screen!");
    EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 45, 30)) << "nothing sought";
    EXPECT_EQ(maps_[2].Selected(), 10) << "the map keeps the new selection";
}

// The storage thread's request to release the day played: a close for the
// deletion holds the gate until its acknowledgement; nothing waits.
TEST_F(PanelTest, ReleasingTheDeletionDayNeverWaits)
{
    MakeStores(3);
    const time_t d = Day(6, 10), before = Day(6, 9);
    Add(0, 1, d, Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Add(1, 1, d, Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Add(2, 1, before, Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Start();
    // Store 1 has the day but is put in no cell, so it is the store without a stream in the cases
    // below.
    pc_.SetCellStore(0, 0);
    pc_.SetCellStore(2, 2);
    ClickDay(10);
    Drive();
    ASSERT_NE(sc_.FindSlot(0), -1);
    ASSERT_EQ(sc_.FindSlot(1), -1) << "store 1 is in no cell";

    // The gate must stay held from the close until its acknowledgement, so the unlock belongs in
    // afterAcks. With no stream there is nothing to wait for and it comes at once. If the gate is
    // already held the try is refused: the stream is still closed, but no unlock may follow, since
    // the gate belongs to another. The day before the one played counts as well; the day after,
    // 86400 seconds on, does not.
    struct Case {
        int store;
        uint32_t day;
        bool gateHeldBefore;
        std::vector<std::string> atOnce;     // the manager's calls before any acknowledgement
        std::vector<std::string> afterAcks;  // and once the engine has answered
        bool closed;                         // store 0's stream was closed
        const char* what;
    } cases[] = {
        {0, static_cast<uint32_t>(d), false, {"trylock 0"}, {"unlock 0"}, true, "the day played"},
        {1, static_cast<uint32_t>(d), false, {"trylock 1", "unlock 1"}, {}, false, "no stream open: released at once"},
        {0, static_cast<uint32_t>(before), false, {"trylock 0"}, {"unlock 0"}, true, "the day before it"},
        {0, static_cast<uint32_t>(d), true, {"trylock 0"}, {}, true, "the gate is held for another close"},
        {0, static_cast<uint32_t>(d) + 86400, false, {}, {}, false, "another day: nothing"},
    };
    for (const Case& c : cases) {
        // Store 0's stream is open for every case.
        rec_.target = -1;
        // An earlier case may have closed the stream. It is opened again while no day is up for
        // deletion, so that the opening does not mix with the request under test.
        if (sc_.GetCameraState(0) == ZRVMME_URL_CLOSED) {
            ASSERT_EQ(pc_.OpenAtTime(0, d + Hms(10, 0, 0), 2), 1);
            Drive();
        }
        rec_.target = c.store;
        rec_.targetDay = c.day;
        rec_.gateHeld = c.gateHeldBefore;
        // Store 2 stands for the other holder, so an unlock by store 0 could not free the gate
        // unnoticed: it would show in the log.
        rec_.gateStore = c.gateHeldBefore ? 2 : -1;
        rec_.log.clear();
        fake::Take();
        panel_.ReleaseDeletionDay(c.store);
        // Checked before Drive, while the engine has answered nothing, so the log holds just what
        // the request did by itself.
        EXPECT_EQ(rec_.log, c.atOnce) << c.what;
        rec_.log.clear();
        Drive();
        EXPECT_EQ(rec_.log, c.afterAcks) << c.what;
        EXPECT_EQ(sc_.GetCameraState(0) == ZRVMME_URL_CLOSED, c.closed) << c.what;
    }

    // A second request while the first close is on its way takes nothing.
    rec_.target = -1;
    ASSERT_EQ(pc_.OpenAtTime(0, d + Hms(10, 0, 0), 2), 1);
    Drive();
    rec_.target = 0;
    rec_.targetDay = static_cast<uint32_t>(d);
    rec_.gateHeld = false;
    rec_.log.clear();
    // The first request takes the gate and starts the close. The second must not even try the
    // gate, as a refused try would be logged too.
    panel_.ReleaseDeletionDay(0);
    panel_.ReleaseDeletionDay(0);
    EXPECT_EQ(rec_.log, std::vector<std::string>{"trylock 0"});
    Drive();
    // The log was not cleared in between, so this is the whole exchange: one lock and one unlock
    // for two requests.
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"trylock 0", "unlock 0"}));
}

TEST_F(PanelTest, SnapshotAndPrintOfTheFocusedCamera)
{
    MakeStores(3);
    Add(0, 1, Day(6, 10), Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Add(2, 1, Day(6, 10), Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Start();
    // Cells 0 and 2 are filled and cells 1 and 3 stay empty, which the print check at the end
    // depends on.
    pc_.SetCellStore(0, 0);
    pc_.SetCellStore(2, 2);
    ClickDay(10);
    Drive();
    const int slot = sc_.FindSlot(0);
    ASSERT_GE(slot, 0);
    PanePicture pic;
    // Two bytes a pixel for a picture of 352 by 288: 202752 bytes, the size the snapshot has to
    // report.
    pic.pixels.assign(352 * 288 * 2, 0x80);
    pic.layout = 0;
    pic.sizeCode = 1;
    pic.time = Day(6, 10) + Hms(10, 0, 0);
    display_.pictures[slot] = pic;

    // The first two rows are turned away with a message, and a cancelled dialog ends without one.
    // The row that saves comes last because each case clears the snapshots and the checks after
    // the loop read the one it leaves.
    struct Case {
        bool playing;
        int first, last;
        bool answer;
        const char* message;  // nullptr: none
        bool saved;
        const char* what;
    } cases[] = {
        {true, 0, 3, true, "When playing, you can't save a image.", false, "while playing"},
        {false, 4, 7, true, "Select a Camera, Please!", false, "the camera not in view"},
        {false, 0, 3, false, nullptr, false, "the dialog cancelled"},
        {false, 0, 3, true, nullptr, true, "saved"},
    };
    for (const Case& c : cases) {
        view_.play = c.playing;
        frame_.first = c.first;
        frame_.last = c.last;
        view_.answer = c.answer;
        frame_.messages.clear();
        rec_.snapshots.clear();
        panel_.OnCommand(kCmdSnapshot, true);
        EXPECT_EQ(frame_.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.what;
        ASSERT_EQ(rec_.snapshots.size(), c.saved ? 1u : 0u) << c.what;
    }
    const Recordings::Snapshot& s = rec_.snapshots[0];
    EXPECT_EQ(s.width, 352);
    EXPECT_EQ(s.height, 288);
    EXPECT_EQ(s.layout, 0);
    EXPECT_EQ(s.bytes, 352u * 288u * 2u);
    EXPECT_EQ(s.time, Day(6, 10) + Hms(10, 0, 0));
    EXPECT_EQ(s.name, "cam0");
    EXPECT_EQ(s.path, "C:\\shot.jpg") << "the writer makes the name say BMP";

    // Now the stream is open but the display has nothing for its slot. The panel has to find that
    // out before it asks for a path.
    display_.pictures.clear();
    view_.asked = 0;
    panel_.OnCommand(kCmdSnapshot, true);
    EXPECT_EQ(view_.asked, 0) << "no picture in the slot: no dialog";

    view_.play = true;
    panel_.OnCommand(kCmdPrint, true);
    EXPECT_EQ(frame_.messages.back(), "When playing, you can't print a image.");
    EXPECT_TRUE(frame_.printed.empty());
    // The frame still shows cells 0 to 3 from the last case above.
    view_.play = false;
    panel_.OnCommand(kCmdPrint, true);
    ASSERT_EQ(frame_.printed.size(), 1u);
    // The print dialog gets cell numbers, not stores or slots, and only those of visible cells
    // that hold a camera.
    EXPECT_EQ(frame_.printed[0], (std::vector<int>{0, 2}));
}

TEST_F(PanelTest, PlayThatFindsNothingReleasesTheButton)
{
    MakeStores(1);
    Add(0, 1, Day(6, 10), Hms(10, 0, 0), Hms(10, 29, 59), 4);
    Start();
    // The window has already pressed the button in when the command arrives, so the panel must let
    // it out again if nothing can play.
    view_.play = true;
    panel_.OnCommand(kCmdPlayPause, true);
    EXPECT_FALSE(view_.play) << "no day selected: nothing to play";
    pc_.SetCellStore(0, 0);
    ClickDay(10);
    Drive();
    view_.play = true;
    // Now the day is chosen and the stream is open, so the button stays in, the engine is told to
    // play and the timer runs.
    panel_.OnCommand(kCmdPlayPause, true);
    EXPECT_TRUE(view_.play);
    EXPECT_TRUE(Has(Drive(), "URLPlay"));
    EXPECT_TRUE(pc_.TimerRunning());
    view_.play = false;
    // The same command with the button released means pause: the timer stops at once, and the
    // engine gets its pause call.
    panel_.OnCommand(kCmdPlayPause, false);
    EXPECT_FALSE(pc_.TimerRunning());
    EXPECT_TRUE(Has(Drive(), "URLPause"));
}

}  // namespace
