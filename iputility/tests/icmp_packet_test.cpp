// The echo request's layout and the reply test, against datagrams laid out
// byte by byte here as a raw socket hands them over.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "iputility/icmp_packet.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// RFC 1071 as the RFC writes it: big-endian words, an odd byte padded with
// a zero after it, the complement of the folded sum; returned as the two
// bytes that go on the wire.
Bytes Rfc1071(const Bytes& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) sum += (uint32_t)b[i] << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  sum = ~sum & 0xFFFF;
  return {(uint8_t)(sum >> 8), (uint8_t)sum};
}

Bytes Stored(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }

TEST(InternetChecksum, TheRfcExampleAndOddLengths) {
  // RFC 1071, section 3: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2, checksum 220d.
  Bytes rfc = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ((Bytes{0x22, 0x0D}), Stored(InternetChecksum(rfc.data(), rfc.size())));
  // The last byte of an odd length counts as the low-order byte of a
  // little-endian word: on the wire it is padded with a zero after it.
  for (const Bytes& b : {Bytes{0xAB}, Bytes{0x01, 0x02, 0x03}, Bytes{0xFF, 0xFF, 0xFF}, Bytes{}})
    EXPECT_EQ(Rfc1071(b), Stored(InternetChecksum(b.data(), b.size()))) << b.size();
}

TEST(EchoRequest, Layout) {
  uint8_t out[128];
  const char* payload = ICMP_ECHO_PAYLOAD;
  size_t n = BuildEchoRequest(out, sizeof out, 0x0102, 0x0A0B, payload, strlen(payload));
  ASSERT_EQ(8 + strlen(payload), n);
  EXPECT_EQ(8, out[0]);
  EXPECT_EQ(0, out[1]);
  EXPECT_EQ((Bytes{0x02, 0x01, 0x0B, 0x0A}), Bytes(out + 4, out + 8));  // little-endian
  EXPECT_EQ(std::string(payload), std::string((char*)out + 8, n - 8));
  Bytes zeroed(out, out + n);
  zeroed[2] = zeroed[3] = 0;
  EXPECT_EQ(Rfc1071(zeroed), Bytes(out + 2, out + 4));
  EXPECT_EQ(0u, BuildEchoRequest(out, n - 1, 1, 1, payload, strlen(payload)));
}

// An IPv4 datagram with ICMP type/id/seq from source, `options` words of IP
// options, correct checksums unless broken.
Bytes Datagram(uint32_t source, uint8_t type, uint16_t id, uint16_t seq, int options = 0, uint8_t protocol = 1) {
  Bytes ip(20 + 4 * options, 0);
  ip[0] = (uint8_t)(0x40 | (5 + options));
  ip[8] = 64;
  ip[9] = protocol;
  for (int i = 0; i < 4; ++i) ip[12 + i] = (uint8_t)(source >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) ip[16 + i] = (uint8_t)(0xC0000201u >> (24 - 8 * i));
  for (int i = 20; i < (int)ip.size(); ++i) ip[i] = 1;  // NOP options
  Bytes icmp = {type, 0, 0, 0, (uint8_t)id, (uint8_t)(id >> 8), (uint8_t)seq, (uint8_t)(seq >> 8)};
  for (const char* p = ICMP_ECHO_PAYLOAD; *p; ++p) icmp.push_back((uint8_t)*p);
  Bytes sum = Rfc1071(icmp);
  icmp[2] = sum[0];
  icmp[3] = sum[1];
  Bytes d = ip;
  d.insert(d.end(), icmp.begin(), icmp.end());
  d[2] = (uint8_t)(d.size() >> 8);
  d[3] = (uint8_t)d.size();
  return d;
}

TEST(EchoReply, OnlyTheTargetsReplyToThisRequestCounts) {
  const uint32_t target = 0xC0000202u, other = 0x7F000014u;
  Bytes broken = Datagram(target, 0, 1, 1);
  broken.back() ^= 0x40;
  Bytes truncated = Datagram(target, 0, 1, 1);
  truncated.resize(20 + 7);
  Bytes notV4 = Datagram(target, 0, 1, 1);
  notV4[0] = 0x65;
  Bytes shortHeader = Datagram(target, 0, 1, 1);
  shortHeader[0] = 0x44;
  struct {
    const char* what;
    Bytes datagram;
    bool counts;
  } cases[] = {
      {"the reply", Datagram(target, 0, 1, 1), true},
      {"with 40 bytes of IP options", Datagram(target, 0, 1, 1, 10), true},
      {"our own request, seen on loopback", Datagram(target, 8, 1, 1), false},
      {"another sender's reply", Datagram(other, 0, 1, 1), false},
      {"another probe's identifier", Datagram(target, 0, 2, 1), false},
      {"another sequence number", Datagram(target, 0, 1, 2), false},
      {"destination unreachable from the target", Datagram(target, 3, 1, 1), false},
      {"not ICMP", Datagram(target, 0, 1, 1, 0, 17), false},
      {"bad checksum", broken, false},
      {"cut inside the ICMP header", truncated, false},
      {"not IPv4", notV4, false},
      {"header length under 20", shortHeader, false},
      {"empty", Bytes(), false},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.counts, IsEchoReplyFrom(c.datagram.data(), c.datagram.size(), target, 1, 1)) << c.what;
}

}  // namespace
