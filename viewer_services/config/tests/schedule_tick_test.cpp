// The schedule tick against tables of cases, with an injected clock and a
// fixed time zone.
#include "viewer_services/config/schedule_tick.h"

#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

time_t LocalTime(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return mktime(&t);
}

struct FakeHost : ScheduleTickHost {
  time_t now = 0;
  int64_t total = 20000000000LL;
  int64_t remaining = 5000000000LL;
  int drive_flag = 0;
  std::vector<int> recording;
  std::vector<std::pair<int, int>> ended;      // key, reason
  std::vector<std::pair<int, int>> prerecord;  // key, seconds asked
  std::vector<std::vector<int>> logs;
  int slot_seconds = 7;
  bool has_slot = true;
  int beeps = 0;
  int cursor = 0;

  time_t Now() override { return now; }
  int64_t TotalQuota() override { return total; }
  int64_t RemainingQuota() override { return remaining; }
  int CheckRecordingDrive() override { return drive_flag; }
  bool IsRecording(int key) override {
    for (int k : recording)
      if (k == key) return true;
    return false;
  }
  int RecordEnd(int key, int reason) override {
    ended.emplace_back(key, reason);
    return 1;
  }
  bool GetPreRecordTime(int, int* seconds) override {
    *seconds = slot_seconds;
    return has_slot;
  }
  int SetPreRecordTime(int key, int seconds) override {
    prerecord.emplace_back(key, seconds);
    return 1;
  }
  void WriteLog(int type, int key, int value) override { logs.push_back({type, key, value}); }
  void Beep(int frequency, int ms) override {
    EXPECT_EQ(frequency, 1046);
    EXPECT_EQ(ms, 500);
    ++beeps;
  }
  void WaitCursor(bool on) override { cursor += on ? 1 : -1; }
  void Debug(const std::string&) override {}
};

class ScheduleTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestTimeZone("JST-9");  // Tokyo: no daylight saving
  }
  CameraRecord* AddCamera(const char* mac) {
    CameraRecord cam;
    cam.MAC = mac;
    cam.Name = "cam";
    cam.Connected = 1;
    cam.PreRectime = 10;
    cam.PostRectime = 3;
    const int key = config.AddConnectedCamera(cam);
    CameraRecord* c = config.FindCameraByKey(key);
    c->Connected = 1;
    return c;
  }
  ViewerConfig config;
  FakeHost host;
};

TEST_F(ScheduleTickTest, RowIsTheWeekdayOrTheHolidayRow) {
  struct Case {
    int y, m, d;
    std::vector<HolidayEntry> holidays;
    int row;
  };
  auto H = [](int type, int y, int m, int d) {
    HolidayEntry e;
    e.type = static_cast<uint8_t>(type);
    e.year = static_cast<int16_t>(y);
    e.month = static_cast<int16_t>(m);
    e.day = static_cast<int16_t>(d);
    return e;
  };
  // Weekdays as Python's datetime gives them (isoweekday() % 7).
  const Case cases[] = {
      {2026, 12, 20, {}, 0},
      {2026, 12, 26, {}, 6},
      {2024, 2, 29, {}, 4},
      {2026, 12, 21, {H(0, 2026, 12, 21)}, kHolidayRow},
      {2026, 12, 21, {H(0, 2025, 12, 21)}, 1},  // another year's day
      {2026, 12, 21, {H(0, 2026, 12, 22)}, 1},
      {2027, 1, 1, {H(1, 2027, 0, 0)}, kHolidayRow},  // the whole year
      {2027, 1, 1, {H(1, 2026, 0, 0)}, 5},
      {2026, 6, 15, {H(2, 2026, 6, 0)}, kHolidayRow},  // the whole month
      {2026, 6, 15, {H(2, 2026, 7, 0), H(2, 2027, 6, 0)}, 1},
  };
  for (const Case& c : cases) {
    config.Holidays = c.holidays;
    const time_t t = LocalTime(c.y, c.m, c.d, 12);
    const struct tm lt = TestLocalTime(t);
    EXPECT_EQ(ScheduleRow(config, lt), c.row) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(ScheduleTickTest, DecisionTable) {
  struct Case {
    uint8_t cell;
    int force, drive_full, low_space, motion, countdown;
    uint8_t type;
    int countdown_after;
  };
  const Case cases[] = {
      {4, 0, 0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, 1, 0, 0, 0},  // motion outside a motion hour records nothing
      {0, 1, 0, 0, 0, 0, 4, 0},                            // forced
      {2, 1, 0, 0, 0, 0, 4, 0}, {4, 1, 1, 0, 0, 0, 0, 0},  // a full drive beats forced recording
      {4, 0, 0, 1, 0, 0, 0, 0},                            // so does low space
      {2, 0, 0, 0, 1, 0, 2, 3},                            // motion reloads the post-record countdown
      {2, 0, 0, 0, 1, 1, 2, 3}, {2, 0, 0, 0, 0, 2, 2, 1},  // the countdown stretches the recording
      {2, 0, 0, 0, 0, 1, 2, 0}, {2, 0, 0, 0, 0, 0, 0, 0},
  };
  CameraRecord* cam = AddCamera("00AABBCC0001");
  // Monday 2026-12-21 10:xx: row 1, hour 10.
  host.now = LocalTime(2026, 12, 21, 10, 30);
  for (const Case& c : cases) {
    cam->Schedule[1][10] = c.cell;
    cam->Schedule[1][11] = 4;  // a neighbouring cell that must not be used
    config.ForceRecording = c.force;
    host.drive_flag = c.drive_full;
    host.remaining = c.low_space ? 999 : 5000000000LL;
    cam->Flags = c.motion ? kCameraFlagMotion : 0;
    cam->PostCountdown = c.countdown;
    cam->CurRecordType = RecordNone;
    config.LastTickTime = host.now - 1;
    ScheduleTick(config, host);
    EXPECT_EQ(cam->CurRecordType, c.type)
        << "cell " << int(c.cell) << " force " << c.force << " full " << c.drive_full << " low " << c.low_space
        << " motion " << c.motion << " countdown " << c.countdown;
    EXPECT_EQ(cam->PostCountdown, c.countdown_after);
    EXPECT_EQ(cam->Flags & kCameraFlagRecordBits, c.type & kCameraFlagRecordBits);
    EXPECT_EQ(config.LastTickTime, host.now);
  }
  // A camera that is not connected records nothing and is marked offline.
  cam->Connected = 0;
  cam->Schedule[1][10] = 4;
  cam->CurRecordType = RecordContinuous;
  cam->Flags = RecordContinuous;
  host.drive_flag = 0;
  host.remaining = 5000000000LL;
  config.ForceRecording = 0;
  ScheduleTick(config, host);
  EXPECT_EQ(cam->CurRecordType, RecordNone);
  EXPECT_EQ(cam->Flags, kCameraFlagOffline);
}

TEST_F(ScheduleTickTest, PreRecordTimeFollowsTheType) {
  CameraRecord* cam = AddCamera("00AABBCC0001");
  host.now = LocalTime(2026, 12, 21, 10);
  config.LastTickTime = host.now - 1;
  cam->Flags = kCameraFlagMotion;
  cam->Schedule[1][10] = 2;
  ScheduleTick(config, host);  // to motion: the slot's 7 s become 10
  cam->Flags = 0;
  cam->Schedule[1][10] = 4;
  ScheduleTick(config, host);  // to continuous: no pre-record
  host.slot_seconds = 0;
  cam->Schedule[1][10] = 0;
  ScheduleTick(config, host);  // to none: nothing asked
  cam->Schedule[1][10] = 4;
  ScheduleTick(config, host);  // to continuous, slot already 0
  host.has_slot = false;
  cam->Schedule[1][10] = 2;
  cam->Flags = kCameraFlagMotion;
  ScheduleTick(config, host);  // no slot: decided all the same
  EXPECT_EQ(cam->CurRecordType, RecordMotion);
  const std::vector<std::pair<int, int>> asked = {{cam->Key, 10}, {cam->Key, 0}};
  EXPECT_EQ(host.prerecord, asked);
}

TEST_F(ScheduleTickTest, StorageShortageStopsDecisionsAndAlarmsOnce) {
  CameraRecord* cam = AddCamera("00AABBCC0001");
  cam->Schedule[1][10] = 4;
  config.LogItems = 0x04;
  config.AlarmType = 0x04;
  config.AlarmInterval = 3;
  config.AlarmDuration = 2;
  host.now = LocalTime(2026, 12, 21, 10);
  const int64_t last = host.now - 1;
  config.LastTickTime = last;
  host.total = 999999999;
  for (int i = 0; i < 8; ++i) {
    ScheduleTick(config, host);
    ++host.now;
  }
  EXPECT_EQ(config.ShortStorage, 1);
  EXPECT_EQ(host.logs, (std::vector<std::vector<int>>{{2, -1, 0}}));
  EXPECT_EQ(cam->CurRecordType, RecordNone);
  EXPECT_EQ(config.LastTickTime, last);
  // Armed with interval + duration = 5: beeps while above the interval.
  EXPECT_EQ(host.beeps, 2);
  EXPECT_EQ(config.AlarmCountdown, 0);
  // Enough storage again: the flag clears, and a new shortage is a new event.
  host.total = 1000000000;
  ScheduleTick(config, host);
  EXPECT_EQ(config.ShortStorage, 0);
  EXPECT_EQ(cam->CurRecordType, RecordContinuous);
  host.total = 5;
  ScheduleTick(config, host);
  EXPECT_EQ(host.logs.size(), 2u);
}

TEST_F(ScheduleTickTest, ClockSteps) {
  CameraRecord* a = AddCamera("00AABBCC0001");
  CameraRecord* b = AddCamera("00AABBCC0002");
  a->Schedule[1][10] = b->Schedule[1][10] = 4;
  config.LogItems = 0x08;
  host.recording = {a->Key, b->Key};
  const time_t t0 = LocalTime(2026, 12, 21, 10, 30);
  struct Case {
    int64_t step;  // now - last tick
    size_t ended;  // recordings ended (their files kept)
    size_t events;
    uint8_t type_after;
  };
  const Case cases[] = {
      {1, 0, 0, 4},     {-2, 0, 0, 4},                     // a time-sync correction
      {-300, 0, 0, 4},  {-301, 2, 1, 4},                   // a real set-back: both files end, one event
      {-3600, 2, 1, 4}, {1800, 0, 0, 4}, {1801, 0, 0, 0},  // a jump forward ends the files; the next tick restarts
  };
  for (const Case& c : cases) {
    host.ended.clear();
    host.logs.clear();
    host.now = t0;
    config.LastTickTime = t0 - c.step;
    a->CurRecordType = b->CurRecordType = RecordContinuous;
    a->Flags = b->Flags = RecordContinuous;
    ScheduleTick(config, host);
    EXPECT_EQ(host.ended.size(), c.ended) << c.step;
    for (const auto& e : host.ended) EXPECT_EQ(e.second, kEndRecordingKeepFile);
    EXPECT_EQ(host.logs.size(), c.events) << c.step;
    if (c.events) {
      EXPECT_EQ(host.logs[0], (std::vector<int>{10, -1, -1}));
    }
    EXPECT_EQ(a->CurRecordType, c.type_after) << c.step;
    EXPECT_EQ(a->Flags & kCameraFlagRecordBits, c.type_after & kCameraFlagRecordBits) << c.step;
    EXPECT_EQ(config.LastTickTime, t0);
    EXPECT_EQ(host.cursor, 0);
  }
}

}  // namespace
