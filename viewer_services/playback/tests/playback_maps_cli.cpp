// Prints the playback maps of one day for the reference comparison
// (test_playback_maps.py). Input on stdin: a first line "root day", the
// scratch folder mapped as drive D: and the playback day (local midnight),
// then one recording per line, "start end type", times as time values, in
// the order the recorder finished them. Output: "H hour byte", "M hour
// minute byte first-record" and "S hour minute second byte" for every
// hour, minute and second.
#include <cstdio>
#include <string>

#include "viewer_services/playback/playback_controller.h"
#include "viewer_services/playback/playback_seams.h"
#include "viewer_services/recording/record_store.h"

namespace {

constexpr int kDrive = 3;
const char kKey[] = "0011223344AA";

class One : public PlaybackRecordings {
 public:
  explicit One(RecordStore* s) : s_(s) {}
  int StoreCount() override { return 1; }
  RecordStore* GetStore(int) override { return s_; }
  int FindStore(const std::string& key) override { return key == kKey ? 0 : -1; }
  bool IsDeletionTarget(int, uint32_t) override { return false; }
  void UnlockPlayDay(int) override {}

 private:
  RecordStore* s_;
};

}  // namespace

int main() {
  char root[4096];
  long long day = 0;
  if (scanf("%4095s %lld", root, &day) != 2) return 2;
  SetDriveRoot(kDrive, root);
  CreateFolder(DriveRoot(kDrive), false);
  RecordStore store;
  CopyField(store.info.key, kKeyField, kKey);
  store.info.drive_mask = 1u << kDrive;
  if (!store.Open()) return 3;
  long long start, end;
  int type, number = 0;
  while (scanf("%lld %lld %d", &start, &end, &type) == 3) {
    ++number;
    time_t folder = LocalMidnight(static_cast<time_t>(start));
    CreateFolder(CameraFolder(kDrive, kKey), false);
    CreateFolder(DayFolder(kDrive, kKey, folder), false);
    char name[16];
    snprintf(name, sizeof name, "\\%05d.mp4", number);
    const char bytes[8] = "mp4mp4";
    WriteFileAt(DayFolder(kDrive, kKey, folder) + name, bytes, 0, 8);
    if (store.AddFile(kDrive, number, static_cast<time_t>(start), static_cast<time_t>(end), static_cast<uint8_t>(type),
                      "cam") != 1)
      return 4;
  }
  One rec(&store);
  PlaybackController pc;
  pc.Attach(&rec, nullptr, nullptr, nullptr);
  pc.SetPlaybackDay(static_cast<uint32_t>(day));
  uint8_t hours[24];
  pc.GetDayMap(kKey, hours);
  for (int h = 0; h < 24; ++h) printf("H %d %d\n", h, hours[h]);
  for (int h = 0; h < 24; ++h) {
    uint8_t minutes[60];
    int first[60];
    pc.GetMinuteMap(kKey, h, minutes, first);
    for (int m = 0; m < 60; ++m) printf("M %d %d %d %d\n", h, m, minutes[m], first[m]);
    for (int m = 0; m < 60; ++m) {
      uint8_t seconds[60] = {};
      pc.GetSecondMap(kKey, h, m, seconds, -2, -2);
      for (int s = 0; s < 60; ++s)
        if (seconds[s]) printf("S %d %d %d %d\n", h, m, s, seconds[s]);
    }
  }
  SetDriveRoot(kDrive, "");
  return 0;
}
