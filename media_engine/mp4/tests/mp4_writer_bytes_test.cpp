// The recording writer's bytes for a fixed input, against files it wrote
// before the muxer was taken out of the engine glue (tests/fixtures/). The
// input is made here from a fixed generator: 40 slices (the first two
// before any IDR), times of 40 and 43 ms steps with a 1.5 s stall and a
// repeated time. The muxer is given the fixture's time of finalisation and
// must write every byte; the recording file writes the time it finalises
// at, so there those six fields are taken from the fixture.
//
// nal0: samples without a length, the writer adds a 4-byte length; nal2:
// samples with their own 2-byte length; noconfig: no SPS/PPS, the moov
// stops before the sample description; limit: a 1700-byte SPS and a byte
// limit that ends the file at sample 29.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/mp4/mp4_writer.h"
#include "media_engine/mp4/recorder.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

struct Input {
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint64_t> times;
};

Input MakeInput(uint8_t nalLengthSize, size_t spsBytes) {
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (uint8_t)(seed >> 16);
  };
  Input in;
  in.sps = {0x67, 0x42, 0xC0, 0x1E};
  while (in.sps.size() < spsBytes) in.sps.push_back(next());
  in.pps = {0x68, 0xCE, 0x38, 0x80};
  uint64_t t = 5000;
  for (int i = 0; i < 40; ++i) {
    bool idr = i == 2 || i == 12 || i == 25 || i == 33;
    std::vector<uint8_t> nal(1, idr ? 0x65 : 0x41);
    size_t n = 4 + next() % 90 + (idr ? 60 : 0);
    for (size_t k = 0; k < n; ++k) nal.push_back(next());
    std::vector<uint8_t> f;
    for (int k = nalLengthSize - 1; k >= 0; --k) f.push_back((uint8_t)(nal.size() >> (8 * k)));
    f.insert(f.end(), nal.begin(), nal.end());
    in.frames.push_back(f);
    in.times.push_back(t);
    t += i == 17 ? 1500 : i == 28 ? 0 : i % 4 == 3 ? 43 : 40;
  }
  return in;
}

struct Case {
  const char* name;
  uint8_t nalLengthSize;
  bool config;
  size_t spsBytes;
  uint32_t maxBytes;
  int addResult;
  size_t stopsAt;  // the sample whose write returned stopResult
  int stopResult;
  int finalResult;
};

const Case kCases[] = {
    {"nal0", 0, true, 12, 100000000, 0, 40, 0, 0},
    {"nal2", 2, true, 12, 100000000, 0, 40, 0, 0},
    {"noconfig", 0, false, 12, 100000000, 4, 40, 0, 4},
    {"limit", 0, true, 1700, 4200, 0, 29, 5, 0},
};

std::vector<uint8_t> Fixture(const char* name) {
  return ReadAll(std::string(LUMIVEX_MP4_TEST_DIR) + "/fixtures/" + name + ".mp4");
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// Offsets of the creation and modification times of mvhd, tkhd and mdhd
// (all version 0: the two words after version and flags).
std::vector<size_t> TimeFields(const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  std::string s(b.begin(), b.end());
  size_t moov = 52 + Be32(b, 52);
  for (const char* box : {"mvhd", "tkhd", "mdhd"}) {
    size_t p = s.find(box, moov);
    if (p == std::string::npos) continue;
    at.push_back(p + 8);
    at.push_back(p + 12);
  }
  return at;
}

// What one run of the input gave.
struct Outcome {
  int addResult = -1;
  size_t stopsAt = 0;
  int stopResult = -1;
  int finalResult = -1;
};

// Writes the case's input with add(), write(i) and finish().
template <typename Add, typename Write, typename Finish>
Outcome Feed(const Case& c, const Input& in, Add add, Write write, Finish finish) {
  Outcome run;
  CodecConfigItem a = {in.sps.data(), (uint32_t)in.sps.size()}, b = {in.pps.data(), (uint32_t)in.pps.size()};
  CodecConfig cc = {{&a, &b}, c.config ? 2u : 0u};
  run.addResult = add(&cc);
  run.stopResult = 0;
  for (; run.stopsAt < in.frames.size(); ++run.stopsAt)
    if ((run.stopResult = write(run.stopsAt)) != 0) break;
  run.finalResult = finish();
  return run;
}

void ExpectRun(const Case& c, const Outcome& run) {
  EXPECT_EQ(run.addResult, c.addResult) << c.name;
  EXPECT_EQ(run.stopsAt, c.stopsAt) << c.name;
  EXPECT_EQ(run.stopResult, c.stopResult) << c.name;
  EXPECT_EQ(run.finalResult, c.finalResult) << c.name;
}

void ExpectBytes(const Case& c, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size()) << c.name;
  for (size_t k = 0; k < got.size(); ++k)
    if (got[k] != want[k]) {
      ADD_FAILURE() << c.name << ": first difference at byte " << k;
      return;
    }
}

// The bytes in memory, as a sink that keeps every write at its position.
class MemorySink : public Mp4ByteSink {
 public:
  std::vector<uint8_t> bytes;
  bool Write(const void* data, uint32_t n) override {
    if (at_ + n > bytes.size()) bytes.resize(at_ + n);
    memcpy(bytes.data() + at_, data, n);
    at_ += n;
    return true;
  }
  bool Seek(uint64_t off) override {
    if (off > bytes.size()) return false;
    at_ = (size_t)off;
    return true;
  }

 private:
  size_t at_ = 0;
};

class WriterBytes : public ::testing::TestWithParam<Case> {};

// The muxer alone, given the fixture's time of finalisation: every byte.
TEST_P(WriterBytes, TheMuxerWritesTheFixture) {
  const Case& c = GetParam();
  std::vector<uint8_t> want = Fixture(c.name);
  ASSERT_GT(want.size(), 60u) << c.name;
  std::vector<size_t> times = TimeFields(want);
  ASSERT_EQ(times.size(), 6u);
  Input in = MakeInput(c.nalLengthSize, c.spsBytes);
  MemorySink sink;
  Mp4Writer* w = nullptr;
  ASSERT_EQ(Mp4WriterCreate(&w), MP4_WRITE_OK);
  ASSERT_EQ(Mp4WriterOpen(w, &sink, c.maxBytes, 1800000), MP4_WRITE_OK);
  Outcome run = Feed(
      c, in,
      [&](const CodecConfig* cc) {
        return Mp4WriterAddTrack(w, 1, ZM_CODEC_H264, 176, 144, 0, 0, 0, 0, 1, c.nalLengthSize, 1000, cc);
      },
      [&](size_t i) {
        return Mp4WriterWriteSample(w, 1, in.frames[i].data(), (uint32_t)in.frames[i].size(), in.times[i]);
      },
      [&]() { return Mp4WriterFinish(w, Be32(want, times[0])); });
  Mp4WriterFree(w);
  ExpectRun(c, run);
  ExpectBytes(c, sink.bytes, want);
}

// The recording file of a URL, through the cached file: every byte but the
// time of finalisation, which is now.
TEST_P(WriterBytes, TheRecordingFileWritesTheFixture) {
  const Case& c = GetParam();
  std::vector<uint8_t> want = Fixture(c.name);
  ASSERT_GT(want.size(), 60u) << c.name;
  Input in = MakeInput(c.nalLengthSize, c.spsBytes);
  std::string path = Unique(c.name) + "_bytes.mp4";
  unlink(path.c_str());
  ZRVMME_Engine engine{};
  engine.lock = SysMutexCreate();
  MmeUrl url{};
  url.urlId = 1;
  url.recordPath = const_cast<char*>(path.c_str());
  url.recordMaxBytes = c.maxBytes;
  url.recordMaxSeconds = 1800;
  MsgQueue* queue = nullptr;
  ASSERT_EQ(MsgQueueCreate(&queue), 0);
  EngineContext ctx = {&engine, queue, &url};
  RecordingFile* f = nullptr;
  ASSERT_EQ(RecordingFileOpen(&f, ctx), 0);
  Outcome run = Feed(
      c, in,
      [&](const CodecConfig* cc) { return RecordingFileAddTrack(f, 1, ZM_CODEC_H264, 176, 144, c.nalLengthSize, cc); },
      [&](size_t i) {
        return RecordingFileWriteSample(f, 1, in.frames[i].data(), (uint32_t)in.frames[i].size(), in.times[i]);
      },
      [&]() {
        EXPECT_EQ(RecordingFileClose(f), 0);
        return RecordingFileFinalResult(f);
      });
  RecordingFileFree(f);
  MsgQueueDestroy(queue);
  SysMutexClose(engine.lock);
  ExpectRun(c, run);

  std::vector<uint8_t> got = ReadAll(path);
  unlink(path.c_str());
  ASSERT_EQ(got.size(), want.size());
  std::vector<size_t> times = TimeFields(want);
  ASSERT_EQ(times, TimeFields(got));
  ASSERT_EQ(times.size(), 6u);
  for (size_t at : times) {
    EXPECT_NE(Be32(got, at), 0u);
    memcpy(&got[at], &want[at], 4);
  }
  ExpectBytes(c, got, want);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WriterBytes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A sink that takes a fixed number of bytes and then refuses.
class FullSink : public Mp4ByteSink {
 public:
  explicit FullSink(size_t room) : room_(room) {}
  bool Write(const void*, uint32_t n) override {
    if (at_ + n > room_) return false;
    at_ += n;
    return true;
  }
  bool Seek(uint64_t off) override {
    at_ = (size_t)off;
    return true;
  }

 private:
  size_t room_, at_ = 0;
};

// A refused write ends the file with SINK_FAILED, and its finish says so
// instead of success.
TEST(Mp4Writer, ASinkThatRefusesIsAFailureNeverSuccess) {
  const Case& c = kCases[0];
  Input in = MakeInput(c.nalLengthSize, c.spsBytes);
  FullSink sink(1000);
  Mp4Writer* w = nullptr;
  ASSERT_EQ(Mp4WriterCreate(&w), MP4_WRITE_OK);
  ASSERT_EQ(Mp4WriterOpen(w, &sink, c.maxBytes, 1800000), MP4_WRITE_OK);
  CodecConfigItem a = {in.sps.data(), (uint32_t)in.sps.size()}, b = {in.pps.data(), (uint32_t)in.pps.size()};
  CodecConfig cc = {{&a, &b}, 2};
  ASSERT_EQ(Mp4WriterAddTrack(w, 1, ZM_CODEC_H264, 176, 144, 0, 0, 0, 0, 1, 0, 1000, &cc), MP4_WRITE_OK);
  Mp4WriteResult r = MP4_WRITE_OK;
  size_t i = 0;
  for (; i < in.frames.size() && r == MP4_WRITE_OK; ++i)
    r = Mp4WriterWriteSample(w, 1, in.frames[i].data(), (uint32_t)in.frames[i].size(), in.times[i]);
  EXPECT_EQ(r, MP4_WRITE_SINK_FAILED);
  uint32_t written = Mp4WriterSampleCount(w);
  EXPECT_GT(written, 0u);
  EXPECT_EQ(written + 2, i - 1);  // the two slices before the first IDR are dropped
  EXPECT_EQ(Mp4WriterFinish(w, 1), MP4_WRITE_SINK_FAILED);
  Mp4WriterFree(w);
}

}  // namespace
