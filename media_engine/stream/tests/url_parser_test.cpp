// URL parser: the parts of every scheme, and the refusals that keep a URL's
// auth part from redirecting the connection.
#include <gtest/gtest.h>

#include <string>

#include "media_engine/stream/media_source.h"
#include "media_engine/stream/url_parser.h"

namespace {

const char* kKey = "0123456789ABCDEF-abcdef-0123456789AB";  // 36 characters

struct Case {
  std::string url;
  int result;
  uint32_t scheme;
  const char* user;
  const char* password;
  const char* host;
  uint32_t port;
  const char* path;
};

std::string Str(const char* s) { return s ? s : "(null)"; }

TEST(UrlParser, SchemesPartsAndRefusals) {
  std::string k = kKey;
  const Case cases[] = {
      {"ipca://" + k + "@127.0.0.2:50001", 0, URL_SCHEME_IPCA, kKey, nullptr, "127.0.0.2", 50001, nullptr},
      {"ipca://127.0.0.2:50001/live/main", 0, URL_SCHEME_IPCA, nullptr, nullptr, "127.0.0.2", 50001, "live/main"},
      {"ipca://camera.local", 0, URL_SCHEME_IPCA, nullptr, nullptr, "camera.local", 0, nullptr},
      {"ipca://127.0.0.2/", 0, URL_SCHEME_IPCA, nullptr, nullptr, "127.0.0.2", 0, nullptr},
      {"rtsp://admin:secret@10.1.2.3:554/stream1", 0, URL_SCHEME_RTSP, "admin", "secret", "10.1.2.3", 554, "stream1"},
      {"rtsp://host.example/a:b", 0, URL_SCHEME_RTSP, nullptr, nullptr, "host.example", 0, "a:b"},
      {"rtsp://admin@host:554", 2, URL_SCHEME_RTSP, nullptr, nullptr, nullptr, 0, nullptr},
      {"http://127.0.0.2/x", 2, URL_SCHEME_NONE, nullptr, nullptr, nullptr, 0, nullptr},
      {"C:\\Recordings\\cam\\a.mp4", 0, URL_SCHEME_FILE, nullptr, nullptr, nullptr, 0, nullptr},
      {"/tmp/rec/a.mp4", 0, URL_SCHEME_FILE, nullptr, nullptr, nullptr, 0, nullptr},
      // Keys that are not 36 key characters, an empty one included.
      {"ipca://@127.0.0.2:50001", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://short@127.0.0.2:50001", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://" + k + "X@127.0.0.2:50001", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      // A hostile key that would move the connection to 127.0.0.9:1.
      {"ipca://0123456789ABCDEF-abcd@127.0.0.9:1@127.0.0.2:50001", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0,
       nullptr},
      {"ipca://0123456789ABCDEF-abcdef-01234567:/89@127.0.0.2:50001", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0,
       nullptr},
      // Ports.
      {"ipca://" + k + "@127.0.0.2:65535", 0, URL_SCHEME_IPCA, kKey, nullptr, "127.0.0.2", 65535, nullptr},
      {"ipca://" + k + "@127.0.0.2:1", 0, URL_SCHEME_IPCA, kKey, nullptr, "127.0.0.2", 1, nullptr},
      {"ipca://" + k + "@127.0.0.2:99999", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://" + k + "@127.0.0.2:65536", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://" + k + "@127.0.0.2:0", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://" + k + "@127.0.0.2:50a01", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"ipca://" + k + "@127.0.0.2:-1", 2, URL_SCHEME_IPCA, nullptr, nullptr, nullptr, 0, nullptr},
      {"rtsp://h:123456/x", 2, URL_SCHEME_RTSP, nullptr, nullptr, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ParsedUrl p;
    EXPECT_EQ(ParseMediaURL(c.url.c_str(), &p), c.result);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(Str(p.user), Str(c.user));
    EXPECT_EQ(Str(p.password), Str(c.password));
    EXPECT_EQ(Str(p.host), Str(c.host));
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(Str(p.path), Str(c.path));
    ParsedUrlFree(&p);
  }
}

TEST(UrlParser, FileProbe) {
  struct File {
    const char* name;
    std::string bytes;
    int result;
  } files[] = {
      {"probe_mp4.bin",
       std::string("\0\0\0\x18"
                   "ftypisom\0\0\0\0",
                   16),
       0},
      {"probe_eight.bin",
       std::string("\0\0\0\x08"
                   "ftyp",
                   8),
       7},
      {"probe_other.bin",
       std::string("\0\0\0\x18"
                   "moovisom\0\0\0\0",
                   16),
       7},
      {"probe_empty.bin", std::string(), 7},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    FILE* out = fopen(f.name, "wb");
    ASSERT_TRUE(out);
    fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    fclose(out);
    EXPECT_EQ(ProbeMediaFile(f.name), f.result);
    remove(f.name);
  }
  EXPECT_EQ(ProbeMediaFile("no_such_file.mp4"), 7);
}

// The key rule over every byte value at one place of a key: printable ASCII
// but '@', '/' and ':' (and so never a space, a control character or a byte
// above 0x7E). An accepted key reaches the parsed URL whole; a refused one
// never names another host or port.
TEST(CameraKey, EveryByteValue) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    std::string key = kKey;
    key[10] = (char)c;
    bool want = c > 0x20 && c < 0x7F && c != '@' && c != '/' && c != ':';
    EXPECT_EQ(IsCameraKeyChar((char)c), want);
    EXPECT_EQ(IsCameraKey(key.data(), (uint32_t)key.size()), want);
    ParsedUrl p;
    ZM_ERR r = ParseMediaURL(("ipca://" + key + "@127.0.0.2:50001").c_str(), &p);
    if (want) {
      ASSERT_EQ(r, ZM_ERR_OK);
      EXPECT_EQ(Str(p.user), key);
      EXPECT_EQ(Str(p.host), "127.0.0.2");
      EXPECT_EQ(p.port, 50001u);
    } else {
      EXPECT_FALSE(r == ZM_ERR_OK && p.user && Str(p.host) != "127.0.0.2") << "a refused key moved the address";
      EXPECT_FALSE(r == ZM_ERR_OK && p.user) << "a refused key was taken";
    }
    ParsedUrlFree(&p);
  }
}

TEST(CameraKey, Forms) {
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
      {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
      {"!\"#$%&'()*+,-.;<=>?[\\]^_`{|}~AbCdEfG", true},
      {"6F9619FF-8B86-D011-B42D-00C04FC964F", false},    // 35 characters
      {"6F9619FF-8B86-D011-B42D-00C04FC964FFF", false},  // 37
      {"6F9619FF 8B86-D011-B42D-00C04FC964FF", false},
      {"6F9619FF-8B86-D011-B42D-00C04FC96\r\nX", false},
      {"6F9619FF-8B86-D011-B42D-00C04FC964F\t", false},
      {"6F9619FF-8B86@D011-B42D-00C04FC964FF", false},
      {"6F9619FF-8B86/D011-B42D-00C04FC964FF", false},
      {"6F9619FF-8B86:D011-B42D-00C04FC964FF", false},
      {"6F9619FF-8B86-D011-B42D-00C04FC96\xC3\xA9"
       "F",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(IsCameraKey(c.key.data(), (uint32_t)c.key.size()), c.accepted);
  }
}

}  // namespace
