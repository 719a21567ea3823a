// Recording through the engine from simulated cameras (a plain one, one
// that loses a picture, one that reaches the byte limit, one that announces
// a changed setup in the middle of the file): the real worker,
// camera source and recorder, with a decoder stand-in that feeds the
// recorder every compressed frame as the video decoder thread does. Each
// file is checked with ffprobe and ffmpeg against the frames the camera
// sent: times (camera time minus the first), sizes, key flags and bytes.
//
// Run by camsim_record_run.py inside a private network namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/engine/tests/frame_tap.h"
#include "media_engine/stream/media_source.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

// The scenario file and the open URLs both take the key from here, so the simulated cameras and
// the engine agree on it.
const char* kKey = "0123456789ABCDEF-abcdef-0123456789AB";

// One compressed frame as Feed() saw it. The bytes are copied, since the comparison with the file
// runs long after the frame was passed on.
struct Fed {
  uint64_t time;
  std::vector<uint8_t> bytes;
};

// One simulated camera with its expected recording and what was observed of it. settings is a
// piece of JSON placed after the keys, so it is empty or begins with a comma. userStop false means
// that nobody stops the recording and the byte limit has to end it.
struct Cam {
  const char* name;
  const char* ip;
  const char* settings;
  uint32_t preSeconds;
  uint32_t maxBytes;
  bool userStop;
  ZRVMME_Engine* engine = nullptr;
  uint16_t urlId = 0;
  // Guards fed, acks and timeAtRecordAck, which the engine's callbacks fill while the test polls
  // them.
  SysMutex lock = nullptr;
  std::vector<Fed> fed{};
  std::vector<std::pair<uint32_t, int>> acks{};
  // Camera time of the newest fed frame when the record start was acknowledged; 0 if none had been
  // fed.
  uint64_t timeAtRecordAck = 0;
  std::string path{};
};

// Both events sit at frame 110, between the 75 fed frames awaited before recording starts and the
// 160 awaited before it stops, so they fall inside the file.
Cam g_cams[] = {
    {"window", "127.0.0.40", "", 2, 100000000, true},
    {"lost_picture", "127.0.0.41", ", \"events\": [{\"at_frame\": 110, \"do\": \"gap\"}]", 0, 100000000, true},
    {"byte_limit", "127.0.0.42", "", 1, 60000, false},
    {"setup_during_recording", "127.0.0.43",
     ", \"events\": [{\"at_frame\": 110, \"do\": \"stup\", \"name\": \"Gate 2\"}]", 2, 100000000, true},
};

// The decoder factory gets only the engine context, so the camera is found by its engine pointer.
Cam* CamOf(ZRVMME_Engine* e) {
  for (Cam& c : g_cams)
    if (c.engine == e) return &c;
  return nullptr;
}

// What the video decoder thread does with a recording: every compressed
// frame goes to the recorder, a changed setup first as a new format.
void Feed(Cam* cam, const MediaFrame& f, Recorder* rec) {
  // Released again before the recorder is called, so no recorder call runs under the lock that
  // OnAck() takes too.
  SysMutexLock(cam->lock);
  cam->fed.push_back({f.time, std::vector<uint8_t>(f.data, f.data + f.size)});
  SysMutexUnlock(cam->lock);
  if (rec) {
    if (f.flags & MEDIA_FRAME_NEW_FORMAT) rec->NewFormat();
    rec->Feed(1, f.data, f.size, f.time);
  }
}

int MakeDecoder(const EngineContext& ctx, const ZRVMME_TrackInfo*, PipelineThread** out) {
  Cam* cam = CamOf(ctx.engine);
  *out = new frametap::FrameTap(ctx, [cam](const MediaFrame& f, Recorder* rec) { Feed(cam, f, rec); });
  return 0;
}
int MakePresenter(const EngineContext& ctx, uint32_t, uint16_t, PipelineThread** out) {
  *out = new frametap::AnsweringPresenter(ctx.workerQueue);
  return 0;
}
bool Supported(CodecType c) { return c == ZM_CODEC_H264; }

void OnAck(ZRVMME_Engine*, void* user, uint32_t code, uint32_t, uint32_t, uint32_t) {
  Cam* c = static_cast<Cam*>(user);
  SysMutexLock(c->lock);
  // Appended, never replaced: the test looks for each type later, in whatever order the answers
  // came.
  c->acks.push_back({ZM_ACK_TYPE(code), ZM_ACK_RESULT(code)});
  if (ZM_ACK_TYPE(code) == ZM_CMD_ACK_URLRECORDSTART && !c->fed.empty()) c->timeAtRecordAck = c->fed.back().time;
  SysMutexUnlock(c->lock);
}

// Gives the result of the latest answer of this type, or -1000 while there is none. Results are
// compared with 0, so the marker has to stay a value no command returns.
int AckResult(Cam& c, uint32_t type) {
  SysMutexLock(c.lock);
  int r = -1000;
  for (auto& a : c.acks)
    if (a.first == type) r = a.second;
  SysMutexUnlock(c.lock);
  return r;
}

bool WaitAck(Cam& c, uint32_t type, int seconds) {
  // Each round sleeps 10 ms, so 100 rounds make a second: 20 seconds are 2000 rounds.
  for (int i = 0; i < seconds * 100; ++i) {
    if (AckResult(c, type) != -1000) return true;
    SysSleep(10);
  }
  return false;
}

size_t FedCount(Cam& c) {
  SysMutexLock(c.lock);
  size_t n = c.fed.size();
  SysMutexUnlock(c.lock);
  return n;
}

TEST(Scenario, Write) {
  const char* out = getenv("LUMIVEX_SCENARIO_OUT");
  if (!out) GTEST_SKIP() << "only for camsim_record_run.py";
  // 25 frames a second put 40 ms between pictures, the interval the lost-picture check counts
  // with.
  std::string s =
      "{\"defaults\": {\"media\": {\"width\": 320, \"height\": 240, \"fps\": 25, \"seconds\": 4}},\n"
      " \"cameras\": [\n";
  for (size_t i = 0; i < sizeof g_cams / sizeof g_cams[0]; ++i)
    s += std::string("  {\"ip\": \"") + g_cams[i].ip + "\", \"stream\": {\"keys\": [\"" + kKey + "\"]" +
         g_cams[i].settings + "}}" + (i + 1 < sizeof g_cams / sizeof g_cams[0] ? ",\n" : "\n");
  s += "]}\n";
  FILE* f = fopen(out, "w");
  ASSERT_TRUE(f);
  fputs(s.c_str(), f);
  fclose(f);
}

// Each step loops over all cameras before the next begins, so the four recordings run side by side
// instead of one after the other.
TEST(Recording, FilesFromSimulatedCamerasMatchWhatTheyRecorded) {
  if (!getenv("LUMIVEX_CAMSIM_READY")) GTEST_SKIP() << "only for camsim_record_run.py";
  // Only the decoder, the presenter and the codec check are replaced; source and recorder are the
  // real ones.
  static const ZrvmmePlugins plugins = {CreateMediaSource, MakeDecoder, MakePresenter,
                                        DefaultEnginePlugins()->createRecorder, Supported};
  for (Cam& c : g_cams) {
    c.lock = SysMutexCreate();
    c.path = Unique(c.name) + ".mp4";
    unlink(c.path.c_str());
    ASSERT_EQ(ZRVMME_Create(&c.engine, &c, OnAck, &plugins), 0);
  }
  for (Cam& c : g_cams) {
    std::string url = std::string("ipca://") + kKey + "@" + c.ip + ":50001";
    ASSERT_EQ(ZRVMME_URLOpen(c.engine, 1, url.c_str(), (uint32_t)url.size() + 1, &c.urlId, nullptr), 0);
  }
  for (Cam& c : g_cams) {
    ASSERT_TRUE(WaitAck(c, ZM_CMD_ACK_URLOPEN, 20)) << c.name;
    ASSERT_EQ(AckResult(c, ZM_CMD_ACK_URLOPEN), 0) << c.name;
    // Set before play, so the window can fill from the first frame. The 75 frames awaited below
    // last 3 seconds, longer than the largest window of 2.
    ASSERT_EQ(ZRVMME_SetPreRecordTime(c.engine, c.urlId, c.preSeconds), 0);
    ASSERT_EQ(ZRVMME_URLPlay(c.engine, c.urlId), 0);
  }
  // Three seconds of frames before the recordings start.
  for (Cam& c : g_cams)
    for (int i = 0; i < 1000 && FedCount(c) < 75; ++i) SysSleep(10);
  for (Cam& c : g_cams)
    ASSERT_EQ(ZRVMME_URLRecordStart(c.engine, c.urlId, c.path.c_str(), (uint32_t)c.path.size() + 1, c.maxBytes, 1800),
              0);
  for (Cam& c : g_cams) {
    ASSERT_TRUE(WaitAck(c, ZM_CMD_ACK_URLRECORDSTART, 10)) << c.name;
    EXPECT_EQ(AckResult(c, ZM_CMD_ACK_URLRECORDSTART), 0) << c.name;
  }
  for (Cam& c : g_cams)
    for (int i = 0; i < 1000 && FedCount(c) < 160; ++i) SysSleep(10);
  // The byte_limit camera is left out, so its record end below must come from the limit.
  for (Cam& c : g_cams)
    if (c.userStop) {
      ASSERT_EQ(ZRVMME_URLRecordStop(c.engine, c.urlId), 0);
    }
  for (Cam& c : g_cams) {
    ASSERT_TRUE(WaitAck(c, ZM_CMD_ACK_URLRECORDEND, 10)) << c.name;
    EXPECT_EQ(AckResult(c, ZM_CMD_ACK_URLRECORDEND), 0) << c.name;
  }
  for (Cam& c : g_cams) {
    uint64_t first = 0, last = 0;
    EXPECT_EQ(ZRVMME_GetRecordInfo(c.engine, c.urlId, &first, &last), 0);
    ASSERT_EQ(ZRVMME_URLClose(c.engine, c.urlId), 0);
    ASSERT_TRUE(WaitAck(c, ZM_CMD_ACK_URLCLOSE, 10));
    ZRVMME_Destroy(c.engine);

    SCOPED_TRACE(c.name);
    // At this log level the tools print errors only, so any text at all fails the check.
    EXPECT_EQ(Shell("ffprobe -v error '" + c.path + "' 2>&1"), "");
    int st = 0;
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + c.path + "' -f null - 2>&1", &st), "");
    std::vector<Packet> p = Packets(c.path, false);
    ASSERT_GT(p.size(), 10u);
    // The fed frame the file begins with: an IDR, found by its bytes.
    std::string copy = Unique("copy") + ".h264";
    Shell("ffmpeg -v error -y -i '" + c.path + "' -c copy -bsf:v h264_mp4toannexb -f h264 '" + copy + "'");
    std::vector<std::vector<uint8_t>> nals;
    // Keeps slices only (type 1, and 5 for IDR); parameter sets and other units have no
    // counterpart among the fed frames. One slice per packet is expected, hence the equal counts
    // below.
    for (auto& n : SplitAnnexB(ReadAll(copy)))
      if ((n[0] & 0x1F) == 1 || (n[0] & 0x1F) == 5) nals.push_back(n);
    unlink(copy.c_str());
    ASSERT_EQ(nals.size(), p.size());
    // Time and bytes must both match, so an identical picture sent at another time is not mistaken
    // for the first sample.
    size_t at = 0;
    while (at < c.fed.size() && !(c.fed[at].time == first && c.fed[at].bytes == nals[0])) ++at;
    ASSERT_LT(at, c.fed.size()) << "the first sample is no frame the camera sent at the first record time";
    ASSERT_LE(at + p.size(), c.fed.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const Fed& f = c.fed[at + i];
      EXPECT_EQ(p[i].pts, (long long)(f.time - first)) << i;
      // A sample stores its NAL unit behind a 4-byte length: 1000 fed bytes make a packet of 1004.
      EXPECT_EQ(p[i].size, (long long)f.bytes.size() + 4) << i;
      EXPECT_EQ(p[i].key, (f.bytes[0] & 0x1F) == 5) << i;
      EXPECT_EQ(nals[i], f.bytes) << i;
    }
    EXPECT_TRUE(p[0].key);
    EXPECT_EQ(c.fed[at + p.size() - 1].time, last);
    // The 80 ms allow for two frame intervals. With a 2 second window and the answer at 5000, the
    // first frame must lie between 2920 and 5000.
    if (c.preSeconds) {
      // The file begins inside the pre-record window before the start.
      EXPECT_GE(first + c.preSeconds * 1000 + 80, c.timeAtRecordAck);
      EXPECT_LE(first, c.timeAtRecordAck);
    } else {
      // Without a window the file may begin at most 80 ms before the answer: at 5000, not earlier
      // than 4920.
      EXPECT_GE(first + 80, c.timeAtRecordAck);
    }
    if (!c.userStop) {
      EXPECT_LT(ReadAll(c.path).size(), (size_t)c.maxBytes);
    }
    if (strcmp(c.name, "lost_picture") == 0) {
      int steps = 0;
      for (size_t i = 1; i < p.size(); ++i)
        if (p[i].pts - p[i - 1].pts != 40) ++steps;
      EXPECT_EQ(steps, 1) << "the lost picture shows as one longer interval";
    }
    unlink(c.path.c_str());
    // Closed only after the engine is destroyed, because its callbacks take this lock.
    SysMutexClose(c.lock);
  }
}

}  // namespace
