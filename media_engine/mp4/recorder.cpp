// The recorder.
//
// One lock guards the recorder's state, its pre-record queue and the writer
// pointer: the decoder thread feeds under it and the worker starts and
// stops under it, so that no frame is written into a writer that is being
// finalised or freed. The finalisation itself runs outside the lock.
//
// The pre-record queue is made on the first frame that arrives while a
// pre-record time is set, so that URLs that never record (playback) keep no
// twenty seconds of frames.
#include "recorder.h"

#include <new>

#include "media_engine/engine/engine_internal.h"
#include "mp4_writer.h"

namespace {

enum { REC_BUFFERING = 0, REC_RECORDING = 1, REC_STOPPED = 2 };
const uint64_t kMaxPreRecordPool = 128u << 20;

class Mp4Recorder : public Recorder {
 public:
  explicit Mp4Recorder(const EngineContext& ctx) : ctx_(ctx) {}
  ~Mp4Recorder() override {
    if (writer_) {
      Mp4WriterClose(writer_);
      Mp4WriterFree(writer_);
    }
    FrameQueueDestroy(pre_);
    if (lock_) SysMutexClose(lock_);
  }
  bool Init() {
    lock_ = SysMutexCreate();
    if (!lock_) return false;
    ReadTrack(&bitRate_, &width_, &height_);
    return true;
  }

  void Start() override {
    SysMutexLock(lock_);
    int r = 0;
    if (writer_) r = ZM_ERR_INVALID_STATE;
    Mp4Writer* w = nullptr;
    if (r == 0) r = Mp4WriterCreate(&w, ctx_.engine, ctx_.workerQueue);
    if (r == 0) r = Mp4WriterOpen(w, ctx_.url);
    if (r == 0) {
      EngineLock(ctx_.engine);
      ZRVMME_TrackInfo* t = VideoTrack();
      ZRVMME_TrackInfo copy = {};
      if (t) copy = *t;
      ctx_.url->firstRecordTime = ctx_.url->lastRecordTime = 0;
      EngineUnlock(ctx_.engine);
      // The configuration items stay with the track while the URL is open.
      int add = t ? Mp4WriterAddTrack(w, copy.trackId, copy.codec, copy.width, copy.height, 0, 0, 0, 0, 1,
                                      copy.nalLengthSize, 1000, &copy.config)
                  : ZM_ERR_NOT_SUPPORTED;
      // Only a lack of memory stops the start; a track that cannot be
      // recorded ends the file at its first frame.
      if (add == ZM_ERR_NOT_ENOUGH_MEMORY) r = add;
      videoTrack_ = t ? copy.trackId : 0;
      nalLength_ = copy.nalLengthSize;
    }
    if (r == 0) {
      writer_ = w;
      state_ = REC_RECORDING;
    } else {
      Mp4WriterFree(w);
    }
    SysMutexUnlock(lock_);
    Post(ZM_REC_STARTED, 0, r);
  }

  void Stop() override {
    SysMutexLock(lock_);
    Mp4Writer* w = writer_;
    writer_ = nullptr;
    state_ = REC_BUFFERING;
    SysMutexUnlock(lock_);
    if (!w) {
      Post(ZM_REC_ENDED, 0, ZM_ERR_INVALID_STATE);
      return;
    }
    Mp4WriterClose(w);  // the finalise thread posts ZM_REC_ENDED
    Mp4WriterFree(w);
  }

  void Feed(uint16_t trackId, const uint8_t* data, uint32_t size, uint64_t timeMs) override {
    if (!data || size == 0) return;
    SysMutexLock(lock_);
    if (state_ == REC_RECORDING && writer_) {
      uint32_t preMs = PreRecordSeconds() * 1000u;
      int r = 0;
      while (MediaFrame* f = pre_ ? FrameQueuePop(pre_) : nullptr) {
        if (r == 0 && f->time + preMs >= timeMs) r = Mp4WriterWriteSample(writer_, trackId, f->data, f->size, f->time);
        FrameQueueRelease(pre_, f);
      }
      if (r == 0) r = Mp4WriterWriteSample(writer_, trackId, data, size, timeMs);
      if (r != 0) {
        state_ = REC_STOPPED;
        Post(ZM_REC_LIMIT, trackId, r);
      }
    } else {
      Buffer(data, size, timeMs);
    }
    SysMutexUnlock(lock_);
  }

  void NewFormat() override {
    SysMutexLock(lock_);
    uint32_t rate;
    uint16_t w, h;
    ReadTrack(&rate, &w, &h);
    if (rate != bitRate_ || w != width_ || h != height_) {
      bitRate_ = rate;
      width_ = w;
      height_ = h;
      FrameQueueDestroy(pre_);
      pre_ = nullptr;
    }
    SysMutexUnlock(lock_);
  }

 private:
  ZRVMME_TrackInfo* VideoTrack() {
    for (uint16_t i = 0; i < ctx_.url->trackCount && i < ZRVMME_MAX_TRACKS; ++i)
      if (ctx_.url->tracks[i] && ctx_.url->tracks[i]->mediaType == ZM_MEDIA_VIDEO) return ctx_.url->tracks[i];
    return nullptr;
  }
  void ReadTrack(uint32_t* rate, uint16_t* w, uint16_t* h) {
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = VideoTrack();
    *rate = t ? t->bitRate : 0;
    *w = t ? t->width : 0;
    *h = t ? t->height : 0;
    nalLength_ = t ? t->nalLengthSize : 0;
    EngineUnlock(ctx_.engine);
  }
  uint32_t PreRecordSeconds() {
    EngineLock(ctx_.engine);
    uint32_t s = ctx_.url->preRecordSeconds;
    EngineUnlock(ctx_.engine);
    return s;
  }
  bool IsIdr(const MediaFrame* f) const { return f->size > nalLength_ && NalUnitType(f->data, nalLength_) == NAL_IDR; }

  void Buffer(const uint8_t* data, uint32_t size, uint64_t timeMs) {
    if (!pre_) {
      uint64_t pool = (uint64_t)bitRate_ / 8 * 20;
      if (pool > kMaxPreRecordPool) pool = kMaxPreRecordPool;
      // Without a pre-record time or a bit rate there is nothing to keep.
      if (PreRecordSeconds() == 0 || pool == 0 ||
          FrameQueueCreate(&pre_, 630, (uint32_t)pool, 96, FrameOrderByNumber) != 0) {
        pre_ = nullptr;
        return;
      }
    }
    MediaFrame* f = FrameQueueAlloc(pre_, size);
    if (!f) {
      // Drop the oldest group of pictures whole: up to the next IDR frame.
      MediaFrame* first = FrameQueuePop(pre_);
      if (first) FrameQueueRelease(pre_, first);
      while (MediaFrame* g = FrameQueuePop(pre_)) {
        if (IsIdr(g)) {
          FrameQueueInsert(pre_, g, true);  // the lowest number: back at the head
          break;
        }
        FrameQueueRelease(pre_, g);
      }
      f = FrameQueueAlloc(pre_, size);
      if (!f) return;
    }
    SysMemMove(f->data, data, size);
    f->time = timeMs;
    f->frameNumber = frameNumber_++;
    f->aux = nalLength_;
    FrameQueueInsert(pre_, f, false);
  }

  void Post(uint32_t code, uint16_t trackId, int result) {
    MmeMessage m = {};
    m.urlId = ctx_.url->urlId;
    m.trackId = trackId;
    m.code = code;
    m.result = (uint32_t)result;
    MsgQueuePostEvent(ctx_.workerQueue, &m);
  }

  EngineContext ctx_;
  SysMutex lock_ = nullptr;
  uint32_t state_ = REC_BUFFERING;
  FrameQueue* pre_ = nullptr;
  uint32_t bitRate_ = 0;
  uint16_t width_ = 0, height_ = 0;
  uint16_t videoTrack_ = 0;
  uint8_t nalLength_ = 0;
  uint64_t frameNumber_ = 0;
  Mp4Writer* writer_ = nullptr;
};

}  // namespace

int CreateMp4Recorder(const EngineContext& ctx, Recorder** out) {
  if (!out || !ctx.engine || !ctx.url || !ctx.workerQueue) return ZM_ERR_INVALID_PARAM;
  Mp4Recorder* r = new (std::nothrow) Mp4Recorder(ctx);
  if (!r) return ZM_ERR_NOT_ENOUGH_MEMORY;
  if (!r->Init()) {
    delete r;
    return ZM_ERR_SYSTEM_API;
  }
  *out = r;
  return 0;
}
