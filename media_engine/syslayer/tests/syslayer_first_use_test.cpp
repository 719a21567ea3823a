// The first use of the socket layer in a process, from many threads at once:
// the engines of a whole fleet open their cameras together at start, and
// each one's first socket must already find the platform's sockets started.
// A program of its own, so that nothing before it has used a socket.
#include <gtest/gtest.h>

#include <atomic>

#include "media_engine/syslayer/syslayer.h"

namespace {

constexpr int kThreads = 16;

struct Start {
  SysSem go = SysSemCreate(0);
  std::atomic<int> waiting{0};
  std::atomic<int> failed{0};
  SysSem done = SysSemCreate(0);
};

void MakeOneSocket(void* arg) {
  Start* s = static_cast<Start*>(arg);
  ++s->waiting;
  SysSemWait(s->go);
  SysSocket sock = SysSocketCreate(false);
  if (sock == SYS_INVALID_SOCKET)
    ++s->failed;
  else
    SysSocketClose(sock);
  SysSemPost(s->done);
}

TEST(FirstUse, SocketsFromManyThreadsAtOnceAllSucceed) {
  Start s;
  ASSERT_TRUE(s.go && s.done);
  SysThread threads[kThreads];
  for (SysThread& t : threads) ASSERT_TRUE(SysThreadCreate(&t, MakeOneSocket, &s, 0));
  while (s.waiting.load() < kThreads) SysSleep(1);
  for (int i = 0; i < kThreads; ++i) SysSemPost(s.go);
  for (int i = 0; i < kThreads; ++i) SysSemWait(s.done);
  for (SysThread& t : threads) {
    SysThreadWait(t, SYS_WAIT_FOREVER);
    SysThreadClose(t);
  }
  EXPECT_EQ(s.failed.load(), 0) << "sockets refused on the first use";
  SysSemClose(s.go);
  SysSemClose(s.done);
}

}  // namespace
