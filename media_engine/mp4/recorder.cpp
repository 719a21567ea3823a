// The recorder and its recording file.
//
// One lock guards the recorder's state, its pre-record queue and the file
// pointer: the decoder thread feeds under it and the worker starts and
// stops under it, so that no frame is written into a file that is being
// finalised or freed. The finalisation itself runs outside the lock.
//
// The pre-record queue is made on the first frame that arrives while a
// pre-record time is set, so that URLs that never record (playback) keep no
// twenty seconds of frames.
#include "recorder.h"

#include <new>

#include "cached_file.h"
#include "media_engine/engine/engine_internal.h"
#include "mp4_writer.h"

// The muxer's results are handed on as the engine's.
static_assert((int)MP4_WRITE_OK == ZM_ERR_OK && (int)MP4_WRITE_BAD_PARAM == ZM_ERR_INVALID_PARAM &&
                  (int)MP4_WRITE_INCOMPLETE == ZM_ERR_INVALID_DATA &&
                  (int)MP4_WRITE_NO_ROOM == ZM_ERR_NOT_ENOUGH_MEMORY &&
                  (int)MP4_WRITE_SINK_FAILED == ZM_ERR_SYSTEM_API &&
                  (int)MP4_WRITE_NOT_SUPPORTED == ZM_ERR_NOT_SUPPORTED &&
                  (int)MP4_WRITE_DURATION_LIMIT == ZM_ERR_TIMEOUT,
              "muxer results carry the engine's numbers");

// ---- the recording file ----------------------------------------------------------
namespace {

const uint32_t kMacSecondsTo1970 = 2082844800u;

class CachedFileSink : public Mp4ByteSink {
 public:
  CachedFile* file = nullptr;
  bool Write(const void* data, uint32_t n) override { return CachedFileWrite(file, data, n) == 0; }
  bool Seek(uint64_t off) override { return CachedFileSeek(file, off, 0) == 0; }
};

}  // namespace

struct RecordingFile {
  ZRVMME_Engine* engine = nullptr;
  MsgQueue* queue = nullptr;
  MmeUrl* url = nullptr;
  CachedFile* file = nullptr;
  CachedFileSink sink;
  Mp4Writer* writer = nullptr;
  SysThread finaliseThread = nullptr;
  SysMutex mutex = nullptr;  // orders sample writes against the stop flag
  SysSem exitSem = nullptr;
  bool stop = false;
  ZM_ERR finalResult = ZM_ERR_OK;
};

static void CloseFile(RecordingFile* f) {
  CachedFileClose(f->file);
  CachedFileDestroy(f->file);
  f->file = nullptr;
}

void RecordingFileFree(RecordingFile* f) {
  if (!f) return;
  if (f->file) CloseFile(f);
  Mp4WriterFree(f->writer);
  if (f->mutex) SysMutexClose(f->mutex);
  if (f->exitSem) SysSemClose(f->exitSem);
  delete f;
}

// The file at the path with its header; 0 or the error of the open.
static ZM_ERR OpenPath(RecordingFile* f, const char* path, uint64_t maxBytes, uint64_t maxMs) {
  // An existing file at the path is an earlier recording that the index
  // may not know yet: it is kept, and this recording fails to start.
  if (SysFile existing = SysFileOpen(path, SYS_FILE_READ)) {
    SysFileClose(existing);
    return ZM_ERR_FILE_OPEN;
  }
  ZM_ERR r = CachedFileCreate(&f->file, true);
  if (r) return r;
  r = CachedFileOpen(f->file, path, CACHED_FILE_CREATE);
  if (r == 0) r = CachedFileAddRegion(f->file, 0, CACHED_FILE_TO_END, 20480, 2);
  if (r == 0) r = Mp4WriterCreate(&f->writer);
  f->sink.file = f->file;
  if (r == 0) r = Mp4WriterOpen(f->writer, &f->sink, maxBytes, maxMs);
  if (r) {
    CloseFile(f);
    return r == ZM_ERR_SYSTEM_API || r == ZM_ERR_NOT_ENOUGH_MEMORY ? r : ZM_ERR_FILE_OPEN;
  }
  return ZM_ERR_OK;
}

ZM_ERR RecordingFileOpen(RecordingFile** out, const EngineContext& ctx) {
  if (!out || !ctx.engine || !ctx.url) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  RecordingFile* f = new (std::nothrow) RecordingFile();
  if (!f) return ZM_ERR_NOT_ENOUGH_MEMORY;
  f->engine = ctx.engine;
  f->queue = ctx.workerQueue;
  f->url = ctx.url;
  f->mutex = SysMutexCreate();
  f->exitSem = SysSemCreate(0);
  if (!f->mutex || !f->exitSem) {
    RecordingFileFree(f);
    return ZM_ERR_SYSTEM_API;
  }
  EngineLock(f->engine);
  const char* path = f->url->recordPath;
  uint64_t maxBytes = f->url->recordMaxBytes;
  uint64_t maxMs = (uint64_t)f->url->recordMaxSeconds * 1000u;
  EngineUnlock(f->engine);
  // The path stays set until the record end has been acknowledged.
  ZM_ERR r = !path || maxMs == 0 ? ZM_ERR_INVALID_PARAM : OpenPath(f, path, maxBytes, maxMs);
  if (r) {
    RecordingFileFree(f);
    return r;
  }
  *out = f;
  return ZM_ERR_OK;
}

ZM_ERR RecordingFileAddTrack(RecordingFile* f, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                             uint8_t nalLengthSize, const CodecConfig* config) {
  if (!f || !f->file) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(f->mutex);
  // AVC level indication 1, timescale 1000 (times in ms).
  ZM_ERR r = Mp4WriterAddTrack(f->writer, trackId, codec, width, height, 0, 0, 0, 0, 1, nalLengthSize, 1000, config);
  SysMutexUnlock(f->mutex);
  return r;
}

ZM_ERR RecordingFileWriteSample(RecordingFile* f, uint16_t trackId, const uint8_t* data, uint32_t size,
                                uint64_t timeMs) {
  if (!f || !f->file) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(f->mutex);
  ZM_ERR r = ZM_ERR_OK;
  if (!f->stop) {
    uint32_t before = Mp4WriterSampleCount(f->writer);
    r = Mp4WriterWriteSample(f->writer, trackId, data, size, timeMs);
    if (r == ZM_ERR_OK && Mp4WriterSampleCount(f->writer) != before) {
      EngineLock(f->engine);
      if (before == 0) f->url->firstRecordTime = timeMs;
      f->url->lastRecordTime = timeMs;
      EngineUnlock(f->engine);
    }
  }
  SysMutexUnlock(f->mutex);
  return r;
}

static void Finalise(void* param) {
  RecordingFile* f = (RecordingFile*)param;
  ZM_ERR r = Mp4WriterFinish(f->writer, (uint32_t)((uint64_t)SysTime() + kMacSecondsTo1970));
  // The cache writes back what it holds.
  if (CachedFileClose(f->file) != 0 && r == ZM_ERR_OK) r = ZM_ERR_SYSTEM_API;
  CachedFileDestroy(f->file);
  f->file = nullptr;
  f->finalResult = r;
  MmeMessage m = {};
  m.urlId = f->url->urlId;
  m.code = ZM_REC_ENDED;
  m.result = (uint32_t)r;
  if (f->queue) MsgQueuePostEvent(f->queue, &m);
  SysSemPost(f->exitSem);
}

ZM_ERR RecordingFileClose(RecordingFile* f) {
  if (!f || !f->file) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(f->mutex);
  f->stop = true;
  SysMutexUnlock(f->mutex);
  bool started = Mp4WriterSampleCount(f->writer) > 0;
  if (!SysThreadCreate(&f->finaliseThread, Finalise, f, 5)) return ZM_ERR_SYSTEM_API;
  SysSemWait(f->exitSem);
  SysThreadWait(f->finaliseThread, SYS_WAIT_FOREVER);
  SysThreadClose(f->finaliseThread);
  f->finaliseThread = nullptr;
  return started ? ZM_ERR_OK : ZM_ERR_INVALID_DATA;
}

ZM_ERR RecordingFileFinalResult(const RecordingFile* f) { return f ? f->finalResult : ZM_ERR_INVALID_PARAM; }

// ---- the recorder ------------------------------------------------------------------
namespace {

enum { REC_BUFFERING = 0, REC_RECORDING = 1, REC_STOPPED = 2 };
const uint64_t kMaxPreRecordPool = 128u << 20;

class Mp4Recorder : public Recorder {
 public:
  explicit Mp4Recorder(const EngineContext& ctx) : ctx_(ctx) {}
  ~Mp4Recorder() override {
    if (file_) {
      RecordingFileClose(file_);
      RecordingFileFree(file_);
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
    ZM_ERR r = ZM_ERR_OK;
    if (file_) r = ZM_ERR_INVALID_STATE;
    RecordingFile* f = nullptr;
    if (r == 0) r = RecordingFileOpen(&f, ctx_);
    if (r == 0) {
      EngineLock(ctx_.engine);
      ZRVMME_TrackInfo* t = VideoTrack();
      ZRVMME_TrackInfo copy = {};
      if (t) copy = *t;
      ctx_.url->firstRecordTime = ctx_.url->lastRecordTime = 0;
      EngineUnlock(ctx_.engine);
      // The configuration items stay with the track while the URL is open.
      ZM_ERR add = t ? RecordingFileAddTrack(f, copy.trackId, copy.codec, copy.width, copy.height, copy.nalLengthSize,
                                             &copy.config)
                     : ZM_ERR_NOT_SUPPORTED;
      // Only a lack of memory stops the start; a track that cannot be
      // recorded ends the file at its first frame.
      if (add == ZM_ERR_NOT_ENOUGH_MEMORY) r = add;
      videoTrack_ = t ? copy.trackId : 0;
      nalLength_ = copy.nalLengthSize;
    }
    if (r == 0) {
      file_ = f;
      state_ = REC_RECORDING;
    } else {
      RecordingFileFree(f);
    }
    SysMutexUnlock(lock_);
    Post(ZM_REC_STARTED, 0, r);
  }

  void Stop() override {
    SysMutexLock(lock_);
    RecordingFile* f = file_;
    file_ = nullptr;
    state_ = REC_BUFFERING;
    SysMutexUnlock(lock_);
    if (!f) {
      Post(ZM_REC_ENDED, 0, ZM_ERR_INVALID_STATE);
      return;
    }
    RecordingFileClose(f);  // the finalise thread posts ZM_REC_ENDED
    RecordingFileFree(f);
  }

  void Feed(uint16_t trackId, const uint8_t* data, uint32_t size, uint64_t timeMs) override {
    if (!data || size == 0) return;
    SysMutexLock(lock_);
    if (state_ == REC_RECORDING && file_) {
      uint32_t preMs = PreRecordSeconds() * 1000u;
      ZM_ERR r = ZM_ERR_OK;
      while (MediaFrame* f = pre_ ? FrameQueuePop(pre_) : nullptr) {
        if (r == 0 && f->time + preMs >= timeMs)
          r = RecordingFileWriteSample(file_, trackId, f->data, f->size, f->time);
        FrameQueueRelease(pre_, f);
      }
      if (r == 0) r = RecordingFileWriteSample(file_, trackId, data, size, timeMs);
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
  RecordingFile* file_ = nullptr;
};

}  // namespace

ZM_ERR CreateMp4Recorder(const EngineContext& ctx, Recorder** out) {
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
