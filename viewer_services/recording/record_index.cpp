// The day table, the day record list and their index files; the deletions,
// and the load that finishes them and repairs what a stop left behind.
#include "viewer_services/recording/record_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "viewer_services/recording/day_folder.h"

namespace {

// Keeps the table of recorded days for one camera across several drives, together with the files
// that back it: a Data.ti list per drive and a record index in each day folder. LoadDayTable comes
// first, since it sets the key and rebuilds the table from the disk, finishing interrupted
// deletions and repairing the lists. AddDay then writes a record before listing its day, while
// deletions check everything, mark their intent on the disk and only then erase. One recursive
// mutex guards the table and the loaded record list, because public methods call one another. Each
// table entry also holds the day's position in every drive's Data.ti, which must follow each
// change to that file.
const char kDataFile[] = "\\Data.ti";
const char kIndexFile[] = "\\ZRVRecC.ti";
// A day folder renamed so is being deleted on every drive that holds it.
const char kDeleting[] = ".del";
// The announcement of a deletion after a time (its local PackedDate and
// PackedTime), beside Data.ti; written to the ".new" name first.
const char kIntentFile[] = "\\DelAfter.ti";
const char kIntentNew[] = "\\DelAfter.new";
// Four date bytes, then hour, minute and second.
constexpr uint32_t kIntentSize = 7;

// The year is stored low byte first: 5 March 2024 becomes E8 07 03 05.
void EncodeDate(const PackedDate& d, uint8_t* p) {
  p[0] = static_cast<uint8_t>(d.year);
  p[1] = static_cast<uint8_t>(d.year >> 8);
  p[2] = d.month;
  p[3] = d.day;
}
PackedDate DecodeDate(const uint8_t* p) {
  PackedDate d;
  d.year = static_cast<uint16_t>(p[0] | (p[1] << 8));
  d.month = p[2];
  d.day = p[3];
  return d;
}

PackedDate DateOf(time_t day) {
  PackedDate d;
  PackDate(&d, &day, 1);
  return d;
}

PackedTime TimeOf(time_t t) {
  PackedTime p;
  PackTime(&p, &t, 1);
  return p;
}

// Level 0 compares hours, 1 adds minutes, 2 adds seconds. 10:15 and 10:40 are equal at level 0,
// but the first is earlier at level 1.
int CompareAtLevel(const PackedTime& a, const PackedTime& b, int level) {
  if (a.hour != b.hour) return a.hour < b.hour ? -1 : 1;
  if (level >= 1 && a.minute != b.minute) return a.minute < b.minute ? -1 : 1;
  if (level >= 2 && a.second != b.second) return a.second < b.second ? -1 : 1;
  return 0;
}

bool StartsBefore(const DayRecord& a, const DayRecord& b) { return CompareAtLevel(a.rec.start, b.rec.start, 2) < 0; }

std::string TrimSlash(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

char DriveLetter(const std::string& path) {
  char c = path.empty() ? 0 : path[0];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The day a folder name "yyyymmdd" stands for; 0 for any other name.
time_t DayOfFolderName(const std::string& name) {
  // Checking length and digits first means that atoi below sees nothing but digits.
  if (name.size() != 8 || name.find_first_not_of("0123456789") != std::string::npos) return 0;
  PackedDate d;
  d.year = static_cast<uint16_t>(std::atoi(name.substr(0, 4).c_str()));
  d.month = static_cast<uint8_t>(std::atoi(name.substr(4, 2).c_str()));
  d.day = static_cast<uint8_t>(std::atoi(name.substr(6, 2).c_str()));
  time_t day = DayOfPackedDate(d);
  // Turning the day back into a name rejects dates that do not exist: "20240231" can at best
  // become some other day, whose name differs.
  return day != 0 && DayFolderName(day) == name ? day : 0;
}

// "Data.ti" as it stands: the total (when the file is long enough to hold
// one) and its whole entries.
struct DataContents {
  uint32_t size = 0;
  bool has_total = false;
  uint64_t total = 0;
  std::vector<PackedDate> entries;
};

DataContents ReadDataFile(const std::string& path) {
  DataContents f;
  f.size = GetFileSizeByName(path);
  uint8_t header[8];
  if (f.size >= 8 && ReadFileAt(path, header, 0, 8) == 8) {
    f.has_total = true;
    f.total = LoadLE64(header);
  }
  // Whole entries only: a file of 19 bytes holds (19 - 8) / 4 = 2 of them, and the 3 bytes left
  // over are ignored.
  uint32_t n = f.size >= 12 ? (f.size - 8) / kPackedDateSize : 0;
  std::vector<uint8_t> raw(static_cast<size_t>(n) * kPackedDateSize);
  // After a short read, the count drops to the entries that arrived whole.
  if (n) n = ReadFileAt(path, raw.data(), 8, static_cast<uint32_t>(raw.size())) / kPackedDateSize;
  for (uint32_t k = 0; k < n; ++k) f.entries.push_back(DecodeDate(&raw[k * kPackedDateSize]));
  return f;
}

// Checks the folder and, recursively, what it holds, stopping at the first refusal. It changes
// nothing, so a deletion can be refused before it starts.
bool FolderDeletable(const std::string& folder) {
  if (!CanDeleteFile(folder)) return false;
  for (const FolderFile& f : ListFolderFiles(folder)) {
    const std::string p = folder + "\\" + f.name;
    if (!(f.folder ? FolderDeletable(p) : CanDeleteFile(p))) return false;
  }
  return true;
}

bool WriteIntent(const std::string& camera, time_t t) {
  uint8_t b[kIntentSize];
  EncodeDate(DateOf(t), b);
  const PackedTime pt = TimeOf(t);
  b[4] = pt.hour;
  b[5] = pt.minute;
  b[6] = pt.second;
  const std::string fresh = camera + kIntentNew;
  // A leftover is removed first, so that the fresh file holds exactly the seven bytes ReadIntent
  // insists on.
  if (PathExists(fresh) && !DeleteFileByName(fresh)) return false;
  // The announcement gets its real name only once it is complete, so a stop during the write
  // leaves just the ".new" file, which the next load discards.
  if (WriteFileAt(fresh, b, 0, kIntentSize) != static_cast<int32_t>(kIntentSize) ||
      !MoveFileReplacing(fresh, camera + kIntentFile)) {
    DeleteFileByName(fresh);
    return false;
  }
  return true;
}

// The time of an announced deletion; 0 when there is none or it is not one.
time_t ReadIntent(const std::string& camera) {
  const std::string path = camera + kIntentFile;
  uint8_t b[kIntentSize];
  // A file of any other size is not taken for an announcement: obeying a damaged one would delete
  // recordings.
  if (GetFileSizeByName(path) != kIntentSize || ReadFileAt(path, b, 0, kIntentSize) != kIntentSize) return 0;
  time_t t = DayOfPackedDate(DecodeDate(b));
  if (t == 0 || b[4] > 23 || b[5] > 59 || b[6] > 59) return 0;
  PackedTime pt{b[4], b[5], b[6]};
  // t holds the day at this point and the call puts the time of day into it; TimeOf uses the same
  // function in the other direction.
  PackTime(&pt, &t, 0);
  return t;
}

}  // namespace

std::string DriveRoot(int drive) {
  std::string s = "A:\\__ZRVREC__";
  s[0] = static_cast<char>('A' + drive);
  return s;
}

std::string CameraFolder(int drive, const std::string& key) { return DriveRoot(drive) + "\\" + key; }

// For drive 3 the path is "D:\__ZRVREC__\", the camera key, then the day as yyyymmdd.
std::string DayFolder(int drive, const std::string& key, time_t day) {
  return CameraFolder(drive, key) + "\\" + DayFolderName(day);
}

// Returns 1 when the record starts after the key, 0 when it covers it and -1 when it ends before
// it; both ends count as covered. For a record from 10:05 to 10:20 at level 1, key 10:12 gives 0,
// 10:30 gives -1 and 10:00 gives 1.
int CompareTimeWithRecord(const PackedTime& key, const FileRecord& r, int level) {
  int s = CompareAtLevel(r.start, key, level);
  if (s > 0) return 1;
  if (s == 0) return 0;
  return CompareAtLevel(r.end, key, level) >= 0 ? 0 : -1;
}

// Needs the records in start order. Returns -2 for an empty list. Without range, the result is the
// index of a match or -1; with range it is 1 or -1, and first and last receive the matching run or
// the neighbours of the gap.
int BinarySearchRecords(const PackedTime& key, const DayRecord* records, int count, int level, bool range, int* first,
                        int* last) {
  if (count <= 0) return -2;
  int low = 0, high = count - 1;
  // The incoming first and last are read as well: a valid pair narrows the search, so callers have
  // to set them beforehand, for instance to -1. Cutting count keeps the later walk to the right
  // inside the pair.
  if (*first >= 0 && *last > 0 && *first < count && *last < count) {
    low = *first;
    high = *last;
    count = *last + 1;
  }
  int found = -1;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    int c = CompareTimeWithRecord(key, records[middle].rec, level);
    if (c == 0) {
      found = middle;
      break;
    }
    if (c > 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (!range) return found;
  // After a miss, high and low have crossed and enclose the gap. With records 10:00-10:10 and
  // 10:20-10:30 and key 10:15, low ends at 1 and high at 0, giving first 0 and last 1. Before the
  // first record or after the last one, both are clamped to the same end.
  if (found < 0) {
    *first = std::max(high, 0);
    *last = low < count ? low : count - 1;
    return -1;
  }
  // At a coarse level several neighbours can match, and the search may have hit one in the middle,
  // so the run is widened in both directions.
  int f = found, l = found;
  while (f > 0 && CompareTimeWithRecord(key, records[f - 1].rec, level) == 0) --f;
  while (l + 1 < count && CompareTimeWithRecord(key, records[l + 1].rec, level) == 0) ++l;
  *first = f;
  *last = l;
  return 1;
}

// ------------------------------------------------------------ DayRecordList

void DayRecordList::Clear() {
  records.clear();
  // Day 0 means that nothing is loaded; LoadFolder and InsertLoaded then do nothing.
  loaded_day = 0;
  crossing = DayRecord();
}

bool DayRecordList::ReadRecord(const std::string& index_file, int n, DayRecord* out) {
  if (n < 0 || index_file.empty()) return false;
  uint8_t buf[kFileRecordSize];
  if (ReadFileAt(index_file, buf, static_cast<uint32_t>(n) * kFileRecordSize, kFileRecordSize) != kFileRecordSize)
    return false;
  out->rec = DecodeFileRecord(buf);
  out->drive = index_file[0];
  if (out->drive >= 'a' && out->drive <= 'z') out->drive = static_cast<char>(out->drive - 'a' + 'A');
  out->slot = static_cast<uint16_t>(n);
  // A recording that runs past midnight is held to the end of this day: 23:50-00:10 becomes
  // 23:50-24:00. With its end left at 00:10, the end would lie before the start and a search for
  // 23:55 would miss it.
  if (out->rec.start.hour == 23 && out->rec.end.hour == 0) {
    out->rec.end.hour = 24;
    out->rec.end.minute = 0;
    out->rec.end.second = 0;
  }
  return true;
}

int DayRecordList::LoadFolder(const std::string& day_folder) {
  if (loaded_day == 0) return 0;
  std::string folder = TrimSlash(day_folder);
  std::string name = "\\" + DayFolderName(loaded_day);
  // loaded_day has to be set before this call. The folder must end in that day's name, and the
  // leading backslash makes the whole last component match.
  if (folder.size() < name.size() || folder.compare(folder.size() - name.size(), name.size(), name) != 0) return 0;
  std::string index = folder + kIndexFile;
  uint32_t n = GetFileSizeByName(index) / kFileRecordSize;
  int added = 0;
  for (uint32_t i = 0; i < n; ++i) {
    DayRecord r;
    // Reading stops at the first record that fails; those already read stay in the list.
    if (!ReadRecord(index, static_cast<int>(i), &r)) break;
    records.push_back(r);
    ++added;
  }
  // Sorting after each folder merges the drives into one order; records with equal starts keep the
  // order in which they were loaded.
  std::stable_sort(records.begin(), records.end(), StartsBefore);
  return added;
}

int DayRecordList::LoadCrossingRecord(const std::string& prev_day_folder) {
  std::string index = TrimSlash(prev_day_folder) + kIndexFile;
  uint32_t n = GetFileSizeByName(index) / kFileRecordSize;
  crossing = DayRecord();
  if (n == 0) return 0;
  uint8_t buf[kFileRecordSize];
  // Only the last slot of the previous day's index is examined for a recording that ran past
  // midnight.
  if (ReadFileAt(index, buf, (n - 1) * kFileRecordSize, kFileRecordSize) != kFileRecordSize) return 0;
  FileRecord r = DecodeFileRecord(buf);
  if (r.start.hour != 23 || r.end.hour != 0 || r.type == 0) return 0;
  // The end stays as stored, such as 00:10, because here it is a time in the day being loaded.
  crossing.rec = r;
  crossing.drive = index[0];
  if (crossing.drive >= 'a' && crossing.drive <= 'z') crossing.drive = static_cast<char>(crossing.drive - 'a' + 'A');
  crossing.slot = static_cast<uint16_t>(n - 1);
  return 1;
}

int DayRecordList::Find(const PackedTime& key, int level, int* first, int* last) const {
  const DayRecord* data = records.empty() ? nullptr : records.data();
  int count = static_cast<int>(records.size());
  // The crossing record covers the day from midnight up to its end, so a key no later than that
  // end matches it.
  if (HasCrossing() && CompareAtLevel(crossing.rec.end, key, level) >= 0) {
    int r = BinarySearchRecords(key, data, count, level, true, first, last);
    // Index -1 stands for the crossing record, as in GetRecord. With no match in the list itself,
    // the range is -1 to -1; otherwise it runs from -1 to the last match.
    if (r != 1) *last = -1;
    *first = -1;
    return 1;
  }
  return BinarySearchRecords(key, data, count, level, true, first, last);
}

// -------------------------------------------------------------- RecordIndex

RecordIndex::RecordIndex() = default;
RecordIndex::~RecordIndex() = default;

int RecordIndex::DriveOfPath(const std::string& path) const {
  if (path.empty()) return -1;
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int d = c - 'A';
  return d >= 0 && d < kDriveSlots ? d : -1;
}

// Sorts by day, with entries of day 0 at the end. Entries move, so indexes into days_ taken
// earlier have to be looked up again.
void RecordIndex::SortDays() {
  std::stable_sort(days_.begin(), days_.end(), [](const DayEntry& a, const DayEntry& b) {
    if ((a.day == 0) != (b.day == 0)) return b.day == 0;
    return a.day < b.day;
  });
}

// Adds at the end without sorting and returns the new index, or -1 when the table is full, which
// callers have to handle.
int RecordIndex::AppendDay(uint32_t day) {
  if (static_cast<int>(days_.size()) >= kMaxRecordDays) {
    RecordDebugOut("Error - Day folder count expeed\n");
    return -1;
  }
  DayEntry e;
  e.day = day;
  days_.push_back(e);
  return static_cast<int>(days_.size()) - 1;
}

int RecordIndex::FindDay(uint32_t day) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (day == 0) return -1;
  // A linear search, because days appended since the last sort are out of order.
  for (size_t i = 0; i < days_.size(); ++i)
    if (days_[i].day == day) return static_cast<int>(i);
  return -1;
}

uint32_t RecordIndex::NextDay(uint32_t day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Days may have been appended out of order, and the first later entry is the next day only in a
  // sorted table. Day 0 as the argument gives the first day.
  SortDays();
  for (const DayEntry& e : days_)
    if (e.day != 0 && e.day > day) return e.day;
  return 0;
}

uint32_t RecordIndex::PresentDrives(uint32_t mask) const { return mask & PresentDriveMask(); }

std::string RecordIndex::DataPath(int drive) const { return CameraFolder(drive, key_) + kDataFile; }

void RecordIndex::LoadDayTable(uint32_t drive_mask, const std::string& key, const char* camera_name) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  days_.clear();
  last_used_ = 0;
  list_.Clear();
  camera_name_ = camera_name ? camera_name : "";
  // A key that cannot be normalized leaves both the table and key_ empty; GetDayTotal tests for
  // that.
  if (!NormalizeFolderKey(key.c_str(), &key_)) {
    key_.clear();
    return;
  }
  const uint32_t drives = PresentDrives(drive_mask);

  // 1. Deletions that were under way when the program stopped. A day
  // folder named for deletion on one drive committed the deletion of that
  // day on all of them; an announcement beside a Data.ti committed a
  // deletion after its time (carried out last, over the loaded table).
  std::set<uint32_t> deleting;
  time_t after = 0;
  for (int d = 0; d < kDriveSlots; ++d) {
    if (!((drives >> d) & 1)) continue;
    const std::string camera = CameraFolder(d, key_);
    for (const std::string& name : ListFolder(camera)) {
      // Eight digits and ".del" make 12 characters; sizeof also counts the terminator, hence the
      // -1.
      if (name.size() == 8 + sizeof kDeleting - 1 && name.compare(8, std::string::npos, kDeleting) == 0) {
        time_t day = DayOfFolderName(name.substr(0, 8));
        if (day) deleting.insert(static_cast<uint32_t>(day));
      } else if (name == kIntentNew + 1) {
        DeleteFileByName(camera + kIntentNew);  // never announced
      }
    }
    // The first valid announcement is enough, since DeleteAfter writes the same time on every
    // drive it involves.
    if (!after) after = ReadIntent(camera);
  }
  for (uint32_t day : deleting) {
    // The day is renamed on the remaining drives before anything is erased, so that a stop during
    // the erasing still finds the deletion marked on them.
    for (int d = 0; d < kDriveSlots; ++d) {
      const std::string folder = DayFolder(d, key_, day);
      if (((drives >> d) & 1) && IsFolder(folder) && !PathExists(folder + kDeleting))
        MoveFileReplacing(folder, folder + kDeleting);
    }
    for (int d = 0; d < kDriveSlots; ++d) {
      const std::string folder = DayFolder(d, key_, day);
      uint64_t freed;
      int left;
      // The byte and record counts are not used here, because LoadDrive recomputes both from what
      // is left.
      if (((drives >> d) & 1) && IsFolder(folder + kDeleting)) EraseDeletedFolder(folder, day, &freed, &left);
    }
  }

  // 2. Every drive's folders against its list; totals recomputed.
  for (int d = 0; d < kDriveSlots; ++d)
    if ((drives >> d) & 1) LoadDrive(d);
  SortDays();

  // 3. The announced deletion after a time.
  if (after) {
    // The checks of DeleteAfter were passed before the announcement was written, so the work is
    // carried out directly. The announcement goes afterwards, and a stop before that repeats the
    // run at the next load.
    RunDeleteAfter(after);
    for (int d = 0; d < kDriveSlots; ++d) {
      const std::string intent = CameraFolder(d, key_) + kIntentFile;
      if (((drives >> d) & 1) && PathExists(intent)) DeleteFileByName(intent);
    }
    if (days_.empty())
      for (int d = 0; d < kDriveSlots; ++d)
        if ((drives >> d) & 1) DropEmptyCameraFolder(d);
  }
}

void RecordIndex::LoadDrive(int drive) {
  const std::string camera = CameraFolder(drive, key_);
  const std::string data = camera + kDataFile;
  const uint32_t bit = 1u << drive;
  const DataContents file = ReadDataFile(data);
  std::vector<PackedDate> entries = file.entries;
  // A torn append leaves a tail shorter than one entry: it is cut off.
  bool changed = file.size > 8 && (file.size - 8) % kPackedDateSize != 0;
  uint64_t sum = 0;
  int dropped = 0, added = 0;

  // Listed days: kept while their folder has records. A day listed twice
  // (a rewrite cut short) keeps its first entry. An entry that goes is
  // replaced by the last one, which is examined next.
  size_t k = 0;
  while (k < entries.size()) {
    const time_t day = DayOfPackedDate(entries[k]);
    bool keep = false;
    if (day != 0) {
      int idx = FindDay(static_cast<uint32_t>(day));
      const std::string folder = camera + "\\" + DayFolderName(day);
      // A bit already set for this drive means that an earlier entry of the list has claimed the
      // day, so this one is a duplicate.
      if (!(idx >= 0 && (days_[idx].drive_mask & bit)) && IsFolder(folder)) {
        const DayCheck c = CheckDayFolder(folder, day, camera_name_.c_str(), false);
        if (c.records > 0) {
          if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));
          // With a full table the day stays in the file and in the total, but not in memory.
          if (idx >= 0) {
            days_[idx].drive_mask |= bit;
            days_[idx].position[drive] = static_cast<uint16_t>(k);
          }
          sum += c.total;
          keep = true;
        }
      }
    }
    if (keep) {
      ++k;
      continue;
    }
    changed = true;
    ++dropped;
    if (k + 1 == entries.size()) {
      entries.pop_back();
      break;
    }
    // With B gone, A B C becomes A C, and k stays at 1 so that C is checked next and gets position
    // 1. The file order changes, which is allowed because the table is sorted separately.
    entries[k] = entries.back();
    entries.pop_back();
  }

  // Day folders with records that the list lacks: the program stopped
  // between a day's first index and its listing, or the list was lost.
  std::vector<std::string> names = ListFolder(camera);
  // Names of the form yyyymmdd sort by date, so missing days are added from the oldest on.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const time_t day = DayOfFolderName(name);
    if (day == 0) continue;
    int idx = FindDay(static_cast<uint32_t>(day));
    if (idx >= 0 && (days_[idx].drive_mask & bit)) continue;
    const std::string folder = camera + "\\" + name;
    if (!IsFolder(folder)) continue;
    const DayCheck c = CheckDayFolder(folder, day, camera_name_.c_str(), false);
    if (c.records == 0) continue;
    if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));
    // Unlike a listed day, an unlisted one is not added to the file once the table is full.
    if (idx < 0) break;
    entries.push_back(DateOf(day));
    days_[idx].drive_mask |= bit;
    days_[idx].position[drive] = static_cast<uint16_t>(entries.size() - 1);
    sum += c.total;
    changed = true;
    ++added;
  }

  // The drive total is the sum of its days.
  const bool total_wrong = !(file.has_total && file.total == sum) && (file.size > 0 || !entries.empty());
  if (!changed && !total_wrong) return;
  char stored[32] = "unreadable";
  if (file.has_total) std::snprintf(stored, sizeof stored, "%" PRIu64, file.total);
  bool ok = true;
  if (entries.empty()) {
    ok = DeleteFileByName(data);
  } else {
    std::vector<uint8_t> out(8 + entries.size() * kPackedDateSize);
    StoreLE64(out.data(), sum);
    for (size_t i = 0; i < entries.size(); ++i) EncodeDate(entries[i], &out[8 + i * kPackedDateSize]);
    const int32_t n = static_cast<int32_t>(out.size());
    // The shorter list is written before the old tail is cut. If A B C becomes A C and the program
    // stops in between, the file reads A C C, and the next load drops the second C as a duplicate.
    ok =
        WriteFileAt(data, out.data(), 0, n) == n && (file.size <= out.size() || WriteFileAt(data, nullptr, n, -1) == 0);
  }
  RecordDebugOut("[Index repair] %s: %d days listed (%d dropped, %d added), total %" PRIu64 " (stored %s)%s\n",
                 data.c_str(), static_cast<int>(entries.size()), dropped, added, sum, stored,
                 ok ? "" : " (not written)");
}

uint64_t RecordIndex::ReadDayTotal(const std::string& day_folder) {
  const std::string folder = TrimSlash(day_folder);
  const DayIndexFile index = ReadDayIndex(folder);
  // A whole index is taken at its word, which saves listing the folder.
  if (index.whole) return index.stored_total;
  // Torn tail: the stored total cannot be trusted; sum the files it indexes.
  return DerivedTotal(index.records, ListMp4Files(folder));
}

int RecordIndex::NextFileNumber(const std::string& day_folder) {
  const std::string folder = TrimSlash(day_folder);
  const std::vector<FileRecord> recs = ReadDayIndex(folder).records;
  // The number must exceed those in the index and must not belong to a file the index lacks. With
  // records 0, 1 and 5 and a file 6 on the disk, the start is 3, the records raise it to 6 and the
  // file to 7. The result is -1 when the 16-bit range is used up.
  int next = static_cast<int>(recs.size());
  for (const FileRecord& r : recs) next = std::max(next, r.number + 1);
  while (next <= 0xFFFF && PathExists(Mp4Path(folder, next))) ++next;
  return next <= 0xFFFF ? next : -1;
}

// Returns 0 on failure, 1 when the record was added and 2 when the number was indexed already. The
// earlier records and whether an index existed are handed back so that AddDay can undo the change.
int RecordIndex::WriteRecord(const std::string& day_folder, int number, time_t start, time_t end, uint8_t type,
                             const char* camera_name, DayRecord* added, std::vector<FileRecord>* before,
                             bool* had_index) {
  if (number < 0 || number > 0xFFFF) return 0;
  const DayIndexFile index = ReadDayIndex(day_folder);
  *before = index.records;
  *had_index = index.present;
  for (const FileRecord& r : index.records)
    if (r.number == number) return 2;
  FileRecord r;
  r.number = static_cast<uint16_t>(number);
  r.start = TimeOf(start);
  r.end = TimeOf(end);
  r.type = type;
  CopyField(r.name, kRecordNameField - 1, camera_name);  // 99 characters
  std::vector<FileRecord> records = index.records;
  records.push_back(r);
  // The total is summed from the files themselves, never carried over.
  if (!ReplaceDayIndex(day_folder, records, DerivedTotal(records, ListMp4Files(day_folder)))) return 0;
  added->rec = r;
  added->drive = DriveLetter(day_folder);
  added->slot = static_cast<uint16_t>(records.size() - 1);
  // The same midnight rule as in ReadRecord, applied to the copy in memory. The file keeps the
  // real end, which LoadCrossingRecord needs for the next day.
  if (r.start.hour == 23 && r.end.hour == 0) added->rec.end = PackedTime{24, 0, 0};
  return 1;
}

void RecordIndex::InsertLoaded(const DayRecord& r, uint32_t day) {
  // Keeps the loaded list in step with the file; a record of some other day will be read when that
  // day is loaded.
  if (list_.loaded_day == 0 || list_.loaded_day != day) return;
  // In start order even when a clock change makes a new file start before
  // an older one.
  auto at = std::upper_bound(list_.records.begin(), list_.records.end(), r, StartsBefore);
  list_.records.insert(at, r);
}

// Adds to the day's index and the loaded list without listing the day in Data.ti; AddDay does that
// as well.
int RecordIndex::AppendFileRecord(const std::string& day_folder, int number, time_t start, time_t end, uint8_t type,
                                  const char* camera_name) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const std::string folder = TrimSlash(day_folder);
  DayRecord added;
  std::vector<FileRecord> before;
  bool had_index;
  int r = WriteRecord(folder, number, start, end, type, camera_name, &added, &before, &had_index);
  if (r == 1) InsertLoaded(added, static_cast<uint32_t>(LocalMidnight(start)));
  return r;
}

bool RecordIndex::ListDay(int drive, uint32_t day) {
  const std::string data = DataPath(drive);
  const uint32_t size = GetFileSizeByName(data);
  uint8_t buf[8 + kPackedDateSize] = {};
  EncodeDate(DateOf(day), buf + 8);
  const uint8_t* src = buf;
  uint32_t offset = 0, len = sizeof buf;  // a new file (or a torn total): zero total, then the day
  if (size >= 8) {
    // A torn tail is overwritten: for 18 bytes the offset is 8 + (10 / 4) * 4 = 16, so the two
    // stray bytes disappear under the new entry.
    offset = 8 + (size - 8) / kPackedDateSize * kPackedDateSize;  // at the last whole entry
    src = buf + 8;
    len = kPackedDateSize;
  }
  if (WriteFileAt(data, src, offset, static_cast<int32_t>(len)) != static_cast<int32_t>(len)) return false;
  const int idx = FindDay(day);
  if (idx >= 0) {
    days_[idx].drive_mask |= 1u << drive;
    // Turns the offset back into an entry number. Offset 16 with length 4 gives (16 + 4 - 4 - 8) /
    // 4 = 2; a new file, with offset 0 and length 12, gives 0.
    days_[idx].position[drive] = static_cast<uint16_t>((offset + len - kPackedDateSize - 8) / kPackedDateSize);
  }
  return true;
}

int RecordIndex::AddDay(const std::string& camera_folder, int number, time_t start, time_t end, uint8_t type,
                        const char* camera_name, time_t folder_day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const int drive = DriveOfPath(camera_folder);
  if (folder_day > 0) folder_day = LocalMidnight(folder_day);
  // A folder day given by the caller wins over the day of the start time.
  const time_t day = folder_day > 0 ? folder_day : LocalMidnight(start);
  if (drive < 0 || day <= 0 || end == 0) return 0;
  // A recording that began before the folder's day is recorded from that day's midnight: a start
  // at 23:58 the evening before becomes 00:00.
  if (start < day) start = day;
  const std::string camera = TrimSlash(camera_folder);
  const std::string folder = camera + "\\" + DayFolderName(day);
  // A recording that wrote no sample leaves no file, or an empty one.
  if (GetFileSizeByName(Mp4Path(folder, number)) == 0) return 0;
  int idx = -1;
  // Recordings tend to arrive for the same day, so the last entry is tried first. Its bounds and
  // day are checked because sorting and erasing move entries.
  if (last_used_ >= 0 && last_used_ < static_cast<int>(days_.size()) &&
      days_[last_used_].day == static_cast<uint32_t>(day))
    idx = last_used_;
  if (idx < 0) idx = FindDay(static_cast<uint32_t>(day));

  CreateFolder(folder, false);
  // The record first: a day is listed only once its index exists.
  DayRecord added;
  std::vector<FileRecord> before;
  bool had_index;
  const int r = WriteRecord(folder, number, start, end, type, camera_name, &added, &before, &had_index);
  if (r == 0) return 0;
  if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));
  const uint32_t bit = 1u << drive;
  // Also reached when the record was there already (r is 2), so a day with an index but no listing
  // on this drive is listed now. A full table (idx is -1) does not stop the listing in the file.
  if ((idx < 0 || !(days_[idx].drive_mask & bit)) && !ListDay(drive, static_cast<uint32_t>(day))) {
    // The day could not be listed: the record is taken back, so that the
    // answer and the files agree.
    if (r == 1) {
      // An index that existed gets its old records and a fresh total; one created by this call is
      // deleted.
      if (had_index)
        ReplaceDayIndex(folder, before, DerivedTotal(before, ListMp4Files(folder)));
      else
        DeleteFileByName(folder + kIndexFile);
    }
    // An entry without a drive was made for this call alone, and would otherwise show a day that
    // is listed nowhere.
    if (idx >= 0 && days_[idx].drive_mask == 0) {
      days_.erase(days_.begin() + idx);
      last_used_ = 0;
    }
    return 0;
  }
  if (r == 1) InsertLoaded(added, static_cast<uint32_t>(day));
  if (idx >= 0) last_used_ = idx;
  return r;
}

uint64_t RecordIndex::GetDayTotal(int drive, uint32_t day) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (drive < 0 || drive >= kDriveSlots || day == 0 || key_.empty()) return 0;
  return ReadDayTotal(DayFolder(drive, key_, day));
}

void RecordIndex::LoadDay(uint32_t day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  int idx = FindDay(day);
  // An unknown day leaves the list that is already loaded untouched.
  if (idx < 0) return;
  list_.Clear();
  // Set before the loop because LoadFolder compares each folder's name with it.
  list_.loaded_day = day;
  // Counted in local days, since a day with a clock change is not 24 hours long.
  const uint32_t prev = static_cast<uint32_t>(AddLocalDays(day, -1));
  const int pidx = FindDay(prev);
  for (int drive = 0; drive < kDriveSlots; ++drive) {
    const uint32_t bit = 1u << drive;
    // The first drive, in letter order, that has a crossing record provides it.
    if (!list_.HasCrossing() && pidx >= 0 && (days_[pidx].drive_mask & bit) && IsDrivePresent(drive))
      list_.LoadCrossingRecord(DayFolder(drive, key_, prev));
    if (days_[idx].drive_mask & bit) list_.LoadFolder(DayFolder(drive, key_, day));
  }
}

// Index -1 asks for the crossing record, and a number out of range gives null. The pointer leads
// into list_ and holds only until that list is loaded, cleared or added to.
const DayRecord* RecordIndex::GetRecord(int index) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (index == -1) return list_.HasCrossing() ? &list_.crossing : nullptr;
  if (index < 0 || index >= static_cast<int>(list_.records.size())) return nullptr;
  return &list_.records[index];
}

int RecordIndex::FindRecord(time_t t, int level, int* first, int* last) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  uint32_t day = static_cast<uint32_t>(LocalMidnight(t));
  // An unknown day returns -1 without setting first and last.
  if (FindDay(day) < 0) return -1;
  if (list_.loaded_day != day) LoadDay(day);
  return list_.Find(TimeOf(t), level, first, last);
}

// ---------------------------------------------------------------- deletion

bool RecordIndex::DayDeletable(uint32_t day, uint32_t drives) const {
  for (int d = 0; d < kDriveSlots; ++d) {
    if (!((drives >> d) & 1)) continue;
    // Data.ti must be writable because the day has to leave the list; a missing one is no
    // obstacle.
    const std::string data = DataPath(d);
    if ((PathExists(data) && !CanWriteFile(data)) || !FolderDeletable(DayFolder(d, key_, day))) return false;
  }
  return true;
}

void RecordIndex::ChangeDriveTotal(int drive, uint64_t bytes, bool subtract) {
  const std::string data = DataPath(drive);
  uint8_t b[8];
  if (bytes == 0 || ReadFileAt(data, b, 0, 8) != 8) return;
  const uint64_t total = LoadLE64(b);
  // The total stops at zero: taking 150 from 100 gives 0 instead of wrapping to a huge number.
  StoreLE64(b, subtract ? (bytes > total ? 0 : total - bytes) : total + bytes);
  WriteFileAt(data, b, 0, 8);
}

void RecordIndex::UnlistDay(int drive, uint32_t day, uint64_t subtract) {
  const std::string data = DataPath(drive);
  const uint32_t bit = 1u << drive;
  // The total first: it never counts what is about to go.
  ChangeDriveTotal(drive, subtract, true);
  const DataContents file = ReadDataFile(data);
  const uint32_t n = static_cast<uint32_t>(file.entries.size());
  const int idx = FindDay(day);
  // n stands for "not found", one past the last valid entry.
  uint32_t p = idx >= 0 ? days_[idx].position[drive] : n;
  if (p >= n || DayOfPackedDate(file.entries[p]) != static_cast<time_t>(day)) {
    // The position is stale (the file changed under us): look the day up.
    p = n;
    for (uint32_t k = 0; k < n; ++k)
      if (DayOfPackedDate(file.entries[k]) == static_cast<time_t>(day)) p = k;
  }
  if (p >= n) return;
  // The last entry fills the gap, then the file is cut. Removing A from A B C writes C at offset 8
  // and cuts at 8 + 2 * 4 = 16, leaving C B. C's stored position becomes 0; left at 2 it would
  // point past the end.
  if (p + 1 < n) {
    uint8_t moved[kPackedDateSize];
    EncodeDate(file.entries[n - 1], moved);
    WriteFileAt(data, moved, 8 + p * kPackedDateSize, kPackedDateSize);
    const int m = FindDay(static_cast<uint32_t>(DayOfPackedDate(file.entries[n - 1])));
    if (m >= 0 && (days_[m].drive_mask & bit)) days_[m].position[drive] = static_cast<uint16_t>(p);
  }
  WriteFileAt(data, nullptr, 8 + (n - 1) * kPackedDateSize, -1);
}

void RecordIndex::DropEmptyCameraFolder(int drive) {
  // The camera folder goes with its last day, when nothing else is in it
  // (a folder of files that could not be indexed stays, and keeps it).
  const std::string camera = CameraFolder(drive, key_);
  // Any entry besides Data.ti, another day folder included, keeps the camera folder.
  for (const std::string& name : ListFolder(camera))
    if (name != kDataFile + 1) return;
  DeleteFolderTree(camera + "\\");
}

bool RecordIndex::EraseDeletedFolder(const std::string& day_folder, uint32_t day, uint64_t* freed, int* left) {
  const std::string gone = day_folder + kDeleting;
  const DayIndexFile index = ReadDayIndex(gone);
  std::set<int> indexed;
  for (const FileRecord& r : index.records) indexed.insert(r.number);
  *freed = 0;
  *left = 0;
  bool clean = true;
  // The recordings first, then the index and whatever else: a stop in
  // between leaves the deletion name, and the next load goes on.
  for (const auto& file : ListMp4Files(gone)) {
    if (DeleteFileByName(Mp4Path(gone, file.first))) {
      // Only indexed files count as freed, since the day's total is summed from those.
      if (indexed.count(file.first)) *freed += file.second;
    } else {
      clean = false;
    }
  }
  if (clean) clean = DeleteFolderTree(gone + "\\");
  if (!clean) {
    // What stays is the day's again, indexed and counted.
    RecordDebugOut("[Delete Data] %s: not everything could be deleted; the rest stays\n", day_folder.c_str());
    // The normal name is taken back only when nothing else holds it; otherwise left stays 0 and
    // the deletion name remains for the next load.
    if (!PathExists(day_folder) && MoveFileReplacing(gone, day_folder))
      *left = CheckDayFolder(day_folder, day, camera_name_.c_str(), true).records;
  }
  return clean;
}

// Deletes the day on the chosen drives that are present and returns the bytes freed. It checks
// first, renames the folders on every drive, then unlists and erases drive by drive. A refusal
// during the first two steps returns 0 with done false.
uint64_t RecordIndex::DeleteDayOn(uint32_t day, uint32_t drives, bool* done) {
  *done = false;
  int idx = FindDay(day);
  if (idx < 0) return 0;
  const uint32_t on = PresentDrives(days_[idx].drive_mask & drives);
  if (!DayDeletable(day, on)) {
    RecordDebugOut("[Delete Data]%s - %s refused: a file or folder of it cannot be changed\n", key_.c_str(),
                   DayFolderName(day).c_str());
    return 0;
  }
  // The deletion happens here: each drive's folder takes the deletion name
  // (a name that is still there tells the next load to finish the work).
  uint32_t moved = 0;
  for (int d = 0; d < kDriveSlots; ++d) {
    if (!((on >> d) & 1)) continue;
    const std::string folder = DayFolder(d, key_, day);
    // A drive whose folder is missing is still unlisted below, with nothing to subtract.
    if (!IsFolder(folder)) continue;
    if (!PathExists(folder + kDeleting) && MoveFileReplacing(folder, folder + kDeleting)) {
      moved |= 1u << d;
      continue;
    }
    // A rename that fails cancels the deletion, so the folders renamed on earlier drives get their
    // names back; otherwise the next load would carry it out.
    for (int m = 0; m < d; ++m) {
      const std::string back = DayFolder(m, key_, day);
      if ((moved >> m) & 1) MoveFileReplacing(back + kDeleting, back);
    }
    RecordDebugOut("[Delete Data]%s - %s refused: %s cannot be renamed\n", key_.c_str(), DayFolderName(day).c_str(),
                   folder.c_str());
    return 0;
  }
  uint64_t result = 0;
  bool all = true;
  for (int d = 0; d < kDriveSlots; ++d) {
    if (!((on >> d) & 1)) continue;
    const std::string folder = DayFolder(d, key_, day);
    const uint32_t bit = 1u << d;
    // Data.ti loses the day and the bytes its files count before they go.
    UnlistDay(
        d, day,
        (moved & bit) ? DerivedTotal(ReadDayIndex(folder + kDeleting).records, ListMp4Files(folder + kDeleting)) : 0);
    idx = FindDay(day);
    // ListDay below sets the bit again if some recordings could not be deleted.
    days_[idx].drive_mask &= ~bit;
    if (!(moved & bit)) continue;
    uint64_t freed;
    int left;
    if (!EraseDeletedFolder(folder, day, &freed, &left)) {
      all = false;
      // UnlistDay took off the day's full size, so the bytes that remain are added back once the
      // day is listed again.
      if (left > 0 && ListDay(d, day)) ChangeDriveTotal(d, GetDayTotal(d, day), false);
    }
    result += freed;
  }
  idx = FindDay(day);
  // Bits of drives not present survive, and the day then stays in the table for them.
  if (days_[idx].drive_mask == 0) {
    days_.erase(days_.begin() + idx);
    last_used_ = 0;
    SortDays();
  }
  if (days_.empty())
    for (int d = 0; d < kDriveSlots; ++d)
      if ((on >> d) & 1) DropEmptyCameraFolder(d);
  RecordDebugOut("[Delete Data]%s - %s(%" PRId64 ")\n", key_.c_str(), DayFolderName(day).c_str(),
                 static_cast<int64_t>(result));
  // The next day's list goes as well, since its crossing record may come from the deleted day.
  if (list_.loaded_day == day || list_.loaded_day == static_cast<uint32_t>(AddLocalDays(day, 1))) list_.Clear();
  *done = all;
  return result;
}

uint64_t RecordIndex::DeleteDay(uint32_t day, bool* done) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  bool ok = true;
  // A day not in the table counts as done, with 0 bytes freed.
  uint64_t freed = FindDay(day) >= 0 ? DeleteDayOn(day, ~0u, &ok) : 0;
  if (done) *done = ok;
  return freed;
}

// Checks everything first, then announces the deletion, runs it and withdraws the announcement.
// False means that it was refused with no recording touched, or that some files would not go.
bool RecordIndex::DeleteAfter(time_t t) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const uint32_t tday = static_cast<uint32_t>(LocalMidnight(t));
  const PackedTime key = TimeOf(t);
  // What goes: every later day, and the records of the day that start
  // after the time (file order is not start order).
  uint32_t involved = 0;
  bool refused = false;
  for (const DayEntry& e : days_) {
    if (e.day <= tday) continue;
    involved |= e.drive_mask;
    // Tested against the drives present, the same set DeleteDayOn will work on.
    refused = refused || !DayDeletable(e.day, PresentDrives(e.drive_mask));
  }
  const int idx = FindDay(tday);
  if (idx >= 0) {
    LoadDay(tday);
    for (int d = 0; d < kDriveSlots; ++d) {
      const uint32_t bit = 1u << d;
      if (!(PresentDrives(days_[idx].drive_mask) & bit)) continue;
      const char letter = static_cast<char>('A' + d);
      const std::string folder = DayFolder(d, key_, tday);
      int doomed = 0, kept = 0;
      bool files_ok = true;
      for (const DayRecord& r : list_.records) {
        if (r.drive != letter) continue;
        // A record that starts exactly at the given time stays, even if it runs on past it.
        if (CompareAtLevel(r.rec.start, key, 2) > 0) {
          ++doomed;
          files_ok = files_ok && CanDeleteFile(Mp4Path(folder, r.rec.number));
        } else {
          ++kept;
        }
      }
      if (doomed == 0) continue;
      involved |= bit;
      const std::string data = DataPath(d);
      const std::string index = folder + kIndexFile;
      // All of the drive's records go: the day goes from the drive; else
      // its files go and its index is replaced.
      if (kept == 0)
        refused = refused || !DayDeletable(tday, bit);
      else
        refused = refused || !files_ok || (PathExists(data) && !CanWriteFile(data)) || !CanWriteFile(index) ||
                  !CanDeleteFile(index);
    }
  }
  // Nothing starts after the time, so no announcement is written.
  if (involved == 0) {
    list_.Clear();
    return true;
  }
  if (refused) {
    RecordDebugOut("[Delete Data]%s - after %s %02d:%02d:%02d refused: a file or folder cannot be changed\n",
                   key_.c_str(), DayFolderName(tday).c_str(), key.hour, key.minute, key.second);
    list_.Clear();
    return false;
  }
  // Announced beside every Data.ti concerned, then carried out; a stop in
  // between leaves the announcement, and the next load carries it out.
  involved = PresentDrives(involved);
  uint32_t announced = 0;
  for (int d = 0; d < kDriveSlots; ++d) {
    if (!((involved >> d) & 1)) continue;
    if (!WriteIntent(CameraFolder(d, key_), t)) {
      RecordDebugOut("[Delete Data]%s - after %s %02d:%02d:%02d refused: %s cannot be written\n", key_.c_str(),
                     DayFolderName(tday).c_str(), key.hour, key.minute, key.second,
                     (CameraFolder(d, key_) + kIntentFile).c_str());
      // An announcement left behind would make the next load carry out a deletion that was refused
      // here.
      for (int m = 0; m < d; ++m)
        if ((announced >> m) & 1) DeleteFileByName(CameraFolder(m, key_) + kIntentFile);
      list_.Clear();
      return false;
    }
    announced |= 1u << d;
  }
  const bool ok = RunDeleteAfter(t);
  // The announcements go even after a partial failure, so the next load does not repeat the run.
  for (int d = 0; d < kDriveSlots; ++d)
    if ((announced >> d) & 1) DeleteFileByName(CameraFolder(d, key_) + kIntentFile);
  if (days_.empty())
    for (int d = 0; d < kDriveSlots; ++d)
      if ((announced >> d) & 1) DropEmptyCameraFolder(d);
  return ok;
}

bool RecordIndex::RunDeleteAfter(time_t t) {
  const uint32_t tday = static_cast<uint32_t>(LocalMidnight(t));
  const PackedTime key = TimeOf(t);
  bool ok = true;
  // The days are copied first because DeleteDayOn erases from days_ and sorts it, which would
  // break a loop over it.
  std::vector<uint32_t> later;
  for (const DayEntry& e : days_)
    if (e.day > tday) later.push_back(e.day);
  for (uint32_t day : later) {
    bool done;
    DeleteDayOn(day, ~0u, &done);
    ok = ok && done;
  }
  if (FindDay(tday) >= 0) {
    LoadDay(tday);
    // A copy, since DeleteDayOn clears list_ when one drive loses the whole day, while later
    // drives still need the records.
    const std::vector<DayRecord> listed = list_.records;
    for (int d = 0; d < kDriveSlots; ++d) {
      // Looked up afresh for each drive: a deletion on the drive before may have moved or removed
      // the entry.
      const int idx = FindDay(tday);
      if (idx < 0 || !(PresentDrives(days_[idx].drive_mask) & (1u << d))) continue;
      const char letter = static_cast<char>('A' + d);
      std::set<int> doomed;
      for (const DayRecord& r : listed)
        if (r.drive == letter && CompareAtLevel(r.rec.start, key, 2) > 0) doomed.insert(r.rec.number);
      if (doomed.empty()) continue;
      const std::string folder = DayFolder(d, key_, tday);
      const DayIndexFile index = ReadDayIndex(folder);
      bool survivors = false;
      // Judged by the index on the disk; when no record would remain, the whole day goes from this
      // drive instead of leaving an empty index.
      for (const FileRecord& r : index.records) survivors = survivors || !doomed.count(r.number);
      if (!survivors) {
        bool done;
        DeleteDayOn(tday, 1u << d, &done);
        ok = ok && done;
        continue;
      }
      // The files first: a stop after them leaves records of files that
      // are gone, which the announcement takes out at the next load.
      Mp4Sizes sizes = ListMp4Files(folder);
      uint64_t freed = 0;
      for (int number : doomed) {
        auto it = sizes.find(number);
        // The file is already gone, as after an interrupted run; its record is dropped below.
        if (it == sizes.end()) continue;
        if (DeleteFileByName(Mp4Path(folder, number))) {
          freed += it->second;
          sizes.erase(it);
        } else {
          ok = false;
        }
      }
      std::vector<FileRecord> kept;
      // A doomed record whose file refused deletion is still in sizes and is kept, so the
      // recording stays indexed and counted.
      for (const FileRecord& r : index.records)
        if (!doomed.count(r.number) || sizes.count(r.number)) kept.push_back(r);
      if (!ReplaceDayIndex(folder, kept, DerivedTotal(kept, sizes))) ok = false;
      // Takes off just the bytes really freed, matching the records dropped from the index.
      ChangeDriveTotal(d, freed, true);
    }
  }
  list_.Clear();
  return ok;
}
