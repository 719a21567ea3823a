// Frame pool, frame queue, pool sizing and media clock.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <map>
#include <random>
#include <vector>

#include "media_engine/engine/frame_queue.h"
#include "media_engine/engine/media_clock.h"

namespace {

const uint32_t H = FRAME_POOL_HEADER_BYTES;

TEST(FramePool, CreationLimits) {
  FramePool* p = nullptr;
  EXPECT_EQ(FramePoolCreate(&p, 0, 0), 2);
  EXPECT_EQ(FramePoolCreate(&p, 107, 96), 2);  // below minimum + header
  EXPECT_EQ(FramePoolCreate(nullptr, 1000, 0), 2);
  ASSERT_EQ(FramePoolCreate(&p, 108, 96), 0);
  EXPECT_EQ(FramePoolLargestFree(p), 96u);
  FramePoolDestroy(p);
}

TEST(FramePool, ASmallRemainderGoesWithTheBlock) {
  FramePool* p = nullptr;
  ASSERT_EQ(FramePoolCreate(&p, 1000 + H, 0), 0);
  // 1000 - 988 = 12 left over: too small for a block, handed out whole.
  uint8_t* a = FramePoolAlloc(p, 988);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FramePoolBytesInUse(p), 1000u);
  EXPECT_EQ(FramePoolFreeBlockCount(p), 0u);
  EXPECT_EQ(FramePoolAlloc(p, 1), nullptr);
  FramePoolFree(p, a);
  EXPECT_EQ(FramePoolBytesInUse(p), 0u);
  // 16 left over makes a free block of 4.
  a = FramePoolAlloc(p, 984);
  EXPECT_EQ(FramePoolBytesInUse(p), 984u);
  EXPECT_EQ(FramePoolLargestFree(p), 4u);
  FramePoolDestroy(p);
}

TEST(FramePool, FreeingTheMiddleOfThreeMergesAll) {
  FramePool* p = nullptr;
  const uint32_t arena = 3 * (100 + H) + 200;
  ASSERT_EQ(FramePoolCreate(&p, arena, 0), 0);
  uint8_t* a = FramePoolAlloc(p, 100);
  uint8_t* b = FramePoolAlloc(p, 100);
  uint8_t* c = FramePoolAlloc(p, 100);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b, a + 100 + H);
  FramePoolFree(p, a);
  FramePoolFree(p, c);  // merges with the tail block
  EXPECT_EQ(FramePoolFreeBlockCount(p), 2u);
  FramePoolFree(p, b);
  EXPECT_EQ(FramePoolFreeBlockCount(p), 1u);
  EXPECT_EQ(FramePoolLargestFree(p), arena - H);
  EXPECT_EQ(FramePoolBytesInUse(p), 0u);
  // Pointers outside the arena are ignored.
  uint8_t outside[32];
  FramePoolFree(p, outside + 16);
  FramePoolFree(p, a - 1);
  EXPECT_EQ(FramePoolLargestFree(p), arena - H);
  FramePoolDestroy(p);
}

// Random allocations and frees: blocks never overlap each other or their
// headers, payloads stay aligned, and freeing everything merges the arena
// back into one block.
TEST(FramePool, RandomUseNeverOverlapsAndMergesBack) {
  std::mt19937 rng(7);
  FramePool* p = nullptr;
  const uint32_t arena = 64 * 1024;
  ASSERT_EQ(FramePoolCreate(&p, arena, 0), 0);
  std::map<uint8_t*, uint32_t> live;  // payload -> rounded size
  for (int step = 0; step < 20000; ++step) {
    bool alloc = live.empty() || rng() % 3 != 0;
    if (alloc) {
      uint32_t n = 1 + rng() % 3000;
      uint8_t* a = FramePoolAlloc(p, n);
      if (!a) {
        EXPECT_LT(FramePoolLargestFree(p), (n + 3) & ~3u);
        continue;
      }
      EXPECT_EQ(((uintptr_t)a) % 4, 0u);
      auto next = live.lower_bound(a);
      if (next != live.end()) {
        EXPECT_LE(a + n, next->first - H);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        EXPECT_GE(a - H, prev->first + prev->second);
      }
      memset(a, 0x5A, n);  // the headers around it must survive
      live[a] = n;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      FramePoolFree(p, it->first);
      live.erase(it);
    }
  }
  for (auto& kv : live) FramePoolFree(p, kv.first);
  EXPECT_EQ(FramePoolBytesInUse(p), 0u);
  EXPECT_EQ(FramePoolFreeBlockCount(p), 1u);
  EXPECT_EQ(FramePoolLargestFree(p), arena - H);
  FramePoolDestroy(p);
}

MediaFrame* Add(FrameQueue* q, uint64_t number, bool ordered) {
  MediaFrame* f = FrameQueueAlloc(q, 10);
  if (f) {
    f->frameNumber = number;
    FrameQueueInsert(q, f, ordered);
  }
  return f;
}

std::vector<uint64_t> Drain(FrameQueue* q) {
  std::vector<uint64_t> v;
  while (MediaFrame* f = FrameQueuePop(q)) {
    v.push_back(f->frameNumber);
    FrameQueueRelease(q, f);
  }
  return v;
}

TEST(FrameQueue, OrderedInsertKeepsFrameNumbers) {
  FrameQueue* q = nullptr;
  ASSERT_EQ(FrameQueueCreate(&q, 8, 1000, 0, FrameOrderByNumber), 0);
  for (uint64_t n : {5, 7, 9}) Add(q, n, false);
  Add(q, 1, true);  // lower than all: head
  Add(q, 7, true);  // equal: behind the queued 7
  Add(q, 8, true);
  Add(q, 2, false);  // unordered: tail
  std::vector<uint64_t> want = {1, 5, 7, 7, 8, 9, 2};
  EXPECT_EQ(Drain(q), want);
  EXPECT_TRUE(FrameQueueIsEmpty(q));
  EXPECT_EQ(FrameQueueFreeDescriptors(q), 8u);
  FrameQueueDestroy(q);
}

TEST(FrameQueue, ExhaustedDescriptorsOrPoolGiveNull) {
  FrameQueue* q = nullptr;
  EXPECT_EQ(FrameQueueCreate(&q, 0, 1000, 0, nullptr), 2);
  EXPECT_EQ(FrameQueueCreate(&q, 4, 107, 96, nullptr), 2);
  ASSERT_EQ(FrameQueueCreate(&q, 2, 200, 0, nullptr), 0);
  MediaFrame* a = FrameQueueAlloc(q, 10);
  MediaFrame* b = FrameQueueAlloc(q, 10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(FrameQueueAlloc(q, 10), nullptr);  // no descriptor
  FrameQueueRelease(q, b);
  EXPECT_EQ(FrameQueueAlloc(q, 500), nullptr);  // no block large enough
  b->flags = MEDIA_FRAME_END_OF_STREAM;
  b->time = 99;
  MediaFrame* c = FrameQueueAlloc(q, 10);  // the descriptor went back
  EXPECT_EQ(c, b);
  EXPECT_EQ(c->flags, 0u);  // nothing of its last frame
  EXPECT_EQ(c->time, 0u);
  FrameQueueRelease(q, a);
  FrameQueueRelease(q, c);
  EXPECT_EQ(FrameQueueFillPercent(q), 0u);
  FrameQueueDestroy(q);
}

TEST(FrameQueue, FlushEmptiesEverything) {
  FrameQueue* q = nullptr;
  ASSERT_EQ(FrameQueueCreate(&q, 16, 2000, 0, nullptr), 0);
  for (uint64_t n = 0; n < 10; ++n) Add(q, n, true);
  EXPECT_GT(FrameQueueFillPercent(q), 0u);
  FrameQueueFlush(q);
  EXPECT_TRUE(FrameQueueIsEmpty(q));
  EXPECT_EQ(FrameQueueFillPercent(q), 0u);
  EXPECT_EQ(FrameQueueFreeDescriptors(q), 16u);
  EXPECT_NE(Add(q, 1, true), nullptr);
  FrameQueueDestroy(q);
}

// The fixed decoded pool holds one 1280x720 picture at a time once one is
// presented, so the decoder could never get the next: the pool is sized from
// the picture.
TEST(PoolSizes, DecodedVideoHoldsSeveralPicturesOfAnySize) {
  struct {
    uint32_t w, h;
  } sizes[] = {{176, 144}, {640, 480}, {1024, 768}, {1280, 720}, {1920, 1088}, {2592, 1944}};
  for (auto& s : sizes) {
    uint32_t bytes = DecodedVideoPoolBytes(s.w, s.h);
    EXPECT_GE(bytes, (uint32_t)DECODED_VIDEO_POOL_MIN_BYTES);
    FrameQueue* q = nullptr;
    ASSERT_EQ(FrameQueueCreate(&q, 150, bytes, 32, nullptr), 0);
    int fitted = 0;
    while (FrameQueueAlloc(q, I420PictureBytes(s.w, s.h))) ++fitted;
    EXPECT_GE(fitted, 4) << s.w << "x" << s.h;
    FrameQueueDestroy(q);
  }
  FrameQueue* fixed = nullptr;
  ASSERT_EQ(FrameQueueCreate(&fixed, 150, DECODED_VIDEO_POOL_MIN_BYTES, 32, nullptr), 0);
  EXPECT_NE(FrameQueueAlloc(fixed, I420PictureBytes(1280, 720)), nullptr);
  EXPECT_EQ(FrameQueueAlloc(fixed, I420PictureBytes(1280, 720)), nullptr);
  FrameQueueDestroy(fixed);
  EXPECT_EQ(DecodedVideoPoolBytes(60000, 60000), 0u);  // beyond 32 bits
}

TEST(PoolSizes, CompressedVideoFromTheBitRate) {
  const uint32_t floor = 2 * (MAX_COMPRESSED_PACKET_BYTES + H);
  EXPECT_EQ(CompressedVideoPoolBytes(0), floor);
  EXPECT_EQ(CompressedVideoPoolBytes(172), floor);
  EXPECT_EQ(CompressedVideoPoolBytes(8000000), 5000000u);
  EXPECT_EQ(CompressedVideoPoolBytes(40000000000ull), 0xFFFFFFF0u);  // no 32-bit wrap
  FrameQueue* q = nullptr;
  ASSERT_EQ(FrameQueueCreate(&q, 96, CompressedVideoPoolBytes(100), 96, nullptr), 0);
  EXPECT_NE(FrameQueueAlloc(q, MAX_COMPRESSED_PACKET_BYTES), nullptr);  // the largest IDR fits
  FrameQueueDestroy(q);
}

TEST(NalUnitTypes, Classes) {
  const uint8_t b[] = {0x41, 0x65, 0x67, 0x68, 0x06, 0x25, 0x00};
  int want[] = {NAL_SLICE, NAL_IDR, NAL_SPS, NAL_PPS, NAL_OTHER, NAL_IDR, NAL_OTHER};
  for (uint32_t i = 0; i < sizeof b; ++i) EXPECT_EQ(NalUnitType(b, i), want[i]) << i;
}

TEST(MediaClock, StopHoldsSetMovesStartRuns) {
  MediaClock* c = nullptr;
  EXPECT_EQ(MediaClockCreate(&c, 1), 2);
  ASSERT_EQ(MediaClockCreate(&c, 0), 0);
  EXPECT_EQ(MediaClockGetState(c), (uint32_t)MEDIA_CLOCK_STOPPED);
  EXPECT_EQ(MediaClockNow(c), 0u);
  MediaClockSet(c, 5000);
  EXPECT_EQ(MediaClockNow(c), 5000u);  // stopped: the offset
  MediaClockStart(c);
  SysSleep(30);
  uint64_t running = MediaClockNow(c);
  EXPECT_GE(running, 5020u);
  MediaClockStop(c);
  uint64_t held = MediaClockNow(c);
  EXPECT_GE(held, running);
  SysSleep(20);
  EXPECT_EQ(MediaClockNow(c), held);
  MediaClockSet(c, 100);
  EXPECT_EQ(MediaClockNow(c), 100u);
  EXPECT_EQ(MediaClockGetState(c), (uint32_t)MEDIA_CLOCK_STOPPED);
  MediaClockDestroy(c);
}

// A base set by one thread while another reads must never give a value far
// beyond the time set.
TEST(MediaClock, ConcurrentSetNeverJumpsAhead) {
  MediaClock* c = nullptr;
  ASSERT_EQ(MediaClockCreate(&c, 0), 0);
  MediaClockStart(c);
  struct Ctx {
    MediaClock* c;
    std::atomic<bool> stop;
  } ctx = {c, {false}};
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t,
      [](void* p) {
        Ctx* x = static_cast<Ctx*>(p);
        while (!x->stop) MediaClockSet(x->c, 1000);
      },
      &ctx, 5));
  uint64_t worst = 0;
  for (int i = 0; i < 200000; ++i) {
    uint64_t v = MediaClockNow(c);
    if (v > worst) worst = v;
  }
  ctx.stop = true;
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  EXPECT_LT(worst, 1000u + 60000u);
  MediaClockDestroy(c);
}

}  // namespace

namespace {

// A new picture size gets a pool of its own while frames of the old size,
// such as the last presented picture, stay readable until released.
TEST(FrameQueue, ResizedPoolKeepsOldFramesUntilReleased) {
  FrameQueue* q = nullptr;
  ASSERT_EQ(FrameQueueCreate(&q, 150, DecodedVideoPoolBytes(640, 480), 32, nullptr), 0);
  MediaFrame* held = FrameQueueAlloc(q, I420PictureBytes(640, 480));
  ASSERT_NE(held, nullptr);
  memset(held->data, 0x77, held->size);
  ASSERT_EQ(FrameQueueResizePool(q, DecodedVideoPoolBytes(1920, 1088)), 0);
  EXPECT_EQ(FrameQueuePoolBytes(q), DecodedVideoPoolBytes(1920, 1088));
  int fitted = 0;
  std::vector<MediaFrame*> big;
  while (MediaFrame* f = FrameQueueAlloc(q, I420PictureBytes(1920, 1088))) {
    big.push_back(f);
    ++fitted;
  }
  EXPECT_EQ(fitted, 4);
  EXPECT_EQ(held->data[0], 0x77);
  EXPECT_EQ(held->data[held->size - 1], 0x77);
  FrameQueueRelease(q, held);  // frees the old pool
  for (MediaFrame* f : big) FrameQueueRelease(q, f);
  EXPECT_EQ(FrameQueueFillPercent(q), 0u);
  EXPECT_EQ(FrameQueueResizePool(q, 10), 2);  // below the minimum: the pool stays
  EXPECT_EQ(FrameQueuePoolBytes(q), DecodedVideoPoolBytes(1920, 1088));
  FrameQueueDestroy(q);
}

}  // namespace
