// Event log: camera and system events as 8-byte entries in per-day files
// under the program's hidden "Info\Logs" folder, the table of every camera
// ever logged ("LogCamInfo.ti"), and the read-back that the logs view pages
// through and exports as CSV.
//
//   <root>\LogCamInfo.ti          LogCameraInfo[n], 132 bytes each
//   <root>\LogCamInfo.ti.journal  a record change not yet known to be whole
//   <root>\<year>\<day>.log       system events of a day
//   <root>\<year>\<key>\<day>.log events of one camera for a day
//
// <day> is the decimal time value of the day's local midnight. Entries are
// appended at the last whole-entry boundary, so a torn write never shifts
// the entries after it; readers take whole entries only. A record of the
// camera table is changed through the journal, so a cut at any byte leaves
// the old record or the new one.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

enum EventType {
  kEventSystemOn = 0,
  kEventSystemOff = 1,
  kEventStorageShortage = 2,
  kEventCameraOn = 4,
  kEventCameraOff = 5,
  kEventChangeConfiguration = 6,
  kEventMotionDetected = 7,
  kEventNoMotion = 8,
  kEventRecorded = 9,
  kEventFailedRecording = 10,
  kEventException = 11,
};

constexpr uint32_t kLogEntrySize = 8;
constexpr uint32_t kLogCameraInfoSize = 132;
constexpr int kLogEntriesPerPage = 1000;
constexpr int kLogRowTexts = 5;  // time, event, camera name, IP, MAC

struct LogEntry {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t type = 0;
  int32_t value = 0;
};

struct LogCameraInfo {
  char name[100] = {};  // at most 99 characters
  char ip[16] = {};     // at most 15
  char key[16] = {};    // the camera's MAC
};

void EncodeLogEntry(const LogEntry& e, uint8_t out[kLogEntrySize]);
LogEntry DecodeLogEntry(const uint8_t in[kLogEntrySize]);
void EncodeLogCameraInfo(const LogCameraInfo& c, uint8_t out[kLogCameraInfoSize]);
// Text fields come back terminated within their field.
LogCameraInfo DecodeLogCameraInfo(const uint8_t in[kLogCameraInfoSize]);

// A configured camera as the log sees it.
struct LogCamera {
  std::string mac;
  std::string name;
  std::string ip;
};

// What the log needs from the rest of the viewer: the configured cameras,
// the language texts and the clock.
class EventLogHost {
 public:
  virtual ~EventLogHost() = default;
  // The configured camera of a key 0..15; false when there is none.
  virtual bool FindCamera(int key, LogCamera* out) = 0;
  // The active language's text of section and key, else the default.
  virtual std::string GetText(const char* section, const char* key, const char* default_text) = 0;
  virtual time_t Now() = 0;
};

class ViewerConfig;
// The host of the running viewer: the configuration store's cameras and
// language texts and the system clock (library event_log_config, Wine
// build: the language texts are read through the platform).
std::unique_ptr<EventLogHost> MakeConfigLogHost(ViewerConfig* config);

// The list that a page of entries goes into (the logs view's list view).
class LogRowSink {
 public:
  virtual ~LogRowSink() = default;
  virtual void Clear() = 0;
  // Row `row` of the page (the entry's place in the page): texts[0] is the
  // item, the others its sub-items.
  virtual void AddRow(int row, const std::string* texts, int count) = 0;
};

// The loading bar shown while a day is read.
class LogLoadProgress {
 public:
  virtual ~LogLoadProgress() = default;
  // Lets the bar handle its messages; false once the user cancelled.
  virtual bool PumpMessages() = 0;
};

struct LoadedLogEntry {
  LogEntry entry;
  char key[16] = {};  // empty for the system log
};

class EventLog {
 public:
  explicit EventLog(EventLogHost* host);

  // Root "<program folder>\Info\Logs" (hidden); reads LogCamInfo.ti; makes
  // this year's folder, and a folder and a table record for every
  // configured camera the table lacks. Returns 1.
  int Init(const std::string& program_folder);
  // Appends one entry to today's file of the system (types 0-2 or key < 0)
  // or of the camera. Returns 1, also when nothing could be written.
  int WriteLog(int type, int camera_key, int32_t value);
  int FindCamera(const std::string& key) const;
  // Bit d set when day d of the month has a system log or a log of a table
  // camera.
  uint32_t GetLogDays(int year, int month) const;
  // Loads one day: the system log, then each table camera of the mask
  // (bit i: table camera i; 0xFFFFFFFF every camera), sorted by time of day
  // (stable). Returns the number of pages.
  int LoadDay(uint32_t day, uint32_t camera_mask, LogLoadProgress* progress);
  int GetEntryCount() const { return static_cast<int>(entries_.size()); }
  // Shows a page: page >= 1 that page; otherwise the page before (*previous
  // set), after (*next set) or the page shown again. Returns the page shown
  // and always sets the flags to whether pages come before and after it,
  // also when the page asked for is the one shown or does not exist. Row r
  // of a page is loaded entry page_start() + r (entries without event text
  // have no row).
  int FillListPage(LogRowSink* list, int* previous, int* next, int page);
  // The index of the first loaded entry of the page shown.
  int page_start() const { return page_start_; }
  // The list texts of loaded entry `index` (the event text with the
  // reason of a camera-off event); false, all texts empty, for an entry
  // without event text or outside 0..count-1.
  bool RowTexts(int index, std::string texts[kLogRowTexts]) const;
  // The CSV line of a loaded entry; "" outside 0..count-1 or for an entry
  // without event text.
  std::string GetCsvText(int index) const;
  static void InsertRow(LogRowSink* list, int row, const std::string* texts, int count);

  // The event text of an entry, with the reason of a camera-off event when
  // asked for (the list shows it, the CSV does not).
  std::string EventText(const LogEntry& e, bool with_reason) const;
  const std::vector<LogCameraInfo>& cameras() const { return table_; }
  const std::vector<LoadedLogEntry>& entries() const { return entries_; }
  const std::string& root() const { return root_; }
  uint32_t loaded_day() const { return loaded_day_; }

 private:
  std::string YearFolder(int year) const;
  std::string TableFile() const;
  std::string JournalFile() const;
  void NoteCamera(const LogCamera& cam, const std::string& key);
  // Changes record `slot` of LogCamInfo.ti through the journal; false when
  // the record in the file is not (yet) the new one.
  bool ChangeTableRecord(uint32_t slot, const LogCameraInfo& c);
  // A change cut short before this start: a whole journal is written into
  // the table file and into `table` (the file's first `records` records).
  void FinishTableChange(std::vector<uint8_t>* table, uint32_t records);
  void ReadFile(const std::string& path, const char* key, LogLoadProgress* progress, bool* cancelled);
  const LogCameraInfo* CameraOf(const char* key) const;

  EventLogHost* host_;
  int page_start_ = 0;
  uint32_t loaded_day_ = 0;
  std::string root_;
  std::vector<LoadedLogEntry> entries_;
  std::vector<LogCameraInfo> table_;
  std::vector<uint32_t> table_slot_;  // record index of each table entry in LogCamInfo.ti
};

// "HH:MM:SS" of an entry, written by hand: a corrupt entry (hour 99) never
// reaches the C library's time formatting.
std::string FormatLogTime(const LogEntry& e);
// A CSV field: in double quotes, inner quotes doubled, and a leading
// = + - @ (a spreadsheet formula) escaped with a single quote.
std::string CsvField(const std::string& text);
// `text` with its one integer conversion filled with value; `fallback`
// (itself of that form) when text has no such conversion or more than one.
std::string FormatWithNumber(const std::string& text, const char* fallback, int32_t value);

#ifdef LUMIVEX_WIN32
// The logs view's list view (report style) as a LogRowSink.
class ListViewRowSink : public LogRowSink {
 public:
  explicit ListViewRowSink(HWND list) : list_(list) {}
  void Clear() override;
  void AddRow(int row, const std::string* texts, int count) override;

 private:
  HWND list_;
};
#endif
