// Drives one EventLog from commands on standard input, one per line, and
// answers each with one JSON line; the configuration, the language texts
// and the clock are stand-ins set by commands.
//
//   event_log_cli [--drive X=/unix/folder ...]     (drive maps: native only)
//   camera KEY MAC IP NAME...     a configured camera (MAC "-" for empty)
//   nocamera KEY
//   now YYYYMMDDHHMMSS            the local time the log sees
//   text SECTION KEY TEXT...      a language text
//   init FOLDER                   EventLog::Init with that program folder
//   write TYPE KEY VALUE
//   days YEAR MONTH
//   load YYYYMMDD MASK [CANCEL_AFTER]
//   page PREVIOUS NEXT PAGE
//   csv INDEX
//   table
#include "viewer_services/eventlog/event_log.h"
#include "viewer_services/recording/record_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/cli_text.h"

namespace {

// Takes what the >> reads before it left of the line, so camera names, texts and folders may
// contain spaces. Leading spaces are dropped, trailing ones stay, and a line with nothing left
// gives "".
std::string Rest(std::istringstream& in) {
  std::string r;
  std::getline(in, r);
  size_t p = r.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : r.substr(p);
}

class Host : public EventLogHost {
 public:
  bool FindCamera(int key, LogCamera* out) override {
    auto it = cameras.find(key);
    if (it == cameras.end()) return false;
    *out = it->second;
    return true;
  }
  std::string GetText(const char* section, const char* key, const char* def) override {
    // The map key is "section/key", the same form the text command stores. A text stored empty
    // still counts as found and replaces the default.
    auto it = texts.find(std::string(section) + "/" + key);
    return it == texts.end() ? def : it->second;
  }
  time_t Now() override { return now; }

  std::map<int, LogCamera> cameras;
  std::map<std::string, std::string> texts;
  time_t now = 0;
};

// Keeps each row as a finished JSON array, the row number first and then its texts, so the page
// command only has to join them with commas.
class Rows : public LogRowSink {
 public:
  void Clear() override { rows.clear(); }
  void AddRow(int row, const std::string* texts, int count) override {
    std::string r = "[" + std::to_string(row);
    for (int i = 0; i < count; ++i) r += "," + Json(texts[i]);
    rows.push_back(r + "]");
  }
  std::vector<std::string> rows;
};

class Cancel : public LogLoadProgress {
 public:
  explicit Cancel(int after) : left_(after) {}
  // A negative count never cancels, and the test stops there without counting down. With 2, the
  // first two calls return true and the third returns false.
  bool PumpMessages() override { return left_ < 0 || left_-- > 0; }

 private:
  int left_;
};

}  // namespace

int main(int argc, char** argv) {
  // Stops one short of the end because --drive needs a value after it; a trailing --drive is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") == 0) {
      std::string m = argv[++i];
#ifdef LUMIVEX_POSIX
      // Setting bit 0x20 makes the letter lower case, so both "C=/x" and "c=/x" give drive 2 with
      // root "/x". A mapping without a path is skipped.
      if (m.size() > 2 && m[1] == '=') SetDriveRoot((m[0] | 0x20) - 'a', m.substr(2));
#endif
    }
  }
  Host host;
  // One log serves the whole run, so page and csv work on the day that the last load command read.
  EventLog log(&host);
  Rows rows;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CR LF line ends would otherwise leave a carriage return at the end of names and
    // folders.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) continue;
    std::ostringstream out;
    if (cmd == "camera") {
      int key = 0;
      LogCamera c;
      in >> key >> c.mac >> c.ip;
      // A word read with >> can't be empty, so "-" stands in for a camera without a MAC.
      if (c.mac == "-") c.mac.clear();
      c.name = Rest(in);
      host.cameras[key] = c;
      out << "{\"ok\":true}";
    } else if (cmd == "nocamera") {
      int key = 0;
      in >> key;
      host.cameras.erase(key);
      out << "{\"ok\":true}";
    } else if (cmd == "now") {
      std::string t;
      in >> t;
      host.now = ParseLocalTime(t);
      out << "{\"now\":" << static_cast<long long>(host.now) << "}";
    } else if (cmd == "text") {
      std::string section, key;
      in >> section >> key;
      host.texts[section + "/" + key] = Rest(in);
      out << "{\"ok\":true}";
    } else if (cmd == "init") {
      // root() has to be read after Init has set it. This relies on the operands of << being
      // evaluated from left to right, as C++17 guarantees.
      out << "{\"result\":" << log.Init(Rest(in)) << ",\"root\":" << Json(log.root()) << "}";
    } else if (cmd == "write") {
      int type = 0, key = 0, value = 0;
      in >> type >> key >> value;
      out << "{\"result\":" << log.WriteLog(type, key, value) << "}";
    } else if (cmd == "days") {
      int y = 0, m = 0;
      in >> y >> m;
      out << "{\"mask\":" << log.GetLogDays(y, m) << "}";
    } else if (cmd == "load") {
      std::string d;
      // Read as 64 bits so that 4294967295 fits as well as -1; both become 0xFFFFFFFF, every
      // camera, in the cast below. Values missing at the end of the line keep their defaults:
      // every camera, no cancelling.
      long long mask = -1;
      int cancel_after = -1;
      in >> d >> mask >> cancel_after;
      Cancel progress(cancel_after);
      int pages = log.LoadDay(static_cast<uint32_t>(ParseLocalTime(d)), static_cast<uint32_t>(mask), &progress);
      out << "{\"pages\":" << pages << ",\"count\":" << log.GetEntryCount() << "}";
    } else if (cmd == "page") {
      int prev = 0, next = 0, page = 0;
      in >> prev >> next >> page;
      // prev and next work both ways: they carry the request in and come back saying whether pages
      // lie before and after the one shown.
      int shown = log.FillListPage(&rows, &prev, &next, page);
      out << "{\"shown\":" << shown << ",\"previous\":" << prev << ",\"next\":" << next << ",\"rows\":[";
      for (size_t i = 0; i < rows.rows.size(); ++i) out << (i ? "," : "") << rows.rows[i];
      out << "]}";
    } else if (cmd == "csv") {
      int i = 0;
      in >> i;
      out << "{\"line\":" << Json(log.GetCsvText(i)) << "}";
    } else if (cmd == "table") {
      out << "{\"cameras\":[";
      for (size_t i = 0; i < log.cameras().size(); ++i) {
        const LogCameraInfo& c = log.cameras()[i];
        out << (i ? "," : "") << "{\"name\":" << Json(c.name) << ",\"ip\":" << Json(c.ip) << ",\"key\":" << Json(c.key)
            << "}";
      }
      out << "]}";
    } else {
      // An unknown command gets an answer too, so a caller can count on one answer for each line
      // that isn't blank.
      out << "{\"error\":" << Json("unknown command " + cmd) << "}";
    }
    // endl flushes, so a caller that waits for each answer before sending its next command doesn't
    // hang.
    std::cout << out.str() << std::endl;
  }
  return 0;
}
