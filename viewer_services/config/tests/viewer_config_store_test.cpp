// The in-memory store: keys, merges, layout slots, applying setup to the live
// store, and the lookups presenter threads make while the lists change.
#include "fake_profile.h"
#include "viewer_services/config/viewer_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

CameraRecord Camera(const std::string& mac, const std::string& ip = "127.0.0.20") {
  CameraRecord c;
  c.MAC = mac;
  c.IP = ip;
  c.Name = "cam " + mac;
  return c;
}

DiscoveredCamera Found(const char* mac, const char* ip, const char* name = "", const char* model = "") {
  DiscoveredCamera d;
  std::strcpy(d.MAC, mac);
  std::strcpy(d.IP, ip);
  std::strcpy(d.Name, name);
  std::strcpy(d.Model, model);
  return d;
}

std::string Mac(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "0011223344%02X", i & 0xff);
  return b;
}

// Every record of the store's camera list has a distinct key 0..15.
void ExpectKeysUnique(const NVRConfigData& s) {
  std::set<int> keys;
  for (int i = 0; i < s.GetCameraCount(); ++i) {
    int k = s.GetCameraKey(i);
    EXPECT_GE(k, 0);
    EXPECT_LT(k, kMaxCameras);
    EXPECT_TRUE(keys.insert(k).second) << "key " << k << " twice";
  }
}

}  // namespace

TEST(CameraStore, KeysAreLowestFreeAndCapped) {
  ViewerConfig s;
  s.SetProfileFile(nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(i, s.AddConnectedCamera(Camera(Mac(i))));
  s.RemoveConnectedCameraByKey(2);  // keys 0, 1, 3 left
  EXPECT_EQ(2, s.AddConnectedCamera(Camera(Mac(9))));
  EXPECT_EQ(2, s.GetCameraKey(s.GetCameraCount() - 1)) << "the new camera goes last";
  for (int i = 10; s.GetCameraCount() < kMaxCameras; ++i) s.AddConnectedCamera(Camera(Mac(i)));
  EXPECT_EQ(-1, s.AddConnectedCamera(Camera(Mac(99))));
  EXPECT_EQ(kMaxCameras, s.GetCameraCount());
  ExpectKeysUnique(s);
}

TEST(CameraStore, MacIsTheIdentityInOneForm) {
  ViewerConfig s;
  s.SetProfileFile(nullptr);
  int key = s.AddConnectedCamera(Camera("00aabbccddee"));
  ASSERT_EQ(0, key);
  EXPECT_EQ("00AABBCCDDEE", s.FindCameraByKey(0)->MAC);
  // The same camera in another case is the same camera.
  EXPECT_EQ(0, s.AddConnectedCamera(Camera("00AABBCCDDEE")));
  EXPECT_EQ(1, s.GetCameraCount());
  EXPECT_EQ(0, s.KeyOfMac("00aabbccddEE"));

  // Texts that are not a MAC never become a camera (the MAC names folders).
  for (const char* bad : {"..\\..\\Windows", "00AABBCCDDE", "00AABBCCDDEEF", "00AABBCCDDEG", "00:AA:BB:CC"}) {
    EXPECT_EQ(-1, s.AddConnectedCamera(Camera(bad))) << bad;
    EXPECT_EQ(-1, s.OnCameraDiscovered(Found(bad, "127.0.0.9"))) << bad;
  }
  EXPECT_EQ(1, s.GetCameraCount());
  EXPECT_EQ(0, s.GetDiscoveredCount());

  // A camera added by its address has no MAC yet.
  EXPECT_EQ(1, s.AddConnectedCamera(Camera("", "127.0.0.30")));
  EXPECT_EQ("127.0.0.30:50001", s.FindCameraByKey(1)->FolderKey());
  EXPECT_EQ(s.FindCameraByKey(1), s.FindCameraByAddress("127.0.0.30:50001"));
}

TEST(CameraStore, CameraAddedByAddressTakesItsStreamsMac) {
  ViewerConfig s;
  s.SetProfileFile(nullptr);
  ASSERT_EQ(0, s.AddConnectedCamera(Camera("", "127.0.0.30")));
  ASSERT_EQ(-1, s.OnCameraDiscovered(Found("00aabbccdd01", "127.0.0.30")));
  EXPECT_FALSE(s.SetCameraMac(0, "..\\x"));
  EXPECT_FALSE(s.SetCameraMac(3, "00AABBCCDD01")) << "no camera has key 3";
  EXPECT_EQ("", s.FindCameraByKey(0)->MAC);
  EXPECT_TRUE(s.SetCameraMac(0, "00aabbccdd01"));
  EXPECT_EQ("00AABBCCDD01", s.FindCameraByKey(0)->FolderKey());
  EXPECT_EQ(0, s.KeyOfMac("00AABBCCDD01"));
  EXPECT_EQ(0, s.GetDiscoveredCount()) << "a configured camera is not also available";
}

TEST(CameraStore, SearchAnswersMergeInOrder) {
  ViewerConfig s;
  s.SetProfileFile(nullptr);
  CameraRecord c = Camera("0011223344AA");
  c.Name = "Door";
  ASSERT_EQ(0, s.AddConnectedCamera(c));

  // A connected camera: empty texts keep, new texts replace; case ignored.
  EXPECT_EQ(0, s.OnCameraDiscovered(Found("0011223344aa", "127.0.0.20", "", "ZC-100")));
  EXPECT_EQ("Door", s.FindCameraByKey(0)->Name);
  EXPECT_EQ("ZC-100", s.FindCameraByKey(0)->Model);
  EXPECT_EQ("0011223344AA", s.FindCameraByKey(0)->MAC) << "stays in the store's form";
  EXPECT_EQ(0, s.OnCameraDiscovered(Found("0011223344AA", "127.0.0.20", "Gate")));
  EXPECT_EQ("Gate", s.FindCameraByKey(0)->Name);
  EXPECT_EQ(0, s.GetDiscoveredCount());

  // New cameras: the list is ordered by the last answer, one entry each.
  EXPECT_EQ(-1, s.OnCameraDiscovered(Found("0011223344B1", "127.0.0.21", "first")));
  EXPECT_EQ(-1, s.OnCameraDiscovered(Found("0011223344B2", "127.0.0.22")));
  EXPECT_EQ(-1, s.OnCameraDiscovered(Found("0011223344b1", "127.0.0.21", "again")));
  ASSERT_EQ(2, s.GetDiscoveredCount());
  EXPECT_STREQ("0011223344B2", s.GetDiscoveredCamera(0)->MAC);
  EXPECT_STREQ("again", s.GetDiscoveredCamera(1)->Name);

  // A moved camera: same MAC, other address.
  EXPECT_EQ(0, s.FindMovedCamera(Found("0011223344aa", "127.0.0.99")));
  EXPECT_EQ(-1, s.FindMovedCamera(Found("0011223344aa", "127.0.0.20")));

  // Connecting a discovered camera takes it off the discovered list;
  // disconnecting puts it back.
  EXPECT_EQ(1, s.AddConnectedCamera(Camera("0011223344b1")));
  EXPECT_EQ(1, s.GetDiscoveredCount());
  EXPECT_EQ(nullptr, s.FindDiscoveredCamera("0011223344B1"));
  EXPECT_EQ(1, s.DisconnectCamera("0011223344B1"));
  EXPECT_NE(nullptr, s.FindDiscoveredCamera("127.0.0.20"));
  EXPECT_EQ(0, s.RemoveDiscoveredCamera(""));
  EXPECT_EQ(1, s.RemoveDiscoveredCamera("All"));
  EXPECT_EQ(0, s.GetDiscoveredCount());
}

TEST(CameraStore, RemovalAndMergeKeepTheFileInStep) {
  FakeProfile file;
  ViewerConfig s;
  s.SetProfileFile(&file);
  s.IniPath = "test.ini";
  for (int i = 0; i < 3; ++i) s.AddConnectedCamera(Camera(Mac(i)));
  for (int k = 0; k < 3; ++k) file.sections["Cam " + std::to_string(k)] = {{"MAC", Mac(k)}};

  EXPECT_EQ(1, s.RemoveConnectedCamera(Mac(1)));
  EXPECT_EQ(0u, file.sections.count("Cam 1"));
  EXPECT_EQ("2", file.ReadString("", "General", "ConnCamCount", ""));
  EXPECT_EQ(1, file.writes) << "the section and the count in one write";

  // A duplicate record (key 2, newer settings) merges into key 0: key 0
  // keeps its address and credentials and takes the rest; the duplicate's
  // section goes, so a later load cannot bring the stale record back.
  CameraRecord* target = s.FindCameraByKey(0);
  target->ID = "admin";
  target->PWD = "1234";
  CameraRecord* source = s.FindCameraByKey(2);
  source->IP = "127.0.0.77";
  source->Name = "merged";
  source->Schedule[1][5] = RecordContinuous;
  EXPECT_EQ(0, s.CopyCameraSettings(0, 0));
  EXPECT_EQ(0, s.CopyCameraSettings(0, 9));
  EXPECT_EQ(1, s.CopyCameraSettings(2, 0));
  ASSERT_EQ(1, s.GetCameraCount());
  CameraRecord* merged = s.FindCameraByKey(0);
  EXPECT_EQ("merged", merged->Name);
  EXPECT_EQ(RecordContinuous, merged->GetScheduleCell(1, 5));
  EXPECT_EQ("127.0.0.20", merged->IP);
  EXPECT_EQ("admin", merged->ID);
  EXPECT_EQ(0u, file.sections.count("Cam 2"));
  EXPECT_EQ("1", file.ReadString("", "General", "ConnCamCount", ""));
  EXPECT_EQ(2, file.writes);
}

namespace {

class FakePaneLocks : public PaneLockSet {
 public:
  std::set<int> busy, held;
  bool TryLock(int slot) override {
    if (busy.count(slot) || held.count(slot)) return false;
    held.insert(slot);
    return true;
  }
  void Unlock(int slot) override { EXPECT_EQ(1u, held.erase(slot)) << "unlock of a lock not held"; }
};

}  // namespace

TEST(LayoutSlots, AssignSwapsClearsAndRespectsBusyPanes) {
  FakeProfile file;
  FakePaneLocks locks;
  ViewerConfig s;
  s.SetProfileFile(&file);
  s.IniPath = "test.ini";
  s.SetPaneLocks(&locks);
  const std::string a = Mac(1), b = Mac(2);
  ASSERT_EQ(-1, s.AssignLayoutSlot(3, b));
  ASSERT_EQ(-1, s.AssignLayoutSlot(7, a));

  struct Step {
    int slot;
    std::string mac;
    std::set<int> busy;
    int result;
    std::string at3, at7;
  };
  const Step steps[] = {
      {16, a, {}, -1, b, a},                        // out of range
      {-1, a, {}, -1, b, a},  {3, b, {}, 3, b, a},  // already there
      {3, a, {3}, -1, b, a},                        // target pane busy: nothing changes
      {3, a, {7}, -1, b, a},                        // other pane busy: nothing changes
      {3, a, {}, 7, a, b},                          // swap
      {3, "", {3}, -1, a, b},                       // clearing a busy pane waits too
      {3, "", {}, -1, "", b},                       // clear
      {3, "", {}, 3, "", b},                        // empty on empty
  };
  for (const Step& st : steps) {
    locks.busy = st.busy;
    file.log.clear();
    EXPECT_EQ(st.result, s.AssignLayoutSlot(st.slot, st.mac)) << "slot " << st.slot << " mac '" << st.mac << "'";
    EXPECT_EQ(st.at3, s.GetLayoutSlot(3));
    EXPECT_EQ(st.at7, s.GetLayoutSlot(7));
    EXPECT_TRUE(locks.held.empty());
  }
  EXPECT_EQ("", s.GetLayoutSlot(16));
  // The swap wrote both slots, the other slot first, in one write.
  locks.busy.clear();
  file.log.clear();
  const int writes = file.writes;
  ASSERT_EQ(7, s.AssignLayoutSlot(3, b));
  EXPECT_EQ(writes + 1, file.writes) << "both slots in one write";
  ASSERT_EQ(2u, file.log.size());
  EXPECT_EQ("write Layout/7=", file.log[0]);
  EXPECT_EQ("write Layout/3=" + b, file.log[1]);
}

TEST(WholeStore, ApplyingSetupKeepsLiveState) {
  ViewerConfig live;
  live.SetProfileFile(nullptr);
  ASSERT_EQ(0, live.AddConnectedCamera(Camera(Mac(1))));
  ASSERT_EQ(1, live.AddConnectedCamera(Camera(Mac(2))));
  ConfigWorkingCopy setup;
  setup.SetProfileFile(nullptr);
  setup.CopyConfigFrom(live);
  EXPECT_TRUE(setup.IsSameConfig(live));

  // While setup is open: camera 0 is streaming in a motion alarm, camera 1
  // lost its connection.
  CameraRecord* streaming = live.FindCameraByKey(0);
  streaming->Connected = 1;
  streaming->Flags = kCameraFlagMotion | RecordMotion;
  streaming->CurRecordType = RecordMotion;
  streaming->PostCountdown = 12;
  streaming->UserLevel = 0;
  streaming->StatusText = "live";
  live.SetPauseTime(0, 1700000000);
  setup.FindCameraByKey(1)->Connected = 1;  // stale in the copy
  live.FindCameraByKey(1)->Connected = 0;

  // Setup changed schedules and an alarm setting.
  setup.FindCameraByKey(0)->Schedule[0][0] = RecordContinuous;
  setup.FindCameraByKey(0)->PreRectime = 5;
  setup.AlarmInterval = 30;
  EXPECT_FALSE(setup.IsSameConfig(live));
  live.CopyConfigFrom(setup);

  CameraRecord* cam = live.FindCameraByKey(0);
  ASSERT_NE(nullptr, cam);
  EXPECT_EQ(RecordContinuous, cam->GetScheduleCell(0, 0));
  EXPECT_EQ(5, cam->PreRectime);
  EXPECT_EQ(30, live.AlarmInterval);
  EXPECT_EQ(1, cam->Connected);
  EXPECT_EQ(kCameraFlagMotion | RecordMotion, cam->Flags);
  EXPECT_EQ(RecordMotion, cam->CurRecordType);
  EXPECT_EQ(12, cam->PostCountdown);
  EXPECT_EQ(0, cam->UserLevel);
  EXPECT_EQ(1700000000, cam->PauseTime);
  EXPECT_EQ("live", cam->StatusText);
  EXPECT_EQ(0, live.FindCameraByKey(1)->Connected) << "a lost camera is not brought back as connected";

  // The discovered list is not part of the comparison.
  live.OnCameraDiscovered(Found("0011223344F0", "127.0.0.40"));
  setup.CopyConfigFrom(live);
  live.OnCameraDiscovered(Found("0011223344F1", "127.0.0.41"));
  EXPECT_TRUE(setup.IsSameConfig(live));
}

TEST(WholeStore, PresenterLookupsWhileTheListChanges) {
  ViewerConfig s;
  s.SetProfileFile(nullptr);
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0};
  std::vector<std::thread> presenters;
  for (int t = 0; t < 3; ++t) {
    presenters.emplace_back([&, t] {
      while (!stop.load()) {
        for (int key = 0; key < kMaxCameras; ++key) {
          PanePresentation p;
          if (s.GetPanePresentation(key, &p)) {
            seen.fetch_add(1);
            EXPECT_LT(p.slot, kLayoutSlots);
          }
          s.FindLayoutSlot(Mac(key));
          s.GetLayoutSlot(key);
        }
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    int i = round % 8;
    s.AddConnectedCamera(Camera(Mac(i)));
    s.AssignLayoutSlot(round % kLayoutSlots, Mac(i));
    s.SetPauseTime(s.KeyOfMac(Mac(i)), round & 1);
    if (round % 3 == 0) s.RemoveConnectedCamera(Mac((i + 5) % 8));
    s.OnCameraDiscovered(Found(Mac(40 + i).c_str(), "127.0.0.50"));
  }
  // The writer may finish before a presenter thread is scheduled at all: let
  // them look at the final list before they stop.
  for (int wait = 0; seen.load() == 0 && wait < 10000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  for (auto& t : presenters) t.join();
  ExpectKeysUnique(s);
  EXPECT_GT(seen.load(), 0);
}
