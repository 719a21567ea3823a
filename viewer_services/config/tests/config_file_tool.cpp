// Test tool for the configuration file under Wine. Run from a folder of its
// own (the program folder decides where "Info\NVRConfigData.ini" is):
//   save              write the fixed store below with SaveViewerConfig(-1)
//   save16 GEN        load, then give every setting and 16 cameras with full
//                     schedules values of generation GEN, SaveViewerConfig(-1)
//   dump              SelectLanguage + LoadViewerConfig, print the store as JSON
//   resave            load, then SaveViewerConfig(-1)
//   merge SRC DST     load, CopyCameraSettings(SRC, DST), save the target
//   lang LIST         SelectLanguage, then for each line "section<TAB>key<TAB>
//                     default" of LIST print the text (as UTF-8) in JSON
// Prints "result N" for the calls that answer one.
#include "viewer_services/config/viewer_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A text of the active code page as UTF-8.
std::string AnsiToUtf8(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string u(m, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &u[0], m, nullptr, nullptr);
  u.resize(m > 0 ? m - 1 : 0);
  return u;
}

void Fill(ViewerConfig* c) {
  c->AlarmDuration = 3;
  c->AlarmInterval = 25;
  c->AlarmType = 5;
  c->LogItems = 63;
  c->Overwrite = 0;
  c->LensCoefficient = -1.18e-06;
  c->Quotas[2] = 500000000000ull;  // C:
  c->Quotas[25] = 4294967296ull;   // Z:
  c->Layout = 1;
  c->Holidays = {{0, 0, 2026, 10, 26}, {1, 0, 2027, 0, 0}, {2, 0, 2026, 10, 0}};

  CameraRecord a;
  a.MAC = "00aabbccdd01";
  a.IP = "127.0.0.20";
  a.Port = 50001;
  a.HTTPPort = 8080;
  a.ID = "admin";
  a.PWD = "1234";
  a.Name = "Lobby";
  uint8_t row[kScheduleHours] = {2, 2, 4, 4};
  row[23] = 2;
  std::memcpy(a.Schedule[0], row, sizeof row);
  for (int h = 0; h < kScheduleHours; ++h) a.Schedule[7][h] = h % 2 ? RecordMotion : RecordContinuous;
  a.PreRectime = 5;
  a.PostRectime = 20;
  c->AddConnectedCamera(a);

  CameraRecord b;
  b.MAC = "00AABBCCDD02";
  b.IP = "127.0.0.21";
  b.ID = "operator";
  b.PWD = "";
  b.Name = "evil\r\nPWD=injected\r\n[Cam 5]\r\nMAC=001122334455";
  c->AddConnectedCamera(b);

  CameraRecord d;
  d.MAC = "00AABBCCDD03";
  d.IP = "127.0.0.22";
  d.ID = "abcdefghijklmnopqrst";  // cut to 15 characters
  d.Name = std::string(200, 'N') + "..\\..\\";
  c->AddConnectedCamera(d);

  c->AssignLayoutSlot(0, "00AABBCCDD02");
  c->AssignLayoutSlot(5, "00AABBCCDD01");
}

// Generation `gen` of a full configuration: every general setting, the
// layout and all 16 cameras (each with 8 rows of many runs) differ between
// generations; the holidays stay.
void Fill16(ViewerConfig* c, int gen) {
  c->AlarmDuration = gen;
  c->AlarmInterval = 10 + gen;
  c->AlarmType = gen % 8;
  c->LogItems = 63 - gen % 32;
  c->Overwrite = gen % 2;
  c->LensCoefficient = gen % 2 ? -7e-07 : -1.18e-06;
  c->Quotas[2] = 1000000000ull * static_cast<unsigned>(gen);  // C: only; other drives stay unused
  c->Layout = gen % 9;
  c->Holidays = {{0, 0, 2026, 12, 25}, {1, 0, 2027, 0, 0}};
  for (int i = 0; i < kMaxCameras; ++i) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "00AABBCCDD%02X", i);
    CameraRecord fresh;
    fresh.MAC = mac;
    c->AddConnectedCamera(fresh);
    CameraRecord* cam = c->FindCameraByMac(mac);
    if (!cam) continue;
    cam->IP = "127.0.0." + std::to_string(20 + i);
    cam->Port = 50000 + gen;
    cam->HTTPPort = 8000 + gen;
    cam->ID = "user" + std::to_string(gen);
    cam->PWD = "pw" + std::to_string(gen) + "-" + std::to_string(i);
    cam->Name = "generation " + std::to_string(gen) + " camera " + std::to_string(i);
    static const uint8_t kTypes[3] = {RecordNone, RecordMotion, RecordContinuous};
    for (int r = 0; r < kScheduleRows; ++r)
      for (int h = 0; h < kScheduleHours; ++h) cam->Schedule[r][h] = kTypes[(h + r + i + gen) % 3];
    cam->PreRectime = static_cast<uint16_t>(gen % 21);
    cam->PostRectime = static_cast<uint16_t>(10 + gen % 11);
  }
  for (int slot = 0; slot < kLayoutSlots; ++slot) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "00AABBCCDD%02X", (slot + gen) % kMaxCameras);
    c->AssignLayoutSlot(slot, mac);
  }
}

void Dump(ViewerConfig& c) {
  DWORD info = GetFileAttributesA((GetProgramDir() + "Info").c_str());
  std::printf("{\"info_hidden\": %s,\n",
              info != INVALID_FILE_ATTRIBUTES && (info & FILE_ATTRIBUTE_HIDDEN) ? "true" : "false");
  std::printf(" \"lang\": %d, \"font\": %d, \"layout\": %d, \"force\": %d, \"rotation\": %d,\n", c.LanguageIndex,
              c.FontHeightReduction, c.Layout, c.ForceRecording, c.RotationInterval);
  std::printf(" \"alarm\": [%d, %d, %d], \"log\": %d, \"overwrite\": %d, \"lens\": %.3g,\n", c.AlarmDuration,
              c.AlarmInterval, c.AlarmType, c.LogItems, c.Overwrite, c.LensCoefficient);
  std::printf(" \"quotas\": [");
  for (int i = 0; i < kQuotaSlots; ++i) std::printf("%s\"%llu\"", i ? ", " : "", (unsigned long long)c.Quotas[i]);
  std::printf("],\n \"slots\": [");
  for (int i = 0; i < kLayoutSlots; ++i) std::printf("%s%s", i ? ", " : "", Json(c.GetLayoutSlot(i)).c_str());
  std::printf("],\n \"holidays\": [");
  for (size_t i = 0; i < c.Holidays.size(); ++i) {
    const HolidayEntry& h = c.Holidays[i];
    std::printf("%s[%d, %d, %d, %d]", i ? ", " : "", h.type, h.year, h.month, h.day);
  }
  std::printf("],\n \"cameras\": [");
  for (int i = 0; i < c.GetCameraCount(); ++i) {
    const CameraRecord* r = c.GetCameraAt(i);
    std::printf("%s\n  {\"key\": %d, \"mac\": %s, \"ip\": %s, \"port\": %d, \"http\": %d, \"id\": %s, \"pwd\": %s,",
                i ? "," : "", r->Key, Json(r->MAC).c_str(), Json(r->IP).c_str(), r->Port, r->HTTPPort,
                Json(r->ID).c_str(), Json(r->PWD).c_str());
    std::printf(" \"name\": %s, \"pre\": %d, \"post\": %d, \"schedule\": [", Json(r->Name).c_str(), r->PreRectime,
                r->PostRectime);
    for (int row = 0; row < kScheduleRows; ++row) {
      std::string cells;
      for (int h = 0; h < kScheduleHours; ++h) cells += static_cast<char>('0' + r->Schedule[row][h]);
      std::printf("%s\"%s\"", row ? ", " : "", cells.c_str());
    }
    std::printf("]}");
  }
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string cmd = argv[1];
  ViewerConfig c;
  if (cmd == "save") {
    c.LoadViewerConfig();
    Fill(&c);
    std::printf("result %d\n", c.SaveViewerConfig(-1));
  } else if (cmd == "save16" && argc == 3) {
    c.LoadViewerConfig();
    // The settings change in memory only; the save alone writes the file.
    c.SetProfileFile(nullptr);
    Fill16(&c, std::atoi(argv[2]));
    c.SetProfileFile(PrivateProfileFile());
    std::printf("result %d\n", c.SaveViewerConfig(-1));
  } else if (cmd == "dump") {
    c.SelectLanguage();
    c.LoadViewerConfig();
    Dump(c);
  } else if (cmd == "resave") {
    c.LoadViewerConfig();
    std::printf("result %d\n", c.SaveViewerConfig(-1));
  } else if (cmd == "merge" && argc == 4) {
    c.LoadViewerConfig();
    int src = std::atoi(argv[2]), dst = std::atoi(argv[3]);
    int r = c.CopyCameraSettings(src, dst);
    int index = -1;
    for (int i = 0; i < c.GetCameraCount(); ++i)
      if (c.GetCameraKey(i) == dst) index = i;
    std::printf("result %d %d\n", r, index >= 0 ? c.SaveViewerConfig(index) : -1);
  } else if (cmd == "lang" && argc == 3) {
    c.SelectLanguage();
    std::printf("{\"lang\": %d, \"font\": %d, \"texts\": [", c.LanguageIndex, c.FontHeightReduction);
    FILE* list = std::fopen(argv[2], "rb");
    if (!list) return 3;
    char line[2048];
    bool first = true;
    while (std::fgets(line, sizeof line, list)) {
      line[std::strcspn(line, "\r\n")] = '\0';
      char* key = std::strchr(line, '\t');
      char* def = key ? std::strchr(key + 1, '\t') : nullptr;
      if (!def) continue;
      *key++ = '\0';
      *def++ = '\0';
      std::printf("%s%s", first ? "" : ", ", Json(AnsiToUtf8(c.GetLangString(line, key, def))).c_str());
      first = false;
    }
    std::fclose(list);
    std::printf("]}\n");
  } else {
    return 2;
  }
  return 0;
}
