// Decoder thread: one per decodable track. Takes compressed frames, hands
// video to the recorder, decodes through the codec front end and queues the
// pictures or PCM blocks for the presenter.
#include <string.h>

#include <new>

#include "decoders/frontend/codec_front_end.h"
#include "pipeline_thread_base.h"
#include "pipeline_threads.h"

uint32_t DecodedAudioPoolBytes(uint32_t channels) { return 5u * (PcmBlockBytes(channels) + FRAME_POOL_HEADER_BYTES); }

namespace {

// True when any NAL unit of the access unit is an IDR slice: access units
// of files often begin with a delimiter or SEI.
bool HasIdr(const uint8_t* data, uint32_t size, uint32_t prefix) {
  if (!data || size == 0) return false;
  // Without a usable length prefix the data is taken as a single NAL unit whose header is the
  // first byte.
  if (prefix == 0 || prefix > 4) return NalUnitType(data, 0) == NAL_IDR;
  uint32_t pos = 0;
  // With a 4-byte prefix and a 2-byte delimiter first, pos goes 0, 4, 6, 10, and the second unit's
  // type is read at 10.
  while (pos + prefix < size) {
    const uint32_t len = ReadNalLengthPrefix(prefix, data + pos);
    pos += prefix;
    // An empty unit or one reaching past the end stops the search as "no IDR". The loop condition
    // keeps pos below size here, so the subtraction cannot wrap.
    if (len == 0 || len > size - pos) return false;
    if (NalUnitType(data, pos) == NAL_IDR) return true;
    pos += len;
  }
  return false;
}

// Commands and passes run on the same thread, so a command never meets a half-processed frame.
// Configure() builds the codec and publishes the decoded queue in the URL; each pass then moves
// one compressed frame through recorder and codec to Deliver(), which queues, holds or drops the
// result depending on a pending seek. Close() takes the queue back out of the URL.
class DecoderThread : public PipelineThreadBase {
 public:
  DecoderThread(const EngineContext& ctx, const ZRVMME_TrackInfo* t)
      : PipelineThreadBase(ctx), codec_(t->codec), trackId_(t->trackId), video_(t->mediaType == ZM_MEDIA_VIDEO) {}

  ~DecoderThread() override { StopThread(); }

 protected:
  bool Handle(const MmeMessage& m) override {
    switch (m.code) {
      case ZM_DEC_CONFIGURE:
        Reply(m, ZM_DEC_CONFIGURED, Configure());
        return true;
      case ZM_DEC_START:
        // A frame held by an unfinished previous-frame search still occupies a block of the
        // decoded pool and must not slip into the new run.
        if (held_) FrameQueueRelease(decoded_, held_);
        held_ = nullptr;
        running_ = true;
        // Each start may report one found position again.
        positionPosted_ = false;
        Reply(m, ZM_DEC_STARTED);
        return true;
      case ZM_DEC_PAUSE:
        Pause();
        Reply(m, ZM_DEC_PAUSED);
        return true;
      case ZM_DEC_FLUSH_IN:
        // Paused first, so the loop does not go on taking input once the flush is answered.
        Pause();
        FlushInput();
        Reply(m, ZM_DEC_IN_FLUSHED);
        return true;
      case ZM_DEC_CLOSE:
        Close();
        Reply(m, ZM_DEC_ENDED);
        // Leaves the thread loop; the answer is posted before that.
        return false;
      default:
        return true;
    }
  }
  void Abandon() override { Close(); }

  void Pass() override {
    EngineLock(ctx_.engine);
    FrameQueue* in = video_ ? ctx_.url->compressedVideo : ctx_.url->compressedAudio;
    EngineUnlock(ctx_.engine);
    // The input queue is looked up anew on each pass. Without it, or before a successful
    // Configure(), nothing is popped and the thread only naps.
    MediaFrame* f = in && decoded_ ? FrameQueuePop(in) : nullptr;
    if (!f) {
      SysSleep(5);
      return;
    }
    if (video_)
      PassVideo(in, f);
    else
      PassAudio(in, f);
  }

 private:
  // May run more than once: the codec is rebuilt from the track's present values each time, while
  // the decoded queue is created once and kept.
  ZM_ERR Configure() {
    DestroyDecoder();
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_);
    if (t) ReadTrack(t);
    EngineUnlock(ctx_.engine);
    if (!t) return ZM_ERR_INVALID_STATE;
    bool ok =
        video_ ? VideoDecoderCreate(&vdec_, codec_, config_, width_, height_)
               : AudioDecoderCreate(&adec_, codec_, config_, audio_.sampleRate, audio_.channels, audio_.bitsPerSample);
    if (!ok) return ZM_ERR_NOT_SUPPORTED;
    if (!decoded_) {
      const uint32_t pool = video_ ? DecodedVideoPoolBytes(width_, height_) : DecodedAudioPoolBytes(audio_.channels);
      if (pool == 0) return ZM_ERR_NOT_SUPPORTED;
      FrameQueue* q = nullptr;
      const ZM_ERR r = FrameQueueCreate(&q, DECODED_QUEUE_DESCRIPTORS, pool, DECODED_QUEUE_MINIMUM, FrameOrderByNumber);
      if (r != ZM_ERR_OK) return r;
      // Published only when complete, under the lock with which the presenter looks it up.
      EngineLock(ctx_.engine);
      (video_ ? ctx_.url->decodedVideo : ctx_.url->decodedAudio) = q;
      EngineUnlock(ctx_.engine);
      decoded_ = q;
    }
    return ZM_ERR_OK;
  }

  // Under the engine lock.
  void ReadTrack(const ZRVMME_TrackInfo* t) {
    width_ = t->width;
    height_ = t->height;
    audio_ = t->audio;
    // Only the address is kept. The configuration stays in the track, which has to outlive its use
    // here.
    config_ = &t->config;
  }

  // Clearing the flag is enough: the thread loop then blocks on its message queue until the next
  // command.
  void Pause() { running_ = false; }

  // Frees only what is queued: a frame the source has allocated and not yet
  // queued stays its own, so nothing is handed out twice.
  void FlushInput() {
    EngineLock(ctx_.engine);
    FrameQueue* in = video_ ? ctx_.url->compressedVideo : ctx_.url->compressedAudio;
    EngineUnlock(ctx_.engine);
    if (!in) return;
    while (MediaFrame* f = FrameQueuePop(in)) FrameQueueRelease(in, f);
  }

  // Clears both pointers, so it can run again after a failed Configure() or before any.
  void DestroyDecoder() {
    if (vdec_) VideoDecoderDestroy(vdec_);
    if (adec_) AudioDecoderDestroy(adec_);
    vdec_ = nullptr;
    adec_ = nullptr;
  }

  void Close() {
    DestroyDecoder();
    if (decoded_) {
      // Withdrawn from the URL before it is destroyed, so no later lookup finds it. The presenter
      // uses a looked-up pointer outside the lock and must therefore be done with the queue by
      // now.
      EngineLock(ctx_.engine);
      (video_ ? ctx_.url->decodedVideo : ctx_.url->decodedAudio) = nullptr;
      EngineUnlock(ctx_.engine);
      FrameQueueDestroy(decoded_);
      decoded_ = nullptr;
    }
    running_ = false;
  }

  // Asked for every frame, so a change takes effect with the next one. 0 decodes from the first
  // key picture on, 2 skips decoding, other values decode without waiting for a key picture. A
  // missing track counts as 0.
  uint32_t Hidden() {
    EngineLock(ctx_.engine);
    ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_);
    const uint32_t h = t ? (uint32_t)t->output.hidden : 0;
    EngineUnlock(ctx_.engine);
    return h;
  }

  // Leaves data and size alone, since the output frame has its own buffer.
  static void CopyDescriptor(MediaFrame* to, const MediaFrame* from) {
    to->flags = from->flags;
    to->aux = from->aux;
    to->time = from->time;
    to->secondTime = from->secondTime;
    to->frameNumber = from->frameNumber;
  }

  void PassVideo(FrameQueue* in, MediaFrame* f) {
    const bool newFormat = (f->flags & MEDIA_FRAME_NEW_FORMAT) != 0;
    if (newFormat) {
      // ReadTrack() overwrites the size, so the old one is saved to notice a change. The pool only
      // grows; a smaller picture keeps the larger pool.
      const uint16_t oldW = width_, oldH = height_;
      EngineLock(ctx_.engine);
      ZRVMME_TrackInfo* t = UrlFindTrack(ctx_.url, trackId_);
      if (t) ReadTrack(t);
      EngineUnlock(ctx_.engine);
      if ((width_ != oldW || height_ != oldH) && FrameQueuePoolBytes(decoded_) < DecodedVideoPoolBytes(width_, height_))
        FrameQueueResizePool(decoded_, DecodedVideoPoolBytes(width_, height_));
    }
    const uint32_t bytes = I420PictureBytes(width_, height_);
    // The output is reserved before the recorder or the codec sees the frame. When none is free,
    // the input goes back with its flags unchanged and the whole pass is repeated, so anything
    // that must happen once per frame has to stay below this point.
    MediaFrame* out = FrameQueueAlloc(decoded_, bytes);
    if (!out) {
      // The presenter has not caught up: try again later, in order.
      FrameQueueInsert(in, f, true);
      SysSleep(5);
      return;
    }
    // The worker publishes the recorder under the engine lock after this
    // thread has started.
    EngineLock(ctx_.engine);
    Recorder* rec = ctx_.url->recorder;
    EngineUnlock(ctx_.engine);
    if (newFormat) {
      // The recorder learns of the new format before it is fed a frame of it.
      if (rec) rec->NewFormat();
      VideoDecoderReset(vdec_, config_, width_, height_);
    }
    // Fed ahead of the hidden check, so a hidden track is still recorded. Frames marked as read
    // errors are kept out of the file.
    if (rec && !(f->flags & MEDIA_FRAME_READ_ERROR)) rec->Feed(trackId_, f->data, f->size, f->time);
    // The low byte of aux is the size of the NAL length prefix. Codecs other than H.264 count as
    // having seen a key picture at once.
    if (codec_ != ZM_CODEC_H264 || HasIdr(f->data, f->size, f->aux & 0xFF)) seenKey_ = true;
    const uint32_t hidden = Hidden();
    // Skipped pictures are missing as references, so decoding resumes only at the next IDR once
    // the track is visible again.
    if (hidden == 2) seenKey_ = false;
    if (hidden == 2 || (hidden == 0 && !seenKey_)) {
      FrameQueueRelease(decoded_, out);
      FrameQueueRelease(in, f);
      return;
    }
    // Bypasses codec and Deliver(): the marker reaches the presenter even while a seek is dropping
    // frames.
    if (f->flags & MEDIA_FRAME_READ_ERROR) {
      CopyDescriptor(out, f);
      FrameQueueInsert(decoded_, out, true);
      FrameQueueRelease(in, f);
      return;
    }
    DecodeRequest req = {f->data, f->size, out->data, bytes, f->time, (uint8_t)(f->aux & 0xFF), f->flags, f->aux};
    // Any result but 1 means no picture came out, and the reserved block goes back. The input is
    // released in both cases.
    if (VideoDecoderDecode(vdec_, &req) != 1) {
      FrameQueueRelease(decoded_, out);
    } else {
      CopyDescriptor(out, f);
      Deliver(out, true);
    }
    FrameQueueRelease(in, f);
  }

  void PassAudio(FrameQueue* in, MediaFrame* f) {
    const uint32_t bytes = PcmBlockBytes(audio_.channels);
    MediaFrame* out = FrameQueueAlloc(decoded_, bytes);
    // As with video, the input is put back untouched when no output block is free.
    if (!out) {
      FrameQueueInsert(in, f, true);
      SysSleep(5);
      return;
    }
    if (f->flags & MEDIA_FRAME_NEW_FORMAT)
      AudioDecoderReset(adec_, config_, audio_.sampleRate, audio_.channels, audio_.bitsPerSample);
    if (Hidden() == 2) {
      FrameQueueRelease(decoded_, out);
      FrameQueueRelease(in, f);
      return;
    }
    if (f->flags & MEDIA_FRAME_READ_ERROR) {
      CopyDescriptor(out, f);
      FrameQueueInsert(decoded_, out, true);
      FrameQueueRelease(in, f);
      return;
    }
    DecodeRequest req = {f->data, f->size, out->data, bytes, f->time, 0, f->flags, f->aux};
    if (AudioDecoderDecode(adec_, &req) != 1) {
      FrameQueueRelease(decoded_, out);
    } else {
      CopyDescriptor(out, f);
      // A whole block was reserved but the decoder may fill less; the presenter plays exactly this
      // many bytes.
      out->size = req.outputSize;
      Deliver(out, false);
    }
    FrameQueueRelease(in, f);
  }

  // A decoded frame during a seek or a previous-frame search, or in play.
  void Deliver(MediaFrame* out, bool video) {
    MmeUrl* u = ctx_.url;
    const uint32_t pending = u->pendingCommand;
    // A seek concerns both tracks, a previous-frame search only video. Audio decoded during such a
    // search is queued as in play.
    const bool searching =
        (pending == ZM_CMD_URLSEEK || (video && pending == ZM_CMD_URLDISPLAYPREVVIDEOFRAME)) && u->seekResult == 0;
    const bool eos = (out->flags & MEDIA_FRAME_END_OF_STREAM) != 0;
    if (!searching) {
      FrameQueueInsert(decoded_, out, true);
      return;
    }
    const uint64_t target = u->seekTarget;
    if (pending == ZM_CMD_URLSEEK) {
      // With a target of 5000, frames at 4920 and 4960 are dropped and the one at 5000 is the
      // first queued. An end-of-stream frame passes even if it is earlier, so the search cannot
      // run on without a result.
      if (out->time < target && !eos) {
        FrameQueueRelease(decoded_, out);
        return;
      }
      // Only video reports the position, and only once; later frames are just queued.
      if (video && !positionPosted_) FoundAt(out->time);
      FrameQueueInsert(decoded_, out, true);
      if (eos) Pause();
      return;
    }
    // Previous frame: hold the latest frame before the target; at the first
    // frame at or after it, the held one goes first.
    if (out->time < target && !eos) {
      // With a target of 5000 and frames at 4920, 4960 and 5000, 4960 replaces 4920. The frame at
      // 5000 then reports 4960 and is queued behind it.
      if (held_) FrameQueueRelease(decoded_, held_);
      held_ = out;
      return;
    }
    // With nothing held, no earlier frame was decoded and the frame at hand gives the position.
    if (!positionPosted_) FoundAt(held_ ? held_->time : out->time);
    if (held_) FrameQueueInsert(decoded_, held_, true);
    held_ = nullptr;
    FrameQueueInsert(decoded_, out, true);
    if (eos) Pause();
  }

  void FoundAt(uint64_t time) {
    // Stored before the event is posted, so the worker finds the value when it handles the event.
    ctx_.url->positionFound = time;
    positionPosted_ = true;
    Event(ZM_DEC_POSITION_FOUND, trackId_, time);
  }

  CodecType codec_;
  uint16_t trackId_;
  bool video_;
  uint16_t width_ = 0, height_ = 0;
  AudioFormat audio_ = {0, 0, 0};
  const CodecConfig* config_ = nullptr;
  VideoDecoder* vdec_ = nullptr;
  AudioDecoder* adec_ = nullptr;
  FrameQueue* decoded_ = nullptr;
  // Allocated from decoded_ but not queued; it must be queued or released to give its block back.
  MediaFrame* held_ = nullptr;
  bool seenKey_ = false;
  bool positionPosted_ = false;
};

}  // namespace

ZM_ERR DecoderThreadCreate(const EngineContext& ctx, const ZRVMME_TrackInfo* track, PipelineThread** out) {
  // The output pointer is written only on success; after an error the caller's variable is
  // unchanged.
  if (!out || !track) return ZM_ERR_INVALID_PARAM;
  const bool video =
      track->mediaType == ZM_MEDIA_VIDEO && (track->codec == ZM_CODEC_H264 || track->codec == ZM_CODEC_MPEG4);
  const bool audio = track->mediaType == ZM_MEDIA_AUDIO && track->codec == ZM_CODEC_AAC;
  if (!video && !audio) return ZM_ERR_NOT_SUPPORTED;
  DecoderThread* t = new (std::nothrow) DecoderThread(ctx, track);
  if (!t) return ZM_ERR_NOT_ENOUGH_MEMORY;
  const ZM_ERR r = t->Start(video ? 3 : 4);
  if (r != ZM_ERR_OK) {
    // The destructor copes with a failed start: without a thread there is nothing to stop, and the
    // message queue is freed if it was made.
    delete t;
    return r;
  }
  *out = t;
  return ZM_ERR_OK;
}
