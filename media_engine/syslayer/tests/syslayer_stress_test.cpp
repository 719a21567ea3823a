// The condition variable and mutex under load, on both back ends.
#include <gtest/gtest.h>

#include <vector>

#include "media_engine/syslayer/syslayer.h"

namespace {

// A bounded ring like the engine's queues: posters wait while it is full,
// the taker while it is empty, and each side signals after every change.
struct Ring {
  SysMutex m = SysMutexCreate();
  SysCond c = SysCondCreate();
  uint32_t slots[32];
  uint32_t head = 0, count = 0;
  ~Ring() {
    SysCondDestroy(c);
    SysMutexClose(m);
  }
  void Post(uint32_t v) {
    SysMutexLock(m);
    while (count == 32) SysCondWait(c, m);
    slots[(head + count) % 32] = v;
    ++count;
    SysCondSignal(c);
    SysMutexUnlock(m);
  }
  uint32_t Take() {
    SysMutexLock(m);
    while (count == 0) SysCondWait(c, m);
    uint32_t v = slots[head];
    head = (head + 1) % 32;
    --count;
    SysCondSignal(c);
    SysMutexUnlock(m);
    return v;
  }
};

const uint32_t kPosters = 4;
const uint32_t kPerPoster = 250000;  // 10^6 messages in all

struct PosterArg {
  Ring* ring;
  uint32_t id;
};

// Several posters block on one full ring, so one condition has several
// waiters at once; a signal that wakes two, or a lost signal, shows as a
// hang (the test's time-out) or a wrong sequence.
TEST(SysCondStress, ManyPostersOneTakerKeepOrderPerPoster) {
  Ring ring;
  std::vector<PosterArg> args(kPosters);
  std::vector<SysThread> threads(kPosters);
  for (uint32_t i = 0; i < kPosters; ++i) {
    args[i] = {&ring, i};
    ASSERT_TRUE(SysThreadCreate(
        &threads[i],
        [](void* p) {
          PosterArg* a = static_cast<PosterArg*>(p);
          for (uint32_t n = 0; n < kPerPoster; ++n) a->ring->Post(a->id << 24 | n);
        },
        &args[i], 5));
  }
  std::vector<uint32_t> next(kPosters, 0);
  for (uint32_t k = 0; k < kPosters * kPerPoster; ++k) {
    uint32_t v = ring.Take();
    uint32_t id = v >> 24;
    ASSERT_LT(id, kPosters);
    ASSERT_EQ(v & 0xFFFFFF, next[id]) << "poster " << id;
    ++next[id];
  }
  for (SysThread t : threads) {
    EXPECT_TRUE(SysThreadWait(t, SYS_WAIT_FOREVER));
    SysThreadClose(t);
  }
}

// Waiters released one signal at a time must all come through.
TEST(SysCondStress, EverySignalReleasesAWaiter) {
  struct Gate {
    SysMutex m = SysMutexCreate();
    SysCond c = SysCondCreate();
    int tickets = 0, waiting = 0, through = 0;
  } g;
  const int kWaiters = 8;
  std::vector<SysThread> threads(kWaiters);
  for (int round = 0; round < 50; ++round) {
    g.through = 0;
    for (int i = 0; i < kWaiters; ++i)
      ASSERT_TRUE(SysThreadCreate(
          &threads[i],
          [](void* p) {
            Gate* g = static_cast<Gate*>(p);
            SysMutexLock(g->m);
            ++g->waiting;
            while (g->tickets == 0) SysCondWait(g->c, g->m);
            --g->tickets;
            --g->waiting;
            ++g->through;
            SysMutexUnlock(g->m);
          },
          &g, 1));
    for (;;) {  // all waiting before the first signal
      SysMutexLock(g.m);
      bool all = g.waiting == kWaiters;
      SysMutexUnlock(g.m);
      if (all) break;
      SysSleep(1);
    }
    for (int i = 0; i < kWaiters; ++i) {
      SysMutexLock(g.m);
      ++g.tickets;
      SysCondSignal(g.c);
      SysMutexUnlock(g.m);
    }
    for (SysThread t : threads) {
      ASSERT_TRUE(SysThreadWait(t, 20000)) << "a waiter hung in round " << round;
      SysThreadClose(t);
    }
    EXPECT_EQ(g.through, kWaiters);
  }
  SysCondDestroy(g.c);
  SysMutexClose(g.m);
}

}  // namespace
