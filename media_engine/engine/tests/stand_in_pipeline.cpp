/*
 * Simulates the media pipeline for the engine tests: a source, decoders, presenters and a recorder
 * that answer the worker's commands without reading or decoding media. The engine creates them
 * through the plugin table, and they take their failures, delays and camera or file behaviour from
 * the World behind g_world, which must be set before a part is created and outlive its use.
 * Decoders, presenters and a file source work from their own queues and answer with events on the
 * worker's queue; the recorder, and a camera for start and pause, answer inside the call. Decoder
 * and presenter agree on the position through a frame cursor in the World, which also gathers the
 * command log and violations of the closing order.
 */
#include "stand_in_pipeline.h"

#include <string.h>

#include <random>

namespace standin {

// Not owned here: a test points it at its own World and clears it after destroying the engine.
World* g_world = nullptr;

void World::Log(const std::string& s) {
  SysMutexLock(lock);
  log.push_back(s);
  SysMutexUnlock(lock);
}
void World::Violation(const std::string& s) {
  SysMutexLock(lock);
  violations.push_back(s);
  SysMutexUnlock(lock);
}
// Swapping empties the log under the lock, so the next call returns just what was logged since
// this one.
std::vector<std::string> World::TakeLog() {
  SysMutexLock(lock);
  std::vector<std::string> out;
  out.swap(log);
  SysMutexUnlock(lock);
  return out;
}

// Frame 0 lies at one step, not at 0, so frame 4 is at five steps. Replies can therefore carry
// time 0 for "no frame".
uint64_t FrameTime(uint32_t i) { return (uint64_t)(i + 1) * kFrameStep; }

namespace {

// Travels in the same code field as the commands, so it must not equal one of them.
const uint32_t kStop = 0xFFFF;

// Decoder and presenter commands share words; the thread name that Command puts in front tells
// them apart, as in "vdec:START" and "vprs:START".
const char* Name(uint32_t code) {
  switch (code) {
    case ZM_DEC_CONFIGURE:
      return "CONFIGURE";
    case ZM_DEC_CLOSE:
      return "CLOSE";
    case ZM_DEC_START:
      return "START";
    case ZM_DEC_PAUSE:
      return "PAUSE";
    case ZM_DEC_FLUSH_IN:
      return "FLUSH_IN";
    case ZM_PRS_CONFIGURE:
      return "CONFIGURE";
    case ZM_PRS_CLOSE:
      return "CLOSE";
    case ZM_PRS_START:
      return "START";
    case ZM_PRS_PAUSE:
      return "PAUSE";
    case ZM_PRS_FLUSH:
      return "FLUSH";
    case ZM_PRS_SHOW_NEXT:
      return "SHOW_NEXT";
    case ZM_PRS_STEP:
      return "STEP";
    case ZM_PRS_AUDIO_TO:
      return "AUDIO_TO";
  }
  return "?";
}

// A thread with its own queue, like every pipeline thread of the engine.
class StandInThread : public PipelineThread {
 public:
  StandInThread(const EngineContext& ctx, const std::string& name, uint32_t seed) : ctx_(ctx), name_(name), rng_(seed) {
    MsgQueueCreate(&queue_);
  }
  // Kept out of the constructor because Main calls the virtual Handle, which needs the derived
  // object to be complete.
  bool Run() { return SysThreadCreate(&thread_, Main, this, 5); }
  ~StandInThread() override {
    MmeMessage m = {};
    m.code = kStop;
    MsgQueuePostEvent(queue_, &m);
    SysThreadWait(thread_, SYS_WAIT_FOREVER);
    SysThreadClose(thread_);
    // The queue may go only after the wait above, since the thread reads from it until it sees the
    // stop.
    MsgQueueDestroy(queue_);
  }
  // Runs on the caller's thread, so the log shows the order in which commands were given, not the
  // order in which the threads got round to them.
  void Command(const MmeMessage& m) override {
    g_world->Log(name_ + ":" + Name(m.code));
    if (m.code == ZM_PRS_START && name_ == "vprs") {
      // The state the presenters will find: read as the worker hands the
      // first of them its start, before any presenter ran.
      uint32_t s = ctx_.url->state;
      SysMutexLock(g_world->lock);
      g_world->stateAtPresenterStart.push_back(s);
      SysMutexUnlock(g_world->lock);
    }
    MsgQueuePostEvent(queue_, &m);
  }

 protected:
  virtual void Handle(const MmeMessage& m) = 0;
  // Copies the url and track ids of the command so that the reply can be matched to it. The delay
  // comes before the post: whatever Handle changed earlier is already visible while the reply is
  // still on its way.
  void Reply(const MmeMessage& cmd, uint32_t code, int result = 0, uint64_t value = 0) {
    Delay();
    MmeMessage r = {};
    r.urlId = cmd.urlId;
    r.trackId = cmd.trackId;
    r.code = code;
    r.result = (uint32_t)result;
    MmeMessageSetU64(&r, value);
    MsgQueuePostEvent(ctx_.workerQueue, &r);
  }
  // Sleeps 0 to maxDelayMs inclusive, so a setting of 2 gives 0, 1 or 2 ms. The generator belongs
  // to this thread and needs no lock.
  void Delay() {
    uint32_t max = g_world->cfg.maxDelayMs;
    if (max) SysSleep(std::uniform_int_distribution<uint32_t>(0, max)(rng_));
  }
  EngineContext ctx_;
  std::string name_;
  std::mt19937 rng_;

 private:
  static void Main(void* p) {
    StandInThread* t = static_cast<StandInThread*>(p);
    for (;;) {
      MmeMessage m = {};
      MsgQueueGet(t->queue_, &m, true);
      if (m.code == kStop) return;
      t->Handle(m);
    }
  }
  MsgQueue* queue_ = nullptr;
  SysThread thread_ = nullptr;
};

class StandInDecoder : public StandInThread {
 public:
  // The seed depends on the track alone, so a track draws the same delays in each run: track 1
  // gives 8 here and 18 in the presenter, which keeps the two sequences apart.
  StandInDecoder(const EngineContext& ctx, const ZRVMME_TrackInfo* t)
      : StandInThread(ctx, t->mediaType == ZM_MEDIA_VIDEO ? "vdec" : "adec", t->trackId * 7 + 1),
        video_(t->mediaType == ZM_MEDIA_VIDEO),
        width_(t->width),
        height_(t->height) {}

 protected:
  void Handle(const MmeMessage& m) override {
    World& w = *g_world;
    MmeUrl* url = ctx_.url;
    switch (m.code) {
      case ZM_DEC_CONFIGURE: {
        // The configured results are indexed 0 for video and 1 for audio. Only a video decoder
        // that is to succeed makes a queue, and a failure to make it becomes the result of the
        // reply.
        int r = w.cfg.configured[video_ ? 0 : 1];
        if (r == 0 && video_) {
          FrameQueue* q = nullptr;
          r = FrameQueueCreate(&q, 150, DecodedVideoPoolBytes(width_, height_), 32, FrameOrderByNumber);
          EngineLock(ctx_.engine);
          url->decodedVideo = q;
          EngineUnlock(ctx_.engine);
        }
        return Reply(m, ZM_DEC_CONFIGURED, r);
      }
      case ZM_DEC_START: {
        // A start is an ordinary one unless it belongs to a seek or a step back whose seek
        // succeeded; only then is there a new position to find.
        uint32_t pending = url->pendingCommand;
        bool seeking =
            (pending == ZM_CMD_URLSEEK || pending == ZM_CMD_URLDISPLAYPREVVIDEOFRAME) && url->seekResult == 0;
        // Must be set before the reply: once the worker has it, the presenter may be told to show
        // a picture and would otherwise take the old cursor.
        if (seeking && video_) {
          // Like a real decoded queue, the presenter has nothing to show
          // until the decoder has reached the position.
          SysMutexLock(w.lock);
          w.positionPending = true;
          SysMutexUnlock(w.lock);
        }
        Reply(m, ZM_DEC_STARTED);
        if (seeking && video_) {
          // Decoding goes on after the reply; the position comes later.
          uint64_t target = url->seekTarget;
          // Stops at the first frame at or after the target, or at the last frame. If the step
          // were 40, a target of 100 would pass 40 and 80 and stop at i = 2, time 120.
          uint32_t i = 0;
          while (i + 1 < w.cfg.frames && FrameTime(i) < target) ++i;
          // A step back wants the frame before the target: in that example i drops from 2 to 1,
          // time 80. Frame 0 stays where it is, and so does a last frame that already lies before
          // the target.
          if (pending == ZM_CMD_URLDISPLAYPREVVIDEOFRAME && i > 0 && FrameTime(i) >= target) --i;
          // The cursor is released before the configured delay, so a presenter can show the
          // picture before the worker hears that the position was found.
          SysMutexLock(w.lock);
          w.cursor = i;
          w.positionPending = false;
          SysMutexUnlock(w.lock);
          if (w.cfg.positionDelayMs) SysSleep(w.cfg.positionDelayMs);
          // Written before the event is posted, so that whoever handles the event finds it in
          // place.
          url->positionFound = FrameTime(i);
          MmeMessage found = m;
          found.code = ZM_DEC_POSITION_FOUND;
          MmeMessageSetU64(&found, FrameTime(i));
          MsgQueuePostEvent(ctx_.workerQueue, &found);
        }
        return;
      }
      case ZM_DEC_PAUSE:
        return Reply(m, ZM_DEC_PAUSED);
      case ZM_DEC_FLUSH_IN:
        return Reply(m, ZM_DEC_IN_FLUSHED);
      case ZM_DEC_CLOSE: {
        // Presenters take their frames from the decoded queue, so they must have ended before a
        // decoder is closed. The count covers the presenters of the whole World, not just this
        // track's.
        SysMutexLock(w.lock);
        int alive = w.presentersAlive;
        SysMutexUnlock(w.lock);
        if (alive != 0) w.Violation(name_ + " closed while a presenter runs");
        if (video_) {
          // The pointer is taken out under the engine lock and the queue destroyed afterwards, so
          // code that looks it up later under the lock finds null.
          EngineLock(ctx_.engine);
          FrameQueue* q = url->decodedVideo;
          url->decodedVideo = nullptr;
          EngineUnlock(ctx_.engine);
          FrameQueueDestroy(q);
        }
        return Reply(m, ZM_DEC_ENDED);
      }
    }
  }

 private:
  bool video_;
  uint16_t width_, height_;
};

class StandInPresenter : public StandInThread {
 public:
  StandInPresenter(const EngineContext& ctx, uint32_t media, uint16_t trackId)
      : StandInThread(ctx, media == ZM_MEDIA_VIDEO ? "vprs" : "aprs", trackId * 13 + 5),
        video_(media == ZM_MEDIA_VIDEO) {
    // Counted from construction until the close is handled, or until the destructor when no close
    // came.
    SysMutexLock(g_world->lock);
    ++g_world->presentersAlive;
    SysMutexUnlock(g_world->lock);
  }
  ~StandInPresenter() override {
    // Guards against counting down twice. A presenter whose thread failed to start is deleted
    // without a close and is counted down here.
    if (!ended_) {
      SysMutexLock(g_world->lock);
      --g_world->presentersAlive;
      SysMutexUnlock(g_world->lock);
    }
  }

 protected:
  void Handle(const MmeMessage& m) override {
    World& w = *g_world;
    MmeUrl* url = ctx_.url;
    switch (m.code) {
      case ZM_PRS_CONFIGURE:
        return Reply(m, ZM_PRS_CONFIGURED);
      case ZM_PRS_START: {
        Reply(m, ZM_PRS_STARTED);
        if (video_) {
          // The prebuffer condition holds at once for the stand-in.
          EngineLock(ctx_.engine);
          // Moves on only from buffering, so any other state set in the meantime is not
          // overwritten. This and the clock start belong to the video presenter; an audio
          // presenter only replies.
          if (url->state == ZRVMME_URL_BUFFERING) url->state = ZRVMME_URL_PLAYING;
          EngineUnlock(ctx_.engine);
          MediaClockStart(url->clock);
        }
        return;
      }
      case ZM_PRS_PAUSE:
        MediaClockStop(url->clock);
        return Reply(m, ZM_PRS_PAUSED);
      case ZM_PRS_FLUSH:
        // Gives the held picture back to the queue before the reply, so this presenter keeps no
        // frame once it reports the flush.
        if (video_) SetLastPresented(nullptr);
        return Reply(m, ZM_PRS_FLUSHED);
      case ZM_PRS_SHOW_NEXT:
      case ZM_PRS_STEP: {
        // A presenter waits at most 5 s for a decoded picture.
        SysMutexLock(w.lock);
        // The lock is dropped around each sleep, or the decoder could not clear the flag. If the
        // wait runs out, the cursor is used as it stands.
        for (int wait = 0; w.positionPending && wait < 5000; ++wait) {
          SysMutexUnlock(w.lock);
          SysSleep(1);
          SysMutexLock(w.lock);
        }
        uint32_t i = w.cursor;
        bool have = i < w.cfg.frames;
        // Advanced under the same lock as the read, so the next command gets the next frame. With
        // 3 frames, cursors 0 to 2 give pictures; at 3 the cursor stays and the answer is a
        // timeout with time 0.
        if (have) ++w.cursor;
        SysMutexUnlock(w.lock);
        int r = have ? Show(i) : ZM_ERR_TIMEOUT;
        // Only a step moves the clock, to the time of the frame taken, or to 0 when none was left.
        if (m.code == ZM_PRS_STEP) MediaClockSet(url->clock, have ? FrameTime(i) : 0);
        if (w.cfg.staleReplies) Reply(m, ZM_PRS_STARTED);  // a stray reply of another code
        return Reply(m, m.code == ZM_PRS_STEP ? ZM_PRS_STEPPED : ZM_PRS_SHOWN, r, have ? FrameTime(i) : 0);
      }
      case ZM_PRS_AUDIO_TO:
        return Reply(m, ZM_PRS_AUDIO_DONE);
      case ZM_PRS_CLOSE:
        if (video_) SetLastPresented(nullptr);
        if (w.cfg.staleReplies) Reply(m, ZM_PRS_SHOWN);  // late answer of an earlier wait
        // Must drop before the reply goes out: the worker may close the decoder as soon as it has
        // the reply, and the decoder checks this count.
        SysMutexLock(w.lock);
        --w.presentersAlive;
        SysMutexUnlock(w.lock);
        ended_ = true;
        return Reply(m, ZM_PRS_ENDED);
    }
  }

 private:
  int Show(uint32_t i) {
    MmeUrl* url = ctx_.url;
    EngineLock(ctx_.engine);
    FrameQueue* q = url->decodedVideo;
    ZRVMME_TrackInfo* t = UrlFindTrack(url, url->videoTrackId);
    uint32_t bytes = t ? I420PictureBytes(t->width, t->height) : 0;
    RenderTarget* rt = t ? (RenderTarget*)t->output.renderTarget : nullptr;
    uint32_t hidden = t ? (uint32_t)t->output.hidden : 0;
    EngineUnlock(ctx_.engine);
    // No decoded queue means that the decoder was not configured or has already closed.
    if (!q || !t) return ZM_ERR_INVALID_STATE;
    // The picture shown before is still held here, so the pool needs room for two at once.
    MediaFrame* f = FrameQueueAlloc(q, bytes);
    if (!f) return ZM_ERR_NOT_ENOUGH_MEMORY;
    // Fills the whole picture with the low byte of the frame number, so its content tells which
    // frame it is: frame 300 gives 44.
    memset(f->data, (int)(i & 0xFF), bytes);
    f->time = f->secondTime = FrameTime(i);
    f->frameNumber = i;
    // A hidden track or a target without a callback only skips the display; the frame still
    // becomes the last presented one and is counted. The time is set first so that the callback
    // can read it.
    if (rt && rt->display && hidden == 0) {
      rt->presentTime = f->time;
      rt->display(rt->userValue, t->width, t->height, f->data, rt->parameter, 0);
    }
    SetLastPresented(f);
    EngineLock(ctx_.engine);
    t->lastPresentedTime = f->time;
    ++t->presentedFrames;
    EngineUnlock(ctx_.engine);
    return 0;
  }
  // Takes over the frame and releases the one it replaces; null just lets go of the current one.
  // The exchange and the release happen under the queue's mutex, so a reader holding that mutex
  // cannot see a frame already given back.
  void SetLastPresented(MediaFrame* f) {
    MmeUrl* url = ctx_.url;
    EngineLock(ctx_.engine);
    FrameQueue* q = url->decodedVideo;
    EngineUnlock(ctx_.engine);
    if (!q) return;
    SysMutex ql = FrameQueueMutex(q);
    SysMutexLock(ql);
    MediaFrame* old = url->lastPresentedVideo;
    url->lastPresentedVideo = f;
    if (old) FrameQueueRelease(q, old);
    SysMutexUnlock(ql);
  }
  bool video_;
  bool ended_ = false;
};

class StandInSource : public MediaSource {
 public:
  explicit StandInSource(const EngineContext& ctx) : ctx_(ctx) {}
  ~StandInSource() override {
    // Thread and queue exist only if Open got past its early failure, so both are checked.
    if (thread_) {
      Post(kStop, 0);
      SysThreadWait(thread_, SYS_WAIT_FOREVER);
      SysThreadClose(thread_);
    }
    if (queue_) MsgQueueDestroy(queue_);
    // The URL's track table points at these same objects, so it must not be used once the source
    // is gone.
    for (ZRVMME_TrackInfo* t : tracks_) delete t;
  }
  // A nonzero openAtOnce fails inside the call, with no thread and no event. Otherwise 0 only
  // means that the opening has begun; its outcome comes later as an event.
  int Open() override {
    const Config& c = g_world->cfg;
    if (c.openAtOnce) return c.openAtOnce;
    MsgQueueCreate(&queue_);
    if (!SysThreadCreate(&thread_, Main, this, 5)) return ZM_ERR_SYSTEM_API;
    Post(ZM_SRC_OPENED, 0);
    return 0;
  }
  // A camera answers start and pause on the caller's (the worker's) thread.
  int Start() override {
    if (g_world->cfg.camera) return Answer(ZM_SRC_STARTED, 0);
    return Post(ZM_SRC_STARTED, 0);
  }
  int Pause() override {
    if (g_world->cfg.camera) return Answer(ZM_SRC_PAUSED, 0);
    return Post(ZM_SRC_PAUSED, 0);
  }
  // The position is ignored, because the decoder takes it from the URL's seekTarget. A camera
  // refuses inside the call and sends no event.
  int Seek(uint64_t) override {
    if (g_world->cfg.camera) return ZM_ERR_NOT_SUPPORTED;
    return Post(ZM_SRC_SEEKED, 0);
  }
  // False tells the caller that no closed event will follow, as there is no thread to send it.
  bool Close() override {
    if (!thread_) return false;
    Post(ZM_SRC_CLOSED, 0);
    return true;
  }

 private:
  // Hands the source's own thread the code it is to answer with; Answer is what sends it to the
  // worker.
  int Post(uint32_t code, int) {
    if (!queue_) return ZM_ERR_INVALID_STATE;
    MmeMessage m = {};
    m.code = code;
    MsgQueuePostEvent(queue_, &m);
    return 0;
  }
  int Answer(uint32_t code, int result) {
    MmeMessage m = {};
    m.urlId = ctx_.url->urlId;
    m.code = code;
    m.result = (uint32_t)result;
    MsgQueuePostEvent(ctx_.workerQueue, &m);
    return 0;
  }
  static void Main(void* p) {
    StandInSource* s = static_cast<StandInSource*>(p);
    const Config& c = g_world->cfg;
    for (;;) {
      MmeMessage m = {};
      MsgQueueGet(s->queue_, &m, true);
      if (m.code == kStop) return;
      int result = 0;
      if (m.code == ZM_SRC_OPENED) {
        result = c.opened;
        // The tracks are in place before the opened event is posted, so the worker finds them when
        // it handles it. A failed open publishes none.
        if (result == 0) s->Publish();
      }
      if (m.code == ZM_SRC_SEEKED) result = c.seeked;
      if (m.code == ZM_SRC_CLOSED && c.camera && c.exceptionOnCameraClose)
        s->Answer(ZM_SRC_EXCEPTION, ZM_ERR_SYSTEM_API);
      s->Answer(m.code, result);
    }
  }
  void Publish() {
    const Config& c = g_world->cfg;
    EngineLock(ctx_.engine);
    uint16_t id = 1;
    for (const TrackSpec& spec : c.tracks) {
      // Extra tracks in the configuration are dropped, since the URL's table has a fixed size. Ids
      // start at 1 and follow the order of the configuration.
      if (tracks_.size() == ZRVMME_MAX_TRACKS) break;
      ZRVMME_TrackInfo* t = new ZRVMME_TrackInfo();
      t->trackId = id++;
      t->mediaType = spec.media;
      t->codec = spec.codec;
      t->width = spec.width;
      t->height = spec.height;
      if (spec.media == ZM_MEDIA_AUDIO) t->audio = {8000, 1, 16};
      ctx_.url->tracks[tracks_.size()] = t;
      tracks_.push_back(t);
    }
    ctx_.url->trackCount = (uint16_t)tracks_.size();
    // A camera has no end and reports 0. A file lasts until its last frame: 100 frames give
    // FrameTime(99), which is 100 steps.
    ctx_.url->durationMs = c.camera ? 0 : FrameTime(c.frames - 1);
    EngineUnlock(ctx_.engine);
  }
  EngineContext ctx_;
  MsgQueue* queue_ = nullptr;
  SysThread thread_ = nullptr;
  std::vector<ZRVMME_TrackInfo*> tracks_;
};

// Has no thread and writes nothing: it counts the calls and posts the configured result, so a
// failing start or end is simulated through the event and not through a return value.
class StandInRecorder : public Recorder {
 public:
  explicit StandInRecorder(const EngineContext& ctx) : ctx_(ctx) {}
  // Like the real writer: the start's event is posted from the worker's own
  // thread, inside the call.
  void Start() override {
    SysMutexLock(g_world->lock);
    ++g_world->recorderStarts;
    SysMutexUnlock(g_world->lock);
    Post(ZM_REC_STARTED, g_world->cfg.recStarted);
  }
  void Stop() override {
    SysMutexLock(g_world->lock);
    ++g_world->recorderStops;
    SysMutexUnlock(g_world->lock);
    Post(ZM_REC_ENDED, g_world->cfg.recEnded);
  }

 private:
  void Post(uint32_t code, int result) {
    MmeMessage m = {};
    m.urlId = ctx_.url->urlId;
    m.code = code;
    m.result = (uint32_t)result;
    MsgQueuePostEvent(ctx_.workerQueue, &m);
  }
  EngineContext ctx_;
};

int CreateSource(const EngineContext& ctx, MediaSource** out) {
  // A configured error is returned before anything is created, and the out pointer is left
  // untouched.
  if (g_world->cfg.createSource) return g_world->cfg.createSource;
  *out = new StandInSource(ctx);
  return 0;
}

int CreateDecoder(const EngineContext& ctx, const ZRVMME_TrackInfo* t, PipelineThread** out) {
  // Index 0 is video and 1 is audio, so a test can make one of them fail while the other works.
  int r = g_world->cfg.createDecoder[t->mediaType == ZM_MEDIA_VIDEO ? 0 : 1];
  if (r) return r;
  StandInDecoder* d = new StandInDecoder(ctx, t);
  if (!d->Run()) {
    delete d;
    return ZM_ERR_SYSTEM_API;
  }
  *out = d;
  return 0;
}

int CreatePresenter(const EngineContext& ctx, uint32_t media, uint16_t trackId, PipelineThread** out) {
  int r = g_world->cfg.createPresenter[media == ZM_MEDIA_VIDEO ? 0 : 1];
  if (r) return r;
  StandInPresenter* p = new StandInPresenter(ctx, media, trackId);
  // The caller receives the object only once its thread runs. Deleting it here also takes it out
  // of the count of living presenters.
  if (!p->Run()) {
    delete p;
    return ZM_ERR_SYSTEM_API;
  }
  *out = p;
  return 0;
}

int CreateRecorder(const EngineContext& ctx, Recorder** out) {
  if (!g_world->cfg.recorder) return ZM_ERR_NOT_SUPPORTED;
  *out = new StandInRecorder(ctx);
  return 0;
}

// Codecs other than these three count as unsupported, which lets a test offer a track that the
// engine has to turn down.
bool Supported(CodecType c) { return c == ZM_CODEC_MPEG4 || c == ZM_CODEC_H264 || c == ZM_CODEC_AAC; }

}  // namespace

// The table is static, so the pointer stays valid for as long as the program runs. Behaviour is
// looked up through g_world at each call, so one table serves tests with different Worlds.
const ZrvmmePlugins* Plugins() {
  static const ZrvmmePlugins p = {CreateSource, CreateDecoder, CreatePresenter, CreateRecorder, Supported};
  return &p;
}

}  // namespace standin
