// MsgQueue: the FIFO of MmeMessages through which every engine thread talks
// to another. Any number of posting threads, one taking thread.
#pragma once

#include <stdint.h>

#include "mme_codes.h"
#include "zm_err.h"

// Copied by value. A u64 value travels as param2 (low) and param3 (high).
typedef struct MmeMessage {
  uint16_t urlId;
  uint16_t trackId;
  uint32_t code;
  uint32_t result;
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
} MmeMessage;

static inline uint64_t MmeMessageU64(const MmeMessage* m) { return (uint64_t)m->param3 << 32 | m->param2; }
static inline void MmeMessageSetU64(MmeMessage* m, uint64_t v) {
  m->param2 = (uint32_t)v;
  m->param3 = (uint32_t)(v >> 32);
}

typedef struct MsgQueue MsgQueue;
enum { MSG_QUEUE_CAPACITY = 32 };

ZM_ERR MsgQueueCreate(MsgQueue** out);  // 0; 2 null out; 5 no memory, mutex or condition
void MsgQueueDestroy(MsgQueue* q);
// Copies the message in, waiting while MSG_QUEUE_CAPACITY messages are queued.
// For callers outside the engine's threads (the interface functions).
ZM_ERR MsgQueuePost(MsgQueue* q, const MmeMessage* m);
// Copies the message in without ever waiting, beyond the capacity if need be.
// Every event and reply between the engine's own threads goes this way, so
// that no thread can block on a queue whose taker waits for that thread.
ZM_ERR MsgQueuePostEvent(MsgQueue* q, const MmeMessage* m);
// Takes the oldest message. Empty: waits when blocking, else returns 0 and
// leaves *out untouched (clear the code before looking at it again).
ZM_ERR MsgQueueGet(MsgQueue* q, MmeMessage* out, bool blocking);
uint32_t MsgQueueCount(MsgQueue* q);
