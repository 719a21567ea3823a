// A recorded day played through the real engine and the stream
// controller's hidden window: two ffmpeg-made files with a gap between
// them, indexed by the recording index on C:. Every picture carries its
// frame number as a bar code, so each check knows exactly which picture the
// display got. The play tick is driven directly; the engine's own pacing is
// only waited for, never measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "playback_test_support.h"
#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/playback/stream_controller.h"
#include "viewer_services/recording/record_store.h"

namespace {

using playback_test::Day;
using playback_test::Hms;

constexpr int kDrive = 2;  // C:
const char kKey[] = "00AABBCC0011";

std::vector<uint8_t> ReadAll(const char* name) {
  std::vector<uint8_t> out;
  FILE* f = fopen(name, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// What the video display gets: the bar code of each picture, its time in
// the file, and the file start the slot carries.
struct Shown {
  int code;
  int cell;
};
struct Display {
  std::mutex lock;
  std::vector<Shown> shown;
  StreamController* stream = nullptr;
  static void OnPlaybackFrame(uintptr_t cell, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t param,
                              uint32_t) {
    Display* d = reinterpret_cast<Display*>(param);
    int code = 0;
    for (int b = 0; b < 16 && b * 20 + 10 < w; ++b)
      if (pic[(h / 2) * w + b * 20 + 10] > 128) code |= 1 << b;
    std::lock_guard<std::mutex> g(d->lock);
    d->shown.push_back({code, static_cast<int>(static_cast<intptr_t>(cell))});
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return shown.size();
  }
  Shown Last() {
    std::lock_guard<std::mutex> g(lock);
    return shown.empty() ? Shown{-1, -1} : shown.back();
  }
  std::vector<int> Codes(size_t from) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<int> v;
    for (size_t i = from; i < shown.size(); ++i) v.push_back(shown[i].code);
    return v;
  }
};

class Recordings : public PlaybackRecordings {
 public:
  int StoreCount() override { return 1; }
  RecordStore* GetStore(int) override { return store; }
  int FindStore(const std::string& key) override { return key == store->info.key ? 0 : -1; }
  bool IsDeletionTarget(int, uint32_t) override { return false; }
  void UnlockPlayDay(int s) override { unlocked.push_back(s); }
  RecordStore* store = nullptr;
  std::vector<int> unlocked;
};

class ManualTimer : public PlayTimer {
 public:
  uint32_t Start(uint32_t, uint32_t, uint32_t) override { return running = ++last; }
  void Kill(uint32_t id) override {
    if (id == running) running = 0;
  }
  uint32_t last = 0, running = 0;
};

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 15000) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(2);
  }
}

class RecordedDay : public ::testing::Test {
 protected:
  void SetUp() override {
    day_ = Day(6, 10);
    DeleteFolderTree(CameraFolder(kDrive, kKey) + "\\");
    CreateFolder(DriveRoot(kDrive), false);
    CreateFolder(CameraFolder(kDrive, kKey), false);
    CreateFolder(DayFolder(kDrive, kKey, day_), false);
    const char* clips[] = {"playback_a.mp4", "playback_b.mp4"};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> bytes = ReadAll(clips[i]);
      ASSERT_FALSE(bytes.empty()) << clips[i];
      char name[16];
      snprintf(name, sizeof name, "\\%05d.mp4", i + 1);
      ASSERT_EQ(WriteFileAt(DayFolder(kDrive, kKey, day_) + name, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                static_cast<int32_t>(bytes.size()));
    }
    CopyField(store_.info.key, kKeyField, kKey);
    store_.info.drive_mask = 1u << kDrive;
    ASSERT_TRUE(store_.Open());
    // File 1 holds 10:00:00-10:00:04, file 2 10:00:08-10:00:12.
    ASSERT_EQ(store_.AddFile(kDrive, 1, day_ + Hms(10, 0, 0), day_ + Hms(10, 0, 4), 4, "cam"), 1);
    ASSERT_EQ(store_.AddFile(kDrive, 2, day_ + Hms(10, 0, 8), day_ + Hms(10, 0, 12), 4, "cam"), 1);
    store_.selected_day_mark = 1;
    rec_.store = &store_;

    parent_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    ASSERT_TRUE(sc_.Create(parent_, &pc_));
    ASSERT_NE(sc_.Window(), nullptr);
    EXPECT_EQ(GetDlgCtrlID(static_cast<HWND>(sc_.Window())), kStreamControllerId);
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(sc_.Window())));
    sc_.SetDisplayWnd(reinterpret_cast<uintptr_t>(&display_), &Display::OnPlaybackFrame);
    pc_.Attach(&rec_, &sc_, &view_, &timer_);
    pc_.SetPlaybackDay(static_cast<uint32_t>(day_));
    pc_.SetCellStore(0, 0);
  }
  void TearDown() override {
    pc_.CloseAll();
    PumpUntil([&] { return sc_.GetCameraState(0) == ZRVMME_URL_CLOSED && Idle(); }, 5000);
    sc_.DestroyWindow();
    if (parent_) DestroyWindow(parent_);
    DeleteFolderTree(CameraFolder(kDrive, kKey) + "\\");
  }
  bool Idle() {
    URLData* d = sc_.GetURLData(0);
    return !d || d->streamJob == kJobIdle;
  }
  bool OpenedAndIdle() { return Idle() && sc_.GetCameraState(0) == ZRVMME_URL_OPENED; }
  void Tick() { pc_.OnPlayTick(pc_.TimerGeneration(), 2); }

  time_t day_ = 0;
  RecordStore store_;
  Recordings rec_;
  playback_test::StillView view_{0, 0};
  ManualTimer timer_;
  Display display_;
  HWND parent_ = nullptr;
  StreamController sc_;
  PlaybackController pc_;
};

TEST_F(RecordedDay, PositionStepPlayAcrossTheGapAndEndOfDay) {
  // Seek to 10:00:01: the engine shows the picture at 1 s, number 25.
  pc_.SeekAllToTime(10, 0, 1);
  ASSERT_TRUE(PumpUntil([&] { return OpenedAndIdle() && display_.Count() > 0; }));
  EXPECT_EQ(display_.Last().code, 25);
  EXPECT_EQ(display_.Last().cell, 0);
  URLData* d = sc_.GetURLData(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->startTime, day_ + Hms(10, 0, 0));
  EXPECT_EQ(d->recordType, 4);

  // One frame on, one back.
  size_t n = display_.Count();
  pc_.StepFrame(false);
  ASSERT_TRUE(PumpUntil([&] { return Idle() && display_.Count() > n; }));
  EXPECT_EQ(display_.Last().code, 26);
  n = display_.Count();
  store_.playback_time = day_ + Hms(10, 0, 1);
  pc_.StepFrame(true);
  ASSERT_TRUE(PumpUntil([&] { return Idle() && display_.Count() > n; }));
  EXPECT_EQ(display_.Last().code, 25);

  // Play to the end of the first file: every later picture in order.
  n = display_.Count();
  ASSERT_EQ(pc_.Play(0), 1);
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 0, 1));
  ASSERT_TRUE(PumpUntil([&] { return sc_.GetCameraState(0) == ZRVMME_URL_CLOSED && Idle(); }));
  std::vector<int> codes = display_.Codes(n);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), 99);
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_GT(codes[i], codes[i - 1]) << i;
  EXPECT_EQ(sc_.GetURLData(0)->cell(), 0) << "the slot keeps its cell after the end";

  // The position passes the first file's end: the tick jumps the gap to
  // 10:00:08 and the second file plays from its first picture.
  pc_.SetPlaySeconds(Hms(10, 0, 5));
  Tick();
  EXPECT_EQ(pc_.PlaySeconds(), Hms(10, 0, 8));
  EXPECT_NE(timer_.running, 0u);
  ASSERT_TRUE(PumpUntil([&] { return OpenedAndIdle(); }));
  n = display_.Count();
  Tick();
  ASSERT_TRUE(PumpUntil([&] { return sc_.GetCameraState(0) == ZRVMME_URL_CLOSED && Idle(); }));
  codes = display_.Codes(n);
  ASSERT_FALSE(codes.empty());
  EXPECT_LE(codes.front(), 101);
  EXPECT_EQ(codes.back(), 199);
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_GT(codes[i], codes[i - 1]) << i;

  // Nothing after it: the tick stops.
  pc_.SetPlaySeconds(Hms(10, 0, 13));
  Tick();
  EXPECT_EQ(timer_.running, 0u);
}

// While a file plays, the search panel closes it for the deletion of its
// day: the gate is released once, after the close, and nothing reopens.
TEST_F(RecordedDay, CloseForDeletionWhilePlayingReleasesTheGate) {
  pc_.GoToFirstImageAll();
  ASSERT_TRUE(PumpUntil([&] { return OpenedAndIdle(); }));
  ASSERT_EQ(pc_.Play(0), 1);
  ASSERT_TRUE(PumpUntil([&] { return Idle() && display_.Count() > 2; }));
  ASSERT_EQ(sc_.CloseCamera(0, -1, kNextCloseForDeletion, nullptr, 0), 0);
  ASSERT_TRUE(PumpUntil([&] { return !rec_.unlocked.empty(); }));
  EXPECT_EQ(rec_.unlocked, std::vector<int>{0});
  EXPECT_EQ(sc_.GetCameraState(0), ZRVMME_URL_CLOSED);
  EXPECT_TRUE(Idle());
}

// The multimedia timer's ticks reach the controller through the window.
TEST_F(RecordedDay, MultimediaTimerTicksArriveOnTheWindowThread) {
  PlayTimer* mm = CreateMultimediaPlayTimer(&sc_);
  pc_.Attach(&rec_, &sc_, &view_, mm);
  pc_.SetPlaybackDay(static_cast<uint32_t>(day_));
  pc_.SetPlaySeconds(Hms(10, 0, 0));
  pc_.GoToFirstImageAll();
  ASSERT_TRUE(PumpUntil([&] { return OpenedAndIdle(); }));
  pc_.StartPlayTimer(500, 0, 2);
  const int32_t at = pc_.PlaySeconds();
  EXPECT_TRUE(PumpUntil([&] { return pc_.PlaySeconds() > at; }));
  pc_.StopPlayTimer();
  const int32_t stopped = pc_.PlaySeconds();
  PumpUntil([] { return false; }, 1200);
  EXPECT_EQ(pc_.PlaySeconds(), stopped) << "no tick after the timer stopped";
  pc_.Attach(&rec_, &sc_, &view_, &timer_);
  delete mm;
}

}  // namespace
