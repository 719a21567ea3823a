// The day table, the day record list and their index files.
#include "viewer_services/recording/record_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const char kDataFile[] = "\\Data.ti";
const char kIndexFile[] = "\\ZRVRecC.ti";

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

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

int CompareAtLevel(const PackedTime& a, const PackedTime& b, int level) {
  if (a.hour != b.hour) return a.hour < b.hour ? -1 : 1;
  if (level >= 1 && a.minute != b.minute) return a.minute < b.minute ? -1 : 1;
  if (level >= 2 && a.second != b.second) return a.second < b.second ? -1 : 1;
  return 0;
}

bool StartsBefore(const DayRecord& a, const DayRecord& b) { return CompareAtLevel(a.rec.start, b.rec.start, 2) < 0; }

std::string Mp4Path(const std::string& day_folder, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "\\%05d.mp4", number);
  return day_folder + name;
}

std::string TrimSlash(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

// The whole records of an index file, raw.
std::vector<FileRecord> ReadWholeRecords(const std::string& index_file) {
  uint32_t size = GetFileSizeByName(index_file);
  uint32_t n = size / kFileRecordSize;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kFileRecordSize);
  std::vector<FileRecord> out;
  if (n == 0) return out;
  uint32_t got = ReadFileAt(index_file, buf.data(), 0, static_cast<uint32_t>(buf.size()));
  for (uint32_t i = 0; i < got / kFileRecordSize; ++i) out.push_back(DecodeFileRecord(&buf[i * kFileRecordSize]));
  return out;
}

}  // namespace

std::string DriveRoot(int drive) {
  std::string s = "A:\\__ZRVREC__";
  s[0] = static_cast<char>('A' + drive);
  return s;
}

std::string CameraFolder(int drive, const std::string& key) { return DriveRoot(drive) + "\\" + key; }

std::string DayFolder(int drive, const std::string& key, time_t day) {
  return CameraFolder(drive, key) + "\\" + DayFolderName(day);
}

int CompareTimeWithRecord(const PackedTime& key, const FileRecord& r, int level) {
  int s = CompareAtLevel(r.start, key, level);
  if (s > 0) return 1;
  if (s == 0) return 0;
  return CompareAtLevel(r.end, key, level) >= 0 ? 0 : -1;
}

int BinarySearchRecords(const PackedTime& key, const DayRecord* records, int count, int level, bool range,
                        int* first, int* last) {
  if (count <= 0) return -2;
  int low = 0, high = count - 1;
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
  if (found < 0) {
    *first = std::max(high, 0);
    *last = low < count ? low : count - 1;
    return -1;
  }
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
  if (folder.size() < name.size() || folder.compare(folder.size() - name.size(), name.size(), name) != 0) return 0;
  std::string index = folder + kIndexFile;
  uint32_t n = GetFileSizeByName(index) / kFileRecordSize;
  int added = 0;
  for (uint32_t i = 0; i < n; ++i) {
    DayRecord r;
    if (!ReadRecord(index, static_cast<int>(i), &r)) break;
    records.push_back(r);
    ++added;
  }
  std::stable_sort(records.begin(), records.end(), StartsBefore);
  return added;
}

int DayRecordList::LoadCrossingRecord(const std::string& prev_day_folder) {
  std::string index = TrimSlash(prev_day_folder) + kIndexFile;
  uint32_t n = GetFileSizeByName(index) / kFileRecordSize;
  crossing = DayRecord();
  if (n == 0) return 0;
  uint8_t buf[kFileRecordSize];
  if (ReadFileAt(index, buf, (n - 1) * kFileRecordSize, kFileRecordSize) != kFileRecordSize) return 0;
  FileRecord r = DecodeFileRecord(buf);
  if (r.start.hour != 23 || r.end.hour != 0 || r.type == 0) return 0;
  crossing.rec = r;
  crossing.drive = index[0];
  if (crossing.drive >= 'a' && crossing.drive <= 'z') crossing.drive = static_cast<char>(crossing.drive - 'a' + 'A');
  crossing.slot = static_cast<uint16_t>(n - 1);
  return 1;
}

int DayRecordList::Find(const PackedTime& key, int level, int* first, int* last) const {
  const DayRecord* data = records.empty() ? nullptr : records.data();
  int count = static_cast<int>(records.size());
  if (HasCrossing() && CompareAtLevel(crossing.rec.end, key, level) >= 0) {
    int r = BinarySearchRecords(key, data, count, level, true, first, last);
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

void RecordIndex::SortDays() {
  std::stable_sort(days_.begin(), days_.end(), [](const DayEntry& a, const DayEntry& b) {
    if ((a.day == 0) != (b.day == 0)) return b.day == 0;
    return a.day < b.day;
  });
}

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
  for (size_t i = 0; i < days_.size(); ++i)
    if (days_[i].day == day) return static_cast<int>(i);
  return -1;
}

uint32_t RecordIndex::NextDay(uint32_t day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  SortDays();
  for (const DayEntry& e : days_)
    if (e.day != 0 && e.day > day) return e.day;
  return 0;
}

void RecordIndex::LoadDayTable(uint32_t drive_mask, const std::string& key) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  days_.clear();
  last_used_ = 0;
  list_.Clear();
  if (!NormalizeFolderKey(key.c_str(), &key_)) {
    key_.clear();
    return;
  }
  for (int drive = 0; drive < kDriveSlots; ++drive) {
    if (!((drive_mask >> drive) & 1) || !IsDrivePresent(drive)) continue;
    const std::string camera = CameraFolder(drive, key_);
    const std::string data = camera + kDataFile;
    const uint32_t bit = 1u << drive;
    uint32_t size = GetFileSizeByName(data);
    uint8_t header[8] = {};
    if (size >= 8) ReadFileAt(data, header, 0, 8);
    uint32_t n = size >= 12 ? (size - 8) / kPackedDateSize : 0;
    // A torn append leaves a tail shorter than one entry: cut it off.
    bool changed = size > 8 && (size - 8) % kPackedDateSize != 0;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * kPackedDateSize);
    if (n) n = ReadFileAt(data, raw.data(), 8, static_cast<uint32_t>(raw.size())) / kPackedDateSize;
    std::vector<PackedDate> entries;
    for (uint32_t k = 0; k < n; ++k) entries.push_back(DecodeDate(&raw[k * kPackedDateSize]));

    size_t k = 0;
    while (k < entries.size()) {
      time_t day = DayOfPackedDate(entries[k]);
      bool keep = false;
      if (day != 0) {
        std::string folder = camera + "\\" + DayFolderName(day);
        if (PathExists(folder + kIndexFile)) {
          int idx = FindDay(static_cast<uint32_t>(day));
          if (idx >= 0 && (days_[idx].drive_mask & bit)) {
            // The same day twice (a rewrite cut short): keep the first.
            keep = false;
          } else {
            if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));
            if (idx >= 0) {
              days_[idx].drive_mask |= bit;
              days_[idx].position[drive] = static_cast<uint16_t>(k);
            }
            keep = true;
          }
        } else if (IsFolder(folder)) {
          DeleteFolderTree(folder + "\\");
        }
      }
      if (keep) {
        ++k;
        continue;
      }
      changed = true;
      if (k + 1 == entries.size()) {
        entries.pop_back();
        break;
      }
      entries[k] = entries.back();
      entries.pop_back();
    }

    // Day folders that have an index but are not listed: the power went
    // between writing a day's first record and listing the day.
    std::vector<std::string> names = ListFolder(camera);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.size() != 8 || name.find_first_not_of("0123456789") != std::string::npos) continue;
      PackedDate d;
      d.year = static_cast<uint16_t>(std::atoi(name.substr(0, 4).c_str()));
      d.month = static_cast<uint8_t>(std::atoi(name.substr(4, 2).c_str()));
      d.day = static_cast<uint8_t>(std::atoi(name.substr(6, 2).c_str()));
      time_t day = DayOfPackedDate(d);
      if (day == 0 || DayFolderName(day) != name) continue;
      std::string folder = camera + "\\" + name;
      if (!IsFolder(folder) || !PathExists(folder + kIndexFile)) continue;
      int idx = FindDay(static_cast<uint32_t>(day));
      if (idx >= 0 && (days_[idx].drive_mask & bit)) continue;
      if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));
      if (idx < 0) break;
      entries.push_back(d);
      days_[idx].drive_mask |= bit;
      days_[idx].position[drive] = static_cast<uint16_t>(entries.size() - 1);
      changed = true;
    }

    if (changed) {
      if (entries.empty()) {
        DeleteFileByName(data);
      } else {
        std::vector<uint8_t> out(8 + entries.size() * kPackedDateSize);
        std::memcpy(out.data(), header, 8);
        for (size_t i = 0; i < entries.size(); ++i) EncodeDate(entries[i], &out[8 + i * kPackedDateSize]);
        if (WriteFileAt(data, out.data(), 0, static_cast<int32_t>(out.size())) == static_cast<int32_t>(out.size()))
          WriteFileAt(data, nullptr, static_cast<uint32_t>(out.size()), -1);
      }
    }
  }
  SortDays();
}

uint64_t RecordIndex::ReadDayTotal(const std::string& day_folder) {
  std::string folder = TrimSlash(day_folder);
  std::string index = folder + kIndexFile;
  uint32_t size = GetFileSizeByName(index);
  if (size < kDayTotalSize) return 0;
  if (size % kFileRecordSize == kDayTotalSize) {
    uint8_t b[8];
    if (ReadFileAt(index, b, size - kDayTotalSize, 8) != 8) return 0;
    return LoadLE64(b);
  }
  // Torn tail: the stored total cannot be trusted; sum the files it indexes.
  uint64_t total = 0;
  for (const FileRecord& r : ReadWholeRecords(index)) total += GetFileSizeByName(Mp4Path(folder, r.number));
  return total;
}

int RecordIndex::NextFileNumber(const std::string& day_folder) {
  std::string folder = TrimSlash(day_folder);
  std::vector<FileRecord> recs = ReadWholeRecords(folder + kIndexFile);
  int next = static_cast<int>(recs.size());
  for (const FileRecord& r : recs) next = std::max(next, r.number + 1);
  while (next <= 0xFFFF && PathExists(Mp4Path(folder, next))) ++next;
  return next <= 0xFFFF ? next : -1;
}

int RecordIndex::AppendFileRecord(const std::string& day_folder, int number, time_t start, time_t end,
                                  uint8_t type, const char* camera_name) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (number < 0 || number > 0xFFFF) return 0;
  std::string folder = TrimSlash(day_folder);
  std::string index = folder + kIndexFile;
  uint32_t size = GetFileSizeByName(index);
  uint32_t slot = size / kFileRecordSize;
  // The new total is summed from the files themselves: a cut in an earlier
  // write may have torn the stored total in place, where its size cannot
  // tell, and this heals it.
  std::vector<int> numbers;
  for (const FileRecord& r : ReadWholeRecords(index)) numbers.push_back(r.number);
  numbers.push_back(number);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  uint64_t total = 0;
  for (int n : numbers) total += GetFileSizeByName(Mp4Path(folder, n));

  FileRecord r;
  r.number = static_cast<uint16_t>(number);
  r.start = TimeOf(start);
  r.end = TimeOf(end);
  r.type = type;
  CopyField(r.name, kRecordNameField - 1, camera_name);  // 99 characters
  // Record and day total in one write at the last whole-record boundary.
  uint8_t buf[kFileRecordSize + kDayTotalSize];
  EncodeFileRecord(r, buf);
  StoreLE64(buf + kFileRecordSize, total);
  if (WriteFileAt(index, buf, slot * kFileRecordSize, sizeof buf) != static_cast<int32_t>(sizeof buf)) return 0;

  if (list_.loaded_day != 0 && list_.loaded_day == static_cast<uint32_t>(LocalMidnight(start))) {
    DayRecord d;
    d.rec = r;
    d.drive = folder.empty() ? 0 : folder[0];
    if (d.drive >= 'a' && d.drive <= 'z') d.drive = static_cast<char>(d.drive - 'a' + 'A');
    d.slot = static_cast<uint16_t>(slot);
    if (d.rec.start.hour == 23 && d.rec.end.hour == 0) d.rec.end = PackedTime{24, 0, 0};
    // In start order even when a clock change makes a new file start
    // before an older one.
    auto at = std::upper_bound(list_.records.begin(), list_.records.end(), d, StartsBefore);
    list_.records.insert(at, d);
  }
  return 1;
}

int RecordIndex::AddDay(const std::string& camera_folder, int number, time_t start, time_t end, uint8_t type,
                        const char* camera_name, time_t folder_day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  int drive = DriveOfPath(camera_folder);
  if (folder_day > 0) folder_day = LocalMidnight(folder_day);
  time_t day = folder_day > 0 ? folder_day : LocalMidnight(start);
  if (drive < 0 || day <= 0 || end == 0) return 0;
  if (start < day) start = day;
  const std::string camera = TrimSlash(camera_folder);
  // A recording that wrote no sample leaves no file, or an empty one.
  if (GetFileSizeByName(Mp4Path(camera + "\\" + DayFolderName(day), number)) == 0) return 0;
  int idx = -1;
  if (last_used_ >= 0 && last_used_ < static_cast<int>(days_.size()) &&
      days_[last_used_].day == static_cast<uint32_t>(day))
    idx = last_used_;
  if (idx < 0) idx = FindDay(static_cast<uint32_t>(day));
  if (idx < 0) idx = AppendDay(static_cast<uint32_t>(day));

  const std::string folder = camera + "\\" + DayFolderName(day);
  CreateFolder(folder, false);
  // The record first: a day is listed only once its index exists.
  if (!AppendFileRecord(folder, number, start, end, type, camera_name)) return 0;

  const uint32_t bit = 1u << drive;
  if (idx < 0 || !(days_[idx].drive_mask & bit)) {
    const std::string data = camera + kDataFile;
    uint32_t size = GetFileSizeByName(data);
    uint8_t buf[8 + kPackedDateSize] = {};
    const uint8_t* src = buf;
    uint32_t offset, len;
    EncodeDate(DateOf(day), buf + 8);
    if (size < 8) {
      offset = 0;  // new file (or a torn 8-byte total): zero total, then the day
      len = sizeof buf;
    } else {
      offset = 8 + (size - 8) / kPackedDateSize * kPackedDateSize;
      src = buf + 8;
      len = kPackedDateSize;
    }
    if (WriteFileAt(data, src, offset, static_cast<int32_t>(len)) != static_cast<int32_t>(len)) return 0;
    if (idx >= 0) {
      days_[idx].drive_mask |= bit;
      days_[idx].position[drive] = static_cast<uint16_t>((offset + len - kPackedDateSize - 8) / kPackedDateSize);
    }
  }
  if (idx >= 0) last_used_ = idx;
  return 1;
}

uint64_t RecordIndex::GetDayTotal(int drive, uint32_t day) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (drive < 0 || drive >= kDriveSlots || day == 0 || key_.empty()) return 0;
  return ReadDayTotal(DayFolder(drive, key_, day));
}

void RecordIndex::LoadDay(uint32_t day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  int idx = FindDay(day);
  if (idx < 0) return;
  list_.Clear();
  list_.loaded_day = day;
  const uint32_t prev = static_cast<uint32_t>(AddLocalDays(day, -1));
  const int pidx = FindDay(prev);
  for (int drive = 0; drive < kDriveSlots; ++drive) {
    const uint32_t bit = 1u << drive;
    if (!list_.HasCrossing() && pidx >= 0 && (days_[pidx].drive_mask & bit) && IsDrivePresent(drive))
      list_.LoadCrossingRecord(DayFolder(drive, key_, prev));
    if (days_[idx].drive_mask & bit) list_.LoadFolder(DayFolder(drive, key_, day));
  }
}

const DayRecord* RecordIndex::GetRecord(int index) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (index == -1) return list_.HasCrossing() ? &list_.crossing : nullptr;
  if (index < 0 || index >= static_cast<int>(list_.records.size())) return nullptr;
  return &list_.records[index];
}

int RecordIndex::FindRecord(time_t t, int level, int* first, int* last) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  uint32_t day = static_cast<uint32_t>(LocalMidnight(t));
  if (FindDay(day) < 0) return -1;
  if (list_.loaded_day != day) LoadDay(day);
  return list_.Find(TimeOf(t), level, first, last);
}

uint64_t RecordIndex::DeleteDay(uint32_t day) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  int idx = FindDay(day);
  if (idx < 0) return 0;
  uint64_t result = 0;
  for (int drive = 0; drive < kDriveSlots; ++drive) {
    const uint32_t bit = 1u << drive;
    if (!(days_[idx].drive_mask & bit) || !IsDrivePresent(drive)) continue;
    uint64_t freed = GetDayTotal(drive, day);
    if (days_.size() == 1 && days_[idx].drive_mask == bit) {
      DeleteFolderTree(CameraFolder(drive, key_) + "\\");
      days_.clear();
      result += freed;
      break;
    }
    // Data.ti first: a cut here leaves the day folder unlisted, and the next
    // load lists it again; the other order would leave a counted total for a
    // day that is gone.
    const std::string data = CameraFolder(drive, key_) + kDataFile;
    uint8_t tb[8] = {};
    if (ReadFileAt(data, tb, 0, 8) == 8) {
      uint64_t total = LoadLE64(tb);
      StoreLE64(tb, freed > total ? 0 : total - freed);
      WriteFileAt(data, tb, 0, 8);
    }
    uint32_t size = GetFileSizeByName(data);
    uint32_t n = size >= 12 ? (size - 8) / kPackedDateSize : 0;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * kPackedDateSize);
    if (n) n = ReadFileAt(data, raw.data(), 8, static_cast<uint32_t>(raw.size())) / kPackedDateSize;
    uint32_t p = days_[idx].position[drive];
    if (p >= n || DayOfPackedDate(DecodeDate(&raw[p * kPackedDateSize])) != static_cast<time_t>(day)) {
      // The position is stale (the file changed under us): look the day up.
      p = n;
      for (uint32_t k = 0; k < n; ++k)
        if (DayOfPackedDate(DecodeDate(&raw[k * kPackedDateSize])) == static_cast<time_t>(day)) p = k;
    }
    if (p < n) {
      if (p + 1 < n) {
        const uint8_t* moved = &raw[(n - 1) * kPackedDateSize];
        WriteFileAt(data, moved, 8 + p * kPackedDateSize, kPackedDateSize);
        int m = FindDay(static_cast<uint32_t>(DayOfPackedDate(DecodeDate(moved))));
        if (m >= 0 && (days_[m].drive_mask & bit)) days_[m].position[drive] = static_cast<uint16_t>(p);
      }
      WriteFileAt(data, nullptr, 8 + (n - 1) * kPackedDateSize, -1);
    }
    DeleteFolderTree(DayFolder(drive, key_, day) + "\\");
    result += freed;
    days_[idx].drive_mask &= ~bit;
    if (days_[idx].drive_mask == 0) {
      days_.erase(days_.begin() + idx);
      SortDays();
      break;
    }
  }
  RecordDebugOut("[Delete Data]%s - %s(%" PRId64 ")\n", key_.c_str(), DayFolderName(day).c_str(),
                 static_cast<int64_t>(result));
  if (list_.loaded_day == day || list_.loaded_day == static_cast<uint32_t>(AddLocalDays(day, 1))) list_.Clear();
  return result;
}

void RecordIndex::DeleteAfter(time_t t) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  const uint32_t tday = static_cast<uint32_t>(LocalMidnight(t));
  std::vector<uint32_t> later;
  for (const DayEntry& e : days_)
    if (e.day > tday) later.push_back(e.day);
  for (uint32_t d : later) DeleteDay(d);

  const int idx = FindDay(tday);
  if (idx < 0) {
    list_.Clear();
    return;
  }
  if (list_.loaded_day != tday) LoadDay(tday);
  const PackedTime key = TimeOf(t);
  size_t point = 0;
  while (point < list_.records.size() && CompareAtLevel(list_.records[point].rec.start, key, 2) <= 0) ++point;
  if (point == list_.records.size()) {
    list_.Clear();
    return;
  }
  const uint32_t entry_mask = days_[idx].drive_mask;
  for (int drive = 0; drive < kDriveSlots; ++drive) {
    if (!((entry_mask >> drive) & 1) || !IsDrivePresent(drive)) continue;
    const char letter = static_cast<char>('A' + drive);
    const std::string folder = DayFolder(drive, key_, tday);
    const std::string index = folder + kIndexFile;
    std::vector<uint16_t> gone_slots;
    std::vector<int> gone_numbers;
    for (size_t i = point; i < list_.records.size(); ++i) {
      if (list_.records[i].drive != letter) continue;
      gone_slots.push_back(list_.records[i].slot);
      gone_numbers.push_back(list_.records[i].rec.number);
    }
    if (gone_slots.empty()) continue;
    uint64_t freed = 0;
    for (int number : gone_numbers) freed += GetFileSizeByName(Mp4Path(folder, number));
    const uint64_t day_total = ReadDayTotal(folder);
    const uint32_t cut = *std::min_element(gone_slots.begin(), gone_slots.end());
    // Records above the cut that started before the time stay.
    std::vector<FileRecord> all = ReadWholeRecords(index);
    std::vector<uint8_t> tail;
    for (uint32_t s = cut; s < all.size(); ++s) {
      if (std::find(gone_slots.begin(), gone_slots.end(), s) != gone_slots.end()) continue;
      uint8_t b[kFileRecordSize];
      EncodeFileRecord(all[s], b);
      tail.insert(tail.end(), b, b + kFileRecordSize);
    }
    uint8_t tb[8];
    StoreLE64(tb, freed > day_total ? 0 : day_total - freed);
    tail.insert(tail.end(), tb, tb + 8);
    WriteFileAt(index, nullptr, cut * kFileRecordSize, -1);
    WriteFileAt(index, tail.data(), cut * kFileRecordSize, static_cast<int32_t>(tail.size()));
    for (int number : gone_numbers) DeleteFileByName(Mp4Path(folder, number));
    const std::string data = CameraFolder(drive, key_) + kDataFile;
    uint8_t db[8];
    if (ReadFileAt(data, db, 0, 8) == 8) {
      uint64_t total = LoadLE64(db);
      StoreLE64(db, freed > total ? 0 : total - freed);
      WriteFileAt(data, db, 0, 8);
    }
  }
  list_.Clear();
}
