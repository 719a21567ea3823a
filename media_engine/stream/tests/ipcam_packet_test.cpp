// Camera stream packets: reassembly over every split of a byte stream, the
// length limits, the request bytes, the reply text and the frame rules.
#include <gtest/gtest.h>
#include <string.h>

#include "ipcam_fixtures.h"
#include "media_engine/stream/ipcam_packet.h"

using namespace fixture;

namespace {

struct Seen {
  uint32_t type, length, word2, sequence;
  bool marker;
  Bytes bytes;
  bool operator==(const Seen& o) const {
    return type == o.type && length == o.length && word2 == o.word2 && sequence == o.sequence && marker == o.marker &&
           bytes == o.bytes;
  }
};

struct Recorder : IpcamPacketSink {
  std::vector<Seen> seen;
  int failOn = -1;  // index of the packet whose handling fails
  int OnPacket(const IpcamPacket& p) override {
    seen.push_back({p.type, p.length, p.word2, p.sequence, p.marker, Bytes(p.bytes, p.bytes + p.length)});
    return (int)seen.size() - 1 == failOn ? 17 : 0;
  }
};

class Reassembly : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(IpcamReassemblerInit(&r_), 0); }
  void TearDown() override { IpcamReassemblerFree(&r_); }
  void Reset() {
    IpcamReassemblerFree(&r_);
    ASSERT_EQ(IpcamReassemblerInit(&r_), 0);
  }
  IpcamReassembler r_;
};

Bytes Stream() {
  return Cat({GoodResp(), Media(0x65, 0, 0, 40, true), Packet("g727", 0, Bytes(5, 0xAB)), Packet("g727", 0, Bytes()),
              Media(0x41, 1, 40, 300), Packet("STUP", 406, Text("\r\n"))});
}

TEST_F(Reassembly, EverySplitGivesTheSamePackets) {
  Bytes all = Stream();
  Recorder whole;
  ASSERT_EQ(IpcamReassemblerFeed(&r_, all.data(), (uint32_t)all.size(), &whole), 0);
  ASSERT_EQ(whole.seen.size(), 6u);
  EXPECT_EQ(whole.seen[0].type, IPCAM_TYPE_RESP);
  EXPECT_EQ(whole.seen[0].word2, 200u);
  EXPECT_TRUE(whole.seen[1].marker);
  EXPECT_EQ(whole.seen[4].sequence, 1u);
  EXPECT_EQ(whole.seen[3].length, 12u);
  EXPECT_EQ(whole.seen[5].word2, 406u);

  // Two reads split at every byte, then three reads at a spread of points.
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    Reset();
    Recorder split;
    ASSERT_EQ(IpcamReassemblerFeed(&r_, all.data(), (uint32_t)cut, &split), 0);
    ASSERT_EQ(IpcamReassemblerFeed(&r_, all.data() + cut, (uint32_t)(all.size() - cut), &split), 0);
    ASSERT_EQ(split.seen, whole.seen) << "cut at " << cut;
  }
  for (size_t a = 1; a < all.size(); a += 7) {
    for (size_t b = a; b < all.size(); b += 13) {
      Reset();
      Recorder split;
      IpcamReassemblerFeed(&r_, all.data(), (uint32_t)a, &split);
      IpcamReassemblerFeed(&r_, all.data() + a, (uint32_t)(b - a), &split);
      IpcamReassemblerFeed(&r_, all.data() + b, (uint32_t)(all.size() - b), &split);
      ASSERT_EQ(split.seen, whole.seen) << "cuts at " << a << ", " << b;
    }
  }
  Reset();
  Recorder bytewise;
  for (uint8_t byte : all) ASSERT_EQ(IpcamReassemblerFeed(&r_, &byte, 1, &bytewise), 0);
  EXPECT_EQ(bytewise.seen, whole.seen);
}

TEST_F(Reassembly, LengthLimits) {
  struct {
    uint32_t length;
    int result;
    size_t packets;
  } cases[] = {{0, 4, 0}, {11, 4, 0}, {12, 0, 1}, {24, 0, 1}, {512000, 0, 1}, {512001, 4, 0}, {0x1FFFFFF, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Reset();
    Bytes p =
        Packet("g727", 0, Bytes(c.length > 12 && c.length <= 512001 ? c.length - 12 : 0, 0x11), true, 63, c.length);
    Recorder rec;
    int r = 0;
    // In 2000-byte reads, as they come from the socket.
    for (size_t off = 0; off < p.size() && r == 0; off += 2000)
      r = IpcamReassemblerFeed(&r_, p.data() + off, (uint32_t)std::min<size_t>(2000, p.size() - off), &rec);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(rec.seen.size(), c.packets);
    if (c.packets) {
      EXPECT_EQ(rec.seen[0].length, c.length);
      EXPECT_EQ(rec.seen[0].sequence, 63u);
    }
  }
}

TEST_F(Reassembly, SinkErrorStopsTheFeed) {
  Bytes all = Stream();
  Recorder rec;
  rec.failOn = 1;
  EXPECT_EQ(IpcamReassemblerFeed(&r_, all.data(), (uint32_t)all.size(), &rec), 17);
  EXPECT_EQ(rec.seen.size(), 2u);
}

TEST(Request, ExactBytes) {
  uint8_t out[256];
  uint32_t n = IpcamBuildRequest("0123456789ABCDEF-abcdef-0123456789AB", "ZarvoView", out, sizeof out);
  std::string text = "Auth:0123456789ABCDEF-abcdef-0123456789AB\r\nUser-Agent:ZarvoView\r\n\r\n";
  Bytes expect = {0x00, 0x00, 0x00, (uint8_t)(12 + text.size()), 'R', 'Q', 'S', 'T', 0x00, 0x00, 0x08, 0x03};
  expect.insert(expect.end(), text.begin(), text.end());
  ASSERT_EQ(n, expect.size());
  EXPECT_EQ(Bytes(out, out + n), expect);

  // An auth part longer than 36 characters goes out cut to 36.
  n = IpcamBuildRequest("0123456789ABCDEF-abcdef-0123456789ABXYZ", "UA", out, sizeof out);
  std::string cut((const char*)out + 12, n - 12);
  EXPECT_EQ(cut, "Auth:0123456789ABCDEF-abcdef-0123456789AB\r\nUser-Agent:UA\r\n\r\n");
  EXPECT_EQ(IpcamBuildRequest("k", "UA", out, 20), 0u);
}

TEST(ReplyText, Fields) {
  IpcamReply r;
  std::string t = RespText(GoodVideo());
  ASSERT_EQ(IpcamParseReply((const uint8_t*)t.data(), (uint32_t)t.size(), true, &r), 0);
  EXPECT_TRUE(r.hasVideo);
  EXPECT_EQ(r.codec, (CodecType)ZM_CODEC_H264);
  EXPECT_EQ(r.bitRate, 2000000u);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  ASSERT_EQ(r.configCount, 2u);
  EXPECT_EQ(r.config[0]->length, 24u);
  EXPECT_EQ(r.config[0]->data[0], 0x67);
  // "aMuMsg==": 68 CB 8C B2, the padding's zero bytes stripped.
  ASSERT_EQ(r.config[1]->length, 4u);
  EXPECT_EQ(memcmp(r.config[1]->data, "\x68\xCB\x8C\xB2", 4), 0);
  EXPECT_STREQ(r.name, "Gate");
  EXPECT_STREQ(r.serial, "02A5C3000001");
  EXPECT_STREQ(r.firmware, "1.02.03");
  EXPECT_EQ(r.authType, 1u);
  IpcamReplyFree(&r);
}

TEST(ReplyText, Table) {
  struct Case {
    const char* what;
    std::string text;
    bool isResp;
    int result;
    uint32_t configCount;
    const char* name;
    const char* serial;
    uint32_t authType;
    uint16_t width;
  } cases[] = {
      {"no final empty line", "Video:AVC;width:320;height:240;bps:1\r\nName:X", true, 0, 0, "X", nullptr, 0, 320},
      {"text ends at the empty line", "Name:A\r\n\r\nName:B\r\n", true, 0, 0, "A", nullptr, 0, 0},
      {"a third config item is ignored", "Video:AVC;config:Z0LA,aMuM,BgUE\r\n", true, 0, 2, nullptr, nullptr, 0, 0},
      {"unknown items and lines are skipped", "Video:AVC;fps:25;width:8\r\nX-Other:1\r\n", true, 0, 0, nullptr, nullptr,
       0, 8},
      {"width above 16 bits", "Video:AVC;width:65536\r\n", true, 4, 0, nullptr, nullptr, 0, 0},
      {"width 65535", "Video:AVC;width:65535\r\n", true, 0, 0, nullptr, nullptr, 0, 65535},
      {"height not a number", "Video:AVC;height:48x\r\n", true, 4, 0, nullptr, nullptr, 0, 0},
      {"bps above 32 bits", "Video:AVC;bps:4294967296\r\n", true, 4, 0, nullptr, nullptr, 0, 0},
      {"bps empty", "Video:AVC;bps:\r\n", true, 4, 0, nullptr, nullptr, 0, 0},
      {"serial with a path: none", "SN:..\\..\\..\\..\\\r\n", true, 0, 0, nullptr, nullptr, 0, 0},
      {"serial of 11 digits: none", "SN:02A5C300000\r\n", true, 0, 0, nullptr, nullptr, 0, 0},
      {"serial of 13 digits: none", "SN:02A5C30000011\r\n", true, 0, 0, nullptr, nullptr, 0, 0},
      {"serial upper-cased", "SN:00aabbccddef\r\n", true, 0, 0, nullptr, "00AABBCCDDEF", 0, 0},
      {"serial as a MAC with colons", "SN:00:aa:bb:cc:dd:ef\r\n", true, 0, 0, nullptr, "00AABBCCDDEF", 0, 0},
      {"a later unusable serial replaces one", "SN:00aabbccddef\r\nSN:x\r\n", true, 0, 0, nullptr, nullptr, 0, 0},
      {"auth types", "AuthType:admin\r\n", true, 0, 0, nullptr, nullptr, 0, 0},
      {"auth type other", "AuthType:guest\r\n", true, 0, 0, nullptr, nullptr, 2, 0},
      {"a setup change ignores the serial", "SN:bad\r\nName:N\r\n", false, 0, 0, "N", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IpcamReply r;
    ASSERT_EQ(IpcamParseReply((const uint8_t*)c.text.data(), (uint32_t)c.text.size(), c.isResp, &r), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(r.configCount, c.configCount);
    EXPECT_STREQ(r.name ? r.name : "(null)", c.name ? c.name : "(null)");
    EXPECT_STREQ(r.serial ? r.serial : "(null)", c.serial ? c.serial : "(null)");
    bool snLine = c.isResp && c.text.find("SN:") != std::string::npos;
    EXPECT_EQ(r.serialUnusable, snLine && !c.serial);
    EXPECT_EQ(r.authType, c.authType);
    EXPECT_EQ(r.width, c.width);
    IpcamReplyFree(&r);
  }
}

TEST(ReplyStatus, Table) {
  struct {
    uint32_t status;
    int resp, stup;
  } cases[] = {{200, 0, 0}, {400, 9, 9}, {401, 9, 9}, {403, 10, 10}, {406, 18, 19}, {500, 19, 19}, {0, 19, 19}};
  for (const auto& c : cases) {
    EXPECT_EQ(IpcamStatusResult(c.status, true), c.resp) << c.status;
    EXPECT_EQ(IpcamStatusResult(c.status, false), c.stup) << c.status;
  }
}

TEST(FrameRules, SlicesIdrFirstAndSequence) {
  // (NAL header, sequence, accepted?)
  struct Step {
    uint8_t nal;
    uint8_t seq;
    bool accepted;
  } steps[] = {
      {0x41, 0, false},                                      // a slice before the first IDR
      {0x67, 1, false},                                      // SPS
      {0x68, 2, false},                                      // PPS
      {0x65, 3, true},                                       // IDR
      {0x06, 4, false},                                      // SEI
      {0x41, 4, true},                                       // follows the IDR's 3
      {0x41, 5, true},  {0x41, 7, false},                    // a gap: 6 was lost
      {0x41, 8, false},                                      // still the gap
      {0x41, 0, true},                                       // sequence 0 is always in order
      {0x41, 1, true},  {0x41, 3, false},  {0x65, 9, true},  // an IDR ends the gap
      {0x41, 10, true}, {0x41, 63, false}, {0x65, 62, true}, {0x41, 63, true}, {0x41, 0, true},  // wraps modulo 64
  };
  IpcamAcceptState s = {};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    uint8_t payload[2] = {steps[i].nal, 0};
    bool ok = IpcamAcceptFrame(&s, payload, 2, steps[i].seq);
    EXPECT_EQ(ok, steps[i].accepted) << "step " << i;
    if (ok) IpcamFrameQueued(&s, steps[i].seq);
  }
  // A frame that finds no room waits for the next IDR.
  IpcamFrameLost(&s);
  uint8_t p[1] = {0x41};
  EXPECT_FALSE(IpcamAcceptFrame(&s, p, 1, 1));
  p[0] = 0x25;  // IDR with another nal_ref_idc
  EXPECT_TRUE(IpcamAcceptFrame(&s, p, 1, 2));
  EXPECT_FALSE(IpcamAcceptFrame(&s, p, 0, 3));
}

// Audio packets numbered in the video's counter, in one of their own, or not
// at all: the slices of an unbroken stream are all taken, and a lost video
// packet still breaks the run until the next IDR slice.
TEST(FrameRules, AudioNumberedEitherWay) {
  // 'I' IDR slice, 'P' slice, 'A' audio, 'S' a video packet too short for a
  // NAL unit; the expected outcome of each video packet in '+' (queued) or
  // '-' (dropped), '.' for the others.
  struct Step {
    char kind;
    uint8_t seq;
    char queued;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"one counter",
       {{'I', 10, '+'},
        {'A', 11, '.'},
        {'P', 12, '+'},
        {'A', 13, '.'},
        {'P', 14, '+'},
        {'A', 15, '.'},
        {'P', 16, '+'},
        {'P', 17, '+'},
        {'A', 18, '.'},
        {'A', 19, '.'},
        {'P', 20, '+'}}},
      {"one counter, a lost picture between two audio packets",
       {{'I', 10, '+'},
        {'A', 11, '.'},
        {'P', 12, '+'},
        {'A', 13, '.'},
        /* 14 lost */ {'A', 15, '.'},
        {'P', 16, '-'},
        {'A', 17, '.'},
        {'P', 18, '-'},
        {'I', 19, '+'},
        {'A', 20, '.'},
        {'P', 21, '+'}}},
      {"one counter, a lost picture before a picture",
       {{'I', 10, '+'},
        {'A', 11, '.'},
        {'P', 12, '+'},
        {'A', 13, '.'},
        /* 14 lost */ {'P', 15, '-'},
        {'A', 16, '.'},
        {'P', 17, '-'},
        {'I', 18, '+'},
        {'P', 19, '+'}}},
      {"own counters in step",
       {{'I', 10, '+'},
        {'A', 10, '.'},
        {'P', 11, '+'},
        {'A', 11, '.'},
        {'P', 12, '+'},
        {'A', 12, '.'},
        {'P', 13, '+'},
        {'A', 13, '.'},
        {'P', 14, '+'}}},
      {"own counters in step, a lost picture",
       {{'I', 10, '+'},
        {'A', 10, '.'},
        {'P', 11, '+'},
        {'A', 11, '.'},
        /* 12 lost */ {'A', 12, '.'},
        {'P', 13, '-'},
        {'A', 13, '.'},
        {'P', 14, '-'},
        {'I', 15, '+'},
        {'P', 16, '+'}}},
      {"own counters apart",
       {{'I', 10, '+'},
        {'A', 40, '.'},
        {'P', 11, '+'},
        {'A', 41, '.'},
        {'A', 42, '.'},
        {'P', 12, '+'},
        {'A', 43, '.'},
        {'P', 13, '+'},
        {'P', 14, '+'}}},
      {"own counters one apart",
       {{'I', 10, '+'},
        {'A', 11, '.'},
        {'P', 11, '+'},
        {'A', 12, '.'},
        {'P', 12, '+'},
        {'A', 13, '.'},
        {'P', 13, '+'},
        {'A', 14, '.'},
        {'P', 14, '+'}}},
      {"audio not numbered",
       {{'I', 61, '+'},
        {'A', 0, '.'},
        {'P', 62, '+'},
        {'A', 0, '.'},
        {'P', 63, '+'},
        {'A', 0, '.'},
        {'P', 0, '+'},
        {'A', 0, '.'},
        {'P', 1, '+'},
        {'A', 0, '.'},
        /* 2 lost */ {'P', 3, '-'},
        {'A', 0, '.'},
        {'I', 4, '+'},
        {'P', 5, '+'}}},
      {"short video packets take numbers",
       {{'I', 10, '+'}, {'S', 11, '.'}, {'P', 12, '+'}, {'S', 13, '.'}, {'P', 15, '-'}, {'I', 16, '+'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IpcamAcceptState s = {};
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      if (st.kind == 'A' || st.kind == 'S') {
        IpcamPacketSeen(&s, st.seq, st.kind == 'S');
        continue;
      }
      uint8_t payload[2] = {(uint8_t)(st.kind == 'I' ? 0x65 : 0x41), 0};
      bool ok = IpcamAcceptFrame(&s, payload, 2, st.seq);
      EXPECT_EQ(ok ? '+' : '-', st.queued) << "step " << i << " (" << st.kind << (int)st.seq << ")";
      if (ok) IpcamFrameQueued(&s, st.seq);
    }
  }
}

TEST(DriftCorrection, AveragesTwoHundredDrifts) {
  IpcamDrift d = {};
  int64_t avg = 0;
  uint64_t tick = 5000, media = 0;
  // 201 frames without a reference: the 201st takes it.
  for (int i = 0; i < 201; ++i) {
    EXPECT_FALSE(IpcamDriftStep(&d, tick, media, &avg));
    tick += 40;
    media += 40;
  }
  EXPECT_TRUE(d.haveReference);
  // The clock runs 1 ms per frame ahead of the media: drift i+1 for frame i.
  int64_t expectSum = 0;
  for (int i = 0; i < 201; ++i) {
    tick += 41;
    media += 40;
    expectSum += (int64_t)(i + 1);
    bool apply = IpcamDriftStep(&d, tick, media, &avg);
    ASSERT_EQ(apply, i == 200) << i;
  }
  EXPECT_EQ(avg, expectSum / 200);
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.sum, 0);
}

}  // namespace
