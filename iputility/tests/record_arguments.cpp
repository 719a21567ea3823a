// Stands in for the web browser in the home-page test: appends its command
// line's arguments, one line per start, to the file named by
// LUMIVEX_RECORD_FILE, and ends.
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("LUMIVEX_RECORD_FILE", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 2;
  FILE* f = fopen(path, "a");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
  fputs("\n", f);
  fclose(f);
  return 0;
}
