// The recording writer's bytes for a fixed input, against files it wrote
// before its box writing was reshaped (tests/fixtures/). The input is
// made here from a fixed generator: 40 slices (the first two before any
// IDR), times of 40 and 43 ms steps with a 1.5 s stall and a repeated
// time. The files differ from the fixtures only where the time of
// finalisation is written, so those six fields are taken from the fixture.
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

class WriterBytes : public ::testing::TestWithParam<Case> {};

TEST_P(WriterBytes, EqualTheFixture) {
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
  Mp4Writer* w = nullptr;
  ASSERT_EQ(Mp4WriterCreate(&w, &engine, queue), 0);
  ASSERT_EQ(Mp4WriterOpen(w, &url), 0);
  CodecConfigItem a = {in.sps.data(), (uint32_t)in.sps.size()}, b = {in.pps.data(), (uint32_t)in.pps.size()};
  CodecConfig cc = {{&a, &b}, c.config ? 2u : 0u};
  EXPECT_EQ(Mp4WriterAddTrack(w, 1, ZM_CODEC_H264, 176, 144, 0, 0, 0, 0, 1, c.nalLengthSize, 1000, &cc), c.addResult);
  size_t i = 0;
  int r = 0;
  for (; i < in.frames.size(); ++i)
    if ((r = Mp4WriterWriteSample(w, 1, in.frames[i].data(), (uint32_t)in.frames[i].size(), in.times[i])) != 0) break;
  EXPECT_EQ(i, c.stopsAt);
  EXPECT_EQ(r, c.stopResult);
  EXPECT_EQ(Mp4WriterClose(w), 0);
  EXPECT_EQ(Mp4WriterFinalResult(w), c.finalResult);
  Mp4WriterFree(w);
  MsgQueueDestroy(queue);
  SysMutexClose(engine.lock);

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
  EXPECT_TRUE(got == want) << c.name;
  for (size_t k = 0; k < got.size(); ++k)
    if (got[k] != want[k]) {
      ADD_FAILURE() << c.name << ": first difference at byte " << k;
      break;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WriterBytes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
