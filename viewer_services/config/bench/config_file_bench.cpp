// Speed of the configuration file under Wine: 16 cameras with full
// alternating schedules (192 runs each), saved the store's way (the whole
// file written once and moved over the old one) against the same save
// through the private-profile calls, one section write per camera and one
// key write per general setting, and key by key; loaded the store's way
// (one section read per camera) and key by key; plus language text
// look-ups. Prints medians of several runs and ratios measured in the same
// run; run it from a folder of its own:  wine config_file_bench.exe
#include "viewer_services/config/config_format.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "viewer_services/config/viewer_config.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cf = config_format;

namespace {

// Ticks divided by their frequency, in milliseconds; only the difference of two calls means
// anything. At 10,000,000 ticks a second, 25,000 ticks are 2.5 ms.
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
    // Twelve hex digits and the terminator fit the 16 bytes. The addresses must differ, because
    // LoadConfig drops a camera whose MAC it has already loaded.
    std::snprintf(mac, sizeof mac, "00AABBCCDD%02X", i);
    c.MAC = mac;
    c.IP = "127.0.0." + std::to_string(20 + i);
    c.Name = "Camera " + std::to_string(i);
    // Neighbouring hours never share a type, so no two merge and each hour becomes a run of its
    // own, the longest form a schedule can take.
    for (int r = 0; r < kScheduleRows; ++r)
      for (int h = 0; h < kScheduleHours; ++h) c.Schedule[r][h] = (h + r) % 2 ? RecordMotion : RecordContinuous;
    s->AddConnectedCamera(c);
  }
}

// Exact comparison works for the two literals themselves; any other coefficient, 0.0 included,
// gives 1.
int RectificationOf(double coefficient) { return coefficient == -7e-07 ? 0 : coefficient == -1.18e-06 ? 2 : 1; }

// The same save through the private-profile calls: one write per general
// key and one section write per camera, each of which rewrites the file.
void SaveBySections(const NVRConfigData& s, const char* ini) {
  const std::pair<const char*, int> general[] = {{"ConnCamCount", s.GetCameraCount()},
                                                 {"AlarmDuration", s.AlarmDuration},
                                                 {"Overwrite", s.Overwrite},
                                                 {"AlarmInterval", s.AlarmInterval},
                                                 {"AlarmType", s.AlarmType},
                                                 {"LogItems", s.LogItems},
                                                 {"Rectification", RectificationOf(s.LensCoefficient)}};
  for (const auto& g : general) WritePrivateProfileStringA("General", g.first, std::to_string(g.second).c_str(), ini);
  // The quotas are unsigned 64-bit and would not fit the int table above, so they are formatted on
  // their own.
  for (int i = 0; i < kQuotaSlots; ++i) {
    std::string key = "Storage" + std::to_string(i);
    WritePrivateProfileStringA("General", key.c_str(), cf::FormatU64(s.Quotas[i]).c_str(), ini);
  }
  for (int i = 0; i < s.GetCameraCount(); ++i) {
    const CameraRecord* c = s.GetCameraAt(i);
    std::string block;
    // Each entry ends in its own NUL, added as a char because a "\0" literal would append nothing.
    // The credential texts are empty, so this path does no enciphering, unlike the store's save.
    for (const auto& e : cf::CameraSection(*c, "", "")) block += e.first + "=" + e.second + '\0';
    // A second NUL in a row ends the list, as in "IP=a", NUL, "Port=1", NUL, NUL; without it the
    // call would not know where the section stops.
    block += '\0';
    WritePrivateProfileSectionA(("Cam " + std::to_string(c->Key)).c_str(), block.data(), ini);
  }
}

// Needs at least one run, or the vector is empty when indexed. With 9 runs it returns the fifth
// smallest time, so a single slow run does not shift the result; an even count gives the upper of
// the two middle times.
template <typename F>
double MedianMs(int runs, F f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    double t0 = NowMs();
    f();
    t.push_back(NowMs() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The save as one write per key.
void SaveKeyByKey(const NVRConfigData& s, const char* ini) {
  // Only the camera sections are written here, none of the general settings.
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
        // Type, first hour and end hour at even offsets with zeros between. The end is exclusive:
        // a run covering hour 5 alone has 5 and 6.
        uint8_t b[6] = {runs[k].type, 0, static_cast<uint8_t>(runs[k].first), 0, static_cast<uint8_t>(runs[k].end), 0};
        char key[32];
        // Row 3, run 7 gives "3 Rec 07"; LoadKeyByKey builds the same name, so the two formats
        // must change together.
        std::snprintf(key, sizeof key, "%d Rec %.2d", r, static_cast<int>(k));
        WritePrivateProfileStructA(sec.c_str(), key, b, 6, ini);
      }
      char key[32];
      std::snprintf(key, sizeof key, "%d RecCount", r);
      // The reader learns from this count how many runs to ask for; without it, it would read
      // none.
      WritePrivateProfileStringA(sec.c_str(), key, std::to_string(runs.size()).c_str(), ini);
    }
  }
}

// Reads what SaveKeyByKey wrote and returns the sum of the run lengths, as evidence that the
// schedules were really read. The other values are fetched for their cost and dropped.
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
        // A run that is missing or fails the platform's check adds nothing. With one-hour runs
        // each success adds 1, so 16 cameras of 192 runs give 3072.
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
  // Full paths, because the private-profile calls look for a bare file name in the Windows folder.
  std::string ours = std::string(dir) + "\\bench_ours.ini", naive = std::string(dir) + "\\bench_naive.ini";
  std::string sections = std::string(dir) + "\\bench_sections.ini";
  // Files left by an earlier run would otherwise be read and merged into the first saves.
  DeleteFileA(ours.c_str());
  DeleteFileA(naive.c_str());
  DeleteFileA(sections.c_str());

  // The running program always has its credential key.
  std::string key = std::string(dir) + "\\bench_key.txt";
  HANDLE kf = CreateFileA(key.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n";
  DWORD put = 0;
  if (kf != INVALID_HANDLE_VALUE) {
    // One byte less than the array, to keep the string's terminator out of the file.
    WriteFile(kf, kKey, sizeof kKey - 1, &put, nullptr);
    CloseHandle(kf);
  }
  // Must come before the first save: without a key SaveConfig keeps the stored credentials and
  // returns 0, which would print the failure below.
  CredentialKeySetPath(key.c_str());
  const int kRuns = 9;
  ViewerConfig store;
  store.IniPath = ours;
  Fill(&store);
  // An index of -1 saves the general settings and all cameras, and also replaces the holiday file,
  // so this time covers two whole-file replacements.
  double save_ours = MedianMs(kRuns, [&] {
    if (store.SaveConfig(-1) != 1) std::printf("the save failed\n");
  });
  // The same work plus the layout section and its key, merged into the one write of the
  // configuration file.
  double save_viewer = MedianMs(kRuns, [&] { store.SaveViewerConfig(-1); });
  // Only the camera count and the first camera change, yet the whole file is still read, rebuilt
  // and replaced; the holiday file is left alone.
  double save_one = MedianMs(kRuns, [&] { store.SaveConfig(0); });
  double save_sections = MedianMs(kRuns, [&] { SaveBySections(store, sections.c_str()); });
  // Timed once, so this figure and the loads below are single samples, not medians.
  double t0 = NowMs();
  SaveKeyByKey(store, naive.c_str());
  double save_naive = NowMs() - t0;

  // A fresh object, so the camera count printed later comes from the file and not from Fill.
  ViewerConfig loaded;
  loaded.IniPath = ours;
  t0 = NowMs();
  // Does more than LoadKeyByKey: it also reads the general settings and the holiday file and
  // deciphers the credentials.
  loaded.LoadConfig();
  double load_ours = NowMs() - t0;
  t0 = NowMs();
  int cells = LoadKeyByKey(naive.c_str());
  double load_naive = NowMs() - t0;

  ViewerConfig lang;
  // Sets the path GetLangString reads from, so it has to come first.
  lang.SelectLanguage();
  t0 = NowMs();
  // Each look-up goes back to the profile call, with no cache in between; an absent text costs a
  // look-up too and gives the default.
  for (int i = 0; i < 1000; ++i) lang.GetLangString("Live", "CamErr_Authfailed", "Authentication failed");
  double texts = NowMs() - t0;

  std::printf("cameras loaded: %d, schedule cells read key by key: %d\n", loaded.GetCameraCount(), cells);
  std::printf("save of 16 cameras, whole file:          %8.1f ms\n", save_ours);
  // Ratios divide by the whole-file time, so 120 ms against 10 ms prints 12.0x and a value above 1
  // means the whole-file way is faster.
  std::printf("  through the platform, one section each: %8.1f ms  (%.1fx the whole-file save)\n", save_sections,
              save_sections / save_ours);
  std::printf("  through the platform, key by key:       %8.1f ms  (%.1fx)\n", save_naive, save_naive / save_ours);
  std::printf("save with the layout (closing), whole file: %5.1f ms\n", save_viewer);
  std::printf("save of one camera, whole file:           %6.1f ms\n", save_one);
  std::printf("load, one section per camera:           %8.1f ms\n", load_ours);
  std::printf("load, key by key:                       %8.1f ms  (%.1fx)\n", load_naive, load_naive / load_ours);
  // The total for 1000 calls, so the number of milliseconds is also the microseconds per text.
  std::printf("1000 language texts:                    %8.1f ms\n", texts);
  DeleteFileA(ours.c_str());
  DeleteFileA(naive.c_str());
  DeleteFileA(sections.c_str());
  DeleteFileA(key.c_str());
  return 0;
}
