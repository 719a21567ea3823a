// CPU time of the calling thread, for the benchmarks: on a machine shared
// with other work it counts only the time the thread really ran, as the
// reference decoders' own user-time figures do.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

// Seconds of CPU time (user and system) the calling thread has used.
inline double ThreadCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
  const unsigned long long k = (static_cast<unsigned long long>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
  const unsigned long long u = (static_cast<unsigned long long>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  return static_cast<double>(k + u) * 1e-7;
#else
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#endif
}
