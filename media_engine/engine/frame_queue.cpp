/*
 * Keeps media frames in two layers: a first-fit allocator cuts byte blocks out of one arena, and a
 * queue pairs those blocks with a fixed array of descriptors. A descriptor leaves the free list in
 * FrameQueueAlloc, is filled by its producer, enters the ordered list in FrameQueueInsert, goes to
 * the consumer through FrameQueuePop and returns with FrameQueueRelease. The pool has no lock of
 * its own; while a queue is in use, the queue's mutex covers its pools as well. After a resize,
 * frames may live in several pools, and a payload's address tells which one owns it.
 */
#include "frame_queue.h"

#include <string.h>

#include <new>
#include <vector>

namespace {
// Marks "no block" in the links. Zero cannot serve, because offset 0 is the arena's first block.
const uint32_t kNone = 0xFFFFFFFFu;

// Must stay 12 bytes, the value of FRAME_POOL_HEADER_BYTES. The links follow list order, not
// address order; the physical neighbour is found from offset and size.
struct Header {
  uint32_t size, prev, next;
};

struct List {
  uint32_t head = kNone, tail = kNone;
};
}  // namespace

struct FramePool {
  uint8_t* arena;
  uint32_t arenaBytes;
  uint32_t minimum;
  // Payload bytes of the used blocks, padding included and headers left out.
  uint32_t inUse;
  List freeList, usedList;
};

// Headers may be read through any byte offset; they are copied in and out
// rather than cast.
static Header Load(const FramePool* p, uint32_t at) {
  Header h;
  memcpy(&h, p->arena + at, sizeof h);
  return h;
}
static void Store(FramePool* p, uint32_t at, const Header& h) { memcpy(p->arena + at, &h, sizeof h); }
static void SetPrev(FramePool* p, uint32_t at, uint32_t prev) {
  Header h = Load(p, at);
  h.prev = prev;
  Store(p, at, h);
}
static void SetNext(FramePool* p, uint32_t at, uint32_t next) {
  Header h = Load(p, at);
  h.next = next;
  Store(p, at, h);
}
static void SetSize(FramePool* p, uint32_t at, uint32_t size) {
  Header h = Load(p, at);
  h.size = size;
  Store(p, at, h);
}

// Leaves the block's own links as they were; Append overwrites them. The list passed must be the
// one that holds the block, since its head and tail are corrected here.
static void Unlink(FramePool* p, List& l, uint32_t at) {
  Header h = Load(p, at);
  if (h.prev != kNone)
    SetNext(p, h.prev, h.next);
  else
    l.head = h.next;
  if (h.next != kNone)
    SetPrev(p, h.next, h.prev);
  else
    l.tail = h.prev;
}

static void Append(FramePool* p, List& l, uint32_t at) {
  Header h = Load(p, at);
  h.prev = l.tail;
  h.next = kNone;
  Store(p, at, h);
  if (l.tail != kNone)
    SetNext(p, l.tail, at);
  else
    l.head = at;
  l.tail = at;
}

// Merges B with every free block that touches it, so that no two free
// blocks are ever adjacent.
static void Coalesce(FramePool* p, uint32_t b) {
  // One walk is enough. No two other free blocks touch, so b has at most one free neighbour on
  // each side, and growing over one cannot bring a block already passed into contact.
  uint32_t f = p->freeList.head;
  while (f != kNone) {
    Header fh = Load(p, f);
    uint32_t following = fh.next;
    if (f != b) {
      Header bh = Load(p, b);
      uint32_t lower = kNone, higher = kNone;
      if (f + FRAME_POOL_HEADER_BYTES + fh.size == b) {
        lower = f;
        higher = b;
      } else if (b + FRAME_POOL_HEADER_BYTES + bh.size == f) {
        lower = b;
        higher = f;
      }
      if (lower != kNone) {
        uint32_t grown = Load(p, lower).size + FRAME_POOL_HEADER_BYTES + Load(p, higher).size;
        // The higher block leaves the list, so the walk must step over it if it was next. Blocks
        // of 100 and 52 bytes become one of 164, as the higher header turns into payload.
        if (following == higher) following = Load(p, higher).next;
        Unlink(p, p->freeList, higher);
        SetSize(p, lower, grown);
        b = lower;
      }
    }
    f = following;
  }
}

ZM_ERR FramePoolCreate(FramePool** out, uint32_t arenaBytes, uint32_t minimum) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  // The sum is taken in 64 bits so that a large minimum cannot wrap. Passing this test also
  // guarantees room for the header subtracted below.
  if (arenaBytes == 0 || (uint64_t)arenaBytes < (uint64_t)minimum + FRAME_POOL_HEADER_BYTES)
    return ZM_ERR_INVALID_PARAM;
  FramePool* p = new (std::nothrow) FramePool;
  if (!p) return ZM_ERR_NOT_ENOUGH_MEMORY;
  p->arena = (uint8_t*)SysMalloc(arenaBytes);
  if (!p->arena) {
    delete p;
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  p->arenaBytes = arenaBytes;
  p->minimum = minimum;
  p->inUse = 0;
  // The arena starts as one free block, rounded down to a multiple of 4: 1001 bytes give a payload
  // of 988.
  Header h = {(arenaBytes - FRAME_POOL_HEADER_BYTES) & ~3u, kNone, kNone};
  Store(p, 0, h);
  Append(p, p->freeList, 0);
  *out = p;
  return ZM_ERR_OK;
}

void FramePoolDestroy(FramePool* p) {
  if (!p) return;
  SysFree(p->arena);
  delete p;
}

uint8_t* FramePoolAlloc(FramePool* p, uint32_t bytes) {
  // The upper bound keeps the rounding on the next line from wrapping to a small size.
  if (!p || bytes > 0xFFFFFFF0u) return nullptr;
  uint32_t n = (bytes + 3u) & ~3u;
  uint32_t b = p->freeList.head;
  while (b != kNone && Load(p, b).size < n) b = Load(p, b).next;
  if (b == kNone) return nullptr;
  Unlink(p, p->freeList, b);
  uint32_t size = Load(p, b).size;
  uint32_t rest = size - n;
  uint32_t split = kNone;
  // A remainder that holds no more than a header goes to the caller. For a request of 100, a block
  // of 112 is handed out whole, while one of 116 leaves a free block of 4 bytes.
  if (rest <= FRAME_POOL_HEADER_BYTES) {
    n = size;
  } else {
    SetSize(p, b, n);
    split = b + FRAME_POOL_HEADER_BYTES + n;
    Header sh = {rest - FRAME_POOL_HEADER_BYTES, kNone, kNone};
    Store(p, split, sh);
  }
  Append(p, p->usedList, b);
  p->inUse += n;
  if (split != kNone) {
    Append(p, p->freeList, split);
    Coalesce(p, split);
  }
  return p->arena + b + FRAME_POOL_HEADER_BYTES;
}

void FramePoolFree(FramePool* p, uint8_t* payload) {
  if (!p || !payload) return;
  uintptr_t start = (uintptr_t)p->arena, at = (uintptr_t)payload;
  // Only the range is tested. The pointer must still be one that FramePoolAlloc returned and that
  // has not been freed since, because the header is read from the 12 bytes before it.
  if (at < start + FRAME_POOL_HEADER_BYTES || at >= start + p->arenaBytes) return;
  uint32_t b = (uint32_t)(at - start - FRAME_POOL_HEADER_BYTES);
  Unlink(p, p->usedList, b);
  p->inUse -= Load(p, b).size;
  Append(p, p->freeList, b);
  Coalesce(p, b);
}

static bool Contains(const FramePool* p, const uint8_t* payload) {
  return payload >= p->arena + FRAME_POOL_HEADER_BYTES && payload < p->arena + p->arenaBytes;
}

uint32_t FramePoolArenaBytes(const FramePool* p) { return p ? p->arenaBytes : 0; }
uint32_t FramePoolBytesInUse(const FramePool* p) { return p ? p->inUse : 0; }
uint32_t FramePoolFreeBlockCount(const FramePool* p) {
  uint32_t n = 0;
  for (uint32_t b = p ? p->freeList.head : kNone; b != kNone; b = Load(p, b).next) ++n;
  return n;
}
uint32_t FramePoolLargestFree(const FramePool* p) {
  uint32_t best = 0;
  for (uint32_t b = p ? p->freeList.head : kNone; b != kNone; b = Load(p, b).next)
    if (Load(p, b).size > best) best = Load(p, b).size;
  return best;
}

// ---- FrameQueue ----------------------------------------------------------------
struct FrameQueue {
  FramePool* pool;
  // Pools replaced by a resize that still hold frames; each goes when its
  // last frame is released.
  std::vector<FramePool*> retired;
  // Kept so that FrameQueueResizePool can apply the same minimum to a new pool.
  uint32_t minimum;
  // One array whose size stays fixed. A descriptor is in the free list, in the queued list, or in
  // neither while a thread holds it.
  MediaFrame* descriptors;
  uint32_t count;
  MediaFrame* freeHead;
  MediaFrame* freeTail;
  MediaFrame* head;
  MediaFrame* tail;
  FrameOrder order;
  SysMutex mutex;
};

bool FrameOrderByNumber(const MediaFrame* a, const MediaFrame* b) { return a->frameNumber < b->frameNumber; }

// Wipes all descriptors, including any a thread still holds, so nobody may be holding one when
// this runs.
static void RebuildFreeList(FrameQueue* q) {
  memset(q->descriptors, 0, sizeof(MediaFrame) * q->count);
  q->freeHead = q->freeTail = nullptr;
  q->head = q->tail = nullptr;
  for (uint32_t i = 0; i < q->count; ++i) {
    MediaFrame* d = &q->descriptors[i];
    d->prev = q->freeTail;
    if (q->freeTail)
      q->freeTail->next = d;
    else
      q->freeHead = d;
    q->freeTail = d;
  }
}

ZM_ERR FrameQueueCreate(FrameQueue** out, uint32_t descriptors, uint32_t poolBytes, uint32_t minimum,
                        FrameOrder order) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  if (descriptors == 0 || descriptors > 0x100000u) return ZM_ERR_INVALID_PARAM;
  // The parentheses zero the plain members, so fields not reached yet are null if
  // FrameQueueDestroy has to clean up below.
  FrameQueue* q = new (std::nothrow) FrameQueue();
  if (!q) return ZM_ERR_NOT_ENOUGH_MEMORY;
  int r = FramePoolCreate(&q->pool, poolBytes, minimum);
  if (r != 0) {
    delete q;
    return r;
  }
  q->descriptors = (MediaFrame*)SysMalloc(sizeof(MediaFrame) * descriptors);
  q->mutex = SysMutexCreate();
  if (!q->descriptors || !q->mutex) {
    FrameQueueDestroy(q);
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  q->count = descriptors;
  q->minimum = minimum;
  q->order = order ? order : FrameOrderByNumber;
  RebuildFreeList(q);
  *out = q;
  return ZM_ERR_OK;
}

// Takes no lock, so other threads must be done with the queue. Payloads still held become invalid,
// in retired pools too.
void FrameQueueDestroy(FrameQueue* q) {
  if (!q) return;
  FramePoolDestroy(q->pool);
  for (FramePool* p : q->retired) FramePoolDestroy(p);
  SysFree(q->descriptors);
  if (q->mutex) SysMutexClose(q->mutex);
  delete q;
}

static bool IsDescriptor(FrameQueue* q, MediaFrame* f) { return f >= q->descriptors && f < q->descriptors + q->count; }

// Looks in the current pool first, then in the retired ones. A retired pool gets no new blocks, so
// it can go as soon as its use drops to zero.
static void FreePayload(FrameQueue* q, uint8_t* payload) {
  if (!payload) return;
  if (Contains(q->pool, payload)) return FramePoolFree(q->pool, payload);
  for (size_t i = 0; i < q->retired.size(); ++i) {
    FramePool* p = q->retired[i];
    if (!Contains(p, payload)) continue;
    FramePoolFree(p, payload);
    if (FramePoolBytesInUse(p) == 0) {
      FramePoolDestroy(p);
      q->retired.erase(q->retired.begin() + (long)i);
    }
    return;
  }
}

static void PushFreeHead(FrameQueue* q, MediaFrame* d) {
  d->prev = nullptr;
  d->next = q->freeHead;
  if (q->freeHead)
    q->freeHead->prev = d;
  else
    q->freeTail = d;
  q->freeHead = d;
}

// Needs both a descriptor and a block, and returns null at once when either is lacking; a
// descriptor taken without a block goes back. size records the bytes asked for, not the padded
// block.
MediaFrame* FrameQueueAlloc(FrameQueue* q, uint32_t bytes) {
  if (!q) return nullptr;
  SysMutexLock(q->mutex);
  MediaFrame* d = q->freeHead;
  if (d) {
    q->freeHead = d->next;
    if (q->freeHead)
      q->freeHead->prev = nullptr;
    else
      q->freeTail = nullptr;
    d->data = FramePoolAlloc(q->pool, bytes);
    if (!d->data) {
      PushFreeHead(q, d);
      d = nullptr;
    } else {
      // Nothing of the descriptor's previous frame (an end-of-stream flag,
      // a time) may reach the new one.
      uint8_t* data = d->data;
      memset(d, 0, sizeof *d);
      d->data = data;
      d->size = bytes;
    }
  }
  SysMutexUnlock(q->mutex);
  return d;
}

// The frame must not be in the queued list: PushFreeHead overwrites its links, which would cut
// that list. Descriptors of another queue are ignored.
void FrameQueueRelease(FrameQueue* q, MediaFrame* f) {
  if (!q || !f) return;
  SysMutexLock(q->mutex);
  if (IsDescriptor(q, f)) {
    FreePayload(q, f->data);
    f->data = nullptr;
    f->size = 0;
    PushFreeHead(q, f);
  }
  SysMutexUnlock(q->mutex);
}

void FrameQueueInsert(FrameQueue* q, MediaFrame* f, bool ordered) {
  if (!q || !f) return;
  SysMutexLock(q->mutex);
  MediaFrame* after = q->tail;
  // Searches from the tail, which is short when frames arrive nearly in order. Inserting 3 into 1,
  // 2, 4 passes 4 and stops behind 2; with a strict order, equal frames keep their arrival order.
  if (ordered)
    while (after && q->order(f, after)) after = after->prev;
  f->prev = after;
  f->next = after ? after->next : q->head;
  if (f->next)
    f->next->prev = f;
  else
    q->tail = f;
  if (after)
    after->next = f;
  else
    q->head = f;
  SysMutexUnlock(q->mutex);
}

// The payload stays allocated, and counts as in use, until the frame is released.
MediaFrame* FrameQueuePop(FrameQueue* q) {
  if (!q) return nullptr;
  SysMutexLock(q->mutex);
  MediaFrame* f = q->head;
  if (f) {
    q->head = f->next;
    if (q->head)
      q->head->prev = nullptr;
    else
      q->tail = nullptr;
    f->prev = f->next = nullptr;
  }
  SysMutexUnlock(q->mutex);
  return f;
}

bool FrameQueueIsEmpty(FrameQueue* q) {
  if (!q) return true;
  SysMutexLock(q->mutex);  // a critical section: cheap, and the head is written by another thread
  bool empty = q->head == nullptr;
  SysMutexUnlock(q->mutex);
  return empty;
}

void FrameQueueFlush(FrameQueue* q) {
  if (!q) return;
  SysMutexLock(q->mutex);
  // Payloads go first, because RebuildFreeList clears the pointers to them.
  for (MediaFrame* f = q->head; f; f = f->next) FreePayload(q, f->data);
  RebuildFreeList(q);
  SysMutexUnlock(q->mutex);
}

ZM_ERR FrameQueueResizePool(FrameQueue* q, uint32_t poolBytes) {
  if (!q) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(q->mutex);
  FramePool* fresh = nullptr;
  // The new pool is made before the old one is touched, so a failure leaves the queue as it was.
  int r = FramePoolCreate(&fresh, poolBytes, q->minimum);
  if (r == 0) {
    if (FramePoolBytesInUse(q->pool) == 0)
      FramePoolDestroy(q->pool);
    else
      q->retired.push_back(q->pool);
    q->pool = fresh;
  }
  SysMutexUnlock(q->mutex);
  return r;
}

uint32_t FrameQueuePoolBytes(FrameQueue* q) {
  if (!q) return 0;
  SysMutexLock(q->mutex);
  uint32_t n = FramePoolArenaBytes(q->pool);
  SysMutexUnlock(q->mutex);
  return n;
}

SysMutex FrameQueueMutex(FrameQueue* q) { return q ? q->mutex : nullptr; }

uint32_t FrameQueueFillPercent(FrameQueue* q) {
  if (!q) return 0;
  SysMutexLock(q->mutex);
  // Headers count in the arena but not in the use, so a full pool reads below 100: 988 of 1000
  // bytes gives 98. Retired pools are left out.
  uint32_t fill = (uint32_t)((uint64_t)FramePoolBytesInUse(q->pool) * 100u / FramePoolArenaBytes(q->pool));
  SysMutexUnlock(q->mutex);
  return fill;
}

uint32_t FrameQueueQueuedCount(FrameQueue* q) {
  if (!q) return 0;
  SysMutexLock(q->mutex);
  uint32_t n = 0;
  for (MediaFrame* f = q->head; f; f = f->next) ++n;
  SysMutexUnlock(q->mutex);
  return n;
}

uint32_t FrameQueueFreeDescriptors(FrameQueue* q) {
  if (!q) return 0;
  SysMutexLock(q->mutex);
  uint32_t n = 0;
  for (MediaFrame* f = q->freeHead; f; f = f->next) ++n;
  SysMutexUnlock(q->mutex);
  return n;
}

bool FrameQueueIsFullFor(FrameQueue* q, uint32_t bytes) {
  if (!q) return true;
  SysMutexLock(q->mutex);
  // Compares the largest block, not the total: two free blocks of 40 bytes cannot take a frame of
  // 50. The rounding matches FramePoolAlloc.
  bool full = !q->freeHead || FramePoolLargestFree(q->pool) < ((bytes + 3u) & ~3u);
  SysMutexUnlock(q->mutex);
  return full;
}

bool FrameQueueHoldsEndOfStream(FrameQueue* q) {
  if (!q) return false;
  SysMutexLock(q->mutex);
  bool end = false;
  for (MediaFrame* f = q->head; f && !end; f = f->next) end = (f->flags & MEDIA_FRAME_END_OF_STREAM) != 0;
  SysMutexUnlock(q->mutex);
  return end;
}

// ---- pool sizes --------------------------------------------------------------------
uint32_t DecodedVideoPoolBytes(uint32_t width, uint32_t height) {
  // Three bytes for every two pixels. 640 x 480 needs 460800 bytes, and four with headers make
  // 1843248, so the minimum applies; 1920 x 1080 gives 12441648.
  uint64_t picture = (uint64_t)width * height * 3u / 2u;
  uint64_t bytes = 4u * (((picture + 3u) & ~3ull) + FRAME_POOL_HEADER_BYTES);
  if (bytes < DECODED_VIDEO_POOL_MIN_BYTES) bytes = DECODED_VIDEO_POOL_MIN_BYTES;
  return bytes > 0xFFFFFFFFull ? 0 : (uint32_t)bytes;
}

uint32_t CompressedVideoPoolBytes(uint64_t bitsPerSecond) {
  // Dividing first keeps the product within 64 bits. 4000000 bits per second give 2500000 bytes;
  // 1000000 give 625000, which the floor raises to 1024024.
  uint64_t bytes = bitsPerSecond / 8u * 5u;
  const uint64_t floor = 2u * ((uint64_t)MAX_COMPRESSED_PACKET_BYTES + FRAME_POOL_HEADER_BYTES);
  if (bytes < floor) bytes = floor;
  return bytes > 0xFFFFFFF0ull ? 0xFFFFFFF0u : (uint32_t)bytes;
}

NalUnitClass NalUnitType(const uint8_t* buffer, uint32_t offset) {
  if (!buffer) return NAL_OTHER;
  // The low five bits of an H.264 NAL header hold the type: 0x65 gives 5, an IDR slice. offset
  // must point at that header byte, past any length prefix, and lie within the buffer.
  switch (buffer[offset] & 0x1F) {
    case 1:
      return NAL_SLICE;
    case 5:
      return NAL_IDR;
    case 7:
      return NAL_SPS;
    case 8:
      return NAL_PPS;
    default:
      return NAL_OTHER;
  }
}
