// Two threads on one store: the storage thread deletes days while the
// user-interface thread indexes and looks up records.
#include "viewer_services/recording/record_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDrive = 2;
const char kKey[] = "00AABBCCDDEE";

}  // namespace

// The storage thread deletes days while the user-interface thread indexes
// and looks up records of the same store.
TEST(RecordStoreThreads, DeletionAndIndexingOfOneStore) {
  setenv("TZ", "UTC", 1);
  tzset();
  char tmpl[] = "/tmp/recthreads-XXXXXX";
  std::string root = mkdtemp(tmpl);
  SetDriveRoot(kDrive, root);
  CreateFolder(DriveRoot(kDrive), false);
  RecordStore s;
  CopyField(s.info.key, kKeyField, kKey);
  s.info.drive_mask = 1u << kDrive;
  ASSERT_TRUE(s.Open());
  const time_t first = 1257033600;  // 2009-11-01 00:00 UTC
  std::thread indexer([&] {
    for (int d = 0; d < 20; ++d) {
      time_t day = AddLocalDays(first, d);
      s.AddFile(kDrive, 0, day + 3600, day + 4000, 4, "cam");
      int a = -1, b = -1;
      s.FindRecord(day + 3700, 2, &a, &b);
    }
  });
  std::thread deleter([&] {
    for (int i = 0; i < 40; ++i) {
      uint32_t oldest = s.NextDay(0);
      if (oldest) s.DeleteDay(oldest);
    }
  });
  indexer.join();
  deleter.join();
  RecordStore again;
  CopyField(again.info.key, kKeyField, kKey);
  again.info.drive_mask = 1u << kDrive;
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(again.day_count(), s.day_count());
  SetDriveRoot(kDrive, "");
  std::string cmd = "rm -rf '" + root + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}
