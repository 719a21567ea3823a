/* unix_shell.dll for the tests under Wine: a Winelib DLL that runs a
 * command of the Unix shell for a Windows test program (ffmpeg and ffprobe
 * make and read the fixtures). A Windows program's own _popen goes to
 * cmd.exe, and Wine gives a Windows program neither the output nor the end
 * of a Unix program it starts; code of this DLL runs on the Unix side of the
 * same process and has popen.
 *
 * UnixShellRun(command, sink, context): runs `/bin/sh -c command` in the
 * process's Unix working folder, hands every piece of its standard output
 * to sink(context, data, length) on the calling thread, and returns the
 * status pclose reports (0: the command ended with 0), or -1 when it could
 * not be started. Any thread may call it. */
#include <stdio.h>

typedef void (*UnixShellSink)(void* context, const char* data, int length);

/* Windows code keeps the stack 4-byte aligned; glibc expects 16 bytes. */
__attribute__((force_align_arg_pointer)) int UnixShellRun(const char* command, UnixShellSink sink, void* context) {
  FILE* p = popen(command, "r");
  if (!p) return -1;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) sink(context, buf, (int)n);
  return pclose(p);
}
