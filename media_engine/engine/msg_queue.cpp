/*
 * Carries messages by value between threads in a deque under one mutex. Post waits on notFull
 * while the queue is at capacity, and PostEvent appends regardless; both then signal notEmpty, on
 * which a blocking Get sleeps. Get reports freed room through notFull. Destroy takes no lock, so
 * no thread may still be using the queue when it is called.
 */
#include "msg_queue.h"

#include <deque>
#include <new>

#include "media_engine/syslayer/syslayer.h"

struct MsgQueue {
  SysMutex mutex;
  SysCond notEmpty;  // the taker waits here
  SysCond notFull;   // posters of MsgQueuePost wait here
  std::deque<MmeMessage> messages;
};

ZM_ERR MsgQueueCreate(MsgQueue** out) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  MsgQueue* q = new (std::nothrow) MsgQueue;
  if (!q) return ZM_ERR_NOT_ENOUGH_MEMORY;
  q->mutex = SysMutexCreate();
  q->notEmpty = SysCondCreate();
  q->notFull = SysCondCreate();
  if (!q->mutex || !q->notEmpty || !q->notFull) {
    // Destroy skips null handles, and all three were assigned before the check, so it can take
    // apart a half-built queue.
    MsgQueueDestroy(q);
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  *out = q;
  return ZM_ERR_OK;
}

void MsgQueueDestroy(MsgQueue* q) {
  if (!q) return;
  if (q->notEmpty) SysCondDestroy(q->notEmpty);
  if (q->notFull) SysCondDestroy(q->notFull);
  if (q->mutex) SysMutexClose(q->mutex);
  delete q;
}

// Posters and the taker wait on conditions of their own, so that a signal
// always reaches a thread that can use it.
ZM_ERR MsgQueuePost(MsgQueue* q, const MmeMessage* m) {
  if (!q || !m) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(q->mutex);
  while (q->messages.size() >= MSG_QUEUE_CAPACITY) SysCondWait(q->notFull, q->mutex);
  q->messages.push_back(*m);
  SysCondSignal(q->notEmpty);
  SysMutexUnlock(q->mutex);
  return ZM_ERR_OK;
}

ZM_ERR MsgQueuePostEvent(MsgQueue* q, const MmeMessage* m) {
  if (!q || !m) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(q->mutex);
  q->messages.push_back(*m);
  SysCondSignal(q->notEmpty);
  SysMutexUnlock(q->mutex);
  return ZM_ERR_OK;
}

ZM_ERR MsgQueueGet(MsgQueue* q, MmeMessage* out, bool blocking) {
  if (!q || !out) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(q->mutex);
  while (q->messages.empty() && blocking) SysCondWait(q->notEmpty, q->mutex);
  if (!q->messages.empty()) {
    *out = q->messages.front();
    q->messages.pop_front();
    // Events can push the queue past its capacity, so a removal need not make room: going from 34
    // to 33 wakes no poster, going from 32 to 31 wakes one.
    if (q->messages.size() < MSG_QUEUE_CAPACITY) SysCondSignal(q->notFull);
  }
  SysMutexUnlock(q->mutex);
  return ZM_ERR_OK;
}

uint32_t MsgQueueCount(MsgQueue* q) {
  if (!q) return 0;
  SysMutexLock(q->mutex);
  uint32_t n = (uint32_t)q->messages.size();
  SysMutexUnlock(q->mutex);
  return n;
}
