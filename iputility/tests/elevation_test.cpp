// The start-up elevation decision over stand-ins for the system's version,
// token query and launcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iputility/elevation.h"

namespace {

// The defaults describe a system where a restart is needed and works: Vista or later, not
// elevated, launcher succeeding. A refused launch is recorded in relaunches as well, so its size
// counts attempts, not successes.
class FakeSystem : public ElevationSystem {
 public:
  bool vista = true, elevated = false, launches = true;
  std::vector<std::string> relaunches;
  bool IsVistaOrLater() override { return vista; }
  bool IsElevated() override { return elevated; }
  bool RelaunchElevated(const char* marker) override {
    relaunches.push_back(marker);
    return launches;
  }
};

// The restarts column counts launch attempts, so the refused restart has 1 together with kRun. A
// case with the marker expects 0 even though the process is still unelevated, which is what
// prevents an endless chain of restarts.
TEST(Elevation, AtMostOneRestartAndARefusalKeepsRunning) {
  struct {
    const char* what;
    bool vista, elevated, launches;
    const char* commandLine;
    StartDecision decision;
    int restarts;
  } cases[] = {
      {"before Vista", false, false, true, "", StartDecision::kRun, 0},
      {"elevated already", true, true, true, "", StartDecision::kRun, 0},
      {"not elevated: one restart", true, false, true, "", StartDecision::kEndForElevatedCopy, 1},
      {"restart refused: runs unelevated", true, false, false, "", StartDecision::kRun, 1},
      {"the restarted copy, still not elevated", true, false, true, "/elevated", StartDecision::kRun, 0},
      {"marker among other arguments", true, false, true, "x \"/elevated\" y", StartDecision::kRun, 0},
      {"a longer argument is not the marker", true, false, true, "/elevatedx", StartDecision::kEndForElevatedCopy, 1},
      {"a file named like it is not the marker", true, false, true, "C:\\elevated", StartDecision::kEndForElevatedCopy,
       1},
  };
  for (auto& c : cases) {
    FakeSystem s;
    s.vista = c.vista;
    s.elevated = c.elevated;
    s.launches = c.launches;
    EXPECT_EQ(c.decision, DecideStart(s, c.commandLine)) << c.what;
    // This has to be an ASSERT because relaunches[0] is read below and must exist.
    ASSERT_EQ((size_t)c.restarts, s.relaunches.size()) << c.what;
    if (c.restarts) {
      EXPECT_EQ(ELEVATION_MARKER, s.relaunches[0]) << c.what;
    }
  }
}

TEST(Elevation, TheRestartedCommandLineCarriesTheMarker) {
  // What RelaunchElevated is given is what the new instance sees.
  FakeSystem s;
  // A null command line counts as one without the marker.
  ASSERT_EQ(StartDecision::kEndForElevatedCopy, DecideStart(s, nullptr));
  FakeSystem copy;
  // The copy is unelevated too, by FakeSystem's defaults, so only the recorded marker can keep it
  // from restarting again.
  EXPECT_EQ(StartDecision::kRun, DecideStart(copy, s.relaunches[0].c_str()));
  EXPECT_TRUE(copy.relaunches.empty());
}

}  // namespace
