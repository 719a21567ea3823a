// The configuration file, the holiday file and the language texts, through
// the Win32 private-profile and file interfaces. The configuration file is
// read through the private-profile interface and written whole: its new
// text is built in memory from the present file and the save's changes,
// written to a new file beside it, flushed, and moved over the old file in
// one step, as the holiday file is. A crash or a full disk at any moment
// leaves the old file or the new one, never a part of either.
//
// Threads: the user-interface thread; nothing here keeps state between
// calls.
#include "config_format.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "viewer_config.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace cf = config_format;

namespace {

void Diagnostic(const char* text) { OutputDebugStringA(text); }

// The steps of a whole-file replace, named in the diagnostic of a failure.
enum ReplacePhase { kPhaseCheckTarget, kPhaseCreate, kPhaseWrite, kPhaseFlush, kPhaseClose, kPhaseMove };
const char* const kReplacePhaseNames[] = {"check of the old file", "create", "write", "flush", "close", "move"};

bool WriteAll(HANDLE h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size), put = 0;
    if (!WriteFile(h, p, chunk, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    p += put;
    size -= put;
  }
  return true;
}

// Replaces the file at path with these bytes in one step: they go to
// "<path>.new" in the same folder, which is flushed and then moved over the
// old file. On any failure the old file stays as it was, the new one is
// removed, and the answer is false (GetLastError tells why). A read-only old
// file is never replaced, as the platform refuses to on Windows.
bool ReplaceWholeFile(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".new";
  ReplacePhase phase = kPhaseCheckTarget;
  DWORD attrs = GetFileAttributesA(path.c_str());
  bool ok = attrs == INVALID_FILE_ATTRIBUTES || !(attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
  if (!ok) SetLastError(ERROR_ACCESS_DENIED);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (ok) {
    phase = kPhaseCreate;
    h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ok = h != INVALID_HANDLE_VALUE;
  }
  const bool created = ok;
  if (ok) {
    phase = kPhaseWrite;
    ok = WriteAll(h, data, size);
  }
  if (ok) {
    phase = kPhaseFlush;
    ok = FlushFileBuffers(h) != 0;
  }
  if (created) {
    DWORD err = GetLastError();
    BOOL closed = CloseHandle(h);
    if (ok && !closed) {
      phase = kPhaseClose;
      ok = false;
    } else if (!ok) {
      SetLastError(err);
    }
  }
  if (ok) {
    phase = kPhaseMove;
    ok = MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) {
    DWORD err = GetLastError();
    if (created) DeleteFileA(tmp.c_str());
    char msg[MAX_PATH + 128];
    std::snprintf(msg, sizeof msg, "[Config] %s not replaced: %s failed (error %lu)\n", path.c_str(),
                  kReplacePhaseNames[phase], static_cast<unsigned long>(err));
    Diagnostic(msg);
    SetLastError(err);
  }
  return ok;
}

// The text of a profile file as the active code page, as the private-profile
// interface reads it: a file that starts with a UTF-16 or UTF-8 byte-order
// mark is converted. A missing file is an empty text; false when the file
// is there and cannot be read whole, so that it is never replaced by what
// little was read of it.
bool ReadProfileText(const std::string& path, std::string* text) {
  text->clear();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
  }
  LARGE_INTEGER size;
  const LONGLONG kCap = 64ll << 20;
  bool ok = GetFileSizeEx(h, &size) && size.QuadPart <= kCap;
  std::string raw;
  if (ok) {
    raw.resize(static_cast<size_t>(size.QuadPart));
    DWORD total = 0;
    while (ok && total < raw.size()) {
      DWORD got = 0;
      ok = ReadFile(h, &raw[total], static_cast<DWORD>(raw.size() - total), &got, nullptr) && got > 0;
      total += got;
    }
  }
  CloseHandle(h);
  if (!ok) return false;

  std::wstring wide;
  if (raw.size() >= 2 && (static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE)) {
    wide.assign(reinterpret_cast<const wchar_t*>(raw.data() + 2), (raw.size() - 2) / 2);
  } else if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE &&
             static_cast<unsigned char>(raw[1]) == 0xFF) {
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
      wide += static_cast<wchar_t>(static_cast<unsigned char>(raw[i]) << 8 | static_cast<unsigned char>(raw[i + 1]));
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    int n = MultiByteToWideChar(CP_UTF8, 0, raw.data() + 3, static_cast<int>(raw.size() - 3), nullptr, 0);
    wide.assign(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, raw.data() + 3, static_cast<int>(raw.size() - 3), &wide[0], n);
  } else {
    *text = std::move(raw);
    return true;
  }
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  text->assign(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &(*text)[0], n, nullptr, nullptr);
  return true;
}

class Win32ProfileFile : public ProfileFile {
 public:
  bool Write(const std::string& path, const ProfileChanges& changes) override {
    std::string text;
    if (!ReadProfileText(path, &text)) {
      Diagnostic("[Config] configuration file unreadable: not replaced\n");
      return false;
    }
    const std::string out = cf::ApplyProfileChanges(text, changes);
    return ReplaceWholeFile(path, out.data(), out.size());
  }
  bool ReadSection(const std::string& path, const char* section, Entries* entries) override {
    entries->clear();
    // The result is cut short (size - 2) when the buffer is too small: grow
    // until the whole section fits.
    std::vector<char> buf(8192);
    DWORD n = 0;
    for (;;) {
      n = GetPrivateProfileSectionA(section, buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
      if (n < buf.size() - 2 || buf.size() >= (64u << 20)) break;
      buf.resize(buf.size() * 2);
    }
    if (n == 0) return false;
    const char* p = buf.data();
    const char* end = buf.data() + n;
    while (p < end && *p) {
      size_t len = std::strlen(p);
      const char* eq = static_cast<const char*>(std::memchr(p, '=', len));
      if (eq)
        entries->emplace_back(std::string(p, eq - p), std::string(eq + 1, p + len - eq - 1));
      else
        entries->emplace_back(std::string(p, len), std::string());
      p += len + 1;
    }
    return true;
  }
  std::string ReadString(const std::string& path, const char* section, const char* key, const char* def) override {
    char buf[512];
    GetPrivateProfileStringA(section, key, def, buf, sizeof buf, path.c_str());
    return buf;
  }
  int ReadInt(const std::string& path, const char* section, const char* key, int def) override {
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, path.c_str()));
  }
};

bool ReadWholeFile(const std::string& path, size_t cap, std::vector<uint8_t>* out) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  out->assign(cap, 0);
  DWORD total = 0;
  while (total < cap) {
    DWORD got = 0;
    if (!ReadFile(h, out->data() + total, static_cast<DWORD>(cap - total), &got, nullptr) || got == 0) break;
    total += got;
  }
  CloseHandle(h);
  out->resize(total);
  return true;
}

std::string SectionName(int key) {
  char name[32];
  std::snprintf(name, sizeof name, "Cam %d", key);
  return name;
}

int RectificationOf(double coefficient) {
  if (coefficient == -7e-07) return 0;
  if (coefficient == -1.18e-06) return 2;
  return 1;
}

}  // namespace

ProfileFile* PrivateProfileFile() {
  static Win32ProfileFile file;
  return &file;
}

std::string GetProgramDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return std::string();
  std::string dir(path, n);
  size_t cut = dir.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
}

std::string HolidayFilePath() {
  char dir[MAX_PATH];
  UINT n = GetWindowsDirectoryA(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return std::string();
  std::string path(dir, n);
  if (path.back() != '\\') path += '\\';
  return path + "Zarvoholiday.txt";
}

bool LoadHolidayFile(const std::string& path, std::vector<HolidayEntry>* out) {
  std::vector<uint8_t> data;
  out->clear();
  if (!ReadWholeFile(path, 4 + 8 * static_cast<size_t>(kHolidayFileMaxEntries), &data)) return false;
  if (!ParseHolidayFile(data.data(), data.size(), out)) Diagnostic("[Holiday] file shorter than its count\n");
  return true;
}

bool SaveHolidayFile(const std::string& path, const std::vector<HolidayEntry>& list) {
  const std::vector<uint8_t> data = FormatHolidayFile(list);
  return ReplaceWholeFile(path, data.data(), data.size());
}

// ---- NVRConfigData ------------------------------------------------------------

int NVRConfigData::LoadConfig() {
  if (!profile_) return 0;
  const std::string& ini = IniPath;
  int wanted = profile_->ReadInt(ini, "General", "ConnCamCount", GetCameraCount());
  if (wanted > kMaxCameras) wanted = kMaxCameras;
  if (wanted < 0) wanted = 0;
  AlarmDuration = profile_->ReadInt(ini, "General", "AlarmDuration", 0);
  Overwrite = profile_->ReadInt(ini, "General", "Overwrite", 1);
  AlarmInterval = profile_->ReadInt(ini, "General", "AlarmInterval", 10);
  AlarmType = profile_->ReadInt(ini, "General", "AlarmType", 0);
  LogItems = profile_->ReadInt(ini, "General", "LogItems", 0);
  switch (profile_->ReadInt(ini, "General", "Rectification", 1)) {
    case 0:
      LensCoefficient = -7e-07;
      break;
    case 1:
      LensCoefficient = 0.0;
      break;
    case 2:
      LensCoefficient = -1.18e-06;
      break;
    default:
      break;
  }
  LoadHolidayFile(HolidayFilePath(), &Holidays);
  for (int i = 0; i < kQuotaSlots; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Storage%d", i);
    Quotas[i] = cf::ParseU64(profile_->ReadString(ini, "General", key, "0"));
    if (Quotas[i] != 0) {
      char folder[32];
      std::snprintf(folder, sizeof folder, "%c:\\__ZRVREC__", 'A' + i);
      CreateDirectoryA(folder, nullptr);
    }
  }

  std::vector<std::unique_ptr<CameraRecord>> loaded;
  ProfileChanges renumbered;
  for (int n = 0; n < 1000 && static_cast<int>(loaded.size()) < wanted; ++n) {
    std::string section = SectionName(n);
    ProfileFile::Entries entries;
    if (!profile_->ReadSection(ini, section.c_str(), &entries)) continue;
    auto cam = std::make_unique<CameraRecord>();
    std::string id_text, pwd_text;
    if (!cf::ParseCameraSection(entries, cam.get(), &id_text, &pwd_text)) continue;
    bool duplicate = false;
    for (const auto& c : loaded) duplicate = duplicate || c->MAC == cam->MAC;
    if (duplicate) continue;  // one camera, one record
    cam->Key = static_cast<int>(loaded.size());
    if (!cf::DecipherCredentials(id_text, pwd_text, &cam->ID, &cam->PWD))
      Diagnostic("[Config] no credential key: camera credentials not loaded\n");
    if (n != cam->Key) {
      // Rewritten whole under its new number: runs left over from older
      // saves are dropped. All moves and the count go in one write.
      renumbered.ReplaceSection(SectionName(cam->Key), cf::CameraSection(*cam, id_text, pwd_text));
      renumbered.DeleteSection(section);
    }
    loaded.push_back(std::move(cam));
  }
  {
    Lock l(lock_);
    cameras_ = std::move(loaded);
    if (static_cast<int>(cameras_.size()) != wanted) AddCameraCountLocked(&renumbered);
  }
  if (!WriteChanges(renumbered)) Diagnostic("[Config] renumbered camera sections not written\n");
  return 1;
}

void NVRConfigData::AddCameraLocked(const CameraRecord& cam, ProfileChanges* changes, bool* credentials_kept) const {
  std::string section = SectionName(cam.Key);
  std::string id_text, pwd_text;
  if (!cf::EncipherCredentials(cam.ID, cam.PWD, &id_text, &pwd_text)) {
    // No key: the stored texts stay as they are, and nothing goes out plain.
    id_text = profile_->ReadString(IniPath, section.c_str(), "ID", "");
    pwd_text = profile_->ReadString(IniPath, section.c_str(), "PWD", "");
    *credentials_kept = true;
  }
  changes->ReplaceSection(section, cf::CameraSection(cam, id_text, pwd_text));
}

int NVRConfigData::SaveConfig(int index) { return SaveWith(index, ProfileChanges()); }

int NVRConfigData::SaveWith(int index, const ProfileChanges& first) {
  if (!profile_ || IniPath.empty()) return 0;
  ProfileChanges changes = first;
  bool kept = false;
  {
    SharedLock l(lock_);
    AddCameraCountLocked(&changes);
    if (index == -1) {
      changes.SetKey("General", "AlarmDuration", std::to_string(AlarmDuration));
      changes.SetKey("General", "Overwrite", std::to_string(Overwrite));
      changes.SetKey("General", "AlarmInterval", std::to_string(AlarmInterval));
      changes.SetKey("General", "AlarmType", std::to_string(AlarmType));
      changes.SetKey("General", "LogItems", std::to_string(LogItems));
      changes.SetKey("General", "Rectification", std::to_string(RectificationOf(LensCoefficient)));
      for (int i = 0; i < kQuotaSlots; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Storage%d", i);
        changes.SetKey("General", key, cf::FormatU64(Quotas[i]));
      }
      for (const auto& cam : cameras_) AddCameraLocked(*cam, &changes, &kept);
    } else if (index >= 0 && index < static_cast<int>(cameras_.size())) {
      AddCameraLocked(*cameras_[index], &changes, &kept);
    }
  }
  bool ok = profile_->Write(IniPath, changes);
  if (!ok) Diagnostic("[Config] configuration file not written; the old file is kept\n");
  if (index == -1 && !SaveHolidayFile(HolidayFilePath(), Holidays)) {
    Diagnostic("[Config] holiday file not written\n");
    ok = false;
  }
  if (kept) Diagnostic("[Config] no credential key: stored credentials kept\n");
  return ok && !kept ? 1 : 0;
}

// ---- ViewerConfig ----------------------------------------------------------------

int ViewerConfig::LoadViewerConfig() {
  std::string dir = GetProgramDir() + "Info";
  if (GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryA(dir.c_str(), nullptr);
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  CredentialKeySetPath((dir + "\\" CREDENTIAL_KEY_FILE_NAME).c_str());
  IniPath = dir + "\\NVRConfigData.ini";
  HANDLE h = CreateFileA(IniPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(h);
  if (!profile_) return 1;
  {
    Lock l(lock_);
    for (int i = 0; i < kLayoutSlots; ++i) {
      char buf[255];
      GetPrivateProfileStringA("Layout", std::to_string(i).c_str(), "", buf, sizeof buf, IniPath.c_str());
      std::string mac;
      slots_[i] = NormalizeMac(buf, &mac) ? mac : std::string();
    }
  }
  Layout = profile_->ReadInt(IniPath, "General", "Layout", 8);
  ForceRecording = profile_->ReadInt(IniPath, "General", "ForceRecording", 0);
  RotationInterval = profile_->ReadInt(IniPath, "General", "RotationInterval", RotationInterval);
  LoadConfig();
  return 1;
}

int ViewerConfig::SaveViewerConfig(int index) {
  // The layout goes into the same single write as the rest of the save.
  ProfileChanges layout;
  if (index == -1) {
    ProfileFile::Entries slots;
    for (int i = 0; i < kLayoutSlots; ++i) slots.emplace_back(std::to_string(i), GetLayoutSlot(i));
    layout.ReplaceSection("Layout", std::move(slots));
    layout.SetKey("General", "Layout", std::to_string(Layout));
  }
  return SaveWith(index, layout);
}

int DetectLanguage(int* font_reduction) {
  char id[16] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_ILANGUAGE, id, sizeof id) == 0) id[0] = '\0';
  int lang = LanguageOfLocaleId(id);
  if (font_reduction) *font_reduction = lang == kLangEnglish ? 2 : 4;
  return lang;
}

int ViewerConfig::SelectLanguage() {
  if (LanguageIndex == -1) LanguageIndex = DetectLanguage(&FontHeightReduction);
  LanguagePath = GetProgramDir() + LanguageFileName(LanguageIndex);
  return 1;
}

std::string ViewerConfig::GetLangString(const char* section, const char* key, const char* def) const {
  char buf[512];
  GetPrivateProfileStringA(section, key, def ? def : "", buf, sizeof buf, LanguagePath.c_str());
  std::string text;
  for (const char* p = buf; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      text += '\n';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}
