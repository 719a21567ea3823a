// The browser's query schedule and record keeping, driven step by step with
// a test clock: what goes out when, and what the owner is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iputility/mdns_engine.h"
#include "mdns_test_util.h"

namespace {

using namespace mdnstest;

// What a query says, read by walking its bytes (no compression: the utility
// never compresses).
struct Query {
  size_t size = 0;
  std::string qname;
  int qtype = -1, qclass = -1, arcount = -1;
  std::vector<std::string> txt;
};

Query Decode(const Bytes& b) {
  Query q;
  q.size = b.size();
  if (b.size() < 12) return q;
  q.arcount = (b[10] << 8) | b[11];
  size_t p = 12;
  auto name = [&](std::string* out) {
    while (p < b.size() && b[p]) {
      if (!out->empty()) *out += '.';
      out->append((const char*)&b[p + 1], b[p]);
      p += 1 + b[p];
    }
    ++p;
  };
  name(&q.qname);
  q.qtype = (b[p] << 8) | b[p + 1];
  q.qclass = (b[p + 2] << 8) | b[p + 3];
  p += 4;
  if (q.arcount == 1) {
    std::string owner;
    name(&owner);
    EXPECT_EQ(q.qname, owner);
    EXPECT_EQ(Hex(Wire({"0010 0001 000003e8"})), Hex(Bytes(b.begin() + p, b.begin() + p + 8)));
    size_t rdlength = (b[p + 8] << 8) | b[p + 9];
    p += 10;
    EXPECT_EQ(b.size(), p + rdlength);
    for (size_t end = p + rdlength; p < end; p += 1 + b[p]) q.txt.push_back(std::string((const char*)&b[p + 1], b[p]));
  }
  return q;
}

struct Seen {
  DeviceRecord* record;
  std::string name, ip, mac;
  int matched, addressOnly;
};
std::vector<Seen> g_seen;

void OnDevice(DeviceRecord* r, int matched) {
  g_seen.push_back({r, r->instanceName, r->ipText, r->macText, matched, r->addressOnly});
}

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    b = CreateBrowser(OnDevice);
    ASSERT_NE(nullptr, b);
  }
  void TearDown() override {
    StopBrowser(b);
    FreeBrowser(b);
  }
  // The message of the send cycle at t; empty when the cycle receives.
  Bytes At(uint64_t t) {
    uint8_t buf[kMdnsBufferSize];
    int n = MdnsSendCycle(b, t, buf);
    return Bytes(buf, buf + n);
  }
  void Answer(const Bytes& msg, uint64_t t) { MdnsReceive(b, msg.data(), msg.size(), t); }
  // Through both browse phases; returns the time of the second browse.
  uint64_t PastBrowses(uint64_t t0) {
    EXPECT_EQ(41u, At(t0).size());
    EXPECT_EQ(41u, At(t0 + 991).size());
    return t0 + 991;
  }
  int Records() {
    int n = 0;
    for (DeviceRecord* r = b->head; r; r = r->next) ++n;
    return n;
  }
  MdnsBrowser* b = nullptr;
};

const char kMac[] = "02A5C3000001";
const std::string kCameraName = std::string("zarvo-") + kMac + ".local";

TEST_F(Schedule, BrowsesTwiceThenEvery20SecondsWhileNothingIsListed) {
  const uint64_t t0 = 5000;
  Query first = Decode(At(t0));
  EXPECT_EQ(41u, first.size);
  EXPECT_EQ(MDNS_SERVICE, first.qname);
  EXPECT_EQ(12, first.qtype);
  EXPECT_EQ(0x8001, first.qclass);
  EXPECT_TRUE(At(t0 + 1).empty());
  EXPECT_TRUE(At(t0 + 990).empty());
  Query second = Decode(At(t0 + 991));
  EXPECT_EQ(MDNS_SERVICE, second.qname);
  EXPECT_EQ(12, second.qtype);
  EXPECT_EQ(1, second.qclass);
  EXPECT_EQ(0, second.arcount);
  for (uint64_t t = t0 + 991 + 1000; t <= t0 + 991 + 20000; t += 1000) EXPECT_TRUE(At(t).empty()) << t;
  Query idle = Decode(At(t0 + 991 + 20001));
  EXPECT_EQ(MDNS_SERVICE, idle.qname);
  EXPECT_EQ(1, idle.qclass);
}

TEST_F(Schedule, FoundCameraIsAskedAfterASecondRetriedAfter60AndRefreshedAfter100) {
  const uint64_t t1 = PastBrowses(5000);
  Answer(kBrowseAnswer, t1 + 100);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ("Cam-01", g_seen[0].name);
  EXPECT_EQ(0, g_seen[0].matched);

  EXPECT_TRUE(At(t1 + 1000).empty());  // due 1000 ms after the answer
  Query ask = Decode(At(t1 + 1101));
  EXPECT_EQ(42u, ask.size);
  EXPECT_EQ(kCameraName, ask.qname);
  EXPECT_EQ(1, ask.qtype);
  EXPECT_EQ(1, ask.qclass);
  EXPECT_EQ(0, ask.arcount);

  // Unanswered: with a camera listed no browse goes out, and the camera is
  // asked again 60 s after the cycle that noticed the silence.
  const uint64_t noticed = t1 + 1101 + 991;
  EXPECT_TRUE(At(noticed).empty());
  for (uint64_t t = noticed + 1000; t <= noticed + 60000; t += 5000) EXPECT_TRUE(At(t).empty()) << t;
  EXPECT_TRUE(At(noticed + 60000).empty());
  const uint64_t retry = noticed + 60001;
  EXPECT_EQ(kCameraName, Decode(At(retry)).qname);

  // A full answer: asked again 100 s later, and never in between.
  Answer(FullAddressAnswer(kMac, Wire({"7f 00 00 14"}), "Cam-01"), retry + 10);
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(g_seen[0].record, g_seen[1].record);
  EXPECT_EQ(1, Records());
  for (uint64_t t = retry + 1000; t <= retry + 10 + 100000; t += 9000) EXPECT_TRUE(At(t).empty()) << t;
  EXPECT_EQ(kCameraName, Decode(At(retry + 10 + 100001)).qname);
}

TEST_F(Schedule, AssignmentGoesOutAtOnceAndTheEchoMatchesOnce) {
  const uint64_t t1 = PastBrowses(5000);
  Answer(kBrowseAnswer, t1 + 100);
  ASSERT_EQ(0, GenerateReplyKey(b));
  const std::string key = b->replyKey;
  ASSERT_GE(key.size(), 3u);

  // The serial as typed in the dialog, in lower case, finds the listed camera.
  ASSERT_EQ(0, QueueAssignment(b, kEid, "02a5c3000001", "", "255.255.255.0", "127.0.0.1"));
  EXPECT_EQ(1, Records());
  Query dhcp = Decode(At(t1 + 991));
  EXPECT_EQ(kCameraName, dhcp.qname);
  EXPECT_EQ(1, dhcp.qtype);
  EXPECT_EQ(1, dhcp.arcount);
  EXPECT_EQ((std::vector<std::string>{"DHCP", std::string("EID:") + kEid, "RK:" + key}), dhcp.txt);

  // Queued again (the worker does so every 3 s): static this time.
  ASSERT_EQ(0, QueueAssignment(b, kEid, kMac, "127.0.0.30", "255.255.255.0", "127.0.0.1"));
  Query fixed = Decode(At(t1 + 991 * 2));
  EXPECT_EQ((std::vector<std::string>{"IP:127.0.0.30", "SM:255.255.255.0", "GW:127.0.0.1", std::string("EID:") + kEid,
                                      "RK:" + key}),
            fixed.txt);

  const Bytes echo = FullAddressAnswer(kMac, Wire({"7f 00 00 1e"}), "Cam-01", key);
  Answer(echo, t1 + 991 * 2 + 50);
  Answer(echo, t1 + 991 * 2 + 60);
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ(1, g_seen[1].matched);
  EXPECT_EQ("127.0.0.30", g_seen[1].ip);
  EXPECT_EQ(0, g_seen[2].matched);  // the key was used up
  // The answer replaced the record: nothing is pending any more.
  Query after = Decode(At(t1 + 991 * 2 + 60 + 100001));
  EXPECT_EQ(kCameraName, after.qname);
  EXPECT_EQ(0, after.arcount);
}

TEST_F(Schedule, RefusedAssignmentMarksTheCameraAddressOnly) {
  const uint64_t t1 = PastBrowses(5000);
  Answer(kBrowseAnswer, t1 + 100);
  GenerateReplyKey(b);
  ASSERT_EQ(0, QueueAssignment(b, kEid, kMac, "127.0.0.30", "255.255.255.0", "127.0.0.1"));
  EXPECT_EQ(1, Decode(At(t1 + 991)).arcount);
  Answer(AddressOnlyAnswer(kMac, Wire({"7f 00 00 14"})), t1 + 1000);
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(1, g_seen[1].addressOnly);
  EXPECT_EQ(0, g_seen[1].matched);
  EXPECT_EQ(kMac, g_seen[1].mac);

  // Queueing again clears the mark when the assignment is sent.
  ASSERT_EQ(0, QueueAssignment(b, kEid, kMac, "127.0.0.30", "255.255.255.0", "127.0.0.1"));
  EXPECT_EQ(1, Decode(At(t1 + 991 * 2)).arcount);
  EXPECT_EQ(0, b->head->addressOnly);

  // An address record of a camera nobody listed, and a PTR answer without
  // additionals, reach nobody.
  Answer(AddressOnlyAnswer("02A5C30000AA", Wire({"7f 00 00 15"})), t1 + 2000);
  Msg bare(1, 0);
  bare.Record(MDNS_SERVICE, kMdnsTypePtr, Wire({"01", "=X", "c0 0c"}));
  Answer(bare.b, t1 + 2000);
  EXPECT_EQ(2u, g_seen.size());
  EXPECT_EQ(1, Records());
}

TEST_F(Schedule, LowerCaseSerialOfAnUnlistedCameraIsReplacedByItsAnswer) {
  const uint64_t t1 = PastBrowses(5000);
  GenerateReplyKey(b);
  ASSERT_EQ(0, QueueAssignment(b, kEid, "02a5c3000001", "127.0.0.30", "255.255.255.0", "127.0.0.1"));
  Query q = Decode(At(t1 + 991));
  EXPECT_EQ(kCameraName, q.qname);
  EXPECT_EQ(1, q.arcount);
  Answer(kBrowseAnswer, t1 + 1000);
  EXPECT_EQ(1, Records());
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(b->head, g_seen[0].record);
  EXPECT_EQ(0, b->head->assignmentPending);
  EXPECT_NE(0u, b->head->firstSeen);
}

TEST_F(Schedule, CancelledAssignmentIsNotSentAgain) {
  const uint64_t t1 = PastBrowses(5000);
  Answer(kBrowseAnswer, t1 + 100);
  GenerateReplyKey(b);
  ASSERT_EQ(0, QueueAssignment(b, kEid, kMac, "", "", ""));
  EXPECT_EQ(1, Decode(At(t1 + 991)).arcount);
  ASSERT_EQ(0, CancelAssignment(b));
  EXPECT_STREQ("", b->replyKey);
  EXPECT_STREQ("", b->head->credentialBlock);
  // The unanswered camera is asked again after 60 s, without the assignment.
  EXPECT_TRUE(At(t1 + 991 * 2).empty());
  Query q = Decode(At(t1 + 991 * 2 + 60001));
  EXPECT_EQ(kCameraName, q.qname);
  EXPECT_EQ(0, q.arcount);
}

TEST_F(Schedule, StopEmptiesTheListAndBrowsingStartsAnew) {
  const uint64_t t1 = PastBrowses(5000);
  Answer(kBrowseAnswer, t1 + 100);
  QueueAssignment(b, kEid, "02A5C30000BB", "127.0.0.31", "255.255.255.0", "127.0.0.1");
  EXPECT_EQ(2, Records());
  ASSERT_EQ(0, StopBrowser(b));
  EXPECT_EQ(0, Records());
  Query q = Decode(At(t1 + 5000));
  EXPECT_EQ(41u, q.size);
  EXPECT_EQ(0x8001, q.qclass);
}

TEST_F(Schedule, UnsentMessageIsOfferedAgainAtOnce) {
  const Bytes first = At(5000);
  MdnsKeepUnsent(b, first.data(), (int)first.size());
  EXPECT_EQ(Hex(first), Hex(At(5001)));
  EXPECT_TRUE(At(5002).empty());
}

TEST(MdnsInterface, MissingArgumentsAreRefused) {
  EXPECT_EQ(1, StartBrowser(nullptr));
  EXPECT_EQ(1, StopBrowser(nullptr));
  EXPECT_EQ(1, GenerateReplyKey(nullptr));
  EXPECT_EQ(1, CancelAssignment(nullptr));
  EXPECT_EQ(1, QueueAssignment(nullptr, kEid, kMac, "", "", ""));
  MdnsBrowser* b = CreateBrowser(nullptr);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(1, QueueAssignment(b, nullptr, kMac, "", "", ""));
  EXPECT_EQ(1, QueueAssignment(b, kEid, nullptr, "", "", ""));
  EXPECT_EQ(1, QueueAssignment(b, kEid, "", "", "", ""));
  // Absent address texts count as empty.
  EXPECT_EQ(0, QueueAssignment(b, kEid, kMac, nullptr, nullptr, nullptr));
  // Answers without a callback are kept all the same.
  MdnsReceive(b, kBrowseAnswer.data(), kBrowseAnswer.size(), 100);
  EXPECT_STREQ("Cam-01", b->head->instanceName);
  EXPECT_EQ(nullptr, b->head->next);
  StopBrowser(b);
  FreeBrowser(b);
  FreeBrowser(nullptr);
}

}  // namespace
