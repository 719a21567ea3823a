// The worker under load: a full command queue while its own events flow,
// and random interleavings of every command with a second thread reading
// the URL all the while. No hang (watchdog), every command acknowledged
// exactly once; run under TSan in the sanitizer build.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <map>
#include <random>

#include "ack_trace.h"
#include "media_engine/engine/engine_internal.h"
#include "stand_in_pipeline.h"

namespace {

// An owner whose callback can be held, so that the interface fills the
// command queue while the worker is busy.
struct HeldOwner {
  AckTrace trace;
  std::atomic<bool> hold{false};
  static void Callback(ZRVMME_Engine* e, void* user, uint32_t code, uint32_t id, uint32_t p1, uint32_t p2) {
    HeldOwner* o = static_cast<HeldOwner*>(user);
    AckTrace::Callback(e, &o->trace, code, id, p1, p2);
    while (o->hold) SysSleep(1);
  }
};

struct Flooder {
  ZRVMME_Engine* engine;
  uint16_t id;
  std::atomic<int> done{0};
  std::atomic<int> accepted{0};
};

TEST(EngineStress, AFullQueueNeverBlocksTheWorkerOnItself) {
  standin::World world;
  standin::g_world = &world;
  world.cfg.camera = true;  // the source answers start on the worker's own thread
  HeldOwner owner;
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, &owner, HeldOwner::Callback, standin::Plugins()), 0);
  owner.trace.WaitFor(ZM_CMD_ACK_START);
  const char url[] = "ipca://k@127.0.0.2:50001";
  uint16_t id = 0;
  owner.hold = true;  // the open's acknowledgement holds the worker
  ASSERT_EQ(ZRVMME_URLOpen(e, 1, url, sizeof url, &id, nullptr), 0);
  owner.trace.WaitFor(ZM_CMD_ACK_URLOPEN);
  Flooder f;
  f.engine = e;
  f.id = id;
  const int kPlays = 40;
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t,
      [](void* p) {
        Flooder* f = static_cast<Flooder*>(p);
        const char path[] = "D:\\r.mp4";
        for (int i = 0; i < kPlays; ++i) {
          if (ZRVMME_URLPlay(f->engine, f->id) == 0) ++f->accepted;
          if (i == 20) ZRVMME_URLRecordStart(f->engine, f->id, path, sizeof path, 0, 60);
        }
        f->done = 1;
      },
      &f, 5));
  while (MsgQueueCount(e->queue) < MSG_QUEUE_CAPACITY) SysSleep(1);
  SysSleep(20);
  EXPECT_EQ(f.done, 0);  // the flooder is held at the bound
  owner.hold = false;
  EXPECT_TRUE(SysThreadWait(t, 20000)) << "the interface stayed blocked";
  SysThreadClose(t);
  // Plays posted after the state left "opened" are refused by the interface
  // itself; every one that was posted is acknowledged.
  const int accepted = f.accepted;
  EXPECT_GE(accepted, (int)MSG_QUEUE_CAPACITY);  // one more than fitted, with the record start
  int ok = 0, refused = 0, recordStarted = 0;
  for (uint64_t start = SysGetTickMs(); ok + refused < accepted && SysGetTickMs() - start < 20000; SysSleep(1)) {
    ok = refused = recordStarted = 0;
    for (const AckRecord& a : owner.trace.All()) {
      if (a.type == ZM_CMD_ACK_URLPLAY && a.result == 0) ++ok;
      if (a.type == ZM_CMD_ACK_URLPLAY && a.result == ZM_ERR_INVALID_STATE) ++refused;
      if (a.type == ZM_CMD_ACK_URLRECORDSTART && a.result == 0) ++recordStarted;
    }
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(refused, accepted - 1) << owner.trace.Types();
  EXPECT_EQ(recordStarted, 1);
  ASSERT_EQ(ZRVMME_URLClose(e, id), 0);
  EXPECT_EQ(owner.trace.WaitFor(ZM_CMD_ACK_URLRECORDEND).result, 0);
  EXPECT_EQ(owner.trace.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
  ZRVMME_Destroy(e);
  standin::g_world = nullptr;
}

// An owner that calls back into its engine from the acknowledgement: the
// posts come from the worker itself and must not wait on its own queue.
struct ReentrantOwner {
  AckTrace trace;
  ZRVMME_Engine* engine = nullptr;
  std::atomic<int> accepted{0};
  static void Callback(ZRVMME_Engine* e, void* user, uint32_t code, uint32_t id, uint32_t p1, uint32_t p2) {
    ReentrantOwner* o = static_cast<ReentrantOwner*>(user);
    AckTrace::Callback(e, &o->trace, code, id, p1, p2);
    if (ZM_ACK_TYPE(code) != ZM_CMD_ACK_URLOPEN) return;
    for (int i = 0; i < 40; ++i)
      if (ZRVMME_URLPlay(e, (uint16_t)(id >> 16)) == 0) ++o->accepted;
  }
};

TEST(EngineStress, ACallbackThatPostsToItsOwnEngineDoesNotBlockIt) {
  standin::World world;
  standin::g_world = &world;
  ReentrantOwner owner;
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, &owner, ReentrantOwner::Callback, standin::Plugins()), 0);
  const char url[] = "C:\\a.mp4";
  uint16_t id = 0;
  ASSERT_EQ(ZRVMME_URLOpen(e, 1, url, sizeof url, &id, nullptr), 0);
  owner.trace.WaitFor(ZM_CMD_ACK_URLOPEN);
  int got = 0;
  for (uint64_t start = SysGetTickMs(); got < 40 && SysGetTickMs() - start < 20000; SysSleep(1)) {
    got = 0;
    for (const AckRecord& a : owner.trace.All()) got += a.type == ZM_CMD_ACK_URLPLAY;
  }
  EXPECT_EQ(owner.accepted, 40);
  EXPECT_EQ(got, 40);
  ASSERT_EQ(ZRVMME_URLClose(e, id), 0);
  EXPECT_EQ(owner.trace.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
  ZRVMME_Destroy(e);
  standin::g_world = nullptr;
}

struct Reader {
  ZRVMME_Engine* engine;
  std::atomic<uint16_t> id{0};
  std::atomic<bool> stop{false};
};

// Reads the open URL through every query the viewer uses while the worker
// opens, runs and frees it.
void ReadAllTheTime(void* p) {
  Reader* r = static_cast<Reader*>(p);
  std::vector<uint8_t> buf(I420PictureBytes(64, 48));
  while (!r->stop) {
    uint16_t id = r->id;
    ZRVMME_URLState s;
    ZRVMME_GetURLState(r->engine, id, &s);
    ZRVMME_IsRecording(r->engine, id);
    ZRVMME_URLInfo info = {};
    info.urlId = id;
    if (ZRVMME_GetURLInfo(r->engine, &info) == 0) ZRVMME_FreeURLInfo(&info);
    uint64_t t;
    ZRVMME_GetVideoFrame(r->engine, id, 1, buf.data(), (uint32_t)buf.size(), &t);
    uint64_t a, b;
    ZRVMME_GetRecordInfo(r->engine, id, &a, &b);
  }
}

TEST(EngineStress, RandomInterleavingsAreEachAcknowledgedOnce) {
  standin::World world;
  standin::g_world = &world;
  world.cfg.maxDelayMs = 2;
  AckTrace trace;
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, &trace, AckTrace::Callback, standin::Plugins()), 0);
  trace.WaitFor(ZM_CMD_ACK_START);
  Reader reader;
  reader.engine = e;
  SysThread rt;
  ASSERT_TRUE(SysThreadCreate(&rt, ReadAllTheTime, &reader, 5));

  std::mt19937 rng(20261219);
  std::map<uint32_t, int> posted;  // acknowledgement type -> commands posted
  RenderTarget target = {};
  const char path[] = "D:\\r.mp4";
  for (int round = 0; round < 40; ++round) {
    bool camera = rng() % 3 == 0;
    world.cfg.camera = camera;
    world.cfg.tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}, {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0}};
    if (rng() % 5 == 0) world.cfg.tracks.pop_back();
    const char* url = camera ? "ipca://k@127.0.0.2:50001" : "C:\\rec\\a.mp4";
    uint16_t id = 0;
    ASSERT_EQ(ZRVMME_URLOpen(e, 1, url, (uint32_t)strlen(url) + 1, &id, "ua"), 0);
    reader.id = id;
    ++posted[ZM_CMD_ACK_URLOPEN];
    // Configure straight away: it waits for the open inside the worker.
    for (uint16_t track = 1; track <= 2; ++track) {
      TrackOutputConfig cfg = {};
      cfg.renderTarget = (uintptr_t)&target;
      if (ZRVMME_SetStreamConfig(e, id, track, &cfg) == 0) ++posted[ZM_CMD_ACK_SETSTREAMCONFIG];
    }
    for (int op = 0; op < 30; ++op) {
      uint32_t which = rng() % 11;
      ZM_ERR r = -1;
      uint32_t ack = 0;
      switch (which) {
        case 0:
          r = ZRVMME_URLPlay(e, id);
          ack = ZM_CMD_ACK_URLPLAY;
          break;
        case 1:
          r = ZRVMME_URLPause(e, id);
          ack = ZM_CMD_ACK_URLPAUSE;
          break;
        case 2:
          r = ZRVMME_URLResume(e, id);
          ack = ZM_CMD_ACK_URLRESUME;
          break;
        case 3:
          r = ZRVMME_URLSeek(e, id, rng() % 2500, 0);
          ack = ZM_CMD_ACK_URLSEEK;
          break;
        case 4:
          r = ZRVMME_URLDisplayNextVideoFrame(e, id);
          ack = ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME;
          break;
        case 5:
          r = ZRVMME_URLDisplayPrevVideoFrame(e, id);
          ack = ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME;
          break;
        case 6:
          r = ZRVMME_URLRecordStart(e, id, path, sizeof path, 0, 60);
          ack = ZM_CMD_ACK_URLRECORDSTART;
          break;
        case 7:
          r = ZRVMME_URLRecordStop(e, id);
          break;
        case 8:
          ZRVMME_SetTrackHidden(e, id, rng() % 3);
          break;
        case 9:
          SysSleep(rng() % 4);
          break;
        case 10: {
          MmeMessage limit = {};
          limit.urlId = id;
          limit.code = ZM_REC_LIMIT;
          MsgQueuePostEvent(e->queue, &limit);
          break;
        }
      }
      if (r == 0 && ack) ++posted[ack];
    }
    ASSERT_EQ(ZRVMME_URLClose(e, id), 0);
    ++posted[ZM_CMD_ACK_URLCLOSE];
    AckRecord closed = trace.WaitFor(ZM_CMD_ACK_URLCLOSE, 30000);
    ASSERT_EQ(closed.urlId, id) << "round " << round;
  }
  reader.stop = true;
  SysThreadWait(rt, SYS_WAIT_FOREVER);
  SysThreadClose(rt);
  SysSleep(50);
  std::map<uint32_t, int> got;
  int recordStarted = 0;
  for (const AckRecord& a : trace.All()) {
    ++got[a.type];
    if (a.type == ZM_CMD_ACK_URLRECORDSTART && a.result == 0) ++recordStarted;
  }
  for (auto& kv : posted) EXPECT_EQ(got[kv.first], kv.second) << "acknowledgement type " << kv.first;
  // Every recording that started ends once, by a stop, a limit or the close.
  EXPECT_GE(got[ZM_CMD_ACK_URLRECORDEND], recordStarted);
  EXPECT_TRUE(world.violations.empty()) << world.violations[0];
  ZRVMME_Destroy(e);
  standin::g_world = nullptr;
}

}  // namespace
