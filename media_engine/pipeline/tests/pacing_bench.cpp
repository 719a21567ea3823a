// pacing_bench [WORKDIR]: a 20 s, 25 fps H.264 stream (made with ffmpeg)
// played through the engine on the decoded-queue clock with an 80 %
// prebuffer; prints the presenter's pacing error |wall - media| between
// the first and every later picture (p50, p99, max), the late drops and the
// pictures shown. Not run by ctest.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "feed_source.h"

namespace {

// The program encodes a clip, loads it into g_streams and plays it through the engine, while
// Display stores each picture's media time beside a steady-clock reading. Ack keeps the newest
// acknowledgement type, which WaitAck polls so that main opens, configures, plays and closes in
// order. The stored pairs are evaluated after the engine is destroyed, relative to the first
// picture.
struct Timing {
  RenderTarget target = {};
  std::vector<std::pair<uint64_t, double>> shown;  // media ms, wall ms
};

void Display(uintptr_t user, uint16_t, uint16_t, const I420Picture*, uintptr_t, uint32_t) {
  Timing* t = reinterpret_cast<Timing*>(user);
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  t->shown.emplace_back(t->target.presentTime, wall);
}

// Holds just the latest type and is not reset, so a second wait for the same type could return at
// once; main waits for each type once.
volatile uint32_t g_lastAck = 0;
void Ack(ZRVMME_Engine*, void*, uint32_t code, uint32_t, uint32_t, uint32_t) { g_lastAck = ZM_ACK_TYPE(code); }

// Polls every 5 ms, so 5000 allows 1000 tries. It looks at the type only, not at the command's
// result.
bool WaitAck(uint32_t type, uint32_t ms) {
  for (uint32_t i = 0; i < ms / 5; ++i) {
    if (g_lastAck == type) return true;
    SysSleep(5);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const std::string file = dir + "/pacing_bench.h264";
  // H264Stream needs slices=1, as it ends a sample at each slice. Baseline has no B pictures, so
  // file order is display order and the 40 ms steps fit.
  const std::string cmd =
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x180:r=25:d=20 -c:v libx264 "
      "-profile:v baseline -x264-params slices=1:keyint=50 -pix_fmt yuv420p -f h264 " +
      file;
  if (system(cmd.c_str()) != 0) return 1;
  feed::g_streams.push_back(feed::H264Stream(file.c_str(), 320, 180));
  const size_t frames = feed::g_streams[0].samples.size();
  ZRVMME_Engine* e = nullptr;
  if (ZRVMME_Create(&e, nullptr, Ack, &feed::kPlugins) != 0) return 1;
  uint16_t url = 0;
  static const char kUrl[] = "test://pacing";
  ZRVMME_URLOpen(e, 1, kUrl, sizeof kUrl, &url, nullptr);
  if (!WaitAck(ZM_CMD_ACK_URLOPEN, 5000)) return 1;
  Timing timing;
  timing.target.display = Display;
  timing.target.userValue = reinterpret_cast<uintptr_t>(&timing);
  TrackOutputConfig c = {};
  c.renderTarget = reinterpret_cast<uintptr_t>(&timing.target);
  // Track 1 is g_streams[0]. The configuration carries the address of timing.target, so timing
  // must outlive the playback.
  ZRVMME_SetStreamConfig(e, url, 1, &c);
  WaitAck(ZM_CMD_ACK_SETSTREAMCONFIG, 5000);
  ZRVMME_SetSyncMode(e, url, ZRVMME_SYNC_CLOCK_DECODED, 80);
  ZRVMME_URLPlay(e, url);
  if (!WaitAck(ZM_CMD_ACK_URLPLAYEND, 60000)) return 1;
  // Leaves time for pictures still on their way to the display when the play-end acknowledgement
  // comes.
  SysSleep(200);
  ZRVMME_URLInfo info = {};
  info.urlId = url;
  ZRVMME_GetURLInfo(e, &info);
  // Read before the close, while the URL still has its tracks.
  const uint32_t dropped = info.trackCount ? info.tracks[0]->droppedLate : 0;
  ZRVMME_FreeURLInfo(&info);
  ZRVMME_URLClose(e, url);
  WaitAck(ZM_CMD_ACK_URLCLOSE, 5000);
  ZRVMME_Destroy(e);
  std::vector<double> err;
  for (size_t i = 1; i < timing.shown.size(); ++i) {
    const double media = (double)(timing.shown[i].first - timing.shown[0].first);
    const double wall = timing.shown[i].second - timing.shown[0].second;
    // Early and late count alike: a picture due at 400 ms and shown at 403.5 or 396.5 gives 3.5.
    err.push_back(wall > media ? wall - media : media - wall);
  }
  std::sort(err.begin(), err.end());
  // The index is rounded down: with 499 errors, p99 is 0.99 * 498 = 493.02, so element 493.
  auto pct = [&](double p) { return err.empty() ? 0.0 : err[(size_t)(p * (err.size() - 1))]; };
  printf("pictures %zu of %zu, late drops %u\n", timing.shown.size(), frames, dropped);
  printf("pacing error |wall - media| ms: p50 %.2f  p99 %.2f  max %.2f\n", pct(0.5), pct(0.99),
         err.empty() ? 0.0 : err.back());
  return 0;
}
