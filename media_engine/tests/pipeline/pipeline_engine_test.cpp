// The decoding pipeline through the engine's worker: a test source feeds
// ffmpeg-made H.264, MPEG-4 and AAC streams into the compressed queues; the
// real decoder threads and presenters take them to the display callback and
// the PCM capture. ffmpeg's decodes of the same streams are the reference.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ack_trace.h"
#include "codec_front_end.h"
#include "engine_internal.h"
#include "frame_sink.h"
#include "pipeline_threads.h"

namespace {

// Sends streams through the engine and compares the pictures and sound that come out with
// reference files. Loaders cut input files into timed samples, which a test puts in g_streams
// before Open, because the source publishes a track for each entry when the URL opens. FeedSource
// takes commands as messages on its own thread, answers on the worker's queue and copies samples
// into the compressed queues. Display and Capture gather the output under their own locks. Tests
// drive playback, wait for acknowledgements, close the URL and then compare.
std::vector<uint8_t> ReadFile(const char* name) {
  std::vector<uint8_t> b;
  FILE* f = fopen(name, "rb");
  if (!f) return b;
  uint8_t tmp[65536];
  size_t n;
  while ((n = fread(tmp, 1, sizeof tmp, f)) > 0) b.insert(b.end(), tmp, tmp + n);
  fclose(f);
  return b;
}

struct Sample {
  std::vector<uint8_t> data;
  // Milliseconds on the media clock, counted from the first sample.
  uint64_t time;
  bool key;
};

struct StreamSpec {
  uint32_t media;
  CodecType codec;
  uint16_t width, height;
  // Width of the length prefix before each H.264 unit; the other loaders set 0.
  uint8_t nalLengthSize;
  AudioFormat audio;
  std::vector<uint8_t> config;  // AAC: the AudioSpecificConfig
  std::vector<Sample> samples;
};

// Returns the offsets of the 00 00 01 patterns. In the four-byte form 00 00 00 01 the offset is
// that of the second zero, so the first one counts to the unit before it.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& b) {
  std::vector<size_t> s;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) s.push_back(i), i += 2;
  return s;
}

// Annex B regrouped into MP4-style samples with 4-byte length prefixes, one
// picture each; parameter sets and SEI stay inside the first sample.
StreamSpec H264Stream(const char* path, uint16_t w, uint16_t h) {
  StreamSpec s = {ZM_MEDIA_VIDEO, ZM_CODEC_H264, w, h, 4, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  std::vector<size_t> sc = StartCodes(in);
  Sample cur = {{}, 0, false};
  for (size_t i = 0; i < sc.size(); ++i) {
    // A unit runs from behind its start code to the next one. Zeros at its end are padding or the
    // first byte of a four-byte start code; an H.264 unit itself ends in a non-zero byte, so
    // cutting them loses nothing.
    size_t b = sc[i] + 3, e = i + 1 < sc.size() ? sc[i + 1] : in.size();
    while (e > b && in[e - 1] == 0) --e;
    const uint32_t len = (uint32_t)(e - b);
    // The length is stored with the most significant byte first: a unit of 300 bytes gets the
    // prefix 00 00 01 2C.
    const uint8_t p[4] = {(uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len};
    cur.data.insert(cur.data.end(), p, p + 4);
    cur.data.insert(cur.data.end(), in.begin() + b, in.begin() + e);
    // The low five bits are the unit type: 5 is a slice of an IDR picture, 1 a slice of another
    // picture.
    const int type = in[b] & 31;
    if (type == 5) cur.key = true;
    // A slice closes the sample, so the input must have one slice per picture. Units of other
    // types wait in cur and go out with the next slice.
    if (type == 1 || type == 5) {
      // The time comes from the number of finished samples at 25 pictures a second: 0, 40, 80.
      cur.time = (uint64_t)s.samples.size() * 40;
      s.samples.push_back(cur);
      cur = {{}, 0, false};
    }
  }
  return s;
}

StreamSpec M4vStream(const char* path, uint16_t w, uint16_t h) {
  StreamSpec s = {ZM_MEDIA_VIDEO, ZM_CODEC_MPEG4, w, h, 0, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  std::vector<size_t> sc = StartCodes(in);
  size_t from = 0;
  for (size_t i = 0; i < sc.size(); ++i) {
    // B6 starts a coded picture. For other start codes from stays where it is, so headers become
    // the front of the next picture's sample.
    if (in[sc[i] + 3] != 0xB6) continue;
    size_t end = i + 1 < sc.size() ? sc[i + 1] : in.size();
    s.samples.push_back({std::vector<uint8_t>(in.begin() + from, in.begin() + end), (uint64_t)s.samples.size() * 40, true});
    from = end;
  }
  return s;
}

StreamSpec AdtsStream(const char* path) {
  StreamSpec s = {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0, 0, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  size_t pos = 0;
  while (pos + 7 <= in.size()) {
    const uint8_t* h = &in[pos];
    // The frame length has 13 bits spread over three bytes and includes the header. With the low
    // bits of h[3] at 0, h[4] at 0x2E and h[5] at 0x1F it is 0x2E * 8 + 0 = 368.
    const size_t len = (size_t)(h[3] & 3) << 11 | (size_t)h[4] << 3 | h[5] >> 5;
    // The low bit of h[1] says that there is no checksum; when it is clear, two more bytes follow
    // the 7-byte header.
    const size_t head = (h[1] & 1) ? 7 : 9;
    // A length that leaves no payload or runs past the file ends the loop, so pos moves forward on
    // each turn that goes on.
    if (len <= head || pos + len > in.size()) break;
    if (s.samples.empty()) {
      const int profile = h[2] >> 6, rate = h[2] >> 2 & 15, ch = (h[2] & 1) << 2 | h[3] >> 6;
      s.audio = {rates[rate], (uint16_t)ch, 16};
      // Five bits of object type, four of rate index and four of channels. Profile 1, rate index 4
      // (44100) and 2 channels give (2 << 3 | 2) = 0x12 and (0 | 2 << 3) = 0x10.
      s.config = {(uint8_t)((profile + 1) << 3 | rate >> 1), (uint8_t)((rate & 1) << 7 | ch << 3)};
    }
    // Computed from the frame count, not by adding a rounded step, so the rounding does not build
    // up: at 44100 Hz frame 1 is at 23 ms and frame 10 at 232, not 230.
    const uint64_t t = (uint64_t)s.samples.size() * 1024 * 1000 / s.audio.sampleRate;
    s.samples.push_back({std::vector<uint8_t>(in.begin() + pos + head, in.begin() + pos + len), t, true});
    pos += len;
  }
  return s;
}

// The feed thread reads this without a lock, so it must stay unchanged while an engine is alive;
// TearDown clears it after destroying the engine.
std::vector<StreamSpec> g_streams;

// Publishes one track per stream and feeds their samples in time order
// into the compressed queues; the last sample of each carries the end of
// the stream. Seeks go to the last key sample at or before the target.
class FeedSource : public MediaSource {
 public:
  explicit FeedSource(const EngineContext& ctx) : ctx_(ctx) {}
  // The thread must have ended before the rest goes: Run reads queue_, and Publish fills the track
  // and item lists. Tracks and items belong to this object. Without a successful Open thread_ is
  // null and there is nothing to stop.
  ~FeedSource() override {
    if (thread_) {
      Post(kStop, 0);
      SysThreadWait(thread_, SYS_WAIT_FOREVER);
      SysThreadClose(thread_);
    }
    if (queue_) MsgQueueDestroy(queue_);
    for (ZRVMME_TrackInfo* t : tracks_) delete t;
    for (CodecConfigItem* i : items_) delete i;
  }
  int Open() override {
    // The queue comes first because the new thread reads from it at once.
    MsgQueueCreate(&queue_);
    if (!SysThreadCreate(&thread_, Main, this, 5)) return ZM_ERR_SYSTEM_API;
    // Success here means that the command is queued. As with the methods below, its completion is
    // reported later by Answer from the feed thread.
    return Post(ZM_SRC_OPENED, 0);
  }
  int Start() override { return Post(ZM_SRC_STARTED, 0); }
  int Pause() override { return Post(ZM_SRC_PAUSED, 0); }
  int Seek(uint64_t pos) override { return Post(ZM_SRC_SEEKED, pos); }
  bool Close() override { return Post(ZM_SRC_CLOSED, 0) == 0; }

 private:
  enum { kStop = 0xFFFF };
  int Post(uint32_t code, uint64_t value) {
    MmeMessage m = {};
    m.code = code;
    MmeMessageSetU64(&m, value);
    MsgQueuePostEvent(queue_, &m);
    return 0;
  }
  void Answer(uint32_t code) {
    MmeMessage m = {};
    m.urlId = ctx_.url->urlId;
    m.code = code;
    MsgQueuePostEvent(ctx_.workerQueue, &m);
  }
  static void Main(void* p) { static_cast<FeedSource*>(p)->Run(); }
  void Run() {
    for (;;) {
      MmeMessage m = {};
      // While idle the thread waits for a command. While feeding the call must return without one,
      // so that a sample can go out; m is zeroed first, so an empty poll ends in the default
      // branch.
      MsgQueueGet(queue_, &m, !feeding_);
      switch (m.code) {
        case kStop: return;
        case ZM_SRC_OPENED: Publish(); Answer(m.code); continue;
        case ZM_SRC_STARTED: feeding_ = true; Answer(m.code); continue;
        // Commands are handled between samples on this thread, so once the pause is answered no
        // further sample goes in until the next start.
        case ZM_SRC_PAUSED: feeding_ = false; Answer(m.code); continue;
        case ZM_SRC_SEEKED: SeekTo(MmeMessageU64(&m)); Answer(m.code); continue;
        // Feeding stops before the queues are taken away, and the answer goes out after they are
        // destroyed.
        case ZM_SRC_CLOSED: feeding_ = false; Unpublish(); Answer(m.code); continue;
        default: break;
      }
      if (feeding_) FeedOne();
    }
  }
  void Publish() {
    // The URL's tracks, count and queues change under one hold of the lock, so others that take it
    // see none or all of them.
    EngineLock(ctx_.engine);
    for (size_t i = 0; i < g_streams.size(); ++i) {
      const StreamSpec& s = g_streams[i];
      ZRVMME_TrackInfo* t = new ZRVMME_TrackInfo();
      // Track ids start at 1, while the tracks array starts at 0.
      t->trackId = (uint16_t)(i + 1);
      t->mediaType = s.media;
      t->codec = s.codec;
      t->width = s.width;
      t->height = s.height;
      t->nalLengthSize = s.nalLengthSize;
      t->audio = s.audio;
      t->lateToleranceMs = 80;
      if (!s.config.empty()) {
        CodecConfigItem* item = new CodecConfigItem{s.config.data(), (uint32_t)s.config.size()};
        items_.push_back(item);
        t->config.items[0] = item;
        t->config.count = 1;
      }
      // There is one queue pointer per media type, so g_streams may hold one video and one audio
      // stream at most; a second of the same type would overwrite the first one's queue.
      FrameQueue* q = nullptr;
      FrameQueueCreate(&q, 150, 1 << 20, 32, FrameOrderByNumber);
      (s.media == ZM_MEDIA_VIDEO ? ctx_.url->compressedVideo : ctx_.url->compressedAudio) = q;
      ctx_.url->tracks[i] = t;
      tracks_.push_back(t);
      next_.push_back(0);
    }
    ctx_.url->trackCount = (uint16_t)g_streams.size();
    ctx_.url->durationMs = 2000;
    EngineUnlock(ctx_.engine);
  }
  // The pointers are cleared under the lock and the queues destroyed after it is released, so a
  // thread that looks up a queue later finds null. The tracks stay until the destructor.
  void Unpublish() {
    EngineLock(ctx_.engine);
    FrameQueue* v = ctx_.url->compressedVideo;
    FrameQueue* a = ctx_.url->compressedAudio;
    ctx_.url->compressedVideo = ctx_.url->compressedAudio = nullptr;
    EngineUnlock(ctx_.engine);
    FrameQueueDestroy(v);
    FrameQueueDestroy(a);
  }
  void SeekTo(uint64_t pos) {
    for (size_t i = 0; i < g_streams.size(); ++i) {
      const std::vector<Sample>& s = g_streams[i].samples;
      // The last match wins as the times rise. Without a key sample at or before pos the stream
      // restarts at its first sample.
      size_t k = 0;
      for (size_t j = 0; j < s.size(); ++j)
        if (s[j].key && s[j].time <= pos) k = j;
      next_[i] = k;
    }
  }
  // Merges the streams by taking the unsent sample with the lowest time; on a tie the stream with
  // the lower index goes first. Video at 0 and 40 and audio at 0, 23 and 46 go out as video 0,
  // audio 0, audio 23, video 40, audio 46.
  void FeedOne() {
    int best = -1;
    for (size_t i = 0; i < g_streams.size(); ++i)
      if (next_[i] < g_streams[i].samples.size() &&
          (best < 0 || g_streams[i].samples[next_[i]].time < g_streams[best].samples[next_[best]].time))
        best = (int)i;
    // With no sample left feeding ends, and Run goes back to waiting for commands. A seek moves
    // the positions but needs a start to feed again.
    if (best < 0) {
      feeding_ = false;
      return;
    }
    const StreamSpec& s = g_streams[best];
    const Sample& smp = s.samples[next_[best]];
    // The lock covers just the pointer. The queue can be used after it because Unpublish, which
    // destroys it, runs on this same thread.
    EngineLock(ctx_.engine);
    FrameQueue* q = s.media == ZM_MEDIA_VIDEO ? ctx_.url->compressedVideo : ctx_.url->compressedAudio;
    EngineUnlock(ctx_.engine);
    MediaFrame* f = q ? FrameQueueAlloc(q, (uint32_t)smp.data.size()) : nullptr;
    // No queue or no free frame: next_ has not moved, so the same sample is tried again, and Run
    // looks for a command in between.
    if (!f) {
      SysSleep(2);
      return;
    }
    memcpy(f->data, smp.data.data(), smp.data.size());
    f->size = (uint32_t)smp.data.size();
    f->flags = next_[best] + 1 == s.samples.size() ? MEDIA_FRAME_END_OF_STREAM : 0;
    f->aux = s.nalLengthSize;
    f->time = f->secondTime = smp.time;
    // The sample index is the key by which the queue orders its frames; after a seek the numbers
    // go on from the target sample.
    f->frameNumber = next_[best];
    FrameQueueInsert(q, f, true);
    ++next_[best];
  }
  EngineContext ctx_;
  MsgQueue* queue_ = nullptr;
  SysThread thread_ = nullptr;
  bool feeding_ = false;
  std::vector<ZRVMME_TrackInfo*> tracks_;
  std::vector<CodecConfigItem*> items_;
  std::vector<size_t> next_;
};

int CreateFeedSource(const EngineContext& ctx, MediaSource** out) {
  *out = new FeedSource(ctx);
  return 0;
}

// The source is replaced by the test's own, while decoder threads, presenters and the codec check
// are the real ones.
const ZrvmmePlugins kPlugins = {CreateFeedSource, DecoderThreadCreate, PresenterCreate, nullptr, IsCodecSupported};

struct Shown {
  uint64_t time;
  uint64_t wall;
  std::vector<uint8_t> picture;
  uint16_t width, height;
};

// The display callback's view: every picture with its presentation time.
struct Display {
  // The engine is given the address of this member and the callback reads presentTime from it, so
  // the Display must not move while a URL uses it.
  RenderTarget target = {};
  SysMutex lock = SysMutexCreate();
  std::vector<Shown> shown;
  ~Display() { SysMutexClose(lock); }
  static void Callback(uintptr_t user, uint16_t w, uint16_t h, const I420Picture* pic, uintptr_t, uint32_t flags) {
    Display* d = reinterpret_cast<Display*>(user);
    EXPECT_EQ(flags, 0u);
    // The pixels are copied before the lock is taken, so a test polling Count is not held up by
    // the copy.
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
    // Counts once more after the loop, so a picture that came in just as the time ran out still
    // counts.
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
    // bytes / 2 is the number of 16-bit values over all channels together, not the number per
    // channel.
    c->pcm.insert(c->pcm.end(), s, s + bytes / 2);
    SysMutexUnlock(c->lock);
  }
};

class PipelineEngine : public ::testing::Test {
 protected:
  // SetUp asks through this virtual call, so a derived fixture can run the same steps with another
  // source.
  virtual const ZrvmmePlugins* Plugins() { return &kPlugins; }
  void SetUp() override { ASSERT_EQ(ZRVMME_Create(&engine_, &acks_, AckTrace::Callback, Plugins()), 0); }
  void TearDown() override {
    // The engine goes first, while the capture function and g_streams that its threads may use are
    // still in place.
    ZRVMME_Destroy(engine_);
    WaveOutSetCapture(nullptr, nullptr);
    g_streams.clear();
  }
  // Opens the URL (over g_streams by default); the display goes on the
  // video track, every other track gets a plain configuration.
  void Open(ZRVMME_SyncMode sync, uint32_t prebuffer, const char* url = "test://pipeline") {
    // The length passed includes the terminating zero.
    ASSERT_EQ(ZRVMME_URLOpen(engine_, 1, url, (uint32_t)strlen(url) + 1, &url_, nullptr), 0);
    // Opening ends with this acknowledgement; the tracks are looked up after it.
    ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLOPEN).result, 0);
    display_.target.display = Display::Callback;
    display_.target.userValue = reinterpret_cast<uintptr_t>(&display_);
    ZRVMME_URLInfo info = {};
    info.urlId = url_;
    ASSERT_EQ(ZRVMME_GetURLInfo(engine_, &info), 0);
    for (uint16_t i = 0; i < info.trackCount; ++i) {
      TrackOutputConfig c = {};
      // userValue leads the callback back to display_, and the render target is what marks this
      // track as the displayed one.
      if (info.tracks[i]->mediaType == ZM_MEDIA_VIDEO) c.renderTarget = reinterpret_cast<uintptr_t>(&display_.target);
      ASSERT_EQ(ZRVMME_SetStreamConfig(engine_, url_, info.tracks[i]->trackId, &c), 0);
      // Waits for one track's answer before configuring the next, so a failure belongs to a known
      // track.
      ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_SETSTREAMCONFIG).result, 0);
    }
    ZRVMME_FreeURLInfo(&info);
    ASSERT_EQ(ZRVMME_SetSyncMode(engine_, url_, sync, prebuffer), 0);
  }
  void PlayToEnd() {
    ASSERT_EQ(ZRVMME_URLPlay(engine_, url_), 0);
    ASSERT_EQ(acks_.WaitFor(ZM_CMD_ACK_URLPLAY).result, 0);
    // The end of play is waited for up to 20 seconds but not asserted; the tests judge it by the
    // pictures or sound they got.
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

// Equal buffers would divide by zero and get 99 instead. If every byte is off by 1 the result is
// about 48.1 dB and passes the tests' limit of 45; off by 2 it is about 42.1 and fails.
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
  // An I420 picture takes one and a half bytes per pixel, here 86400, so the size of the reference
  // gives the number of pictures.
  const size_t fb = I420PictureBytes(320, 180), frames = ref.size() / fb;
  ASSERT_EQ(frames, g_streams[0].samples.size());
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  PlayToEnd();
  // The last pictures get up to 5 seconds before the close. After it the list is read without its
  // lock.
  EXPECT_TRUE(display_.WaitCount(frames, 5000));
  Close();
  ASSERT_EQ(display_.shown.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    // Wall and media time both count from the first picture, with 5 ms of slack: picture 3, due at
    // 120 ms, may appear from 115 ms on. The slack is added on the left because the values are
    // unsigned.
    const Shown& s = display_.shown[i];
    EXPECT_EQ(s.time, i * 40) << i;
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 180);
    EXPECT_TRUE(memcmp(s.picture.data(), &ref[i * fb], fb) == 0) << "picture " << i << " differs from ffmpeg's";
    // The clock starts at the first picture: none may be shown early.
    EXPECT_GE(s.wall - display_.shown[0].wall + 5, s.time - display_.shown[0].time) << i;
  }
}

// Compared by PSNR, not byte for byte, because MPEG-4 lets decoders round the inverse transform
// differently.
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
  // Removes the sound of an earlier run, which would otherwise be compared too.
  remove(file);
#endif
  g_streams.push_back(AdtsStream("pipe_aac.aac"));
  const std::vector<uint8_t> raw = ReadFile("pipe_aac.pcm");
  std::vector<int16_t> ref(raw.size() / 2);
  memcpy(ref.data(), raw.data(), ref.size() * 2);
  Open(ZRVMME_SYNC_CLOCK_DECODED, 80);
  PlayToEnd();
  // Gives sound that is still on its way to the output 300 ms before the close.
  SysSleep(300);
  Close();
#if !defined(LUMIVEX_POSIX)
  // Wine's device fills each 10 ms period the renderer left empty with
  // silence; those runs (never part of the tones) are taken out.
  const std::vector<uint8_t> played = ReadFile(file);
  std::vector<int16_t> all(played.size() / 2);
  memcpy(all.data(), played.data(), all.size() * 2);
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j] == 0) ++j;
    // Zero runs under 64 values stay, as a tone can cross zero; longer ones go. With no run at i
    // the one value there is copied. An empty 10 ms period of 44100 Hz stereo is 882 zeros and is
    // dropped.
    if (j - i < 64) cap.pcm.insert(cap.pcm.end(), all.begin() + i, all.begin() + (j > i ? j : i + 1));
    i = j > i ? j : i + 1;
  }
#endif
  SysMutexLock(cap.lock);
  std::vector<int16_t> got = cap.pcm;
  SysMutexUnlock(cap.lock);
  // An AAC frame holds 1024 values per channel, which makes 2048 for the two channels.
  const size_t blocks = g_streams[0].samples.size();
#if defined(LUMIVEX_POSIX)
  EXPECT_EQ(got.size(), blocks * 2048);
#else
  // Up to two blocks may be absent from the played file, but it may not hold more than was
  // decoded.
  EXPECT_GE(got.size() + 4096, blocks * 2048);
  EXPECT_LE(got.size(), blocks * 2048);
#endif
  const size_t n = got.size() < ref.size() ? got.size() : ref.size();
  // Keeps the comparison from passing on little or no sound: 44100 values are half a second of
  // stereo at 44100 Hz.
  ASSERT_GT(n, 44100u);
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, abs(got[i] - ref[i]));
  EXPECT_LE(worst, 2);
}

// Without a sound device the renderer does not open; the video of a URL
// with sound still plays (the H.264 test beside this one runs so too).
TEST_F(PipelineEngine, NoDeviceRendererRefuses) {
#if defined(LUMIVEX_POSIX)
  // With no capture function set there is nothing to stand in for a device.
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
  // The URL has not been played yet. 1010 lies between picture 25 at 1000 ms and picture 26 at
  // 1040 ms, so 26 is expected.
  ASSERT_EQ(ZRVMME_URLSeek(engine_, url_, 1010, 0), 0);
  const AckRecord seek = acks_.WaitFor(ZM_CMD_ACK_URLSEEK);
  EXPECT_EQ(seek.result, 0);
  EXPECT_EQ(seek.Value(), 1040u);
  // Checked without waiting: the picture must have reached the display by the time the seek is
  // acknowledged.
  ASSERT_GE(display_.Count(), 1u);
  EXPECT_EQ(display_.shown.back().time, 1040u);
  EXPECT_TRUE(memcmp(display_.shown.back().picture.data(), &ref[26 * fb], fb) == 0);
  ASSERT_EQ(ZRVMME_URLDisplayPrevVideoFrame(engine_, url_), 0);
  const AckRecord prev = acks_.WaitFor(ZM_CMD_ACK_URLDISPLAYPREVVIDEOFRAME);
  EXPECT_EQ(prev.result, 0);
  // One picture back from 1040 is 1000 ms, which is picture 25 of the reference.
  EXPECT_EQ(prev.Value(), 1000u);
  EXPECT_EQ(display_.shown.back().time, 1000u);
  EXPECT_TRUE(memcmp(display_.shown.back().picture.data(), &ref[25 * fb], fb) == 0);
  Close();
}

// Recordings through the engine's own MP4 reader.
class PipelineMp4 : public PipelineEngine {
 protected:
  // Without plugins the engine picks its own source, so g_streams stays empty and the URL given to
  // Open is the name of a file.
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
  // The pictures must equal the same reference as the raw stream's, so the container may not
  // change, drop or reorder any of them.
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(display_.shown[i].width, 320);
    EXPECT_EQ(display_.shown[i].height, 180);
    EXPECT_TRUE(memcmp(display_.shown[i].picture.data(), &ref[i * fb], fb) == 0) << "picture " << i;
  }
}

// The VOL of an ordinary MP4 file is only in its sample description.
TEST_F(PipelineMp4, Mpeg4FileShows) {
  const std::vector<uint8_t> ref = ReadFile("pipe_mpeg4_mp4.yuv");
  const size_t fb = I420PictureBytes(352, 288), frames = ref.size() / fb;
  // An absent reference would give 0 frames, and the loop below would then compare nothing.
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
