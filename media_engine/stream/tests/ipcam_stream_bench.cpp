// Sixteen simulated cameras at a high bit rate through the camera stream
// client: CPU time of the process per camera, frames dropped, and the
// latency from the simulator's send (the second time stamp of each media
// packet, the simulator's wall clock) to the frame notification.
//
// Run with camsim_run.py --bench, which starts the simulator in a private
// network namespace: LUMIVEX_SCENARIO_OUT asks for the scenario,
// LUMIVEX_CAMSIM_READY names the simulator's ready file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/engine/tests/frame_tap.h"

namespace {

const int kCameras = 16;
const int kSeconds = 10;
const char* kKey = "0123456789ABCDEF-abcdef-0123456789AB";

uint64_t WallMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64_t)tv.tv_sec * 1000 + (uint64_t)tv.tv_usec / 1000;
}

double CpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Cam {
  ZRVMME_Engine* engine = nullptr;
  uint16_t urlId = 0;
  SysMutex lock = SysMutexCreate();
  std::atomic<int> opened{-1};
  std::vector<std::pair<uint64_t, uint64_t>> frames;  // media time, second time stamp
  std::map<uint64_t, uint64_t> notifiedAt;            // media time -> wall clock
  uint64_t bytes = 0;
};

void Count(Cam* cam, const MediaFrame& f) {
  SysMutexLock(cam->lock);
  cam->frames.push_back({f.time, f.secondTime});
  cam->bytes += f.size;
  SysMutexUnlock(cam->lock);
}

std::map<ZRVMME_Engine*, Cam*> g_cams;

int MakeDecoder(const EngineContext& ctx, const ZRVMME_TrackInfo*, PipelineThread** out) {
  Cam* cam = g_cams.at(ctx.engine);
  *out = new frametap::FrameTap(ctx, [cam](const MediaFrame& f, Recorder*) { Count(cam, f); });
  return 0;
}
int MakePresenter(const EngineContext& ctx, uint32_t, uint16_t, PipelineThread** out) {
  *out = new frametap::AnsweringPresenter(ctx.workerQueue);
  return 0;
}
bool Supported(CodecType c) { return c == ZM_CODEC_H264; }

void OnAck(ZRVMME_Engine*, void* user, uint32_t code, uint32_t, uint32_t, uint32_t) {
  Cam* c = static_cast<Cam*>(user);
  if (ZM_ACK_TYPE(code) == ZM_CMD_ACK_URLOPEN) c->opened = ZM_ACK_RESULT(code);
}

void OnFrame(ZRVMME_Engine*, void* user, uint32_t, uint32_t, uint32_t lo, uint32_t hi, uint32_t) {
  Cam* c = static_cast<Cam*>(user);
  uint64_t now = WallMs();
  SysMutexLock(c->lock);
  c->notifiedAt[(uint64_t)hi << 32 | lo] = now;
  SysMutexUnlock(c->lock);
}

std::string Address(int i) { return "127.0.0." + std::to_string(10 + i); }

}  // namespace

int main() {
  if (const char* out = getenv("LUMIVEX_SCENARIO_OUT")) {
    FILE* f = fopen(out, "w");
    if (!f) return 1;
    fprintf(f, "{\"cameras\": [\n");
    for (int i = 0; i < kCameras; ++i)
      fprintf(f,
              "  {\"ip\": \"%s\", \"media\": {\"width\": 1280, \"height\": 720, \"seconds\": 8, \"bitrate\": %d},"
              " \"stream\": {\"keys\": [\"%s\"]}}%s\n",
              Address(i).c_str(), 4000000 + (i % 5) * 1000000, kKey, i + 1 < kCameras ? "," : "");
    fprintf(f, "]}\n");
    fclose(f);
    return 0;
  }
  if (!getenv("LUMIVEX_CAMSIM_READY")) {
    fprintf(stderr, "run through camsim_run.py --bench\n");
    return 2;
  }
  static const ZrvmmePlugins plugins = {DefaultEnginePlugins()->createSource, MakeDecoder, MakePresenter, nullptr,
                                        Supported};
  std::vector<Cam*> cams;
  for (int i = 0; i < kCameras; ++i) {
    Cam* c = new Cam();
    if (ZRVMME_Create(&c->engine, c, OnAck, &plugins) != 0) return 1;
    g_cams[c->engine] = c;
    cams.push_back(c);
  }
  for (int i = 0; i < kCameras; ++i) {
    std::string url = "ipca://" + std::string(kKey) + "@" + Address(i) + ":50001";
    ZRVMME_URLOpen(cams[i]->engine, 1, url.c_str(), (uint32_t)url.size() + 1, &cams[i]->urlId, "ZarvoView");
  }
  for (int n = 0; n < 1000; ++n) {
    bool all = true;
    for (Cam* c : cams) all = all && c->opened >= 0;
    if (all) break;
    SysSleep(10);
  }
  for (Cam* c : cams) {
    if (c->opened != 0) {
      fprintf(stderr, "a camera did not open: %d\n", (int)c->opened);
      return 1;
    }
    TrackOutputConfig cfg = {};
    cfg.frameNotify = (uintptr_t)&OnFrame;
    ZRVMME_SetStreamConfig(c->engine, c->urlId, 1, &cfg);
  }
  SysSleep(1000);  // past the first second's set-up
  for (Cam* c : cams) {
    SysMutexLock(c->lock);
    c->frames.clear();
    c->notifiedAt.clear();
    c->bytes = 0;
    SysMutexUnlock(c->lock);
  }
  double cpu0 = CpuSeconds();
  uint64_t t0 = WallMs();
  SysSleep(kSeconds * 1000);
  double cpu = CpuSeconds() - cpu0;
  double wall = (WallMs() - t0) / 1000.0;

  uint64_t dropped = 0, frames = 0, bytes = 0;
  std::vector<int64_t> latency;
  for (Cam* c : cams) {
    SysMutexLock(c->lock);
    std::vector<std::pair<uint64_t, uint64_t>> fr = c->frames;
    std::map<uint64_t, uint64_t> at = c->notifiedAt;
    bytes += c->bytes;
    SysMutexUnlock(c->lock);
    frames += fr.size();
    for (size_t i = 1; i < fr.size(); ++i)
      if (fr[i].first > fr[i - 1].first + 40) dropped += (fr[i].first - fr[i - 1].first) / 40 - 1;
    for (const auto& f : fr) {
      auto it = at.find(f.first);
      if (it != at.end()) latency.push_back((int64_t)it->second - (int64_t)f.second);
    }
  }
  for (Cam* c : cams) {
    ZRVMME_URLClose(c->engine, c->urlId);
  }
  SysSleep(500);
  for (Cam* c : cams) ZRVMME_Destroy(c->engine);
  std::sort(latency.begin(), latency.end());
  auto pct = [&](double p) { return latency.empty() ? -1 : latency[(size_t)(p * (latency.size() - 1))]; };
  printf("cameras %d, %.1f s, %.2f Mbit/s received in all (%.2f per camera)\n", kCameras, wall, bytes * 8 / wall / 1e6,
         bytes * 8 / wall / 1e6 / kCameras);
  printf("frames %llu, dropped %llu\n", (unsigned long long)frames, (unsigned long long)dropped);
  printf("process CPU: %.1f%% of one core in all, %.2f%% per camera, %.2f ms CPU per Mbit\n", cpu / wall * 100,
         cpu / wall * 100 / kCameras, cpu * 1000 / (bytes * 8 / 1e6));
  printf("latency send -> frame notify: p50 %lld ms, p99 %lld ms, max %lld ms (%zu frames)\n", (long long)pct(0.5),
         (long long)pct(0.99), (long long)pct(1.0), latency.size());
  return dropped == 0 ? 0 : 3;
}
