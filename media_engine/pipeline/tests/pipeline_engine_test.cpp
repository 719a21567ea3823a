// The decoding pipeline through the engine's worker: a test source feeds
// ffmpeg-made H.264, MPEG-4 and AAC streams into the compressed queues; the
// real decoder threads and presenters take them to the display callback and
// the PCM capture. ffmpeg's decodes of the same streams are the reference.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "media_engine/engine/tests/ack_trace.h"
#include "feed_source.h"
#include "decoders/frontend/codec_front_end.h"
#include "media_engine/engine/engine_internal.h"
#include "media_engine/pipeline/frame_sink.h"
#include "media_engine/pipeline/pipeline_threads.h"

namespace {
using namespace feed;

struct Shown {
  uint64_t time;
  uint64_t wall;
  std::vector<uint8_t> picture;
  uint16_t width, height;
};

// The display callback's view: every picture with its presentation time.
struct Display {
  RenderTarget target = {};
  SysMutex lock = SysMutexCreate();
  std::vector<Shown> shown;
  ~Display() { SysMutexClose(lock); }
  static void Callback(uintptr_t user, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t, uint32_t flags) {
    Display* d = reinterpret_cast<Display*>(user);
    EXPECT_EQ(flags, 0u);
    Shown s = {d->target.presentTime, SysGetTickMs(), std::vector<uint8_t>(pic, pic + I420PictureBytes(w, h)), w, h};
    SysMutexLock(d->lock);
    d->shown.push_back(std::move(s));
    SysMutexUnlock(d->lock);
  }
  size_t Count() {
    SysMutexLock(lock);
    size_t n = shown.size();
    SysMutexUnlock(lock);
    return n;
  }
  bool WaitCount(size_t n, uint32_t ms) {
    const uint64_t start = SysGetTickMs();
    while (Count() < n && SysGetTickMs() - start < ms) SysSleep(5);
    return Count() >= n;
  }
};

struct Capture {
  SysMutex lock = SysMutexCreate();
  std::vector<int16_t> pcm;
  ~Capture() { SysMutexClose(lock); }
  static void Fn(void* user, uint16_t, uint32_t, const uint8_t* data, uint32_t bytes) {
    Capture* c = static_cast<Capture*>(user);
    SysMutexLock(c->lock);
    const int16_t* s = reinterpret_cast<const int16_t*>(data);
    c->pcm.insert(c->pcm.end(), s, s + bytes / 2);
    SysMutexUnlock(c->lock);
  }
};

class PipelineEngine : public ::testing::Test {
 protected:
  virtual const ZrvmmePlugins* Plugins() { return &kPlugins; }
  void SetUp() override { ASSERT_EQ(ZRVMME_Create(&engine_, &acks_, AckTrace::Callback, Plugins()), 0); }
  void TearDown() override {
    ZRVMME_Destroy(engine_);
    WaveOutSetCapture(nullptr, nullptr);
    g_streams.clear();
  }
  // Opens the URL (over g_streams by default); the display goes on the
  // video track, every other track gets a plain configuration.
  void Open(ZRVMME_SyncMode sync, uint32_t prebuffer, const char* url = "test://pipeline") {
    ASSERT_EQ(ZRVMME_URLOpen(engine_, 1, url, (uint32_t)strlen(url) + 1, &url_, nullptr), 0);
    ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLOPEN).result, 0);
    display_.target.display = Display::Callback;
    display_.target.userValue = reinterpret_cast<uintptr_t>(&display_);
    ZRVMME_URLInfo info = {};
    info.urlId = url_;
    ASSERT_EQ(ZRVMME_GetURLInfo(engine_, &info), 0);
    for (uint16_t i = 0; i < info.trackCount; ++i) {
      TrackOutputConfig c = {};
      if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO) c.renderTarget = reinterpret_cast<uintptr_t>(&display_.target);
      ASSERT_EQ(ZRVMME_SetStreamConfig(engine_, url_, info.tracks[i]->trackId, &c), 0);
      ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_SETSTREAMCONFIG).result, 0);
    }
    ZRVMME_FreeURLInfo(&info);
    ASSERT_EQ(ZRVMME_SetSyncMode(engine_, url_, sync, prebuffer), 0);
  }
  void PlayToEnd() {
    ASSERT_EQ(ZRVMME_URLPlay(engine_, url_), 0);
    ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
    acks_.WaitFor(ZM_CMD_ACK_URLPLAYEND, 20000);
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

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (double)(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * log10(255.0 * 255.0 * n / se);
}

// H.264 with an AAC track beside it, paced on decoded queues with an 80 %
// prebuffer and no sound device: every picture reaches the display, cropped
// to the track, in order, none before its time on the media clock.
TEST_F(PipelineEngine, H264PicturesEqualFfmpegAndArePaced) {
  g_streams.push_back(H264Stream("pipe_h264.h264", 320, 180));
  g_streams.push_back(AdtsStream("pipe_aac.aac"));
  const std::vector<uint8_t> ref = ReadFile("pipe_h264.yuv");
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  ASSERT_EQ(frames, g_streams[0].samples.size());
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  PlayToEnd();
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  ZRVMME_URLInfo info = {};
  info.urlId = url_;
  ASSERT_EQ(ZRVMME_GetURLInfo(engine_, &info), 0);
  EXPECT_EQ(info.tracks[0]->droppedLate, 0u);  // at normal speed nothing is ever dropped
  EXPECT_EQ(info.tracks[0]->presentedFrames, frames);
  ZRVMME_FreeURLInfo(&info);
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    const Shown& s = display_.shown[i];
    EXPECT_EQ(s.time, i * 40) << i;
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 180);
    EXPECT_TRUE(memcmp(s.picture.data(), &ref[i * fb], fb) == 0) << "picture " << i << " differs from ffmpeg's";
    // The clock starts at the first picture: none may be shown early.
    EXPECT_GE(s.wall - display_.shown[0].wall + 5, s.time - display_.shown[0].time) << i;
  }
}

// A stream whose last pictures cannot fill the prebuffer (the last seconds
// of a recording) starts playing instead of buffering forever.
TEST_F(PipelineEngine, PrebufferThatCannotBeReachedStillStartsPlaying) {
  g_streams.push_back(H264Stream("pipe_short.h264", 176, 144));
  const std::vector<uint8_t> ref = ReadFile("pipe_short.yuv");
  const size_t fb = I420PictureBytes(176, 144), frames = ref.size() / fb;
  ASSERT_EQ(frames, 10u);
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  PlayToEnd();
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i)
    EXPECT_TRUE(memcmp(display_.shown[i].picture.data(), &ref[i * fb], fb) == 0) << "picture " << i;
}

TEST_F(PipelineEngine, Mpeg4PicturesMatchFfmpeg) {
  g_streams.push_back(M4vStream("pipe_mpeg4.m4v", 176, 144));
  const std::vector<uint8_t> ref = ReadFile("pipe_mpeg4.yuv");
  const size_t fb = I420PictureBytes(176, 144), frames = ref.size() / fb;
  ASSERT_GT(frames, 0u);
  Open(ZRVMME_SYNC_AS_ARRIVED, 0);
  PlayToEnd();
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i)
    EXPECT_GE(Psnr(display_.shown[i].picture.data(), &ref[i * fb], fb), 45.0) << "picture " << i;
}

// The PCM that reaches the renderer equals ffmpeg's decode within the
// fixed-point decoder's 2 LSB. Natively the renderer's capture function
// receives it; under Wine waveOut plays it into a file through ALSA.
TEST_F(PipelineEngine, AacReachesTheRenderer) {
  Capture cap;
#if defined(LUMIVEX_POSIX)
  WaveOutSetCapture(Capture::Fn, &cap);
#else
  const char* file = getenv("LUMIVEX_PCM_CAPTURE");
  if (!file) GTEST_SKIP() << "no sound sink for this prefix";
  remove(file);
#endif
  g_streams.push_back(AdtsStream("pipe_aac.aac"));
  const std::vector<uint8_t> raw = ReadFile("pipe_aac.pcm");
  std::vector<int16_t> ref(raw.size() / 2);
  memcpy(ref.data(), raw.data(), ref.size() * 2);
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  PlayToEnd();
  SysSleep(300);
  Close();
#if !defined(LUMIVEX_POSIX)
  // ALSA's null device keeps no time, so Wine's driver fills every 10 ms
  // period not yet written with silence; those runs (never part of the
  // tones) are taken out.
  const std::vector<uint8_t> played = ReadFile(file);
  std::vector<int16_t> all(played.size() / 2);
  memcpy(all.data(), played.data(), all.size() * 2);
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j] == 0) ++j;
    if (j - i < 64) cap.pcm.insert(cap.pcm.end(), all.begin() + i, all.begin() + (j > i ? j : i + 1));
    i = j > i ? j : i + 1;
  }
#endif
  SysMutexLock(cap.lock);
  std::vector<int16_t> got = cap.pcm;
  SysMutexUnlock(cap.lock);
  const size_t blocks = g_streams[0].samples.size();
#if defined(LUMIVEX_POSIX)
  EXPECT_EQ(got.size(), blocks * 2048);
#else
  EXPECT_GE(got.size() + 4096, blocks * 2048);
  EXPECT_LE(got.size(), blocks * 2048);
#endif
  const size_t n = got.size() < ref.size() ? got.size() : ref.size();
  ASSERT_GT(n, 44100u);
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, abs(got[i] - ref[i]));
  EXPECT_LE(worst, 2);
}

// Without a sound device the renderer does not open; the video of a URL
// with sound still plays (the H.264 test beside this one runs so too).
TEST_F(PipelineEngine, NoDeviceRendererRefuses) {
#if defined(LUMIVEX_POSIX)
  WaveOutSetCapture(nullptr, nullptr);
#else
  if (!getenv("LUMIVEX_EXPECT_NO_DEVICE")) GTEST_SKIP() << "this prefix has a sound sink";
#endif
  WaveOutRenderer* r = nullptr;
  EXPECT_FALSE(WaveOutOpen(&r, 1, 1, 2, 44100, 10, 4096));
}

// A seek between two pictures shows the first picture at or after the
// target; a previous-frame request then shows the one before it.
TEST_F(PipelineEngine, SeekAndPreviousFrame) {
  g_streams.push_back(H264Stream("pipe_h264.h264", 320, 180));
  const std::vector<uint8_t> ref = ReadFile("pipe_h264.yuv");
  const size_t fb = I420PictureBytes(320, 180);
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  ASSERT_EQ(ZRVMME_URLSeek(engine_, url_, 1010, 0), 0);
  const AckRecord seek = acks_.WaitFor(ZM_CMD_ACK_URLSEEK);
  EXPECT_EQ(seek.result, 0);
  EXPECT_EQ(seek.Value(), 1040u);
  ASSERT_GE(display_.Count(), 1u);
  EXPECT_EQ(display_.shown.back().time, 1040u);
  EXPECT_TRUE(memcmp(display_.shown.back().picture.data(), &ref[26 * fb], fb) == 0);
  ASSERT_EQ(ZRVMME_URLDisplayPrevVideoFrame(engine_, url_), 0);
  const AckRecord prev = acks_.WaitFor(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME);
  EXPECT_EQ(prev.result, 0);
  EXPECT_EQ(prev.Value(), 1000u);
  EXPECT_EQ(display_.shown.back().time, 1000u);
  EXPECT_TRUE(memcmp(display_.shown.back().picture.data(), &ref[25 * fb], fb) == 0);
  Close();
}

// A recorder that counts what the decoder thread hands it, and holds the
// thread at one frame until the test lets it go on.
struct GateRecorder : public Recorder {
  void Start() override {}
  void Stop() override {}
  void Feed(uint16_t, const uint8_t*, uint32_t, uint64_t) override {
    if (++fed == holdAt) {
      if (holdMs)
        SysSleep(holdMs);
      else
        SysSemWait(gate);
    }
  }
  static uint32_t holdMs;
  static SysSem gate;
  static std::atomic<uint32_t> fed;
  static uint32_t holdAt;
};
SysSem GateRecorder::gate = nullptr;
std::atomic<uint32_t> GateRecorder::fed{0};
uint32_t GateRecorder::holdAt = 0;
uint32_t GateRecorder::holdMs = 0;

int CreateGateRecorder(const EngineContext&, Recorder** out) {
  *out = new GateRecorder();
  return 0;
}

class PipelineHidden : public PipelineEngine {
 protected:
  const ZrvmmePlugins* Plugins() override {
    static const ZrvmmePlugins p = {CreateFeedSource, DecoderThreadCreate, PresenterCreate, CreateGateRecorder,
                                    IsCodecSupported};
    return &p;
  }
};

// A track hidden from the start decodes nothing; shown again in the middle
// of a group of pictures, it shows nothing until the next IDR picture, which
// equals ffmpeg's. The recorder is handed every frame meanwhile.
TEST_F(PipelineHidden, ShownAgainResumesAtTheNextIdr) {
  g_streams.push_back(H264Stream("pipe_h264.h264", 320, 180));
  const std::vector<uint8_t> ref = ReadFile("pipe_h264.yuv");
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  GateRecorder::gate = SysSemCreate(0);
  GateRecorder::fed = 0;
  GateRecorder::holdAt = 11;  // frame 10, a P picture of the first group
  GateRecorder::holdMs = 0;
  Open(ZRVMME_SYNC_AS_ARRIVED, 0);
  ASSERT_EQ(ZRVMME_SetTrackHidden(engine_, url_, 2), 0);
  ASSERT_EQ(ZRVMME_URLPlay(engine_, url_), 0);
  ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
  for (int i = 0; i < 2000 && GateRecorder::fed < 11; ++i) SysSleep(1);
  ASSERT_EQ(GateRecorder::fed, 11u);
  EXPECT_EQ(display_.Count(), 0u);
  ASSERT_EQ(ZRVMME_SetTrackHidden(engine_, url_, 0), 0);
  SysSemPost(GateRecorder::gate);
  acks_.WaitFor(ZM_CMD_ACK_URLPLAYEND, 20000);
  EXPECT_TRUE(display_.WaitCount(frames - 25, 5000));
  Close();
  SysSemClose(GateRecorder::gate);
  EXPECT_EQ(GateRecorder::fed, frames);
  ASSERT_EQ(display_.shown.size(), frames - 25);
  for (size_t k = 0; k < display_.shown.size(); ++k) {
    EXPECT_EQ(display_.shown[k].time, (25 + k) * 40);
    EXPECT_TRUE(memcmp(display_.shown[k].picture.data(), &ref[(25 + k) * fb], fb) == 0) << "picture " << 25 + k;
  }
}

// Above normal speed late pictures are dropped, at most 2 x speed in a row:
// the decoder is held up for a while at speed 4, so that the pictures behind
// it come late; the screen never stands still for more than 8 of them.
TEST_F(PipelineHidden, FastPlayDropsAtMostEightLatePicturesInARow) {
  g_streams.push_back(H264Stream("pipe_h264.h264", 320, 180));
  const std::vector<uint8_t> ref = ReadFile("pipe_h264.yuv");
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  GateRecorder::fed = 0;
  GateRecorder::holdAt = 31;
  GateRecorder::holdMs = 300;
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  ASSERT_EQ(ZRVMME_SetPlaySpeed(engine_, url_, 4.0f), 0);
  PlayToEnd();
  SysSleep(200);
  ZRVMME_URLInfo info = {};
  info.urlId = url_;
  ASSERT_EQ(ZRVMME_GetURLInfo(engine_, &info), 0);
  const uint32_t dropped = info.tracks[0]->droppedLate;
  ZRVMME_FreeURLInfo(&info);
  Close();
  EXPECT_GE(dropped, 8u);
  ASSERT_FALSE(display_.shown.empty());
  EXPECT_EQ(display_.shown.size() + dropped, frames);
  uint64_t last = display_.shown[0].time;
  for (const Shown& sh : display_.shown) {
    EXPECT_LE(sh.time - last, 9u * 40) << "more than 8 pictures dropped in a row before " << sh.time;
    last = sh.time;
    EXPECT_TRUE(memcmp(sh.picture.data(), &ref[(sh.time / 40) * fb], fb) == 0) << sh.time;
  }
  EXPECT_EQ(display_.shown.back().time, (frames - 1) * 40);  // the end of the stream is always shown
}

// A decoder thread the worker drops after its configuration, without its
// close command, still ends and frees its decoder and decoded queue (the
// sanitizer build's leak checker sees anything left).
TEST(PipelineThreads, DroppedWithoutCloseFreesWhatItMade) {
  AckTrace acks;
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, &acks, AckTrace::Callback, &kPlugins), 0);
  MsgQueue* replies = nullptr;
  ASSERT_EQ(MsgQueueCreate(&replies), 0);
  ZRVMME_TrackInfo video = {};
  video.trackId = 1;
  video.mediaType = ZM_MEDIA_VIDEO;
  video.codec = ZM_CODEC_H264;
  video.width = 176;
  video.height = 144;
  MmeUrl* url = new MmeUrl();
  url->urlId = 7;
  url->tracks[0] = &video;
  url->trackCount = 1;
  EngineContext ctx = {e, replies, url};
  PipelineThread* dec = nullptr;
  ASSERT_EQ(DecoderThreadCreate(ctx, &video, &dec), 0);
  MmeMessage m = {};
  m.urlId = 7;
  m.trackId = 1;
  m.code = ZM_DEC_CONFIGURE;
  dec->Command(m);
  MmeMessage r = {};
  MsgQueueGet(replies, &r, true);
  EXPECT_EQ(r.code, (uint32_t)ZM_DEC_CONFIGURED);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.urlId, 7);
  EXPECT_NE(url->decodedVideo, nullptr);
  delete dec;
  EXPECT_EQ(url->decodedVideo, nullptr);
  delete url;
  MsgQueueDestroy(replies);
  ZRVMME_Destroy(e);
}

// Recordings through the engine's own MP4 reader.
class PipelineMp4 : public PipelineEngine {
 protected:
  const ZrvmmePlugins* Plugins() override { return nullptr; }
};

TEST_F(PipelineMp4, H264AndAacFileShowsFfmpegPictures) {
  const std::vector<uint8_t> ref = ReadFile("pipe_h264.yuv");
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80, "pipe_h264_aac.mp4");
  PlayToEnd();
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(display_.shown[i].width, 320);
    EXPECT_EQ(display_.shown[i].height, 180);
    EXPECT_TRUE(memcmp(display_.shown[i].picture.data(), &ref[i * fb], fb) == 0) << "picture " << i;
  }
}

// The same AAC stream in an MP4 file of its own, through the reader, the
// front end and the renderer, against ffmpeg's decode of the MP4 with its
// edit list ignored: every block arrives, in order, from frame 0. Native: the
// capture sees the renderer's blocks as written (the Wine device path is the
// ADTS test's).
#if defined(LUMIVEX_POSIX)
TEST_F(PipelineMp4, AacFilePlaysAsFfmpegDecodesIt) {
  Capture cap;
  WaveOutSetCapture(Capture::Fn, &cap);
  const std::vector<uint8_t> raw = ReadFile("pipe_aac_mp4.pcm");
  std::vector<int16_t> ref(raw.size() / 2);
  memcpy(ref.data(), raw.data(), ref.size() * 2);
  ASSERT_GT(ref.size(), 44100u * 2);
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80, "pipe_aac.mp4");
  PlayToEnd();
  // The renderer may still hold the last blocks when the play ends.
  for (int waited = 0; waited < 5000; waited += 10) {
    SysMutexLock(cap.lock);
    const size_t have = cap.pcm.size();
    SysMutexUnlock(cap.lock);
    if (have >= ref.size()) break;
    SysSleep(10);
  }
  Close();
  SysMutexLock(cap.lock);
  std::vector<int16_t> got = cap.pcm;
  SysMutexUnlock(cap.lock);
  ASSERT_EQ(got.size(), ref.size());
  int worst = 0;
  double acc = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int d = abs(got[i] - ref[i]);
    worst = std::max(worst, d);
    acc += (double)d * d;
  }
  EXPECT_LE(worst, 2);
  EXPECT_LE(sqrt(acc / (double)ref.size()), 0.5);
}
#endif

// The VOL of an ordinary MP4 file is only in its sample description.
TEST_F(PipelineMp4, Mpeg4FileShows) {
  const std::vector<uint8_t> ref = ReadFile("pipe_mpeg4_mp4.yuv");
  const size_t fb = I420PictureBytes(352, 288), frames = ref.size() / fb;
  ASSERT_GT(frames, 0u);
  Open(ZRVMME_SYNC_AS_ARRIVED, 0, "pipe_mpeg4.mp4");
  PlayToEnd();
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i)
    EXPECT_GE(Psnr(display_.shown[i].picture.data(), &ref[i * fb], fb), 45.0) << "picture " << i;
}

}  // namespace
