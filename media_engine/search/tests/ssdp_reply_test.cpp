// The request bytes and the reading of replies, against texts written by
// hand from the SSDP message layout.
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "media_engine/search/ssdp_search.h"

// Checks the request builder, the domain rules and the reply reader without sending anything.
// Reply puts datagrams together from a status line and header lines, and the table test runs
// variations of them through SsdpParseReply and compares the fields of accepted ones. Further
// tests cover over-long values, replies cut at each possible length, and the argument checks of
// the search interface. This target is shared by the tests and must agree with the target written
// out in kUsn and kSt.
static const char kTarget[] = "urn:zarvo-com:device:Camera:1";

TEST(SsdpRequest, ExactBytes) {
  char t[SSDP_TARGET_MAX];
  ASSERT_TRUE(SsdpSearchTarget("zarvo-com", t));
  EXPECT_STREQ(t, kTarget);
  char req[SSDP_REQUEST_MAX];
  size_t n = SsdpBuildRequest(t, req, sizeof req);
  // Building the string from n checks the returned length as well as the text: 115 bytes here,
  // without the zero.
  EXPECT_EQ(std::string(req, n),
            "M-SEARCH * HTTP/1.1\r\n"
            "Host: 239.255.255.250:1900\r\n"
            "Man: \"ssdp:discover\"\r\n"
            "ST: urn:zarvo-com:device:Camera:1\r\n"
            "MX: 3\r\n"
            "\r\n");
  EXPECT_EQ(SsdpBuildRequest(t, req, n), 0u);  // no room for the terminator
}

TEST(SsdpRequest, DomainSetting) {
  char t[SSDP_TARGET_MAX];
  // The longest domain makes a target of 4 + 63 + 16 characters and a zero, 84 bytes, which fits
  // in SSDP_TARGET_MAX.
  std::string longest(SSDP_DOMAIN_MAX, 'a');
  EXPECT_TRUE(SsdpSearchTarget(longest.c_str(), t));
  // A line break in the domain would start a new header line in the request, and a colon would add
  // a field to the target.
  for (const char* bad : {"", "a b", "a\r\nST: x", "a:b", "a/b"}) EXPECT_FALSE(SsdpDomainValid(bad)) << bad;
  EXPECT_FALSE(SsdpDomainValid((longest + "a").c_str()));
  EXPECT_FALSE(SsdpDomainValid(nullptr));
  // The setter validates before it copies, so this call leaves the process-wide domain unchanged.
  EXPECT_EQ(ZRVMME_IPCamSearchSetDomain("a\r\n"), ZM_ERR_INVALID_PARAM);
}

// A prefix of 24 characters, 12 hexadecimal digits, two colons and the target. The reader takes
// the digits at that fixed offset.
static const char kUsn[] = "USN: uuid:UPnP-VKTDevice-1_0-02A5C3000001::urn:zarvo-com:device:Camera:1\r\n";
static const char kSt[] = "ST: urn:zarvo-com:device:Camera:1\r\n";

// The status comes without its line end, while st, usn and rest bring their own. An empty st or
// usn leaves that header out, and the closing CR LF makes the blank line that ends the header.
// Cache-Control stands for a header the reader skips.
static std::string Reply(const std::string& status, const std::string& st, const std::string& usn,
                         const std::string& rest) {
  return status + "\r\nCache-Control: max-age=1800\r\n" + st + usn + rest + "\r\n";
}

// One row of the table. The defaults suit rejected rows, whose fields are not compared.
struct Case {
  const char* what;
  std::string text;
  bool accepted;
  const char* id = "";
  const char* name = "";
  const char* model = "";
  int guest = 0;
};

TEST(SsdpReply, AcceptanceTable) {
  const std::string ok = "HTTP/1.1 200 OK";
  const std::string nm = "Name: Gate\r\nModel: ZV-IPCAM\r\n";
  // An id of 11 fails because the twelfth character is a colon, and an id of 13 because a digit
  // stands where the two colons should be. Status 2000 fails as its fourth digit is not a space.
  // "Guest: 10" counts as 1 because one character is read. The name with a zero byte passes its
  // length, 13, so that the string is not cut at the zero.
  const Case cases[] = {
      {"good", Reply(ok, kSt, kUsn, nm), true, "02A5C3000001", "Gate", "ZV-IPCAM", 0},
      {"status without reason", Reply("HTTP/1.1 200", kSt, kUsn, nm), true, "02A5C3000001", "Gate", "ZV-IPCAM", 0},
      {"404", Reply("HTTP/1.1 404 Not Found", kSt, kUsn, nm), false},
      {"2000", Reply("HTTP/1.1 2000 OK", kSt, kUsn, nm), false},
      {"HTTP/1.0", Reply("HTTP/1.0 200 OK", kSt, kUsn, nm), false},
      {"no ST", Reply(ok, "", kUsn, nm), false},
      {"no USN", Reply(ok, kSt, "", nm), false},
      {"wrong ST", Reply(ok, "ST: urn:other:device:Camera:1\r\n", kUsn, nm), false},
      {"ST with a tail", Reply(ok, "ST: urn:zarvo-com:device:Camera:1 \r\n", kUsn, nm), false},
      {"ST: upnp:rootdevice", Reply(ok, "ST: upnp:rootdevice\r\n", kUsn, nm), false},
      {"wrong USN prefix",
       Reply(ok, kSt, "USN: uuid:UPnP-XXXDevice-1_0-02A5C3000001::urn:zarvo-com:device:Camera:1\r\n", nm), false},
      {"USN id of 11",
       Reply(ok, kSt, "USN: uuid:UPnP-VKTDevice-1_0-02A5C300000::urn:zarvo-com:device:Camera:1\r\n", nm), false},
      {"USN id of 13",
       Reply(ok, kSt, "USN: uuid:UPnP-VKTDevice-1_0-02A5C30000011::urn:zarvo-com:device:Camera:1\r\n", nm), false},
      {"USN id a path",
       Reply(ok, kSt, "USN: uuid:UPnP-VKTDevice-1_0-..\\..\\..\\..\\::urn:zarvo-com:device:Camera:1\r\n", nm), false},
      {"USN other target",
       Reply(ok, kSt, "USN: uuid:UPnP-VKTDevice-1_0-02A5C3000001::urn:other:device:Camera:1\r\n", nm), false},
      {"lower-case hex id",
       Reply(ok, kSt, "USN: uuid:UPnP-VKTDevice-1_0-02a5c3000001::urn:zarvo-com:device:Camera:1\r\n", ""), true,
       "02a5c3000001", "", "", 0},
      {"no name, model, guest", Reply(ok, kSt, kUsn, ""), true, "02A5C3000001", "", "", 0},
      {"Guest: 1", Reply(ok, kSt, kUsn, "Guest: 1\r\n"), true, "02A5C3000001", "", "", 1},
      {"Guest: 10", Reply(ok, kSt, kUsn, "Guest: 10\r\n"), true, "02A5C3000001", "", "", 1},
      {"Guest: 0", Reply(ok, kSt, kUsn, "Guest: 0\r\n"), true, "02A5C3000001", "", "", 0},
      {"Guest:1", Reply(ok, kSt, kUsn, "Guest:1\r\n"), true, "02A5C3000001", "", "", 0},
      {"Guest: empty", Reply(ok, kSt, kUsn, "Guest: \r\n"), true, "02A5C3000001", "", "", 0},
      {"name with a zero byte", Reply(ok, kSt, kUsn, std::string("Name: Ga\0te\r\n", 13)), true, "02A5C3000001", "Ga",
       "", 0},
      {"first name wins", Reply(ok, kSt, kUsn, "Name: A\r\nName: B\r\n"), true, "02A5C3000001", "A", "", 0},
      {"lines after the header are not read", Reply(ok, kSt, kUsn, "\r\nName: Body\r\n"), true, "02A5C3000001", "", "",
       0},
      {"empty", "", false},
      {"status line only", "HTTP/1.1 200 OK", false},
  };
  for (const Case& c : cases) {
    IPCamSearchResult r;
    // Filled with a non-zero pattern, so a field the reader failed to clear would show up in the
    // comparisons.
    memset(&r, 0x5A, sizeof r);
    bool got = SsdpParseReply((const uint8_t*)c.text.data(), c.text.size(), kTarget, &r);
    EXPECT_EQ(got, c.accepted) << c.what;
    // A rejected reply may leave a partly filled result, so its fields mean nothing.
    if (!got || !c.accepted) continue;
    EXPECT_STREQ(r.cameraId, c.id) << c.what;
    EXPECT_STREQ(r.name, c.name) << c.what;
    EXPECT_STREQ(r.model, c.model) << c.what;
    EXPECT_EQ(r.guest, c.guest) << c.what;
    // The reader leaves the address empty; the search thread fills it in from the datagram's
    // sender.
    EXPECT_STREQ(r.ip, "") << c.what;
  }
}

// Both values exceed the limit, so the copy keeps 99 characters and adds a zero. The reply is
// still accepted.
TEST(SsdpReply, LongValuesKeepTheirFirst99Characters) {
  std::string name(120, 'n'), model(300, 'm');
  std::string text = Reply("HTTP/1.1 200 OK", kSt, kUsn, "Name: " + name + "\r\nModel: " + model + "\r\n");
  IPCamSearchResult r;
  ASSERT_TRUE(SsdpParseReply((const uint8_t*)text.data(), text.size(), kTarget, &r));
  EXPECT_EQ(std::string(r.name), name.substr(0, 99));
  EXPECT_EQ(std::string(r.model), model.substr(0, 99));
}

// The datagram has no terminator: bytes past the received length are never
// read (ASan catches a read past the exact-size copy).
TEST(SsdpReply, ReadsOnlyTheReceivedLength) {
  // The name has no line end of its own, so Reply's closing CR LF ends it, and the resize below
  // removes just that.
  std::string text = Reply("HTTP/1.1 200 OK", kSt, kUsn, "Name: Gate");
  text.resize(text.size() - 2);  // the last line has no CR LF
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    // At cut 0 one byte is still allocated, though the length passed stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[cut ? cut : 1]);
    memcpy(exact.get(), text.data(), cut);
    IPCamSearchResult r;
    bool got = SsdpParseReply(exact.get(), cut, kTarget, &r);
    // Accepted once the USN line is whole.
    size_t usnEnd = text.find(kUsn) + strlen(kUsn) - 2;
    // usnEnd leaves out the line's CR LF, because a last line without one still counts. One byte
    // less cuts the target's final character and the USN no longer matches; one byte more leaves a
    // lone CR, which the reader drops.
    EXPECT_EQ(got, cut >= usnEnd) << cut;
    // Shorter cuts may end inside the name and give "Gat", so the name is checked at full length.
    if (got && cut == text.size()) {
      EXPECT_STREQ(r.name, "Gate");
    }
  }
}

// Argument checks of the interface, which need no network.
TEST(SsdpInterface, NullArguments) {
  IPCamSearchResult r;
  EXPECT_EQ(ZRVMME_IPCamSearchStart(nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_IPCamSearchStop(nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_IPCamSearchFree(nullptr), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_IPCamSearchGetFirst(nullptr, &r), ZM_ERR_INVALID_PARAM);
  EXPECT_EQ(ZRVMME_IPCamSearchGetNext(nullptr, &r), ZM_ERR_INVALID_PARAM);
  ZRVMME_Engine* e = nullptr;
  ASSERT_EQ(ZRVMME_Create(&e, nullptr, nullptr, nullptr), ZM_ERR_OK);
  // The null result is refused before the search state is looked at, so this is a parameter error
  // although no search was started.
  EXPECT_EQ(ZRVMME_IPCamSearchGetFirst(e, nullptr), ZM_ERR_INVALID_PARAM);
  // With valid arguments the missing search decides the answer.
  EXPECT_EQ(ZRVMME_IPCamSearchGetNext(e, &r), ZM_ERR_INVALID_STATE);
  ZRVMME_Destroy(e);
}
