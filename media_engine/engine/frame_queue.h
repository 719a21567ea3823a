// Frame pool (a first-fit arena for frame bytes), frame queue (an ordered
// list of frame descriptors over one pool, with its lock) and the helpers
// that size the engine's pools.
#pragma once

#include <stdint.h>

#include "media_types.h"
#include "zm_err.h"
#include "media_engine/syslayer/syslayer.h"

// ---- FramePool -------------------------------------------------------------
// Blocks are a 12-byte header (u32 payload size, u32 previous, u32 next: byte
// offsets into the arena) followed by the payload. Payload sizes are kept
// multiples of 4 so that every payload is 4-byte aligned.
enum { FRAME_POOL_HEADER_BYTES = 12 };
typedef struct FramePool FramePool;

ZM_ERR FramePoolCreate(FramePool** out, uint32_t arenaBytes, uint32_t minimum);  // 0, 2, 5
void FramePoolDestroy(FramePool* pool);
uint8_t* FramePoolAlloc(FramePool* pool, uint32_t bytes);  // null when no block fits
void FramePoolFree(FramePool* pool, uint8_t* payload);     // outside the arena: ignored
uint32_t FramePoolArenaBytes(const FramePool* pool);
uint32_t FramePoolBytesInUse(const FramePool* pool);
uint32_t FramePoolFreeBlockCount(const FramePool* pool);
uint32_t FramePoolLargestFree(const FramePool* pool);

// ---- MediaFrame and FrameQueue -----------------------------------------------
typedef struct MediaFrame {
  uint8_t* data;  // payload in the queue's pool
  uint32_t size;
  uint32_t flags;  // MEDIA_FRAME_*
  uint32_t aux;    // H.264: NAL length size of the sample (0: one NAL unit, no prefix)
  uint64_t time;   // ms
  uint64_t frameNumber;
  uint64_t secondTime;  // ms
  struct MediaFrame* prev;
  struct MediaFrame* next;
} MediaFrame;

// True when a comes before b.
typedef bool (*FrameOrder)(const MediaFrame* a, const MediaFrame* b);
bool FrameOrderByNumber(const MediaFrame* a, const MediaFrame* b);

typedef struct FrameQueue FrameQueue;

ZM_ERR FrameQueueCreate(FrameQueue** out, uint32_t descriptors, uint32_t poolBytes, uint32_t minimum,
                        FrameOrder order);  // 0, 2, 5
void FrameQueueDestroy(FrameQueue* q);
MediaFrame* FrameQueueAlloc(FrameQueue* q, uint32_t bytes);
void FrameQueueRelease(FrameQueue* q, MediaFrame* frame);
void FrameQueueInsert(FrameQueue* q, MediaFrame* frame, bool ordered);
MediaFrame* FrameQueuePop(FrameQueue* q);
bool FrameQueueIsEmpty(FrameQueue* q);
// Frees every queued payload and makes every descriptor free again. Frames
// that a thread has popped or allocated and not yet inserted must be
// released before: the producer is paused before a flush.
void FrameQueueFlush(FrameQueue* q);
// Gives the queue a new pool of poolBytes (a new picture size). Frames in
// the old pool stay valid; it is freed with the last of them. 0, 2, 5.
ZM_ERR FrameQueueResizePool(FrameQueue* q, uint32_t poolBytes);
uint32_t FrameQueuePoolBytes(FrameQueue* q);
// The queue's lock, for a reader that copies a frame another thread holds
// (the last presented picture); recursive.
SysMutex FrameQueueMutex(FrameQueue* q);
uint32_t FrameQueueFillPercent(FrameQueue* q);  // bytes in use x 100 / pool size
uint32_t FrameQueueQueuedCount(FrameQueue* q);
uint32_t FrameQueueFreeDescriptors(FrameQueue* q);
// True when no further frame of this size can be taken: no free descriptor
// or no free block large enough.
bool FrameQueueIsFullFor(FrameQueue* q, uint32_t bytes);
// True when a queued frame carries the end-of-stream flag: its producer has
// delivered everything it will.
bool FrameQueueHoldsEndOfStream(FrameQueue* q);

// ---- pool sizes --------------------------------------------------------------
// Decoded video: room for at least four pictures of the track's size with
// their block headers, never less than the fixed pool of 2304060 bytes.
// 0 when the picture is too large for a 32-bit pool.
uint32_t DecodedVideoPoolBytes(uint32_t width, uint32_t height);
enum { DECODED_VIDEO_POOL_MIN_BYTES = 2304060, MAX_COMPRESSED_PACKET_BYTES = 512000 };
// Compressed camera video: five seconds of the announced bit rate, computed
// in 64 bits, at least two of the largest packets, at most what 32 bits hold.
uint32_t CompressedVideoPoolBytes(uint64_t bitsPerSecond);

// ---- H.264 NAL unit classes ----------------------------------------------------
enum NalUnitClass { NAL_OTHER = 0, NAL_SLICE = 1, NAL_IDR = 2, NAL_SPS = 3, NAL_PPS = 4 };
NalUnitClass NalUnitType(const uint8_t* buffer, uint32_t offset);
