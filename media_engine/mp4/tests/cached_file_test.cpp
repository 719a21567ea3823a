// CachedFile against a plain byte model: random write, seek and flush
// sequences through regions of odd block sizes, then the file on disk is
// compared with the model; random reads across region edges compare with
// the file's bytes.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "media_engine/mp4/cached_file.h"

namespace {

// The process id in the name keeps two runs in the same directory apart, and the tag keeps the
// tests of one run apart.
std::string TempPath(const char* tag) {
  char buf[256];
  snprintf(buf, sizeof buf, "cf_%s_%d.bin", tag, (int)getpid());
  return buf;
}

// Reads with plain stdio, so the comparison sees what reached the disk and nothing still held in a
// cache. A missing file and an empty one both give an empty vector.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return v;
  uint8_t b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) v.insert(v.end(), b, b + n);
  fclose(f);
  return v;
}

// first is inside the region and last is just past it, as RegionRules shows by accepting 100 to
// 200 beside 200 to 300.
struct RegionCase {
  const char* name;
  bool caching;
  uint64_t first, last;
  uint32_t blockBytes, blockCount;
};

class CachedFileModel : public ::testing::TestWithParam<RegionCase> {};

TEST_P(CachedFileModel, RandomWritesSeeksAndFlushesMatchTheModel) {
  const RegionCase& c = GetParam();
  std::string path = TempPath(c.name);
  // The fixed seed repeats the same sequence on every run, while the 20 rounds still differ
  // because they share one generator.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    CachedFile* f = nullptr;
    ASSERT_EQ(CachedFileCreate(&f, c.caching), 0);
    // Later rounds open the path again over the previous round's bytes. The model starts empty, so
    // the size check after the first operation fails if create mode kept them.
    ASSERT_EQ(CachedFileOpen(f, path.c_str(), CACHED_FILE_CREATE), 0);
    ASSERT_EQ(CachedFileAddRegion(f, c.first, c.last, c.blockBytes, c.blockCount), 0);
    std::vector<uint8_t> model;
    uint64_t pos = 0;
    for (int op = 0; op < 300; ++op) {
      int kind = rng() % 10;
      if (kind < 6) {
        // About a third of the writes reach up to 4999 bytes, more than the 999 bytes that three
        // blocks of 333 hold. The rest are under 40 bytes, zero included.
        uint32_t n = rng() % 3 == 0 ? rng() % 5000 : rng() % 40;
        std::vector<uint8_t> d(n);
        for (auto& b : d) b = (uint8_t)rng();
        ASSERT_EQ(CachedFileWrite(f, d.data(), n), 0);
        // Only a write that passes the end grows the model: at size 100 and position 90, 30 bytes
        // make it 120, while 5 bytes leave it at 100.
        if (model.size() < pos + n) model.resize(pos + n);
        if (n) memcpy(model.data() + pos, d.data(), n);
        pos += n;
      } else if (kind < 9) {
        // The + 1 lets the target be the end itself, where the next write appends.
        uint64_t to = model.empty() ? 0 : rng() % (model.size() + 1);
        ASSERT_EQ(CachedFileSeek(f, to, 0), 0);
        pos = to;
      } else {
        ASSERT_EQ(CachedFileFlush(f), 0);
      }
      // The size has to count bytes that were written but not yet flushed.
      ASSERT_EQ(CachedFileSize(f), model.size());
    }
    EXPECT_EQ(CachedFileSeek(f, model.size() + 1, 0), 2);
    // The close comes before the comparison because cached bytes may not be on disk until then.
    ASSERT_EQ(CachedFileClose(f), 0);
    CachedFileDestroy(f);
    ASSERT_EQ(Slurp(path), model) << "round " << round;
  }

  // Reads through the same region over the file just written, ranges that
  // straddle block and region edges included.
  std::vector<uint8_t> disk = Slurp(path);
  CachedFile* f = nullptr;
  ASSERT_EQ(CachedFileCreate(&f, c.caching), 0);
  ASSERT_EQ(CachedFileOpen(f, path.c_str(), CACHED_FILE_READ), 0);
  ASSERT_EQ(CachedFileSize(f), disk.size());
  ASSERT_EQ(CachedFileAddRegion(f, c.first, c.last, c.blockBytes, c.blockCount), 0);
  for (int i = 0; i < 2000 && !disk.empty(); ++i) {
    uint64_t at;
    if (i % 3 == 0 && c.last != CACHED_FILE_TO_END) {
      uint64_t edge = i % 2 ? c.first : c.last;
      // Starts up to 7 bytes before an edge, so that a longer read crosses it. The guard keeps an
      // edge at 0 from wrapping below zero.
      at = edge > 8 ? edge - rng() % 8 : 0;
    } else if (i % 3 == 1) {
      // Starts at a block edge or up to 2 bytes before it: 1000 + 2 * 333 - 1 = 1665 reads across
      // the edge at 1666. With first and the block number both 0 the subtraction can wrap to a
      // huge value, which the clamp below turns into the last byte.
      at = c.first + (rng() % 8) * c.blockBytes - rng() % 3;
    } else {
      at = rng() % disk.size();
    }
    if (at >= disk.size()) at = disk.size() - 1;
    uint32_t n = rng() % 300;
    if (n > disk.size() - at) n = (uint32_t)(disk.size() - at);
    std::vector<uint8_t> got(n + 1, 0xEE);
    ASSERT_EQ(CachedFileSeek(f, at, 0), 0);
    ASSERT_EQ(CachedFileRead(f, got.data(), n), 0);
    ASSERT_TRUE(n == 0 || memcmp(got.data(), disk.data() + at, n) == 0) << "at " << at << " n " << n;
    EXPECT_EQ(CachedFilePosition(f), at + n);
  }
  // A read past the end is refused and moves nothing.
  ASSERT_EQ(CachedFileSeek(f, disk.size() - 1, 0), 0);
  uint8_t two[2];
  // One byte is left, so a read of two must fail as a whole instead of returning a short count.
  EXPECT_EQ(CachedFileRead(f, two, 2), 2);
  EXPECT_EQ(CachedFileWrite(f, two, 1), 3);
  EXPECT_EQ(CachedFileFlush(f), 3);
  EXPECT_EQ(CachedFileClose(f), 0);
  CachedFileDestroy(f);
  unlink(path.c_str());
}

// "tiny" makes large writes span many blocks. "middle" leaves uncached bytes on both sides, and
// its 8001 bytes are 24 blocks of 333 plus a partial one of 9. "off" expects the region calls to
// succeed with caching disabled too.
INSTANTIATE_TEST_SUITE_P(Regions, CachedFileModel,
                         ::testing::Values(RegionCase{"whole", true, 0, CACHED_FILE_TO_END, 20480, 2},
                                           RegionCase{"tiny", true, 0, CACHED_FILE_TO_END, 7, 3},
                                           RegionCase{"middle", true, 1000, 9001, 333, 3},
                                           RegionCase{"off", false, 0, CACHED_FILE_TO_END, 64, 2}),
                         [](const ::testing::TestParamInfo<RegionCase>& i) { return std::string(i.param.name); });

TEST(CachedFile, RegionRules) {
  std::string path = TempPath("rules");
  CachedFile* f = nullptr;
  ASSERT_EQ(CachedFileCreate(&f, true), 0);
  // A failed open must leave the object usable, since the next line opens the same one.
  EXPECT_EQ(CachedFileOpen(f, "/nonexistent/dir/x", CACHED_FILE_READ), 1);
  ASSERT_EQ(CachedFileOpen(f, path.c_str(), CACHED_FILE_CREATE), 0);
  EXPECT_EQ(CachedFileOpen(f, path.c_str(), CACHED_FILE_CREATE), 2);  // already open
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(CachedFileRead(f, b, 1), 3);  // create mode is write only here
  EXPECT_EQ(CachedFileAddRegion(f, 100, 100, 16, 1), 2);
  EXPECT_EQ(CachedFileAddRegion(f, 0, 100, 0, 1), 2);
  EXPECT_EQ(CachedFileAddRegion(f, 0, 100, 16, 0), 2);
  ASSERT_EQ(CachedFileAddRegion(f, 100, 200, 16, 2), 0);
  // Overlapping tables of a malformed file are refused, whichever way round.
  EXPECT_EQ(CachedFileAddRegion(f, 150, 250, 16, 2), 2);
  // These ranges share only byte 100.
  EXPECT_EQ(CachedFileAddRegion(f, 50, 101, 16, 2), 2);
  EXPECT_EQ(CachedFileAddRegion(f, 0, 1000, 16, 2), 2);
  EXPECT_EQ(CachedFileAddRegion(f, 200, 300, 16, 2), 0);
  // A region is removed by its first offset; 150 merely lies inside one.
  EXPECT_EQ(CachedFileRemoveRegion(f, 150), 2);
  EXPECT_EQ(CachedFileRemoveRegion(f, 200), 0);
  EXPECT_EQ(CachedFileClose(f), 0);
  EXPECT_EQ(CachedFileClose(f), 3);
  CachedFileDestroy(f);
  unlink(path.c_str());
}

#ifndef _WIN32
// A disk that refuses the bytes: the close reports it, never success.
TEST(CachedFile, AFullDiskIsReportedAtClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CachedFile* f = nullptr;
  ASSERT_EQ(CachedFileCreate(&f, true), 0);
  ASSERT_EQ(CachedFileOpen(f, "/dev/full", CACHED_FILE_CREATE), 0);
  ASSERT_EQ(CachedFileAddRegion(f, 0, CACHED_FILE_TO_END, 20480, 2), 0);
  std::vector<uint8_t> d(100, 7);
  // The region holds 40960 bytes, so these 100 cause no device write yet and the error can surface
  // only at the close.
  EXPECT_EQ(CachedFileWrite(f, d.data(), (uint32_t)d.size()), 0);  // still in the cache
  EXPECT_EQ(CachedFileClose(f), 2);
  CachedFileDestroy(f);
}
#endif

}  // namespace
