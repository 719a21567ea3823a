// The viewer's configuration store: general settings, storage quotas, the
// connected and discovered cameras, holidays, layout slots and the language
// texts; kept on disk in "Info\NVRConfigData.ini" beside the program, the
// holidays in "Zarvoholiday.txt" in the Windows folder.
//
// Threads: every operation runs on the user-interface thread except the
// lookups that presenter threads make while drawing (FindCameraByKey,
// FindLayoutSlot, GetLayoutSlot, GetPanePresentation). The store guards its
// lists with a reader-writer lock, so those lookups never see a list in the
// middle of a change. A record pointer returned by a lookup stays valid until
// that record is removed; presenter threads use GetPanePresentation, which
// copies what they need under the lock, rather than holding a pointer.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

// Recording type of one hour, of a camera's state and of a recorded file.
enum RecordType : uint8_t { RecordNone = 0, RecordMotion = 2, RecordContinuous = 4 };

enum { kMaxCameras = 16, kScheduleRows = 8, kScheduleHours = 24, kHolidayRow = 7, kQuotaSlots = 27, kLayoutSlots = 16 };

// Flag bits of CameraRecord::Flags.
enum { kCameraFlagRecordBits = 0x06, kCameraFlagOffline = 0x40, kCameraFlagMotion = 0x80 };

// One holiday; 8 bytes little-endian on disk.
struct HolidayEntry {
  uint8_t type = 0;  // 0 one day, 1 every day of a year, 2 every day of a month of a year
  uint8_t reserved = 0;
  int16_t year = 0;
  int16_t month = 0;  // 1-12, 0 for type 1
  int16_t day = 0;    // 1-31, 0 for types 1 and 2
};

// A camera found on the network and not connected; copied by value.
struct DiscoveredCamera {
  char IP[32] = {};
  int32_t Port = 50001;
  int32_t HTTPPort = 80;
  char Firmware[100] = {};
  char Model[100] = {};
  char MAC[100] = {};
  char Name[100] = {};
};

// Copies text into a fixed field, cut to fit and zero-terminated.
void CopyTextField(char* field, size_t size, const std::string& text);

class CameraRecord {
 public:
  CameraRecord() = default;
  CameraRecord(const CameraRecord&) = default;  // every field
  // Settings, status text, connected flag and Key; the run-time state of the
  // target (pause time, current record type, flags, countdown, user level)
  // stays.
  CameraRecord& operator=(const CameraRecord& other);
  virtual ~CameraRecord() = default;

  RecordType GetScheduleCell(int row, int hour) const;
  bool IsDifferent(const CameraRecord& other) const;
  // The camera's folder key: the MAC, or "IP:Port" while the MAC is unknown.
  std::string FolderKey() const;

  std::string ID;
  std::string PWD;
  std::string IP;
  int32_t Port = 50001;
  int32_t HTTPPort = 80;
  std::string Firmware;
  std::string Model;
  std::string MAC;
  std::string Name;
  int16_t Resolution = -1;
  uint8_t Schedule[kScheduleRows][kScheduleHours] = {};
  int64_t PauseTime = 0;  // written through NVRConfigData::SetPauseTime
  uint16_t PreRectime = 10;
  uint16_t PostRectime = 15;
  std::string StatusText;
  int32_t Connected = 0;
  uint8_t CurRecordType = RecordNone;
  int32_t Flags = 0;
  int32_t PostCountdown = 0;
  int32_t UserLevel = 2;  // 0 admin, 1 viewer, 2 other
  int32_t Key = -1;
};

// Changes to the configuration file that are written together: the file is
// replaced whole with all of them applied in order, or stays as it was.
class ProfileChanges {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  enum Kind { kSetKey, kReplaceSection, kDeleteSection };
  struct Change {
    Kind kind;
    std::string section;
    std::string key;    // kSetKey
    std::string value;  // kSetKey
    Entries entries;    // kReplaceSection
  };

  void SetKey(const std::string& section, const std::string& key, const std::string& value);
  // The section's keys become exactly these.
  void ReplaceSection(const std::string& section, Entries entries);
  void DeleteSection(const std::string& section);
  bool empty() const { return changes_.empty(); }
  const std::vector<Change>& changes() const { return changes_; }

 private:
  std::vector<Change> changes_;
};

// Where the store reads and writes its INI file. The Win32 build reads
// through the private-profile interface and writes the file whole
// (PrivateProfileFile()); tests may give their own.
class ProfileFile {
 public:
  using Entries = ProfileChanges::Entries;
  virtual ~ProfileFile() = default;
  // The whole section as key/value pairs in file order; false when absent.
  virtual bool ReadSection(const std::string& path, const char* section, Entries* entries) = 0;
  virtual std::string ReadString(const std::string& path, const char* section, const char* key, const char* def) = 0;
  virtual int ReadInt(const std::string& path, const char* section, const char* key, int def) = 0;
  // Applies the changes in order to the file's present text and replaces
  // the file with the result in one step. false when that failed: the file
  // is then exactly as it was.
  virtual bool Write(const std::string& path, const ProfileChanges& changes) = 0;
  // One key, written as Write does.
  bool WriteString(const std::string& path, const char* section, const char* key, const std::string& value);
};

// The private-profile interface of the platform; null in native builds.
ProfileFile* PrivateProfileFile();

// Replaces CR, LF and NUL (and other control characters) by spaces, so that
// a text from a camera or a user can never start a new key or section.
std::string ProfileSafeValue(const std::string& text);

// A MAC text as the store keeps it: 12 hexadecimal digits in upper case.
// Answers false (and leaves *out alone) for anything else.
bool NormalizeMac(const std::string& text, std::string* out);

class NVRConfigData {
 public:
  NVRConfigData();
  NVRConfigData(const NVRConfigData&) = delete;
  NVRConfigData& operator=(const NVRConfigData&) = delete;
  virtual ~NVRConfigData();

  // ---- settings (user-interface thread) ----
  double LensCoefficient = -7e-07;
  int32_t AlarmDuration = 0;
  int32_t AlarmInterval = 10;
  int32_t AlarmType = 0;
  int32_t LogItems = 0;
  uint64_t Quotas[kQuotaSlots] = {};
  int32_t Overwrite = 1;
  std::string IniPath;
  std::vector<HolidayEntry> Holidays;

  void SetProfileFile(ProfileFile* file) { profile_ = file; }
  ProfileFile* GetProfileFile() const { return profile_; }

  // ---- cameras ----
  int GetCameraCount() const;
  int GetCameraKey(int index) const;
  CameraRecord* GetCameraAt(int index) const;
  CameraRecord* FindCameraByKey(int key) const;
  CameraRecord* FindCameraByMac(const std::string& mac) const;
  int KeyOfMac(const std::string& mac) const;
  CameraRecord* FindCameraByAddress(const std::string& address) const;
  int FindMovedCamera(const DiscoveredCamera& found) const;
  int AddConnectedCamera(const CameraRecord& record);
  int RemoveConnectedCamera(const std::string& mac);
  int RemoveConnectedCameraByKey(int key);
  int DisconnectCamera(const std::string& mac);
  int CopyCameraSettings(int source_key, int target_key);
  int SetPauseTime(int key, int64_t pause_time);
  // A camera added by its address takes the MAC its stream reports (a text
  // NormalizeMac accepts); it then leaves the discovered list. false for
  // another text or an unknown key. Under the lock: presenter threads read
  // the record's MAC.
  bool SetCameraMac(int key, const std::string& mac);

  // ---- discovered cameras ----
  int GetDiscoveredCount() const;
  int OnCameraDiscovered(const DiscoveredCamera& found);
  int IndexOfDiscoveredMac(const std::string& mac) const;
  const DiscoveredCamera* GetDiscoveredCamera(int index) const;
  const DiscoveredCamera* FindDiscoveredCamera(const std::string& text) const;
  int RemoveDiscoveredCamera(const std::string& mac_or_all);

  // ---- whole store ----
  bool IsSameConfig(const NVRConfigData& other) const;
  // Makes this store's settings, cameras and holidays equal to other's. A
  // camera present in both (same MAC, or same address while the MAC is
  // unknown) keeps this store's run-time state (pause time, record type,
  // flags, countdown, user level); in the live store it keeps its connected
  // flag, Key and status text too, so applying setup does not disturb
  // cameras that are streaming or recording, nor bring back a lost camera as
  // connected.
  void CopyConfigFrom(const NVRConfigData& other);

  // ---- file (Win32 build) ----
  // Answers 1; 0 when a part could not be kept (see SaveConfig).
  int LoadConfig();
  // -1 everything (with the holiday file), else one camera by list index.
  // The configuration file is written whole in one step. Answers 1, or 0
  // when something was not written: the configuration file or the holiday
  // file could not be written (each is then left as it was), or credentials
  // could not be enciphered (their previous stored values are kept then,
  // never plain text).
  int SaveConfig(int index);

 protected:
  using Lock = std::unique_lock<std::shared_mutex>;
  using SharedLock = std::shared_lock<std::shared_mutex>;
  mutable std::shared_mutex lock_;
  std::vector<std::unique_ptr<CameraRecord>> cameras_;
  std::vector<DiscoveredCamera> discovered_;
  ProfileFile* profile_;

  // True for the live store, whose connection state is its own.
  virtual bool KeepsConnectionState() const { return false; }
  int IndexOfKeyLocked(int key) const;
  int IndexOfMacLocked(const std::string& mac) const;
  int RemoveAtLocked(int index);
  int RemoveDiscoveredLocked(const std::string& mac_or_all);
  // SaveConfig with `first` written in the same step, ahead of the store's
  // own changes.
  int SaveWith(int index, const ProfileChanges& first);
  void AddCameraCountLocked(ProfileChanges* changes) const;
  void AddCameraLocked(const CameraRecord& cam, ProfileChanges* changes, bool* credentials_kept) const;
  // Writes the changes when the store has a file; false when they could not
  // be written.
  bool WriteChanges(const ProfileChanges& changes);
};

class ConfigWorkingCopy : public NVRConfigData {
 public:
  ~ConfigWorkingCopy() override = default;
};

// The display's per-pane locks, taken without waiting while a pane changes
// its camera.
class PaneLockSet {
 public:
  virtual ~PaneLockSet() = default;
  virtual bool TryLock(int slot) = 0;
  virtual void Unlock(int slot) = 0;
};

// What a presenter thread needs to know about a camera before drawing: a
// copy, still good after the camera is changed or removed.
struct PanePresentation {
  bool paused = false;  // the live picture is frozen
  int slot = -1;        // layout slot showing the camera, -1 none
  int key = -1;         // -1: no configured camera
  std::string name;
  bool connected = false;
  bool motionAlarm = false;  // flags bit 7
};

class ViewerConfig : public NVRConfigData {
 public:
  ViewerConfig();
  ~ViewerConfig() override = default;

  int FindLayoutSlot(const std::string& mac) const;
  std::string GetLayoutSlot(int slot) const;
  int AssignLayoutSlot(int slot, const std::string& mac);
  // false when no camera has the key.
  bool GetPanePresentation(int key, PanePresentation* out) const;
  // The camera of every layout slot, under one lock: key -1 where a slot
  // is empty or names no configured camera.
  void GetLayoutPresentation(PanePresentation out[kLayoutSlots]) const;
  double GetLensCoefficient() const;
  void SetPaneLocks(PaneLockSet* locks) { pane_locks_ = locks; }

 protected:
  bool KeepsConnectionState() const override { return true; }

 public:
  int LanguageIndex = -1;  // 0 Korean, 1 Chinese, 2 English, 3 Japanese
  std::string LanguagePath;
  int32_t PendingCameraKey = -1;
  int32_t AlarmCountdown = 0;
  int32_t RotationInterval = 10;
  int64_t LastTickTime;
  int32_t ShortStorage = 0;
  int32_t ForceRecording = 0;
  int32_t Layout = 0;
  int FontHeightReduction = 2;  // set by DetectLanguage through SelectLanguage

  // ---- file and texts (Win32 build) ----
  int LoadViewerConfig();
  int SaveViewerConfig(int index);
  int SelectLanguage();
  // The text of section/key in the language file, def when the file or the
  // key is missing; a backslash followed by n becomes a line feed. The file
  // is read anew on every call.
  std::string GetLangString(const char* section, const char* key, const char* def) const;

 private:
  std::string slots_[kLayoutSlots];
  PaneLockSet* pane_locks_ = nullptr;
};

// ---- language, folders and files (Win32 build) ----
enum { kLangKorean = 0, kLangChinese = 1, kLangEnglish = 2, kLangJapanese = 3 };
// Language index from the system locale; *font_reduction gets 2 for English,
// 4 for the others (may be null).
int DetectLanguage(int* font_reduction);
// Language index of a locale's four-digit language identifier ("0412"...).
int LanguageOfLocaleId(const char* id);
const char* LanguageFileName(int index);
std::string GetProgramDir();  // with a trailing backslash

// The holiday file: a uint32 count, then 8-byte entries, little-endian.
enum { kHolidayFileMaxEntries = 10000 };
bool ParseHolidayFile(const uint8_t* data, size_t size, std::vector<HolidayEntry>* out);
std::vector<uint8_t> FormatHolidayFile(const std::vector<HolidayEntry>& list);
bool LoadHolidayFile(const std::string& path, std::vector<HolidayEntry>* out);
bool SaveHolidayFile(const std::string& path, const std::vector<HolidayEntry>& list);
std::string HolidayFilePath();
