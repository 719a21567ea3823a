// Presenter: one per decodable track. Paces decoded frames by the URL's
// media clock and hands pictures to the frame sink and PCM to the waveOut
// renderer; moves the URL from buffering to playing once enough is decoded.
#include <string.h>

#include <new>

#include "frame_sink.h"
#include "pipeline_thread_base.h"
#include "pipeline_threads.h"

namespace {

// Retries are kRetryMs apart: showing waits up to about 5 seconds for a frame, a step or an audio
// frame about half a second. kMaxWaitMs bounds a single sleep, so commands are looked at in
// between.
enum { kShowRetries = 1000, kStepRetries = 100, kAudioRetries = 100, kRetryMs = 5, kMaxWaitMs = 50 };

// Works on the URL's state: while buffering it watches the fill and may start play, while playing
// it takes one frame per pass and shows, delays or drops it. Audio frames return to their queue
// once played; a video frame stays out as the URL's last presented picture until the next replaces
// it. The video and audio presenters share the media clock and the URL state.
class Presenter : public PipelineThreadBase {
 public:
  Presenter(const EngineContext& ctx, uint32_t media, uint16_t trackId)
      : PipelineThreadBase(ctx), video_(media == ZM_MEDIA_VIDEO), trackId_(trackId) {}

  ~Presenter() override { StopThread(); }

 protected:
  bool Handle(const MmeMessage& m) override {
    switch (m.code) {
      case ZM_PRS_CONFIGURE:
        Reply(m, ZM_PRS_CONFIGURED, Configure());
        return true;
      case ZM_PRS_START:
        running_ = true;
        droppedRun_ = 0;
        Reply(m, ZM_PRS_STARTED);
        return true;
      case ZM_PRS_PAUSE:
        Pause();
        Reply(m, ZM_PRS_PAUSED);
        return true;
      case ZM_PRS_FLUSH:
        // The last picture is a block of this queue's pool, so it is given back along with the
        // queued frames.
        if (video_) SetLastPresented(nullptr);
        if (FrameQueue* q = Queue(video_))
          while (MediaFrame* f = FrameQueuePop(q)) FrameQueueRelease(q, f);
        Reply(m, ZM_PRS_FLUSHED);
        return true;
      case ZM_PRS_SHOW_NEXT:
      case ZM_PRS_STEP: {
        // Both commands present one picture without regard to the clock. They differ in how long
        // they wait and in that a step also moves the clock. An audio presenter has no picture and
        // answers with a timeout at once.
        const bool step = m.code == ZM_PRS_STEP;
        FrameQueue* q = Queue(true);
        MediaFrame* f = video_ ? PopWaiting(q, step ? kStepRetries : kShowRetries) : nullptr;
        if (!f) {
          Reply(m, step ? ZM_PRS_STEPPED : ZM_PRS_SHOWN, ZM_ERR_TIMEOUT);
          return true;
        }
        const uint64_t time = f->time;
        // A hidden picture is not displayed but still counts as presented, so position and last
        // picture move on.
        if (Hidden() == 0) FrameSinkShow(sink_, f);
        CountPresented(f);
        SetLastPresented(f);
        // Moves the clock to the picture shown, so that play continues from there.
        if (step) MediaClockSet(ctx_.url->clock, time);
        Reply(m, step ? ZM_PRS_STEPPED : ZM_PRS_SHOWN, 0, time);
        return true;
      }
      case ZM_PRS_AUDIO_TO: {
        const uint64_t until = MmeMessageU64(&m);
        FrameQueue* q = Queue(false);
        MediaFrame* f = video_ ? nullptr : PopWaiting(q, kAudioRetries);
        if (!f) {
          Reply(m, ZM_PRS_AUDIO_DONE, ZM_ERR_TIMEOUT);
          return true;
        }
        // Consumes at most one audio frame, unheard. With a limit of 5000 a frame at 4980 is used
        // up and sets the track time, while one at 5010 goes back for later. The answer is the
        // same for both.
        if (f->time > until) {
          FrameQueueInsert(q, f, true);
        } else {
          SetTrackTime(f->time);
          FrameQueueRelease(q, f);
        }
        Reply(m, ZM_PRS_AUDIO_DONE);
        return true;
      }
      case ZM_PRS_CLOSE:
        Close();
        Reply(m, ZM_PRS_ENDED);
        return false;
      default:
        return true;
    }
  }
  void Abandon() override { Close(); }

  void Pass() override {
    // Any state but buffering and playing only naps, even while running_ is set.
    const uint32_t s = ctx_.url->state;
    if (s == ZRVMME_URL_BUFFERING)
      Buffering();
    else if (s == ZRVMME_URL_PLAYING)
      Playing();
    else
      SysSleep(kRetryMs);
    UpdateFill();
  }

 private:
  ZM_ERR Configure() {
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_);
    // Read under the lock together with the track; the pointer is used after the lock is released.
    RenderTarget* target = t ? (RenderTarget*)t->output.renderTarget : nullptr;
    if (t) {
      width_ = t->width;
      height_ = t->height;
      audio_ = t->audio;
    }
    EngineUnlock(ctx_.engine);
    if (!t) return ZM_ERR_INVALID_STATE;
    if (video_) {
      // A later configuration only points the sink at its render target.
      if (sink_) {
        sink_->target = target;
        FrameSinkResize(sink_, width_, height_);
      } else if (!FrameSinkCreate(&sink_, target, ctx_.url->urlId, trackId_, width_, height_)) {
        return ZM_ERR_NOT_ENOUGH_MEMORY;
      }
    } else if (!wave_) {
      // No device: the track plays silently.
      const uint16_t ch = audio_.channels;
      if (!WaveOutOpen(&wave_, ctx_.url->urlId, trackId_, ch, audio_.sampleRate, 10, PcmBlockBytes(ch)))
        wave_ = nullptr;
    }
    return ZM_ERR_OK;
  }

  // Stops the clock shared with the other presenter; Playing() starts it again on its next pass.
  void Pause() {
    running_ = false;
    MediaClockStop(ctx_.url->clock);
  }

  void Close() {
    if (video_) {
      // Needs the video queue to be in the URL still: without it SetLastPresented() returns before
      // releasing anything. So this has to come before the decoder withdraws the queue.
      SetLastPresented(nullptr);
      FrameSinkDestroy(sink_);
      sink_ = nullptr;
    } else if (wave_) {
      // A device that refuses to close keeps its buffers.
      WaveOutClose(wave_);
      wave_ = nullptr;
    }
    running_ = false;
  }

  // May return null, before the decoder has published the queue or after it has closed.
  FrameQueue* Queue(bool video) {
    EngineLock(ctx_.engine);
    FrameQueue* q = video ? ctx_.url->decodedVideo : ctx_.url->decodedAudio;
    EngineUnlock(ctx_.engine);
    return q;
  }

  MediaFrame* PopWaiting(FrameQueue* q, int retries) {
    // A null queue ends the wait at once. While waiting, the thread handles no other command.
    for (int i = 0; q && i < retries; ++i) {
      if (MediaFrame* f = FrameQueuePop(q)) return f;
      SysSleep(kRetryMs);
    }
    return nullptr;
  }

  uint32_t Hidden() {
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_);
    const uint32_t h = t ? (uint32_t)t->output.hidden : 0;
    EngineUnlock(ctx_.engine);
    return h;
  }

  void SetTrackTime(uint64_t time) {
    EngineLock(ctx_.engine);
    if (ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_)) t->lastPresentedTime = time;
    EngineUnlock(ctx_.engine);
  }

  void CountPresented(const MediaFrame* f) {
    EngineLock(ctx_.engine);
    if (ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_)) {
      t->lastPresentedTime = f->time;
      ++t->presentedFrames;
      // Counts by media time, not wall time. Frames from 3000 to 3960 at 40 ms steps count up to
      // 25; the one at 4000 stores 25 as the last second and starts again at 1.
      const uint64_t second = f->time / 1000;
      if (fpsCount_ && second == fpsSecond_) {
        ++fpsCount_;
      } else {
        if (fpsCount_) t->framesLastSecond = fpsCount_;
        fpsCount_ = 1;
        fpsSecond_ = second;
      }
    }
    EngineUnlock(ctx_.engine);
  }

  // The last presented picture changes only under its queue's lock, which
  // ZRVMME_GetVideoFrame takes to copy it.
  void SetLastPresented(MediaFrame* f) {
    FrameQueue* q = Queue(true);
    if (!q) return;
    SysMutex ql = FrameQueueMutex(q);
    SysMutexLock(ql);
    MediaFrame* old = ctx_.url->lastPresentedVideo;
    ctx_.url->lastPresentedVideo = f;
    // Replacing a picture by itself must not release it, as it remains the last one.
    if (old && old != f) FrameQueueRelease(q, old);
    SysMutexUnlock(ql);
  }

  void UpdateFill() {
    MmeUrl* u = ctx_.url;
    EngineLock(ctx_.engine);
    // The sync mode selects which queues the reported fill refers to, those before or those after
    // decoding.
    const bool decoded = u->syncMode == ZRVMME_SYNC_CLOCK_DECODED;
    FrameQueue* vq = decoded ? u->decodedVideo : u->compressedVideo;
    FrameQueue* aq = decoded ? u->decodedAudio : u->compressedAudio;
    EngineUnlock(ctx_.engine);
    u->videoFill = (uint16_t)(vq ? FrameQueueFillPercent(vq) : 0);
    u->audioFill = (uint16_t)(aq ? FrameQueueFillPercent(aq) : 0);
  }

  // Buffering: the presenter of the queue whose head sets the clock (the
  // video queue, else the audio queue) decides when playing begins. The
  // average is over the decoded queues that exist, so a track without a
  // decoder never holds the start back.
  void Buffering() {
    MmeUrl* u = ctx_.url;
    EngineLock(ctx_.engine);
    FrameQueue* vq = u->decodedVideo;
    FrameQueue* aq = u->decodedAudio;
    // Frames shown as they arrive need no prebuffer: a threshold of 0 lets play begin with the
    // first frames.
    const uint32_t threshold = u->syncMode != ZRVMME_SYNC_AS_ARRIVED ? u->prebufferPercent : 0;
    EngineUnlock(ctx_.engine);
    FrameQueue* head = vq ? vq : aq;
    // Leaves the decision to one presenter: with a video queue present, the audio presenter only
    // naps here.
    if (!head || head != Queue(video_)) {
      SysSleep(kRetryMs);
      return;
    }
    const uint32_t vn = vq ? FrameQueueQueuedCount(vq) : 0, an = aq ? FrameQueueQueuedCount(aq) : 0;
    const uint32_t vf = vq ? FrameQueueFillPercent(vq) : 0, af = aq ? FrameQueueFillPercent(aq) : 0;
    // With both queues, each needs at least one frame and the average counts: 60 and 30 percent
    // make 45, enough for a threshold of 40.
    bool start = (vq && aq && vn && an && (vf + af) / 2 >= threshold) || (vq && !aq && vn && vf >= threshold) ||
                 (!vq && aq && an && af >= threshold);
    // Waiting longer cannot raise the fill of a queue that takes no further
    // frame (descriptors or blocks used up short of the threshold) or that
    // already holds the end of its stream (the last seconds of a file): the
    // threshold is then as good as reached.
    const bool vDone =
        !vq || FrameQueueIsFullFor(vq, I420PictureBytes(width_, height_)) || FrameQueueHoldsEndOfStream(vq);
    const bool aDone = !aq || FrameQueueIsFullFor(aq, PcmBlockBytes(2)) || FrameQueueHoldsEndOfStream(aq);
    if ((vn || an) && vDone && aDone) start = true;
    // Taken out only to read its time and flags, then put back in order.
    MediaFrame* f = FrameQueuePop(head);
    if (!f) {
      SysSleep(kRetryMs);
      return;
    }
    const uint64_t headTime = f->time;
    if (f->flags & MEDIA_FRAME_END_OF_STREAM) start = true;
    FrameQueueInsert(head, f, true);
    if (!start) {
      SysSleep(kRetryMs);
      return;
    }
    uint32_t expected = ZRVMME_URL_BUFFERING;
    // The worker may have changed the state since this pass began. Then the exchange fails and
    // clock and tracks stay untouched.
    if (!u->state.compare_exchange_strong(expected, ZRVMME_URL_PLAYING)) return;
    MediaClockSet(u->clock, headTime);
    EngineLock(ctx_.engine);
    // All tracks get the same origin, so scaling by speed keeps audio and video together.
    for (uint16_t i = 0; i < u->trackCount && i < ZRVMME_MAX_TRACKS; ++i)
      if (u->tracks[i]) u->tracks[i]->presentStartClock = headTime;
    EngineUnlock(ctx_.engine);
  }

  void Playing() {
    MmeUrl* u = ctx_.url;
    FrameQueue* q = Queue(video_);
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = UrlFindTrack(u, trackId_);
    // A speed of 0 or below is played as normal speed; a tolerance of 0, or a missing track, means
    // 80 ms.
    const float speed = u->playSpeed > 0 ? u->playSpeed : 1.0f;
    const ZRVMME_SyncMode sync = u->syncMode;
    const uint64_t startClock = t ? t->presentStartClock : 0;
    const uint32_t tolerance = t && t->lateToleranceMs ? t->lateToleranceMs : 80;
    EngineUnlock(ctx_.engine);
    // Whichever presenter comes first starts the clock; the other finds it running.
    if (MediaClockGetState(u->clock) != MEDIA_CLOCK_RUNNING) MediaClockStart(u->clock);
    // Speed scales the time played since the start, not the file position.
    const uint64_t now = MediaClockNow(u->clock);
    uint64_t scaled = now;
    // Started at 10000 and now at 12000, double speed gives 14000. The clock itself keeps its
    // normal rate.
    if (speed != 1.0f && now > startClock) scaled = startClock + (uint64_t)((double)(now - startClock) * speed);
    // Limits late drops in a row: 4 at speed 2, 2 at 1.5 (the speed is cut to a whole number), and
    // none at normal speed or slower.
    const uint32_t maxRun = speed > 1.0f ? 2u * (uint32_t)speed : 0u;
    MediaFrame* f = q ? FrameQueuePop(q) : nullptr;
    if (!f) {
      SysSleep(kRetryMs);
      return;
    }
    // Without the clock the video presenter is the one that pauses at the end; with it, further
    // down, the audio presenter does.
    if (sync == ZRVMME_SYNC_AS_ARRIVED) return Present(q, f, video_);
    if (f->time > scaled) {
      // A frame 120 ms early goes back and the thread sleeps 50, then looks again, so a pause or a
      // new speed is noticed in time.
      const uint64_t wait = f->time - scaled;
      FrameQueueInsert(q, f, true);
      SysSleep(wait < kMaxWaitMs ? (uint32_t)wait : (uint32_t)kMaxWaitMs);
      return;
    }
    const bool special = (f->flags & (MEDIA_FRAME_END_OF_STREAM | MEDIA_FRAME_READ_ERROR)) != 0;
    // At speed 2 with 80 ms tolerance, a frame 100 ms late is dropped, but after four in a row the
    // fifth is presented, so the picture does not freeze. End and error markers are never dropped,
    // because Present() has to report them.
    if (scaled > f->time && scaled - f->time > tolerance && !special && droppedRun_ < maxRun) {
      ++droppedRun_;
      FrameQueueRelease(q, f);
      EngineLock(ctx_.engine);
      if (t) ++t->droppedLate;
      EngineUnlock(ctx_.engine);
      return;
    }
    droppedRun_ = 0;
    Present(q, f, !video_);
  }

  // Shows or plays one frame. The end of the stream is reported; where
  // pauseAtEnd holds the presenter then waits for the worker.
  void Present(FrameQueue* q, MediaFrame* f, bool pauseAtEnd) {
    const bool readError = (f->flags & MEDIA_FRAME_READ_ERROR) != 0;
    // A read error is reported by the same event as the end of the stream.
    if (f->flags & (MEDIA_FRAME_END_OF_STREAM | MEDIA_FRAME_READ_ERROR)) {
      Event(ZM_PRS_END_OF_STREAM, trackId_, f->time);
      if (pauseAtEnd) Pause();
    }
    const bool shown = Hidden() == 0 && !readError;
    if (!video_) {
      // Hidden audio is consumed unheard, and the track time advances all the same.
      if (shown && wave_) WaveOutWrite(wave_, f->data, f->size);
      SetTrackTime(f->time);
      FrameQueueRelease(q, f);
      return;
    }
    if (f->flags & MEDIA_FRAME_NEW_FORMAT) {
      EngineLock(ctx_.engine);
      if (ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_)) width_ = t->width, height_ = t->height;
      EngineUnlock(ctx_.engine);
      // The sink passes its own size to the callback, so it is changed before this picture is
      // shown.
      FrameSinkResize(sink_, width_, height_);
    }
    if (readError) {
      // Carries no picture: the last picture shown stays the last one.
      FrameQueueRelease(q, f);
      return;
    }
    if (shown) FrameSinkShow(sink_, f);
    CountPresented(f);
    // Hands the frame over instead of releasing it; it goes back to the pool when the next picture
    // takes its place.
    SetLastPresented(f);
  }

  bool video_;
  uint16_t trackId_;
  uint16_t width_ = 0, height_ = 0;
  AudioFormat audio_ = {0, 0, 0};
  FrameSink* sink_ = nullptr;
  WaveOutRenderer* wave_ = nullptr;
  // Late frames dropped since the last one presented; a start resets it too.
  uint32_t droppedRun_ = 0;
  uint64_t fpsSecond_ = 0;
  uint32_t fpsCount_ = 0;
};

}  // namespace

ZM_ERR PresenterCreate(const EngineContext& ctx, uint32_t mediaType, uint16_t trackId, PipelineThread** out) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  // Only video and audio have a presenter, and the type picks the thread's priority class below.
  if (mediaType != ZM_MEDIA_VIDEO && mediaType != ZM_MEDIA_AUDIO) return ZM_ERR_INVALID_PARAM;
  Presenter* p = new (std::nothrow) Presenter(ctx, mediaType, trackId);
  if (!p) return ZM_ERR_NOT_ENOUGH_MEMORY;
  const ZM_ERR r = p->Start(mediaType == ZM_MEDIA_VIDEO ? 1 : 2);
  if (r != ZM_ERR_OK) {
    // Deleting is enough after a failed start: the destructor finds no thread to stop and frees
    // the message queue if there is one.
    delete p;
    return r;
  }
  *out = p;
  return ZM_ERR_OK;
}
