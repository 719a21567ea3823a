// The play position, the maps and the play tick over recorded days written
// by the recording index into a scratch drive, with the stand-in engine
// behind the stream controller. The tick is driven directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "playback_test_support.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/playback/stream_controller.h"
#include "viewer_services/recording/record_store.h"

namespace {

using playback_test::Day;
using playback_test::Hms;

constexpr int kDrive = 3;  // D:
const char* const kKeys[] = {"0011223344AA", "0011223344BB"};

class Recordings : public PlaybackRecordings {
 public:
  int StoreCount() override { return static_cast<int>(stores.size()); }
  RecordStore* GetStore(int i) override { return stores[static_cast<size_t>(i)]; }
  int FindStore(const std::string& key) override {
    for (size_t i = 0; i < stores.size(); ++i)
      if (key == stores[i]->info.key) return static_cast<int>(i);
    return -1;
  }
  bool IsDeletionTarget(int store, uint32_t day) override { return store == deleting && day == deletingDay; }
  void UnlockPlayDay(int store) override { unlocked.push_back(store); }
  std::vector<RecordStore*> stores;
  int deleting = -1;
  uint32_t deletingDay = 0;
  std::vector<int> unlocked;
};

// Cells 0 to 3 are shown.
class View : public playback_test::StillView {
 public:
  View() : StillView(0, 3) {}
};

class Timer : public PlayTimer {
 public:
  uint32_t Start(uint32_t period, uint32_t, uint32_t user) override {
    EXPECT_EQ(period, 500u);
    EXPECT_EQ(user, 2u);
    running = ++last;
    return running;
  }
  void Kill(uint32_t id) override {
    if (id == running) running = 0;
  }
  uint32_t last = 0, running = 0;
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/playback-XXXXXX";
    root_ = mkdtemp(tmpl);
    SetDriveRoot(kDrive, root_);
    CreateFolder(DriveRoot(kDrive), false);
    fake::Reset();
    for (int i = 0; i < 2; ++i) {
      CopyField(stores_[i].info.key, kKeyField, kKeys[i]);
      stores_[i].info.drive_mask = 1u << kDrive;
    }
  }
  void TearDown() override {
    SetDriveRoot(kDrive, "");
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
  }
  // A recording of store i from day+from to endDay+to, indexed as the
  // recorder would index it.
  void Add(int i, int number, time_t day, int32_t from, time_t endDay, int32_t to, uint8_t type) {
    CreateFolder(CameraFolder(kDrive, kKeys[i]), false);
    CreateFolder(DayFolder(kDrive, kKeys[i], day), false);
    char name[16];
    std::snprintf(name, sizeof name, "\\%05d.mp4", number);
    std::vector<uint8_t> bytes(64, 1);
    WriteFileAt(DayFolder(kDrive, kKeys[i], day) + name, bytes.data(), 0, 64);
    ASSERT_EQ(stores_[i].AddFile(kDrive, number, day + from, endDay + to, type, "cam"), 1);
  }
  void Start(int storeCount, uint32_t day) {
    for (int i = 0; i < storeCount; ++i) {
      ASSERT_TRUE(stores_[i].Open());
      stores_[i].selected_day_mark = 1;
      rec_.stores.push_back(&stores_[i]);
    }
    ASSERT_TRUE(sc_.Create(nullptr, &pc_));
    pc_.Attach(&rec_, &sc_, &view_, &timer_);
    pc_.SetPlaybackDay(day);
  }
  // Store i shown in cell i, each opened at the first picture of the day.
  void StartAtFirstImages(int storeCount, time_t day) {
    Start(storeCount, static_cast<uint32_t>(day));
    for (int i = 0; i < storeCount; ++i) pc_.SetCellStore(i, i);
    pc_.GoToFirstImageAll();
    Drive();
  }
  // Store 0 in cell 0, playing from the first picture of the day.
  void StartPlaying(time_t day) {
    StartAtFirstImages(1, day);
    pc_.Play(0);
    Drive();
  }
  static void Pump(void* self) { static_cast<PlaybackTest*>(self)->sc_.PumpAcks(); }
  std::vector<std::string> Drive() { return fake::DriveAll(&PlaybackTest::Pump, this); }
  void Tick() { pc_.OnPlayTick(pc_.TimerGeneration(), 2); }
  std::string Path(int i, time_t day, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "\\%05d.mp4", number);
    return DayFolder(kDrive, kKeys[i], day) + name;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& c) {
    for (const std::string& s : calls)
      if (s == c) return true;
    return false;
  }

  std::string root_;
  RecordStore stores_[2];
  Recordings rec_;
  View view_;
  Timer timer_;
  StreamController sc_;
  PlaybackController pc_;
};

TEST_F(PlaybackTest, MapsOfTwoFilesAndOfARecordingThatCrossesMidnight) {
  const time_t d = Day(6, 10), next = Day(6, 11);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Add(0, 2, d, Hms(10, 40, 0), d, Hms(11, 9, 59), 2);
  Add(0, 3, d, Hms(23, 50, 0), next, Hms(0, 20, 0), 4);
  Add(0, 4, next, Hms(5, 0, 0), next, Hms(5, 10, 0), 2);
  Start(1, static_cast<uint32_t>(d));

  uint8_t hours[24], minutes[60], seconds[60];
  int first[60];
  EXPECT_EQ(pc_.GetDayMap(kKeys[0], hours), 10);
  uint8_t wantHours[24] = {};
  wantHours[10] = 6;
  wantHours[11] = 2;
  wantHours[23] = 4;
  EXPECT_EQ(0, memcmp(hours, wantHours, 24));

  EXPECT_EQ(pc_.GetMinuteMap(kKeys[0], 10, minutes, first), 0);
  for (int m = 0; m < 60; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(minutes[m], m < 30 ? 4 : m < 40 ? 0 : 2);
    EXPECT_EQ(first[m], m < 30 ? 0 : m < 40 ? -2 : 1);
  }
  pc_.GetMinuteMap(kKeys[0], 11, minutes, first);
  for (int m = 0; m < 60; ++m) EXPECT_EQ(minutes[m], m < 10 ? 2 : 0) << m;
  pc_.GetMinuteMap(kKeys[0], 23, minutes, first);
  for (int m = 0; m < 60; ++m) EXPECT_EQ(minutes[m], m >= 50 ? 4 : 0) << m;

  memset(seconds, 0, 60);
  EXPECT_EQ(pc_.GetSecondMap(kKeys[0], 10, 29, seconds, -2, -2), 0);
  for (int s = 0; s < 60; ++s) EXPECT_EQ(seconds[s], 4) << s;
  memset(seconds, 0, 60);
  pc_.GetSecondMap(kKeys[0], 10, 35, seconds, -2, -2);
  for (int s = 0; s < 60; ++s) EXPECT_EQ(seconds[s], 0) << s;

  // The next day: the crossing file marks hour 0, minutes 0-20, and opening
  // 00:10:00 opens it in the previous day's folder 1200 s in.
  pc_.SetPlaybackDay(static_cast<uint32_t>(next));
  EXPECT_EQ(pc_.GetDayMap(kKeys[0], hours), 0);
  EXPECT_EQ(hours[0], 4);
  EXPECT_EQ(hours[5], 2);
  EXPECT_EQ(hours[1], 0);
  pc_.GetMinuteMap(kKeys[0], 0, minutes, first);
  for (int m = 0; m < 60; ++m) EXPECT_EQ(minutes[m], m <= 20 ? 4 : 0) << m;
  memset(seconds, 0, 60);
  pc_.GetSecondMap(kKeys[0], 0, 20, seconds, -2, -2);
  for (int s = 0; s < 60; ++s) EXPECT_EQ(seconds[s], s == 0 ? 4 : 0) << s;

  pc_.SetCellStore(0, 0);
  fake::Take();
  EXPECT_EQ(pc_.OpenAtTime(0, next + 600, 2), 1);
  std::vector<std::string> calls = Drive();
  EXPECT_EQ(calls.front(), "0 URLOpen " + Path(0, d, 3));
  EXPECT_EQ(calls.back(), "0 URLSeek 1200000");
  EXPECT_EQ(sc_.GetURLData(0)->startTime, d + Hms(23, 50, 0));

  MonthMap month;
  EXPECT_EQ(pc_.GetMonthMap(2026, 6, &month), 1u);
  for (int i = 0; i < 31; ++i) EXPECT_EQ(month.days[i], (i == 9 || i == 10) ? 1u : 0u) << i;
  EXPECT_EQ(pc_.GetDayMap("FFFFFFFFFFFF", hours), -1);
}

TEST_F(PlaybackTest, OpenAtTimeUsesItsOwnTime) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Start(1, static_cast<uint32_t>(d));
  pc_.SetCellStore(0, 0);
  pc_.SetPlaySeconds(Hms(10, 0, 0));
  fake::Take();
  EXPECT_EQ(pc_.OpenAtTime(0, d + Hms(10, 20, 0), 2), 1);
  EXPECT_EQ(Drive().back(), "0 URLSeek 1200000");
}

// The position runs one second per two ticks; at a gap the tick jumps to the
// next file and starts it when the position reaches it.
TEST_F(PlaybackTest, TickCrossesAFileEndAndJumpsTheGap) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Add(0, 2, d, Hms(10, 40, 0), d, Hms(11, 9, 59), 4);
  Start(1, static_cast<uint32_t>(d));
  pc_.SetCellStore(0, 0);
  pc_.GoToFirstImageAll();
  std::vector<std::string> calls = Drive();
  EXPECT_EQ(calls.front(), "0 URLOpen " + Path(0, d, 1));
  EXPECT_EQ(calls.back(), "0 URLSeek 0");
  EXPECT_EQ(pc_.Play(0), 1);
  EXPECT_TRUE(Has(Drive(), "0 URLPlay"));
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 0, 0));
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 0, 5));
  EXPECT_TRUE(Drive().empty()) << "a playing file is left alone";

  // The file has ended; at 10:30:00 there is no recording.
  pc_.SetPlaySeconds(Hms(10, 30, 0));
  fake::Ack(0, ZM_CMD_ACK_URLPLAYEND);
  sc_.PumpAcks();
  Drive();
  Tick();
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 40, 0));
  calls = Drive();
  EXPECT_EQ(calls.front(), "0 URLOpen " + Path(0, d, 2));
  EXPECT_EQ(calls.back(), "0 URLSeek 0");
  EXPECT_NE(timer_.running, 0u);
  Tick();
  EXPECT_TRUE(Has(Drive(), "0 URLPlay"));
}

// Two cells whose first files lie apart: when the first ends, the second,
// opened and waiting, is where playback goes on.
TEST_F(PlaybackTest, GapWhoseNextFileIsAlreadyOpenJumpsInsteadOfStopping) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 5, 0), 4);
  Add(1, 1, d, Hms(10, 20, 0), d, Hms(10, 30, 0), 4);
  StartAtFirstImages(2, d);
  EXPECT_EQ(pc_.Play(-1), 1);
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 0, 0));
  std::vector<std::string> calls = Drive();
  EXPECT_TRUE(Has(calls, "0 URLPlay"));
  EXPECT_FALSE(Has(calls, "1 URLPlay"));
  pc_.SetPlaySeconds(Hms(10, 5, 1));
  fake::Ack(0, ZM_CMD_ACK_URLPLAYEND);
  sc_.PumpAcks();
  Drive();
  Tick();
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 20, 0));
  EXPECT_NE(timer_.running, 0u);
  EXPECT_TRUE(Has(Drive(), "1 URLSeek 0"));
  Tick();
  EXPECT_TRUE(Has(Drive(), "1 URLPlay"));
}

TEST_F(PlaybackTest, TicksOfAStoppedTimerAreDropped) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  StartPlaying(d);
  uint32_t stale = pc_.TimerGeneration();
  pc_.PauseAll();
  EXPECT_TRUE(Has(Drive(), "0 URLPause"));
  int32_t at = pc_.PlaySeconds();
  for (int i = 0; i < 4; ++i) pc_.OnPlayTick(stale, 2);
  EXPECT_EQ(pc_.PlaySeconds(), at);
  EXPECT_TRUE(Drive().empty());
  // A new timer: the old one's queued ticks still count for nothing.
  pc_.Play(0);
  Drive();
  pc_.OnPlayTick(stale, 2);
  pc_.OnPlayTick(stale, 2);
  EXPECT_EQ(pc_.PlaySeconds(), at);
  Tick();
  Tick();
  EXPECT_EQ(pc_.PlaySeconds(), at + 1);
  pc_.OnPlayTick(pc_.TimerGeneration(), 3);  // another user value
  pc_.OnPlayTick(pc_.TimerGeneration(), 3);
  EXPECT_EQ(pc_.PlaySeconds(), at + 1);
}

TEST_F(PlaybackTest, PlayOneStoreClosesTheOtherCells) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 5, 0), 4);
  Add(1, 1, d, Hms(10, 0, 0), d, Hms(10, 30, 0), 4);
  StartAtFirstImages(2, d);
  EXPECT_EQ(pc_.Play(1), 1);
  std::vector<std::string> calls = Drive();
  EXPECT_TRUE(Has(calls, "0 URLClose"));
  EXPECT_TRUE(Has(calls, "1 URLPlay"));
}

// While the storage thread deletes the day being played, nothing of it is
// opened; the close for deletion releases the gate.
TEST_F(PlaybackTest, DayBeingDeletedIsNotOpenedAndTheGateIsReleased) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Add(0, 2, d, Hms(10, 40, 0), d, Hms(11, 0, 0), 4);
  StartPlaying(d);
  // The search panel's answer to the storage thread.
  rec_.deleting = 0;
  rec_.deletingDay = static_cast<uint32_t>(d);
  ASSERT_EQ(sc_.CloseCamera(0, -1, kNextCloseForDeletion, nullptr, 0), 0);
  std::vector<std::string> calls = Drive();
  EXPECT_TRUE(Has(calls, "0 URLClose"));
  EXPECT_EQ(rec_.unlocked, std::vector<int>{0});
  for (int i = 0; i < 6; ++i) Tick();
  pc_.SetPlaySeconds(Hms(10, 35, 0));
  Tick();
  Tick();
  EXPECT_EQ(pc_.OpenAtTime(0, d + Hms(10, 1, 0), 2), 0);
  pc_.GoToFirstImageAll();
  pc_.SeekAllToTime(10, 45, 0);
  calls = Drive();
  for (const std::string& c : calls) EXPECT_EQ(c.find("URLOpen"), std::string::npos) << c;
  EXPECT_EQ(timer_.running, 0u) << "with nothing to open the tick stops";
  // Deletion over: the store is reset and opens again from disk.
  rec_.deleting = -1;
  pc_.ResetStore(0);
  pc_.SeekAllToTime(10, 45, 0);
  EXPECT_EQ(Drive().front(), "0 URLOpen " + Path(0, d, 2));
}

TEST_F(PlaybackTest, PositionStopsAtTheEndOfTheDay) {
  const time_t d = Day(6, 10), next = Day(6, 11);
  Add(0, 1, d, Hms(23, 0, 0), d, Hms(23, 59, 58), 4);
  Add(0, 2, next, Hms(0, 30, 0), next, Hms(1, 0, 0), 4);
  StartPlaying(d);
  pc_.SetPlaySeconds(Hms(23, 59, 59));
  fake::Ack(0, ZM_CMD_ACK_URLPLAYEND);
  sc_.PumpAcks();
  Drive();
  Tick();
  Tick();
  EXPECT_TRUE(Drive().empty());
  EXPECT_EQ(timer_.running, 0u);
  EXPECT_EQ(stores_[0].day_list().loaded_day, static_cast<uint32_t>(d)) << "the next day is not loaded under it";
}

// The search panel's maps follow the focused camera's playback time: a new
// minute of the shown hour is selected (and its seconds shown when the
// second differs too), a lone second moves the second map, a new hour is
// selected with its minutes.
TEST_F(PlaybackTest, TimeBarFollowsTheFocusedCamera) {
  class Panel : public View {
   public:
    int FocusedStore() override { return 0; }
    int SelectedHour() override { return h; }
    int SelectedMinute() override { return m; }
    int SelectedSecond() override { return s; }
    void SelectHour(int v) override { log += "hour " + std::to_string(v) + ";"; }
    void SelectMinute(int v) override { log += "minute " + std::to_string(v) + ";"; }
    void SelectSecond(int v) override { log += "second " + std::to_string(v) + ";"; }
    void ShowMinute(int a, int b, int c) override {
      log += "show minute " + std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c) + ";";
    }
    void ShowHour(int a, int b) override { log += "show hour " + std::to_string(a) + ":" + std::to_string(b) + ";"; }
    int h = 0, m = 0, s = 0;
    std::string log;
  } panel;
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Start(1, static_cast<uint32_t>(d));
  pc_.Attach(&rec_, &sc_, &panel, &timer_);
  pc_.SetPlaybackDay(static_cast<uint32_t>(d));
  pc_.SetCellStore(2, 0);
  struct Row {
    int h, m, s;  // selected
    const char* want;
  };
  const Row rows[] = {
      {10, 20, 30, ""},           {10, 20, 29, "second 30;"},
      {10, 19, 30, "minute 20;"}, {10, 19, 29, "minute 20;show minute 10:20:30;"},
      {9, 20, 30, "hour 10;"},    {9, 19, 30, "hour 10;show hour 10:20;"},
  };
  stores_[0].playback_time = d + Hms(10, 20, 30);
  for (const Row& r : rows) {
    panel.h = r.h;
    panel.m = r.m;
    panel.s = r.s;
    panel.log.clear();
    pc_.UpdateTimeBar(2);
    EXPECT_EQ(panel.log, r.want) << r.h << ":" << r.m << ":" << r.s;
  }
  panel.log.clear();
  pc_.UpdateTimeBar(3);  // no store there
  EXPECT_EQ(panel.log, "");
  pc_.Attach(&rec_, &sc_, &view_, &timer_);
}

// Showing a store in a cell swaps it with the cell that showed it, in the
// controller and in the stream controller's slots.
TEST_F(PlaybackTest, SetCellStoreSwapsCellsAndSlots) {
  const time_t d = Day(6, 10);
  Add(0, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  Add(1, 1, d, Hms(10, 0, 0), d, Hms(10, 29, 59), 4);
  StartAtFirstImages(2, d);
  EXPECT_EQ(pc_.SetCellStore(1, 0), 1);
  EXPECT_EQ(pc_.GetCellStoreIndex(0), 1);
  EXPECT_EQ(pc_.GetCellStoreIndex(1), 0);
  EXPECT_EQ(sc_.GetCellCamera(0, false), 1);
  EXPECT_EQ(sc_.GetCellCamera(1, false), 0);
  EXPECT_EQ(pc_.FindCellOfStore(0), 1);
  EXPECT_EQ(pc_.GetCellStore(16), nullptr);
  EXPECT_EQ(pc_.GetStore(2), nullptr);
}

}  // namespace

// The recording manager serves as the controller's recordings as it is.
#include "viewer_services/recording/record_manager.h"
template class RecordingsOf<RecordManager>;
