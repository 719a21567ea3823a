// Recordings through the whole engine (its own reader, decoder threads and
// presenters): a file made by the writer plays every picture equal to
// ffmpeg's decode of the same file, at the file's times; a seek and a step
// in an ffmpeg-made file land on the frames ffprobe lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/engine/tests/ack_trace.h"
#include "media_engine/engine/engine_internal.h"
#include "mp4_test_support.h"
#include "media_engine/mp4/recorder.h"

using namespace mp4test;

namespace {

// One call of the display callback: the target's presentTime as it stood during the call, and a
// copy of the pixels, so the comparison after Close needs nothing of the engine's.
struct Shown {
  uint64_t time;
  std::vector<uint8_t> picture;
};

// Collects pictures in the order the callback gets them. The lock guards only the list, which a
// test may read while the engine is still adding to it.
struct Display {
  RenderTarget target = {};
  SysMutex lock = SysMutexCreate();
  std::vector<Shown> shown;
  ~Display() { SysMutexClose(lock); }
  // Static, so the object comes back through the user value that Open stores in the target. The
  // pixels are copied before the lock is taken, which keeps the locked part to one push.
  static void Callback(uintptr_t user, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t, uint32_t) {
    Display* d = reinterpret_cast<Display*>(user);
    Shown s = {d->target.presentTime, std::vector<uint8_t>(pic, pic + I420PictureBytes(w, h))};
    SysMutexLock(d->lock);
    d->shown.push_back(std::move(s));
    SysMutexUnlock(d->lock);
  }
  // Returns a copy and leaves the list as it is, so each call gives every picture since the
  // fixture began.
  std::vector<Shown> Take() {
    SysMutexLock(lock);
    std::vector<Shown> v = shown;
    SysMutexUnlock(lock);
    return v;
  }
};

class Mp4Engine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZRVMME_Create(&engine_, &acks_, AckTrace::Callback, nullptr), 0); }
  // gtest runs this before the fixture's members are destroyed, so acks_ and display_, whose
  // addresses the engine was given, outlive it.
  void TearDown() override { ZRVMME_Destroy(engine_); }
  void Open(const std::string& path) {
    // The length counts the terminating zero.
    ASSERT_EQ(ZRVMME_URLOpen(engine_, 1, path.c_str(), (uint32_t)path.size() + 1, &url_, nullptr), 0);
    ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLOPEN).result, 0);
    display_.target.display = Display::Callback;
    display_.target.userValue = reinterpret_cast<uintptr_t>(&display_);
    ZRVMME_URLInfo info = {};
    info.urlId = url_;
    ASSERT_EQ(ZRVMME_GetURLInfo(engine_, &info), 0);
    for (uint16_t i = 0; i < info.trackCount; ++i) {
      // Every track is configured, but only video gets a render target; the others keep the zeroed
      // config.
      TrackOutputConfig c = {};
      if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO) c.renderTarget = reinterpret_cast<uintptr_t>(&display_.target);
      ASSERT_EQ(ZRVMME_SetStreamConfig(engine_, url_, info.tracks[i]->trackId, &c), 0);
      acks_.WaitFor(ZM_CMD_ACK_SETSTREAMCONFIG);
    }
    ZRVMME_FreeURLInfo(&info);
    ASSERT_EQ(ZRVMME_SetSyncMode(engine_, url_, ZRVMME_SYNC_AS_ARRIVED, 0), 0);
  }
  void Close() {
    ASSERT_EQ(ZRVMME_URLClose(engine_, url_), 0);
    EXPECT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLCLOSE).result, 0);
  }
  ZRVMME_Engine* engine_ = nullptr;
  AckTrace acks_;
  uint16_t url_ = 0;
  Display display_;
};

// A recording as the recorder writes it, from an ffmpeg stream's NAL units
// at irregular camera times.
std::string MakeRecording(std::vector<uint64_t>* times) {
  std::string src = Unique("esrc") + ".h264", rec = Unique("erec") + ".mp4";
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -pix_fmt yuv420p -c:v libx264 "
      "-profile:v baseline -g 10 -bf 0 -x264-params threads=1 -f h264 '" +
      src + "'");
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> frames;
  for (auto& n : SplitAnnexB(ReadAll(src))) {
    // The low five bits of the first byte are the H.264 NAL type: 0x67 gives 7, a parameter set.
    // Each slice (1 or 5) is taken as a whole picture, so the stream must have one slice per
    // picture.
    int t = n[0] & 0x1F;
    if (t == 7 && sps.empty()) sps = n;
    if (t == 8 && pps.empty()) pps = n;
    if (t == 1 || t == 5) frames.push_back(n);
  }
  unlink(src.c_str());
  unlink(rec.c_str());
  // The recorder is driven directly, with an engine and URL filled in by hand, so the lock and
  // queue are also released by hand, after the recorder that was given them.
  ZRVMME_Engine e{};
  e.lock = SysMutexCreate();
  MmeUrl u{};
  u.recordPath = const_cast<char*>(rec.c_str());
  u.recordMaxBytes = 100000000;
  u.recordMaxSeconds = 1800;
  MsgQueue* q = nullptr;
  MsgQueueCreate(&q);
  RecordingFile* w = nullptr;
  EXPECT_EQ(RecordingFileOpen(&w, EngineContext{&e, q, &u}), 0);
  CodecConfigItem a = {sps.data(), (uint32_t)sps.size()}, b = {pps.data(), (uint32_t)pps.size()};
  CodecConfig cc = {{&a, &b}, 2};
  RecordingFileAddTrack(w, 1, ZM_CODEC_H264, 160, 120, 0, &cc);
  uint64_t t = 70000;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(RecordingFileWriteSample(w, 1, frames[i].data(), (uint32_t)frames[i].size(), t), 0);
    // The file's times are expected to count from the first sample, whatever the camera clock
    // read.
    times->push_back(t - 70000);
    // The times run 0, 40, 81, 123, 163; picture 20 is at 819 and picture 21 at 2319.
    t += i == 20 ? 1500 : 40 + i % 3;  // a stall and some jitter
  }
  RecordingFileClose(w);
  RecordingFileFree(w);
  MsgQueueDestroy(q);
  SysMutexClose(e.lock);
  return rec;
}

// Passthrough writes each decoded picture once whatever its time, so a stall is not filled with
// repeats and picture i starts at i times the picture size.
std::vector<uint8_t> FfmpegPictures(const std::string& path) {
  std::string raw = Unique("raw") + ".yuv";
  Shell("ffmpeg -v error -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + raw + "'");
  std::vector<uint8_t> v = ReadAll(raw);
  unlink(raw.c_str());
  return v;
}

TEST_F(Mp4Engine, ARecordingPlaysEveryPictureAtItsTime) {
  std::vector<uint64_t> times;
  std::string rec = MakeRecording(&times);
  const std::vector<uint8_t> ref = FfmpegPictures(rec);
  const size_t fb = I420PictureBytes(160, 120);
  ASSERT_EQ(ref.size(), times.size() * fb);
  Open(rec);
  ASSERT_EQ(ZRVMME_URLPlay(engine_, url_), 0);
  ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
  AckRecord end = acks_.WaitFor(ZM_CMD_ACK_URLPLAYEND, 20000);
  EXPECT_EQ(end.Value(), times.back());
  // The end may be acknowledged before the last picture is displayed, so this polls for a bounded
  // number of turns. The list is read again after Close, so that a surplus picture fails the count
  // too.
  for (int i = 0; i < 400 && display_.Take().size() < times.size(); ++i) SysSleep(5);
  Close();
  std::vector<Shown> shown = display_.Take();
  ASSERT_EQ(shown.size(), times.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].time, times[i]) << i;
    EXPECT_TRUE(memcmp(shown[i].picture.data(), &ref[i * fb], fb) == 0) << "picture " << i;
  }
  unlink(rec.c_str());
}

TEST_F(Mp4Engine, SeekAndStepInAnFfmpegFile) {
  std::string path = Unique("eseek") + ".mp4";
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -f lavfi -i sine=sample_rate=48000 -t 3 "
      "-pix_fmt yuv420p -c:v libx264 -profile:v baseline -g 10 -bf 0 -c:a aac '" +
      path + "'");
  const std::vector<uint8_t> ref = FfmpegPictures(path);
  const size_t fb = I420PictureBytes(160, 120);
  std::vector<long long> video;
  // Without B-frames, decode order is display order, so dts serves as the picture's time.
  for (const Packet& p : Packets(path, true))
    if (p.stream == 0) video.push_back(p.dts);
  ASSERT_EQ(ref.size(), video.size() * fb);
  Open(path);
  // Falls between two pictures: at 40 ms each from 0, the loop below stops at k = 26, time 1040,
  // the first picture not before the target.
  const long long target = 1010;
  ASSERT_EQ(ZRVMME_URLSeek(engine_, url_, (uint32_t)target, 0), 0);
  AckRecord seek = acks_.WaitFor(ZM_CMD_ACK_URLSEEK);
  EXPECT_EQ(seek.result, 0);
  size_t k = 0;
  while (k < video.size() && video[k] < target) ++k;
  // The step needs a picture after the one sought.
  ASSERT_LT(k + 1, video.size());
  EXPECT_EQ((long long)seek.Value(), video[k]);
  // No polling here: the picture must already be displayed when the seek is acknowledged. Only the
  // last one is compared, whatever came before it.
  std::vector<Shown> shown = display_.Take();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ((long long)shown.back().time, video[k]);
  EXPECT_TRUE(memcmp(shown.back().picture.data(), &ref[k * fb], fb) == 0);
  ASSERT_EQ(ZRVMME_URLDisplayNextVideoFrame(engine_, url_), 0);
  AckRecord next = acks_.WaitFor(ZM_CMD_ACK_URLDISPLAYNEXTVIDEOFRAME);
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ((long long)next.Value(), video[k + 1]);
  shown = display_.Take();
  EXPECT_TRUE(memcmp(shown.back().picture.data(), &ref[(k + 1) * fb], fb) == 0);
  Close();
  unlink(path.c_str());
}

}  // namespace
