// What the decoder thread and the presenter share: their own message queue
// and thread, commands posted without blocking, one reply per command.
#pragma once

#include "media_engine/engine/engine_internal.h"

class PipelineThreadBase : public PipelineThread {
 public:
  explicit PipelineThreadBase(const EngineContext& ctx) : ctx_(ctx) {}
  ~PipelineThreadBase() override {
    StopThread();
    if (queue_) MsgQueueDestroy(queue_);
  }
  void Command(const MmeMessage& m) override { MsgQueuePostEvent(queue_, &m); }

  // 0, 5 or 6.
  ZM_ERR Start(int priorityClass) {
    if (MsgQueueCreate(&queue_) != ZM_ERR_OK) return ZM_ERR_NOT_ENOUGH_MEMORY;
    if (!SysThreadCreate(&thread_, Main, this, priorityClass)) {
      thread_ = nullptr;
      return ZM_ERR_SYSTEM_API;
    }
    return ZM_ERR_OK;
  }

 protected:
  enum { kStopCode = 0xFFFF };
  // Handles one message; false leaves the loop.
  virtual bool Handle(const MmeMessage& m) = 0;
  // One pass of work while running.
  virtual void Pass() = 0;
  // Called on the thread when it is stopped without its close command.
  virtual void Abandon() {}
  // Ends the thread: after its ended reply it has left its loop already;
  // otherwise (the worker drops a pipeline that never got its close) it is
  // told to and cleans up through Abandon(). Derived destructors call it
  // first, while their part of the object still exists.
  void StopThread() {
    if (!thread_) return;
    MmeMessage m = {};
    m.code = kStopCode;
    MsgQueuePostEvent(queue_, &m);
    SysThreadWait(thread_, SYS_WAIT_FOREVER);
    SysThreadClose(thread_);
    thread_ = nullptr;
  }
  bool running_ = false;

  void Reply(const MmeMessage& cmd, uint32_t code, int32_t result = 0, uint64_t value = 0) {
    MmeMessage r = {};
    r.urlId = cmd.urlId;
    r.trackId = cmd.trackId;
    r.code = code;
    r.result = (uint32_t)result;
    MmeMessageSetU64(&r, value);
    MsgQueuePostEvent(ctx_.workerQueue, &r);
  }
  void Event(uint32_t code, uint16_t trackId, uint64_t value) {
    MmeMessage r = {};
    r.urlId = ctx_.url->urlId;
    r.trackId = trackId;
    r.code = code;
    MmeMessageSetU64(&r, value);
    MsgQueuePostEvent(ctx_.workerQueue, &r);
  }
  EngineContext ctx_;

 private:
  static void Main(void* p) {
    PipelineThreadBase* t = static_cast<PipelineThreadBase*>(p);
    for (;;) {
      MmeMessage m = {};
      // Waits for a command unless running; running, it polls between passes.
      MsgQueueGet(t->queue_, &m, !t->running_);
      if (m.code != 0) {
        if (m.code == kStopCode) {
          t->Abandon();
          return;
        }
        if (!t->Handle(m)) return;
        continue;
      }
      if (t->running_) t->Pass();
    }
  }
  MsgQueue* queue_ = nullptr;
  SysThread thread_ = nullptr;
};
