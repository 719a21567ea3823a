// Whether the utility restarts itself with administrator rights before it
// starts (its address test needs a raw socket). The decision over three
// seams of the system, tested natively; the Win32 seams live with the
// application object.
#pragma once

// The argument an elevated restart carries, so that it never restarts again.
#define ELEVATION_MARKER "/elevated"

class ElevationSystem {
 public:
  virtual ~ElevationSystem() = default;
  // Windows NT of major version above 5.
  virtual bool IsVistaOrLater() = 0;
  // The process token's elevation; false when the query fails.
  virtual bool IsElevated() = 0;
  // Starts this program again with the verb "runas" and the marker as its
  // argument; true when the new instance was started (false when the user
  // refused or the start failed).
  virtual bool RelaunchElevated(const char* marker) = 0;
};

enum class StartDecision {
  kRun,                 // this instance goes on
  kEndForElevatedCopy,  // an elevated instance was started: end this one
};

// On Vista and later without elevation: restart elevated once. An instance
// that carries the marker never restarts (a restart whose token still reads
// as not elevated would otherwise start instances without end), and when
// the restart is refused or fails this instance runs unelevated.
StartDecision DecideStart(ElevationSystem& system, const char* commandLine);

// Whether one of the command line's arguments (white space separated,
// double quotes grouping) is exactly the marker.
bool HasElevationMarker(const char* commandLine);
