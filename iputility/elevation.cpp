/*
 * Finds the restart marker by splitting the command line in one pass with a fixed local buffer,
 * and turns that scan plus two system queries into the choice between running on and relaunching.
 */
#include "elevation.h"

#include <string.h>

bool HasElevationMarker(const char* s) {
  if (!s) return false;
  const size_t markerLength = strlen(ELEVATION_MARKER);
  while (*s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) break;
    // One argument: up to white space outside quotes; quotes are not part of it.
    char arg[64];
    size_t n = 0;
    bool quoted = false, fits = true;
    for (; *s && (quoted || (*s != ' ' && *s != '\t')); ++s) {
      if (*s == '"') {
        quoted = !quoted;
      } else if (n + 1 < sizeof arg) {
        arg[n++] = *s;
      } else {
        // An overlong argument is still read to its end, so that its tail cannot pass for an
        // argument of its own.
        fits = false;
      }
    }
    arg[n] = 0;
    if (fits && n == markerLength && strcmp(arg, ELEVATION_MARKER) == 0) return true;
  }
  return false;
}

StartDecision DecideStart(ElevationSystem& system, const char* commandLine) {
  if (!system.IsVistaOrLater() || system.IsElevated() || HasElevationMarker(commandLine)) return StartDecision::kRun;
  return system.RelaunchElevated(ELEVATION_MARKER) ? StartDecision::kEndForElevatedCopy : StartDecision::kRun;
}
