// The configuration file, the holiday file and the language texts, through
// the Win32 private-profile and file interfaces.
#include "config_format.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "viewer_config.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace cf = config_format;

namespace {

void Diagnostic(const char* text) { OutputDebugStringA(text); }

class Win32ProfileFile : public ProfileFile {
 public:
  bool WriteString(const std::string& path, const char* section, const char* key, const std::string& value) override {
    return WritePrivateProfileStringA(section, key, ProfileSafeValue(value).c_str(), path.c_str()) != 0;
  }
  bool DeleteSection(const std::string& path, const char* section) override {
    return WritePrivateProfileStringA(section, nullptr, nullptr, path.c_str()) != 0;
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
  bool WriteSection(const std::string& path, const char* section, const Entries& entries) override {
    std::string block;
    for (const auto& e : entries) {
      block += ProfileSafeValue(e.first);
      block += '=';
      block += ProfileSafeValue(e.second);
      block += '\0';
    }
    block += '\0';
    return WritePrivateProfileSectionA(section, block.data(), path.c_str()) != 0;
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
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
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

// Written beside the target and moved over it, so that a failed write never
// leaves a cut-short file in place of the old one.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::string tmp = path + ".new";
  HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) && put == data.size();
  ok = CloseHandle(h) && ok;
  if (!ok || !MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(tmp.c_str());
    return false;
  }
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
  return ReplaceFile(path, FormatHolidayFile(list));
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
    case 0: LensCoefficient = -7e-07; break;
    case 1: LensCoefficient = 0.0; break;
    case 2: LensCoefficient = -1.18e-06; break;
    default: break;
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
      // Rewritten whole under its new number: nothing is cut short and runs
      // left over from older saves are dropped.
      std::string target = SectionName(cam->Key);
      cf::Entries rebuilt = cf::CameraSection(*cam, id_text, pwd_text);
      if (profile_->WriteSection(ini, target.c_str(), rebuilt)) profile_->DeleteSection(ini, section.c_str());
    }
    loaded.push_back(std::move(cam));
  }
  {
    Lock l(lock_);
    cameras_ = std::move(loaded);
    if (static_cast<int>(cameras_.size()) != wanted) WriteCameraCountLocked();
  }
  return 1;
}

int NVRConfigData::SaveCameraLocked(const CameraRecord& cam, bool* credentials_kept) {
  std::string section = SectionName(cam.Key);
  std::string id_text, pwd_text;
  if (!cf::EncipherCredentials(cam.ID, cam.PWD, &id_text, &pwd_text)) {
    // No key: the stored texts stay as they are, and nothing goes out plain.
    id_text = profile_->ReadString(IniPath, section.c_str(), "ID", "");
    pwd_text = profile_->ReadString(IniPath, section.c_str(), "PWD", "");
    *credentials_kept = true;
  }
  return profile_->WriteSection(IniPath, section.c_str(), cf::CameraSection(cam, id_text, pwd_text)) ? 1 : 0;
}

int NVRConfigData::SaveConfig(int index) {
  if (!profile_ || IniPath.empty()) return 0;
  const std::string& ini = IniPath;
  bool ok = true, kept = false;
  SharedLock l(lock_);
  profile_->WriteString(ini, "General", "ConnCamCount", std::to_string(cameras_.size()));
  if (index == -1) {
    profile_->WriteString(ini, "General", "AlarmDuration", std::to_string(AlarmDuration));
    profile_->WriteString(ini, "General", "Overwrite", std::to_string(Overwrite));
    profile_->WriteString(ini, "General", "AlarmInterval", std::to_string(AlarmInterval));
    profile_->WriteString(ini, "General", "AlarmType", std::to_string(AlarmType));
    profile_->WriteString(ini, "General", "LogItems", std::to_string(LogItems));
    profile_->WriteString(ini, "General", "Rectification", std::to_string(RectificationOf(LensCoefficient)));
    for (int i = 0; i < kQuotaSlots; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Storage%d", i);
      profile_->WriteString(ini, "General", key, cf::FormatU64(Quotas[i]));
    }
    if (!SaveHolidayFile(HolidayFilePath(), Holidays)) {
      Diagnostic("[Config] holiday file not written\n");
      ok = false;
    }
    for (const auto& cam : cameras_) ok = SaveCameraLocked(*cam, &kept) && ok;
  } else if (index >= 0 && index < static_cast<int>(cameras_.size())) {
    ok = SaveCameraLocked(*cameras_[index], &kept) != 0;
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
  if (index == -1 && profile_ && !IniPath.empty()) {
    ProfileFile::Entries layout;
    for (int i = 0; i < kLayoutSlots; ++i) layout.emplace_back(std::to_string(i), GetLayoutSlot(i));
    profile_->WriteSection(IniPath, "Layout", layout);
    profile_->WriteString(IniPath, "General", "Layout", std::to_string(Layout));
  }
  return SaveConfig(index);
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
