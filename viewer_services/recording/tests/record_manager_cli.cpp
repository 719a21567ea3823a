// Drives one RecordManager from commands on standard input, one per line,
// and answers each with one JSON line, so that the Python checks can build
// an archive with their own writer, run the manager over it and read the
// result back with their own reader. The live window and the search panel
// are stand-ins that note what they were asked.
//
//   record_manager_cli --program DIR [--drive X=/unix/folder ...] (maps: native only)
//                      [--quota X=BYTES ...] [--overwrite 0|1] [--logitems N]
//                      [--camera MAC ...] [--recording KEY ...] [--playback-day YYYYMMDD]
//                      [--hold PATH ...]  (a file held open: it cannot be deleted)
//   now YYYYMMDDHHMMSS             the manager's clock
//   init                           load, measure, choose the drive (no thread)
//   quota X=BYTES ...              the setup window's apply of new quotas
//   state                          quotas, used, remaining, recording drive
//   initthread                     init, and start the storage thread
//   waitgone FOLDER                until the storage thread has deleted a folder
//   stop                           end the storage thread
//   pass                           one storage-thread tick
//   check                          CheckRecordingDrive
//   start KEY TYPE                 RecordStart; answers the path and limits asked of the live window
//   startresult KEY RESULT         the live window's answer to the start
//   done KEY PATH START END TYPE   OnRecordFileDone (START, END as YYYYMMDDHHMMSS or 0)
//   lock STORE                     LockRecord without waiting
//   snapshot PATH W H LAYOUT RAWFILE TIME MS NAME...
#include "viewer_services/recording/record_manager.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media_engine/syslayer/syslayer.h"
#include "tests/support/cli_text.h"
#include "viewer_services/config/viewer_config.h"

namespace {

std::vector<std::string> g_events;

#ifdef LUMIVEX_POSIX
// Natively a file "held open" is one whose deletion the file layer refuses,
// as Windows refuses to delete a file open without delete sharing.
class HeldFiles : public FileWriteGate {
 public:
  std::vector<std::string> held;
  int32_t Admit(const std::string& path, uint32_t, int32_t count) override {
    for (const std::string& h : held)
      if (path == h && count == 0) return -1;
    return count;
  }
};
HeldFiles g_held;
#endif

class FakeLive : public RecordingLiveWindow {
 public:
  std::set<int> recording;
  int StartRecording(int key, const std::string& path, uint8_t type, uint32_t max_bytes,
                     uint32_t max_seconds) override {
    char b[64];
    std::snprintf(b, sizeof b, "\",\"type\":%d,\"max_bytes\":%" PRIu32 ",\"max_seconds\":%" PRIu32, type, max_bytes,
                  max_seconds);
    g_events.push_back("{\"start\":" + std::to_string(key) +
                       ",\"path\":" + Json(path).substr(0, Json(path).size() - 1) + b + "}");
    return 1;
  }
  int StopRecording(int key, int reason) override {
    g_events.push_back("{\"stop\":" + std::to_string(key) + ",\"reason\":" + std::to_string(reason) + "}");
    return 0;  // the stand-in is always between files
  }
  bool IsRecording(int key) override { return recording.count(key) != 0; }
  uint64_t GetRecordFileSize(int) override { return 0; }
};

class FakeHost : public RecordManagerHost {
 public:
  time_t now = 0;
  uint32_t playback_day = 0;
  time_t Now() override { return now; }
  void PostToUiThread(std::function<void()> fn) override { fn(); }
  uint32_t PlaybackDay() override { return playback_day; }
  void ReleaseDeletionDay(int store) override { g_events.push_back("{\"release_day\":" + std::to_string(store) + "}"); }
  void OnRecordingsDeleted() override { g_events.push_back("{\"recordings_deleted\":1}"); }
  void SetUsageBar(int percent) override { usage = percent; }
  void WriteLog(int type, int key, int value) override {
    g_events.push_back("{\"log\":" + std::to_string(type) + ",\"key\":" + std::to_string(key) +
                       ",\"value\":" + std::to_string(value) + "}");
  }
  int usage = -1;
};

std::string Events() {
  std::string o = "[";
  for (size_t i = 0; i < g_events.size(); ++i) o += (i ? "," : "") + g_events[i];
  g_events.clear();
  return o + "]";
}

}  // namespace

int main(int argc, char** argv) {
  ViewerConfig config;
  FakeLive live;
  FakeHost host;
  std::string program;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::string val = argv[i + 1];
    if (opt == "--program") {
      program = val;
    } else if (opt == "--drive") {
#ifdef LUMIVEX_POSIX
      SetDriveRoot(val[0] - 'A', val.substr(2));
#endif
    } else if (opt == "--quota") {
      config.Quotas[val[0] - 'A'] = std::strtoull(val.c_str() + 2, nullptr, 10);
    } else if (opt == "--overwrite") {
      config.Overwrite = std::atoi(val.c_str());
    } else if (opt == "--logitems") {
      config.LogItems = std::atoi(val.c_str());
    } else if (opt == "--camera") {
      CameraRecord cam;
      cam.MAC = val;
      cam.IP = "127.0.0.1";
      cam.Name = "cam " + val;
      cam.Connected = 1;
      config.AddConnectedCamera(cam);
    } else if (opt == "--recording") {
      live.recording.insert(std::atoi(val.c_str()));
    } else if (opt == "--hold") {
#ifdef LUMIVEX_WIN32
      // Open without delete sharing, for the life of the driver.
      CreateFileA(val.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
#else
      g_held.held.push_back(val);
      SetFileWriteGate(&g_held);
#endif
    } else if (opt == "--playback-day") {
      host.playback_day = static_cast<uint32_t>(ParseLocalTime(val));
    }
  }
  RecordManager manager(&config, &live, &host, program);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) continue;
    std::string out;
    if (cmd == "now") {
      std::string t;
      in >> t;
      host.now = ParseLocalTime(t);
    } else if (cmd == "quota") {
      std::string q;
      while (in >> q) config.Quotas[q[0] - 'A'] = std::strtoull(q.c_str() + 2, nullptr, 10);
      manager.ApplyQuotas();
    } else if (cmd == "init") {
      manager.Init(false);
    } else if (cmd == "initthread") {
      manager.Init(true);
    } else if (cmd == "stop") {
      manager.Stop();  // the storage thread has ended when this returns
    } else if (cmd == "waitgone") {
      // Until the storage thread has deleted the folder (a minute at most).
      std::string path;
      in >> path;
      int n = 0;
      while (IsFolder(path) && n < 1200) {
        SysSleep(50);
        ++n;
      }
      out = std::string(",\"gone\":") + (IsFolder(path) ? "false" : "true");
    } else if (cmd == "pass") {
      manager.RunStoragePass();
    } else if (cmd == "check") {
      out = ",\"flag\":" + std::to_string(manager.CheckRecordingDrive());
    } else if (cmd == "start") {
      int key = 0, type = 0;
      in >> key >> type;
      out = ",\"result\":" + std::to_string(manager.RecordStart(key, static_cast<uint8_t>(type)));
    } else if (cmd == "startresult") {
      int key = 0, result = 0;
      in >> key >> result;
      manager.OnRecordStartResult(key, result);
    } else if (cmd == "done") {
      int key = 0, type = 0;
      std::string path, s, e;
      in >> key >> path >> s >> e >> type;
      manager.OnRecordFileDone(key, path, ParseLocalTime(s), ParseLocalTime(e), static_cast<uint8_t>(type));
    } else if (cmd == "lock") {
      int s = 0;
      in >> s;
      const bool taken = manager.LockRecord(s, false);
      if (taken) manager.UnlockRecord(s);
      out = std::string(",\"free\":") + (taken ? "true" : "false");
    } else if (cmd == "snapshot") {
      std::string path, raw, t, name;
      int w = 0, h = 0, layout = 0, ms = 0;
      in >> path >> w >> h >> layout >> raw >> t >> ms;
      std::getline(in, name);
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      std::vector<uint8_t> pic;
      if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) pic.insert(pic.end(), buf, buf + n);
        std::fclose(f);
      }
#ifdef LUMIVEX_WIN32
      const int result =
          RecordManager::SaveSnapshot(path, pic.data(), pic.size(), w, h, layout, ParseLocalTime(t), ms, name);
#else
      // No text painter in the native build: the picture and the file format only.
      const int result =
          WriteSnapshotBmp(path, pic.data(), pic.size(), w, h, layout, ParseLocalTime(t), ms, name, nullptr) ? 1 : 0;
#endif
      out = ",\"result\":" + std::to_string(result) + ",\"stamp\":" + Json(SnapshotStamp(ParseLocalTime(t), ms));
    }
    if (cmd == "state" || cmd == "init" || cmd == "pass" || cmd == "check" || cmd == "done" || cmd == "quota" ||
        cmd == "waitgone") {
      char b[96];
      std::snprintf(b, sizeof b, ",\"total\":%" PRId64 ",\"remaining\":%" PRId64 ",\"drive\":%d,\"usage\":%d",
                    manager.TotalQuota(), manager.Remaining(), manager.RecordingDrive(), host.usage);
      out += b;
      out += ",\"used\":{";
      bool first = true;
      for (int d = 0; d < kDriveSlots; ++d) {
        if (!manager.Used(d)) continue;
        char u[48];
        std::snprintf(u, sizeof u, "%s\"%c\":%" PRId64, first ? "" : ",", 'A' + d, manager.Used(d));
        out += u;
        first = false;
      }
      out += "},\"stores\":" + std::to_string(manager.StoreCount());
    }
    std::cout << "{\"cmd\":" << Json(cmd) << out << ",\"events\":" << Events() << "}" << std::endl;
  }
  manager.Stop();
  return 0;
}
