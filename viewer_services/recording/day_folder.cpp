// A day folder's index against its MP4 files.
#include "viewer_services/recording/day_folder.h"

#include <cinttypes>
#include <cstdio>
#include <set>

#include "media_engine/mp4/mp4_parser.h"

namespace {

// Both names carry their leading backslash so that they can be appended straight to a day folder;
// code that compares them with a listed file name has to skip that first character.
const char kIndexFile[] = "\\ZRVRecC.ti";
const char kIndexNew[] = "\\ZRVRecC.new";
// The 66 years from 1904 to 1970 hold 17 leap days: 24107 days of 86400 seconds.
const uint64_t kMacSecondsTo1970 = 2082844800u;  // movie times count from 1904

PackedTime TimeOf(time_t t) {
  PackedTime p;
  PackTime(&p, &t, 1);
  return p;
}

// The movie box is read through the index's own file operations.
class FileByteSource : public Mp4ByteSource {
 public:
  // The size is taken once, here. A missing file counts as 0 bytes, so reads of one byte or more
  // are refused, and the size is capped at 32 bits, which keeps the offset cast in ReadAt
  // lossless.
  explicit FileByteSource(const std::string& path) : path_(path), size_(GetFileSizeByName(path)) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t off, void* buffer, uint32_t n) override {
    // Comparing against the space left avoids the overflow that off + n could have. With a size of
    // 100, offset 90 and n 20, 20 is more than the 10 bytes left and the read is refused.
    if (off > size_ || n > size_ - off) return false;
    return ReadFileAt(path_, buffer, static_cast<uint32_t>(off), n) == n;
  }

 private:
  std::string path_;
  uint64_t size_;
};

// The number of an MP4 name "NNNNN.mp4" (any case), -1 for any other name.
int Mp4Number(const std::string& name) {
  // Nine characters are five digits, the dot and a three-letter extension; the length test comes
  // first so that the fixed positions below exist.
  if (name.size() != 9 || name[5] != '.') return -1;
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  std::string ext = name.substr(6);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A record stores its file number in 16 bits, so "65535.mp4" is the highest name accepted and
  // "70000.mp4" gives -1.
  return ext == "mp4" && n <= 0xFFFF ? n : -1;
}

void Append(std::string* what, const std::string& part) {
  if (!what->empty()) *what += "; ";
  *what += part;
}

}  // namespace

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Mp4Path(const std::string& day_folder, int number) {
  char name[16];
  // The zero padding to five digits must match what Mp4Number accepts, or files named here would
  // not be found in a listing.
  std::snprintf(name, sizeof name, "\\%05d.mp4", number);
  return day_folder + name;
}

DayIndexFile ReadDayIndex(const std::string& day_folder) {
  const std::string index = day_folder + kIndexFile;
  DayIndexFile out;
  out.present = PathExists(index);
  if (!out.present) return out;
  const uint32_t size = GetFileSizeByName(index);
  const uint32_t n = size / kFileRecordSize;
  // There is room for the whole records plus one total. The total's bytes also keep the buffer
  // from being empty when the file is shorter than one record.
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kFileRecordSize + kDayTotalSize);
  const uint32_t got =
      size ? ReadFileAt(index, buf.data(), 0, size < buf.size() ? size : static_cast<uint32_t>(buf.size())) : 0;
  // Only records that were completely read are decoded, so a short read loses the tail but never
  // yields a half-filled record.
  for (uint32_t i = 0; i < got / kFileRecordSize && i < n; ++i)
    out.records.push_back(DecodeFileRecord(&buf[i * kFileRecordSize]));
  // The remainder after whole records must be exactly the total. With a longer tail the clipped
  // read returns less than the size, so that file is not whole either.
  out.whole = size >= kDayTotalSize && size % kFileRecordSize == kDayTotalSize && got == size;
  if (out.whole) out.stored_total = LoadLE64(&buf[size - kDayTotalSize]);
  return out;
}

bool ReplaceDayIndex(const std::string& day_folder, const std::vector<FileRecord>& records, uint64_t total) {
  std::vector<uint8_t> buf(records.size() * kFileRecordSize + kDayTotalSize);
  for (size_t i = 0; i < records.size(); ++i) EncodeFileRecord(records[i], &buf[i * kFileRecordSize]);
  StoreLE64(&buf[records.size() * kFileRecordSize], total);
  const std::string fresh = day_folder + kIndexNew;
  if (PathExists(fresh) && !DeleteFileByName(fresh)) return false;
  const int32_t n = static_cast<int32_t>(buf.size());
  // The old index is touched only by the move, after the new file has been written in full; a
  // short write counts as a failure and the new file is removed again.
  if (WriteFileAt(fresh, buf.data(), 0, n) != n || !MoveFileReplacing(fresh, day_folder + kIndexFile)) {
    DeleteFileByName(fresh);
    return false;
  }
  return true;
}

Mp4Sizes ListMp4Files(const std::string& day_folder) {
  Mp4Sizes out;
  for (const FolderFile& f : ListFolderFiles(day_folder)) {
    if (f.folder || f.link) continue;
    int n = Mp4Number(f.name);
    if (n >= 0) out[n] = f.size;
  }
  return out;
}

uint64_t DerivedTotal(const std::vector<FileRecord>& records, const Mp4Sizes& sizes) {
  std::set<int> counted;
  uint64_t total = 0;
  for (const FileRecord& r : records) {
    // Insertion fails for a number already seen. Records 3, 3 and 5 with sizes 100 and 50 add up
    // to 150, not 250.
    if (!counted.insert(r.number).second) continue;
    auto it = sizes.find(r.number);
    if (it != sizes.end()) total += it->second;
  }
  return total;
}

bool RecordFromMovie(const std::string& mp4, int number, time_t folder_day, const char* camera_name, FileRecord* out) {
  FileByteSource src(mp4);
  Mp4Movie m;
  // A zero timescale would break the division below, and a time at or before 1970 would wrap the
  // unsigned subtraction.
  if (Mp4Parse(&src, &m) != 0 || m.timescale == 0 || m.creationTime <= kMacSecondsTo1970) return false;
  const time_t end = static_cast<time_t>(m.creationTime - kMacSecondsTo1970);
  // Duration is counted in timescale units: 5400000 at 90000 per second is 60 seconds, with any
  // fraction dropped.
  time_t start = end - static_cast<time_t>(m.duration / m.timescale);
  // A clock far off would place the file in some other day: not guessed.
  if (end < folder_day || start >= AddLocalDays(folder_day, 1)) return false;
  // The end is already known to be at or after the folder's midnight, so raising the start cannot
  // put it past the end. A movie from 23:58 to 00:03 is recorded in the later day as 00:00 to
  // 00:03.
  if (start < folder_day) start = folder_day;
  FileRecord r;
  r.number = static_cast<uint16_t>(number);
  r.start = TimeOf(start);
  // Only the time of day is kept. A movie that starts in this day at 23:58 and ends at 00:03 the
  // next is accepted, and its stored end is then smaller than its start.
  r.end = TimeOf(end);
  r.type = 4;
  CopyField(r.name, kRecordNameField - 1, camera_name);  // 99 characters
  *out = r;
  return true;
}

DayCheck CheckDayFolder(const std::string& day_folder, time_t day, const char* camera_name, bool drop_gone) {
  const DayIndexFile index = ReadDayIndex(day_folder);
  Mp4Sizes sizes;
  // One listing serves both to collect the sizes and to spot a leftover replacement file.
  for (const FolderFile& f : ListFolderFiles(day_folder)) {
    if (f.folder || f.link) continue;
    int n = Mp4Number(f.name);
    if (n >= 0)
      sizes[n] = f.size;
    else if (f.name == kIndexNew + 1)
      DeleteFileByName(day_folder + kIndexNew);  // a replacement that never took place
  }
  std::vector<FileRecord> records = index.records;
  std::string what;
  bool write = false;
  // A folder without an index is not treated as damaged here; its files are picked up by the
  // adoption loop below.
  if (index.present && !index.whole) {
    write = true;
    Append(&what, records.empty() ? "unreadable index" : "torn index cut to its whole records");
  }
  if (drop_gone) {
    size_t before = records.size();
    std::vector<FileRecord> kept;
    for (const FileRecord& r : records)
      if (sizes.count(r.number)) kept.push_back(r);
    records.swap(kept);
    if (records.size() != before) {
      write = true;
      Append(&what, "records of deleted files dropped");
    }
  }
  // This is built after the dropping step and grows with each adopted file, so a file gets no
  // second record.
  std::set<int> named;
  for (const FileRecord& r : records) named.insert(r.number);
  int adopted = 0;
  for (const auto& file : sizes) {
    if (named.count(file.first)) continue;
    FileRecord r;
    const std::string mp4 = Mp4Path(day_folder, file.first);
    if (RecordFromMovie(mp4, file.first, day, camera_name, &r)) {
      records.push_back(r);
      named.insert(file.first);
      ++adopted;
    } else {
      RecordDebugOut("[Index] %s: not finished (no usable movie box), left unindexed\n", mp4.c_str());
    }
  }
  if (adopted) {
    write = true;
    char b[64];
    // The wording depends on what the index held when it was read, not on what remained after
    // dropping.
    std::snprintf(b, sizeof b, index.records.empty() ? "rebuilt from %d MP4 files" : "%d finished MP4 files indexed",
                  adopted);
    Append(&what, b);
  }
  const uint64_t total = DerivedTotal(records, sizes);
  // A stored total exists only for a whole index; a torn one is already marked for writing above.
  if (index.whole && index.stored_total != total) {
    write = true;
    char b[80];
    std::snprintf(b, sizeof b, "day total %" PRIu64 " -> %" PRIu64, index.stored_total, total);
    Append(&what, b);
  }
  // An index with no records is never written. When nothing is left, the file is deleted if
  // drop_gone is set and otherwise stays as it is.
  if (write && !records.empty()) {
    const bool ok = ReplaceDayIndex(day_folder, records, total);
    RecordDebugOut("[Index repair] %s: %s%s\n", day_folder.c_str(), what.c_str(), ok ? "" : " (not written)");
  } else if (drop_gone && records.empty() && index.present) {
    DeleteFileByName(day_folder + kIndexFile);
  }
  DayCheck c;
  // The counts describe the corrected state in memory, even when the index could not be replaced.
  c.records = static_cast<int>(records.size());
  c.total = total;
  return c;
}
