// The recording manager: the one owner of the viewer's recordings. It keeps
// one RecordStore per recorded camera, the storage quota of each drive with
// its usage, the drive new recordings go to, starts and ends recordings for
// the main window, indexes every finished file, and runs the storage thread
// that deletes the oldest whole day of recordings while space is short and
// overwriting is allowed.
//
// Threads: everything runs on the user-interface thread except the storage
// thread's pass. The pass makes its choice of what to delete on the
// user-interface thread (it reads the live window's and the playback's
// state, which belong there) and does only the waiting and the file
// deletion itself. Every wait of the storage thread also ends on stop, so
// the destructor never has to cut it off in the middle of a deletion.
//
// Quota arithmetic is signed 64-bit: a drive whose indexed bytes exceed its
// quota has no room, it never wraps round to "plenty".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer_services/recording/record_store.h"

class NVRConfigData;

constexpr int kMaxRecordStores = 50;
constexpr int64_t kStorageShortBytes = 1000000000;  // below this the storage thread deletes
constexpr int64_t kDriveFullBytes = 1000;           // below this a drive takes no more recording
constexpr uint32_t kRecordFileSeconds = 1800;

// Close reasons handed to the live window with a record stop.
enum { kStopPlain = 0, kStopDeleteFile = 5, kStopForDeletion = 8 };

// The live stream window's recording side, as the manager uses it.
class RecordingLiveWindow {
 public:
  virtual ~RecordingLiveWindow() = default;
  // 1 start posted, 0 refused.
  virtual int StartRecording(int key, const std::string& path, uint8_t type, uint32_t max_bytes,
                             uint32_t max_seconds) = 0;
  // 1 stop posted, 0 refused.
  virtual int StopRecording(int key, int reason) = 0;
  // Recording, or a start or stop under way.
  virtual bool IsRecording(int key) = 0;
  virtual uint64_t GetRecordFileSize(int key) = 0;
};

// The rest of the viewer. Every call but Now and PostToUiThread comes on the
// user-interface thread.
class RecordManagerHost {
 public:
  virtual ~RecordManagerHost() = default;
  virtual time_t Now() = 0;
  // Queues fn to run on the user-interface thread (a message posted to the
  // main window) and returns at once.
  virtual void PostToUiThread(std::function<void()> fn) = 0;
  // The playback controller's day (local midnight) while the application is
  // in playback mode, else 0.
  virtual uint32_t PlaybackDay() = 0;
  // The search panel: take the play-day gate, close the store's playback
  // (the close acknowledgement releases the gate with UnlockPlayDay), or
  // release the gate at once when nothing was open.
  virtual void ReleaseDeletionDay(int store) = 0;
  virtual void OnRecordingsDeleted() = 0;
  virtual void SetUsageBar(int percent) = 0;
  virtual void WriteLog(int type, int key, int value) = 0;
};

class RecordManager {
 public:
  RecordManager(NVRConfigData* config, RecordingLiveWindow* live, RecordManagerHost* host, std::string program_folder);
  ~RecordManager();
  RecordManager(const RecordManager&) = delete;
  RecordManager& operator=(const RecordManager&) = delete;

  // Loads the recorded cameras, measures usage, creates the drive roots,
  // chooses the recording drive; starts the storage thread unless told not
  // to (tests drive RunStoragePass themselves).
  void Init(bool start_storage_thread = true);
  // The setup window's apply: the quotas of the configuration changed.
  void ApplyQuotas();

  int RecordStart(int key, uint8_t type);
  int RecordEnd(int key, int reason);
  // The live window's answer to a record start: a start that failed holds
  // no lock.
  void OnRecordStartResult(int key, int result);
  void OnRecordFileDone(int key, const std::string& path, time_t start, time_t end, uint8_t type);
  bool IsRecording(int key);
  int CheckRecordingDrive();
  void UpdateRemaining();

  bool LockRecord(int store, bool wait);
  void UnlockRecord(int store);
  // Takes the play-day gate for a store whose day is the deletion target
  // while that day is open in playback; returns whether it was taken.
  bool LockPlayDay(int store);
  // The same without waiting: false also while the gate is held (the
  // user-interface thread, which runs the close acknowledgement that
  // releases it, must never wait for it).
  bool TryLockPlayDay(int store);
  void UnlockPlayDay(int store);

  // One tick of the storage thread (what it does once a second).
  void RunStoragePass();
  void Stop();

  int64_t TotalQuota() const;
  int64_t Remaining() const;
  int64_t Used(int drive) const;
  int RecordingDrive() const;
  int StoreCount() const;
  RecordStore* GetStore(int index);
  int FindStore(const std::string& key) const;
  // The deletion target, for the playback controller's refusal to open it.
  bool IsDeletionTarget(int store, uint32_t day) const;

#ifdef LUMIVEX_WIN32
  static int SaveSnapshot(const std::string& path, const uint8_t* picture, size_t picture_bytes, int width, int height,
                          int layout, time_t t, int milliseconds, const std::string& camera_name);
#endif

 private:
  struct Choice {
    int flags = 0;  // 1 a day, 2 a recording had to end first, 4 playback had to close first
    int store = -1;
    uint32_t day = 0;
  };
  struct StoreSlot;

  static bool ParseRecordPath(const std::string& path, int* drive, std::string* key, time_t* day, int* number);
  int AddStoreLocked(const std::string& key, const std::string& address, const std::string& name);
  // present: the drives present (PresentDriveMask), asked once by the caller.
  void RecomputeLocked(uint32_t present);
  bool IsProtectedByRecording(int store, uint32_t day, uint32_t today, bool recording) const;
  bool IsOpenInPlayback(uint32_t day, uint32_t playback_day) const;
  // skip: (store, day) pairs this pass could not delete.
  Choice ChooseTarget(const std::vector<std::pair<int, uint32_t>>& skip);
  // *done false: something of the day refused deletion; it stays indexed.
  uint64_t DeleteTarget(const Choice& c, bool* done);
  bool TakePlayDay(int store, bool wait);
  bool RunOnUi(const std::function<void()>& fn);
  bool WaitStop(uint32_t ms);
  void EndRecordingLocked(StoreSlot& slot);
  void RecordedCamerasFileUpdate(const RecordedCameraInfo& info);
  static void StorageThreadMain(void* self);

  NVRConfigData* config_;
  RecordingLiveWindow* live_;
  RecordManagerHost* host_;
  std::string program_folder_;

  mutable std::mutex state_mutex_;
  std::vector<std::unique_ptr<StoreSlot>> stores_;
  int64_t quota_[kDriveSlots] = {};
  int64_t used_[kDriveSlots] = {};
  int64_t total_quota_ = 0;
  int64_t remaining_ = 0;
  int recording_drive_ = -1;
  int last_victim_ = -1;
  Choice target_;

  // Stop event and the play-day gate.
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  std::atomic<bool> stopping_{false};
  std::condition_variable handover_cv_;  // with state_mutex_: a record lock handed to the storage thread
  bool gate_held_ = false;
  int gate_store_ = -1;
  void* thread_ = nullptr;
};

// Snapshot writer: one picture to a 24-bit bottom-up BMP with the camera
// name and the time stamp drawn in. The picture's layout: 1 planar 4:2:0;
// 4 to 7 packed RGB as the video display keeps it (numbered as its surface
// formats); any other value packed Y0 U Y1 V.
// The texts are drawn by a painter over the converted BGR rows (top row
// first, `stride` bytes apart); the Win32 build paints them with GDI.
enum SnapshotLayout {
  kSnapshotYuy2 = 0,
  kSnapshotI420 = 1,
  kSnapshotRgb555 = 4,  // 0RRRRRGGGGGBBBBB, little-endian
  kSnapshotRgb565 = 5,  // RRRRRGGGGGGBBBBB, little-endian
  kSnapshotBgr24 = 6,   // B, G, R
  kSnapshotBgr32 = 7    // B, G, R, unused
};
class SnapshotTextPainter {
 public:
  virtual ~SnapshotTextPainter() = default;
  virtual void DrawTexts(uint8_t* bgr_top_down, int width, int height, int stride, const std::string& name,
                         const std::string& stamp) = 0;
};
// "%.4d/%.2d/%.2d, %d:%.2d:%.2d.%.3d" of the local time t and milliseconds.
std::string SnapshotStamp(time_t t, int milliseconds);
// BGR rows top-down, each padded to a multiple of 4 bytes; false for a size
// that is not positive or a picture too small for it.
bool ConvertPictureToBgr(const uint8_t* picture, size_t picture_bytes, int width, int height, int layout,
                         std::vector<uint8_t>* rows);
// Snapshots are always BMP: a name chosen with ".jpg" or ".jpeg" gets ".bmp"
// instead, so that the file says what it holds. Other names stay.
std::string SnapshotBmpPath(const std::string& chosen);
// Writes to SnapshotBmpPath(path); true when written whole (false: no room,
// cannot create, short write).
bool WriteSnapshotBmp(const std::string& path, const uint8_t* picture, size_t picture_bytes, int width, int height,
                      int layout, time_t t, int milliseconds, const std::string& camera_name,
                      SnapshotTextPainter* painter);
#ifdef LUMIVEX_WIN32
// The painter of the viewer: bold Arial of height 14, white with a black
// outline made of eight offset draws.
SnapshotTextPainter* GdiSnapshotPainter();
#endif
