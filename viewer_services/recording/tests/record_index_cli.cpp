// Drives one RecordStore from commands on standard input, one per line, and
// answers each with one JSON line, so that the Python reference can hold the
// C++ index to its own answers.
//
//   record_index_cli [--drive X=/unix/folder ...]     (drive maps: native only)
// Every answer carries the debug lines the command wrote ("debug": [...])
// when there were any.
//
//   open KEY MASK [NAME...]              load the day table (NAME: the camera's)
//   days                                 the day table
//   load YYYYMMDD                        load a day; answers the day list
//   find YYYYMMDDHHMMSS LEVEL [FIRST LAST]
//   add DRIVE NUMBER START END TYPE NAME...   START, END as YYYYMMDDHHMMSS
//   addin DAY DRIVE NUMBER START END TYPE NAME...   into the folder of DAY
//   nextnum DRIVE YYYYMMDD               next file number of a day folder
//   daytotal DRIVE YYYYMMDD
//   drivetotal DRIVE
//   addtotal DRIVE BYTES [sub]
//   delete YYYYMMDD                      answers the bytes freed and whether it went
//   deleteafter YYYYMMDDHHMMSS           answers whether it all went
//   nextday YYYYMMDD|0
//   dim YEAR MONTH                       days in the month
//   tree PATH                            DeleteFolderTree(PATH)
//   cameras FILE                         the records of a zrvrec.ti
//   putcamera FILE KEY MASK ADDRESS NAME...
#include "viewer_services/recording/record_store.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"

namespace {

std::string Hms(const PackedTime& t) {
  char b[16];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  return b;
}

std::string RecordJson(const DayRecord& r) {
  std::ostringstream o;
  o << "{\"number\":" << r.rec.number << ",\"start\":" << Json(Hms(r.rec.start)) << ",\"end\":" << Json(Hms(r.rec.end))
    << ",\"type\":" << static_cast<int>(r.rec.type) << ",\"name\":" << Json(r.rec.name)
    << ",\"drive\":" << Json(std::string(1, r.drive ? r.drive : '?')) << ",\"slot\":" << r.slot << "}";
  return o.str();
}

std::string DayListJson(const RecordIndex& s) {
  const DayRecordList& l = s.day_list();
  std::ostringstream o;
  o << "{\"loaded\":" << Json(l.loaded_day ? DayFolderName(l.loaded_day) : "") << ",\"crossing\":";
  if (l.HasCrossing())
    o << RecordJson(l.crossing);
  else
    o << "null";
  o << ",\"records\":[";
  for (size_t i = 0; i < l.records.size(); ++i) o << (i ? "," : "") << RecordJson(l.records[i]);
  o << "]}";
  return o.str();
}

int Drive(const std::string& s) {
  if (s.empty()) return -1;
  char c = s[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c - 'A';
}

std::vector<std::string> g_debug;

void CollectDebug(const char* line) { g_debug.push_back(line); }

std::string Rest(std::istringstream& in) {
  std::string r;
  std::getline(in, r);
  size_t p = r.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : r.substr(p);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") == 0) {
      std::string m = argv[++i];
#ifdef LUMIVEX_POSIX
      if (m.size() > 2 && m[1] == '=') SetDriveRoot(Drive(m), m.substr(2));
#endif
    }
  }
  RecordStore store;
  SetRecordDebugSink(CollectDebug);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::ostringstream out;
    if (cmd.empty()) continue;
    if (cmd == "open") {
      std::string key;
      uint32_t mask = 0;
      in >> key >> mask;
      CopyField(store.info.key, kKeyField, key.c_str());
      CopyField(store.info.name, kCameraNameField, Rest(in).c_str());
      store.info.drive_mask = mask;
      bool ok = store.Open();
      out << "{\"ok\":" << (ok ? "true" : "false") << ",\"key\":" << Json(store.key()) << "}";
    } else if (cmd == "days") {
      out << "{\"days\":[";
      for (int i = 0; i < store.day_count(); ++i) {
        const DayEntry& e = store.day_entry(i);
        out << (i ? "," : "") << "{\"day\":" << Json(DayFolderName(e.day)) << ",\"mask\":" << e.drive_mask
            << ",\"positions\":{";
        bool first = true;
        for (int d = 0; d < kDriveSlots; ++d) {
          if (!((e.drive_mask >> d) & 1)) continue;
          out << (first ? "" : ",") << "\"" << static_cast<char>('A' + d) << "\":" << e.position[d];
          first = false;
        }
        out << "}}";
      }
      out << "]}";
    } else if (cmd == "load") {
      std::string d;
      in >> d;
      store.LoadDay(static_cast<uint32_t>(ParseLocalTime(d)));
      out << DayListJson(store);
    } else if (cmd == "find") {
      std::string t;
      int level = 2, first = -1, last = -1;
      in >> t >> level;
      in >> first >> last;
      int r = store.FindRecord(ParseLocalTime(t), level, &first, &last);
      out << "{\"result\":" << r << ",\"first\":" << first << ",\"last\":" << last << ",\"list\":" << DayListJson(store)
          << "}";
    } else if (cmd == "add") {
      std::string drive, start, end;
      int number = 0, type = 0;
      in >> drive >> number >> start >> end >> type;
      std::string name = Rest(in);
      int r = store.AddFile(Drive(drive), number, ParseLocalTime(start), ParseLocalTime(end),
                            static_cast<uint8_t>(type), name.c_str());
      out << "{\"result\":" << r << "}";
    } else if (cmd == "addin") {
      std::string day, drive, start, end;
      int number = 0, type = 0;
      in >> day >> drive >> number >> start >> end >> type;
      std::string name = Rest(in);
      int r = store.AddFile(Drive(drive), number, ParseLocalTime(start), ParseLocalTime(end),
                            static_cast<uint8_t>(type), name.c_str(), ParseLocalTime(day));
      out << "{\"result\":" << r << "}";
    } else if (cmd == "nextnum") {
      std::string drive, day;
      in >> drive >> day;
      out << "{\"next\":" << RecordIndex::NextFileNumber(DayFolder(Drive(drive), store.key(), ParseLocalTime(day)))
          << "}";
    } else if (cmd == "daytotal") {
      std::string drive, day;
      in >> drive >> day;
      out << "{\"total\":" << store.GetDayTotal(Drive(drive), static_cast<uint32_t>(ParseLocalTime(day))) << "}";
    } else if (cmd == "drivetotal") {
      std::string drive;
      in >> drive;
      out << "{\"total\":" << store.GetDriveTotal(Drive(drive)) << "}";
    } else if (cmd == "addtotal") {
      std::string drive, sub;
      uint64_t bytes = 0;
      in >> drive >> bytes >> sub;
      bool ok = store.AddDriveTotal(Drive(drive), bytes, sub == "sub");
      out << "{\"ok\":" << (ok ? "true" : "false") << "}";
    } else if (cmd == "delete") {
      std::string d;
      in >> d;
      bool done = false;
      const uint64_t freed = store.DeleteDay(static_cast<uint32_t>(ParseLocalTime(d)), &done);
      out << "{\"freed\":" << freed << ",\"done\":" << (done ? "true" : "false") << "}";
    } else if (cmd == "deleteafter") {
      std::string t;
      in >> t;
      out << "{\"ok\":" << (store.DeleteAfter(ParseLocalTime(t)) ? "true" : "false") << "}";
    } else if (cmd == "nextday") {
      std::string d;
      in >> d;
      uint32_t n = store.NextDay(static_cast<uint32_t>(ParseLocalTime(d)));
      out << "{\"next\":" << Json(n ? DayFolderName(n) : "") << "}";
    } else if (cmd == "dim") {
      int y = 0, m = 0;
      in >> y >> m;
      out << "{\"days\":" << DaysInMonth(y, m) << "}";
    } else if (cmd == "tree") {
      out << "{\"ok\":" << (DeleteFolderTree(Rest(in)) ? "true" : "false") << "}";
    } else if (cmd == "cameras") {
      out << "{\"cameras\":[";
      std::vector<RecordedCameraInfo> cams = ReadRecordedCameras(Rest(in));
      for (size_t i = 0; i < cams.size(); ++i)
        out << (i ? "," : "") << "{\"name\":" << Json(cams[i].name) << ",\"address\":" << Json(cams[i].address)
            << ",\"key\":" << Json(cams[i].key) << ",\"mask\":" << cams[i].drive_mask << "}";
      out << "]}";
    } else if (cmd == "putcamera") {
      std::string file, key, address;
      uint32_t mask = 0;
      in >> file >> key >> mask >> address;
      RecordedCameraInfo c;
      CopyField(c.key, kKeyField, key.c_str());
      CopyField(c.address, kAddressField, address.c_str());
      CopyField(c.name, kCameraNameField, Rest(in).c_str());
      c.drive_mask = mask;
      out << "{\"ok\":" << (WriteRecordedCamera(file, c) ? "true" : "false") << "}";
    } else {
      out << "{\"error\":" << Json("unknown command " + cmd) << "}";
    }
    std::string answer = out.str();
    if (!g_debug.empty()) {
      answer.pop_back();  // the closing brace
      answer += ",\"debug\":[";
      for (size_t i = 0; i < g_debug.size(); ++i) {
        std::string l = g_debug[i];
        while (!l.empty() && l.back() == '\n') l.pop_back();
        answer += (i ? "," : "") + Json(l);
      }
      answer += "]}";
      g_debug.clear();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
