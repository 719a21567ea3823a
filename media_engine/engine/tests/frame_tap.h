// Stand-ins for the decoder and the presenter in tests that run the engine's
// real stream source against simulated cameras and look at what it queued.
//
// FrameTap takes every compressed video frame off its URL's queue on a
// thread of its own and hands it to a callback, with the URL's recorder
// (null when none) so a test can record what it saw. Both stand-ins answer
// each worker command they know at once with success, as the real parts do
// when nothing goes wrong.
//
// Threads: Command runs on the engine's worker; the callback runs on the
// tap's thread, which ends before the decoder's close is answered and
// before the tap is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "media_engine/engine/engine_internal.h"

namespace frametap {

// The reply to a decoder or presenter command; 0 for one that gets none.
inline uint32_t ReplyTo(uint32_t code) {
  switch (code) {
    case ZM_DEC_CONFIGURE: return ZM_DEC_CONFIGURED;
    case ZM_DEC_START: return ZM_DEC_STARTED;
    case ZM_DEC_PAUSE: return ZM_DEC_PAUSED;
    case ZM_DEC_FLUSH_IN: return ZM_DEC_IN_FLUSHED;
    case ZM_DEC_CLOSE: return ZM_DEC_ENDED;
    case ZM_PRS_CONFIGURE: return ZM_PRS_CONFIGURED;
    case ZM_PRS_START: return ZM_PRS_STARTED;
    case ZM_PRS_PAUSE: return ZM_PRS_PAUSED;
    case ZM_PRS_FLUSH: return ZM_PRS_FLUSHED;
    case ZM_PRS_CLOSE: return ZM_PRS_ENDED;
    default: return 0;
  }
}

inline void Answer(MsgQueue* worker, const MmeMessage& m, uint32_t reply) {
  MmeMessage r = m;
  r.code = reply;
  r.result = 0;
  MsgQueuePostEvent(worker, &r);
}

class FrameTap : public PipelineThread {
 public:
  using Callback = std::function<void(const MediaFrame& frame, Recorder* recorder)>;

  FrameTap(const EngineContext& ctx, Callback callback) : ctx_(ctx), callback_(std::move(callback)) {
    SysThreadCreate(&thread_, &FrameTap::Main, this, 5);
  }
  ~FrameTap() override { Join(); }

  void Command(const MmeMessage& m) override {
    const uint32_t reply = ReplyTo(m.code);
    if (!reply) return;
    if (m.code == ZM_DEC_CLOSE) Join();
    Answer(ctx_.workerQueue, m, reply);
  }

 private:
  void Join() {
    if (!thread_) return;
    stop_ = true;
    SysThreadWait(thread_, SYS_WAIT_FOREVER);
    SysThreadClose(thread_);
    thread_ = nullptr;
  }
  static void Main(void* p) { static_cast<FrameTap*>(p)->Loop(); }
  void Loop() {
    while (!stop_) {
      EngineLock(ctx_.engine);
      FrameQueue* q = ctx_.url->compressedVideo;
      Recorder* recorder = ctx_.url->recorder;
      EngineUnlock(ctx_.engine);
      MediaFrame* f = q ? FrameQueuePop(q) : nullptr;
      if (!f) {
        SysSleep(2);
        continue;
      }
      callback_(*f, recorder);
      FrameQueueRelease(q, f);
    }
  }

  EngineContext ctx_;
  Callback callback_;
  SysThread thread_ = nullptr;
  std::atomic<bool> stop_{false};
};

class AnsweringPresenter : public PipelineThread {
 public:
  explicit AnsweringPresenter(MsgQueue* worker) : worker_(worker) {}
  void Command(const MmeMessage& m) override {
    const uint32_t reply = ReplyTo(m.code);
    if (reply) Answer(worker_, m, reply);
  }

 private:
  MsgQueue* worker_;
};

}  // namespace frametap
