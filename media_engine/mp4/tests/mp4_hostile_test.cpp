// Files of our own making that claim more than they hold: every table's
// count bounded by the file, a track that ends at its first sample past the
// end of the file, seeks found from the tables (the reads they cost, and
// the sample they land on against a walk of every sample), the media
// handler of mdia only, fragmented files refused, and the stop flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/mp4/mp4_parser.h"
#include "mp4_craft.h"
#include "mp4_memory_source.h"

namespace {

using mp4craft::kPayloadOffset;
using mp4craft::Track;

// Counts the reads that go through it.
class CountingSource : public Mp4ByteSource {
 public:
  explicit CountingSource(const std::vector<uint8_t>& b) : mem_(b.data(), b.size()) {}
  uint64_t Size() const override { return mem_.Size(); }
  bool ReadAt(uint64_t off, void* buffer, uint32_t n) override {
    ++reads;
    return mem_.ReadAt(off, buffer, n);
  }
  uint64_t reads = 0;

 private:
  Mp4MemorySource mem_;
};

struct ClaimCase {
  const char* name;
  Track track;
  uint32_t payload;  // bytes of mdat payload
  uint32_t plays;    // samples that lie inside the file; 0: as many fixed sizes as fit from the payload on
};

Track OneChunk(uint32_t fixed, uint32_t count, uint32_t perChunk) {
  Track t;
  t.stts = {{count, 40}};
  t.stsc = {{1, perChunk, 1}};
  t.stco = {kPayloadOffset};
  t.stszFixed = fixed;
  t.stszCount = count;
  return t;
}

std::vector<ClaimCase> ClaimCases() {
  std::vector<ClaimCase> c;
  {
    // The campaign's file: 2^32 - 1 one-byte samples, all at time 0, no
    // sync table, in a file of a few hundred bytes.
    Track t = OneChunk(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    t.stts = {{0xFFFFFFFFu, 0}};
    c.push_back({"stsz_claims_four_billion_samples", t, 300, 0});
  }
  {
    // Sizes of 1000 bytes: the file holds three samples, and claims 4 million.
    Track t = OneChunk(1000, 4000000, 4000000);
    c.push_back({"stsz_fixed_size_past_the_file", t, 2500, 0});
  }
  {
    // 1000 chunks of one sample; the chunks from the sixth on lie past the
    // end of the file.
    Track t = OneChunk(10, 1000, 1);
    t.stco.clear();
    for (uint32_t i = 0; i < 1000; ++i) t.stco.push_back(i < 5 ? kPayloadOffset + 10 * i : 0xFFFFFF00u);
    c.push_back({"stco_chunks_past_the_file", t, 100, 5});
  }
  {
    // More chunks than samples, and sample-to-chunk entries past them.
    Track t = OneChunk(0, 0, 1);
    t.sizes.assign(20, 4);
    t.stco.clear();
    for (uint32_t i = 0; i < 3000; ++i) t.stco.push_back(kPayloadOffset + 4 * (i % 20));
    t.stsc.clear();
    for (uint32_t i = 1; i <= 3000; ++i) t.stsc.push_back({i, 1, 1});
    c.push_back({"stco_and_stsc_claim_more_chunks_than_samples", t, 80, 20});
  }
  {
    // One chunk that claims 2^32 - 1 samples; the sizes list 50.
    Track t = OneChunk(0, 0, 0xFFFFFFFFu);
    t.sizes.assign(50, 2);
    c.push_back({"stsc_claims_a_huge_chunk", t, 100, 50});
  }
  {
    // A time table that counts 2^32 - 1 samples of the longest time each.
    Track t = OneChunk(0, 0, 30);
    t.sizes.assign(30, 3);
    t.stts = {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    c.push_back({"stts_claims_more_samples_and_time", t, 90, 30});
  }
  {
    // A sync table that lists samples the track does not have.
    Track t = OneChunk(0, 0, 40);
    t.sizes.assign(40, 2);
    t.hasStss = true;
    for (uint32_t i = 0; i < 5000; ++i) t.stss.push_back(i * 10 + 1);
    c.push_back({"stss_claims_more_sync_samples", t, 80, 40});
  }
  return c;
}

class Claims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(Claims, BoundedByTheFileAndEndAtItsEnd) {
  const ClaimCase& c = GetParam();
  std::vector<uint8_t> file = mp4craft::Make(c.track, c.payload);
  CountingSource src(file);
  Mp4Movie m;
  ASSERT_EQ(Mp4Parse(&src, &m), MP4_OK) << c.name;
  ASSERT_EQ(m.tracks.size(), 1u);
  const Mp4Track& t = m.tracks[0];
  ASSERT_TRUE(Mp4TrackUsable(t));
  // One sample a byte of the file, or a fixed size's worth; listed sizes
  // are held by the table itself.
  uint64_t bound = c.track.stszFixed ? file.size() / c.track.stszFixed : c.track.sizes.size();
  EXPECT_LE(t.stsz.count, bound) << c.name;
  uint32_t plays = c.plays ? c.plays : (uint32_t)((file.size() - kPayloadOffset) / c.track.stszFixed);
  EXPECT_LE(t.stco.count, t.stsz.count);
  EXPECT_LE(t.stsc.count, t.stco.count);
  EXPECT_LE(t.stss.count, t.stsz.count);
  // Playing: every sample inside the file, then the end.
  Mp4SampleReader rd(&src, &t, m.timescale);
  Mp4Sample s;
  uint32_t played = 0;
  Mp4Result r;
  while ((r = rd.Next(&s)) == MP4_OK) {
    ASSERT_LE(s.offset + s.size, file.size()) << c.name;
    ASSERT_LE(++played, plays) << c.name;
  }
  EXPECT_EQ(r, MP4_END) << c.name;
  EXPECT_EQ(played, plays) << c.name;
  // Seeks cost reads in proportion to the tables the file holds, not to
  // what it claims (a walk of the claimed samples would cost billions).
  for (uint64_t target : {(uint64_t)0, (uint64_t)1500, (uint64_t)100000, UINT64_MAX}) {
    src.reads = 0;
    Mp4Result sr = rd.SeekToSync(target, &s);
    EXPECT_TRUE(sr == MP4_OK || sr == MP4_NO_SYNC) << c.name << " " << sr;
    if (sr == MP4_OK) {
      EXPECT_LE(s.offset + s.size, file.size()) << c.name;
    }
    EXPECT_LE(src.reads, 16u * file.size()) << c.name << " target " << target;
    src.reads = 0;
    EXPECT_EQ(rd.SeekToTime(target), MP4_OK) << c.name;
    EXPECT_LE(src.reads, 16u * file.size()) << c.name << " target " << target;
    while (rd.Next(&s) == MP4_OK) ASSERT_LE(s.offset + s.size, file.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, Claims, ::testing::ValuesIn(ClaimCases()),
                         [](const ::testing::TestParamInfo<ClaimCase>& i) { return std::string(i.param.name); });

// A track of several time runs (one of them empty), chunk sizes changing
// three times and listed sample sizes, so that a position found from the
// tables can differ from a walk in every part of the state.
Track Irregular(bool stss, bool fixed, bool edits) {
  Track t;
  const uint32_t n = 300;
  t.stts = {{100, 40}, {0, 99}, {50, 33}, {100, 41}};  // the last 50 go on at 41
  t.stsc = {{1, 7, 1}, {5, 13, 1}, {9, 1, 1}, {12, 20, 1}};
  uint32_t at = kPayloadOffset, sample = 0;
  uint32_t seed = 7;
  for (uint32_t chunk = 1; sample < n; ++chunk) {
    uint32_t per = chunk < 5 ? 7 : chunk < 9 ? 13 : chunk < 12 ? 1 : 20;
    at += chunk % 3;  // gaps between chunks
    t.stco.push_back(at);
    for (uint32_t k = 0; k < per && sample < n; ++k, ++sample) {
      seed = seed * 1103515245u + 12345u;
      uint32_t size = fixed ? 5 : 1 + (seed >> 16) % 40;
      if (!fixed) t.sizes.push_back(size);
      at += size;
    }
  }
  if (fixed) t.stszFixed = 5, t.stszCount = n;
  t.hasStss = stss;
  if (stss)
    for (uint32_t i = 1; i <= n; i += i < 100 ? 10 : 17) t.stss.push_back(i);
  if (edits) t.edits = {{500, -1}, {100000, 0}};
  return t;
}

// The sample the seek rule names, by walking every sample from the start.
struct Walked {
  std::vector<Mp4Sample> all;
  size_t SyncPick(uint64_t target) const {
    std::vector<size_t> sync;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].sync) sync.push_back(i);
    size_t k = sync.size() - 1;
    for (size_t j = 0; j < sync.size(); ++j)
      if (all[sync[j]].timeMs >= target) {
        k = j;
        break;
      }
    return sync[k ? k - 1 : 0];
  }
  size_t FirstAt(uint64_t target) const {
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].timeMs >= target) return i;
    return all.size();
  }
};

bool Same(const Mp4Sample& a, const Mp4Sample& b) {
  return a.number == b.number && a.timeMs == b.timeMs && a.offset == b.offset && a.size == b.size && a.sync == b.sync;
}

TEST(Mp4Seek, FromTheTablesLandsWhereAWalkOfEverySampleLands) {
  for (int variant = 0; variant < 8; ++variant) {
    bool stss = variant & 1, fixed = variant & 2, edits = variant & 4;
    std::vector<uint8_t> file = mp4craft::Make(Irregular(stss, fixed, edits), 20000);
    Mp4MemorySource src(file.data(), file.size());
    Mp4Movie m;
    ASSERT_EQ(Mp4Parse(&src, &m), MP4_OK);
    const Mp4Track& t = m.tracks[0];
    Mp4SampleReader rd(&src, &t, m.timescale);
    Walked w;
    Mp4Sample s;
    while (rd.Next(&s) == MP4_OK) w.all.push_back(s);
    ASSERT_EQ(w.all.size(), 300u);
    uint64_t last = w.all.back().timeMs;
    for (uint64_t target = 0; target <= last + 100; target += 37) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " target " << target);
      ASSERT_EQ(rd.SeekToSync(target, &s), MP4_OK);
      size_t want = w.SyncPick(target);
      EXPECT_TRUE(Same(s, w.all[want])) << s.number << " want " << w.all[want].number;
      // The samples that follow are the walk's.
      for (size_t i = want; i < want + 25 && i < w.all.size(); ++i) {
        ASSERT_EQ(rd.Next(&s), MP4_OK);
        ASSERT_TRUE(Same(s, w.all[i])) << "then " << i;
      }
      ASSERT_EQ(rd.SeekToTime(target), MP4_OK);
      size_t first = w.FirstAt(target);
      for (size_t i = first; i < first + 25 && i < w.all.size(); ++i) {
        ASSERT_EQ(rd.Next(&s), MP4_OK);
        ASSERT_TRUE(Same(s, w.all[i])) << "from time, " << i;
      }
      if (first == w.all.size()) {
        EXPECT_EQ(rd.Next(&s), MP4_END);
      }
    }
  }
}

// A file cut short: the pick lies past its end, and the seek lands on the
// last sync sample the file still holds.
TEST(Mp4Seek, APickPastTheEndOfAFileCutShortGivesWay) {
  std::vector<uint8_t> whole = mp4craft::Make(Irregular(true, false, false), 20000);
  Mp4MemorySource full(whole.data(), whole.size());
  Mp4Movie m;
  ASSERT_EQ(Mp4Parse(&full, &m), MP4_OK);
  Mp4SampleReader all(&full, &m.tracks[0], m.timescale);
  std::vector<Mp4Sample> samples;
  Mp4Sample s;
  while (all.Next(&s) == MP4_OK) samples.push_back(s);
  // The file as the parser sees it when only the first 120 samples' bytes
  // are there: the tables stay, the source ends.
  uint64_t cut = samples[120].offset;
  class Cut : public Mp4ByteSource {
   public:
    Cut(const std::vector<uint8_t>& b, uint64_t end) : b_(b), end_(end) {}
    uint64_t Size() const override { return end_; }
    bool ReadAt(uint64_t off, void* buffer, uint32_t n) override {
      if (off >= b_.size() || n > b_.size() - off) return false;
      memcpy(buffer, b_.data() + off, n);
      return true;
    }

   private:
    const std::vector<uint8_t>& b_;
    uint64_t end_;
  } cutSource(whole, cut);
  Mp4SampleReader rd(&cutSource, &m.tracks[0], m.timescale);
  ASSERT_EQ(rd.SeekToSync(UINT64_MAX, &s), MP4_OK);
  uint32_t lastSyncHeld = 0;
  for (size_t i = 0; i < 120; ++i)
    if (samples[i].sync) lastSyncHeld = samples[i].number;
  EXPECT_EQ(s.number, lastSyncHeld);
  // Playing on ends at the cut.
  uint32_t n = 0;
  while (rd.Next(&s) == MP4_OK) ++n;
  EXPECT_EQ(s.number, 120u);
}

// The stop flag: a walk that has it set gives up at its next table read.
TEST(Mp4Seek, TheStopFlagEndsEveryWalk) {
  std::vector<uint8_t> file = mp4craft::Make(mp4craft::SlowSeekTrack(20000), 20000);
  CountingSource src(file);
  std::atomic<bool> stop{false};
  Mp4Movie m;
  ASSERT_EQ(Mp4Parse(&src, &m, &stop), MP4_OK);
  Mp4SampleReader rd(&src, &m.tracks[0], m.timescale, &stop);
  Mp4Sample s;
  ASSERT_EQ(rd.Next(&s), MP4_OK);
  stop = true;
  src.reads = 0;
  EXPECT_EQ(rd.SeekToSync(UINT64_MAX, &s), MP4_STOPPED);
  EXPECT_EQ(rd.SeekToTime(UINT64_MAX), MP4_STOPPED);
  EXPECT_EQ(rd.Next(&s), MP4_STOPPED);
  EXPECT_EQ(src.reads, 0u);
  Mp4Movie again;
  EXPECT_EQ(Mp4Parse(&src, &again, &stop), MP4_STOPPED);
}

// QuickTime: the data handler's hdlr in minf leaves the media handler of
// mdia as it is.
TEST(Mp4Parser, TheMediaHandlerIsTheOneOfMdia) {
  for (const char* handler : {"vide", "soun"}) {
    Track t = OneChunk(0, 0, 2);
    t.handler = handler;
    t.entry = strcmp(handler, "vide") == 0 ? "avc1" : "mp4a";
    t.sizes = {3, 3};
    t.minfHdlr = true;
    std::vector<uint8_t> file = mp4craft::Make(t, 6);
    Mp4MemorySource src(file.data(), file.size());
    Mp4Movie m;
    ASSERT_EQ(Mp4Parse(&src, &m), MP4_OK);
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_STREQ(m.tracks[0].handler, handler);
  }
}

// Movie fragments are refused whole: mvex in the moov, or a moof or mfra
// after it.
TEST(Mp4Parser, FragmentedFilesAreRefused) {
  Track t = OneChunk(0, 0, 1);
  std::vector<uint8_t> plain = mp4craft::Make(t, 8);
  auto withBox = [&](const char* type, bool inMoov) {
    std::vector<uint8_t> b = plain;
    const uint8_t box[8] = {0, 0, 0, 8, (uint8_t)type[0], (uint8_t)type[1], (uint8_t)type[2], (uint8_t)type[3]};
    if (!inMoov) {
      b.insert(b.end(), box, box + 8);
      return b;
    }
    std::string s(b.begin(), b.end());
    size_t moov = s.find("moov") - 4;
    b.insert(b.end(), box, box + 8);  // moov is the last box: grow it by 8
    uint32_t size = (uint32_t)(b.size() - moov);
    b[moov] = size >> 24, b[moov + 1] = size >> 16, b[moov + 2] = size >> 8, b[moov + 3] = (uint8_t)size;
    return b;
  };
  struct {
    const char* type;
    bool inMoov;
  } cases[] = {{"mvex", true}, {"moof", false}, {"mfra", false}};
  for (auto& c : cases) {
    std::vector<uint8_t> b = withBox(c.type, c.inMoov);
    Mp4MemorySource src(b.data(), b.size());
    Mp4Movie m;
    EXPECT_EQ(Mp4Parse(&src, &m), MP4_FRAGMENTED) << c.type;
  }
  Mp4MemorySource src(plain.data(), plain.size());
  Mp4Movie m;
  EXPECT_EQ(Mp4Parse(&src, &m), MP4_OK);
}

}  // namespace
