// The process's time zone for a test, as the C library's local time sees it,
// and the C library's local time itself. The zone is given in the POSIX form
// NAME[+-]HOURS ("UTC", "JST-9"), the one form that both glibc and the
// Windows C runtime read. Set it before anything reads the local time; it is
// not thread-safe.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

inline void SetTestTimeZone(const char* posixZone) {
#if defined(LUMIVEX_WIN32)
  _putenv(("TZ=" + std::string(posixZone)).c_str());
  _tzset();
#else
  setenv("TZ", posixZone, 1);
  tzset();
#endif
}

inline struct tm TestLocalTime(time_t t) {
  struct tm lt = {};
#if defined(LUMIVEX_WIN32)
  localtime_s(&lt, &t);
#else
  localtime_r(&t, &lt);
#endif
  return lt;
}
