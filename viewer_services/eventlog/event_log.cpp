// Writing and reading the per-day event logs.
#include "viewer_services/eventlog/event_log.h"

#include "viewer_services/recording/record_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The source may lack a zero byte, so at most size - 1 bytes are read from it. Sixteen non-zero
// bytes in a 16-byte field give 15 characters and a terminator.
void LoadText(char* dst, int size, const uint8_t* src) {
  int n = 0;
  while (n < size - 1 && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, size - n);
}

// The counterpart of LoadText. Clearing the field first leaves no stale bytes behind the text, and
// the last byte stays zero even when the text is cut.
void StoreText(uint8_t* dst, int size, const char* src) {
  std::memset(dst, 0, size);
  int n = 0;
  while (n < size - 1 && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
}

// Counts bytes, not characters.
std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The local time of t; false when the C runtime cannot express it.
bool LocalTm(time_t t, struct tm* out) {
#if defined(LUMIVEX_WIN32)
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

// A time that cannot be expressed falls into the folder of 1970, so callers get a usable year in
// every case.
int LocalYear(time_t t) {
  struct tm tm;
  if (!LocalTm(t, &tm)) return 1970;
  return tm.tm_year + 1900;
}

// WriteLog, LoadDay and GetLogDays all build their names here. A change of the format would hide
// logs already on disk. The number is printed as signed, so values from 2147483648 up get a minus
// sign.
std::string DayFile(uint32_t day) {
  char b[32];
  std::snprintf(b, sizeof b, "\\%d.log", static_cast<int32_t>(day));
  return b;
}

// A change of a camera's record in LogCamInfo.ti is first written whole to
// "LogCamInfo.ti.journal" (144 bytes: "LCJ1", the record's index as u32,
// the new 132-byte record, a CRC-32 of the 140 bytes before it, all
// little-endian), then in place, and then the journal is removed. A cut in
// the journal leaves a journal that fails its check and the old record; a
// cut in the place write leaves a whole journal, which the next Init writes
// again. So a record is always the old one or the new one.
constexpr uint32_t kJournalSize = 8 + kLogCameraInfoSize + 4;
// Four characters without a terminating zero, so it must be compared and copied by length.
const char kJournalMagic[4] = {'L', 'C', 'J', '1'};

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Subtracting the low bit from 0 gives a mask of all ones when the bit is 1 and of zeros
    // otherwise, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Works by shifts, so the file's byte order does not depend on the machine: 0x01020304 is stored
// as 04 03 02 01.
void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t LoadLE32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift. As a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void EncodeJournal(uint32_t slot, const uint8_t rec[kLogCameraInfoSize], uint8_t out[kJournalSize]) {
  std::memcpy(out, kJournalMagic, 4);
  StoreLE32(out + 4, slot);
  std::memcpy(out + 8, rec, kLogCameraInfoSize);
  // Must come last, because the check covers the magic, the index and the record already laid out
  // in the buffer.
  StoreLE32(out + 8 + kLogCameraInfoSize, Crc32(out, 8 + kLogCameraInfoSize));
}

// false for a journal that was cut short or is not one.
bool DecodeJournal(const uint8_t in[kJournalSize], uint32_t* slot) {
  if (std::memcmp(in, kJournalMagic, 4) != 0) return false;
  // The index is handed out after this check has passed. It can still lie beyond the table, so the
  // caller has to compare it with the number of records.
  if (LoadLE32(in + 8 + kLogCameraInfoSize) != Crc32(in, 8 + kLogCameraInfoSize)) return false;
  *slot = LoadLE32(in + 4);
  return true;
}

// Appends at the last whole-record boundary of the file.
void AppendRecord(const std::string& path, const uint8_t* rec, uint32_t size) {
  // The division drops an incomplete record left by a cut write, and the new one overwrites it.
  // With 8-byte records a file of 19 bytes is continued at 16. Without this, later entries would
  // be read shifted.
  uint32_t at = GetFileSizeByName(path) / size * size;
  WriteFileAt(path, rec, at, static_cast<int32_t>(size));
}

}  // namespace

void EncodeLogEntry(const LogEntry& e, uint8_t out[kLogEntrySize]) {
  out[0] = e.hour;
  out[1] = e.minute;
  out[2] = e.second;
  out[3] = e.type;
  // Going through unsigned keeps the bit pattern of negative values: -2 is stored as FE FF FF FF
  // and DecodeLogEntry turns it back into -2, which EventText tests for.
  uint32_t v = static_cast<uint32_t>(e.value);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(v >> (8 * i));
}

LogEntry DecodeLogEntry(const uint8_t in[kLogEntrySize]) {
  LogEntry e;
  e.hour = in[0];
  e.minute = in[1];
  e.second = in[2];
  e.type = in[3];
  uint32_t v = static_cast<uint32_t>(in[4]) | (static_cast<uint32_t>(in[5]) << 8) |
               (static_cast<uint32_t>(in[6]) << 16) | (static_cast<uint32_t>(in[7]) << 24);
  e.value = static_cast<int32_t>(v);
  return e;
}

// The offsets 0, 100 and 116 with lengths 100, 16 and 16 make up the 132 bytes of a record.
// DecodeLogCameraInfo must use the same ones, as existing tables depend on them.
void EncodeLogCameraInfo(const LogCameraInfo& c, uint8_t out[kLogCameraInfoSize]) {
  StoreText(out, 100, c.name);
  StoreText(out + 100, 16, c.ip);
  StoreText(out + 116, 16, c.key);
}

LogCameraInfo DecodeLogCameraInfo(const uint8_t in[kLogCameraInfoSize]) {
  LogCameraInfo c;
  LoadText(c.name, 100, in);
  LoadText(c.ip, 16, in + 100);
  LoadText(c.key, 16, in + 116);
  return c;
}

std::string FormatLogTime(const LogEntry& e) {
  char b[16];
  // The bytes come from a file and are not range-checked. Even 255:255:255 takes 12 bytes with its
  // terminator and fits the buffer.
  std::snprintf(b, sizeof b, "%02u:%02u:%02u", static_cast<unsigned>(e.hour), static_cast<unsigned>(e.minute),
                static_cast<unsigned>(e.second));
  return b;
}

// Quotes inside the text are doubled, so a"b becomes "a""b". Commas and line breaks need no
// treatment within the outer quotes.
std::string CsvField(const std::string& text) {
  std::string out = "\"";
  // Spreadsheet programs take a field that starts with one of these characters as a formula. The
  // apostrophe in front makes it text: =1+1 becomes "'=1+1".
  if (!text.empty() && std::strchr("=+-@", text[0])) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// Parses a text with exactly one integer conversion ("%d", "%.5d", "%3i"
// and the like, widths of at most two digits); "%%" stands for itself.
bool OneIntConversion(const std::string& text, size_t* at, size_t* len) {
  // The outputs are set at the first conversion, before a second one can be found, so they count
  // only when the answer is true. In "Recorded (%.5d)" the conversion starts at 10 and is 4 long.
  int found = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ 0#", text[j])) ++j;
    size_t digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
    if (digits > 2) return false;
    if (j < text.size() && text[j] == '.') {
      ++j;
      digits = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
      if (digits > 2) return false;
    }
    // Length modifiers, a star and other letters such as s are refused. The caller passes exactly
    // one int to snprintf, and anything else would read an argument of the wrong type or one that
    // is not there.
    if (j >= text.size() || (text[j] != 'd' && text[j] != 'i')) return false;
    if (++found > 1) return false;
    *at = i;
    *len = j - i + 1;
    // Goes on behind the conversion letter, since a second conversion must still be noticed.
    i = j;
  }
  return found == 1;
}

// Turns each doubled percent sign into one, as printf would: "100%%" becomes "100%". A single one
// is kept.
std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    o += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return o;
}

}  // namespace

std::string FormatWithNumber(const std::string& text, const char* fallback, int32_t value) {
  size_t at = 0, len = 0;
  std::string t = text;
  // The text may come from a language file, so it is checked before any part of it serves as a
  // format. An unsuitable one is replaced by the fallback, and if that has no single conversion
  // either, it is returned as it stands, without the number.
  if (!OneIntConversion(t, &at, &len)) {
    t = fallback;
    if (!OneIntConversion(t, &at, &len)) return t;
  }
  char num[64];
  // Just the checked conversion is used as a format; the text around it is copied. The value 42
  // with "%.5d" gives 00042. A width of up to 99 can exceed the buffer, and snprintf then cuts the
  // result to 63 characters.
  std::snprintf(num, sizeof num, t.substr(at, len).c_str(), static_cast<int>(value));
  return Unescape(t.substr(0, at)) + num + Unescape(t.substr(at + len));
}

// ------------------------------------------------------------------ EventLog

EventLog::EventLog(EventLogHost* host) : host_(host) {}

std::string EventLog::YearFolder(int year) const {
  char b[16];
  std::snprintf(b, sizeof b, "\\%d", year);
  return root_ + b;
}

// Answers the position in table_, which can differ from the record's place in the file (see
// table_slot_). Both sides of the comparison are normalised keys, because Init and NoteCamera
// store them in that form.
int EventLog::FindCamera(const std::string& key) const {
  std::string k;
  if (!NormalizeFolderKey(key.c_str(), &k)) return -1;
  for (size_t i = 0; i < table_.size(); ++i)
    if (k == table_[i].key) return static_cast<int>(i);
  return -1;
}

// An empty key marks an entry of the year folder's own log, which has no camera. The pointer leads
// into table_ and is invalid once a camera is added or Init runs again.
const LogCameraInfo* EventLog::CameraOf(const char* key) const {
  if (!key[0]) return nullptr;
  int i = FindCamera(key);
  return i < 0 ? nullptr : &table_[i];
}

std::string EventLog::TableFile() const { return root_ + "\\LogCamInfo.ti"; }

std::string EventLog::JournalFile() const { return TableFile() + ".journal"; }

bool EventLog::ChangeTableRecord(uint32_t slot, const LogCameraInfo& c) {
  uint8_t rec[kLogCameraInfoSize], journal[kJournalSize];
  EncodeLogCameraInfo(c, rec);
  EncodeJournal(slot, rec, journal);
  // The journal must be complete before the table is touched. If it cannot be written, what there
  // is of it is removed and the old record stays valid.
  if (WriteFileAt(JournalFile(), journal, 0, static_cast<int32_t>(kJournalSize)) !=
      static_cast<int32_t>(kJournalSize)) {
    DeleteFileByName(JournalFile());
    return false;
  }
  // The change is made from here on: a cut below is finished by Init.
  if (WriteFileAt(TableFile(), rec, slot * kLogCameraInfoSize, static_cast<int32_t>(kLogCameraInfoSize)) !=
      static_cast<int32_t>(kLogCameraInfoSize))
    return false;
  // Reached after the whole record is in place. After a failed place write the journal is kept, so
  // that FinishTableChange can repeat the write.
  DeleteFileByName(JournalFile());
  return true;
}

// Expects the table as already read from disk and brings both that copy and the file up to date.
// It has to run before Init decodes the records.
void EventLog::FinishTableChange(std::vector<uint8_t>* table, uint32_t records) {
  const std::string journal = JournalFile();
  if (!PathExists(journal)) return;
  uint8_t j[kJournalSize];
  uint32_t slot = 0;
  // The comparison with records keeps the copy below inside the buffer. A journal that fails one
  // of these tests is removed without effect.
  if (GetFileSizeByName(journal) == kJournalSize && ReadFileAt(journal, j, 0, kJournalSize) == kJournalSize &&
      DecodeJournal(j, &slot) && slot < records) {
    // The copy in memory is changed first, so this run works with the new record even if the write
    // to disk fails again.
    std::memcpy(table->data() + slot * kLogCameraInfoSize, j + 8, kLogCameraInfoSize);
    if (WriteFileAt(TableFile(), j + 8, slot * kLogCameraInfoSize, static_cast<int32_t>(kLogCameraInfoSize)) !=
        static_cast<int32_t>(kLogCameraInfoSize))
      return;  // the journal stays for the next start
  }
  DeleteFileByName(journal);
}

void EventLog::NoteCamera(const LogCamera& cam, const std::string& key) {
  const std::string file = TableFile();
  // Cut to what the record can hold without its terminator. Otherwise a name of more than 99 bytes
  // would differ from the stored one at every event and cause a rewrite each time.
  std::string name = Cut(cam.name, 99), ip = Cut(cam.ip, 15);
  int i = FindCamera(key);
  uint8_t rec[kLogCameraInfoSize];
  if (i >= 0) {
    LogCameraInfo c = table_[i];
    if (name == c.name && ip == c.ip) return;
    CopyField(c.name, sizeof c.name, name.c_str());
    CopyField(c.ip, sizeof c.ip, ip.c_str());
    // Memory follows the file: after a failure the old values stay in table_, so the next event of
    // this camera finds the difference and tries again.
    if (ChangeTableRecord(table_slot_[i], c)) table_[i] = c;
    return;
  }
  LogCameraInfo c;
  CopyField(c.name, sizeof c.name, name.c_str());
  CopyField(c.ip, sizeof c.ip, ip.c_str());
  CopyField(c.key, sizeof c.key, key.c_str());
  EncodeLogCameraInfo(c, rec);
  // An incomplete record at the end is not counted and gets overwritten: 300 bytes give slot 2 at
  // offset 264. This is also why a new record needs no journal, as a cut leaves the earlier
  // records intact.
  uint32_t slot = GetFileSizeByName(file) / kLogCameraInfoSize;
  if (WriteFileAt(file, rec, slot * kLogCameraInfoSize, static_cast<int32_t>(kLogCameraInfoSize)) !=
      static_cast<int32_t>(kLogCameraInfoSize))
    return;
  // Both lists grow together and just after a successful write, so that equal positions belong to
  // the same camera.
  table_.push_back(c);
  table_slot_.push_back(slot);
}

int EventLog::Init(const std::string& program_folder) {
  root_ = program_folder + "\\Info\\Logs";
  CreateFolder(program_folder + "\\Info", true);
  CreateFolder(root_, true);
  // Both lists are emptied, so Init can be called again without doubling the cameras.
  table_.clear();
  table_slot_.clear();
  const std::string file = TableFile();
  uint32_t n = GetFileSizeByName(file) / kLogCameraInfoSize;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kLogCameraInfoSize);
  // A short read lowers n to the records really read, so no zero-filled rest of the buffer is
  // decoded.
  if (n) n = ReadFileAt(file, buf.data(), 0, static_cast<uint32_t>(buf.size())) / kLogCameraInfoSize;
  FinishTableChange(&buf, n);
  for (uint32_t i = 0; i < n; ++i) {
    LogCameraInfo c = DecodeLogCameraInfo(&buf[i * kLogCameraInfoSize]);
    std::string key;
    // A record whose key is not a MAC names no folder: it is passed over.
    if (!NormalizeFolderKey(c.key, &key) || FindCamera(key) >= 0) continue;
    // Keeps the normalised form, which FindCamera compares with and which names the camera's
    // folder.
    CopyField(c.key, sizeof c.key, key.c_str());
    table_.push_back(c);
    // Records passed over above still take up space in the file, so the record's own index is
    // kept. If record 0 is skipped, record 1 is table entry 0 with slot 1.
    table_slot_.push_back(i);
  }
  const std::string year = YearFolder(LocalYear(host_->Now()));
  CreateFolder(year, true);
  for (int k = 0; k < 16; ++k) {
    LogCamera cam;
    std::string key;
    // Cameras already in the table are left alone here; a changed name or address is taken over by
    // NoteCamera when their next event is written.
    if (!host_->FindCamera(k, &cam) || !NormalizeFolderKey(cam.mac.c_str(), &key) || FindCamera(key) >= 0) continue;
    CreateFolder(year + "\\" + key, true);
    NoteCamera(cam, key);
  }
  return 1;
}

// The answer is 1 on every path, including those that write nothing, so callers cannot tell from
// it whether the event was stored.
int EventLog::WriteLog(int type, int camera_key, int32_t value) {
  if (root_.empty()) return 1;
  // The clock is read once. Time, day file and year folder then belong together even when midnight
  // passes during the call.
  const time_t now = host_->Now();
  struct tm tm;
  if (!LocalTm(now, &tm)) return 1;
  const uint32_t day = static_cast<uint32_t>(LocalMidnight(now));
  LogEntry e;
  e.hour = static_cast<uint8_t>(tm.tm_hour);
  e.minute = static_cast<uint8_t>(tm.tm_min);
  e.second = static_cast<uint8_t>(tm.tm_sec);
  e.type = static_cast<uint8_t>(type);
  e.value = value;
  uint8_t rec[kLogEntrySize];
  EncodeLogEntry(e, rec);
  // The first event of a year makes its folder, system events included.
  const std::string year = YearFolder(tm.tm_year + 1900);
  // Events of the system, and those without a camera, go into the day file directly in the year
  // folder.
  if (type == kEventSystemOn || type == kEventSystemOff || type == kEventStorageShortage || camera_key < 0) {
    CreateFolder(year, true);
    AppendRecord(year + DayFile(day), rec, kLogEntrySize);
    return 1;
  }
  LogCamera cam;
  std::string key;
  // An event of a camera that the host does not know or whose MAC gives no folder key is dropped.
  if (!host_->FindCamera(camera_key, &cam) || !NormalizeFolderKey(cam.mac.c_str(), &key)) return 1;
  // LoadDay and GetLogDays look just into the folders of cameras in the table, so an event of a
  // camera that is not entered there would not be found.
  NoteCamera(cam, key);
  CreateFolder(year, true);
  CreateFolder(year + "\\" + key, true);
  AppendRecord(year + "\\" + key + DayFile(day), rec, kLogEntrySize);
  return 1;
}

// Bit d stands for day d of the month, and bit 0 stays unused. Logs on day 1 and day 3 give 2 + 8
// = 10.
uint32_t EventLog::GetLogDays(int year, int month) const {
  uint32_t mask = 0;
  const int n = DaysInMonth(year, month);
  const std::string folder = YearFolder(year);
  for (int d = 1; d <= n; ++d) {
    PackedDate pd;
    pd.year = static_cast<uint16_t>(year);
    pd.month = static_cast<uint8_t>(month);
    pd.day = static_cast<uint8_t>(d);
    const uint32_t day = static_cast<uint32_t>(DayOfPackedDate(pd));
    if (!day) continue;
    bool any = PathExists(folder + DayFile(day));
    // Stops at the first file found. Its existence is enough, the content is not looked at.
    for (size_t i = 0; !any && i < table_.size(); ++i) any = PathExists(folder + "\\" + table_[i].key + DayFile(day));
    if (any) mask |= 1u << d;
  }
  return mask;
}

// Adds to entries_ without clearing, so LoadDay can collect several files. An incomplete record at
// the end is ignored: with 8-byte records 20 bytes give two entries.
void EventLog::ReadFile(const std::string& path, const char* key, LogLoadProgress* progress, bool* cancelled) {
  uint32_t n = GetFileSizeByName(path) / kLogEntrySize;
  if (n == 0 || *cancelled) return;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * kLogEntrySize);
  n = ReadFileAt(path, buf.data(), 0, static_cast<uint32_t>(buf.size())) / kLogEntrySize;
  for (uint32_t i = 0; i < n; ++i) {
    // Asked before each entry. On a cancel the entries read so far remain, and the flag keeps
    // LoadDay from opening further files.
    if (progress && !progress->PumpMessages()) {
      *cancelled = true;
      return;
    }
    LoadedLogEntry e;
    e.entry = DecodeLogEntry(&buf[i * kLogEntrySize]);
    CopyField(e.key, sizeof e.key, key);
    entries_.push_back(e);
  }
}

int EventLog::LoadDay(uint32_t day, uint32_t camera_mask, LogLoadProgress* progress) {
  // The old day is dropped before anything can fail, so an early return leaves an empty list at
  // its first page.
  loaded_day_ = day;
  entries_.clear();
  page_start_ = 0;
  if (root_.empty() || day == 0) return 0;
  const std::string folder = YearFolder(LocalYear(static_cast<time_t>(day)));
  bool cancelled = false;
  // Read whatever the camera mask says; the empty key tells CameraOf that no camera belongs to
  // these entries.
  ReadFile(folder + DayFile(day), "", progress, &cancelled);
  for (size_t i = 0; i < table_.size() && !cancelled; ++i) {
    // Bits count table positions: mask 5 selects entries 0 and 2. All ones selects every camera,
    // also those from position 32 on, which no single bit can reach. The test for 32 must precede
    // the shift, which is undefined from that width on.
    if (camera_mask != 0xFFFFFFFFu && (i >= 32 || !((camera_mask >> i) & 1))) continue;
    ReadFile(folder + "\\" + table_[i].key + DayFile(day), table_[i].key, progress, &cancelled);
  }
  // Entries of the same second keep the order in which they were read: first the year folder's
  // log, then the cameras in table order, each file in the order written.
  std::stable_sort(entries_.begin(), entries_.end(), [](const LoadedLogEntry& a, const LoadedLogEntry& b) {
    if (a.entry.hour != b.entry.hour) return a.entry.hour < b.entry.hour;
    if (a.entry.minute != b.entry.minute) return a.entry.minute < b.entry.minute;
    return a.entry.second < b.entry.second;
  });
  // Rounds up, so a last page that is partly filled counts. A cancelled load gives the pages of
  // what was read.
  return (GetEntryCount() + kLogEntriesPerPage - 1) / kLogEntriesPerPage;
}

std::string EventLog::EventText(const LogEntry& e, bool with_reason) const {
  auto text = [this](const char* section, const char* key, const char* def) {
    return host_->GetText(section, key, def);
  };
  switch (e.type) {
    case kEventSystemOn:
      return text("Logview", "SystemOn", "System On");
    case kEventSystemOff:
      return text("Logview", "SystemOff", "System Off");
    case kEventStorageShortage:
      return text("Logview", "StorageShortage", "Storage Shortage");
    case kEventCameraOn:
      return text("Live", "CamOn", "Camera On");
    case kEventCameraOff: {
      std::string s = text("Live", "CamOff", "Camera Off");
      // A value of 0 means that no reason was recorded. The CSV export asks without reason and
      // gets the plain text.
      if (!with_reason || e.value == 0) return s;
      std::string reason;
      switch (e.value) {
        case 4:
          reason = text("Live", "CamErr_Invaliddata", "Invalid data");
          break;
        case 6:
          reason = text("Live", "CamErr_API", "System API error");
          break;
        case 12:
          reason = text("Live", "CamErr_ConnClose", "Connection close");
          break;
        case 13:
          reason = text("Live", "CamErr_Timeout", "Timeout error");
          break;
        case 17:
          reason = text("Live", "CamErr_Anotheruser", "Another user login");
          break;
        default:
          reason = text("Live", "CamErr_unknown", "Unknown error");
          break;
      }
      return s + " (" + reason + ")";
    }
    case kEventChangeConfiguration:
      return text("Logview", "ChangeSetup", "Change Configuration");
    case kEventMotionDetected:
      return text("General", "MDetected", "Motion Detected");
    case kEventNoMotion:
      return text("General", "NoMDetected", "No Motion");
    case kEventRecorded:
      // The number is put in by FormatWithNumber because a translated text may lack a proper
      // conversion. The value 7 gives "Recorded (00007)" with the default text.
      return FormatWithNumber(text("Live", "Err_Recorded", "Recorded (%.5d)"), "Recorded (%.5d)", e.value);
    case kEventFailedRecording: {
      std::string s = text("Live", "Err_FailRecording", "Failed Camera recording");
      // These two additions do not depend on with_reason, so they appear in the CSV text as well.
      if (e.value == -2) return s + " (" + text("Live", "Err_InvalidRecdata", "Invalid recording data") + ")";
      if (e.value == -1) return s + " (" + text("Live", "Err_StrangeTime", "Strange Time") + ")";
      return s;
    }
    case kEventException:
      return text("Logview", "Exception", "Exception");
    default:
      // The empty text is a signal: RowTexts and GetCsvText leave out an entry whose type is not
      // known here.
      return std::string();
  }
}

void EventLog::InsertRow(LogRowSink* list, int row, const std::string* texts, int count) {
  if (list) list->AddRow(row, texts, count);
}

int EventLog::FillListPage(LogRowSink* list, int* previous, int* next, int page) {
  // page_start_ is a multiple of the page size, so this division is exact. Pages count from 1.
  const int shown = page_start_ / kLogEntriesPerPage + 1;
  const int count = GetEntryCount();
  // Every answer says which pages lie around the page shown: the caller
  // enables its buttons by the flags, also when nothing changed.
  auto flags_of_shown = [&] {
    *previous = page_start_ > 0 ? 1 : 0;
    *next = page_start_ + kLogEntriesPerPage < count ? 1 : 0;
    return shown;
  };
  if (!list || page == shown) return flags_of_shown();
  // For a page below 1 the two flags are read as the caller's wish before they are overwritten:
  // previous goes one page back and wins over next. With neither set the current page is drawn
  // again.
  int start = page_start_;
  if (page >= 1)
    start = (page - 1) * kLogEntriesPerPage;
  else if (*previous)
    start = page_start_ - kLogEntriesPerPage;
  else if (*next)
    start = page_start_ + kLogEntriesPerPage;
  // A start outside the entries, or a day without any, changes neither the list nor page_start_.
  if (start < 0 || start >= count) return flags_of_shown();
  const int end = std::min(start + kLogEntriesPerPage, count);
  *next = end < count ? 1 : 0;
  *previous = start > 0 ? 1 : 0;
  page_start_ = start;
  list->Clear();
  for (int i = start; i < end; ++i) {
    std::string texts[kLogRowTexts];
    // An entry without text takes no row; the rows' numbers stay the
    // entries' places in the page, so that page start + row finds the entry.
    if (!RowTexts(i, texts)) continue;
    InsertRow(list, i - start, texts, kLogRowTexts);
  }
  return start / kLogEntriesPerPage + 1;
}

bool EventLog::RowTexts(int index, std::string texts[kLogRowTexts]) const {
  // Cleared first, so that neither a refused index nor an entry without a camera leaves texts of
  // an earlier row.
  for (int c = 0; c < kLogRowTexts; ++c) texts[c].clear();
  if (index < 0 || index >= GetEntryCount()) return false;
  const LoadedLogEntry& e = entries_[index];
  texts[1] = EventText(e.entry, true);
  if (texts[1].empty()) return false;
  texts[0] = FormatLogTime(e.entry);
  // If the camera is not in the table, name, address and key stay empty but the row is still
  // shown.
  if (const LogCameraInfo* c = CameraOf(e.key)) {
    texts[2] = c->name;
    texts[3] = c->ip;
    texts[4] = c->key;
  }
  return true;
}

// The index counts over the whole loaded day, not within a page. An invalid index or an entry
// without text gives an empty string without a line end, so the results can simply be joined.
std::string EventLog::GetCsvText(int index) const {
  if (index < 0 || index >= GetEntryCount()) return std::string();
  const LoadedLogEntry& e = entries_[index];
  std::string text = EventText(e.entry, false);
  if (text.empty()) return std::string();
  std::string name, ip, mac;
  if (const LogCameraInfo* c = CameraOf(e.key)) {
    name = c->name;
    ip = c->ip;
    mac = c->key;
  }
  // Each field passes through CsvField, the empty ones too, so a line has five columns even for an
  // event without a camera.
  return CsvField(FormatLogTime(e.entry)) + "," + CsvField(text) + "," + CsvField(name) + "," + CsvField(ip) + "," +
         CsvField(mac) + "\n";
}
