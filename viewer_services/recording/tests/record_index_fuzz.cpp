// Fuzzes the index readers with whatever bytes stand in the index files.
// The input is split at "#SPLIT#" into Data.ti, the ZRVRecC.ti of
// 2009-11-27, that of 2009-11-26 and zrvrec.ti. The tree is loaded, every
// day is loaded and searched, one day is deleted and one file indexed; a
// folder beside the tree, reachable through a link inside it, must stay
// untouched.
#include "viewer_services/recording/record_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Slot 3 is drive letter D, counting from A as 0, so it must agree with the "D:\\" paths written
// out below.
constexpr int kDrive = 3;
const char kKey[] = "00AABBCCDDEE";

// Empty until Setup has run, which makes it the once-only flag as well as the path.
std::string g_root;

// With n at 0 the file is still created, so an absent input part becomes an empty index file, not
// a missing one.
void Put(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (n) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

void RemoveTree() {
  std::string cmd = "rm -rf '" + g_root + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
}

void Setup() {
  if (!g_root.empty()) return;
  // Fixes local time, so that the day folder names and the epoch seconds used below mean the same
  // dates on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  char tmpl[] = "/tmp/recindex-fuzz-XXXXXX";
  g_root = mkdtemp(tmpl);
  mkdir((g_root + "/outside").c_str(), 0755);
  mkdir((g_root + "/d").c_str(), 0755);
  SetDriveRoot(kDrive, g_root + "/d");
  std::atexit(RemoveTree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  // Stops after three separators; a later one stays in the fourth part. "A#SPLIT#B" gives "A" and
  // "B", and the resize adds two empty parts.
  while (parts.size() < 3) {
    size_t at = all.find("#SPLIT#", start);
    if (at == std::string::npos) break;
    parts.push_back(all.substr(start, at - start));
    start = at + 7;
  }
  parts.push_back(all.substr(start));
  parts.resize(4);

  const std::string unix_cam = g_root + "/d/__ZRVREC__/" + kKey;
  // Each input starts from a fresh tree, because the run before it deleted a day and added a
  // record. rm removes the links themselves and does not follow them.
  std::string cmd = "rm -rf '" + g_root + "/d/__ZRVREC__'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  mkdir((g_root + "/d/__ZRVREC__").c_str(), 0755);
  mkdir(unix_cam.c_str(), 0755);
  mkdir((unix_cam + "/20091127").c_str(), 0755);
  mkdir((unix_cam + "/20091126").c_str(), 0755);
  Put(g_root + "/outside/keep.bin", reinterpret_cast<const uint8_t*>("keep"), 4);
  if (symlink((g_root + "/outside").c_str(), (unix_cam + "/20091127/link").c_str()) != 0) std::abort();
  // Here the day folder itself is a link, whereas the one above lies inside a real day folder.
  if (symlink((g_root + "/outside").c_str(), (unix_cam + "/20091125").c_str()) != 0) std::abort();
  Put(unix_cam + "/Data.ti", reinterpret_cast<const uint8_t*>(parts[0].data()), parts[0].size());
  Put(unix_cam + "/20091127/ZRVRecC.ti", reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size());
  Put(unix_cam + "/20091126/ZRVRecC.ti", reinterpret_cast<const uint8_t*>(parts[2].data()), parts[2].size());
  Put(unix_cam + "/20091127/00000.mp4", reinterpret_cast<const uint8_t*>("mp4"), 3);
  Put(g_root + "/d/zrvrec.ti", reinterpret_cast<const uint8_t*>(parts[3].data()), parts[3].size());

  std::vector<RecordedCameraInfo> cams = ReadRecordedCameras("D:\\zrvrec.ti");
  for (const RecordedCameraInfo& c : cams)
    if (std::strlen(c.name) >= kCameraNameField || std::strlen(c.key) != 12) std::abort();

  {
    RecordStore s;
    CopyField(s.info.key, kKeyField, kKey);
    s.info.drive_mask = 1u << kDrive;
    // Open has to succeed whatever the index bytes are; a refusal counts as a crash.
    if (!s.Open()) std::abort();
    for (int i = 0; i < s.day_count(); ++i) {
      uint32_t day = s.day_entry(i).day;
      s.LoadDay(day);
      for (int r = -1; const DayRecord* rec = s.GetRecord(r); ++r)
        if (std::strlen(rec->rec.name) >= kRecordNameField) std::abort();
      for (int level = 0; level < 3; ++level) {
        for (int h = 0; h < 24; h += 5) {
          int first = -1, last = -1;
          // Probes 00:20:34, 05:20:34 and so on up to 20:20:34, at each level.
          int res = s.FindRecord(static_cast<time_t>(day) + h * 3600 + 1234, level, &first, &last);
          if (res < -2 || res > 1) std::abort();
          // A hit that reports an index must name a record that GetRecord can return.
          if (res == 1 && first >= 0 && !s.GetRecord(first)) std::abort();
        }
      }
      s.GetDayTotal(kDrive, day);
    }
    RecordIndex::NextFileNumber("D:\\__ZRVREC__\\00AABBCCDDEE\\20091127");
    uint32_t oldest = s.NextDay(0);
    // Zero means there is no day to delete.
    if (oldest) s.DeleteDay(oldest);
    // Runs after the deletion, so the target folder may be the one just removed. The times are
    // 10:00:00 to 10:16:40 on 2009-11-27 UTC.
    s.AddFile(kDrive, RecordIndex::NextFileNumber("D:\\__ZRVREC__\\00AABBCCDDEE\\20091127"), 1259316000, 1259317000, 4,
              "cam");
  }
  struct stat st;
  if (stat((g_root + "/outside/keep.bin").c_str(), &st) != 0 || st.st_size != 4) std::abort();
  return 0;
}
