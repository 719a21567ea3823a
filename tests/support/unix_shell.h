// UnixShell(command, &status): runs a command of the Unix shell
// (`/bin/sh -c`, in the working folder) and returns its standard output;
// status gets what pclose reports (0: the command ended with 0), -1 when it
// could not be started. Tests use it for ffmpeg and ffprobe.
//
// Natively it is popen. A Windows test program under Wine has no such call
// of its own (its _popen goes to cmd.exe): it goes through unix_shell.dll,
// the Winelib DLL of the tests that the build puts beside every program
// (tests/support/winelib). Any thread may call it.
#pragma once

#include <stdio.h>

#include <string>

namespace unix_shell_detail {
inline void Append(void* out, const char* data, int length) { static_cast<std::string*>(out)->append(data, length); }
}  // namespace unix_shell_detail

inline std::string UnixShell(const std::string& command, int* status = nullptr) {
  std::string out;
  int st = -1;
#if defined(LUMIVEX_WIN32)
  using Sink = void (*)(void* context, const char* data, int length);
  using Run = int (*)(const char* command, Sink sink, void* context);
  static const Run run = [] {
    HMODULE m = LoadLibraryA("unix_shell.dll");
    return m ? reinterpret_cast<Run>(reinterpret_cast<void*>(GetProcAddress(m, "UnixShellRun"))) : nullptr;
  }();
  if (run)
    st = run(command.c_str(), unix_shell_detail::Append, &out);
  else
    fprintf(stderr, "UnixShell: unix_shell.dll is not beside the program\n");
#else
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    st = pclose(p);
  }
#endif
  if (status) *status = st;
  return out;
}
