// A test source for the engine: ffmpeg-made elementary streams cut into
// samples and fed, in time order, into the URL's compressed queues.
#pragma once

#include <stdio.h>
#include <string.h>

#include <vector>

#include "decoders/frontend/codec_front_end.h"
#include "media_engine/engine/engine_internal.h"
#include "media_engine/pipeline/pipeline_threads.h"

namespace feed {

// Elementary-stream files are loaded whole, cut by H264Stream, M4vStream or AdtsStream into timed
// samples, and kept in g_streams, which FeedSource reads by index. Calls on FeedSource only post
// messages to its own queue; its thread carries them out in order, answers on the engine's worker
// queue and, between messages, inserts one sample at a time. Fill g_streams before the URL is
// opened and leave it unchanged until the source is destroyed: the read positions are set up from
// it once, and the tracks' configuration items point into its memory.
inline std::vector<uint8_t> ReadFile(const char* name) {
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
  uint64_t time;
  bool key;
};

struct StreamSpec {
  uint32_t media;
  CodecType codec;
  uint16_t width, height;
  uint8_t nalLengthSize;
  AudioFormat audio;
  std::vector<uint8_t> config;  // AAC: the AudioSpecificConfig
  std::vector<Sample> samples;
};

// Offsets are those of the first zero of 00 00 01, so the payload starts 3 bytes later. In a
// four-byte start code the extra leading zero therefore falls at the end of the unit before it.
inline std::vector<size_t> StartCodes(const std::vector<uint8_t>& b) {
  std::vector<size_t> s;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) s.push_back(i), i += 2;
  return s;
}

// Annex B regrouped into MP4-style samples with 4-byte length prefixes, one
// picture each; parameter sets and SEI stay inside the first sample.
inline StreamSpec H264Stream(const char* path, uint16_t w, uint16_t h) {
  StreamSpec s = {ZM_MEDIA_VIDEO, ZM_CODEC_H264, w, h, 4, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  std::vector<size_t> sc = StartCodes(in);
  Sample cur = {{}, 0, false};
  for (size_t i = 0; i < sc.size(); ++i) {
    // The unit runs to the next start code or the end of the file; trailing zeros, including the
    // extra one of a four-byte start code, are then cut so that the length prefix counts payload
    // only.
    size_t b = sc[i] + 3, e = i + 1 < sc.size() ? sc[i + 1] : in.size();
    while (e > b && in[e - 1] == 0) --e;
    const uint32_t len = (uint32_t)(e - b);
    const uint8_t p[4] = {(uint8_t)(len >> 24), (uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len};
    cur.data.insert(cur.data.end(), p, p + 4);
    cur.data.insert(cur.data.end(), in.begin() + b, in.begin() + e);
    const int type = in[b] & 31;
    if (type == 5) cur.key = true;
    // A slice, type 1 or 5, closes the sample, so the input must have one slice per picture. Units
    // before it gather in cur and go out with the next slice. Times step by 40 ms: sample 26 gets
    // 1040.
    if (type == 1 || type == 5) {
      cur.time = (uint64_t)s.samples.size() * 40;
      s.samples.push_back(cur);
      cur = {{}, 0, false};
    }
  }
  return s;
}

// Samples keep their start codes, hence a nalLengthSize of 0. Each ends where the start code after
// a VOP (0xB6) begins, and since from starts at 0 the headers ahead of the first VOP travel in the
// first sample.
inline StreamSpec M4vStream(const char* path, uint16_t w, uint16_t h) {
  StreamSpec s = {ZM_MEDIA_VIDEO, ZM_CODEC_MPEG4, w, h, 0, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  std::vector<size_t> sc = StartCodes(in);
  size_t from = 0;
  for (size_t i = 0; i < sc.size(); ++i) {
    if (in[sc[i] + 3] != 0xB6) continue;
    size_t end = i + 1 < sc.size() ? sc[i + 1] : in.size();
    s.samples.push_back(
        {std::vector<uint8_t>(in.begin() + from, in.begin() + end), (uint64_t)s.samples.size() * 40, true});
    from = end;
  }
  return s;
}

inline StreamSpec AdtsStream(const char* path) {
  StreamSpec s = {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0, 0, {0, 0, 0}, {}, {}};
  std::vector<uint8_t> in = ReadFile(path);
  static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  size_t pos = 0;
  while (pos + 7 <= in.size()) {
    const uint8_t* h = &in[pos];
    // The 13-bit frame length spans three bytes and counts the header too: with the low bits of
    // h[3] 0, h[4] 32 and h[5] 0xE0 it is 256 + 7 = 263.
    const size_t len = (size_t)(h[3] & 3) << 11 | (size_t)h[4] << 3 | h[5] >> 5;
    // A set low bit in h[1] means no checksum, so the header is 7 bytes instead of 9.
    const size_t head = (h[1] & 1) ? 7 : 9;
    if (len <= head || pos + len > in.size()) break;
    if (s.samples.empty()) {
      const int profile = h[2] >> 6, rate = h[2] >> 2 & 15, ch = (h[2] & 1) << 2 | h[3] >> 6;
      s.audio = {rates[rate], (uint16_t)ch, 16};
      // The two bytes pack object type (5 bits), rate index (4) and channels (4). Profile 1, rate
      // index 4 (44100 Hz) and 2 channels give 0x12 0x10.
      s.config = {(uint8_t)((profile + 1) << 3 | rate >> 1), (uint8_t)((rate & 1) << 7 | ch << 3)};
    }
    // Computed from the total count so that rounding does not add up: at 44100 Hz sample 1 is at
    // 23 ms and sample 100 at 2321, not 2300.
    const uint64_t t = (uint64_t)s.samples.size() * 1024 * 1000 / s.audio.sampleRate;
    s.samples.push_back({std::vector<uint8_t>(in.begin() + pos + head, in.begin() + pos + len), t, true});
    pos += len;
  }
  return s;
}

// Stream i becomes track i + 1. The URL has one compressed queue for video and one for audio, so
// put in at most one stream of each kind.
inline std::vector<StreamSpec> g_streams;

// Publishes one track per stream and feeds their samples in time order
// into the compressed queues; the last sample of each carries the end of
// the stream. Seeks go to the last key sample at or before the target.
class FeedSource : public MediaSource {
 public:
  explicit FeedSource(const EngineContext& ctx) : ctx_(ctx) {}
  // The thread is stopped and waited for before anything it uses is freed. The configuration items
  // are deleted here, but their bytes belong to g_streams.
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
  // The queue must exist before the thread, which reads it at once. Tracks are published later on
  // that thread, so they are there only when the ZM_SRC_OPENED answer arrives.
  ZM_ERR Open() override {
    MsgQueueCreate(&queue_);
    if (!SysThreadCreate(&thread_, Main, this, 5)) return ZM_ERR_SYSTEM_API;
    return Post(ZM_SRC_OPENED, 0);
  }
  ZM_ERR Start() override { return Post(ZM_SRC_STARTED, 0); }
  ZM_ERR Pause() override { return Post(ZM_SRC_PAUSED, 0); }
  ZM_ERR Seek(uint64_t pos) override { return Post(ZM_SRC_SEEKED, pos); }
  bool Close() override { return Post(ZM_SRC_CLOSED, 0) == 0; }

 private:
  // Travels in the same code field as the ZM_SRC_ requests, so it must differ from all of them.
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
      // Blocks only while idle. While feeding, an empty queue leaves m zeroed, which falls to the
      // default case and on to FeedOne; a handled message loops back instead, so waiting requests
      // go before the next sample.
      MsgQueueGet(queue_, &m, !feeding_);
      switch (m.code) {
        case kStop:
          return;
        case ZM_SRC_OPENED:
          Publish();
          Answer(m.code);
          continue;
        case ZM_SRC_STARTED:
          feeding_ = true;
          Answer(m.code);
          continue;
        case ZM_SRC_PAUSED:
          feeding_ = false;
          Answer(m.code);
          continue;
        // Only the positions move. A source that ran to the end of its streams feeds again only
        // after another ZM_SRC_STARTED.
        case ZM_SRC_SEEKED:
          SeekTo(MmeMessageU64(&m));
          Answer(m.code);
          continue;
        case ZM_SRC_CLOSED:
          feeding_ = false;
          Unpublish();
          Answer(m.code);
          continue;
        default:
          break;
      }
      if (feeding_) FeedOne();
    }
  }
  // The engine lock is held throughout, so other threads that take it see either no tracks or the
  // complete set with their queues.
  void Publish() {
    EngineLock(ctx_.engine);
    for (size_t i = 0; i < g_streams.size(); ++i) {
      const StreamSpec& s = g_streams[i];
      ZRVMME_TrackInfo* t = new ZRVMME_TrackInfo();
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
      FrameQueue* q = nullptr;
      FrameQueueCreate(&q, 150, 1 << 20, 32, FrameOrderByNumber);
      (s.media == ZM_MEDIA_VIDEO ? ctx_.url->compressedVideo : ctx_.url->compressedAudio) = q;
      ctx_.url->tracks[i] = t;
      tracks_.push_back(t);
      next_.push_back(0);
    }
    ctx_.url->trackCount = (uint16_t)g_streams.size();
    // The duration is the start time of the latest sample, not its end: 500 pictures 40 ms apart
    // give 19960.
    uint64_t duration = 0;
    for (const StreamSpec& s : g_streams)
      if (!s.samples.empty() && s.samples.back().time > duration) duration = s.samples.back().time;
    ctx_.url->durationMs = duration;
    EngineUnlock(ctx_.engine);
  }
  // The pointers are cleared under the lock before the queues are destroyed, so a later lookup
  // under the lock finds null instead of a dead queue.
  void Unpublish() {
    EngineLock(ctx_.engine);
    FrameQueue* v = ctx_.url->compressedVideo;
    FrameQueue* a = ctx_.url->compressedAudio;
    ctx_.url->compressedVideo = ctx_.url->compressedAudio = nullptr;
    EngineUnlock(ctx_.engine);
    FrameQueueDestroy(v);
    FrameQueueDestroy(a);
  }
  // With key samples at 0 and 1000 ms, a target of 1010 restarts that stream at 1000. If no key
  // sample qualifies, it restarts at sample 0.
  void SeekTo(uint64_t pos) {
    for (size_t i = 0; i < g_streams.size(); ++i) {
      const std::vector<Sample>& s = g_streams[i].samples;
      size_t k = 0;
      for (size_t j = 0; j < s.size(); ++j)
        if (s[j].key && s[j].time <= pos) k = j;
      next_[i] = k;
    }
  }
  // Picks the earliest unsent sample over all streams; on equal times the strict comparison lets
  // the lower stream index go first.
  void FeedOne() {
    int best = -1;
    for (size_t i = 0; i < g_streams.size(); ++i)
      if (next_[i] < g_streams[i].samples.size() &&
          (best < 0 || g_streams[i].samples[next_[i]].time < g_streams[best].samples[next_[best]].time))
        best = (int)i;
    // Every stream is used up: clearing feeding_ makes Run block on its queue instead of spinning.
    if (best < 0) {
      feeding_ = false;
      return;
    }
    const StreamSpec& s = g_streams[best];
    const Sample& smp = s.samples[next_[best]];
    EngineLock(ctx_.engine);
    FrameQueue* q = s.media == ZM_MEDIA_VIDEO ? ctx_.url->compressedVideo : ctx_.url->compressedAudio;
    EngineUnlock(ctx_.engine);
    MediaFrame* f = q ? FrameQueueAlloc(q, (uint32_t)smp.data.size()) : nullptr;
    // Without a frame the position stays put, so the same sample is tried again after Run has
    // looked for messages; a full queue thus cannot hold up a pause or close.
    if (!f) {
      SysSleep(2);
      return;
    }
    memcpy(f->data, smp.data.data(), smp.data.size());
    f->size = (uint32_t)smp.data.size();
    f->flags = next_[best] + 1 == s.samples.size() ? MEDIA_FRAME_END_OF_STREAM : 0;
    f->aux = s.nalLengthSize;
    f->time = f->secondTime = smp.time;
    // The sample's index is the number FrameOrderByNumber sorts by; it stays tied to the sample
    // after a seek.
    f->frameNumber = next_[best];
    FrameQueueInsert(q, f, true);
    ++next_[best];
  }
  EngineContext ctx_;
  MsgQueue* queue_ = nullptr;
  SysThread thread_ = nullptr;
  // Touched only on the source's thread, so it needs no lock.
  bool feeding_ = false;
  std::vector<ZRVMME_TrackInfo*> tracks_;
  std::vector<CodecConfigItem*> items_;
  std::vector<size_t> next_;
};

inline ZM_ERR CreateFeedSource(const EngineContext& ctx, MediaSource** out) {
  *out = new FeedSource(ctx);
  return 0;
}

// The null is the recorder's place: no recorder is made. Only the source is a test part; decoder
// threads and presenter are the engine's.
inline const ZrvmmePlugins kPlugins = {CreateFeedSource, DecoderThreadCreate, PresenterCreate, nullptr,
                                       IsCodecSupported};

}  // namespace feed
