/*
 * Converts between in-memory records and their stored forms: INI entries, checksummed hex
 * structures, base64 credential blocks and little-endian holiday records. CameraSection and
 * ParseCameraSection mirror each other in key names and run encoding, so a change to one needs the
 * same change in the other. Credentials pass through both as stored text; the cipher functions
 * convert them separately, with ID and PWD sharing one context in that order. Damaged numbers and
 * runs are clamped, skipped or replaced by defaults, so that one bad entry does not lose the whole
 * camera.
 */
#include "config_format.h"

#include "viewer_services/crypto/credential_cipher.h"
#include "media_engine/syslayer/syslayer.h"

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

// Control characters become blanks one for one. "Gate\r\nPort=1" turns into "Gate  Port=1" and
// stays on one line of the INI text, where a raw line break would begin a new key. The cast keeps
// bytes from 0x80 up from comparing as negative and being blanked too.
std::string ProfileSafeValue(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Takes exactly 12 hexadecimal digits, without separators, and works on a copy so that *out is
// written only on success.
bool NormalizeMac(const std::string& text, std::string* out) {
  if (text.size() != 12) return false;
  std::string mac = text;
  for (char& c : mac) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  *out = mac;
  return true;
}

namespace config_format {

namespace {

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A stored credential text: exactly the 24 characters of one 16-byte block.
bool DecodeBlock(const std::string& text, uint8_t block[16]) {
  if (text.size() != 24 || text[22] != '=' || text[23] != '=') return false;
  for (size_t i = 0; i < 22; ++i)
    if (!IsBase64Char(text[i])) return false;
  uint8_t buf[24] = {};
  // Six groups decode to 18 bytes; the padding makes the last two zero.
  int n = SysBase64Decode(text.c_str(), text.size(), buf, sizeof buf, false);
  // Fewer than 16 bytes means the decoder gave up early; copying anyway would pass zero bytes of
  // buf off as cipher text.
  if (n < 16) return false;
  std::memcpy(block, buf, 16);
  return true;
}

// Sixteen bytes encode to 24 characters, two of them padding, which is the shape DecodeBlock
// demands. An empty string reports that the encoder returned nothing.
std::string EncodeBlock(const uint8_t block[16]) {
  char* b64 = SysBase64Encode(block, 16);
  if (!b64) return std::string();
  std::string s = b64;
  SysFree(b64);
  return s;
}

std::string Num(int v) { return std::to_string(v); }

}  // namespace

std::string Find(const Entries& entries, const char* key, const std::string& def) {
  for (const auto& e : entries)
    if (EqualNoCase(e.first, key)) return e.second;
  return def;
}

int ParseInt(const std::string& text, int def) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return def;
  int64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    // Saturates one above INT_MAX so that "-2147483648" still negates to exactly INT_MIN, while
    // "3000000000" is cut to INT_MAX below. The cap also keeps v * 10 within int64 however long
    // the digit string is.
    if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

uint64_t ParseU64(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t v = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. With v at
    // 1844674407370955161, a next digit of 5 still fits and a 6 gives 0.
    if (v > (UINT64_MAX - d) / 10) return 0;  // out of range: not a quota
    v = v * 10 + d;
    any = true;
  }
  return any ? v : 0;
}

std::string FormatU64(uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, value);
  return buf;
}

std::string FormatStruct(const uint8_t* bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
    sum += bytes[i];
  }
  s += kHex[(sum >> 4) & 15];
  s += kHex[sum & 15];
  return s;
}

bool ParseStruct(const std::string& text, uint8_t* bytes, size_t n) {
  if (text.size() != 2 * n + 2) return false;
  uint8_t tmp[64];
  if (n > sizeof tmp) return false;
  unsigned sum = 0;
  // The extra pass at i == n reads the checksum pair, when sum already covers all n data bytes.
  // Bytes collect in tmp first, so the caller's buffer is unchanged on failure.
  for (size_t i = 0; i <= n; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    uint8_t b = static_cast<uint8_t>(hi << 4 | lo);
    if (i == n) {
      if (b != (sum & 0xff)) return false;
    } else {
      tmp[i] = b;
      sum += b;
    }
  }
  std::memcpy(bytes, tmp, n);
  return true;
}

std::vector<ScheduleRun> RowToRuns(const uint8_t row[kScheduleHours]) {
  std::vector<ScheduleRun> runs;
  int start = 0;
  for (int h = 1; h <= kScheduleHours; ++h) {
    // The end of the row closes the last run, and testing it first keeps row[h] from being read
    // past the array. Type 1 in hours 8 to 17 and 0 elsewhere gives the single run {1, 8, 18}.
    if (h == kScheduleHours || row[h] != row[start]) {
      if (row[start] != 0) runs.push_back({row[start], static_cast<int16_t>(start), static_cast<int16_t>(h)});
      start = h;
    }
  }
  return runs;
}

// Hours are stored low byte first. The run {1, 8, 18} becomes the bytes 1, 0, 8, 0, 18, 0 with sum
// 27, hence "0100080012001B".
std::string FormatRun(const ScheduleRun& run) {
  const uint8_t b[6] = {run.type,
                        0,
                        static_cast<uint8_t>(run.first & 0xff),
                        static_cast<uint8_t>((run.first >> 8) & 0xff),
                        static_cast<uint8_t>(run.end & 0xff),
                        static_cast<uint8_t>((run.end >> 8) & 0xff)};
  return FormatStruct(b, 6);
}

// Checks only the form of the text; ParseCameraSection judges whether the type and hours make
// sense.
bool ParseRun(const std::string& text, ScheduleRun* run) {
  uint8_t b[6];
  if (!ParseStruct(text, b, 6)) return false;
  run->type = b[0];
  run->first = static_cast<int16_t>(b[2] | (b[3] << 8));
  run->end = static_cast<int16_t>(b[4] | (b[5] << 8));
  return true;
}

// ID must go through the context before PWD, because deciphering follows the same chain. The
// outputs are assigned last, after both texts proved to be 24 characters long, so a failure at any
// step leaves the caller's strings as they were.
bool EncipherCredentials(const std::string& id, const std::string& pwd, std::string* id_text, std::string* pwd_text) {
  CredentialCipher* ctx = nullptr;
  if (!CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT)) return false;
  uint8_t field[16], block[2][16];
  CredentialFieldFromText(id.c_str(), field);
  bool ok = CredentialCipherProcess(ctx, field, 16, block[0], 16) == 1;
  CredentialFieldFromText(pwd.c_str(), field);
  ok = ok && CredentialCipherProcess(ctx, field, 16, block[1], 16) == 1;
  CredentialCipherFree(ctx);
  std::memset(field, 0, sizeof field);
  if (!ok) return false;
  std::string a = EncodeBlock(block[0]), b = EncodeBlock(block[1]);
  if (a.size() != 24 || b.size() != 24) return false;
  *id_text = a;
  *pwd_text = b;
  return true;
}

// False is kept for a context that cannot be made. When either text is malformed or a cipher step
// fails, the result is true with both id and pwd empty, even if the ID text alone was sound.
bool DecipherCredentials(const std::string& id_text, const std::string& pwd_text, std::string* id, std::string* pwd) {
  id->clear();
  pwd->clear();
  CredentialCipher* ctx = nullptr;
  if (!CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT)) return false;
  // Both blocks form one chain: the PWD block decrypts against the ID block,
  // so a bad ID text makes both unusable.
  uint8_t block[2][16], field[2][16];
  bool ok = DecodeBlock(id_text, block[0]) && DecodeBlock(pwd_text, block[1]) &&
            CredentialCipherProcess(ctx, block[0], 16, field[0], 16) == 1 &&
            CredentialCipherProcess(ctx, block[1], 16, field[1], 16) == 1;
  CredentialCipherFree(ctx);
  if (ok) {
    char text[CREDENTIAL_FIELD_SIZE + 1];
    CredentialTextFromField(field[0], text, sizeof text);
    *id = text;
    CredentialTextFromField(field[1], text, sizeof text);
    *pwd = text;
  }
  std::memset(field, 0, sizeof field);
  return true;
}

Entries CameraSection(const CameraRecord& cam, const std::string& id_text, const std::string& pwd_text) {
  Entries e;
  e.emplace_back("IP", ProfileSafeValue(cam.IP));
  e.emplace_back("MAC", ProfileSafeValue(cam.MAC));
  e.emplace_back("Port", Num(cam.Port));
  e.emplace_back("HTTPPort", Num(cam.HTTPPort));
  e.emplace_back("ID", ProfileSafeValue(id_text));
  e.emplace_back("PWD", ProfileSafeValue(pwd_text));
  e.emplace_back("Name", ProfileSafeValue(cam.Name));
  for (int r = 0; r < kScheduleRows; ++r) {
    std::vector<ScheduleRun> runs = RowToRuns(cam.Schedule[r]);
    char key[32];
    for (size_t k = 0; k < runs.size(); ++k) {
      // Run 3 of row 0 gets the key "0 Rec 03"; ParseCameraSection builds the same name to find
      // it.
      std::snprintf(key, sizeof key, "%d Rec %.2d", r, static_cast<int>(k));
      e.emplace_back(key, FormatRun(runs[k]));
    }
    // Written even when the row has no runs, since the reader takes from it how many run keys to
    // look up.
    std::snprintf(key, sizeof key, "%d RecCount", r);
    e.emplace_back(key, Num(static_cast<int>(runs.size())));
  }
  e.emplace_back("PreRectime", Num(cam.PreRectime));
  e.emplace_back("PostRectime", Num(cam.PostRectime));
  return e;
}

bool ParseCameraSection(const Entries& entries, CameraRecord* cam, std::string* id_text, std::string* pwd_text) {
  std::string mac;
  // Checked before anything is stored, so a rejected section leaves the record and both texts
  // unchanged.
  if (!NormalizeMac(Find(entries, "MAC", ""), &mac)) return false;
  cam->IP = Find(entries, "IP", "");
  cam->MAC = mac;
  cam->Port = ParseInt(Find(entries, "Port", ""), 50001);
  cam->HTTPPort = ParseInt(Find(entries, "HTTPPort", ""), 80);
  *id_text = Find(entries, "ID", "");
  *pwd_text = Find(entries, "PWD", "");
  cam->Name = Find(entries, "Name", "");
  std::memset(cam->Schedule, 0, sizeof cam->Schedule);
  for (int r = 0; r < kScheduleRows; ++r) {
    char key[32];
    std::snprintf(key, sizeof key, "%d RecCount", r);
    int count = ParseInt(Find(entries, key, ""), 0);
    if (count > kScheduleHours) count = kScheduleHours;  // a row has at most 24 runs
    for (int k = 0; k < count; ++k) {
      std::snprintf(key, sizeof key, "%d Rec %.2d", r, k);
      ScheduleRun run;
      if (!ParseRun(Find(entries, key, ""), &run)) continue;
      if (run.type != RecordMotion && run.type != RecordContinuous) continue;
      if (run.first >= run.end) continue;
      // Hours outside the row are cut off: a run from -2 to 30 fills cells 0 to 23. Where runs
      // overlap, the later one wins.
      for (int h = run.first < 0 ? 0 : run.first; h < run.end && h < kScheduleHours; ++h)
        cam->Schedule[r][h] = run.type;
    }
  }
  // The pre-record time sizes the engine's pre-record buffers.
  int pre = ParseInt(Find(entries, "PreRectime", ""), 10);
  int post = ParseInt(Find(entries, "PostRectime", ""), 15);
  // Clamping comes before the cast, as -1 would otherwise wrap to 65535 in 16 bits. A stored 25
  // becomes 20.
  cam->PreRectime = static_cast<uint16_t>(pre < 0 ? 0 : pre > 20 ? 20 : pre);
  cam->PostRectime = static_cast<uint16_t>(post < 10 ? 10 : post > 20 ? 20 : post);
  return true;
}

}  // namespace config_format

bool ParseHolidayFile(const uint8_t* data, size_t size, std::vector<HolidayEntry>* out) {
  out->clear();
  // An empty file is a valid empty list, but 1 to 3 bytes cannot hold the count and fail.
  if (size < 4) return size == 0;
  uint32_t count = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  // The count is not trusted: read what is there, at most the cap.
  size_t pos = 4;
  while (out->size() < count && out->size() < kHolidayFileMaxEntries && pos + 8 <= size) {
    const uint8_t* p = data + pos;
    HolidayEntry h;
    h.type = p[0];
    h.reserved = p[1];
    h.year = static_cast<int16_t>(p[2] | p[3] << 8);
    h.month = static_cast<int16_t>(p[4] | p[5] << 8);
    h.day = static_cast<int16_t>(p[6] | p[7] << 8);
    out->push_back(h);
    pos += 8;
  }
  // False still leaves the entries read so far in out. With 20 bytes and a count of 3, (20 - 4) /
  // 8 = 2 entries are returned.
  return out->size() == count;
}

std::vector<uint8_t> FormatHolidayFile(const std::vector<HolidayEntry>& list) {
  std::vector<uint8_t> out;
  uint32_t n = static_cast<uint32_t>(list.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  for (const HolidayEntry& h : list) {
    // The cast keeps the bit pattern of the signed fields, which ParseHolidayFile casts back. Year
    // 2024 is 0x07E8 and is stored as E8 07.
    const uint16_t words[3] = {static_cast<uint16_t>(h.year), static_cast<uint16_t>(h.month),
                               static_cast<uint16_t>(h.day)};
    out.push_back(h.type);
    out.push_back(0);
    for (uint16_t w : words) {
      out.push_back(static_cast<uint8_t>(w & 0xff));
      out.push_back(static_cast<uint8_t>(w >> 8));
    }
  }
  return out;
}

// Four Chinese locale ids share one language; a null id and any id not listed here fall back to
// English.
int LanguageOfLocaleId(const char* id) {
  if (!id) return kLangEnglish;
  if (std::strcmp(id, "0412") == 0) return kLangKorean;
  if (std::strcmp(id, "0404") == 0 || std::strcmp(id, "0804") == 0 || std::strcmp(id, "0c04") == 0 ||
      std::strcmp(id, "1004") == 0)
    return kLangChinese;
  if (std::strcmp(id, "0411") == 0) return kLangJapanese;
  return kLangEnglish;
}

const char* LanguageFileName(int index) {
  switch (index) {
    case kLangKorean:
      return "Lumivexlang_kr.ini";
    case kLangChinese:
      return "Lumivexlang_ch.ini";
    case kLangJapanese:
      return "Lumivexlang_jp.ini";
    default:
      return "Lumivexlang_en.ini";
  }
}
