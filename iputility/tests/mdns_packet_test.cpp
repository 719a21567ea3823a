// The utility's multicast DNS messages against byte layouts written out by
// hand from the message format, and the answer reader against a camera's
// captured-style answer and hostile variants of it.
#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "iputility/mdns_packet.h"
#include "mdns_test_util.h"

namespace {

using namespace mdnstest;

// The first query is 41 bytes: a 12-byte header, 13 + 5 + 6 + 1 for the three labels and the
// terminator, then 4 for type and class. The class therefore starts at offset 39, and its top bit
// asks for a unicast response.
TEST(MdnsQuery, BrowseQueriesMatchTheirLayouts) {
  const Bytes first =
      Wire({"0000 0000 0001 0000 0000 0000", "0c", "=_zarvo-ipcam", "04", "=_tcp", "05", "=local", "00", "000c 8001"});
  uint8_t buf[1500];
  ASSERT_EQ(41, BuildBrowseQuery(buf));
  EXPECT_EQ(Hex(first), Hex(Bytes(buf, buf + 41)));

  Bytes plain = first;
  plain[39] = 0x00;  // QCLASS IN without the unicast-response bit
  // A null MAC and an empty one both select the browse question. Without a record to assign, the
  // reply key passed in the second call leaves no trace in the message.
  int n = BuildDeviceQuery(buf, sizeof buf, nullptr, nullptr, nullptr);
  EXPECT_EQ(Hex(plain), Hex(Bytes(buf, buf + n)));
  n = BuildDeviceQuery(buf, sizeof buf, "", nullptr, "key");
  EXPECT_EQ(Hex(plain), Hex(Bytes(buf, buf + n)));
}

TEST(MdnsQuery, AddressQueriesMatchTheirLayouts) {
  // With a MAC the question becomes type A for the host name built from it, and the class has no
  // unicast-response bit. The name label is 6 + 12 = 18 characters, hence the length byte 12 in
  // hexadecimal.
  const Bytes plain =
      Wire({"0000 0000 0001 0000 0000 0000", "12", "=zarvo-02A5C3000001", "05", "=local", "00", "0001 0001"});

  DeviceRecord a;
  memset(&a, 0, sizeof a);
  strcpy(a.credentialBlock, kEid);
  strcpy(a.newIp, "127.0.0.30");
  strcpy(a.newMask, "255.255.255.0");
  strcpy(a.newGateway, "127.0.0.1");

  // The TXT record repeats the question's name in full instead of pointing back to it. Its data
  // length 0064 is 100: the strings take 13, 16, 12, 48 and 6 bytes, and each has a length byte in
  // front. Changing any value in the record above means recomputing both that string's length byte
  // and this total.
  const Bytes staticQuery = Wire({"0000 0000 0001 0000 0000 0001",
                                  "12",
                                  "=zarvo-02A5C3000001",
                                  "05",
                                  "=local",
                                  "00",
                                  "0001 0001",
                                  "12",
                                  "=zarvo-02A5C3000001",
                                  "05",
                                  "=local",
                                  "00",
                                  "0010 0001 000003e8 0064",
                                  "0d",
                                  "=IP:127.0.0.30",
                                  "10",
                                  "=SM:255.255.255.0",
                                  "0c",
                                  "=GW:127.0.0.1",
                                  "30",
                                  "=EID:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                  "06",
                                  "=RK:Ab3"});
  // DHCP replaces the IP, SM and GW strings by a single word, while EID and RK stay. The data
  // length is 5 + 49 + 7 = 61, or 003d.
  const Bytes dhcpQuery =
      Wire({"0000 0000 0001 0000 0000 0001", "12", "=zarvo-02A5C3000001", "05", "=local", "00", "0001 0001", "12",
            "=zarvo-02A5C3000001", "05", "=local", "00", "0010 0001 000003e8 003d", "04", "=DHCP", "30",
            "=EID:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "06", "=RK:Ab3"});
  ASSERT_EQ(42u, plain.size());

  uint8_t buf[1500];
  // Not pending: the address query alone, whatever the record holds.
  int n = BuildDeviceQuery(buf, sizeof buf, "02A5C3000001", &a, "Ab3");
  // The record is filled in but memset left assignmentPending at 0, and that flag alone decides
  // whether the TXT record is appended.
  EXPECT_EQ(Hex(plain), Hex(Bytes(buf, buf + n)));

  a.assignmentPending = 1;
  n = BuildDeviceQuery(buf, sizeof buf, "02A5C3000001", &a, "Ab3");
  EXPECT_EQ(Hex(staticQuery), Hex(Bytes(buf, buf + n)));

  // An empty newIp is what selects DHCP. The mask and gateway are still set in the record, so this
  // also checks that they are not sent on their own.
  a.newIp[0] = 0;  // DHCP
  n = BuildDeviceQuery(buf, sizeof buf, "02A5C3000001", &a, "Ab3");
  EXPECT_EQ(Hex(dhcpQuery), Hex(Bytes(buf, buf + n)));

  // A buffer too small is refused, not overrun.
  EXPECT_EQ(0, BuildDeviceQuery(buf, dhcpQuery.size() - 1, "02A5C3000001", &a, "Ab3"));
}

TEST(MdnsAnswer, BrowseAnswerGivesTheCamera) {
  // Later tests patch this sample at fixed offsets and pad it by 1001 - 193 bytes, so a change of
  // its length has to stop here first.
  ASSERT_EQ(193u, kBrowseAnswer.size());
  Parsed p = Parse(kBrowseAnswer);
  ASSERT_EQ(kParseOk, p.rc);
  EXPECT_STREQ("Cam-01", p.rec.instanceName);
  EXPECT_STREQ("02A5C3000001", p.rec.macText);
  EXPECT_STREQ("127.0.0.20", p.rec.ipText);
  EXPECT_STREQ("1.02.03", p.rec.firmware);
  EXPECT_EQ(0, p.rec.dhcp);
  EXPECT_EQ(80, p.rec.httpPort);
  // The sample carries no reply key, and the field is expected to be an empty text.
  EXPECT_STREQ("", p.rec.replyKey);
  EXPECT_EQ(kMdnsTypePtr, p.info.answerType);
  EXPECT_EQ(3, p.info.additionalCount);

  Bytes other = kBrowseAnswer;
  // Ports are stored high byte first: 1f 90 is 0x1F90, or 8080.
  other[kSrvPort] = 0x1f, other[kSrvPort + 1] = 0x90;  // the web server on 8080
  EXPECT_EQ(8080, Parse(other).rec.httpPort);
  other[kSrvPort] = 0, other[kSrvPort + 1] = 0;  // a port of 0 means the default
  EXPECT_EQ(80, Parse(other).rec.httpPort);
}

TEST(MdnsAnswer, AddressAnswersGiveTheCamera) {
  // The refresh answer of a camera in DHCP mode, echoing a reply key, with the
  // optional fourth SRV; the camera spells its name as it was asked, in lower
  // case, and the MAC taken from it is upper case.
  // The second A record lies beyond the four counted and is not read.
  Msg four(1, 4);
  four.Record("zarvo-02a5c30000ff.local", kMdnsTypeA, Wire({"7f 00 00 1e"}));
  // The TXT keys are given in mixed case, and "DHCP=Yes" has to yield dhcp 1. The unknown key and
  // the empty string at the end must be skipped without refusing the answer.
  four.Record("Lobby._zarvo-ipcam._tcp.local", kMdnsTypeTxt,
              Msg::Txt({"mac=02a5c30000ff", "DHCP=Yes", "FW=2.00", "RK=Ab3", "other=1", ""}));
  // Only the port of the _http._tcp record may reach httpPort. The next record has the same type
  // but another service, and its 50001 must not replace 8081.
  four.Record("Lobby._http._tcp.local", kMdnsTypeSrv, Msg::Srv(8081, "zarvo-02a5c30000ff.local"));
  four.Record("Lobby._zarvo-ipcam._tcp.local", kMdnsTypeSrv, Msg::Srv(50001, "zarvo-02a5c30000ff.local"));
  four.Record("zarvo-02a5c30000ff.local", kMdnsTypeA, Wire({"7f 00 00 1f"}));

  Parsed p = Parse(four.b);
  ASSERT_EQ(kParseOk, p.rc);
  EXPECT_STREQ("Lobby", p.rec.instanceName);
  EXPECT_STREQ("02A5C30000FF", p.rec.macText);
  EXPECT_STREQ("127.0.0.31", p.rec.ipText);
  EXPECT_STREQ("2.00", p.rec.firmware);
  EXPECT_STREQ("Ab3", p.rec.replyKey);
  EXPECT_EQ(1, p.rec.dhcp);
  EXPECT_EQ(8081, p.rec.httpPort);
  EXPECT_EQ(kMdnsTypeA, p.info.answerType);
  EXPECT_EQ(4, p.info.additionalCount);

  // A refused assignment: the address record alone.
  Msg bare(1, 0);
  // With no TXT record present, the host name is the sole source of the MAC.
  bare.Record("zarvo-02A5C30000FF.local", kMdnsTypeA, Wire({"7f 00 00 1e"}));
  p = Parse(bare.b);
  ASSERT_EQ(kParseOk, p.rc);
  EXPECT_STREQ("02A5C30000FF", p.rec.macText);
  EXPECT_STREQ("127.0.0.30", p.rec.ipText);
  EXPECT_EQ(0, p.info.additionalCount);
}

// One damage done to the valid browse answer: bytes overwrite the sample from offset on, and
// expected is the parse code that must result. The codes differ by stage, so a case also shows
// which check caught it.
struct BadCase {
  const char* what;
  int offset;  // -1: append instead
  Bytes bytes;
  int expected;
};

// The offsets follow from the layout: the answer name starts at 12 and takes 25 bytes, so its type
// is at 37, its class at 39 and its data length at 45. A pointer c0 19 leads to offset 25, the
// "_tcp" label, and so yields a name that skips the service label. A data length of 7 covers just
// the label "Cam-01" and leaves the pointer after it outside.
TEST(MdnsAnswer, HostileOrForeignAnswersAreRefused) {
  const BadCase cases[] = {
      {"ID not 0", 0, Wire({"00 07"}), kParseBadId},
      {"not authoritative", 2, Wire({"80 00"}), kParseBadFlags},
      {"our own query", 2, Wire({"00 00"}), kParseBadFlags},
      {"a question", 4, Wire({"00 01"}), kParseBadQuestionCount},
      {"two answers", 6, Wire({"00 02"}), kParseBadAnswerCount},
      {"an authority record", 8, Wire({"00 01"}), kParseBadAuthorityCount},
      {"two additionals", 10, Wire({"00 02"}), kParseBadAdditionalCount},
      {"five additionals", 10, Wire({"00 05"}), kParseBadAdditionalCount},
      {"answer name points at itself", kAnswerName, Wire({"c0 0c"}), kParseBadAnswer},
      {"answer name points forward", kAnswerName, Wire({"c0 40"}), kParseBadAnswer},
      // "_zarvo-ipcam" "_tcp" then a pointer back to the first label: each
      // hop is backwards, yet the name never ends.
      {"pointer loop through earlier labels", kAnswerName + 18, Wire({"c0 0c"}), kParseBadAnswer},
      {"answer data past the datagram", 45, Wire({"01 00"}), kParseBadAnswer},
      {"PTR target outside the service", kPtrTargetPointer, Wire({"c0 19"}), kParseBadPtrTarget},
      {"PTR target past its data", 45, Wire({"00 07"}), kParseBadPtrTarget},
      {"answer type CNAME", 37, Wire({"00 05"}), kParseBadAnswerType},
      {"answer class CH", 39, Wire({"00 03"}), kParseBadAnswerClass},
      {"A record of 2 bytes", kARdLength, Wire({"00 02"}), kParseBadAdditional},
      {"TXT string past its data", kTxtRdLength, Wire({"00 22"}), kParseBadAdditional},
      {"TXT data past the datagram", kTxtRdLength, Wire({"00 ff"}), kParseBadAdditional},
      {"SRV data too short", 183, Wire({"00 06"}), kParseBadSrvTarget},
      {"SRV target points forward", 191, Wire({"c0 c0"}), kParseBadSrvTarget},
      {"additional type AAAA", 105, Wire({"00 1c"}), kParseBadAdditionalType},
      {"no MAC", 119, Wire({"=MAC="}), kParseNoMac},
      {"short MAC", 115, Wire({"0f"}), kParseBadAdditional},
      {"over 1000 bytes", -1, Bytes(1001 - 193, 0), kParseBadSize},
  };
  for (const BadCase& c : cases) {
    // Each case starts from a fresh copy, so damage never adds up. An overwriting case must fit
    // within the sample, since memcpy does not grow the vector.
    Bytes b = kBrowseAnswer;
    if (c.offset < 0)
      b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    else
      memcpy(&b[c.offset], c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.expected, Parse(b).rc) << c.what;
  }

  // Up to 1000 bytes the tail after the records is ignored.
  Bytes padded = kBrowseAnswer;
  // Exactly 1000 bytes are still accepted, while the last case in the table, at 1001, is refused
  // for its size.
  padded.resize(1000, 0);
  EXPECT_EQ(kParseOk, Parse(padded).rc);

  // Every truncation of the answer is refused, none read past the end (the
  // copy is exactly as long as the truncated datagram, for the sanitizers).
  for (size_t n = 0; n < kBrowseAnswer.size(); ++n) {
    Bytes cut(kBrowseAnswer.begin(), kBrowseAnswer.begin() + n);
    EXPECT_NE(kParseOk, Parse(cut).rc) << "length " << n;
  }
}

// Both possible sources, the host name and the TXT string, spell the same 11 digits, so neither
// can supply a MAC in place of the other. Everything else is valid, which is why kParseNoMac is
// expected and not a record error.
TEST(MdnsAnswer, TxtWithAShortMacIsNotACamera) {
  // A well-formed TXT whose MAC has 11 digits: the answer is read but refused.
  Msg m(1, 3);
  // The answer's name begins right after the 12-byte header, so c0 0c refers to it and the target
  // reads "X._zarvo-ipcam._tcp.local".
  m.Record("_zarvo-ipcam._tcp.local", kMdnsTypePtr, Wire({"01", "=X", "c0 0c"}));
  m.Record("zarvo-02A5C300000.local", kMdnsTypeA, Wire({"7f 00 00 1e"}));
  m.Record("X._zarvo-ipcam._tcp.local", kMdnsTypeTxt, Msg::Txt({"mac=02A5C300000", "DHCP=N"}));
  m.Record("X._http._tcp.local", kMdnsTypeSrv, Msg::Srv(80, "zarvo-02A5C300000.local"));
  EXPECT_EQ(kParseNoMac, Parse(m.b).rc);
}

// One name to read from msg at offset start. The value end is where the offset must stand
// afterwards: behind the name as it lies in the message, so directly after the two bytes of a
// pointer and not where the pointer led. When rc is -1, text and end are not compared.
struct NameCase {
  const char* what;
  Bytes msg;
  size_t start;
  int rc;
  const char* text;
  size_t end;
};

// A label as it lies in a message: a length byte, then n times the same character. Callers keep n
// at 63 or less, because the two top bits of the length byte mark a pointer.
Bytes Label(size_t n, char c) {
  Bytes b(1, (uint8_t)n);
  b.insert(b.end(), n, (uint8_t)c);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MdnsName, ReaderIsBoundedAndLoopProof) {
  const Bytes zero = Wire({"00"});
  // 49 labels of one letter: 98 characters of text in 99 bytes.
  Bytes fits;
  // Each round adds a length byte and a letter, so with the terminator the name takes 99 bytes.
  // Its text is 49 letters with 48 dots between them.
  for (int i = 0; i < 49; ++i) fits = Cat({fits, Label(1, 'a' + i % 26)});
  fits = Cat({fits, zero});
  std::string fitsText;
  for (int i = 0; i < 49; ++i) fitsText += std::string(i ? "." : "") + (char)('a' + i % 26);
  // 100 bytes of message spell at most 98 characters; 99 and more are
  // reached only through pointers.
  const Bytes full = Cat({Label(63, 'x'), Label(34, 'y'), zero});
  const std::string fullText = std::string(63, 'x') + "." + std::string(34, 'y');
  // The long name fills bytes 0 to 98, and reading starts at 99 with the label "z" and a pointer
  // to 0. The text is 2 + 63 + 1 + 33 = 99 characters, and the offset ends at 103, after the
  // pointer.
  const Bytes ninetyNine = Cat({Label(63, 'x'), Label(33, 'y'), zero, Label(1, 'z'), Wire({"c0 00"})});
  const std::string ninetyNineText = "z." + std::string(63, 'x') + "." + std::string(33, 'y');
  // One more "y" gives 100 characters, which must fail. Compare the table's inline name of 102
  // bytes: that one succeeds with an empty text and an offset behind it, so a reader can go on to
  // the next field.
  const Bytes hundred = Cat({Label(63, 'x'), Label(34, 'y'), zero, Label(1, 'z'), Wire({"c0 00"})});
  const NameCase cases[] = {
      {"plain", Cat({Label(3, 'a'), Label(5, 'b'), zero}), 0, 0, "aaa.bbbbb", 11},
      {"root", zero, 0, 0, "", 1},
      {"pointer to an earlier suffix", Cat({Label(2, 'a'), zero, Label(1, 'b'), Wire({"c0 00"})}), 4, 0, "b.aa", 8},
      {"pointer to a pointer", Cat({Label(1, 'a'), zero, Wire({"c0 00 c0 03"})}), 5, 0, "a", 7},
      {"49 labels", fits, 0, 0, fitsText.c_str(), 99},
      {"98 characters in 100 bytes", full, 0, 0, fullText.c_str(), 100},
      {"99 characters through a pointer", ninetyNine, 99, 0, ninetyNineText.c_str(), 103},
      {"over 100 bytes is passed over", Cat({Label(63, 'x'), Label(36, 'y'), zero}), 0, 0, "", 102},
      {"100 characters through a pointer", hundred, 100, -1, nullptr, 100},
      {"self pointer", Wire({"c0 00"}), 0, -1, nullptr, 0},
      {"forward pointer", Cat({Wire({"c0 02"}), zero}), 0, -1, nullptr, 0},
      {"second pointer at the first", Cat({Label(1, 'a'), Wire({"c0 00"})}), 0, -1, nullptr, 0},
      {"label past the end", Label(5, 'a'), 0, -1, nullptr, 0},
      {"label without terminator", Cat({Label(2, 'a')}), 0, -1, nullptr, 0},
      {"half a pointer", Cat({Label(1, 'a'), Wire({"c0"})}), 0, -1, nullptr, 0},
      {"start past the end", zero, 1, -1, nullptr, 1},
      {"0x40 and 0x80 also point", Cat({Label(1, 'a'), zero, Wire({"40 00 80 03"})}), 5, 0, "a", 7},
  };
  for (const NameCase& c : cases) {
    char text[kMdnsMaxNameText + 1];
    // The filler contains no zero byte, so a text the reader forgot to terminate cannot pass by
    // luck.
    memset(text, '#', sizeof text);
    size_t off = c.start;
    int rc = ReadDnsName(c.msg.data(), c.msg.size(), &off, text);
    EXPECT_EQ(c.rc, rc) << c.what;
    // After a failure only the return code is compared. The same skip applies when a name expected
    // to fail was read, as that case has no text to compare with.
    if (rc != 0 || c.rc != 0) continue;
    if (c.text) {
      EXPECT_STREQ(c.text, text) << c.what;
    }
    EXPECT_LT(strlen(text), sizeof text) << c.what;
    EXPECT_EQ(c.end, off) << c.what;
  }
}

// Keys have 3 to 20 characters, so the buffer needs 21 bytes with the terminator and lengths needs
// the indexes 0 to 20.
TEST(MdnsReplyKey, KeysAreShortAlphanumericTexts) {
  int lengths[21] = {0};
  for (uint32_t seed = 1; seed < 400; ++seed) {
    char key[21];
    memset(key, '#', sizeof key);
    MakeReplyKey(key, seed);
    // Without a terminator strnlen returns 21, and the ASSERT below then ends the test before that
    // value is used as an index into lengths.
    size_t n = strnlen(key, sizeof key);
    ASSERT_LT(n, sizeof key);
    ASSERT_GE(n, 3u);
    ++lengths[n];
    for (size_t i = 0; i < n; ++i)
      ASSERT_TRUE((key[i] >= '0' && key[i] <= '9') || (key[i] >= 'a' && key[i] <= 'z') ||
                  (key[i] >= 'A' && key[i] <= 'Z'))
          << key;
  }
  // Both ends of the range must turn up among the 399 seeds, which shows that the length varies
  // with the seed and reaches its limits.
  EXPECT_GT(lengths[3], 0);
  EXPECT_GT(lengths[20], 0);
}

}  // namespace
