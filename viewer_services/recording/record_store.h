// Recording index: the recording tree on every quota drive, its two index
// files ("Data.ti" per camera and drive, "ZRVRecC.ti" per day folder), the
// recorded-camera table "zrvrec.ti", and RecordStore, one camera's in-memory
// index. Every multi-byte field of these files is little-endian and written
// field by field; times are local time.
//
// Crash rules this code keeps (the program may stop between any two file
// changes, a write may be torn at any byte, the disk may be full, any file
// or folder may refuse a change):
//  - the records of a day are primary data: "ZRVRecC.ti" is only ever
//    replaced whole, written to "ZRVRecC.new" and moved over the old one, so
//    it holds the records before or after a change, never a mix;
//  - totals are derived: a day total is the sum of the sizes of the MP4s its
//    records name, a drive total the sum of its listed days; a load checks
//    both against the files and repairs a stored number that differs;
//  - "Data.ti" is derived too: a day folder with records is listed, one
//    without is not; its changes are made in place and a load repairs them;
//  - no MP4 is deleted because an index is missing or damaged: a load
//    indexes every finished MP4 (one with a movie box) that no record names,
//    rebuilding a lost index from the files; one without stays, reported;
//  - a deletion is all or nothing at the next start: a day's folders are
//    renamed "yyyymmdd.del" on every drive before anything goes, and a
//    deletion after a time is announced in "DelAfter.ti" beside "Data.ti";
//    a load finishes both;
//  - a change that something would refuse is not begun: it answers failure
//    and leaves the files as they were; nothing counts as freed that is
//    still on the disk;
//  - a new recording never takes the number of an MP4 that exists.
//
// Threads: a RecordIndex serialises its operations with its own lock (see
// Lock); the file operations below are safe from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

// ---------------------------------------------------------------- layouts

constexpr int kDriveSlots = 27;       // drive index n is the letter 'A' + n
constexpr int kMaxRecordDays = 1095;  // three years of days per camera
constexpr uint32_t kPackedDateSize = 4;
constexpr uint32_t kFileRecordSize = 110;
constexpr uint32_t kDayTotalSize = 8;
constexpr uint32_t kRecordedCameraInfoSize = 220;
constexpr int kRecordNameField = 101;  // FileRecord name, at most 99 characters
constexpr int kCameraNameField = 100;
constexpr int kAddressField = 100;
constexpr int kKeyField = 16;  // at most 15 characters and a zero

struct PackedDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
};

// Hour 24 exists only in memory: the end of a record that ran past midnight,
// seen from the day it started in.
struct PackedTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

struct FileRecord {
  uint16_t number = 0;  // NNNNN of the MP4 name
  PackedTime start;
  PackedTime end;    // earlier than start when the recording ran past midnight
  uint8_t type = 0;  // RecordType: 2 motion, 4 continuous
  char name[kRecordNameField] = {};
};

struct RecordedCameraInfo {
  char name[kCameraNameField] = {};
  char address[kAddressField] = {};
  char key[kKeyField] = {};
  uint32_t drive_mask = 0;  // bit n: drive 'A' + n has recordings of this camera
};

void EncodeFileRecord(const FileRecord& r, uint8_t out[kFileRecordSize]);
// Text fields come back terminated within their field whatever the bytes.
FileRecord DecodeFileRecord(const uint8_t in[kFileRecordSize]);
void EncodeRecordedCameraInfo(const RecordedCameraInfo& r, uint8_t out[kRecordedCameraInfoSize]);
RecordedCameraInfo DecodeRecordedCameraInfo(const uint8_t in[kRecordedCameraInfoSize]);

// Copies text into a fixed field: cut to size - 1 characters, zero-filled.
void CopyField(char* field, int size, const char* text);

// A camera folder key is the camera's MAC: exactly 12 hexadecimal digits.
// Anything else (it comes from the camera and from files) would become a
// path; it is refused. The accepted key is upper-cased.
bool NormalizeFolderKey(const char* text, std::string* key);

// --------------------------------------------------------------- calendar

int DaysInMonth(int year, int month);
// Local midnight of the day that holds t.
time_t LocalMidnight(time_t t);
// Local midnight n days after (or before, n < 0) the day of `day`; safe
// across daylight-saving changes.
time_t AddLocalDays(time_t day, int n);
// Direction 1 packs the local date of *t; 0 unpacks into *t, keeping its time
// of day. Unpacking a date that is out of range (month 0, day 32, a year
// outside 1970..2037) leaves *t unchanged and returns false.
bool PackDate(PackedDate* packed, time_t* t, int direction);
// Direction 1 packs the local time of day of *t; 0 unpacks, keeping its date.
bool PackTime(PackedTime* packed, time_t* t, int direction);
// Local midnight of a packed date, 0 when the date is out of range.
time_t DayOfPackedDate(const PackedDate& d);
// "%Y%m%d" of the local date of t.
std::string DayFolderName(time_t day);

// ---------------------------------------------------------- file operations
// Paths are absolute, in the Windows form ("D:\\__ZRVREC__\\..."). The
// native build maps each drive letter onto a folder (SetDriveRoot) and any
// other path onto the same path with '/' separators.

uint32_t GetFileSizeByName(const std::string& path);
uint32_t ReadFileAt(const std::string& path, void* buffer, uint32_t offset, uint32_t count);
// Creates the file when missing; count -1 writes nothing and cuts the file
// at offset. Returns the bytes written (0 for a cut that worked), -1 on failure.
int32_t WriteFileAt(const std::string& path, const void* buffer, uint32_t offset, int32_t count);
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool CreateFolder(const std::string& path, bool hidden);
bool DeleteFileByName(const std::string& path);
// Moves a file or folder to a new name in the same folder; a file of that
// name is replaced unless it is read-only. True once the move is on disk.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// Whether deleting the file or folder (true when it does not exist), or
// writing an existing file in place, would be accepted now.
bool CanDeleteFile(const std::string& path);
bool CanWriteFile(const std::string& path);
struct FolderFile {
  std::string name;
  bool folder = false;  // a real folder, not a link to one
  bool link = false;
  uint64_t size = 0;  // of a file
};
// The entries of a folder with their sizes, in one listing.
std::vector<FolderFile> ListFolderFiles(const std::string& path);
// Names of the entries of a folder (no "." or "..").
std::vector<std::string> ListFolder(const std::string& path);
bool IsDrivePresent(int drive);
// Bit d set for every drive d present. Under Wine each question about the
// drives walks the whole device folder through the server, so a pass over
// the drives asks once.
uint32_t PresentDriveMask();
// Deletes a folder of the recording tree (a path ending in a backslash) with
// everything in it. It refuses any path that is not strictly inside a drive's
// "__ZRVREC__" folder or that has "." or ".." parts, and it never follows a
// link: a link found inside is removed itself, its target stays. A folder
// that does not exist counts as deleted.
bool DeleteFolderTree(const std::string& folder);
// The folder of the running program (no trailing separator).
std::string GetProgramFolder();

#ifdef LUMIVEX_POSIX
void SetDriveRoot(int drive, const std::string& unix_folder);  // "" unmaps
#endif

// Every change to the disk passes here first: a test installs a gate that
// lets a given number of changes through and cuts the next one short, to
// stand for a power cut at that point.
class FileWriteGate {
 public:
  virtual ~FileWriteGate() = default;
  // Returns how many of `count` bytes may be written (count for all), or -1
  // to drop the change. For cuts, deletions and folder changes count is 0.
  virtual int32_t Admit(const std::string& path, uint32_t offset, int32_t count) = 0;
};
void SetFileWriteGate(FileWriteGate* gate);

// Diagnostic text to the system debug output, and to the sink when one is
// set (a test driver collects the lines; the sink runs on the caller's
// thread).
void RecordDebugOut(const char* fmt, ...);
using RecordDebugSink = void (*)(const char* line);
void SetRecordDebugSink(RecordDebugSink sink);

// -------------------------------------------------------------- the index

std::string DriveRoot(int drive);                             // "X:\\__ZRVREC__"
std::string CameraFolder(int drive, const std::string& key);  // root\KEY
std::string DayFolder(int drive, const std::string& key, time_t day);

struct DayEntry {
  uint32_t drive_mask = 0;
  uint32_t day = 0;                     // local midnight; 0 marks an empty entry
  uint16_t position[kDriveSlots] = {};  // index of the day's PackedDate in that drive's Data.ti
};

struct DayRecord {
  FileRecord rec;
  char drive = 0;     // drive letter of the folder it came from
  uint16_t slot = 0;  // its index in that folder's ZRVRecC.ti
};

// Search levels: 0 hour, 1 hour and minute, 2 hour, minute and second.
// Comparison of a time with a record: > 0 the record lies after the time,
// 0 it covers it, < 0 it lies before it.
int CompareTimeWithRecord(const PackedTime& key, const FileRecord& r, int level);

// Binary search over records sorted by start. Returns -2 for an empty
// array; without the range flag the index found or -1; with it 1 (found:
// *first..*last is the covering range) or -1 (*first is the record before
// the time, *last the one after it). When *first >= 0 and 0 < *last < count
// the search stays within *first..*last.
int BinarySearchRecords(const PackedTime& key, const DayRecord* records, int count, int level, bool range, int* first,
                        int* last);

class DayRecordList {
 public:
  void Clear();
  // Record n of an index file; an end in hour 0 after a start in hour 23
  // reads as 24:00:00.
  static bool ReadRecord(const std::string& index_file, int n, DayRecord* out);
  // Adds every record of the folder's ZRVRecC.ti when the folder is the
  // loaded day's, then sorts the list by start (stable).
  int LoadFolder(const std::string& day_folder);
  // The previous day's last record, raw, when it started in hour 23 and
  // ended in hour 0; 1 when found.
  int LoadCrossingRecord(const std::string& prev_day_folder);
  int Find(const PackedTime& key, int level, int* first, int* last) const;
  bool HasCrossing() const { return crossing.rec.type != 0; }

  uint32_t loaded_day = 0;
  DayRecord crossing;
  std::vector<DayRecord> records;
};

class RecordIndex {
 public:
  RecordIndex();
  ~RecordIndex();
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  // Loads the day table from every present drive of the mask. It first
  // finishes the deletions that were under way when the program stopped,
  // then checks each day folder against its files (see CheckDayFolder in
  // day_folder.h: records rebuilt from MP4s are named camera_name) and each
  // "Data.ti" against its folders, repairing what differs; no MP4 is ever
  // deleted here.
  void LoadDayTable(uint32_t drive_mask, const std::string& key, const char* camera_name = "");
  int FindDay(uint32_t day) const;
  uint32_t NextDay(uint32_t day);
  // folder_day (local midnight, 0: the day of the start) is the day folder
  // the MP4 was written in; a start before that day (pre-recorded frames
  // from before midnight) is indexed as the folder day's 00:00:00. A file
  // with end time 0, or missing or empty on disk, is not indexed. 1 indexed
  // now; 2 the folder's index names that file already (a load indexed it),
  // nothing is added; 0 not indexed, the files as they were.
  int AddDay(const std::string& camera_folder, int number, time_t start, time_t end, uint8_t type,
             const char* camera_name, time_t folder_day = 0);
  // Writes the record and the new day total (1; 2 the number is indexed
  // already; 0 refused, the index as it was).
  int AppendFileRecord(const std::string& day_folder, int number, time_t start, time_t end, uint8_t type,
                       const char* camera_name);
  uint64_t GetDayTotal(int drive, uint32_t day) const;
  void LoadDay(uint32_t day);
  const DayRecord* GetRecord(int index) const;
  int FindRecord(time_t t, int level, int* first, int* last);
  // Deletes the day on every present drive; returns the bytes of its
  // indexed files that were deleted. When anything would refuse (a file
  // held open, a read-only file or folder) nothing is changed, 0 is
  // returned and *done is false; *done is true when the day is gone.
  uint64_t DeleteDay(uint32_t day, bool* done = nullptr);
  // Deletes the days after the day of t and the records of that day that
  // start after t, all or nothing: false when something refused (nothing
  // was changed) or, rarely, a file refused after all (what it held stays
  // indexed).
  bool DeleteAfter(time_t t);

  // The number for the next MP4 of a day folder: the folder's record count,
  // moved past every number whose MP4 exists on disk. -1 when none is left.
  static int NextFileNumber(const std::string& day_folder);
  // Day total of an index file: the stored u64 when the file is whole, else
  // the sum of the MP4 sizes of its whole records.
  static uint64_t ReadDayTotal(const std::string& day_folder);

  int day_count() const { return static_cast<int>(days_.size()); }
  const DayEntry& day_entry(int i) const { return days_[i]; }
  const std::string& key() const { return key_; }
  const DayRecordList& day_list() const { return list_; }

  // The storage thread and the user-interface thread both use one store:
  // every operation takes this lock; a caller that keeps a record pointer
  // or runs several steps holds it around them.
  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

 protected:
  void SetKey(const std::string& key) { key_ = key; }

 private:
  void SortDays();
  int AppendDay(uint32_t day);
  int DriveOfPath(const std::string& path) const;
  uint32_t PresentDrives(uint32_t mask) const;
  std::string DataPath(int drive) const;  // its Data.ti

  // Loading, per drive: the day folders against "Data.ti".
  void LoadDrive(int drive);
  // The steps of the deletions, shared with the load that finishes them.
  bool DayDeletable(uint32_t day, uint32_t drives) const;
  uint64_t DeleteDayOn(uint32_t day, uint32_t drives, bool* done);
  bool EraseDeletedFolder(const std::string& day_folder, uint32_t day, uint64_t* freed, int* left);
  bool RunDeleteAfter(time_t t);
  // "Data.ti" changes in place: a listed day, a day taken out (its entry
  // replaced by the last one) with bytes off the total, the total changed.
  bool ListDay(int drive, uint32_t day);
  void UnlistDay(int drive, uint32_t day, uint64_t subtract);
  void ChangeDriveTotal(int drive, uint64_t bytes, bool subtract);
  void DropEmptyCameraFolder(int drive);
  int WriteRecord(const std::string& day_folder, int number, time_t start, time_t end, uint8_t type,
                  const char* camera_name, DayRecord* added, std::vector<FileRecord>* before, bool* had_index);
  void InsertLoaded(const DayRecord& r, uint32_t day);

  std::string key_;
  std::string camera_name_;  // names the records rebuilt at load
  std::vector<DayEntry> days_;
  int last_used_ = 0;
  DayRecordList list_;
  mutable std::recursive_mutex mutex_;
};

// The record lock: an auto-reset event, free when idle; held from a record
// start until its file is indexed.
class RecordLock {
 public:
  RecordLock();
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  bool Take(bool wait);
  void Release();

 private:
  struct Impl;
  Impl* impl_;
};

class RecordStore : public RecordIndex {
 public:
  RecordStore();
  ~RecordStore();

  // Creates the record lock and loads the day table from the drive mask and
  // key of `info`. False when the key is not a camera key.
  bool Open();
  // Indexes a finished recording: camera folder, day folder, file record,
  // day total, then the day in Data.ti (see AddDay for folder_day and the
  // results). The caller adds the file's size to the drive total
  // (AddDriveTotal) after a result of 1, so that a total never counts a
  // record that is not written, nor one twice.
  int AddFile(int drive, int number, time_t start, time_t end, uint8_t type, const char* camera_name,
              time_t folder_day = 0);
  uint64_t GetDriveTotal(int drive) const;
  // Subtracting more than the total leaves 0.
  bool AddDriveTotal(int drive, uint64_t bytes, bool subtract);

  RecordedCameraInfo info;
  uint32_t selected_day_mark = 0;
  int open_record = -2;
  time_t playback_time;
  RecordLock record_lock;
};

// "zrvrec.ti": records read back whole; a torn tail is ignored. Keys that are
// not camera keys are dropped from the result.
std::vector<RecordedCameraInfo> ReadRecordedCameras(const std::string& file);
// Writes `info` over the record with the same key, or appends it at the last
// whole-record boundary. True when all 220 bytes were written.
bool WriteRecordedCamera(const std::string& file, const RecordedCameraInfo& info);
