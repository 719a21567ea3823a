// Field-by-field encoding of the index records and the local calendar.
#include "viewer_services/recording/record_store.h"

#include <cstdio>
#include <cstring>

namespace {

// Shifting fixes the byte order on disk whatever the machine's own order is: 0x1234 is stored as
// 34 12.
void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadLE32(const uint8_t* p) {
  // Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
  // into the sign bit of an int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void StoreTime(uint8_t* p, const PackedTime& t) {
  p[0] = t.hour;
  p[1] = t.minute;
  p[2] = t.second;
}
PackedTime LoadTime(const uint8_t* p) {
  PackedTime t;
  t.hour = p[0];
  t.minute = p[1];
  t.second = p[2];
  return t;
}

// Copies a field read from a file: stops at the field's end and always
// leaves a terminated text.
void LoadText(char* dst, int size, const uint8_t* src) {
  // The field on disk may lack a terminator, so the search is bounded by the size and one byte is
  // kept for the zero.
  int n = 0;
  while (n < size - 1 && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, size - n);
}

bool LocalTm(time_t t, struct tm* out) {
#if defined(LUMIVEX_WIN32)
  // The two functions take their arguments in opposite order and report success differently; both
  // fill the caller's struct instead of a shared one.
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

}  // namespace

// The size includes the terminator: a size of 5 stores "camera" as "came". A null text leaves the
// field all zeros.
void CopyField(char* field, int size, const char* text) {
  std::memset(field, 0, size);
  if (!text) return;
  int n = 0;
  while (n < size - 1 && text[n] != 0) ++n;
  std::memcpy(field, text, n);
}

void EncodeFileRecord(const FileRecord& r, uint8_t out[kFileRecordSize]) {
  // Clearing first gives unused name bytes a fixed value, so equal records encode to equal bytes.
  std::memset(out, 0, kFileRecordSize);
  // Layout: number in bytes 0 and 1, start in 2 to 4, end in 5 to 7, type in 8, name from 9.
  // DecodeFileRecord reads the same offsets, so both must change together.
  StoreLE16(out, r.number);
  StoreTime(out + 2, r.start);
  StoreTime(out + 5, r.end);
  out[8] = r.type;
  int n = 0;
  while (n < kRecordNameField - 2 && r.name[n] != 0) ++n;  // at most 99 characters
  std::memcpy(out + 9, r.name, n);
}

FileRecord DecodeFileRecord(const uint8_t in[kFileRecordSize]) {
  FileRecord r;
  r.number = LoadLE16(in);
  r.start = LoadTime(in + 2);
  r.end = LoadTime(in + 5);
  r.type = in[8];
  LoadText(r.name, kRecordNameField, in + 9);
  return r;
}

void EncodeRecordedCameraInfo(const RecordedCameraInfo& r, uint8_t out[kRecordedCameraInfoSize]) {
  // The texts start at the fixed offsets 0, 100 and 200 and the drive mask at 216. The zero fill
  // terminates texts shorter than their field, and DecodeRecordedCameraInfo depends on the same
  // offsets.
  std::memset(out, 0, kRecordedCameraInfoSize);
  int n = 0;
  while (n < kCameraNameField - 1 && r.name[n] != 0) ++n;
  std::memcpy(out, r.name, n);
  n = 0;
  while (n < kAddressField - 1 && r.address[n] != 0) ++n;
  std::memcpy(out + 100, r.address, n);
  n = 0;
  while (n < kKeyField - 1 && r.key[n] != 0) ++n;
  std::memcpy(out + 200, r.key, n);
  StoreLE32(out + 216, r.drive_mask);
}

RecordedCameraInfo DecodeRecordedCameraInfo(const uint8_t in[kRecordedCameraInfoSize]) {
  RecordedCameraInfo r;
  LoadText(r.name, kCameraNameField, in);
  LoadText(r.address, kAddressField, in + 100);
  LoadText(r.key, kKeyField, in + 200);
  r.drive_mask = LoadLE32(in + 216);
  return r;
}

// Accepts exactly 12 hexadecimal digits and gives them back in upper case, so "00a1b2c3d4e5"
// becomes "00A1B2C3D4E5". The key is written only on success and may be null when just the check
// is wanted.
bool NormalizeFolderKey(const char* text, std::string* key) {
  if (!text) return false;
  std::string k;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    k.push_back(c);
    if (k.size() > 12) return false;
  }
  if (k.size() != 12) return false;
  if (key) *key = k;
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    // Century years are leap only when divisible by 400: 2000 has 29 days in February, 2100 has
    // 28.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

namespace {

// mktime of a local date and time of day; the date is normalised by mktime
// (day 0 is the last day of the month before), the daylight-saving flag
// left to it.
time_t MakeLocal(int year, int month, int mday, int hour, int minute, int second) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

bool DateInRange(int year, int month, int day) {
  // The upper limit keeps dates below January 2038, where a signed 32-bit time runs out.
  return year >= 1970 && year <= 2037 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

}  // namespace

// Goes through the calendar fields rather than rounding seconds, because local midnight shifts
// with the time zone and daylight saving. Failure gives 0.
time_t LocalMidnight(time_t t) {
  struct tm tm;
  if (!LocalTm(t, &tm)) return 0;
  time_t m = MakeLocal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0);
  return m == static_cast<time_t>(-1) ? 0 : m;
}

// Adding to the day of the month instead of adding 86400 seconds stays right on days of 23 or 25
// hours. From 31 January, n = 1 asks for day 32, which mktime turns into 1 February. The result is
// a midnight even when the input is not.
time_t AddLocalDays(time_t day, int n) {
  struct tm tm;
  if (!LocalTm(day, &tm)) return 0;
  time_t m = MakeLocal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + n, 0, 0, 0);
  return m == static_cast<time_t>(-1) ? 0 : m;
}

// A nonzero direction fills the packed date from the time. Zero puts the packed date into the time
// and keeps its time of day, so the time must hold a valid value on entry in both directions; it
// is unchanged on failure.
bool PackDate(PackedDate* packed, time_t* t, int direction) {
  struct tm tm;
  if (direction) {
    if (!LocalTm(*t, &tm)) return false;
    packed->year = static_cast<uint16_t>(tm.tm_year + 1900);
    packed->month = static_cast<uint8_t>(tm.tm_mon + 1);
    packed->day = static_cast<uint8_t>(tm.tm_mday);
    return true;
  }
  if (!DateInRange(packed->year, packed->month, packed->day)) return false;
  if (!LocalTm(*t, &tm)) return false;
  time_t v = MakeLocal(packed->year, packed->month, packed->day, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (v == static_cast<time_t>(-1)) return false;
  *t = v;
  return true;
}

// The counterpart of PackDate: with direction zero the date of the time stays and its time of day
// is replaced.
bool PackTime(PackedTime* packed, time_t* t, int direction) {
  struct tm tm;
  if (!LocalTm(*t, &tm)) return false;
  if (direction) {
    packed->hour = static_cast<uint8_t>(tm.tm_hour);
    packed->minute = static_cast<uint8_t>(tm.tm_min);
    packed->second = static_cast<uint8_t>(tm.tm_sec);
    return true;
  }
  // Hour 24 is let through, and mktime carries it over: 24:00:00 becomes midnight of the next day.
  if (packed->hour > 24 || packed->minute > 59 || packed->second > 59) return false;
  time_t v = MakeLocal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, packed->hour, packed->minute, packed->second);
  if (v == static_cast<time_t>(-1)) return false;
  *t = v;
  return true;
}

// An impossible date such as 30 February gives 0 instead of being carried over into March by
// mktime.
time_t DayOfPackedDate(const PackedDate& d) {
  if (!DateInRange(d.year, d.month, d.day)) return 0;
  time_t v = MakeLocal(d.year, d.month, d.day, 0, 0, 0);
  return v == static_cast<time_t>(-1) ? 0 : v;
}

// 5 March 2024 gives "20240305"; the zero padding makes names sort by date. A time that cannot be
// converted gives an empty name.
std::string DayFolderName(time_t day) {
  struct tm tm;
  if (!LocalTm(day, &tm)) return std::string();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}
