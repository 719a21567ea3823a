// A network test must see only its own namespace: loopback carries the
// multicast route, and a datagram sent to a group comes back over loopback.
#include <gtest/gtest.h>
#ifndef LUMIVEX_WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
// Lets the test body use the Winsock names on both platforms.
#define closesocket close
typedef int SOCKET;
#endif
#include <cstring>

TEST(NetNamespace, MulticastLoopsBackOnLoopback) {
#ifdef LUMIVEX_WIN32
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
#endif
  SOCKET rx = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
  int one = 1;
  setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(45999);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // The bind and the group join below must both precede the send, since a datagram arriving before
  // them would be dropped rather than queued for recv.
  ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ip_mreq m{};
  m.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
  m.imr_interface.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m), sizeof m), 0);
  in_addr ifc{};
  ifc.s_addr = inet_addr("127.0.0.1");
  // Membership on rx governs reception only; the outgoing interface is a separate setting of tx,
  // without which the routing table would choose it.
  setsockopt(tx, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&ifc), sizeof ifc);
  // Keeps the family and port rx is bound to; only the address changes to the group.
  sockaddr_in g = a;
  g.sin_addr.s_addr = inet_addr("239.255.255.250");
  const char msg[] = "hello";
  // sizeof counts the terminating NUL, so 6 bytes travel and buf holds a complete string.
  ASSERT_EQ(sendto(tx, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&g), sizeof g), (int)sizeof msg);
  char buf[16] = {};
  ASSERT_EQ(recv(rx, buf, sizeof buf, 0), (int)sizeof msg);
  EXPECT_STREQ(buf, "hello");
  closesocket(rx);
  closesocket(tx);
}
