// Stands in for the web browser in the home-page test: appends its command
// line's arguments, one line per start, to the file named by
// LUMIVEX_RECORD_FILE, and ends. A GUI program, so that no console window
// opens over the program under test.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("LUMIVEX_RECORD_FILE", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 2;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  FILE* f = argv ? fopen(path, "a") : nullptr;
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) {
    char arg[1024];
    WideCharToMultiByte(CP_ACP, 0, argv[i], -1, arg, sizeof arg, nullptr, nullptr);
    fprintf(f, "%s%s", i > 1 ? " " : "", arg);
  }
  fputs("\n", f);
  fclose(f);
  LocalFree(argv);
  return 0;
}
