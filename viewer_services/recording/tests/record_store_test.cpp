// Power cuts at every step of indexing and deleting, and the search window.
#include "viewer_services/recording/record_store.h"

#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDrive = 2;  // C:, which the Wine prefix always has
const char kKey[] = "00AABBCCDDEE";

time_t At(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Lets `allow` changes reach the disk, writes `partial` bytes of the next
// one, and drops everything after it: the power went there.
class CutGate : public FileWriteGate {
 public:
  CutGate(int allow, int32_t partial) : allow_(allow), partial_(partial) {}
  int32_t Admit(const std::string&, uint32_t, int32_t count) override {
    int i = seen_++;
    if (allow_ < 0 || i < allow_) return count;
    if (i == allow_ && count > 0) return std::min(partial_, count - 1);
    return -1;
  }
  int seen() const { return seen_; }

 private:
  int allow_;
  int32_t partial_;
  int seen_ = 0;
};

class Tree {
 public:
  Tree() {
#ifdef LUMIVEX_POSIX
    char tmpl[] = "/tmp/recstore-XXXXXX";
    root_ = mkdtemp(tmpl);
    SetDriveRoot(kDrive, root_);
#endif
    Clear();
  }
  ~Tree() {
    Clear();
#ifdef LUMIVEX_POSIX
    SetDriveRoot(kDrive, "");
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
#endif
  }
  void Clear() {
    CreateFolder(DriveRoot(kDrive), false);
    DeleteFolderTree(CameraFolder(kDrive, kKey) + "\\");
  }
  void Mp4(time_t day, int number, uint32_t size) {
    CreateFolder(CameraFolder(kDrive, kKey), false);
    CreateFolder(DayFolder(kDrive, kKey, day), false);
    char name[16];
    std::snprintf(name, sizeof name, "\\%05d.mp4", number);
    std::vector<uint8_t> bytes(size, 0x5A);
    WriteFileAt(DayFolder(kDrive, kKey, day) + name, bytes.data(), 0, static_cast<int32_t>(size));
  }

 private:
  std::string root_;
};

struct Rec {
  time_t start, end;
  int number;
  uint8_t type;
};

void OpenStore(RecordStore* s) {
  CopyField(s->info.key, kKeyField, kKey);
  s->info.drive_mask = 1u << kDrive;
  ASSERT_TRUE(s->Open());
}

// Every record of the day as the index reads it after a fresh start.
std::vector<FileRecord> RecordsOf(time_t day) {
  RecordStore s;
  OpenStore(&s);
  s.LoadDay(static_cast<uint32_t>(day));
  std::vector<FileRecord> out;
  for (int i = 0; s.GetRecord(i); ++i) out.push_back(s.GetRecord(i)->rec);
  return out;
}

bool Matches(const FileRecord& r, const Rec& want) {
  PackedTime st, en;
  time_t a = want.start, b = want.end;
  PackTime(&st, &a, 1);
  PackTime(&en, &b, 1);
  // A record that ran past midnight ends at 24:00:00 in its own day.
  bool end_ok = r.end.hour == 24 ? (st.hour == 23 && en.hour == 0 && r.end.minute == 0 && r.end.second == 0)
                                 : (r.end.hour == en.hour && r.end.minute == en.minute && r.end.second == en.second);
  return r.number == want.number && r.type == want.type && r.start.hour == st.hour && r.start.minute == st.minute &&
         r.start.second == st.second && end_ok && std::strcmp(r.name, "cam") == 0;
}

bool Whole(const std::string& file, uint32_t record, uint32_t tail) {
  uint32_t s = GetFileSizeByName(file);
  return s == 0 || (s >= tail && (s - tail) % record == 0);
}

void Index(RecordStore* s, const Rec& r) { s->AddFile(kDrive, r.number, r.start, r.end, r.type, "cam"); }

}  // namespace

// A recording is indexed while the power may go at any write, or in the
// middle of one. After the restart every recording indexed before is there
// unchanged, the one being indexed is there whole or not at all, its number
// is never handed out again, and the next indexing leaves whole files.
TEST(RecordStoreCrash, IndexingSurvivesACutAtEveryStep) {
  SetTestTimeZone("UTC");
  Tree tree;
  const time_t day1 = At(2009, 11, 27, 0, 0, 0), day2 = At(2009, 11, 28, 0, 0, 0);
  const Rec done1{At(2009, 11, 27, 10, 0, 0), At(2009, 11, 27, 10, 30, 0), 0, 4};
  const Rec done2{At(2009, 11, 27, 23, 50, 0), At(2009, 11, 28, 0, 20, 0), 1, 2};
  // The file being indexed: the first of a new day, then the second of it.
  const Rec cases[] = {{At(2009, 11, 28, 8, 0, 0), At(2009, 11, 28, 8, 30, 0), 0, 4},
                       {At(2009, 11, 28, 9, 0, 0), At(2009, 11, 28, 9, 30, 0), 1, 4}};
  const int32_t partials[] = {0, 1, 4, 7, 50, 109, 117};

  for (int which = 0; which < 2; ++which) {
    for (int cut = 0;; ++cut) {
      bool reached_end = false;
      for (int32_t partial : partials) {
        tree.Clear();
        tree.Mp4(day1, 0, 1000);
        tree.Mp4(day1, 1, 2000);
        tree.Mp4(day2, 0, 3000);
        if (which == 1) tree.Mp4(day2, 1, 4000);
        {
          RecordStore s;
          OpenStore(&s);
          Index(&s, done1);
          s.AddDriveTotal(kDrive, 1000, false);
          Index(&s, done2);
          s.AddDriveTotal(kDrive, 2000, false);
          if (which == 1) Index(&s, cases[0]);
          CutGate gate(cut, partial);
          SetFileWriteGate(&gate);
          Index(&s, cases[which]);
          s.AddDriveTotal(kDrive, which ? 4000 : 3000, false);
          SetFileWriteGate(nullptr);
          reached_end = gate.seen() <= cut;
        }
        SCOPED_TRACE(testing::Message() << "case " << which << " cut " << cut << " partial " << partial);
        std::vector<FileRecord> d1 = RecordsOf(day1);
        ASSERT_EQ(d1.size(), 2u);
        EXPECT_TRUE(Matches(d1[0], done1));
        EXPECT_TRUE(Matches(d1[1], done2));
        EXPECT_EQ(d1[1].end.hour, 24);
        std::vector<FileRecord> d2 = RecordsOf(day2);
        size_t before = which;  // records of day 2 finished before this one
        ASSERT_GE(d2.size(), before);
        ASSERT_LE(d2.size(), before + 1);
        if (which == 1) {
          EXPECT_TRUE(Matches(d2[0], cases[0]));
        }
        if (d2.size() == before + 1) {
          EXPECT_TRUE(Matches(d2[before], cases[which]));
        }
        if (reached_end) {
          EXPECT_EQ(d2.size(), before + 1);
        }
        // Nothing finished is overwritten by the next recording of the day.
        int next = RecordIndex::NextFileNumber(DayFolder(kDrive, kKey, day2));
        EXPECT_GT(next, which);
        // The next file indexes cleanly on top of whatever the cut left.
        {
          RecordStore s;
          OpenStore(&s);
          tree.Mp4(day2, next, 500);
          const Rec more{At(2009, 11, 28, 12, 0, 0), At(2009, 11, 28, 12, 10, 0), next, 2};
          ASSERT_EQ(s.AddFile(kDrive, more.number, more.start, more.end, more.type, "cam"), 1);
          std::vector<FileRecord> after = RecordsOf(day2);
          ASSERT_EQ(after.size(), d2.size() + 1);
          EXPECT_TRUE(Matches(after.back(), more));
          EXPECT_TRUE(Whole(DayFolder(kDrive, kKey, day2) + "\\ZRVRecC.ti", kFileRecordSize, 8));
          EXPECT_TRUE(Whole(CameraFolder(kDrive, kKey) + "\\Data.ti", 4, 8));
          uint64_t sum = 0;
          for (const FileRecord& r : after) {
            char name[16];
            std::snprintf(name, sizeof name, "\\%05d.mp4", r.number);
            sum += GetFileSizeByName(DayFolder(kDrive, kKey, day2) + name);
          }
          EXPECT_EQ(s.GetDayTotal(kDrive, static_cast<uint32_t>(day2)), sum);
        }
        if (reached_end) break;
      }
      if (reached_end) break;
    }
  }
}

// Deleting a day may stop anywhere: the other days lose nothing, and the
// day itself is either still whole in the index or gone from it.
TEST(RecordStoreCrash, DeletingADaySurvivesACutAtEveryStep) {
  SetTestTimeZone("UTC");
  Tree tree;
  const time_t days[3] = {At(2009, 11, 1, 0, 0, 0), At(2009, 11, 2, 0, 0, 0), At(2009, 11, 3, 0, 0, 0)};
  for (int cut = 0;; ++cut) {
    tree.Clear();
    {
      RecordStore s;
      OpenStore(&s);
      for (int d = 0; d < 3; ++d) {
        for (int n = 0; n < 2; ++n) {
          tree.Mp4(days[d], n, 100 + n);
          s.AddFile(kDrive, n, days[d] + 3600 * (n + 1), days[d] + 3600 * (n + 1) + 600, 4, "cam");
        }
      }
    }
    bool reached_end;
    {
      RecordStore s;
      OpenStore(&s);
      CutGate gate(cut, 2);
      SetFileWriteGate(&gate);
      s.DeleteDay(static_cast<uint32_t>(days[0]));
      SetFileWriteGate(nullptr);
      reached_end = gate.seen() <= cut;
    }
    SCOPED_TRACE(testing::Message() << "cut " << cut);
    RecordStore s;
    OpenStore(&s);
    EXPECT_GE(s.FindDay(static_cast<uint32_t>(days[1])), 0);
    EXPECT_GE(s.FindDay(static_cast<uint32_t>(days[2])), 0);
    EXPECT_EQ(RecordsOf(days[1]).size(), 2u);
    EXPECT_EQ(RecordsOf(days[2]).size(), 2u);
    if (s.FindDay(static_cast<uint32_t>(days[0])) >= 0) {
      EXPECT_EQ(RecordsOf(days[0]).size(), 2u);
    }
    if (reached_end) {
      EXPECT_LT(s.FindDay(static_cast<uint32_t>(days[0])), 0);
      break;
    }
  }
}

// The search window of the hour maps: the previous hour's range narrows the
// next search, and a window outside the list falls back to the whole list.
TEST(RecordSearch, WindowedSearch) {
  std::vector<DayRecord> recs(5);
  for (int i = 0; i < 5; ++i) {
    recs[i].rec.start = PackedTime{static_cast<uint8_t>(2 * i), 0, 0};
    recs[i].rec.end = PackedTime{static_cast<uint8_t>(2 * i), 30, 0};
    recs[i].rec.type = 4;
  }
  struct Case {
    PackedTime key;
    int level, first, last;
    int want, want_first, want_last;
  } cases[] = {
      {{4, 10, 0}, 2, -1, -1, 1, 2, 2},  // whole list
      {{4, 10, 0}, 2, 1, 3, 1, 2, 2},    // inside a window
      {{5, 0, 0}, 2, 1, 3, -1, 2, 3},    // between records, in the window
      {{8, 0, 0}, 2, 0, 2, -1, 2, 2},    // after the window: stays in it
      {{8, 0, 0}, 2, 0, 9, 1, 4, 4},     // window past the end: whole list
      {{4, 0, 0}, 0, -1, -1, 1, 2, 2},   // level 0: the hour
      {{9, 0, 0}, 2, -1, -1, -1, 4, 4},  // after the last record
  };
  for (const Case& c : cases) {
    int first = c.first, last = c.last;
    int r = BinarySearchRecords(c.key, recs.data(), 5, c.level, true, &first, &last);
    EXPECT_EQ(r, c.want) << int(c.key.hour);
    EXPECT_EQ(first, c.want_first) << int(c.key.hour);
    EXPECT_EQ(last, c.want_last) << int(c.key.hour);
  }
  int first = -1, last = -1;
  EXPECT_EQ(BinarySearchRecords(PackedTime{1, 0, 0}, recs.data(), 0, 2, true, &first, &last), -2);
  EXPECT_EQ(BinarySearchRecords(PackedTime{6, 10, 0}, recs.data(), 5, 2, false, &first, &last), 3);
}
