// What the command-line drivers whose output the Python reference tests
// read have in common: texts written as JSON string literals, and local
// times read as YYYYMMDD or YYYYMMDDhhmmss.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

inline std::string Json(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

// The local time of a date, or of a date and time; 0 for anything shorter
// than a date (the drivers' "no time").
inline time_t ParseLocalTime(const std::string& s) {
  if (s.size() < 8) return 0;
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = std::atoi(s.substr(0, 4).c_str()) - 1900;
  tm.tm_mon = std::atoi(s.substr(4, 2).c_str()) - 1;
  tm.tm_mday = std::atoi(s.substr(6, 2).c_str());
  if (s.size() >= 14) {
    tm.tm_hour = std::atoi(s.substr(8, 2).c_str());
    tm.tm_min = std::atoi(s.substr(10, 2).c_str());
    tm.tm_sec = std::atoi(s.substr(12, 2).c_str());
  }
  tm.tm_isdst = -1;
  return mktime(&tm);
}
