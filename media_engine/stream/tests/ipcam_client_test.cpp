// The camera stream client's handling of packets, without a socket: which
// events reach the worker for every way a stream can end, what the reply
// publishes in the URL record, and which frames reach the compressed queue.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "ipcam_fixtures.h"
#include "media_engine/stream/ipcam_stream.h"

using namespace fixture;

namespace {

// One queued message cut down to the fields the tests compare. Equality works on the whole record,
// so a vector comparison checks order, number and content of the events at once.
struct Event {
  uint32_t code;
  int32_t result;
  uint32_t param1;
  bool operator==(const Event& o) const { return code == o.code && result == o.result && param1 == o.param1; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.code << ", " << e.result << ", " << e.param1 << "}";
}
const uint32_t OPENED = ZM_SRC_OPENED, EXCEPTION = ZM_SRC_EXCEPTION, SETUP = ZM_SRC_SETUP;

struct Notified {
  uint32_t urlId, media;
  uint64_t time;
  uint32_t marker;
};
std::vector<Notified> g_notified;
// The time arrives as two 32-bit halves. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined; `<<` binds tighter than `|`, so the low half is
// added afterwards.
void OnFrame(ZRVMME_Engine*, void* user, uint32_t urlId, uint32_t media, uint32_t lo, uint32_t hi, uint32_t marker) {
  EXPECT_EQ(user, (void*)&g_notified);
  g_notified.push_back({urlId, media, (uint64_t)hi << 32 | lo, marker});
}

// Drives one detached client by hand: Feed pushes bytes in, Events drains what was posted to the
// worker's queue, and TakeFrames drains the compressed frames. The engine, URL record and queue
// belong to the fixture and outlive the client.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.lock = SysMutexCreate();
    engine_.user = &g_notified;
    url_ = new MmeUrl();
    url_->urlId = 9;
    ASSERT_EQ(MsgQueueCreate(&queue_), 0);
    ASSERT_EQ(IpcamCreateDetached(&client_, &engine_, url_, queue_), 0);
    g_notified.clear();
  }
  // The client goes first, because closing it still posts an event to the queue and clears fields
  // of the URL record. The null check lets a test close the client itself.
  void TearDown() override {
    if (client_) Close();
    MsgQueueDestroy(queue_);
    EngineFreeUrl(url_);
    SysMutexClose(engine_.lock);
  }
  void Close() {
    IpcamClose(client_);
    client_ = nullptr;
  }
  int Feed(const Bytes& b) { return IpcamFeed(client_, b.data(), (uint32_t)b.size()); }
  // Empties the queue, so each call returns only the events posted since the call before it.
  std::vector<Event> Events() {
    std::vector<Event> out;
    MmeMessage m = {};
    while (MsgQueueCount(queue_) > 0) {
      MsgQueueGet(queue_, &m, false);
      EXPECT_EQ(m.urlId, 9);
      out.push_back({m.code, (int32_t)m.result, m.param1});
    }
    return out;
  }
  // The payload is copied before the release, which hands the frame back to its queue. The
  // returned records keep their old data pointers, so read bytes through payloads_, which grows
  // across calls and is not cleared by SetUp.
  std::vector<MediaFrame> TakeFrames() {
    std::vector<MediaFrame> frames;
    while (MediaFrame* f = FrameQueuePop(url_->compressedVideo)) {
      frames.push_back(*f);
      payloads_.push_back(Bytes(f->data, f->data + f->size));
      FrameQueueRelease(url_->compressedVideo, f);
    }
    return frames;
  }
  ZRVMME_Engine engine_ = {};
  MmeUrl* url_ = nullptr;
  MsgQueue* queue_ = nullptr;
  IpcamClient* client_ = nullptr;
  std::vector<Bytes> payloads_;
};

// Cuts one item together with the semicolon before it. For "width", at is 16 and the next
// semicolon is at 25, so 10 characters from 15 go: ";width:640". The last item, config, has no
// semicolon after it and is cut to the end. The item must be present and must not come first.
Bytes Resp200Without(const std::string& item) {
  std::string v = GoodVideo();
  size_t at = v.find(item);
  size_t end = v.find(';', at);
  v.erase(at - 1, (end == std::string::npos ? v.size() : end) - at + 1);
  return Resp(200, RespText(v));
}

// Until a reply is accepted, a failure is the result of OPENED and no track exists. After it,
// OPENED has already reported 0 and a fatal packet adds EXCEPTION. A refused setup change is
// reported as SETUP, without an EXCEPTION, and the track stays.
TEST_F(Client, EndingRules) {
  // Comes back as param1 only when the DISC follows the reply and is exactly 16 bytes long: the
  // 12-byte header and this address.
  const uint32_t other = 0x7F000063;  // 127.0.0.99
  struct Case {
    const char* what;
    // Lengths count the 12-byte header: a body of 8 zeros makes 20 bytes, and 512000 - 12 makes a
    // packet exactly at the limit. A forced length of 5 is shorter than the header itself, and
    // 600000 is over the limit.
    Bytes stream;
    // Status 406 maps to 18 in a reply but to 19 in a setup change, so the two cases are expected
    // separately.
    std::vector<Event> events;
    uint16_t tracks;
  } cases[] = {
      {"DISC before the reply", Disc(other), {{OPENED, 17, 0}}, 0},
      {"unknown type before the reply", Packet("ABCD", 0, Bytes()), {{OPENED, 4, 0}}, 0},
      {"bad length before the reply", Packet("RESP", 200, Bytes(), false, 0, 5), {{OPENED, 4, 0}}, 0},
      {"reply header length 600000", Packet("RESP", 200, Text("x"), false, 0, 600000), {{OPENED, 4, 0}}, 0},
      {"reply and a bad packet in one read",
       Cat({GoodResp(), Packet("ABCD", 0, Bytes())}),
       {{OPENED, 0, 0}, {EXCEPTION, 4, 0}},
       1},
      {"reply and DISC in one read", Cat({GoodResp(), Disc(other)}), {{OPENED, 0, 0}, {EXCEPTION, 17, other}}, 1},
      {"DISC of 15 bytes", Cat({GoodResp(), Disc(other, 15)}), {{OPENED, 0, 0}, {EXCEPTION, 17, 0}}, 1},
      {"DISC of 17 bytes", Cat({GoodResp(), Disc(other, 17)}), {{OPENED, 0, 0}, {EXCEPTION, 17, 0}}, 1},
      {"status 400", Resp(400, "\r\n"), {{OPENED, 9, 0}}, 0},
      {"status 401", Resp(401, "\r\n"), {{OPENED, 9, 0}}, 0},
      {"status 403", Resp(403, "\r\n"), {{OPENED, 10, 0}}, 0},
      {"status 406", Resp(406, "\r\n"), {{OPENED, 18, 0}}, 0},
      {"status 500", Resp(500, "\r\n"), {{OPENED, 19, 0}}, 0},
      {"no width", Resp200Without("width"), {{OPENED, 4, 0}}, 0},
      {"no height", Resp200Without("height"), {{OPENED, 4, 0}}, 0},
      {"no bit rate", Resp200Without("bps"), {{OPENED, 4, 0}}, 0},
      {"no config", Resp200Without("config"), {{OPENED, 4, 0}}, 0},
      {"no video line", Resp(200, "Name:Gate\r\n\r\n"), {{OPENED, 4, 0}}, 0},
      {"serial with a path: streams without one",
       Resp(200, RespText(GoodVideo(), "SN:..\\..\\..\\..\\\r\n")),
       {{OPENED, 0, 0}},
       1},
      {"serial of 11 characters: streams without one",
       Resp(200, RespText(GoodVideo(), "SN:02A5C300000\r\n")),
       {{OPENED, 0, 0}},
       1},
      {"media packet of 20 bytes: dropped", Cat({GoodResp(), Packet("avc1", 0, Bytes(8, 0))}), {{OPENED, 0, 0}}, 1},
      {"media packet of 24 bytes: dropped", Cat({GoodResp(), Packet("avc1", 0, Bytes(12, 0))}), {{OPENED, 0, 0}}, 1},
      {"setup before the reply is ignored",
       Cat({Packet("STUP", 200, Text("Name:X\r\n\r\n")), GoodResp()}),
       {{OPENED, 0, 0}},
       1},
      {"setup 406", Cat({GoodResp(), Packet("STUP", 406, Text("\r\n"))}), {{OPENED, 0, 0}, {SETUP, 19, 0}}, 1},
      {"setup with a bad width",
       Cat({GoodResp(), Packet("STUP", 200, Text("Video:AVC;width:70000\r\n\r\n"))}),
       {{OPENED, 0, 0}, {SETUP, 4, 0}},
       1},
      {"a second reply is ignored",
       Cat({GoodResp(), Resp(401, "\r\n"), Resp(200, RespText("IYUV"))}),
       {{OPENED, 0, 0}},
       1},
      {"packet of 512000 bytes", Cat({GoodResp(), Packet("g727", 0, Bytes(512000 - 12, 1))}), {{OPENED, 0, 0}}, 1},
      {"packet of 512001 bytes",
       Cat({GoodResp(), Packet("g727", 0, Bytes(512001 - 12, 1))}),
       {{OPENED, 0, 0}, {EXCEPTION, 4, 0}},
       1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest runs SetUp once per test, not per row, so each row rebuilds the fixture to start with
    // a fresh client and an empty URL record.
    TearDown();
    SetUp();
    // In reads of at most 2000 bytes, as from the socket.
    int r = 0;
    // Packets must be joined across calls: the reply plus the 512000-byte packet takes 257 reads.
    // The loop stops at the first nonzero result, as a reader of the socket would.
    for (size_t off = 0; off < c.stream.size() && r == 0; off += 2000)
      r = IpcamFeed(client_, c.stream.data() + off, (uint32_t)std::min<size_t>(2000, c.stream.size() - off));
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(url_->trackCount, c.tracks);
    if (r != 0) {
      // Twelve bytes are one header, which every stream in the table has. Any event posted by this
      // extra call would show up in the check after Close, which allows only CLOSED.
      EXPECT_EQ(IpcamFeed(client_, c.stream.data(), 12), r) << "an ended stream stays ended";
    }
    if (c.events.back().code == EXCEPTION && c.events.back().result == 17) {
      EXPECT_EQ(url_->otherUserIp, c.events.back().param1) << "a DISC of another length leaves the address";
    }
    // Closing here, not in TearDown, keeps the queue and the URL record alive, so the last event
    // and the withdrawn track can still be examined.
    Close();
    EXPECT_EQ(Events(), (std::vector<Event>{{ZM_SRC_CLOSED, 0, 0}}));
    EXPECT_EQ(url_->trackCount, 0);
    EXPECT_EQ(url_->compressedVideo, nullptr);
  }
}

TEST_F(Client, ReplyPublishesTrackAndTexts) {
  ASSERT_EQ(Feed(GoodResp()), 0);
  ASSERT_EQ(url_->trackCount, 1);
  ZRVMME_TrackInfo* t = url_->tracks[0];
  EXPECT_EQ(t->trackId, 1);
  EXPECT_EQ(t->mediaType, (uint32_t)ZM_MEDIA_VIDEO);
  EXPECT_EQ(t->codec, (CodecType)ZM_CODEC_H264);
  EXPECT_EQ(t->width, 640);
  EXPECT_EQ(t->height, 480);
  EXPECT_EQ(t->bitRate, 2000000u);
  ASSERT_EQ(t->config.count, 2u);
  // The low five bits of a NAL unit's first byte are its type: 0x67 gives 7 (SPS) and 0x68 gives 8
  // (PPS). The items keep the order in which the reply listed them.
  EXPECT_EQ(t->config.items[0]->data[0] & 0x1F, 7);
  EXPECT_EQ(t->config.items[1]->data[0] & 0x1F, 8);
  // Five seconds at the stated bit rate, in bytes: 2000000 / 8 * 5 = 1250000.
  EXPECT_EQ(t->poolBytes, 2000000u / 8 * 5);
  ASSERT_NE(url_->compressedVideo, nullptr);
  EXPECT_STREQ(url_->name, "Gate");
  EXPECT_STREQ(url_->serial, "02A5C3000001");
  EXPECT_STREQ(url_->firmware, "1.02.03");
  EXPECT_EQ(url_->authType, 1u);
}

// The serial number becomes the camera's MAC: a MAC in any of its usual
// spellings is normalised; any other text streams without a serial number.
TEST_F(Client, SerialNumberFormsAllStream) {
  // Accepted are twelve hex digits, either bare or in pairs with one kind of separator throughout.
  // Outer spaces are trimmed and letters become upper case.
  const struct {
    const char* sn;
    const char* serial;  // null: no usable serial number
  } cases[] = {
      {"02A5C3000001", "02A5C3000001"},
      {"02a5c30000ff", "02A5C30000FF"},
      {"02:A5:C3:00:00:01", "02A5C3000001"},
      {"02-a5-c3-00-00-01", "02A5C3000001"},
      {" 02:a5:C3:00:00:01 ", "02A5C3000001"},
      {"SN-2009-00017", nullptr},
      {"..\\..\\..\\..\\", nullptr},
      {"..", nullptr},
      {"02A5C300000", nullptr},
      {"02A5C30000011", nullptr},
      {"02:A5-C3:00:00:01", nullptr},  // separators of two kinds
      {"02:A5:C3:00:00:0G", nullptr},
      {"02:A5:C3:00:00:01:", nullptr},
      {"02A5:C3:00:00:01", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    TearDown();
    SetUp();
    ASSERT_EQ(Feed(Resp(200, RespText(GoodVideo(), std::string("Name:Gate\r\nSN:") + c.sn + "\r\n"))), 0);
    EXPECT_EQ(Events(), (std::vector<Event>{{OPENED, 0, 0}}));
    // EXPECT_STREQ matches a null pointer only with another null, so a refused serial must be left
    // null; an empty string would fail.
    EXPECT_STREQ(url_->serial, c.serial);
    ASSERT_EQ(Feed(Cat({Media(0x65, 0, 0), Media(0x41, 1, 40)})), 0);
    EXPECT_EQ(TakeFrames().size(), 2u) << "the camera streams";
  }
}

// A media packet too short for a NAL unit is dropped and the stream reads
// on; its number counts, so the slice after it is in sequence.
TEST_F(Client, ShortMediaPacketIsDroppedAndTheStreamReadsOn) {
  ASSERT_EQ(Feed(GoodResp()), 0);
  // The short packets carry numbers 1 and 3. If they were not counted, slice 2 would look like a
  // gap after 0 and be dropped along with slice 4, leaving one frame instead of three.
  ASSERT_EQ(Feed(Cat({Media(0x65, 0, 0), Packet("avc1", 0, Bytes(8, 0), false, 1), Media(0x41, 2, 80),
                      Packet("avc1", 0, Bytes(12, 0), false, 3), Media(0x41, 4, 160)})),
            0);
  EXPECT_EQ(Events(), (std::vector<Event>{{OPENED, 0, 0}}));
  std::vector<MediaFrame> f = TakeFrames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].time, 80u);
  EXPECT_EQ(f[2].time, 160u);
}

// A camera that claims a silly bit rate (or picture size) still connects:
// its pool is what 96 frames of the largest packet need, and the largest
// frame fits.
TEST_F(Client, AnAbsurdBitRateSizesThePoolByThePacketLimit) {
  ASSERT_EQ(Feed(Resp(200, RespText(std::string("AVC;bps:4294967295;width:640;height:480;config:") + kSpsB64 + "," +
                                    kPpsB64))),
            0);
  ASSERT_EQ(url_->trackCount, 1);
  EXPECT_EQ(url_->tracks[0]->bitRate, 4294967295u);
  // Five seconds at this rate would be over 2.6 GB; the cap holds it to 49152000 bytes.
  EXPECT_EQ(url_->tracks[0]->poolBytes, 512000u * 96);
  ASSERT_NE(url_->compressedVideo, nullptr);
  // The 24 header bytes bring this packet to exactly 512000, the largest length accepted. The
  // frame's size counts the payload alone.
  EXPECT_EQ(Feed(Media(0x65, 0, 40, 512000 - 24)), 0);
  MediaFrame* f = FrameQueuePop(url_->compressedVideo);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 512000u - 24);
  FrameQueueRelease(url_->compressedVideo, f);
}

TEST_F(Client, AnAbsurdRawPictureSizesThePoolByThePacketLimit) {
  // Ten such pictures at one and a half bytes per pixel come to about 64 billion bytes, more than
  // 32 bits can hold, so the cap has to apply to the full product.
  ASSERT_EQ(Feed(Resp(200, RespText(std::string("IYUV;bps:1000;width:65535;height:65535;config:") + kPpsB64))), 0);
  ASSERT_EQ(url_->trackCount, 1);
  EXPECT_EQ(url_->tracks[0]->poolBytes, 512000u * 96);
}

TEST_F(Client, RawVideoHasATrackButNoFrames) {
  ASSERT_EQ(Feed(Resp(200, RespText(std::string("IYUV;bps:1000;width:16;height:16;config:") + kPpsB64))), 0);
  ASSERT_EQ(url_->trackCount, 1);
  EXPECT_EQ(url_->tracks[0]->codec, (CodecType)ZM_CODEC_IYUV);
  // Ten pictures of 384 bytes, 3840 in all. The bit rate plays no part for raw video.
  EXPECT_EQ(url_->tracks[0]->poolBytes, 16u * 16 * 3 / 2 * 10);
  // Twelve bytes complete the 24-byte media header and 384 hold one picture. Filled with 0x65, the
  // payload would pass for an IDR slice if it were handled as H.264.
  Bytes raw = Packet("IYUV", 0, Bytes(12 + 384, 0x65));
  EXPECT_EQ(Feed(raw), 0);
  EXPECT_TRUE(FrameQueueIsEmpty(url_->compressedVideo));
}

TEST_F(Client, FrameAcceptanceTimesAndNotify) {
  ASSERT_EQ(Feed(GoodResp()), 0);
  // The track exists only once the reply is accepted, so the callback can be set no earlier, and
  // it must be in place before the first frame.
  url_->tracks[0]->output.frameNotify = (uintptr_t)&OnFrame;
  // Number 5 after 3 starts a wait that 6 does not end. The field has six bits and wraps to 0
  // after 63; a packet numbered 0 is taken as in order whatever came before, so the slice at time
  // 200 passes without an IDR.
  Bytes s = Cat({Media(0x41, 0, 0),                        // before the first IDR: dropped
                 Media(0x67, 1, 0),                        // SPS in band: dropped
                 Media(0x65, 2, 40, 900, true),            // IDR, motion on
                 Media(0x41, 3, 80), Media(0x41, 5, 120),  // gap: dropped
                 Media(0x41, 6, 160),                      // still dropped
                 Media(0x41, 0, 200, 50, true),            // sequence 0 is in order
                 Packet("g727", 0, Bytes(30, 0))});
  // Fed one byte at a time.
  for (uint8_t b : s) ASSERT_EQ(IpcamFeed(client_, &b, 1), 0);
  std::vector<MediaFrame> f = TakeFrames();
  ASSERT_EQ(f.size(), 3u);
  uint64_t times[] = {40, 80, 200};
  uint32_t sizes[] = {900, 32, 50};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f[i].time, times[i]);
    EXPECT_EQ(f[i].secondTime, times[i] + 1000000);
    // Numbers start at 1, and slices dropped for order or for want of an IDR use none up.
    EXPECT_EQ(f[i].frameNumber, (uint64_t)i + 1);
    EXPECT_EQ(f[i].flags, 0u);
    EXPECT_EQ(f[i].aux, 0u);
    EXPECT_EQ(f[i].size, sizes[i]);
  }
  EXPECT_EQ(payloads_[0][0], 0x65);
  // Media fills byte i with i * 7 + sequence, and this IDR has sequence 2. The last byte matches
  // only if none was lost or shifted while the packet was joined from single bytes.
  EXPECT_EQ(payloads_[0][899], (uint8_t)(899 * 7 + 2));
  ASSERT_EQ(g_notified.size(), 3u);
  EXPECT_EQ(g_notified[0].urlId, 9u);
  EXPECT_EQ(g_notified[0].media, (uint32_t)ZM_MEDIA_VIDEO);
  EXPECT_EQ(g_notified[0].time, 40u);
  EXPECT_EQ(g_notified[0].marker, 1u);
  EXPECT_EQ(g_notified[1].marker, 0u);
  EXPECT_EQ(g_notified[2].marker, 1u);

  // A setup change: new name and size, the IDR rule again, and the next
  // frame carries the new-format flag.
  uint64_t big = 0x100000000ull + 7;
  // The config lists a PPS alone, so the two earlier items must be replaced, not added to. The
  // serial differs from the first one to show that it is ignored.
  Bytes stup = Packet("STUP", 200,
                      Text(std::string("Video:AVC;bps:3000000;width:1280;height:720;config:") + kPpsB64 +
                           "\r\nName:Gate 2\r\nSN:000000000000\r\n\r\n"));
  // Slice 1 follows 0 in sequence, so only the new wait for an IDR can drop it. The time big needs
  // more than 32 bits, which tests the high half carried in the header's word2.
  ASSERT_EQ(Feed(Cat({stup, Media(0x41, 1, 240), Media(0x65, 2, big), Media(0x41, 3, big + 40)})), 0);
  EXPECT_EQ(Events(), (std::vector<Event>{{OPENED, 0, 0}, {SETUP, 0, 0}}));
  EXPECT_STREQ(url_->name, "Gate 2");
  EXPECT_STREQ(url_->serial, "02A5C3000001") << "a setup change keeps the serial";
  ZRVMME_TrackInfo* t = url_->tracks[0];
  EXPECT_EQ(t->width, 1280);
  EXPECT_EQ(t->height, 720);
  EXPECT_EQ(t->bitRate, 3000000u);
  ASSERT_EQ(t->config.count, 1u);
  EXPECT_EQ(t->config.items[0]->data[0], 0x68);
  f = TakeFrames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].time, big);
  EXPECT_EQ(f[0].flags, (uint32_t)MEDIA_FRAME_NEW_FORMAT);
  EXPECT_EQ(f[1].flags, 0u);
  // The callback set before the setup change still fires, and it receives both halves of the time.
  EXPECT_EQ(g_notified.back().time, big + 40);
}

TEST_F(Client, FullQueueDropsUntilTheNextIdr) {
  // The smallest pool holds two of the largest packets.
  ASSERT_EQ(Feed(Resp(200, RespText(std::string("AVC;bps:1000;width:64;height:64;config:") + kSpsB64))), 0);
  const uint32_t big = 400000;
  // At 1000 bits per second five seconds would be 625 bytes, so the lower limit sets the pool. Two
  // frames of 400000 fit and the third does not. Feed still returns 0, as a full queue is no
  // stream error.
  ASSERT_EQ(Feed(Cat({Media(0x65, 0, 0, big), Media(0x65, 1, 40, big), Media(0x65, 2, 80, big), Media(0x41, 3, 120)})),
            0);
  std::vector<MediaFrame> f = TakeFrames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].frameNumber, 2u);
  // Room again, but a P slice still waits for an IDR; the lost frame counted.
  ASSERT_EQ(Feed(Cat({Media(0x41, 4, 160), Media(0x65, 5, 200), Media(0x41, 6, 240)})), 0);
  f = TakeFrames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].time, 200u);
  // Frames 1 and 2 were queued and the IDR that found no room used up 3. The P slices dropped
  // while waiting took no number, so this one is 4.
  EXPECT_EQ(f[0].frameNumber, 4u);
}

// The default credential goes into the request's "Auth:" line: only key
// characters are taken, and a refused text leaves the setting as it was
// (what the camera then receives is checked end to end).
TEST(DefaultAuth, OnlyKeyCharacters) {
  // Letters, digits and hyphens pass, as do null and empty text, and a 43-character key is not too
  // long. A line break would start a further line in the request, so it is refused with the other
  // separators.
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"ZvDefault", true},   {"", true},
      {nullptr, true},       {"0123456789ABCDEF-abcdef-0123456789AB-longer", true},
      {"Zv Default", false}, {"Zv\r\nUser-Agent:x", false},
      {"Zv@host", false},    {"Zv/x", false},
      {"Zv:1", false},       {"Zv\x7F", false},
      {"Zv\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IpcamSetDefaultAuth(c.text), c.taken) << (c.text ? c.text : "(null)");
  // The setting is shared by the whole process, and the last accepted row left the long key in it;
  // null keeps that from reaching later tests.
  EXPECT_TRUE(IpcamSetDefaultAuth(nullptr));
}

}  // namespace
