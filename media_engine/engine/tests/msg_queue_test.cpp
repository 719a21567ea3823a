// The message queue: order, the non-blocking get, the bound on posts and the
// unbounded event path, and a stress run of several posters and one taker.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "media_engine/engine/msg_queue.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

// Zero-fills the message first, so urlId, result and the other parameters are known values in each
// test that builds one here.
MmeMessage Msg(uint32_t code, uint32_t p1 = 0) {
  MmeMessage m = {};
  m.code = code;
  m.param1 = p1;
  return m;
}

TEST(MsgQueue, NonBlockingGetOnEmptyLeavesTheMessage) {
  MsgQueue* q = nullptr;
  EXPECT_EQ(MsgQueueCreate(nullptr), 2);
  ASSERT_EQ(MsgQueueCreate(&q), 0);
  // The 777 and 9 are markers. A non-blocking get on an empty queue returns 0 and must leave the
  // caller's message as it was, so both must still be there after the call.
  MmeMessage m = Msg(777, 9);
  EXPECT_EQ(MsgQueueGet(q, &m, false), 0);
  EXPECT_EQ(m.code, 777u);
  EXPECT_EQ(m.param1, 9u);
  MsgQueuePost(q, &(const MmeMessage&)Msg(1, 1));
  MsgQueuePostEvent(q, &(const MmeMessage&)Msg(2, 2));
  MsgQueueGet(q, &m, false);
  EXPECT_EQ(m.code, 1u);
  // A waiting get returns at once here, because the event is still queued. Posts and events share
  // one order: the post made first comes out first.
  MsgQueueGet(q, &m, true);
  EXPECT_EQ(m.code, 2u);
  MmeMessage u = Msg(0);
  // The low 32 bits go to param2 and the high 32 bits to param3, and reading them back must give
  // the same value.
  MmeMessageSetU64(&u, 0x1122334455667788ull);
  EXPECT_EQ(u.param2, 0x55667788u);
  EXPECT_EQ(u.param3, 0x11223344u);
  EXPECT_EQ(MmeMessageU64(&u), 0x1122334455667788ull);
  MsgQueueDestroy(q);
}

struct Poster {
  MsgQueue* q;
  std::atomic<int> posted{0};
};

TEST(MsgQueue, TheThirtyThirdPostWaitsForATake) {
  MsgQueue* q = nullptr;
  ASSERT_EQ(MsgQueueCreate(&q), 0);
  for (uint32_t i = 0; i < MSG_QUEUE_CAPACITY; ++i) MsgQueuePost(q, &(const MmeMessage&)Msg(100 + i));
  Poster p;
  p.q = q;
  SysThread t;
  ASSERT_TRUE(SysThreadCreate(
      &t,
      [](void* a) {
        Poster* p = static_cast<Poster*>(a);
        MmeMessage m = Msg(999);
        MsgQueuePost(p->q, &m);
        // Set only after the post has returned, so a 0 read by the test means the poster has not
        // got through yet.
        p->posted = 1;
      },
      &p, 5));
  SysSleep(50);
  EXPECT_EQ(p.posted, 0);
  // Events between the engine's threads never wait, even now.
  MsgQueuePostEvent(q, &(const MmeMessage&)Msg(500));
  EXPECT_EQ(MsgQueueCount(q), MSG_QUEUE_CAPACITY + 1);
  EXPECT_EQ(p.posted, 0);
  MmeMessage m;
  MsgQueueGet(q, &m, true);
  EXPECT_EQ(m.code, 100u);
  // The event raised the count to one above the capacity. The first take only brings it back to
  // the capacity, where a post still waits; the second makes room for the 999.
  MsgQueueGet(q, &m, true);  // back below the bound
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  EXPECT_EQ(p.posted, 1);
  std::vector<uint32_t> rest;
  while (MsgQueueCount(q)) {
    MsgQueueGet(q, &m, false);
    rest.push_back(m.code);
  }
  // The fill left capacity - 2 messages after two takes; the event and the late post bring the
  // count back to the capacity. The event was queued before the 999 got in, so it is last but one.
  ASSERT_EQ(rest.size(), MSG_QUEUE_CAPACITY);
  EXPECT_EQ(rest[MSG_QUEUE_CAPACITY - 2], 500u);
  EXPECT_EQ(rest.back(), 999u);
  MsgQueueDestroy(q);
}

const uint32_t kPosters = 4, kEach = 250000;  // 10^6 messages

struct StressArg {
  MsgQueue* q;
  uint32_t id;
};

// Several posters on the bounded path, one taker: nothing lost, nothing
// doubled, each poster's messages in its order.
TEST(MsgQueueStress, MillionMessagesFromFourPosters) {
  MsgQueue* q = nullptr;
  ASSERT_EQ(MsgQueueCreate(&q), 0);
  // Sized up front and not grown later, since the threads keep pointers to its elements.
  std::vector<StressArg> args(kPosters);
  std::vector<SysThread> threads(kPosters);
  for (uint32_t i = 0; i < kPosters; ++i) {
    args[i] = {q, i};
    ASSERT_TRUE(SysThreadCreate(
        &threads[i],
        [](void* a) {
          StressArg* s = static_cast<StressArg*>(a);
          for (uint32_t n = 0; n < kEach; ++n) {
            MmeMessage m = Msg(s->id, n);
            // Messages 0, 7, 14 and so on take the unbounded path, so a poster's order must also
            // hold across both ways of posting.
            if (n % 7 == 0)
              MsgQueuePostEvent(s->q, &m);
            else
              MsgQueuePost(s->q, &m);
          }
        },
        &args[i], 5));
  }
  std::vector<uint32_t> next(kPosters, 0);
  for (uint32_t k = 0; k < kPosters * kEach; ++k) {
    MmeMessage m;
    MsgQueueGet(q, &m, true);
    // The code is used as an index into next, so it is checked first. Comparing param1 with the
    // expected number then catches loss, doubling and reordering: after 0 and 1 from a poster,
    // only 2 is accepted.
    ASSERT_LT(m.code, kPosters);
    ASSERT_EQ(m.param1, next[m.code]);
    ++next[m.code];
  }
  for (SysThread t : threads) {
    SysThreadWait(t, SYS_WAIT_FOREVER);
    SysThreadClose(t);
  }
  EXPECT_EQ(MsgQueueCount(q), 0u);
  MsgQueueDestroy(q);
}

}  // namespace
