// The camera table (LogCamInfo.ti) when a record change is cut short: the
// writes of one change are cut at every byte, and the next start must find
// the old record or the new one, whole, with no journal left behind.
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kDrive = 2;  // C:, which the Wine prefix always has
const char kProgram[] = "C:\\evtable";

// Lets `allow` changes reach the disk, writes `partial` bytes of the next
// one and drops everything after it; with allow -1 it only notes the size
// of every change.
class CutGate : public FileWriteGate {
 public:
  CutGate(int allow, int32_t partial) : allow_(allow), partial_(partial) {}
  int32_t Admit(const std::string&, uint32_t, int32_t count) override {
    int i = static_cast<int>(sizes.size());
    sizes.push_back(count);
    if (allow_ < 0 || i < allow_) return count;
    if (i == allow_ && count > 0) return std::min(partial_, count - 1);
    return -1;
  }
  std::vector<int32_t> sizes;

 private:
  int allow_;
  int32_t partial_;
};

class Host : public EventLogHost {
 public:
  bool FindCamera(int key, LogCamera* out) override {
    auto it = cameras.find(key);
    if (it == cameras.end()) return false;
    *out = it->second;
    return true;
  }
  std::string GetText(const char*, const char*, const char* def) override { return def; }
  time_t Now() override { return 1259330709; }  // 2009-11-27
  std::map<int, LogCamera> cameras;
};

class Folder {
 public:
  Folder() {
#ifdef LUMIVEX_POSIX
    char tmpl[] = "/tmp/evtable-XXXXXX";
    root_ = mkdtemp(tmpl);
    SetDriveRoot(kDrive, root_);
#endif
    CreateFolder(kProgram, false);
  }
  ~Folder() {
#ifdef LUMIVEX_POSIX
    SetDriveRoot(kDrive, "");
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
#endif
  }

 private:
  std::string root_;
};

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> b(GetFileSizeByName(path));
  if (!b.empty()) b.resize(ReadFileAt(path, b.data(), 0, static_cast<uint32_t>(b.size())));
  return b;
}

}  // namespace

TEST(CameraTable, ARecordChangeCutAtAnyByteLeavesTheOldOrTheNewRecord) {
  Folder folder;
  Host host;
  host.cameras[0] = {"00AABBCCDD01", "Front door", "10.0.0.21"};
  host.cameras[1] = {"00AABBCCDD02", "Yard", "10.0.0.22"};
  const std::string table = std::string(kProgram) + "\\Info\\Logs\\LogCamInfo.ti";
  const std::string journal = table + ".journal";
  {
    EventLog log(&host);
    log.Init(kProgram);
  }
  const std::vector<uint8_t> before = Bytes(table);
  ASSERT_EQ(2 * kLogCameraInfoSize, before.size());

  // The change: camera 0 has a new name and address when its next event is
  // written.
  Host changed = host;
  changed.cameras[0] = {"00AABBCCDD01", "Back yard gate", "10.0.0.99"};
  std::vector<int32_t> sizes;
  {
    EventLog log(&changed);
    log.Init(kProgram);
    CutGate count(-1, 0);
    SetFileWriteGate(&count);
    log.WriteLog(kEventCameraOn, 0, 0);
    SetFileWriteGate(nullptr);
    sizes = count.sizes;
  }
  const std::vector<uint8_t> after = Bytes(table);
  ASSERT_EQ(before.size(), after.size());
  ASSERT_NE(before, after);
  ASSERT_FALSE(PathExists(journal));

  int cuts = 0, old_seen = 0, new_seen = 0;
  bool was_new = false;
  for (size_t change = 0; change < sizes.size(); ++change) {
    for (int32_t partial = 0; partial < std::max<int32_t>(sizes[change], 1); ++partial) {
      const std::string at = "change " + std::to_string(change) + ", byte " + std::to_string(partial);
      WriteFileAt(table, before.data(), 0, static_cast<int32_t>(before.size()));
      DeleteFileByName(journal);
      {
        EventLog log(&changed);
        log.Init(kProgram);
        CutGate cut(static_cast<int>(change), partial);
        SetFileWriteGate(&cut);
        log.WriteLog(kEventCameraOn, 0, 0);
        SetFileWriteGate(nullptr);
      }
      // The next start.
      EventLog next(&changed);
      next.Init(kProgram);
      const std::vector<uint8_t> now = Bytes(table);
      const bool is_old = now == before, is_new = now == after;
      EXPECT_TRUE(is_old || is_new) << at;
      EXPECT_FALSE(PathExists(journal)) << at;
      ASSERT_EQ(2u, next.cameras().size()) << at;
      EXPECT_STREQ(is_new ? "Back yard gate" : "Front door", next.cameras()[0].name) << at;
      EXPECT_STREQ("Yard", next.cameras()[1].name) << at;
      EXPECT_FALSE(was_new && is_old) << at << ": a later cut went back to the old record";
      was_new = was_new || is_new;
      old_seen += is_old;
      new_seen += is_new;
      ++cuts;
    }
  }
  EXPECT_GE(cuts, static_cast<int>(2 * kLogCameraInfoSize)) << "the journal and the record, at every byte";
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  std::printf("%d cut points: old record %d, new record %d\n", cuts, old_seen, new_seen);
}
