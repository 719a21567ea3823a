// Speed of the configuration file under Wine: 16 cameras with full
// alternating schedules (192 runs each), saved and loaded the store's way
// (one section write or read per camera) and key by key through the
// private-profile calls, plus language text look-ups. Prints times and
// ratios; run it from a folder of its own:  wine config_file_bench.exe
#include "viewer_services/config/config_format.h"
#include "viewer_services/config/viewer_config.h"

#include <cstdio>
#include <string>

namespace cf = config_format;

namespace {

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

void Fill(NVRConfigData* s) {
  for (int i = 0; i < kMaxCameras; ++i) {
    CameraRecord c;
    char mac[16];
    std::snprintf(mac, sizeof mac, "00AABBCCDD%02X", i);
    c.MAC = mac;
    c.IP = "127.0.0." + std::to_string(20 + i);
    c.Name = "Camera " + std::to_string(i);
    for (int r = 0; r < kScheduleRows; ++r)
      for (int h = 0; h < kScheduleHours; ++h) c.Schedule[r][h] = (h + r) % 2 ? RecordMotion : RecordContinuous;
    s->AddConnectedCamera(c);
  }
}

// The save as one write per key.
void SaveKeyByKey(const NVRConfigData& s, const char* ini) {
  for (int i = 0; i < s.GetCameraCount(); ++i) {
    const CameraRecord* c = s.GetCameraAt(i);
    std::string sec = "Cam " + std::to_string(c->Key);
    WritePrivateProfileStringA(sec.c_str(), "IP", c->IP.c_str(), ini);
    WritePrivateProfileStringA(sec.c_str(), "MAC", c->MAC.c_str(), ini);
    WritePrivateProfileStringA(sec.c_str(), "Port", std::to_string(c->Port).c_str(), ini);
    WritePrivateProfileStringA(sec.c_str(), "HTTPPort", std::to_string(c->HTTPPort).c_str(), ini);
    WritePrivateProfileStringA(sec.c_str(), "Name", c->Name.c_str(), ini);
    for (int r = 0; r < kScheduleRows; ++r) {
      auto runs = cf::RowToRuns(c->Schedule[r]);
      for (size_t k = 0; k < runs.size(); ++k) {
        uint8_t b[6] = {runs[k].type, 0, static_cast<uint8_t>(runs[k].first), 0, static_cast<uint8_t>(runs[k].end), 0};
        char key[32];
        std::snprintf(key, sizeof key, "%d Rec %.2d", r, static_cast<int>(k));
        WritePrivateProfileStructA(sec.c_str(), key, b, 6, ini);
      }
      char key[32];
      std::snprintf(key, sizeof key, "%d RecCount", r);
      WritePrivateProfileStringA(sec.c_str(), key, std::to_string(runs.size()).c_str(), ini);
    }
  }
}

int LoadKeyByKey(const char* ini) {
  int cells = 0;
  for (int n = 0; n < kMaxCameras; ++n) {
    std::string sec = "Cam " + std::to_string(n);
    char buf[512];
    GetPrivateProfileStringA(sec.c_str(), "MAC", "", buf, sizeof buf, ini);
    GetPrivateProfileStringA(sec.c_str(), "IP", "", buf, sizeof buf, ini);
    GetPrivateProfileIntA(sec.c_str(), "Port", 50001, ini);
    for (int r = 0; r < kScheduleRows; ++r) {
      char key[32];
      std::snprintf(key, sizeof key, "%d RecCount", r);
      int count = GetPrivateProfileIntA(sec.c_str(), key, 0, ini);
      for (int k = 0; k < count; ++k) {
        std::snprintf(key, sizeof key, "%d Rec %.2d", r, k);
        uint8_t b[6];
        if (GetPrivateProfileStructA(sec.c_str(), key, b, 6, ini)) cells += b[4] - b[2];
      }
    }
  }
  return cells;
}

}  // namespace

int main() {
  char dir[MAX_PATH];
  GetCurrentDirectoryA(sizeof dir, dir);
  std::string ours = std::string(dir) + "\\bench_ours.ini", naive = std::string(dir) + "\\bench_naive.ini";
  DeleteFileA(ours.c_str());
  DeleteFileA(naive.c_str());

  ViewerConfig store;
  store.IniPath = ours;
  Fill(&store);
  double t0 = NowMs();
  store.SaveConfig(-1);
  double save_ours = NowMs() - t0;
  t0 = NowMs();
  SaveKeyByKey(store, naive.c_str());
  double save_naive = NowMs() - t0;

  ViewerConfig loaded;
  loaded.IniPath = ours;
  t0 = NowMs();
  loaded.LoadConfig();
  double load_ours = NowMs() - t0;
  t0 = NowMs();
  int cells = LoadKeyByKey(naive.c_str());
  double load_naive = NowMs() - t0;

  ViewerConfig lang;
  lang.SelectLanguage();
  t0 = NowMs();
  for (int i = 0; i < 1000; ++i) lang.GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
  double texts = NowMs() - t0;

  std::printf("cameras loaded: %d, schedule cells read key by key: %d\n", loaded.GetCameraCount(), cells);
  std::printf("save, one section per camera: %8.1f ms\n", save_ours);
  std::printf("save, key by key:             %8.1f ms  (%.1fx)\n", save_naive, save_naive / save_ours);
  std::printf("load, one section per camera: %8.1f ms\n", load_ours);
  std::printf("load, key by key:             %8.1f ms  (%.1fx)\n", load_naive, load_naive / load_ours);
  std::printf("1000 language texts:          %8.1f ms\n", texts);
  DeleteFileA(ours.c_str());
  DeleteFileA(naive.c_str());
  return 0;
}
