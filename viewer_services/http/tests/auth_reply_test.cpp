// The URL, the key check and the reading of replies, against byte fixtures
// written from the HTTP/1.1 message layout; every reply is also fed cut at
// every byte and one byte at a time, as TCP may deliver it.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer_services/http/auth_http_client.h"

// Checks the URL parser, the key rule and the reply reader without a socket or a thread. The
// parser and the reader run from tables of input and expected outcome, and a failing row names
// itself in the message. Reply rows pass through a helper that feeds a fresh reader piece by piece
// and signals the close if no piece was decisive. The result for the uncut reply then serves as
// the reference for the same bytes cut differently. The last test drives the reader directly,
// since it keeps feeding one reader and questions it again after its decision.
TEST(ParseHttpUrl, Table) {
  struct Row {
    const char* url;
    int ok;
    // Refused URLs keep these defaults, which are never compared.
    const char* host = "";
    int port = 0;
    const char* path = "";
  } rows[] = {
      {"http://127.0.0.20:8080/zarvoview_auth.cgi", 1, "127.0.0.20", 8080, "/zarvoview_auth.cgi"},
      {"http://camera", 1, "camera", 80, "/"},
      {"http://camera/", 1, "camera", 80, "/"},
      {"http://10.1.2.3:1/a/b?c=d", 1, "10.1.2.3", 1, "/a/b?c=d"},
      {"http://h:65535", 1, "h", 65535, "/"},
      {"http://h:/x", 0},
      {"http://h:", 0},
      {"http://h:0/", 0},
      {"http://h:65536/", 0},
      {"http://h:99999999999/", 0},
      {"http://h:4294967376/", 0},  // 2^32 + 80 must not wrap to 80
      {"http://h:8o/", 0},
      {"http://h:-1/", 0},
      {"http://:80/", 0},
      {"http:///x", 0},
      {"https://h/", 0},
      {"HTTP://h/", 0},
      {"ftp://h/", 0},
      {"http://h/a b", 0},
      {"http://h\r\nX: y/", 0},
      {"http://h/\x7f", 0},
  };
  for (const Row& r : rows) {
    char host[AUTH_URL_MAX], path[AUTH_PATH_MAX];
    uint16_t port = 0;
    ASSERT_EQ(ParseHttpUrl(r.url, host, &port, path), r.ok) << r.url;
    // The parser writes its outputs only after all its checks have passed, so after a refusal host
    // and path are still uninitialised here.
    if (!r.ok) continue;
    EXPECT_STREQ(host, r.host) << r.url;
    EXPECT_EQ(port, r.port) << r.url;
    EXPECT_STREQ(path, r.path) << r.url;
  }
  char host[AUTH_URL_MAX], path[AUTH_PATH_MAX];
  uint16_t port;
  // The prefix has 9 characters, so 250 more make 259, the longest URL accepted; the extra 'p'
  // below makes 260, which is AUTH_URL_MAX and refused.
  std::string longest = "http://h/" + std::string(AUTH_URL_MAX - 10, 'p');
  EXPECT_EQ(ParseHttpUrl(longest.c_str(), host, &port, path), 1);
  EXPECT_EQ(ParseHttpUrl((longest + "p").c_str(), host, &port, path), 0);
  EXPECT_EQ(ParseHttpUrl(nullptr, host, &port, path), 0);
}

TEST(AuthKey, OnlyKeyCharacters) {
  EXPECT_TRUE(AuthKeyValid("0123456789ABCDEF-abcdef-0123456789AB"));
  // Only the first 36 characters are judged, so the space after them does no harm.
  EXPECT_TRUE(AuthKeyValid("0123456789ABCDEF-abcdef-0123456789AB and more"));
  EXPECT_FALSE(AuthKeyValid("0123456789ABCDEF-abcdef-0123456789A"));  // 35
  EXPECT_FALSE(AuthKeyValid("0123456789ABCDEF@abcdef-0123456789AB"));
  EXPECT_FALSE(AuthKeyValid("0123456789ABCDEF-abcdef:0123456789AB"));
  EXPECT_FALSE(AuthKeyValid("0123456789ABCDEF-abcdef-01234567/9AB"));
  EXPECT_FALSE(AuthKeyValid("0123456789ABCDEF-abcdef-0123456789A\n"));
  EXPECT_FALSE(AuthKeyValid(""));
  EXPECT_FALSE(AuthKeyValid(nullptr));
  // Every byte value at one place: the stream's key rule, printable ASCII but
  // '@', '/' and ':'.
  for (int c = 1; c < 256; ++c) {
    std::string key = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // Index 20 lies within the 36 characters judged. The loop starts at 1 because a zero here
    // would end the text instead of testing a character.
    key[20] = (char)c;
    bool want = c > 0x20 && c < 0x7F && c != '@' && c != '/' && c != ':';
    EXPECT_EQ(AuthKeyValid(key.c_str()), want) << c;
  }
  // Exactly 36 characters, so each punctuation mark is really examined.
  EXPECT_TRUE(AuthKeyValid("!\"#$%&'()*+,-.;<=>?[\\]^_`{|}~AbCdEfG"));
  // Also 36 characters long: the CR at index 33 refuses it, not its length.
  EXPECT_FALSE(AuthKeyValid("6F9619FF-8B86-D011-B42D-00C04FC96\r\nX"));
}

static const char kKey[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Feeds the pieces, then the close; the status and text the reader ends with.
static std::pair<int, std::string> Read(const std::vector<std::string>& pieces) {
  AuthReply r;
  AuthReplyInit(&r);
  for (const std::string& p : pieces) {
    int d = AuthReplyFeed(&r, (const uint8_t*)p.data(), p.size());
    // A feed can decide only 3 or 6, which carry no text. Success has to wait for the close,
    // because a refusal may still follow a valid key.
    if (d >= 0) return {d, ""};
  }
  int s = AuthReplyClosed(&r);
  return {s, s == AUTH_HTTP_OK ? std::string(r.text) : std::string()};
}

TEST(AuthReply, Table) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
  struct Row {
    const char* what;
    // A std::string keeps its length, so the row with a zero byte in the key reaches the reader
    // whole.
    std::string bytes;
    int status;
    std::string text;
  } rows[] = {
      {"key", ok + kKey, 0, kKey},
      {"key and CR LF", ok + kKey + "\r\n", 0, std::string(kKey) + "\r\n"},
      {"no header lines", std::string("HTTP/1.1 200 OK\r\n\r\n") + kKey, 0, kKey},
      {"HTTP/1.0", std::string("HTTP/1.0 200 OK\r\n\r\n") + kKey, 0, kKey},
      {"long body: first 99", ok + kKey + std::string(150 - 36, 'x'), 0, kKey + std::string(99 - 36, 'x')},
      {"refusal", ok + "Authentification Fail", 3, ""},
      {"refusal after a key", ok + kKey + "\r\nAuthentification Fail\r\n", 3, ""},
      {"refusal past the first 99", ok + kKey + std::string(200, ' ') + "Authentification Fail", 3, ""},
      {"401", "HTTP/1.1 401 Unauthorized\r\n\r\n", 6, ""},
      {"401 with a key", std::string("HTTP/1.1 401 Unauthorized\r\n\r\n") + kKey, 6, ""},
      {"404 with a refusal", "HTTP/1.1 404 Not Found\r\n\r\nAuthentification Fail", 6, ""},
      {"200 without OK", std::string("HTTP/1.1 200\r\n\r\n") + kKey, 6, ""},
      {"200 OK in a header line only", std::string("HTTP/1.1 500 Err\r\nX: HTTP/1.1 200 OK\r\n\r\n") + kKey, 6, ""},
      {"not HTTP", std::string("ICY 1.1 200 OK\r\n\r\n") + kKey, 6, ""},
      {"empty body", ok, 6, ""},
      {"header never ends", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", 6, ""},
      {"close at once", "", 1, ""},
      {"short key", ok + std::string(kKey, 35), 6, ""},
      {"hostile key", ok + "0123456789AB@evil.example:1/x-abcdef", 6, ""},
      {"key with a zero byte", ok + std::string(kKey, 10) + std::string(1, '\0') + (kKey + 11), 6, ""},
      {"bare LF lines are not an end", std::string("HTTP/1.1 200 OK\n\n") + kKey, 6, ""},
  };
  for (const Row& row : rows) {
    auto whole = Read({row.bytes});
    EXPECT_EQ(whole.first, row.status) << row.what;
    EXPECT_EQ(whole.second, row.text) << row.what;
    // Cut in two at every byte, and one byte a read.
    for (size_t cut = 0; cut <= row.bytes.size(); ++cut) {
      auto two = Read({row.bytes.substr(0, cut), row.bytes.substr(cut)});
      ASSERT_EQ(two, whole) << row.what << " cut at " << cut;
    }
    std::vector<std::string> bytes;
    // The refusal text has 21 characters, so here it is found only because the reader carries the
    // last 20 body bytes over to the next read.
    for (char c : row.bytes) bytes.push_back(std::string(1, c));
    EXPECT_EQ(Read(bytes), whole) << row.what << " byte by byte";
  }
}

TEST(AuthReply, HeaderIsBounded) {
  AuthReply r;
  AuthReplyInit(&r);
  std::string head = "HTTP/1.1 200 OK\r\n";
  EXPECT_EQ(AuthReplyFeed(&r, (const uint8_t*)head.data(), head.size()), -1);
  std::string filler(1000, 'h');
  int d = -1;
  // The status line took 17 bytes, so 32 fillers reach 32017 and the 33rd crosses the limit of
  // 32767. Forty rounds leave room while still ending the loop if the limit fails.
  for (int i = 0; i < 40 && d < 0; ++i) d = AuthReplyFeed(&r, (const uint8_t*)filler.data(), filler.size());
  EXPECT_EQ(d, AUTH_HTTP_BAD_REPLY);
  // Once decided, the reader repeats its stored status at the close.
  EXPECT_EQ(AuthReplyClosed(&r), AUTH_HTTP_BAD_REPLY);
}
