/*
 * Records cameras to disk and frees space by deleting whole recorded days once the drives run
 * short. A start takes the camera's record lock, picks a folder on the current drive and hands the
 * file to the live window; the lock stays held until the finished file has been indexed and
 * counted. A storage thread wakes about once a second, has the UI thread choose the day to delete,
 * waits for any recording or playback of it to end, then deletes it. state_mutex_ guards the
 * stores, totals and target; wait_mutex_ guards the stop flag and the playback gate.
 */
#include "viewer_services/recording/record_manager.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "media_engine/syslayer/syslayer.h"
#include "viewer_services/config/viewer_config.h"

namespace {

// A pause between passes rather than a fixed period, since the wait starts again after each pass
// has finished.
constexpr uint32_t kStorageTickMs = 1000;
// How long the storage thread waits for a recording to be indexed or for a
// playback to close before it gives that day up for this pass.
constexpr uint32_t kHandOverLimitMs = 30000;
// The largest value of the uint32_t size limit that StartRecording takes.
constexpr uint64_t kMaxFileBytes = 4294967295u;

int64_t Positive(int64_t v) { return v > 0 ? v : 0; }

// Sticks at INT64_MAX instead of overflowing, so huge quotas cannot wrap to a negative total. Only
// growth is guarded; a negative b is simply added.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
  return a + b;
}

// Quotas and file sizes come unsigned; one above INT64_MAX would turn negative in a plain cast and
// read as no quota or as free room.
int64_t ToSigned(uint64_t v) { return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v); }

// Gives the normalized key under which stores and folders are matched. An empty string means the
// address was refused, and RecordStart tests for that.
std::string UpperMac(const std::string& mac) {
  std::string key;
  return NormalizeFolderKey(mac.c_str(), &key) ? key : std::string();
}

}  // namespace

// One recorded camera: its index and what the manager knows of the file it
// is recording (the folder RecordStart chose, so that the finished file is
// indexed where it lies and the deletion never takes its day).
struct RecordManager::StoreSlot {
  RecordStore store;
  bool recording = false;  // from a successful start until its file is indexed
  // Has meaning only while recording is set; it keeps its old value afterwards, so readers test
  // recording first.
  int active_drive = -1;
  uint32_t active_day = 0;  // local midnight of the day folder being written
  std::string active_path;
  // The storage thread asked the recording to end so as to delete its day:
  // the lock released by the file's indexing goes to that thread instead.
  bool deletion_wait = false;
  // The record lock is still taken and now belongs to the storage thread, which must release it
  // itself.
  bool lock_handed = false;
};

// The end of a recording: its lock is released, or handed to the storage
// thread when that waits for it (so no new record start can take it first).
void RecordManager::EndRecordingLocked(StoreSlot& slot) {
  // The caller holds state_mutex_ and has checked slot.recording, so one recording cannot release
  // the lock twice.
  slot.recording = false;
  slot.active_day = 0;
  slot.active_path.clear();
  // In this branch the lock is deliberately not released. The storage thread clears both flags
  // when it wakes in RunStoragePass.
  if (slot.deletion_wait) {
    slot.lock_handed = true;
    handover_cv_.notify_all();
  } else {
    slot.store.record_lock.Release();
  }
}

RecordManager::RecordManager(NVRConfigData* config, RecordingLiveWindow* live, RecordManagerHost* host,
                             std::string program_folder)
    : config_(config), live_(live), host_(host), program_folder_(std::move(program_folder)) {}

RecordManager::~RecordManager() { Stop(); }

// Callable more than once: after the first call thread_ is null and there is nothing to join.
void RecordManager::Stop() {
  {
    std::lock_guard<std::mutex> g(wait_mutex_);
    // Set under wait_mutex_ so that a waiter on wait_cv_ cannot test the flag, miss the notify and
    // then sleep.
    stopping_ = true;
  }
  wait_cv_.notify_all();
  { std::lock_guard<std::mutex> g(state_mutex_); }
  // state_mutex_ was taken and dropped just before for its timing alone: a storage thread that had
  // already tested stopping_ under it is asleep by now, so this notify reaches it.
  handover_cv_.notify_all();
  if (thread_) {
    SysThread t = static_cast<SysThread>(thread_);
    // The thread uses this object through a raw pointer, so it must have ended before the members
    // are destroyed.
    SysThreadWait(t, SYS_WAIT_FOREVER);
    SysThreadClose(t);
    thread_ = nullptr;
  }
}

// Returns true when stopping and false when the time ran out, so the thread's loop runs a pass on
// each timeout and ends on a stop.
bool RecordManager::WaitStop(uint32_t ms) {
  std::unique_lock<std::mutex> g(wait_mutex_);
  return wait_cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void RecordManager::StorageThreadMain(void* param) {
  RecordManager* self = static_cast<RecordManager*>(param);
  while (!self->WaitStop(kStorageTickMs)) self->RunStoragePass();
}

// ------------------------------------------------------------------ init

void RecordManager::Init(bool start_storage_thread) {
  const std::string table = program_folder_ + "\\zrvrec.ti";
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    for (const RecordedCameraInfo& info : ReadRecordedCameras(table)) {
      // The position in stores_ is the store number used by target_, last_victim_ and callers,
      // hence a fixed limit and no reordering.
      if (static_cast<int>(stores_.size()) >= kMaxRecordStores) break;
      bool dup = false;
      // When the table names a key twice, the first entry wins; two stores for one camera would
      // count its files twice.
      for (auto& s : stores_) dup = dup || std::strcmp(s->store.info.key, info.key) == 0;
      if (dup) continue;
      std::unique_ptr<StoreSlot> slot(new StoreSlot);
      slot->store.info = info;
      if (!slot->store.Open()) continue;
      // A store whose drive is absent now is kept: dropping it would let the
      // next recording write a record without that drive over this one, and
      // its recordings would be lost from the index for good.
      bool keep = false;
      const uint32_t present = PresentDriveMask();
      for (int d = 0; d < kDriveSlots; ++d) {
        if (!(info.drive_mask & (1u << d))) continue;
        // A drive that is present must hold recorded bytes to count. With mask 5, drive A present
        // but empty and C absent, the store is kept because of C.
        if (!(present & (1u << d)) || slot->store.GetDriveTotal(d) > 0) keep = true;
      }
      if (keep) stores_.push_back(std::move(slot));
    }
  }
  // Called after the lock above is dropped, as it takes state_mutex_ itself and std::mutex is not
  // recursive. It runs before the thread starts because a pass depends on the quota totals.
  ApplyQuotas();
  if (start_storage_thread && !thread_) {
    SysThread t = nullptr;
    if (SysThreadCreate(&t, &RecordManager::StorageThreadMain, this, 6)) thread_ = t;
  }
}

// Reads the quotas afresh from the configuration and picks the recording drive, so it has to run
// again for changed quotas to take effect.
void RecordManager::ApplyQuotas() {
  int64_t used_sum = 0;
  int first = -1;
  int room = -1;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    total_quota_ = 0;
    for (int d = 0; d < kDriveSlots; ++d) quota_[d] = ToSigned(config_->Quotas[d]);
    const uint32_t present = PresentDriveMask();
    // Fills used_ for the present drives, which the loop below compares with the quotas.
    RecomputeLocked(present);
    for (int d = 0; d < kDriveSlots; ++d) {
      if (quota_[d] <= 0 || !(present & (1u << d))) continue;
      CreateFolder(DriveRoot(d), true);
      if (first < 0) first = d;
      // The first drive with room is preferred. If all are full, the first one with a quota is
      // used, so that deletions can make room there; without any, -1 makes RecordStart refuse.
      if (room < 0 && quota_[d] > used_[d]) room = d;
      // Usage is capped at the drive's quota so an overfull drive does not eat another's room:
      // quotas 100 and 100 with 150 and 20 used give a sum of 120 and 80 remaining.
      used_sum = SaturatingAdd(used_sum, std::min(used_[d], quota_[d]));
      total_quota_ = SaturatingAdd(total_quota_, quota_[d]);
    }
    remaining_ = Positive(total_quota_ - used_sum);
    recording_drive_ = room >= 0 ? room : first;
  }
  int percent = 0;
  // The 0.009 lifts most fractions to the next whole percent before the cast cuts them off: 50.2%
  // used gives 51.1 and shows 51, while exactly 100% gives 100.9 and shows 100.
  if (total_quota_ > 0)
    percent = static_cast<int>((static_cast<double>(used_sum) / static_cast<double>(total_quota_) + 0.009) * 100);
  host_->SetUsageBar(percent);
}

// Used per present drive from the stores' drive totals, and what is left
// within the quotas.
void RecordManager::RecomputeLocked(uint32_t present) {
  int64_t rem = 0;
  for (int d = 0; d < kDriveSlots; ++d) {
    used_[d] = 0;
    // An absent drive reports nothing used and adds no room, even if its stores remember
    // recordings on it.
    if (!(present & (1u << d))) continue;
    for (auto& s : stores_) used_[d] = SaturatingAdd(used_[d], ToSigned(s->store.GetDriveTotal(d)));
    if (quota_[d] > 0) rem = SaturatingAdd(rem, Positive(quota_[d] - used_[d]));
  }
  remaining_ = rem;
}

void RecordManager::UpdateRemaining() {
  std::lock_guard<std::mutex> g(state_mutex_);
  // Replaces the running figures by a fresh sum, which picks up deletions and drives that came or
  // went.
  RecomputeLocked(PresentDriveMask());
}

// ------------------------------------------------------------- recording

int RecordManager::FindStore(const std::string& key) const {
  // The caller holds state_mutex_. The comparison is exact, so the key must be in the form
  // UpperMac returns.
  for (size_t i = 0; i < stores_.size(); ++i)
    if (key == stores_[i]->store.info.key) return static_cast<int>(i);
  return -1;
}

// Returns the new store's number, or -1 when the limit is reached or the store will not open.
int RecordManager::AddStoreLocked(const std::string& key, const std::string& address, const std::string& name) {
  if (static_cast<int>(stores_.size()) >= kMaxRecordStores) return -1;
  std::unique_ptr<StoreSlot> slot(new StoreSlot);
  CopyField(slot->store.info.address, kAddressField, address.c_str());
  CopyField(slot->store.info.key, kKeyField, key.c_str());
  CopyField(slot->store.info.name, kCameraNameField, name.c_str());
  // No drive is claimed until a file has been indexed there; OnRecordFileDone then sets the bit
  // and writes the camera to the table.
  slot->store.info.drive_mask = 0;
  if (!slot->store.Open()) return -1;
  // Stores are appended and never removed, and each sits behind its own pointer, so numbers and
  // addresses stay valid after the mutex is dropped.
  stores_.push_back(std::move(slot));
  return static_cast<int>(stores_.size()) - 1;
}

// Returns 1 once the file is handed over and 0 on any refusal. On success the record lock stays
// taken past the return; each failure after taking it must release it.
int RecordManager::RecordStart(int key, uint8_t type) {
  CameraRecord* cam = config_->FindCameraByKey(key);
  if (!cam) return 0;
  const std::string mac = UpperMac(cam->MAC);
  if (mac.empty()) return 0;
  int s;
  int drive;
  int64_t left;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    drive = recording_drive_;
    if (drive < 0) return 0;
    s = FindStore(mac);
    if (s < 0) s = AddStoreLocked(mac, cam->IP, cam->Name);
    if (s < 0) return 0;
    // Must not wait: state_mutex_ is held here, and DeleteTarget needs that mutex before it
    // releases the record lock, so waiting would deadlock both.
    if (!stores_[s]->store.record_lock.Take(false)) {
      RecordDebugOut("[RecordStart failed] Deleting Data (%d) - %s\n", s, mac.c_str());
      return 0;
    }
    left = quota_[drive] - used_[drive];
  }
  // Files other cameras are writing on this drive count against it too.
  std::vector<std::string> others;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    // The keys are copied so that the live window is asked for sizes without state_mutex_ held.
    for (int i = 0; i < static_cast<int>(stores_.size()); ++i)
      if (i != s && stores_[i]->recording && stores_[i]->active_drive == drive)
        others.push_back(stores_[i]->store.info.key);
  }
  for (const std::string& k : others) {
    const int other_key = config_->KeyOfMac(k);
    // Files in progress are missing from used_ until they are indexed. With a quota of 1000, 600
    // used and another camera's file at 150, this recording may take 250.
    if (other_key >= 0) left -= ToSigned(live_->GetRecordFileSize(other_key));
  }
  RecordStore& store = stores_[s]->store;
  if (left <= 0) {
    store.record_lock.Release();
    return 0;
  }
  // The folder is that of the day on which the file starts, also when recording runs past
  // midnight.
  const time_t day = LocalMidnight(host_->Now());
  const std::string camera_folder = CameraFolder(drive, mac);
  const std::string day_folder = DayFolder(drive, mac, day);
  CreateFolder(DriveRoot(drive), true);
  CreateFolder(camera_folder, false);
  CreateFolder(day_folder, false);
  const int number = RecordIndex::NextFileNumber(day_folder);
  // The folder calls above are not checked one by one; this single test catches a failure of any
  // of them.
  if (number < 0 || !IsFolder(day_folder)) {
    RecordDebugOut("RecordStart Error\n");
    store.record_lock.Release();
    return 0;
  }
  char name[16];
  // Zero-padded to five digits, so 7 becomes \00007.mp4, the fixed width that ParseRecordPath
  // expects.
  std::snprintf(name, sizeof name, "\\%.5d.mp4", number);
  const std::string path = day_folder + name;
  // left is positive here, so the casts are sound; more than 4294967295 bytes of room is cut to
  // that limit.
  const uint32_t max_bytes =
      static_cast<uint64_t>(left) > kMaxFileBytes ? static_cast<uint32_t>(kMaxFileBytes) : static_cast<uint32_t>(left);
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    // Set before StartRecording so that a result or finished file reported before that call
    // returns finds the slot recording and can end it.
    stores_[s]->recording = true;
    stores_[s]->active_drive = drive;
    stores_[s]->active_day = static_cast<uint32_t>(day);
    stores_[s]->active_path = path;
  }
  if (!live_->StartRecording(key, path, type, max_bytes, kRecordFileSeconds)) {
    RecordDebugOut("RecordStart Error\n");
    {
      std::lock_guard<std::mutex> g(state_mutex_);
      stores_[s]->recording = false;
      stores_[s]->active_day = 0;
      stores_[s]->active_path.clear();
    }
    store.record_lock.Release();
    return 0;
  }
  return 1;
}

void RecordManager::OnRecordStartResult(int key, int result) {
  // Zero means the recording runs, and the slot stays as RecordStart left it.
  if (result == 0) return;
  CameraRecord* cam = config_->FindCameraByKey(key);
  if (!cam) return;
  std::lock_guard<std::mutex> g(state_mutex_);
  const int s = FindStore(UpperMac(cam->MAC));
  // If the file was already reported done, the slot has ended and its lock must not be released
  // again.
  if (s < 0 || !stores_[s]->recording) return;
  EndRecordingLocked(*stores_[s]);
}

// Only asks for the stop. The slot keeps recording, and its lock, until OnRecordFileDone or a
// failed start result ends it.
int RecordManager::RecordEnd(int key, int reason) {
  if (!config_->FindCameraByKey(key) || !live_->StopRecording(key, reason)) {
    RecordDebugOut("RecordEnd Error\n");
    return 0;
  }
  return 1;
}

bool RecordManager::IsRecording(int key) { return live_->IsRecording(key); }

// A failure may leave *key written, but drive, day and number are set only when the whole path
// fits.
bool RecordManager::ParseRecordPath(const std::string& path, int* drive, std::string* key, time_t* day, int* number) {
  // X:\__ZRVREC__\KEY\YYYYMMDD\NNNNN.mp4
  static const char kRoot[] = ":\\__ZRVREC__\\";
  const size_t root_len = sizeof kRoot - 1;
  // The length must be exactly 45 characters (1 + 13 + 12 + 1 + 8 + 1 + 9), which makes every
  // fixed index below valid.
  if (path.size() != 1 + root_len + 12 + 1 + 8 + 1 + 9) return false;
  // Clears the ASCII case bit, so d (0x64) becomes D (0x44); the range test on the next line
  // rejects whatever is not a drive letter.
  const char letter = static_cast<char>(path[0] & ~0x20);
  if (letter < 'A' || letter >= 'A' + kDriveSlots || path.compare(1, root_len, kRoot) != 0) return false;
  size_t p = 1 + root_len;
  if (!NormalizeFolderKey(path.substr(p, 12).c_str(), key) || path[p + 12] != '\\') return false;
  p += 13;
  int ymd[3] = {};
  for (int i = 0; i < 8; ++i) {
    if (path[p + i] < '0' || path[p + i] > '9') return false;
    // The position selects the part: 0 to 3 year, 4 and 5 month, 6 and 7 day, so 20240315 gives
    // 2024, 3 and 15.
    int& part = ymd[i < 4 ? 0 : i < 6 ? 1 : 2];
    part = part * 10 + (path[p + i] - '0');
  }
  if (path[p + 8] != '\\') return false;
  p += 9;
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    if (path[p + i] < '0' || path[p + i] > '9') return false;
    n = n * 10 + (path[p + i] - '0');
  }
  if (path.compare(p + 5, 4, ".mp4") != 0) return false;
  PackedDate date;
  date.year = static_cast<uint16_t>(ymd[0]);
  date.month = static_cast<uint8_t>(ymd[1]);
  date.day = static_cast<uint8_t>(ymd[2]);
  const time_t d = DayOfPackedDate(date);
  // Digits alone do not make a date; a result of 0 is treated as no usable day.
  if (d == 0) return false;
  *drive = letter - 'A';
  *day = d;
  *number = n;
  return true;
}

// Runs for failed recordings too, because this is where the record lock is given back. Indexing
// comes first and ending the slot last.
void RecordManager::OnRecordFileDone(int key, const std::string& path, time_t start, time_t end, uint8_t type) {
  CameraRecord* cam = config_->FindCameraByKey(key);
  if (!cam) return;
  const std::string mac = UpperMac(cam->MAC);
  int s;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    s = FindStore(mac);
  }
  int drive = -1;
  std::string path_key;
  time_t folder_day = 0;
  int number = -1;
  const bool parsed = ParseRecordPath(path, &drive, &path_key, &folder_day, &number);
  // A failed recording, a deleted file (end time 0) or a path that is not
  // this camera's is not indexed; only the lock is released.
  const bool index = parsed && path_key == mac && end != 0 && start != 0;
  bool info_changed = false;
  RecordedCameraInfo info_copy;
  bool indexed = false;
  if (index) {
    std::lock_guard<std::mutex> g(state_mutex_);
    // A file can arrive for a camera that has no store yet; one is made so the file is not left
    // out of the index.
    if (s < 0) s = AddStoreLocked(mac, cam->IP, cam->Name);
    if (s >= 0) {
      RecordStore& store = stores_[s]->store;
      // Taken inside state_mutex_, the same order as in ChooseTarget; the reverse order could
      // deadlock.
      store.Lock();
      const uint64_t size = GetFileSizeByName(path);
      // Counted once: a file that a load indexed already (2) is in the
      // drive total, and one that was not indexed (0) is in none.
      const int added = store.AddFile(drive, number, start, end, type, cam->Name.c_str(), folder_day);
      if (added == 1) {
        store.AddDriveTotal(drive, size, false);
        used_[drive] = SaturatingAdd(used_[drive], static_cast<int64_t>(size));
        // Keeps the free space current without a full recount, and stops at 0 when the file
        // outgrew what was left.
        remaining_ = Positive(remaining_ - static_cast<int64_t>(size));
      }
      indexed = added > 0;
      RecordedCameraInfo& info = store.info;
      // One bit per drive, so drive 3 (D) is bit value 8.
      const uint32_t bit = 1u << drive;
      if (indexed && !(info.drive_mask & bit)) {
        info.drive_mask |= bit;
        info_changed = true;
      }
      // Put through the same field copy as the stored name first, so that both are compared in the
      // form they have in the table.
      char name[kCameraNameField];
      CopyField(name, kCameraNameField, cam->Name.c_str());
      if (std::strcmp(name, info.name) != 0) {
        std::memcpy(info.name, name, sizeof name);
        info_changed = true;
      }
      char address[kAddressField];
      CopyField(address, kAddressField, cam->IP.c_str());
      if (std::strcmp(address, info.address) != 0) {
        std::memcpy(info.address, address, sizeof address);
        info_changed = true;
      }
      // The table is written from this copy after both locks are dropped, keeping file access out
      // of them.
      info_copy = info;
      store.Unlock();
    }
  }
  if (info_changed) RecordedCamerasFileUpdate(info_copy);
  if (indexed && (config_->LogItems & 0x08)) host_->WriteLog(9, key, number);
  if (s >= 0) {
    std::lock_guard<std::mutex> g(state_mutex_);
    StoreSlot& slot = *stores_[s];
    // Comes after indexing so that a deletion waiting for this lock finds the new file in its day.
    if (slot.recording) EndRecordingLocked(slot);
  }
}

void RecordManager::RecordedCamerasFileUpdate(const RecordedCameraInfo& info) {
  const std::string table = program_folder_ + "\\zrvrec.ti";
  // Keep the drives the file already names for this camera (a drive that is
  // absent now still holds its recordings).
  RecordedCameraInfo merged = info;
  // For example, drives 5 in the file and 2 in memory are written back as 7.
  for (const RecordedCameraInfo& old : ReadRecordedCameras(table))
    if (std::strcmp(old.key, info.key) == 0) merged.drive_mask |= old.drive_mask;
  if (!WriteRecordedCamera(table, merged)) RecordDebugOut("[zrvrec.ti] write failed for %s\n", info.key);
}

// Returns 1 when the current drive is nearly full, whether or not a switch was possible. It also
// refreshes the remaining space and the usage bar.
int RecordManager::CheckRecordingDrive() {
  int current;
  int64_t used_now;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    // Without a recording drive the first slot is examined, so that the array indexes below stay
    // valid.
    current = recording_drive_ < 0 ? 0 : recording_drive_;
    used_now = used_[current];
  }
  for (int k = 0; k < kMaxCameras; ++k)
    if (config_->FindCameraByKey(k) && config_->FindCameraByKey(k)->Connected)
      used_now = SaturatingAdd(used_now, ToSigned(live_->GetRecordFileSize(k)));
  int flag = 0;
  int percent = 0;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    if (quota_[current] - used_now < kDriveFullBytes) {
      RecordDebugOut("Have to change storage(used %" PRId64 " / total %" PRId64 ")\n", used_now, quota_[current]);
      flag = 1;
    }
    int candidate = current;
    int64_t rem = 0;
    int64_t quota_sum = 0;
    bool other_used = false;
    const uint32_t present = PresentDriveMask();
    if ((present & (1u << current)) && quota_[current] > 0) {
      rem = Positive(quota_[current] - used_now);
      quota_sum = quota_[current];
    }
    bool found = false;
    // Walks the other drives in a ring from the next one: from drive 2 it tries 3 and up, then
    // wraps to 0 and 1. The first with more than 100 bytes below its quota becomes the candidate.
    for (int i = 1; i < kDriveSlots; ++i) {
      const int d = (current + i) % kDriveSlots;
      if (!(present & (1u << d))) continue;
      // Noted before the quota test, so drives without a quota count here; it decides the bar when
      // no present drive has a quota.
      if (used_[d] > 0) other_used = true;
      if (quota_[d] <= 0) continue;
      if (!found && used_[d] + 100 < quota_[d]) {
        candidate = d;
        found = true;
      }
      rem = SaturatingAdd(rem, Positive(quota_[d] - used_[d]));
      quota_sum = SaturatingAdd(quota_sum, quota_[d]);
    }
    // Lower than the figure RecomputeLocked gives while files are being written, so the storage
    // thread can start deleting before they are finished.
    remaining_ = rem;
    const int before = recording_drive_;
    // The switch needs enough room overall. When storage as a whole is short, the drive stays and
    // the deletion has to make room.
    if (flag && rem >= kStorageShortBytes && candidate != current) {
      recording_drive_ = candidate;
      CreateFolder(DriveRoot(candidate), true);
    }
    if (total_quota_ > kStorageShortBytes && (rem < kStorageShortBytes || flag))
      RecordDebugOut("change recording drive: %c->%c, Remain total storage: %" PRId64 "\n",
                     before < 0 ? '-' : 'A' + before, 'A' + candidate, rem);
    // Works back from the free share: 30% free gives 100 - 30.9 = 69.1, shown as 69.
    if (quota_sum > 0)
      percent = static_cast<int>(100 - (static_cast<double>(rem) / static_cast<double>(quota_sum) + 0.009) * 100);
    else
      percent = other_used ? 100 : 0;
  }
  host_->SetUsageBar(percent < 0 ? 0 : percent);
  return flag;
}

// ----------------------------------------------------------- record locks

bool RecordManager::LockRecord(int store, bool wait) {
  // GetStore has dropped state_mutex_ by the time Take may wait, so the holder of the lock can
  // still finish. An unknown store number gives false.
  RecordStore* s = GetStore(store);
  return s ? s->record_lock.Take(wait) : false;
}

void RecordManager::UnlockRecord(int store) {
  RecordStore* s = GetStore(store);
  if (s) s->record_lock.Release();
}

bool RecordManager::LockPlayDay(int store) { return TakePlayDay(store, true); }

bool RecordManager::TryLockPlayDay(int store) { return TakePlayDay(store, false); }

// Grants the playback gate for the store now marked for deletion, and only if the marked day is
// open in playback. Otherwise there is nothing to hold back and it returns false.
bool RecordManager::TakePlayDay(int store, bool wait) {
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    const uint32_t pd = host_->PlaybackDay();
    if (store < 0 || store != target_.store || pd == 0 || !IsOpenInPlayback(target_.day, pd)) return false;
  }
  std::unique_lock<std::mutex> g(wait_mutex_);
  if (wait)
    wait_cv_.wait(g, [this] { return !gate_held_ || stopping_.load(); });
  else if (gate_held_)
    return false;
  // A wait ended by a stop must not take the gate.
  if (stopping_.load()) return false;
  gate_held_ = true;
  gate_store_ = store;
  return true;
}

void RecordManager::UnlockPlayDay(int store) {
  {
    std::lock_guard<std::mutex> g(wait_mutex_);
    // A release by a store that does not hold the gate is ignored, so a late or repeated call
    // cannot open it for another store.
    if (!gate_held_ || gate_store_ != store) return;
    gate_held_ = false;
    gate_store_ = -1;
  }
  // wait_cv_ also serves the tick and the storage thread's wait for the gate; each waiter checks
  // its own condition again.
  wait_cv_.notify_all();
}

// --------------------------------------------------------- storage policy

bool RecordManager::RunOnUi(const std::function<void()>& fn) {
  // The posted call may run after the storage thread gave up (stop): it then
  // does nothing. State shared with it lives as long as either side.
  struct HandOver {
    // m is held while the posted call runs, so a cancel falls either before it or after it, never
    // halfway.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool cancelled = false;
  };
  std::shared_ptr<HandOver> h = std::make_shared<HandOver>();
  host_->PostToUiThread([h, fn] {
    std::lock_guard<std::mutex> g(h->m);
    // The callables refer to locals of the storage thread's frame, which may be gone once the wait
    // was cancelled.
    if (h->cancelled) return;
    fn();
    h->done = true;
    h->cv.notify_all();
  });
  std::unique_lock<std::mutex> g(h->m);
  while (!h->done) {
    // Stop does not notify this condition, so the flag is polled every 50 ms. Otherwise a UI
    // thread waiting in Stop for this thread could never run the posted call, and both would hang.
    h->cv.wait_for(g, std::chrono::milliseconds(50));
    if (h->done) break;
    bool stop;
    {
      std::lock_guard<std::mutex> w(wait_mutex_);
      stop = stopping_.load();
    }
    if (stop) {
      h->cancelled = true;
      return false;
    }
  }
  return true;
}

// The day before the playback day holds the record that runs past midnight
// into it, and is open too.
bool RecordManager::IsOpenInPlayback(uint32_t day, uint32_t playback_day) const {
  if (playback_day == 0) return false;
  // With playback on 10 March, both 9 and 10 March count as open.
  return day == playback_day || day == static_cast<uint32_t>(AddLocalDays(playback_day, -1));
}

// A day holds a file being written: the folder of the current file (which
// may be yesterday's, when it began before midnight), today while the camera
// records, and the only day of a store that records (deleting it takes the
// whole camera folder, with today's folder that is not indexed yet).
bool RecordManager::IsProtectedByRecording(int s, uint32_t day, uint32_t today, bool recording) const {
  // The caller holds state_mutex_. The recording argument is the live window's answer, while
  // slot.recording lasts until the file is indexed; either one protects.
  const StoreSlot& slot = *stores_[s];
  if (slot.recording && slot.active_day == day) return true;
  if (!recording && !slot.recording) return false;
  return day == today || slot.store.day_count() <= 1;
}

// Runs on the UI thread. In the result, flags 1 is a day free to delete, 4 needs its playback
// closed, 2 needs the recording ended, 6 needs both, and 0 means there is nothing to do.
RecordManager::Choice RecordManager::ChooseTarget(const std::vector<std::pair<int, uint32_t>>& skip) {
  Choice none;
  if (config_->Overwrite == 0) return none;
  const uint32_t today = static_cast<uint32_t>(LocalMidnight(host_->Now()));
  const uint32_t playback_day = host_->PlaybackDay();
  const uint32_t present = PresentDriveMask();

  std::vector<bool> recording;
  int count;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    if (remaining_ > kStorageShortBytes) return none;
    count = static_cast<int>(stores_.size());
  }
  for (int i = 0; i < count; ++i) {
    int key;
    {
      std::lock_guard<std::mutex> g(state_mutex_);
      key = config_->KeyOfMac(stores_[i]->store.info.key);
    }
    // Collected up front, with no lock held during the live window's answer. A camera that is no
    // longer configured counts as not recording.
    recording.push_back(key >= 0 && live_->IsRecording(key));
  }

  std::lock_guard<std::mutex> g(state_mutex_);
  if (count == 0) return none;
  int best = -1;
  uint32_t best_day = 0;
  int recording_fallback = -1;
  uint32_t recording_day = 0;
  int playback_fallback = -1;
  uint32_t playback_fallback_day = 0;
  // The search starts after the last victim. With 4 stores and last victim 1 the order is 2, 3, 0,
  // 1, and since a later store must have a strictly older day to win, ties rotate among the
  // cameras.
  const int start = (last_victim_ < 0 || last_victim_ >= count - 1) ? 0 : last_victim_ + 1;
  for (int n = 0; n < count; ++n) {
    const int s = (start + n) % count;
    RecordStore& store = stores_[s]->store;
    store.Lock();
    uint32_t day = store.NextDay(0);
    // The guard ends the walk after as many steps as the store has days, even if NextDay should
    // not advance.
    for (int guard = 0; day != 0 && guard <= store.day_count(); ++guard) {
      const int idx = store.FindDay(day);
      // Days held only on drives that are absent cannot be freed now.
      if (idx >= 0 && (store.day_entry(idx).drive_mask & present) == 0) {
        day = store.NextDay(day);
        continue;
      }
      // A protected day ends this store's search, so its later days are not considered. The first
      // one met is remembered as the last resort.
      if (IsProtectedByRecording(s, day, today, recording[s])) {
        if (recording_fallback < 0) {
          recording_fallback = s;
          recording_day = day;
        }
        day = 0;
        break;
      }
      // Days that failed earlier in this pass are passed over, so the next candidate gets its
      // turn.
      if (std::find(skip.begin(), skip.end(), std::make_pair(s, day)) != skip.end()) {
        day = store.NextDay(day);
        continue;
      }
      // Unlike a protected day, this one is stepped over, and a later day of the same store may
      // still be chosen.
      if (IsOpenInPlayback(day, playback_day)) {
        if (playback_fallback < 0) {
          playback_fallback = s;
          playback_fallback_day = day;
        }
        day = store.NextDay(day);
        continue;
      }
      break;
    }
    store.Unlock();
    if (day != 0 && (best < 0 || day < best_day)) {
      best = s;
      best_day = day;
    }
  }
  if (best >= 0) {
    // target_ is set before returning, so TakePlayDay and IsDeletionTarget already know the day
    // when the playback is asked to let go of it.
    target_ = Choice{1, best, best_day};
    last_victim_ = best;
    return target_;
  }
  // Preferred to the recording fallback: closing a playback is chosen before interrupting a
  // recording.
  if (playback_fallback >= 0) {
    RecordDebugOut("[Delete Data] Searching current day stop\n");
    target_ = Choice{4, playback_fallback, playback_fallback_day};
    last_victim_ = playback_fallback;
    return target_;
  }
  if (recording_fallback >= 0) {
    target_ = Choice{2, recording_fallback, recording_day};
    if (IsOpenInPlayback(recording_day, playback_day)) target_.flags |= 4;
    last_victim_ = recording_fallback;
    return target_;
  }
  return none;
}

// The day goes whole or not at all (RecordIndex::DeleteDay): a file of it
// that cannot go (open elsewhere) leaves it indexed and counted.
uint64_t RecordManager::DeleteTarget(const Choice& c, bool* done) {
  RecordStore* store;
  *done = false;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    if (c.day == 0 || c.store < 0 || c.store >= static_cast<int>(stores_.size())) return 0;
    store = &stores_[c.store]->store;
  }
  // Runs without state_mutex_, so recording and the accessors need not wait for the files to go.
  const uint64_t freed = store->DeleteDay(c.day, done);
  if (c.flags & 4) UnlockPlayDay(c.store);
  {
    // The target is cleared before the record lock goes, so a recording that starts next does not
    // find its store still marked.
    std::lock_guard<std::mutex> g(state_mutex_);
    target_ = Choice();
  }
  // The storage thread owns this lock since the handover; releasing it lets the camera record
  // again.
  if (c.flags & 2) store->record_lock.Release();
  return freed;
}

void RecordManager::RunStoragePass() {
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    // If the whole quota lies below the threshold, no deletion could ever lift the remaining space
    // to it, and the pass would delete everything in vain.
    if (total_quota_ < kStorageShortBytes || remaining_ >= kStorageShortBytes) return;
  }
  bool deleted = false;
  bool closed_playback = false;
  // Every deletion removes one day from the table, so the days there are
  // bound the pass; an undeletable day never makes it spin.
  int bound = 1;
  {
    std::lock_guard<std::mutex> g(state_mutex_);
    for (auto& s : stores_) bound += s->store.day_count();
  }
  std::vector<std::pair<int, uint32_t>> undeletable;
  for (int iter = 0; iter < bound; ++iter) {
    Choice c;
    bool ended_recording = false;
    // False means the program is stopping; the choice may then never have been made, so the pass
    // just ends.
    if (!RunOnUi([&] {
          c = ChooseTarget(undeletable);
          if (c.flags & 2) {
            const int key = config_->KeyOfMac(GetStore(c.store)->info.key);
            if (RecordEnd(key, kStopForDeletion)) {
              RecordDebugOut("[Delete Data] Record End - %d\n", key);
              ended_recording = true;
              std::lock_guard<std::mutex> g(state_mutex_);
              StoreSlot& slot = *stores_[c.store];
              // RecordEnd may have led to the file being indexed already. If not,
              // EndRecordingLocked will hand the lock over; if so, the lock is free and is taken
              // here.
              if (slot.recording)
                slot.deletion_wait = true;
              else
                slot.lock_handed = slot.store.record_lock.Take(false);  // a stop not of our start
              if (!slot.recording && !slot.lock_handed) slot.deletion_wait = true;
            }
          }
          if (c.flags & 4) host_->ReleaseDeletionDay(c.store);
        }))
      return;
    if (c.flags == 0) break;
    if ((c.flags & 2) && !ended_recording) {
      // The camera is between files (its stop is already under way): the
      // index follows; try again on the next tick.
      if (c.flags & 4) UnlockPlayDay(c.store);
      std::lock_guard<std::mutex> g(state_mutex_);
      target_ = Choice();
      break;
    }
    bool ready = true;
    bool took_lock = false;
    if (c.flags & 2) {
      std::unique_lock<std::mutex> g(state_mutex_);
      StoreSlot& slot = *stores_[c.store];
      handover_cv_.wait_for(g, std::chrono::milliseconds(kHandOverLimitMs),
                            [&] { return slot.lock_handed || stopping_.load(); });
      // Read before the flags are cleared, so a lock handed over just as the program stops is
      // still released below.
      took_lock = slot.lock_handed;
      ready = took_lock && !stopping_.load();
      // After a timeout this must be off, or the recording's end would hand its lock to a thread
      // that no longer waits.
      slot.deletion_wait = false;
      slot.lock_handed = false;
    }
    if (ready && (c.flags & 4)) {
      std::unique_lock<std::mutex> g(wait_mutex_);
      // The search panel holds the gate until the playback of the day is
      // closed; then it is free for this thread.
      ready = wait_cv_.wait_for(g, std::chrono::milliseconds(kHandOverLimitMs), [this] {
        return !gate_held_ || stopping_.load();
      }) && !stopping_.load();
      if (ready) {
        // Held during the deletion so that the panel cannot take the day again; DeleteTarget opens
        // the gate.
        gate_held_ = true;
        gate_store_ = c.store;
      }
      // Set even if the wait failed, because the playback was already asked to close and the host
      // needs the notice at the end of the pass.
      closed_playback = true;
    }
    if (!ready) {
      RecordDebugOut("[Delete Data] gave up on %s\n", DayFolderName(c.day).c_str());
      // Without this the camera could not start another recording.
      if (took_lock) GetStore(c.store)->record_lock.Release();
      std::lock_guard<std::mutex> g(state_mutex_);
      target_ = Choice();
      break;
    }
    bool done;
    const uint64_t freed = DeleteTarget(c, &done);
    if (freed > 0) deleted = true;
    if (!done) {
      // Tried again on a later tick.
      undeletable.emplace_back(c.store, c.day);
      // A failed day may still have freed some bytes, so the figures are refreshed before the next
      // choice.
      if (freed > 0) UpdateRemaining();
      continue;
    }
    deleted = true;
    UpdateRemaining();
    std::lock_guard<std::mutex> g(state_mutex_);
    // Stops as soon as enough room is back, so no more days go than needed.
    if (remaining_ >= kStorageShortBytes) break;
  }
  if (deleted) UpdateRemaining();
  // Sent through the UI thread after the totals are final, and skipped when no playback was
  // disturbed.
  if (closed_playback) RunOnUi([this] { host_->OnRecordingsDeleted(); });
}

// ------------------------------------------------------------- accessors

int64_t RecordManager::TotalQuota() const {
  std::lock_guard<std::mutex> g(state_mutex_);
  return total_quota_;
}
int64_t RecordManager::Remaining() const {
  std::lock_guard<std::mutex> g(state_mutex_);
  return remaining_;
}
int64_t RecordManager::Used(int drive) const {
  std::lock_guard<std::mutex> g(state_mutex_);
  // A drive number out of range reads as 0 instead of indexing past the array.
  return drive >= 0 && drive < kDriveSlots ? used_[drive] : 0;
}
int RecordManager::RecordingDrive() const {
  std::lock_guard<std::mutex> g(state_mutex_);
  return recording_drive_;
}
int RecordManager::StoreCount() const {
  std::lock_guard<std::mutex> g(state_mutex_);
  return static_cast<int>(stores_.size());
}
RecordStore* RecordManager::GetStore(int index) {
  std::lock_guard<std::mutex> g(state_mutex_);
  // The pointer stays valid after the mutex is dropped because stores are never removed; what the
  // store holds needs its own lock.
  return index >= 0 && index < static_cast<int>(stores_.size()) ? &stores_[index]->store : nullptr;
}
bool RecordManager::IsDeletionTarget(int store, uint32_t day) const {
  std::lock_guard<std::mutex> g(state_mutex_);
  // Day 0 stands for no target, so a query for day 0 never matches a cleared one.
  return target_.day != 0 && target_.store == store && target_.day == day;
}
