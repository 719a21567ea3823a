// The recorder fed as the video decoder thread feeds it: the pre-record
// window and its whole-GOP drops, length-prefixed sources, the limits as
// ZM_REC_LIMIT, and start/stop racing a feeding thread. Files are checked
// with ffprobe.
#include <gtest/gtest.h>

#include <atomic>

#include "media_engine/engine/engine_internal.h"
#include "mp4_test_support.h"
#include "media_engine/mp4/recorder.h"

using namespace mp4test;

namespace {

// Frames are bare NAL units without a start code; Rig::Feed adds a length prefix when a case asks
// for one.
struct Stream {
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> frames;  // 10 closed GOPs of 10
};

const Stream& TheStream() {
  static Stream s;
  if (!s.frames.empty()) return s;
  std::string path = Unique("recsrc") + ".h264";
  // With no B-frames or scene cuts and a fixed interval of 10, frame i is an IDR exactly when i is
  // a multiple of 10. The stream's 100 frames are a whole number of groups, so this still holds
  // when Feed loops over them.
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 4 -pix_fmt yuv420p -c:v libx264 "
      "-profile:v baseline -g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -x264-params threads=1 -f h264 '" +
      path + "'");
  for (auto& n : SplitAnnexB(ReadAll(path))) {
    int t = n[0] & 0x1F;
    if (t == 7 && s.sps.empty()) s.sps = n;
    if (t == 8 && s.pps.empty()) s.pps = n;
    if (t == 1 || t == 5) s.frames.push_back(n);
  }
  unlink(path.c_str());
  return s;
}

// One recorder with its engine, queue and single video track. The recorder works on the url and
// track held here, so tests can change them between creation and Start.
struct Rig {
  ZRVMME_Engine engine{};
  MmeUrl url{};
  MsgQueue* queue = nullptr;
  ZRVMME_TrackInfo track{};
  CodecConfigItem sps{}, pps{};
  Recorder* rec = nullptr;
  std::string path;
  uint8_t prefix;
  Rig(uint32_t bitRate, uint8_t nalLengthSize, uint32_t preSeconds) : prefix(nalLengthSize) {
    const Stream& s = TheStream();
    engine.lock = SysMutexCreate();
    MsgQueueCreate(&queue);
    url.urlId = 9;
    url.preRecordSeconds = preSeconds;
    sps = {s.sps.data(), (uint32_t)s.sps.size()};
    pps = {s.pps.data(), (uint32_t)s.pps.size()};
    track.trackId = 1;
    track.mediaType = ZM_MEDIA_VIDEO;
    track.codec = ZM_CODEC_H264;
    track.config = {{&sps, &pps}, 2};
    track.width = 176;
    track.height = 144;
    track.bitRate = bitRate;
    track.nalLengthSize = nalLengthSize;
    url.tracks[0] = &track;
    url.trackCount = 1;
    EngineContext ctx = {&engine, queue, &url};
    EXPECT_EQ(CreateMp4Recorder(ctx, &rec), 0);
  }
  ~Rig() {
    // The recorder goes first, because its context points at the queue and the lock released
    // below.
    delete rec;
    SysFree(url.recordPath);
    MsgQueueDestroy(queue);
    SysMutexClose(engine.lock);
  }
  void SetPath(const std::string& p, uint32_t maxBytes, uint32_t maxSeconds) {
    path = p;
    unlink(p.c_str());
    // Path and limits change together under the engine lock, so code that takes the lock never
    // sees a new path with old limits. The string is allocated with the system layer because it is
    // also released with SysFree.
    EngineLock(&engine);
    SysFree(url.recordPath);
    url.recordPath = (char*)SysMalloc(p.size() + 1);
    memcpy(url.recordPath, p.c_str(), p.size() + 1);
    url.recordMaxBytes = maxBytes;
    url.recordMaxSeconds = maxSeconds;
    EngineUnlock(&engine);
  }
  // Frame i of the endless stream at 40 ms a frame.
  void Feed(size_t i) {
    const auto& f = TheStream().frames[i % TheStream().frames.size()];
    std::vector<uint8_t> d;
    // A big-endian length, as in MP4: a frame of 300 bytes gets 0, 0, 1, 44. With prefix 0 the
    // bare NAL unit is fed.
    if (prefix == 4)
      d = {(uint8_t)(f.size() >> 24), (uint8_t)(f.size() >> 16), (uint8_t)(f.size() >> 8), (uint8_t)f.size()};
    d.insert(d.end(), f.begin(), f.end());
    rec->Feed(1, d.data(), (uint32_t)d.size(), 100000 + i * 40);
  }
  // The next recorder event, 0 when none is queued.
  MmeMessage Event() {
    MmeMessage m = {};
    MsgQueueGet(queue, &m, false);
    return m;
  }
  // Blocks until the wanted code arrives and discards other messages on the way, a limit event
  // included. It never returns if that code is not posted.
  int WaitFor(uint32_t code) {
    for (;;) {
      MmeMessage m = {};
      MsgQueueGet(queue, &m, true);
      if (m.code == code) return (int)m.result;
    }
  }
};

bool IsIdr(size_t i) { return (TheStream().frames[i % TheStream().frames.size()][0] & 0x1F) == 5; }

struct WindowCase {
  const char* name;
  uint32_t bitRate;  // sizes the pre-record pool
  uint8_t prefix;
  uint32_t preSeconds;
};

class RecorderWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RecorderWindow, FileBeginsWithTheFirstIdrInsideTheWindow) {
  const WindowCase& c = GetParam();
  Rig rig(c.bitRate, c.prefix, c.preSeconds);
  const size_t before = 400, after = 60;  // 16 s buffered, then 2.4 s recorded
  for (size_t i = 0; i < before; ++i) rig.Feed(i);
  rig.SetPath(Unique(c.name) + ".mp4", 100000000, 1800);
  rig.rec->Start();
  // Frames are fed again only after the start is confirmed, so frame 400 is the first one after it
  // and the window can be counted back from its time.
  ASSERT_EQ(rig.WaitFor(ZM_REC_STARTED), 0);
  for (size_t i = before; i < before + after; ++i) rig.Feed(i);
  rig.rec->Stop();
  ASSERT_EQ(rig.WaitFor(ZM_REC_ENDED), 0);
  // The earliest frame the window admits, then the first IDR from there.
  uint64_t startTime = 100000 + before * 40;
  size_t first = before;
  if (c.preSeconds) {
    // For ten seconds this is (116000 - 10000 - 100000) / 40 = 150, already an IDR, so 460 - 150 =
    // 310 packets are expected. Without a window, recording begins at frame 400 with 60 packets.
    size_t lo = (startTime - c.preSeconds * 1000 - 100000) / 40;
    for (first = lo; !IsIdr(first); ++first) {}
  } else {
    while (!IsIdr(first)) ++first;
  }
  std::vector<Packet> p = Packets(rig.path, false);
  EXPECT_EQ(Shell("ffprobe -v error '" + rig.path + "' 2>&1"), "");
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(p[0].key);
  if (c.bitRate >= 1000000) {
    // A pool large enough for the window: every frame from that IDR.
    EXPECT_EQ(p.size(), before + after - first);
  } else {
    // A small pool dropped whole groups: a later IDR, never a partial GOP.
    EXPECT_LT(p.size(), before + after - first);
    // Counted from the end, the missing frames must be a multiple of 10, which puts the first
    // packet on an IDR.
    EXPECT_EQ((before + after - p.size()) % 10, 0u);
  }
  // The last packet is known to be frame 459, so packets are matched to frames backward from the
  // end, whatever the pool dropped at the front.
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].key, IsIdr(before + after - p.size() + i)) << i;
  // This is the camera's own time, not the time within the file: 100000 + 459 * 40 = 118360.
  EXPECT_EQ(rig.url.lastRecordTime, 100000 + (before + after - 1) * 40);
  unlink(rig.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderWindow,
                         ::testing::Values(WindowCase{"ten_seconds", 4000000, 0, 10},
                                           WindowCase{"length_prefixed", 4000000, 4, 10},
                                           WindowCase{"small_pool", 8000, 0, 10},
                                           WindowCase{"small_pool_prefixed", 8000, 4, 10},
                                           WindowCase{"no_window", 4000000, 0, 0}),
                         [](const ::testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

TEST(Recorder, LimitsPostLimitAndTheStopFinalises) {
  struct Case {
    uint32_t maxBytes, maxSeconds;
    int limit;
  } cases[] = {{40000, 1800, ZM_ERR_NOT_ENOUGH_MEMORY}, {100000000, 3, ZM_ERR_TIMEOUT}};
  for (const Case& c : cases) {
    Rig rig(4000000, 0, 0);
    rig.SetPath(Unique("limit") + ".mp4", c.maxBytes, c.maxSeconds);
    rig.rec->Start();
    ASSERT_EQ(rig.WaitFor(ZM_REC_STARTED), 0);
    size_t i = 0;
    MmeMessage m = {};
    // The queue is polled after each frame, so feeding stops right at the frame that hit the
    // limit. The cap of 1000 keeps a limit that never fires from looping forever.
    for (; i < 1000 && m.code != ZM_REC_LIMIT; ++i) {
      rig.Feed(i);
      m = rig.Event();
    }
    ASSERT_EQ(m.code, (uint32_t)ZM_REC_LIMIT);
    EXPECT_EQ((int)m.result, c.limit);
    EXPECT_EQ(m.urlId, 9);
    // Until the worker stops it, frames go to the pre-record queue only.
    rig.Feed(i);
    EXPECT_EQ(rig.Event().code, 0u);
    rig.rec->Stop();
    EXPECT_EQ(rig.WaitFor(ZM_REC_ENDED), 0);
    std::vector<Packet> p = Packets(rig.path, false);
    ASSERT_FALSE(p.empty());
    if (c.limit == ZM_ERR_TIMEOUT) {
      // Frames 0 to 74 fit; frame 75 would be at 3000, exactly the limit, and is left out.
      EXPECT_EQ(p.size(), 75u);
      EXPECT_EQ(p.back().pts, 2960);
    } else {
      EXPECT_LT(ReadAll(rig.path).size(), c.maxBytes);
    }
    unlink(rig.path.c_str());
  }
}

TEST(Recorder, ANonH264TrackEndsTheFileWithFour) {
  Rig rig(4000000, 0, 0);
  // Changed after the recorder was created, yet it still counts: the start succeeds, and the first
  // frame brings the limit event.
  rig.track.codec = ZM_CODEC_MPEG4;
  rig.SetPath(Unique("mpeg4rec") + ".mp4", 100000000, 1800);
  rig.rec->Start();
  ASSERT_EQ(rig.WaitFor(ZM_REC_STARTED), 0);
  rig.Feed(0);
  MmeMessage m = rig.Event();
  EXPECT_EQ(m.code, (uint32_t)ZM_REC_LIMIT);
  EXPECT_EQ((int)m.result, ZM_ERR_INVALID_PARAM);
  rig.rec->Stop();
  EXPECT_EQ(rig.WaitFor(ZM_REC_ENDED), ZM_ERR_INVALID_DATA);
  unlink(rig.path.c_str());
}

// Start and stop on one thread while another feeds without pause: every
// file is whole and every start has its end.
TEST(Recorder, StartAndStopRaceTheFeedingThread) {
  Rig rig(4000000, 0, 2);
  struct Feeder {
    Rig* rig;
    std::atomic<bool> run{true};
    static void Main(void* p) {
      Feeder* f = (Feeder*)p;
      // Camera time advances 40 ms a call however fast the loop runs, so a few real milliseconds
      // can cover a long stretch of video.
      for (size_t i = 0; f->run; ++i) f->rig->Feed(i);
    }
  } feeder;
  feeder.rig = &rig;
  // A system-layer thread: under Wine only its threads may call Win32.
  SysThread thread = nullptr;
  ASSERT_TRUE(SysThreadCreate(&thread, Feeder::Main, &feeder, 5));
  std::vector<std::string> files;
  for (int k = 0; k < 12; ++k) {
    files.push_back(Unique("race") + "_" + std::to_string(k) + ".mp4");
    rig.SetPath(files.back(), 100000000, 1800);
    rig.rec->Start();
    // Non-fatal checks on purpose within this loop: leaving the test early would destroy the rig
    // while the feeder still uses it.
    EXPECT_EQ(rig.WaitFor(ZM_REC_STARTED), 0);
    // The pauses cycle through 5, 12 and 19 ms, so the stops fall at different points of the feed.
    SysSleep(5 + k % 3 * 7);
    rig.rec->Stop();
    int ended = rig.WaitFor(ZM_REC_ENDED);
    // A recording stopped before any IDR reached it has nothing to finalise and may end with
    // invalid data.
    EXPECT_TRUE(ended == 0 || ended == ZM_ERR_INVALID_DATA) << ended;
  }
  // The feeder must be finished before the rig goes out of scope, since it calls into the recorder
  // until it sees the flag.
  feeder.run = false;
  SysThreadWait(thread, SYS_WAIT_FOREVER);
  SysThreadClose(thread);
  for (const std::string& f : files) {
    std::string err = Shell("ffprobe -v error '" + f + "' 2>&1");
    std::vector<Packet> p = Packets(f, false);
    // A file without samples may well make ffprobe complain, so only files that hold packets have
    // to pass without errors.
    if (!p.empty()) {
      EXPECT_EQ(err, "") << f;
      EXPECT_TRUE(p[0].key);
    }
    unlink(f.c_str());
  }
}

}  // namespace
