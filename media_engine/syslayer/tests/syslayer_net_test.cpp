// Socket behaviour of both back ends, on loopback inside the test's own
// network namespace.
#include <gtest/gtest.h>
#include <string.h>

#include "media_engine/syslayer/syslayer.h"

#ifndef LUMIVEX_WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// A listening TCP socket made with the platform calls: the layer itself has
// no server side.
struct Listener {
#ifdef LUMIVEX_WIN32
  SOCKET s;
#else
  int s;
#endif
  uint16_t port = 0;
  Listener() {
#ifdef LUMIVEX_WIN32
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
#endif
    s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    listen(s, 4);
#ifdef LUMIVEX_WIN32
    int len = sizeof a;
#else
    socklen_t len = sizeof a;
#endif
    getsockname(s, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
  }
  // Returns the accepted connection as a raw platform socket number.
  intptr_t Accept() { return (intptr_t)accept(s, nullptr, nullptr); }
  static void CloseRaw(intptr_t c) {
#ifdef LUMIVEX_WIN32
    closesocket((SOCKET)c);
#else
    close((int)c);
#endif
  }
  static int SendRaw(intptr_t c, const char* d, int n) {
#ifdef LUMIVEX_WIN32
    return send((SOCKET)c, d, n, 0);
#else
    return (int)send((int)c, d, n, MSG_NOSIGNAL);
#endif
  }
  static int RecvRaw(intptr_t c, char* d, int n) {
#ifdef LUMIVEX_WIN32
    return recv((SOCKET)c, d, n, 0);
#else
    return (int)recv((int)c, d, n, 0);
#endif
  }
  ~Listener() { CloseRaw((intptr_t)s); }
};

// Whether the system still knows the socket number (the layer has released
// the handle once this is false).
bool RawSocketOpen(SysSocket s) {
  int type = 0;
#ifdef LUMIVEX_WIN32
  int len = sizeof type;
  return getsockopt((SOCKET)s, SOL_SOCKET, SO_TYPE, (char*)&type, &len) == 0;
#else
  socklen_t len = sizeof type;
  return getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
#endif
}

// A port with nobody listening: bound, then closed.
uint16_t DeadPort() {
  Listener l;
  return l.port;
}

TEST(SysSocket, BlockingConnectTransferAndPeerClose) {
  Listener l;
  SysSocket c = SysSocketCreate(false);
  ASSERT_GE(c, 0);
  ASSERT_EQ(SysSocketConnect(c, "127.0.0.1", l.port, false), 0);
  intptr_t peer = l.Accept();
  EXPECT_EQ(SysSocketSend(c, "RQST", 4), 4);
  EXPECT_EQ(Listener::SendRaw(peer, "RESP", 4), 4);
  char buf[8] = {};
  EXPECT_EQ(SysSocketRecv(c, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "RESP");
  EXPECT_EQ(Listener::RecvRaw(peer, buf, 4), 4);  // unread data would make the close a reset
  Listener::CloseRaw(peer);
  EXPECT_EQ(SysSocketRecv(c, buf, sizeof buf), 0);
  EXPECT_EQ(SysSocketClose(c), 0);
  EXPECT_EQ(SysSocketClose(c), -1);  // once only
  EXPECT_EQ(SysSocketSend(c, "x", 1), -1);
}

TEST(SysSocket, HostTextsAreNamesOrStrictDottedAddresses) {
  Listener l;
  struct {
    const char* host;
    bool connects;
  } cases[] = {{"127.0.0.1", true},   {"localhost", true},   {"127.1", false}, {"127.0.0.256", false},
               {"127.0.0.1x", false}, {"0x7f.0.0.1", false}, {"", false},      {"no-such-host.invalid", false}};
  for (auto& c : cases) {
    SysSocket s = SysSocketCreate(false);
    int r = SysSocketConnect(s, c.host, l.port, false);
    EXPECT_EQ(r == 0, c.connects) << c.host << " -> " << r;
    if (r == 0) Listener::CloseRaw(l.Accept());
    SysSocketClose(s);
  }
}

TEST(SysSocket, NonBlockingConnectReportsInProgressThenWritable) {
  Listener l;
  SysSocket c = SysSocketCreate(false);
  ASSERT_EQ(SysSocketConnect(c, "127.0.0.1", l.port, true), SYS_SOCK_IN_PROGRESS);
  SysSocketSet w, e;
  SysSocketSetZero(&w);
  SysSocketSetZero(&e);
  SysSocketSetAdd(&w, c);
  SysSocketSetAdd(&e, c);
  SysTimeout t = {3, 0};
  EXPECT_EQ(SysSocketSelect(nullptr, &w, &e, &t), 1);
  EXPECT_TRUE(SysSocketSetHas(&w, c));
  EXPECT_FALSE(SysSocketSetHas(&e, c));
  // Nothing to read on a non-blocking socket: would block.
  char b[4];
  EXPECT_EQ(SysSocketRecv(c, b, 4), SYS_SOCK_WOULD_BLOCK);
  SysSocketClose(c);
}

TEST(SysSocket, RefusedNonBlockingConnectIsAnExceptionNotWritable) {
  uint16_t port = DeadPort();
  SysSocket c = SysSocketCreate(false);
  int r = SysSocketConnect(c, "127.0.0.1", port, true);
  ASSERT_TRUE(r == SYS_SOCK_IN_PROGRESS || r == SYS_SOCK_ERROR) << r;
  if (r == SYS_SOCK_IN_PROGRESS) {
    SysSocketSet w, e;
    SysSocketSetZero(&w);
    SysSocketSetZero(&e);
    SysSocketSetAdd(&w, c);
    SysSocketSetAdd(&e, c);
    SysTimeout t = {5, 0};
    EXPECT_EQ(SysSocketSelect(nullptr, &w, &e, &t), 1);
    EXPECT_FALSE(SysSocketSetHas(&w, c));
    EXPECT_TRUE(SysSocketSetHas(&e, c));
  }
  SysSocketClose(c);
}

TEST(SysSocket, SelectTimesOutWithZero) {
  Listener l;
  SysSocket c = SysSocketCreate(false);
  ASSERT_EQ(SysSocketConnect(c, "127.0.0.1", l.port, false), 0);
  intptr_t peer = l.Accept();
  SysSocketSet r;
  SysSocketSetZero(&r);
  SysSocketSetAdd(&r, c);
  SysTimeout t = {0, 50000};
  EXPECT_EQ(SysSocketSelect(&r, nullptr, nullptr, &t), 0);
  EXPECT_EQ(r.count, 0u);
  Listener::SendRaw(peer, "x", 1);
  SysSocketSetAdd(&r, c);
  t.seconds = 3;
  EXPECT_EQ(SysSocketSelect(&r, nullptr, nullptr, &t), 1);
  Listener::CloseRaw(peer);
  SysSocketClose(c);
}

// A select refused for its arguments holds no use of a member, so a close
// right after it releases the handle.
TEST(SysSocket, RefusedSelectHoldsNothing) {
  for (int variant = 0; variant < 2; ++variant) {
    SysSocket s = SysSocketCreate(true);
    ASSERT_GE(s, 0);
    SysSocketSet rd, wr;
    SysSocketSetZero(&rd);
    SysSocketSetZero(&wr);
    SysSocketSetAdd(&rd, s);
    SysTimeout negative = {-1, 0};
    if (variant == 0) {
      wr.count = SYS_SOCKET_SET_MAX + 1;  // a corrupt second set after a good first one
      EXPECT_EQ(SysSocketSelect(&rd, &wr, nullptr, nullptr), -1);
    } else {
      EXPECT_EQ(SysSocketSelect(&rd, nullptr, nullptr, &negative), -1);
    }
    EXPECT_EQ(SysSocketClose(s), 0);
    EXPECT_FALSE(RawSocketOpen(s)) << "variant " << variant;
  }
}

struct Waiter {
  SysSocket s;
  int result = 99;
  bool recv = false;
};

void WaitOnSocket(void* p) {
  Waiter* w = static_cast<Waiter*>(p);
  if (w->recv) {
    char b[16];
    w->result = SysSocketRecv(w->s, b, sizeof b);
  } else {
    SysSocketSet r;
    SysSocketSetZero(&r);
    SysSocketSetAdd(&r, w->s);
    w->result = SysSocketSelect(&r, nullptr, nullptr, nullptr);  // without limit
  }
}

// Closing a socket that another thread waits on fails that wait, whether the
// wait is a select or a blocking receive, and on TCP as on UDP.
TEST(SysSocket, CloseFailsAWaitInAnotherThread) {
  for (int variant = 0; variant < 3; ++variant) {
    Listener l;
    intptr_t peer = -1;
    Waiter w;
    if (variant == 2) {
      w.s = SysSocketCreate(true);
      ASSERT_EQ(SysSocketBind(w.s, 0), 0);
    } else {
      w.s = SysSocketCreate(false);
      ASSERT_EQ(SysSocketConnect(w.s, "127.0.0.1", l.port, false), 0);
      peer = l.Accept();
      w.recv = variant == 1;
    }
    SysThread t;
    ASSERT_TRUE(SysThreadCreate(&t, WaitOnSocket, &w, 5));
    SysSleep(100);  // let it reach the wait; a close before it is tested below
    EXPECT_EQ(SysSocketClose(w.s), 0);
    ASSERT_TRUE(SysThreadWait(t, 10000)) << "waiter not released, variant " << variant;
    SysThreadClose(t);
    EXPECT_EQ(w.result, -1) << "variant " << variant;
    if (peer != -1) Listener::CloseRaw(peer);
  }
  // A wait that starts after the close fails at once.
  SysSocket s = SysSocketCreate(true);
  SysSocketClose(s);
  Waiter late;
  late.s = s;
  WaitOnSocket(&late);
  EXPECT_EQ(late.result, -1);
}

TEST(SysSocket, DatagramsCarryTheSenderAddress) {
  SysSocket rx = SysSocketCreate(true), tx = SysSocketCreate(true);
  ASSERT_EQ(SysSocketBind(rx, 46123), 0);
  EXPECT_EQ(SysSocketSetMulticastTtl(tx, 4), 0);
  EXPECT_EQ(SysSocketSetMulticastTtl(tx, 256), -1);
  EXPECT_EQ(SysSocketSendTo(tx, "M-SEARCH", 8, "127.0.0.1", 46123), 8);
  EXPECT_EQ(SysSocketSendTo(tx, "x", 1, "127.0.0", 46123), -1);
  char buf[16] = {}, from[16] = {};
  EXPECT_EQ(SysSocketRecvFrom(rx, buf, sizeof buf, from), 8);
  EXPECT_STREQ(buf, "M-SEARCH");
  EXPECT_STREQ(from, "127.0.0.1");
  SysSocketClose(rx);
  SysSocketClose(tx);
}

TEST(SysSocket, SendToAClosedPeerFailsWithoutKillingTheProcess) {
  Listener l;
  SysSocket c = SysSocketCreate(false);
  ASSERT_EQ(SysSocketConnect(c, "127.0.0.1", l.port, false), 0);
  Listener::CloseRaw(l.Accept());
  char big[4096] = {};
  int r = 0;
  for (int i = 0; i < 100 && r >= 0; ++i) r = SysSocketSend(c, big, sizeof big);
  EXPECT_EQ(r, -1);
  SysSocketClose(c);
}

}  // namespace
