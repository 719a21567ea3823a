// The storage thread's hand-overs: this test's main thread is the
// user-interface thread (it runs what is posted to it), a second thread runs
// the storage pass. The stand-in live window ends a recording a few messages
// later, as the real one does when the engine acknowledges the stop.
#include "viewer_services/recording/record_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer_services/config/viewer_config.h"

namespace {

constexpr int kD = 3;
const char kMac[] = "00AABBCC0001";
constexpr uint64_t kMB = 1000 * 1000;

class UiQueue {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m_);
    q_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Runs posted work until done() holds and nothing is left.
  void PumpUntil(const std::function<bool()>& done) {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return !q_.empty() || done(); });
        if (q_.empty()) return;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
  }
  void Wake() {
    std::lock_guard<std::mutex> g(m_);
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

struct Host : RecordManagerHost {
  UiQueue* ui = nullptr;
  time_t now = 0;
  uint32_t playback_day = 0;
  std::function<void(int)> release_day;
  std::vector<std::vector<int>> logs;
  int deleted_calls = 0;
  time_t Now() override { return now; }
  void PostToUiThread(std::function<void()> fn) override { ui->Post(std::move(fn)); }
  uint32_t PlaybackDay() override { return playback_day; }
  void ReleaseDeletionDay(int store) override { release_day(store); }
  void OnRecordingsDeleted() override { ++deleted_calls; }
  void SetUsageBar(int) override {}
  void WriteLog(int type, int key, int value) override { logs.push_back({type, key, value}); }
};

struct Live : RecordingLiveWindow {
  UiQueue* ui = nullptr;
  RecordManager* manager = nullptr;
  bool recording = false;
  bool deliver = true;  // false: the engine never acknowledges the stop
  std::string path;
  std::vector<int> stop_reasons;
  std::vector<int> restart_results;
  time_t start = 0, end = 0;
  int StartRecording(int, const std::string& p, uint8_t, uint32_t, uint32_t) override {
    path = p;
    recording = true;
    return 1;
  }
  int StopRecording(int key, int reason) override {
    stop_reasons.push_back(reason);
    if (deliver)
      ui->Post([this, key] {
        // The engine finishes the file, then the window reports it.
        const int fd = open(NativePath(path).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, "0123456789", 10), 10);
        close(fd);
        recording = false;
        manager->OnRecordFileDone(key, path, start, end, 4);
        // The schedule wants the camera recording: the main frame's next
        // decision would start its next file at once.
        restart_results.push_back(manager->RecordStart(key, 4));
      });
    return 1;
  }
  bool IsRecording(int) override { return recording; }
  uint64_t GetRecordFileSize(int) override { return 0; }
  std::string root;
  std::string NativePath(const std::string& p) {
    std::string s = root + p.substr(2);
    for (char& c : s)
      if (c == '\\') c = '/';
    return s;
  }
};

class ManagerThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    char tmpl[] = "/tmp/recmgr-threads-XXXXXX";
    root_ = mkdtemp(tmpl);
    SetDriveRoot(kD, root_);
    live_.root = root_;
    live_.ui = &ui_;
    host_.ui = &ui_;
    CameraRecord cam;
    cam.MAC = kMac;
    cam.Name = "cam";
    cam.Connected = 1;
    config_.AddConnectedCamera(cam);
    config_.LogItems = 0x08;
  }
  void TearDown() override {
    SetDriveRoot(kD, "");
    const std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // One indexed day of `bytes` (a sparse MP4) on D:.
  void AddDay(time_t day, uint64_t bytes) {
    RecordStore s;
    CopyField(s.info.key, kKeyField, kMac);
    CopyField(s.info.name, kCameraNameField, "cam");
    s.info.drive_mask = 1u << kD;
    ASSERT_TRUE(s.Open());
    CreateFolder(DriveRoot(kD), false);
    CreateFolder(CameraFolder(kD, kMac), false);
    CreateFolder(DayFolder(kD, kMac, day), false);
    const std::string mp4 = live_.NativePath(DayFolder(kD, kMac, day) + "\\00000.mp4");
    const int fd = open(mp4.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
    ASSERT_GE(s.AddFile(kD, 0, day + 3600, day + 3700, 4, "cam", day), 0);
    s.AddDriveTotal(kD, bytes, false);
    ASSERT_TRUE(WriteRecordedCamera(root_ + "/prog/zrvrec.ti", s.info));
  }
  bool DayExists(time_t day) { return IsFolder(DayFolder(kD, kMac, day)); }
  // Runs one storage pass on its own thread while this thread serves it.
  void Pass(RecordManager& m) {
    std::atomic<bool> done{false};
    std::thread storage([&] {
      m.RunStoragePass();
      done = true;
      ui_.Wake();
    });
    ui_.PumpUntil([&] { return done.load(); });
    storage.join();
  }

  std::string root_;
  ViewerConfig config_;
  UiQueue ui_;
  Host host_;
  Live live_;
};

TEST_F(ManagerThreads, OnlyDayBeingRecordedIsEndedIndexedThenDeleted) {
  const time_t today = LocalMidnight(1796000000);
  host_.now = today + 10 * 3600;
  ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0755), 0);
  AddDay(today, 600 * kMB);
  config_.Quotas[kD] = 1500 * kMB;  // 0.9 GB left
  RecordManager m(&config_, &live_, &host_, root_ + "/prog");
  live_.manager = &m;
  m.Init(false);
  ASSERT_EQ(m.Remaining(), static_cast<int64_t>(900 * kMB));
  ASSERT_EQ(m.RecordStart(0, 4), 1);
  EXPECT_EQ(live_.path, DayFolder(kD, kMac, today) + "\\00001.mp4");
  live_.start = host_.now;
  live_.end = host_.now + 60;
  Pass(m);
  // The recording was asked to end for the deletion, was indexed (event 9
  // of file 1), and only then was the day deleted.
  EXPECT_EQ(live_.stop_reasons, std::vector<int>{kStopForDeletion});
  // The indexed file's lock went to the deletion, not to a new start.
  EXPECT_EQ(live_.restart_results, std::vector<int>{0});
  EXPECT_EQ(host_.logs, (std::vector<std::vector<int>>{{9, 0, 1}}));
  EXPECT_FALSE(DayExists(today));
  EXPECT_EQ(m.Used(kD), 0);
  EXPECT_EQ(m.Remaining(), static_cast<int64_t>(1500 * kMB));
  // The lock is free again and the next file starts a new day folder.
  ASSERT_EQ(m.RecordStart(0, 4), 1);
  EXPECT_EQ(live_.path, DayFolder(kD, kMac, today) + "\\00000.mp4");
}

TEST_F(ManagerThreads, PlaybackOfTheOnlyDeletableDayIsClosedFirst) {
  const time_t today = LocalMidnight(1796000000);
  const time_t old = AddLocalDays(today, -3);
  host_.now = today + 10 * 3600;
  ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0755), 0);
  AddDay(old, 700 * kMB);
  AddDay(AddLocalDays(old, 1), 100 * kMB);
  config_.Quotas[kD] = 1500 * kMB;                                   // 0.7 GB left
  host_.playback_day = static_cast<uint32_t>(AddLocalDays(old, 1));  // both days open (the crossing record)
  RecordManager m(&config_, &live_, &host_, root_ + "/prog");
  live_.manager = &m;
  bool closed_while_there = false;
  host_.release_day = [&](int store) {
    // The search panel takes the gate and starts the close; the close
    // acknowledgement comes later and releases it.
    EXPECT_TRUE(m.LockPlayDay(store));
    ui_.Post([&, store] {
      closed_while_there = DayExists(old);
      m.UnlockPlayDay(store);
    });
  };
  m.Init(false);
  Pass(m);
  EXPECT_TRUE(closed_while_there);
  EXPECT_FALSE(DayExists(old));
  EXPECT_TRUE(DayExists(AddLocalDays(old, 1)));
  EXPECT_EQ(host_.deleted_calls, 1);
  EXPECT_EQ(m.Remaining(), static_cast<int64_t>(1400 * kMB));
}

// The search panel takes the gate on the user-interface thread, which also
// runs the close acknowledgement that releases it: a second take there must
// fail at once rather than wait for itself.
TEST_F(ManagerThreads, TakingTheGateWithoutWaitingFailsWhileItIsHeld) {
  const time_t today = LocalMidnight(1796000000);
  const time_t old = AddLocalDays(today, -3);
  host_.now = today + 10 * 3600;
  ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0755), 0);
  AddDay(old, 700 * kMB);
  config_.Quotas[kD] = 1500 * kMB;
  host_.playback_day = static_cast<uint32_t>(old);
  RecordManager m(&config_, &live_, &host_, root_ + "/prog");
  std::vector<bool> takes;
  host_.release_day = [&](int store) {
    takes.push_back(m.TryLockPlayDay(store));
    takes.push_back(m.TryLockPlayDay(store));
    ui_.Post([&, store] { m.UnlockPlayDay(store); });
  };
  m.Init(false);
  EXPECT_FALSE(m.TryLockPlayDay(0)) << "no deletion target yet";
  Pass(m);
  EXPECT_EQ(takes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(DayExists(old));
}

TEST_F(ManagerThreads, StopEndsAPassThatWaitsForAnIndexThatNeverComes) {
  const time_t today = LocalMidnight(1796000000);
  host_.now = today + 10 * 3600;
  ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0755), 0);
  AddDay(today, 600 * kMB);
  config_.Quotas[kD] = 1500 * kMB;
  live_.deliver = false;
  RecordManager m(&config_, &live_, &host_, root_ + "/prog");
  live_.manager = &m;
  m.Init(false);
  ASSERT_EQ(m.RecordStart(0, 4), 1);
  std::atomic<bool> done{false};
  std::thread storage([&] {
    m.RunStoragePass();
    done = true;
    ui_.Wake();
  });
  // Once the stop was asked, the manager is shut down.
  ui_.PumpUntil([&] { return !live_.stop_reasons.empty(); });
  m.Stop();
  ui_.PumpUntil([&] { return done.load(); });
  storage.join();
  EXPECT_TRUE(DayExists(today));
  EXPECT_EQ(m.Used(kD), static_cast<int64_t>(600 * kMB));
}

}  // namespace
