// One camera's store, its record lock and the recorded-camera table.
#include "viewer_services/recording/record_store.h"

#include <condition_variable>
#include <cstring>

namespace {

// Builds the value from the highest byte down, so the stored order is little-endian whatever the
// host's own byte order: bytes 2C 01 followed by six zeros give 0x012C, which is 300.
uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Local midnight of 1 January 2000: tm_year counts from 1900 and the cleared tm_mon means January.
// The -1 in tm_isdst leaves it to mktime to work out whether daylight saving applies.
time_t NoPlaybackTime() {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = 100;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

}  // namespace

// ----------------------------------------------------------------- the lock

#ifdef LUMIVEX_WIN32
struct RecordLock::Impl {
  // An event has no owning thread, so one thread may take the lock and another release it, which a
  // Win32 mutex would refuse.
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);  // auto-reset, free
};
RecordLock::RecordLock() : impl_(new Impl) {}
RecordLock::~RecordLock() {
  if (impl_->event) CloseHandle(impl_->event);
  delete impl_;
}
bool RecordLock::Take(bool wait) {
  // Without an event every take fails, even a waiting one, so callers have to check the result.
  return impl_->event && WaitForSingleObject(impl_->event, wait ? INFINITE : 0) == WAIT_OBJECT_0;
}
void RecordLock::Release() {
  if (impl_->event) SetEvent(impl_->event);
}
#else
// The mutex guards only the flag and is never kept between calls; `held` is the lock itself, so
// here too the releasing thread need not be the taker.
struct RecordLock::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
};
RecordLock::RecordLock() : impl_(new Impl) {}
RecordLock::~RecordLock() { delete impl_; }
bool RecordLock::Take(bool wait) {
  std::unique_lock<std::mutex> g(impl_->m);
  if (!wait && impl_->held) return false;
  // A caller that does not wait gets here only with the flag clear, so the predicate is already
  // true and nothing blocks.
  impl_->cv.wait(g, [this] { return !impl_->held; });
  impl_->held = true;
  return true;
}
void RecordLock::Release() {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->held = false;
  }
  impl_->cv.notify_one();
}
#endif

// ---------------------------------------------------------------- the store

RecordStore::RecordStore() : playback_time(NoPlaybackTime()) {}
RecordStore::~RecordStore() = default;

bool RecordStore::Open() {
  std::string key;
  if (!NormalizeFolderKey(info.key, &key)) return false;
  // The normalized key replaces the loaded one, so later users of info.key see the same spelling
  // the day table was loaded with.
  CopyField(info.key, kKeyField, key.c_str());
  LoadDayTable(info.drive_mask, key, info.name);
  return true;
}

int RecordStore::AddFile(int drive, int number, time_t start, time_t end, uint8_t type, const char* camera_name,
                         time_t folder_day) {
  std::string key;
  if (drive < 0 || drive >= kDriveSlots || !NormalizeFolderKey(info.key, &key)) return 0;
  // Held from folder creation through indexing; each early return for a bad drive or key comes
  // before it, so none leaves the lock taken.
  Lock();
  CreateFolder(DriveRoot(drive), false);
  CreateFolder(CameraFolder(drive, key), false);
  SetKey(key);
  int r = AddDay(CameraFolder(drive, key), number, start, end, type, camera_name, folder_day);
  Unlock();
  return r;
}

// The total is the first 8 bytes of the camera's Data.ti on that drive. A result of 0 can also
// mean a bad drive or key, or a file that is missing or too short.
uint64_t RecordStore::GetDriveTotal(int drive) const {
  std::string key;
  if (info.drive_mask == 0 || drive < 0 || drive >= kDriveSlots || !NormalizeFolderKey(info.key, &key)) return 0;
  uint8_t b[8];
  if (ReadFileAt(CameraFolder(drive, key) + "\\Data.ti", b, 0, 8) != 8) return 0;
  return LoadLE64(b);
}

// Read, change and write back happen under one lock, so two updates through this store cannot lose
// each other's bytes. An unreadable total counts as 0.
bool RecordStore::AddDriveTotal(int drive, uint64_t bytes, bool subtract) {
  std::string key;
  if (drive < 0 || drive >= kDriveSlots || !NormalizeFolderKey(info.key, &key)) return false;
  Lock();
  const std::string data = CameraFolder(drive, key) + "\\Data.ti";
  uint8_t b[8] = {};
  uint64_t total = ReadFileAt(data, b, 0, 8) == 8 ? LoadLE64(b) : 0;
  // Subtraction stops at zero: taking 500 from 300 leaves 0, where plain unsigned arithmetic would
  // wrap to a huge total.
  if (subtract)
    total = bytes > total ? 0 : total - bytes;
  else
    total += bytes;
  StoreLE64(b, total);
  bool ok = WriteFileAt(data, b, 0, 8) == 8;
  Unlock();
  return ok;
}

// ------------------------------------------------------ recorded-camera table

std::vector<RecordedCameraInfo> ReadRecordedCameras(const std::string& file) {
  std::vector<RecordedCameraInfo> out;
  // The division rounds down, so an incomplete record at the end of the file is ignored.
  uint32_t n = GetFileSizeByName(file) / kRecordedCameraInfoSize;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kRecordedCameraInfoSize);
  if (n) n = ReadFileAt(file, buf.data(), 0, static_cast<uint32_t>(buf.size())) / kRecordedCameraInfoSize;
  for (uint32_t i = 0; i < n; ++i) {
    RecordedCameraInfo r = DecodeRecordedCameraInfo(&buf[i * kRecordedCameraInfoSize]);
    std::string key;
    // Records with an unusable key are dropped, so a position in the result need not match the
    // position in the file.
    if (!NormalizeFolderKey(r.key, &key)) continue;
    CopyField(r.key, kKeyField, key.c_str());
    out.push_back(r);
  }
  return out;
}

bool WriteRecordedCamera(const std::string& file, const RecordedCameraInfo& info) {
  std::string key;
  if (!NormalizeFolderKey(info.key, &key)) return false;
  uint32_t n = GetFileSizeByName(file) / kRecordedCameraInfoSize;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kRecordedCameraInfoSize);
  if (n) n = ReadFileAt(file, buf.data(), 0, static_cast<uint32_t>(buf.size())) / kRecordedCameraInfoSize;
  // Starts as the append position: with 3 records and no match the new one goes to index 3, while
  // a match at index 1 overwrites that record in place.
  uint32_t at = n;
  for (uint32_t i = 0; i < n; ++i) {
    RecordedCameraInfo r = DecodeRecordedCameraInfo(&buf[i * kRecordedCameraInfoSize]);
    std::string k;
    // Both sides are compared in normalized form, so a differently spelled key still finds its old
    // record instead of adding a duplicate.
    if (NormalizeFolderKey(r.key, &k) && k == key) {
      at = i;
      break;
    }
  }
  RecordedCameraInfo copy = info;
  CopyField(copy.key, kKeyField, key.c_str());
  uint8_t rec[kRecordedCameraInfoSize];
  EncodeRecordedCameraInfo(copy, rec);
  return WriteFileAt(file, rec, at * kRecordedCameraInfoSize, kRecordedCameraInfoSize) ==
         static_cast<int32_t>(kRecordedCameraInfoSize);
}
