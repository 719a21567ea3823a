// Fuzzes the log readers: the input is split at "#SPLIT#" into
// LogCamInfo.ti, the system log of 2009-11-27, the log of camera
// 00AABBCCDD01 for that day and the language text of the recorded event.
// Everything is loaded, paged and exported; texts must stay within their
// fields and no row may come out without its five columns.
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drive numbers count from A: as 0, so 3 is the D: of the program folder given to Init.
constexpr int kDrive = 3;
std::string g_root;

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void RemoveTree() {
  std::string cmd = "rm -rf '" + g_root + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
}

class Host : public EventLogHost {
 public:
  bool FindCamera(int key, LogCamera* out) override {
    if (key != 0) return false;
    out->mac = "00AABBCCDD01";
    out->name = "Front";
    out->ip = "10.0.0.1";
    return true;
  }
  // Only the recorded event's text comes from the input, which puts arbitrary bytes through the
  // code that fills a number into a text.
  std::string GetText(const char* section, const char* key, const char* def) override {
    return std::strcmp(key, "Err_Recorded") == 0 ? recorded : def;
  }
  time_t Now() override { return 1259330709; }  // 2009-11-27 14:05:09 UTC
  std::string recorded;
};

class Rows : public LogRowSink {
 public:
  void Clear() override {}
  void AddRow(int, const std::string* texts, int count) override {
    if (count != 5 || texts[1].empty() || texts[2].size() > 99 || texts[3].size() > 15) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process. UTC is needed because log files are named by local midnight:
  // 1259280000 is midnight of 2009-11-27 only in that zone.
  if (g_root.empty()) {
    setenv("TZ", "UTC", 1);
    tzset();
    char tmpl[] = "/tmp/eventlog-fuzz-XXXXXX";
    g_root = mkdtemp(tmpl);
    SetDriveRoot(kDrive, g_root);
    // Registered after g_root was constructed, so at exit it runs before that string is destroyed.
    std::atexit(RemoveTree);
  }
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  // Cuts at the first three markers at most; a later marker stays in the fourth part as data. The
  // marker is 7 bytes long, so "A#SPLIT#B" gives "A" and "B", and the resize adds two empty parts.
  while (parts.size() < 3) {
    size_t at = all.find("#SPLIT#", start);
    if (at == std::string::npos) break;
    parts.push_back(all.substr(start, at - start));
    start = at + 7;
  }
  parts.push_back(all.substr(start));
  parts.resize(4);

  // Rebuilds the tree for each input, since the writes at the end of a run would otherwise change
  // what the next one reads.
  std::string cmd = "rm -rf '" + g_root + "/prog' && mkdir -p '" + g_root + "/prog/Info/Logs/2009/00AABBCCDD01'";
  if (std::system(cmd.c_str()) != 0) std::abort();
  const std::string logs = g_root + "/prog/Info/Logs";
  Put(logs + "/LogCamInfo.ti", parts[0]);
  Put(logs + "/2009/1259280000.log", parts[1]);
  Put(logs + "/2009/00AABBCCDD01/1259280000.log", parts[2]);

  Host host;
  host.recorded = parts[3];
  EventLog log(&host);
  log.Init("D:\\prog");
  for (const LogCameraInfo& c : log.cameras())
    if (std::strlen(c.name) > 99 || std::strlen(c.ip) > 15 || std::strlen(c.key) != 12) std::abort();
  log.GetLogDays(2009, 11);
  int pages = log.LoadDay(1259280000u, 0xFFFFFFFFu, nullptr);
  Rows rows;
  int prev = 0, next = 0;
  // Each page after the first must come back as the page asked for; page 1 is let off this check.
  for (int p = 1; p <= pages; ++p)
    if (log.FillListPage(&rows, &prev, &next, p) != p && p != 1) std::abort();
  for (int i = 0; i < log.GetEntryCount(); ++i) {
    std::string line = log.GetCsvText(i);
    if (!line.empty() && line.back() != '\n') std::abort();
  }
  log.WriteLog(9, 0, 12345);
  log.WriteLog(0, -1, 0);
  struct stat st;
  // The input may leave a torn entry at the end of the system log. With 13 bytes the new entry
  // belongs at byte 8 and the file ends at 16, so any size that isn't a multiple of 8 means a
  // misplaced write.
  if (stat((logs + "/2009/1259280000.log").c_str(), &st) != 0 || st.st_size % 8 != 0) std::abort();
  return 0;
}
