// The MP4 parser and sample iteration against ffprobe: for ffmpeg-made
// MP4 and 3GP files and the writer's own recordings, every track's samples
// (time, offset, size, sync flag) equal ffprobe's packets, and seeks land on
// the sync sample the seek rule names, found from ffprobe's key packets.
// Corrupt tables end a track with an error instead of reading astray.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4_memory_source.h"
#include "media_engine/mp4/mp4_parser.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

struct FileCase {
  const char* name;
  const char* args;  // ffmpeg output options
  const char* ext;
  int tracks;
};

std::string Make(const FileCase& c) {
  std::string path = Unique(c.name) + c.ext;
  std::string cmd =
      std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 3 ") + c.args + " '" + path + "'";
  int st = 0;
  Shell(cmd, &st);
  EXPECT_EQ(st, 0) << cmd;
  return path;
}

const FileCase kFiles[] = {
    {"h264_aac_48k_stereo",
     "-f lavfi -i sine=frequency=300:sample_rate=48000 -t 3 -ac 2 -pix_fmt yuv420p -c:v libx264 -profile:v baseline "
     "-g 12 -bf 0 -c:a aac -b:a 64k",
     ".mp4", 2},
    {"h264_faststart_44k",
     "-f lavfi -i sine=frequency=300:sample_rate=44100 -t 3 -ac 1 -pix_fmt yuv420p -c:v libx264 -g 25 -bf 0 -c:a aac "
     "-movflags +faststart",
     ".mp4", 2},
    {"mpeg4_22k", "-f lavfi -i sine=frequency=300:sample_rate=22050 -t 3 -ac 1 -c:v mpeg4 -g 10 -c:a aac", ".mp4", 2},
    {"h263_3gp", "-f lavfi -i sine=frequency=300:sample_rate=22050 -t 3 -ac 1 -s 128x96 -c:v h263 -c:a aac -f 3gp",
     ".3gp", 2},
    {"all_intra", "-pix_fmt yuv420p -c:v libx264 -g 1 -bf 0", ".mp4", 1},
};

class ParserFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(ParserFiles, SamplesEqualFfprobePackets) {
  const FileCase& c = GetParam();
  std::string path = Make(c);
  std::vector<uint8_t> bytes = ReadAll(path);
  Mp4MemorySource src(bytes.data(), bytes.size());
  Mp4Movie m;
  ASSERT_EQ(Mp4Parse(&src, &m), 0);
  ASSERT_EQ((int)m.tracks.size(), c.tracks);
  std::vector<Packet> packets = Packets(path, true);
  ASSERT_FALSE(packets.empty());
  for (size_t ti = 0; ti < m.tracks.size(); ++ti) {
    const Mp4Track& t = m.tracks[ti];
    ASSERT_TRUE(Mp4TrackUsable(t)) << ti;
    Mp4SampleReader r(&src, &t, m.timescale);
    std::vector<Packet> want;
    for (const Packet& p : packets)
      if (p.stream == (int)ti) want.push_back(p);
    ASSERT_EQ(r.Count(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      Mp4Sample s;
      ASSERT_EQ(r.Next(&s), 0) << i;
      EXPECT_EQ((long long)s.timeMs, want[i].dts) << c.name << " track " << ti << " sample " << i;
      EXPECT_EQ((long long)s.offset, want[i].pos) << i;
      EXPECT_EQ((long long)s.size, want[i].size) << i;
      EXPECT_EQ(s.sync, want[i].key) << i;
    }
    Mp4Sample s;
    EXPECT_EQ(r.Next(&s), 1);
  }
  // Sample entries.
  const Mp4SampleEntry& v = m.tracks[0].entries[0];
  EXPECT_TRUE(strcmp(v.type, "avc1") == 0 || strcmp(v.type, "mp4v") == 0 || strcmp(v.type, "s263") == 0);
  if (strcmp(v.type, "avc1") == 0) {
    EXPECT_TRUE(v.hasAvcC);
    EXPECT_EQ(v.sps.size(), 1u);
    EXPECT_EQ(v.pps.size(), 1u);
    EXPECT_EQ(v.nalLengthSize, 4);
  }
  if (strcmp(v.type, "mp4v") == 0) {
    EXPECT_FALSE(v.esds.dsi.empty());
  }
  if (c.tracks == 2) {
    const Mp4SampleEntry& a = m.tracks[1].entries[0];
    EXPECT_STREQ(a.type, "mp4a");
    ASSERT_GE(a.esds.dsi.size(), 2u);
    EXPECT_EQ(a.esds.objectType, 0x40);
  }
  unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, ParserFiles, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The sync sample the seek rule names, from ffprobe's key packets: the one
// before the first key packet at or after T (the first itself when it is
// the first), the one before the last when none is.
long long ExpectedSeek(const std::vector<long long>& keys, long long target) {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] >= target || i + 1 == keys.size()) return i == 0 ? keys[0] : keys[i - 1];
  return -1;
}

TEST(Mp4Parser, SeeksLandOnTheSyncSampleFfprobeShows) {
  for (const FileCase& c : {kFiles[0], kFiles[4]}) {
    std::string path = Make(c);
    std::vector<uint8_t> bytes = ReadAll(path);
    Mp4MemorySource src(bytes.data(), bytes.size());
    Mp4Movie m;
    ASSERT_EQ(Mp4Parse(&src, &m), 0);
    std::vector<long long> keys;
    for (const Packet& p : Packets(path, true))
      if (p.stream == 0 && p.key) keys.push_back(p.dts);
    ASSERT_GE(keys.size(), 3u);
    Mp4SampleReader r(&src, &m.tracks[0], m.timescale);
    for (long long target :
         {0LL, keys[1] - 1, keys[1], keys[1] + 1, (keys[1] + keys[2]) / 2, keys.back(), keys.back() + 10, 100000LL}) {
      Mp4Sample found, next;
      ASSERT_EQ(r.SeekToSync((uint64_t)target, &found), 0);
      EXPECT_EQ((long long)found.timeMs, ExpectedSeek(keys, target)) << c.name << " target " << target;
      EXPECT_TRUE(found.sync);
      // The next fetch returns the sample found, then the one after it.
      ASSERT_EQ(r.Next(&next), 0);
      EXPECT_EQ(next.number, found.number);
      ASSERT_EQ(r.Next(&next), 0);
      EXPECT_EQ(next.number, found.number + 1);
    }
    unlink(path.c_str());
  }
}

// Files whose structure is broken: a clear error, never a read outside the
// tables. Each case patches one field of a small ffmpeg file.
TEST(Mp4Parser, CorruptBoxesAndTables) {
  std::string path = Make(kFiles[0]);
  const std::vector<uint8_t> good = ReadAll(path);
  unlink(path.c_str());
  auto find = [&](const std::vector<uint8_t>& b, const char* type) {
    std::string s(b.begin(), b.end());
    size_t at = s.find(type);
    return at == std::string::npos ? 0 : at - 4;  // the box start
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = v >> 24, b[at + 1] = v >> 16, b[at + 2] = v >> 8, b[at + 3] = (uint8_t)v;
  };
  struct Case {
    const char* name;
    const char* box;
    size_t field;  // offset inside the box
    uint32_t value;
    int parse;       // expected Mp4Parse result
    bool trackEnds;  // parse ok, the first track's iteration reports 4
  };
  const Case cases[] = {
      {"moov_size_past_file", "moov", 0, 0x7FFFFFF0, 4, false},
      {"child_past_parent", "mvhd", 0, 0x00100000, 4, false},
      {"stts_count_past_box", "stts", 12, 0x10000000, 0, false},
      {"stsz_count_past_box", "stsz", 16, 0x10000000, 0, false},
      {"stco_count_past_box", "stco", 12, 0x40000000, 0, false},
      {"stsc_first_chunk_zero", "stsc", 16, 0, 0, true},
      {"avcC_sps_length_past_box", "avcC", 14, 0xFFFF0000, 0, false},
      {"esds_tag_wrong", "esds", 12, 0x07000000, 0, false},
      {"mdhd_timescale_zero", "mdhd", 20, 0, 0, false},
      {"box_size_below_header", "moov", 0, 7, 4, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    size_t at = find(b, c.box);
    ASSERT_NE(at, 0u) << c.name;
    put32(b, at + c.field, c.value);
    Mp4MemorySource src(b.data(), b.size());
    Mp4Movie m;
    int r = Mp4Parse(&src, &m);
    EXPECT_EQ(r, c.parse) << c.name;
    if (r != 0) continue;
    // A trak that failed is left out; a usable one reads to its end or to
    // an error, and never past the file.
    bool sawError = false;
    for (const Mp4Track& t : m.tracks) {
      if (!Mp4TrackUsable(t)) continue;
      Mp4SampleReader rd(&src, &t, m.timescale);
      Mp4Sample s;
      int n;
      while ((n = rd.Next(&s)) == 0) EXPECT_LE(s.offset, b.size());
      if (n == 4) sawError = true;
    }
    if (c.trackEnds) {
      EXPECT_TRUE(sawError) << c.name;
    }
    if (strcmp(c.name, "mdhd_timescale_zero") == 0) {
      EXPECT_FALSE(Mp4TrackUsable(m.tracks[0]));
    }
    if (strstr(c.name, "past_box") || strstr(c.name, "esds")) {
      EXPECT_LT(m.tracks.size(), 2u) << c.name;
    }
  }
  // An unfinished recording: mdat of four spaces and no moov.
  std::vector<uint8_t> rec(200, 0);
  const uint8_t head[] = {0,   0,   0,   24,  'f', 't', 'y', 'p', 'm',  'p',  '4',  '2',  0,   0,   0,   1,
                          'm', 'p', '4', '2', 'm', 'p', '4', '2', 0x20, 0x20, 0x20, 0x20, 'm', 'd', 'a', 't'};
  memcpy(rec.data(), head, sizeof head);
  Mp4MemorySource src(rec.data(), rec.size());
  Mp4Movie m;
  EXPECT_EQ(Mp4Parse(&src, &m), 4);
}

}  // namespace
