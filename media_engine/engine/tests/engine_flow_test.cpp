// Every flow of the engine through its public interface, over the stand-in
// pipeline: the acknowledgements each flow raises (exactly once), the
// commands the pipeline receives, in order, and the URL's state after.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ack_trace.h"
#include "media_engine/engine/engine_internal.h"
#include "stand_in_pipeline.h"
#include "media_engine/engine/zrvmme.h"

using standin::FrameTime;
using Log = std::vector<std::string>;

namespace {

// Gives every test a World of its own, published through standin::g_world before the body runs.
// The engine is made by the first Open unless the test calls Create itself, so world.cfg can be
// filled in beforehand. The helpers issue one command and wait for its acknowledgement, which
// leaves the URL settled for the next step.
class EngineFlow : public ::testing::Test {
 protected:
  void SetUp() override { standin::g_world = &world; }
  void TearDown() override {
    if (engine) {
      // An open URL is closed through the helper first, so the close is checked as in any test; a
      // slot already empty would make Close fail.
      if (engine->slot) Close();
      ZRVMME_Destroy(engine);
    }
    // This comes after the shutdown so that violations during close and destroy count too. The
    // streamed text is evaluated only on failure, so element 0 is not read from an empty list.
    EXPECT_TRUE(world.violations.empty()) << world.violations[0];
    standin::g_world = nullptr;
  }
  void Create() {
    ASSERT_EQ(ZRVMME_Create(&engine, &trace, AckTrace::Callback, standin::Plugins()), 0);
    // Starting the engine raises an acknowledgement of its own; taking it here keeps it out of a
    // later Rest.
    EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_START).result, 0);
  }
  // Opens and configures every usable track; returns the open's result.
  int Open(const char* url = "C:\\rec\\cam1.mp4") {
    if (!engine) Create();
    // The length counts the terminating zero. EXPECT is used because ASSERT can't stand in a
    // function that returns a value.
    EXPECT_EQ(ZRVMME_URLOpen(engine, 1, url, (uint32_t)strlen(url) + 1, &id, nullptr), 0);
    AckRecord a = trace.WaitFor(ZM_CMD_ACK_URLOPEN);
    EXPECT_EQ(a.urlId, id);
    return a.result;
  }
  // Configures the tracks one at a time, waiting for each acknowledgement before the next call, so
  // configResults follows the order of the tracks. A refused track is recorded here rather than
  // failed, because some tests expect a refusal. The render targets are fixture members, so their
  // addresses outlive the engine that TearDown destroys.
  void Configure() {
    ZRVMME_URLInfo info = {};
    info.urlId = id;
    ASSERT_EQ(ZRVMME_GetURLInfo(engine, &info), 0);
    for (int i = 0; i < info.trackCount; ++i) {
      TrackOutputConfig cfg = {};
      if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO)
        cfg.renderTarget = (uintptr_t)&target;
      else
        cfg.renderTarget = (uintptr_t)&audioTarget;
      ASSERT_EQ(ZRVMME_SetStreamConfig(engine, id, info.tracks[i]->trackId, &cfg), 0);
      AckRecord a = trace.WaitFor(ZM_CMD_ACK_SETSTREAMCONFIG);
      EXPECT_EQ(a.trackId, info.tracks[i]->trackId);
      configResults.push_back(a.result);
    }
    ZRVMME_FreeURLInfo(&info);
  }
  void Play() {
    ASSERT_EQ(ZRVMME_URLPlay(engine, id), 0);
    EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
  }
  void WaitPlaying() {
    // The play acknowledgement alone is not taken as proof of the playing state, so the state is
    // polled, up to 5000 times with a sleep of 1 ms between, which bounds the wait at roughly five
    // seconds or somewhat more.
    for (int i = 0; i < 5000 && State() != ZRVMME_URL_PLAYING; ++i) SysSleep(1);
    ASSERT_EQ(State(), (uint32_t)ZRVMME_URL_PLAYING);
  }
  void Pause() {
    ASSERT_EQ(ZRVMME_URLPause(engine, id), 0);
    EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLPAUSE).result, 0);
  }
  AckRecord Seek(uint64_t ms) {
    // The position is split into a low and a high half, which AckRecord::Value joins again on the
    // way back.
    EXPECT_EQ(ZRVMME_URLSeek(engine, id, (uint32_t)ms, (uint32_t)(ms >> 32)), 0);
    return trace.WaitFor(ZM_CMD_ACK_URLSEEK);
  }
  int Close() {
    EXPECT_EQ(ZRVMME_URLClose(engine, id), 0);
    AckRecord a = trace.WaitFor(ZM_CMD_ACK_URLCLOSE);
    // Checked directly after the acknowledgement, so the engine has to empty the slot before it
    // raises the close.
    EXPECT_EQ(engine->slot, nullptr);
    return a.result;
  }
  uint32_t State() {
    // A query that writes nothing shows up as 99 in the caller's comparison instead of passing for
    // a state.
    ZRVMME_URLState s = 99;
    ZRVMME_GetURLState(engine, id, &s);
    return s;
  }
  // Returns 0 when the query fails or there is no video track; with several video tracks the last
  // one in the list counts.
  uint64_t LastPresented() {
    ZRVMME_URLInfo info = {};
    info.urlId = id;
    uint64_t t = 0;
    if (ZRVMME_GetURLInfo(engine, &info) == 0) {
      for (int i = 0; i < info.trackCount; ++i)
        if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO) t = info.tracks[i]->lastPresentedTime;
      ZRVMME_FreeURLInfo(&info);
    }
    return t;
  }

  standin::World world;
  AckTrace trace;
  ZRVMME_Engine* engine = nullptr;
  uint16_t id = 0;
  RenderTarget target = {}, audioTarget = {};
  // One result per acknowledged call in Configure, appended and never cleared between calls.
  std::vector<int> configResults;
};

TEST_F(EngineFlow, OpenConfigurePlayPauseResumeClose) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(State(), (uint32_t)ZRVMME_URL_OPENED);
  // Opening configures the decoders alone; the presenters follow when SetStreamConfig supplies a
  // render target. Each log comparison covers the commands since the previous TakeLog, so every
  // step is pinned by itself.
  EXPECT_EQ(world.TakeLog(), (Log{"vdec:CONFIGURE", "adec:CONFIGURE"}));
  Configure();
  EXPECT_EQ(configResults, (std::vector<int>{0, 0}));
  EXPECT_EQ(world.TakeLog(), (Log{"vprs:CONFIGURE", "aprs:CONFIGURE"}));
  // A second configuration of a configured track changes it and raises nothing.
  TrackOutputConfig cfg = {};
  cfg.renderTarget = (uintptr_t)&target;
  cfg.hidden = 1;
  EXPECT_EQ(ZRVMME_SetStreamConfig(engine, id, 1, &cfg), 0);

  Play();
  // The first play starts the decoders before the presenters, whereas pause, resume and close
  // below address the presenters first.
  EXPECT_EQ(world.TakeLog(), (Log{"vdec:START", "adec:START", "vprs:START", "aprs:START"}));
  WaitPlaying();
  Pause();
  EXPECT_EQ(State(), (uint32_t)ZRVMME_URL_PAUSED);
  EXPECT_EQ(world.TakeLog(), (Log{"vprs:PAUSE", "aprs:PAUSE", "vdec:PAUSE", "adec:PAUSE"}));
  ASSERT_EQ(ZRVMME_URLResume(engine, id), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRESUME).result, 0);
  EXPECT_EQ(world.TakeLog(), (Log{"vprs:START", "aprs:START", "vdec:START", "adec:START"}));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(world.TakeLog(), (Log{"vprs:CLOSE", "aprs:CLOSE", "vdec:CLOSE", "adec:CLOSE"}));
  EXPECT_TRUE(trace.Rest().empty()) << "an acknowledgement came twice: " << trace.Types();
}

TEST_F(EngineFlow, DestroyClosesAUrlLeftOpenBeforeItFreesTheEngine) {
  ASSERT_EQ(Open(), 0);
  Configure();
  Play();
  WaitPlaying();
  world.TakeLog();
  ZRVMME_Destroy(engine);
  // TearDown destroys whatever engine is still set, so the pointer has to be cleared after a
  // destroy made by the test.
  engine = nullptr;
  // The acknowledgements are stored in the fixture's trace, so the close can still be read after
  // the engine is gone.
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
  EXPECT_EQ(world.TakeLog(), (Log{"vprs:CLOSE", "aprs:CLOSE", "vdec:CLOSE", "adec:CLOSE"}));
  EXPECT_EQ(world.presentersAlive, 0);
}

TEST_F(EngineFlow, SeekWhilePausedEndsPausedOnTheFirstFrameAtOrAfterTheTarget) {
  ASSERT_EQ(Open(), 0);
  Configure();
  Play();
  WaitPlaying();
  Pause();
  world.TakeLog();
  // A target that is no frame's own time tells the frame found apart from the time asked for: the
  // acknowledgement must carry FrameTime(10), neither the target nor frame 9. The local name hides
  // the fixture's RenderTarget.
  uint64_t target = FrameTime(10) - 15;  // between frames 9 and 10
  AckRecord a = Seek(target);
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.Value(), FrameTime(10));
  EXPECT_EQ(State(), (uint32_t)ZRVMME_URL_PAUSED);
  EXPECT_EQ(LastPresented(), FrameTime(10));
  // The URL is already paused, so the flow begins with the flushes and sends no pause first. The
  // decoders then run only until the video presenter has dealt with SHOW_NEXT, and are paused
  // again.
  EXPECT_EQ(world.TakeLog(), (Log{"vdec:FLUSH_IN", "adec:FLUSH_IN", "vprs:FLUSH", "aprs:FLUSH", "vdec:START",
                                  "adec:START", "vprs:SHOW_NEXT", "vdec:PAUSE", "adec:PAUSE"}));
}

TEST_F(EngineFlow, SeekWhilePlayingEndsBufferingWithThePositionFound) {
  world.cfg.positionDelayMs = 30;  // the decoder finds the frame after the presenters restarted
  ASSERT_EQ(Open(), 0);
  Configure();
  Play();
  WaitPlaying();
  world.TakeLog();
  // Play has recorded presenter starts of its own; they are dropped so that the check at the end
  // sees those of the seek.
  world.stateAtPresenterStart.clear();
  AckRecord a = Seek(FrameTime(20));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.Value(), FrameTime(20));
  // Unlike a seek while paused, this one pauses all four threads before it flushes, and ends by
  // starting the presenters instead of sending SHOW_NEXT.
  EXPECT_EQ(world.TakeLog(),
            (Log{"vprs:PAUSE", "aprs:PAUSE", "vdec:PAUSE", "adec:PAUSE", "vdec:FLUSH_IN", "adec:FLUSH_IN", "vprs:FLUSH",
                 "aprs:FLUSH", "vdec:START", "adec:START", "vprs:START", "aprs:START"}));
  // The presenters never start against a stale "playing".
  EXPECT_FALSE(world.stateAtPresenterStart.empty());
  // The emptiness check before the loop is needed because a loop over no entries would pass
  // without testing anything.
  for (uint32_t s : world.stateAtPresenterStart) EXPECT_EQ(s, (uint32_t)ZRVMME_URL_BUFFERING);
}

TEST_F(EngineFlow, NextAndPreviousFrameSteps) {
  ASSERT_EQ(Open(), 0);
  Configure();
  // Before any frame was shown there is no previous one.
  ASSERT_EQ(ZRVMME_URLDisplayPrevVideoFrame(engine, id), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME).result, ZM_ERR_NO_MORE_ITEMS);
  // This seek, made without any play, gives the steps their starting picture: from frame 5, next
  // must reach 6 and previous must come back to 5.
  EXPECT_EQ(Seek(FrameTime(5)).Value(), FrameTime(5));
  world.TakeLog();
  ASSERT_EQ(ZRVMME_URLDisplayNextVideoFrame(engine, id), 0);
  AckRecord n = trace.WaitFor(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME);
  EXPECT_EQ(n.result, 0);
  EXPECT_EQ(n.Value(), FrameTime(6));
  // A forward step lets the decoders run, sends STEP to the video presenter and AUDIO_TO to the
  // audio one, then pauses the decoders again.
  EXPECT_EQ(world.TakeLog(),
            (Log{"vdec:START", "adec:START", "vprs:STEP", "aprs:AUDIO_TO", "vdec:PAUSE", "adec:PAUSE"}));
  ASSERT_EQ(ZRVMME_URLDisplayPrevVideoFrame(engine, id), 0);
  AckRecord p = trace.WaitFor(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.Value(), FrameTime(5));
  EXPECT_EQ(LastPresented(), FrameTime(5));
  // Neither the seek nor the two steps may move the URL out of the opened state.
  EXPECT_EQ(State(), (uint32_t)ZRVMME_URL_OPENED);
}

TEST_F(EngineFlow, RecordStartStopAndTheRecordPath) {
  ASSERT_EQ(Open("ipca://0123456789abcdef0123456789abcdef0123@127.0.0.2:50001"), 0);
  // With nothing being recorded, the refusal is the return value of the call, and no
  // acknowledgement is awaited.
  EXPECT_EQ(ZRVMME_URLRecordStop(engine, id), ZM_ERR_INVALID_STATE);
  const char path[] = "D:\\rec\\a.mp4";
  // Apart from the last argument this call equals the accepted one below, so it is the 0 in place
  // of 1800 that gets it refused.
  EXPECT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 1000000, 0), ZM_ERR_INVALID_PARAM);
  ASSERT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 1000000, 1800), 0);
  // The recording counts as running as soon as the start call has returned, before its
  // acknowledgement is taken. That is why the second start below is refused already at this point.
  EXPECT_TRUE(ZRVMME_IsRecording(engine, id));
  EXPECT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 1000000, 1800), ZM_ERR_INVALID_STATE);
  AckRecord s = trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.trackId, 0);
  // The neighbouring id must be refused without touching the running recording, which the next
  // call then stops.
  EXPECT_EQ(ZRVMME_URLRecordStop(engine, (uint16_t)(id + 1)), ZM_ERR_INVALID_PARAM);
  ASSERT_EQ(ZRVMME_URLRecordStop(engine, id), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDEND).result, 0);
  EXPECT_FALSE(ZRVMME_IsRecording(engine, id));
  // Once the end has been acknowledged, the same path must be accepted again.
  EXPECT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 1000000, 1800), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART).result, 0);
  // A limit ends the file as a stop would.
  MmeMessage limit = {};
  limit.urlId = id;
  limit.code = ZM_REC_LIMIT;
  // The event goes straight into the engine's queue, so the limit is tested without writing a file
  // up to its size or duration.
  MsgQueuePostEvent(engine->queue, &limit);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDEND).result, 0);
  EXPECT_FALSE(ZRVMME_IsRecording(engine, id));
  // One stop comes from URLRecordStop and one from the limit, so the limit must stop the recorder
  // as well as raise the acknowledgement.
  EXPECT_EQ(world.recorderStops, 2);
}

TEST_F(EngineFlow, AFailedRecordStartFreesThePath) {
  world.cfg.recStarted = ZM_ERR_FILE_OPEN;
  ASSERT_EQ(Open(), 0);
  const char path[] = "D:\\rec\\a.mp4";
  // The call itself succeeds; the failure to open the file arrives later, in the acknowledgement.
  ASSERT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 0, 1800), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART).result, ZM_ERR_FILE_OPEN);
  EXPECT_FALSE(ZRVMME_IsRecording(engine, id));
  EXPECT_EQ(ZRVMME_URLRecordStop(engine, id), ZM_ERR_INVALID_STATE);
  // Being accepted here, instead of refused with ZM_ERR_INVALID_STATE, shows that the failed start
  // left no recording behind. It then fails in the same way as the first.
  EXPECT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 0, 1800), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART).result, ZM_ERR_FILE_OPEN);
}

TEST_F(EngineFlow, CloseFinalisesARunningRecordingFirst) {
  ASSERT_EQ(Open(), 0);
  const char path[] = "D:\\rec\\a.mp4";
  ASSERT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 0, 1800), 0);
  trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART);
  EXPECT_EQ(Close(), 0);
  std::vector<AckRecord> all = trace.All();
  // Stops the test before size() - 2 could wrap round to a huge index. Close has already waited
  // for its own acknowledgement, so the last two entries are final and show the order: record end,
  // then close.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].type, (uint32_t)ZM_CMD_ACK_URLRECORDEND);
  EXPECT_EQ(all.back().type, (uint32_t)ZM_CMD_ACK_URLCLOSE);
  EXPECT_EQ(world.recorderStops, 1);
}

TEST_F(EngineFlow, EventsOfAnOpenUrl) {
  ASSERT_EQ(Open(), 0);
  Configure();
  Play();
  // Each row is an event as a source or presenter would post it, followed by the acknowledgement
  // it must become. The same param1 is expected back with ZM_ERR_ANOTHER_USER but as 0 with
  // ZM_ERR_TIMEOUT. The end of stream stands last because the state check after the loop looks at
  // its effect.
  struct {
    uint32_t code;
    uint32_t result;
    uint16_t track;
    uint32_t p1;
    uint64_t value;
    uint32_t ack;
    uint32_t wantP1, wantP2;
  } cases[] = {
      {ZM_SRC_EXCEPTION, ZM_ERR_ANOTHER_USER, 0, 0x0A0B0C0D, 0, ZM_CMD_ACK_EXCEPTION, 0x0A0B0C0D, 0},
      {ZM_SRC_EXCEPTION, ZM_ERR_TIMEOUT, 0, 0x0A0B0C0D, 0, ZM_CMD_ACK_EXCEPTION, 0, 0},
      {ZM_SRC_SETUP, 0, 0, 0, 0, ZM_CMD_ACK_NOTIFY_SETUP, 0, 0},
      {ZM_PRS_END_OF_STREAM, 0, 1, 0, 0x100000123ull, ZM_CMD_ACK_URLPLAYEND, 0x123, 1},
  };
  for (auto& c : cases) {
    MmeMessage m = {};
    m.urlId = id;
    m.trackId = c.track;
    m.code = c.code;
    m.result = c.result;
    m.param1 = c.p1;
    // 0x100000123 is split into 0x123 in param2 and 1 in param3, and the acknowledgement must
    // bring the halves back as p1 and p2.
    if (c.value) MmeMessageSetU64(&m, c.value);
    MsgQueuePostEvent(engine->queue, &m);
    AckRecord a = trace.WaitFor(c.ack);
    EXPECT_EQ(a.result, (int32_t)c.result) << c.code;
    EXPECT_EQ(a.trackId, c.track) << c.code;
    EXPECT_EQ(a.p1, c.wantP1) << c.code;
    EXPECT_EQ(a.p2, c.wantP2) << c.code;
  }
  EXPECT_EQ(State(), (uint32_t)ZRVMME_URL_PAUSED);  // after the end of the stream
  // An event for a URL id that is no longer open is dropped.
  uint16_t old = id;
  EXPECT_EQ(Close(), 0);
  MmeMessage stale = {};
  stale.urlId = old;
  stale.code = ZM_SRC_EXCEPTION;
  stale.result = ZM_ERR_CONNECTION_CLOSED;
  MsgQueuePostEvent(engine->queue, &stale);
  // Rest first sleeps 50 ms, which gives the engine's thread time to take the stale event; an
  // empty result then means that it was dropped.
  EXPECT_TRUE(trace.Rest().empty());
}

TEST_F(EngineFlow, ClosingACameraWhoseReceiveThreadWaitsRaisesTheExceptionFirst) {
  world.cfg.camera = true;
  ASSERT_EQ(Open("ipca://key@127.0.0.2:50001"), 0);
  // The close itself must still report 0, although an exception with ZM_ERR_SYSTEM_API is expected
  // just before its acknowledgement.
  EXPECT_EQ(Close(), 0);
  std::vector<AckRecord> all = trace.All();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].type, (uint32_t)ZM_CMD_ACK_EXCEPTION);
  EXPECT_EQ(all[all.size() - 2].result, ZM_ERR_SYSTEM_API);
}

TEST_F(EngineFlow, GetVideoFrameChecksTheBufferSize) {
  world.cfg.tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 32, 16}};
  ASSERT_EQ(Open(), 0);
  Configure();
  const uint32_t bytes = I420PictureBytes(32, 16);
  // A 32 x 16 picture takes 32 * 16 * 3 / 2 = 768 bytes. The 8 extra bytes of 0xEE behind it
  // reveal a write past the end.
  std::vector<uint8_t> buf(bytes + 8, 0xEE);
  uint64_t t = 0;
  // The buffer is large enough here, so the refusal is due to no picture having been shown yet.
  EXPECT_EQ(ZRVMME_GetVideoFrame(engine, id, 1, buf.data(), (uint32_t)buf.size(), &t), ZM_ERR_INVALID_STATE);
  EXPECT_EQ(Seek(FrameTime(3)).result, 0);
  EXPECT_EQ(ZRVMME_GetVideoFrame(engine, id, 1, buf.data(), bytes - 1, &t), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(buf[0], 0xEE);  // nothing written
  EXPECT_EQ(ZRVMME_GetVideoFrame(engine, id, 1, buf.data(), bytes, &t), 0);
  EXPECT_EQ(t, FrameTime(3));
  // For frame 3 the first and the last byte of the picture must both be 3, which shows that all
  // 768 bytes were meant to be filled, while byte 768 keeps its 0xEE.
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[bytes - 1], 3);
  EXPECT_EQ(buf[bytes], 0xEE);
  EXPECT_EQ(ZRVMME_GetVideoFrame(engine, id, 2, buf.data(), bytes, &t), ZM_ERR_INVALID_PARAM);
}

// Interface checks answered on the caller's thread, posting nothing.
TEST_F(EngineFlow, InterfaceChecks) {
  Create();
  const char file[] = "C:\\a.mp4";
  // Three characters with no terminating zero, so a length of sizeof covers no zero at all.
  const char noZero[3] = {'a', 'b', 'c'};
  uint16_t got = 0;
  EXPECT_EQ(ZRVMME_URLOpen(nullptr, 1, file, sizeof file, &got, nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_URLOpen(engine, 1, noZero, sizeof noZero, &got, nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_URLOpen(engine, 1, file, 0, &got, nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_URLClose(engine, 1), ZM_ERR_INVALID_PARAM);  // nothing open
  // A camera is opened because pause, resume and seek must be refused for one, even with the right
  // id.
  world.cfg.camera = true;
  ASSERT_EQ(Open("ipca://k@127.0.0.2:50001"), 0);
  EXPECT_EQ(ZRVMME_URLOpen(engine, 1, file, sizeof file, &got, nullptr), ZM_ERR_NO_FREE_SLOT);
  uint16_t bad = (uint16_t)(id + 1);
  // The calls run while the table is being initialised, in the order of the rows; the loop
  // afterwards only compares. A new row therefore acts on the state that the rows above it left.
  struct {
    const char* what;
    ZM_ERR result, want;
  } cases[] = {
      {"close id 0", ZRVMME_URLClose(engine, 0), ZM_ERR_INVALID_PARAM},
      {"close wrong id", ZRVMME_URLClose(engine, bad), ZM_ERR_INVALID_PARAM},
      {"play wrong id", ZRVMME_URLPlay(engine, bad), ZM_ERR_INVALID_PARAM},
      {"pause camera", ZRVMME_URLPause(engine, id), ZM_ERR_INVALID_STATE},
      {"resume camera", ZRVMME_URLResume(engine, id), ZM_ERR_INVALID_STATE},
      {"seek camera", ZRVMME_URLSeek(engine, id, 0, 0), ZM_ERR_INVALID_STATE},
      {"record stop, none", ZRVMME_URLRecordStop(engine, id), ZM_ERR_INVALID_STATE},
      {"record stop id 0", ZRVMME_URLRecordStop(engine, 0), ZM_ERR_INVALID_PARAM},
      {"record start no zero", ZRVMME_URLRecordStart(engine, id, noZero, sizeof noZero, 0, 0), ZM_ERR_INVALID_PARAM},
      {"record start null", ZRVMME_URLRecordStart(engine, id, nullptr, 4, 0, 0), ZM_ERR_INVALID_PARAM},
      {"config null", ZRVMME_SetStreamConfig(engine, id, 1, nullptr), ZM_ERR_INVALID_PARAM},
      {"config no track", ZRVMME_SetStreamConfig(engine, id, 9, &(const TrackOutputConfig&)TrackOutputConfig{}),
       ZM_ERR_INVALID_PARAM},
      {"frame null", ZRVMME_GetVideoFrame(engine, id, 1, nullptr, 10, nullptr), ZM_ERR_INVALID_PARAM},
      {"speed 0", ZRVMME_SetPlaySpeed(engine, id, 0.0f), ZM_ERR_INVALID_PARAM},
  };
  for (auto& c : cases) EXPECT_EQ(c.result, c.want) << c.what;
  EXPECT_FALSE(ZRVMME_IsRecording(nullptr, id));
  EXPECT_FALSE(ZRVMME_IsRecording(engine, bad));
  // Starting at 9 proves that the getter wrote the value. The 2 must come back as it was set, not
  // reduced to 0 or 1.
  uint32_t hidden = 9;
  EXPECT_EQ(ZRVMME_SetTrackHidden(engine, id, 2), 0);
  EXPECT_EQ(ZRVMME_GetTrackHidden(engine, id, &hidden), 0);
  EXPECT_EQ(hidden, 2u);
  Play();
  EXPECT_EQ(ZRVMME_URLPlay(engine, id), ZM_ERR_INVALID_STATE);
  EXPECT_EQ(ZRVMME_URLDisplayNextVideoFrame(engine, id), ZM_ERR_INVALID_STATE);
  EXPECT_TRUE(trace.Rest().empty()) << trace.Types();
}

TEST_F(EngineFlow, UrlIdsWrapToOneNeverZero) {
  Create();
  // The next id is then 0xFFFF, the largest that 16 bits hold. The one after it would be 0, which
  // the interface refuses as an id, so 1 must follow.
  engine->idCounter = 0xFFFE;
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(id, 0xFFFF);
  EXPECT_EQ(Close(), 0);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(id, 1);
}

// Opens whose outcome is not a working pipeline: each is acknowledged once,
// and the URL closes afterwards without waiting for anything that never comes.
TEST_F(EngineFlow, OpensThatFailOrHaveNoPipelineStillClose) {
  struct Case {
    const char* what;
    const char* url;
    std::vector<standin::TrackSpec> tracks;
    int createSource, openAtOnce, opened, createDecoderAudio, configuredVideo;
    int want;
    uint32_t stateAfter;
  } cases[] = {
      {"no source serves it",
       "rtsp://u:p@h:1/x",
       {},
       ZM_ERR_NOT_SUPPORTED,
       0,
       0,
       0,
       0,
       ZM_ERR_NOT_SUPPORTED,
       ZRVMME_URL_OPENED},
      {"probe refuses", "C:\\x.avi", {}, 0, ZM_ERR_NOT_SUPPORTED, 0, 0, 0, ZM_ERR_NOT_SUPPORTED, ZRVMME_URL_OPENED},
      {"parse fails", "C:\\bad.mp4", {}, 0, 0, ZM_ERR_INVALID_DATA, 0, 0, ZM_ERR_INVALID_DATA, ZRVMME_URL_OPENED},
      {"raw 4:2:0 camera",
       "ipca://k@127.0.0.2:1",
       {{ZM_MEDIA_VIDEO, ZM_CODEC_IYUV, 64, 48}},
       0,
       0,
       0,
       0,
       0,
       ZM_ERR_NOT_SUPPORTED,
       ZRVMME_URL_OPENED},
      {"undecodable tracks",
       "C:\\amr.3gp",
       {{ZM_MEDIA_AUDIO, ZM_CODEC_AMR_NB, 0, 0}},
       0,
       0,
       0,
       0,
       0,
       ZM_ERR_NOT_SUPPORTED,
       ZRVMME_URL_OPENED},
      {"audio thread fails",
       "C:\\a.mp4",
       {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}, {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0}},
       0,
       0,
       0,
       ZM_ERR_SYSTEM_API,
       0,
       ZM_ERR_SYSTEM_API,
       ZRVMME_URL_CLOSED},
      // The failed video decoder is reported although the audio one answers 0 after it.
      {"video decoder fails",
       "C:\\a.mp4",
       {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}, {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0}},
       0,
       0,
       0,
       0,
       ZM_ERR_NOT_SUPPORTED,
       ZM_ERR_NOT_SUPPORTED,
       ZRVMME_URL_CLOSED},
  };
  // One engine serves all the cases, so anything a failed open leaves behind would disturb the
  // next one.
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the defaults again, so that no injected failure carries over from the case
    // before.
    world.cfg = standin::Config();
    world.cfg.tracks = c.tracks;
    world.cfg.createSource = c.createSource;
    world.cfg.openAtOnce = c.openAtOnce;
    world.cfg.opened = c.opened;
    world.cfg.createDecoder[1] = c.createDecoderAudio;
    world.cfg.configured[0] = c.configuredVideo;
    world.cfg.camera = strncmp(c.url, "ipca", 4) == 0;
    EXPECT_EQ(Open(c.url), c.want);
    EXPECT_EQ(State(), c.stateAfter);
    if (c.stateAfter == ZRVMME_URL_OPENED) {
      // Play is accepted in state opened; with nothing to play it still ends.
      ASSERT_EQ(ZRVMME_URLPlay(engine, id), 0);
      // Only the arrival counts here; the result of playing nothing is left open.
      trace.WaitFor(ZM_CMD_ACK_URLPLAY);
    }
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(trace.Rest(10).empty()) << trace.Types();
  }
}

TEST_F(EngineFlow, TwoVideoTracksGetOnePipeline) {
  world.cfg.tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}, {ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}};
  ASSERT_EQ(Open(), 0);
  Configure();
  // Both tracks are acknowledged, the second with a refusal, and the refusal must not prevent the
  // play and the close that follow.
  EXPECT_EQ(configResults, (std::vector<int>{0, ZM_ERR_NOT_SUPPORTED}));
  Play();
  EXPECT_EQ(Close(), 0);
}

TEST_F(EngineFlow, NextFrameWithoutVideoIsAnsweredNotSupported) {
  world.cfg.tracks = {{ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0}};
  ASSERT_EQ(Open(), 0);
  // The call is accepted although there is no video; the refusal comes as the acknowledgement.
  ASSERT_EQ(ZRVMME_URLDisplayNextVideoFrame(engine, id), 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME).result, ZM_ERR_NOT_SUPPORTED);
  EXPECT_EQ(Seek(100).result, 0);  // audio only: no picture to show, the seek still ends
}

TEST_F(EngineFlow, StrayRepliesOfOtherCodesCountForNothing) {
  world.cfg.staleReplies = true;
  ASSERT_EQ(Open(), 0);
  Configure();
  EXPECT_EQ(Seek(FrameTime(4)).result, 0);
  ASSERT_EQ(ZRVMME_URLDisplayNextVideoFrame(engine, id), 0);
  // From frame 4 the step must land on 5; a flow that took a reply of another code for the one it
  // awaits could move on too early.
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME).Value(), FrameTime(5));
  EXPECT_EQ(Close(), 0);  // the decoders are closed only after both presenters ended
}

// A record start arriving while a play runs neither stalls the play nor
// takes the place of its pending command.
TEST_F(EngineFlow, RecordCommandsDuringAFlow) {
  world.cfg.maxDelayMs = 20;
  ASSERT_EQ(Open("ipca://k@127.0.0.2:50001"), 0);
  Configure();
  const char path[] = "D:\\r.mp4";
  ASSERT_EQ(ZRVMME_URLPlay(engine, id), 0);
  ASSERT_EQ(ZRVMME_URLRecordStart(engine, id, path, sizeof path, 0, 1800), 0);
  ASSERT_EQ(ZRVMME_URLRecordStop(engine, id), 0);
  // WaitFor searches only behind the last acknowledgement it took. The order of these three waits
  // therefore also demands that the play's acknowledgement comes after both of the recording's.
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDSTART).result, 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLRECORDEND).result, 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
}

// Commands that arrive while a flow runs wait for it, then find the state
// the flow left: a second play is refused, never run twice.
TEST_F(EngineFlow, CommandsBehindARunningFlowRunAfterIt) {
  world.cfg.maxDelayMs = 10;
  ASSERT_EQ(Open(), 0);
  Configure();
  ASSERT_EQ(ZRVMME_URLPlay(engine, id), 0);
  ASSERT_EQ(ZRVMME_URLPlay(engine, id), 0);  // the state is still opened
  // Both plays were accepted by the interface, so both must be acknowledged: the first succeeds,
  // and the second is judged when its turn comes and finds the URL no longer opened.
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLPLAY).result, ZM_ERR_INVALID_STATE);
  // Close during a seek: the seek is answered, then the close.
  WaitPlaying();
  ASSERT_EQ(ZRVMME_URLSeek(engine, id, 200, 0), 0);
  ASSERT_EQ(ZRVMME_URLClose(engine, id), 0);
  // Waiting for the seek before the close checks their order too, since a close acknowledged first
  // would be passed over and the last wait would run out.
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLSEEK).result, 0);
  EXPECT_EQ(trace.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
}

}  // namespace
