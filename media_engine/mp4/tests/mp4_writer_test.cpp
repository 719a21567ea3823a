// The MP4 writer against ffprobe/ffmpeg and an independent box walker:
// box tree and sizes, packet times (the camera's times minus the first),
// sizes and positions, key flags, decoded frames equal to the source's, the
// byte and duration limits, and the files that cannot be finalised.
#include <gtest/gtest.h>

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "mp4_test_support.h"
#include "media_engine/mp4/recorder.h"

using namespace mp4test;

namespace {

// The parameter sets and frames are bare NAL units: the header byte is kept, the Annex B start
// code is not. Tests that need a start code or a length prefix add it themselves.
struct Source {
  std::string annexB;  // path of the camera-like stream
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> frames;  // slice NAL units in order
};

// A 4-second baseline stream with an IDR every 10 frames, one slice a frame.
const Source& TheSource() {
  // Encoded once for the whole process and then shared. If the encoder yields no slices, the list
  // stays empty and the next call tries again.
  static Source s;
  if (!s.frames.empty()) return s;
  s.annexB = Unique("src") + ".h264";
  int st = 0;
  // The options fix the shape the tests count on. No B-frames means decode order equals display
  // order, scene cuts are off so IDRs fall on frames 0, 10, 20 and so on, and a single thread
  // keeps one slice per frame. 4 s at 25 frames a second gives 100 frames.
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 4 -pix_fmt yuv420p -c:v libx264 -profile:v baseline "
      "-g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -x264-params threads=1:sliced-threads=0 -f h264 '" +
          s.annexB + "'",
      &st);
  for (auto& n : SplitAnnexB(ReadAll(s.annexB))) {
    // The low five bits of the header byte are the H.264 NAL type: 7 SPS, 8 PPS, 5 an IDR slice, 1
    // another slice. Repeated parameter sets are skipped, so the first of each is used.
    int t = n[0] & 0x1F;
    if (t == 7 && s.sps.empty()) s.sps = n;
    if (t == 8 && s.pps.empty()) s.pps = n;
    if (t == 1 || t == 5) s.frames.push_back(n);
  }
  return s;
}

// Stands in for the engine around one recording. Context() hands out pointers into this object, so
// the fixture must outlive the RecordingFile opened from it.
struct Fixture {
  ZRVMME_Engine engine{};
  MmeUrl url{};
  MsgQueue* queue = nullptr;
  std::string path;
  Fixture(const std::string& p, uint32_t maxBytes, uint32_t maxSeconds) : path(p) {
    engine.lock = SysMutexCreate();
    MsgQueueCreate(&queue);
    url.urlId = 7;
    // Borrowed from the path member, not allocated. The path must not change while a recording
    // uses it, and the destructor clears the pointer instead of freeing it.
    url.recordPath = const_cast<char*>(path.c_str());
    url.recordMaxBytes = maxBytes;
    url.recordMaxSeconds = maxSeconds;
    // Opening refuses a path that already exists, so a leftover from an earlier run has to go
    // first.
    unlink(path.c_str());
  }
  EngineContext Context() { return {&engine, queue, &url}; }
  ~Fixture() {
    url.recordPath = nullptr;
    MsgQueueDestroy(queue);
    SysMutexClose(engine.lock);
  }
  // The ZM_REC_ENDED result the finalise thread posted, -1 none.
  int Ended() {
    MmeMessage m = {};
    while (MsgQueueCount(queue)) {
      MsgQueueGet(queue, &m, false);
      if (m.code == ZM_REC_ENDED && m.urlId == 7) return (int)m.result;
    }
    return -1;
  }
};

// What the finished file should hold, built up while writing. The four vectors run in parallel,
// one entry for each sample expected in the file; refused frames and those ahead of the first IDR
// have none.
struct Written {
  std::vector<uint64_t> times;  // relative to the first written
  std::vector<uint32_t> sizes;  // with the length prefix
  std::vector<bool> key;
  std::vector<size_t> frameIndex;
  int stopResult = 0;
  int closeResult = -1;
  int ended = -1;
};

// Runs one recording from open to free and predicts its contents. Times are taken as given, while
// frames start at firstFrame and wrap round the source, so more than 100 times can be written.
Written Record(Fixture& fx, const std::vector<uint64_t>& times, uint16_t codec = ZM_CODEC_H264, bool config = true,
               size_t firstFrame = 0) {
  const Source& s = TheSource();
  Written out;
  RecordingFile* w = nullptr;
  EXPECT_EQ(RecordingFileOpen(&w, fx.Context()), 0);
  CodecConfigItem a = {s.sps.data(), (uint32_t)s.sps.size()}, b = {s.pps.data(), (uint32_t)s.pps.size()};
  // A count of 0 hides the two items from the writer, which is how a camera without SPS and PPS is
  // imitated.
  CodecConfig cc = {{&a, &b}, config ? 2u : 0u};
  int add = RecordingFileAddTrack(w, 1, codec, 176, 144, 0, &cc);
  // The codec is judged before the configuration: 7 for a codec other than H.264, 4 for H.264
  // without parameter sets. The run goes on after such a refusal, because the tests also want the
  // results of the later writes and of the finalisation.
  EXPECT_EQ(add, codec != ZM_CODEC_H264 ? 7 : config ? 0 : 4);
  uint64_t first = 0;
  bool started = false;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::vector<uint8_t>& f = s.frames[(firstFrame + i) % s.frames.size()];
    int r = RecordingFileWriteSample(w, 1, f.data(), (uint32_t)f.size(), times[i]);
    // The first refusal ends the run, and the refused frame is not listed because it must not
    // appear in the file.
    if (r) {
      out.stopResult = r;
      break;
    }
    bool idr = (f[0] & 0x1F) == 5;
    // The writer answers 0 for frames before the first IDR but does not store them. With
    // firstFrame 3 and 40 ms steps, frames 3 to 9 are passed over, and frame 10, given at 280,
    // becomes time 0.
    if (!started && !idr) continue;
    if (!started) first = times[i];
    started = true;
    out.times.push_back(times[i] - first);
    // Each sample is stored as a 4-byte length followed by the NAL unit.
    out.sizes.push_back((uint32_t)f.size() + 4);
    out.key.push_back(idr);
    out.frameIndex.push_back((firstFrame + i) % s.frames.size());
  }
  // The order matters: the close posts the end message that Ended() then looks for without
  // waiting, and the final result is read from the object before it is freed.
  out.closeResult = RecordingFileClose(w);
  out.ended = fx.Ended();
  EXPECT_EQ(out.ended, RecordingFileFinalResult(w));
  RecordingFileFree(w);
  return out;
}

std::vector<uint64_t> Regular(size_t n, uint64_t start, uint64_t step) {
  std::vector<uint64_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(start + i * step);
  return v;
}

std::string BoxWalker() { return std::string(LUMIVEX_MP4_TEST_DIR) + "/mp4_boxes.py"; }

// Every packet as the writer was given it, and a file ffprobe finds clean.
void ExpectPacketsMatch(const std::string& path, const Written& w) {
  std::string errors = Shell("ffprobe -v error '" + path + "' 2>&1");
  EXPECT_EQ(errors, "");
  std::vector<Packet> p = Packets(path, false);
  // The loop below indexes both lists with the same i, so unequal lengths have to stop it here.
  ASSERT_EQ(p.size(), w.times.size());
  // Sample data starts after 24 bytes of ftyp, 28 of free and the 8-byte mdat header. From there
  // each packet must begin where the one before ended, so padding or a hole between samples fails.
  long long pos = 60;
  for (size_t i = 0; i < p.size(); ++i) {
    // Both times equal the camera's because the source has no B-frames to reorder.
    EXPECT_EQ(p[i].pts, (long long)w.times[i]) << "packet " << i;
    EXPECT_EQ(p[i].dts, (long long)w.times[i]) << "packet " << i;
    EXPECT_EQ(p[i].size, w.sizes[i]) << "packet " << i;
    EXPECT_EQ(p[i].pos, pos) << "packet " << i;
    EXPECT_EQ(p[i].key, w.key[i]) << "packet " << i;
    pos += w.sizes[i];
  }
  if (!p.empty()) {
    EXPECT_TRUE(p[0].key);
  }
}

struct TimeCase {
  const char* name;
  std::vector<uint64_t> times;
};

std::vector<TimeCase> TimeCases() {
  std::vector<TimeCase> c;
  c.push_back({"regular", Regular(60, 5000, 40)});
  std::vector<uint64_t> gap = Regular(30, 1000, 40);
  // The first run ends at 1000 + 29 * 40 = 2160 and the second begins at 4200, so one step of 2040
  // sits among steps of 40.
  for (uint64_t t : Regular(20, 1000 + 30 * 40 + 2000, 40)) gap.push_back(t);
  c.push_back({"stall", gap});
  std::vector<uint64_t> jitter;
  // The added term cycles through 0, 2, 4, 1, 3, giving 100, 142, 184, 221, 263, 300. Steps are 42
  // or 37, uneven but never backward.
  for (int i = 0; i < 50; ++i) jitter.push_back(100 + i * 40 + (i * 7 % 5));
  c.push_back({"jitter", jitter});
  std::vector<uint64_t> dup = Regular(20, 0, 40);
  // Three samples end up sharing time 760. A step of zero is accepted, unlike a step backward,
  // which ends the file.
  dup.push_back(dup.back());
  dup.push_back(dup.back());
  c.push_back({"duplicates_at_end", dup});
  c.push_back({"single", {777}});
  // 120 frames are more than the source has, so this case also wraps round to frame 0, which is an
  // IDR again.
  c.push_back({"fast_camera", Regular(120, 50, 16)});  // 62 frames a second
  return c;
}

class WriterTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(WriterTimes, FfprobeSeesTheCameraTimes) {
  const TimeCase& c = GetParam();
  // Both limits lie far beyond these inputs, so a non-zero stop result can only come from the
  // times themselves.
  Fixture fx(Unique(c.name) + ".mp4", 100000000, 1800);
  Written w = Record(fx, c.times);
  EXPECT_EQ(w.stopResult, 0);
  EXPECT_EQ(w.closeResult, 0);
  EXPECT_EQ(w.ended, 0);
  ASSERT_EQ(w.times.size(), c.times.size());
  ExpectPacketsMatch(fx.path, w);
  // Stream and format fields.
  std::string info = Shell(
      "ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames:stream_tags=language,"
      "handler_name:format=duration:format_tags=major_brand,minor_version,compatible_brands "
      "-of default=nw=1 '" +
      fx.path + "'");
  EXPECT_NE(info.find("codec_name=h264"), std::string::npos) << info;
  EXPECT_NE(info.find("width=176"), std::string::npos);
  EXPECT_NE(info.find("nb_frames=" + std::to_string(c.times.size())), std::string::npos) << info;
  EXPECT_NE(info.find("TAG:language=und"), std::string::npos) << info;
  EXPECT_NE(info.find("TAG:handler_name=Quendaris Video Media Handler"), std::string::npos) << info;
  EXPECT_NE(info.find("TAG:major_brand=mp42"), std::string::npos);
  EXPECT_NE(info.find("TAG:minor_version=1"), std::string::npos);
  EXPECT_NE(info.find("TAG:compatible_brands=mp42mp42"), std::string::npos);
  // The creation time is the moment of finalisation.
  std::string created = Shell("ffprobe -v error -show_entries format_tags=creation_time -of csv=p=0 '" + fx.path + "'");
  struct tm tm = {};
  ASSERT_TRUE(sscanf(created.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                     &tm.tm_min, &tm.tm_sec) == 6)
      << created;
  // struct tm counts years from 1900 and months from 0, while the text has the calendar values.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
#if defined(LUMIVEX_WIN32)
  const time_t made = _mkgmtime(&tm);
#else
  // The tag is in UTC. mktime would read it as local time and miss the 60-second tolerance by the
  // zone offset.
  const time_t made = timegm(&tm);
#endif
  EXPECT_LE(llabs((long long)made - (long long)time(nullptr)), 60) << created;
  // Every frame decodes.
  int st = 0;
  std::string dec = Shell("ffmpeg -v error -i '" + fx.path + "' -f null - 2>&1", &st);
  EXPECT_EQ(st, 0);
  // Equal camera times give equal decoding times, which ffmpeg's own muxer
  // reports when it passes the frames on; the file itself is clean.
  if (strcmp(c.name, "duplicates_at_end") != 0) {
    EXPECT_EQ(dec, "");
  }
  unlink(fx.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Times, WriterTimes, ::testing::ValuesIn(TimeCases()),
                         [](const ::testing::TestParamInfo<TimeCase>& i) { return std::string(i.param.name); });

// Predicts the size of each box from the sample count and the SPS and PPS lengths, then compares
// that with what the walker finds, in file order.
TEST(Mp4Writer, BoxTreeAndSizes) {
  const Source& s = TheSource();
  Fixture fx(Unique("tree") + ".mp4", 100000000, 1800);
  Written w = Record(fx, Regular(25, 0, 40));
  ASSERT_EQ(w.ended, 0);
  uint64_t data = 0;
  for (uint32_t z : w.sizes) data += z;
  uint64_t S = s.sps.size(), P = s.pps.size(), n = w.sizes.size(), k = 0;
  for (bool b : w.key) k += b;
  uint64_t moovAt = 60 + data;
  // The 25 equal steps fold into one stts entry of 8 bytes, and all samples form one chunk, so
  // stco and stsc have one entry each. stsz takes 4 bytes a sample, here 120 in all, and stss 4
  // bytes a key frame: frames 0, 10 and 20 give 28.
  uint64_t stsd = 121 + S + P, stts = 16 + 8, stsz = 20 + 4 * n, stco = 20, stsc = 28, stss = 16 + 4 * k;
  // A container is its own 8-byte header plus its children, so a wrong leaf size also shows in
  // each box above it.
  uint64_t stbl = 8 + stsd + stts + stsz + stco + stsc + stss;
  uint64_t minf = 8 + 20 + 36 + stbl, mdia = 8 + 32 + 61 + minf, trak = 8 + 92 + mdia, moov = 8 + 108 + trak;
  struct B {
    int depth;
    const char* type;
    uint64_t size;
  };
  std::vector<B> want = {{0, "ftyp", 24},   {0, "free", 28},          {0, "mdat", 8 + data},   {0, "moov", moov},
                         {1, "mvhd", 108},  {1, "trak", trak},        {2, "tkhd", 92},         {2, "mdia", mdia},
                         {3, "mdhd", 32},   {3, "hdlr", 61},          {3, "minf", minf},       {4, "vmhd", 20},
                         {4, "dinf", 36},   {5, "dref", 28},          {6, "url ", 12},         {4, "stbl", stbl},
                         {5, "stsd", stsd}, {6, "avc1", 105 + S + P}, {7, "avcC", 19 + S + P}, {5, "stts", stts},
                         {5, "stsz", stsz}, {5, "stco", stco},        {5, "stsc", stsc},       {5, "stss", stss}};
  std::vector<std::string> got = Lines(Shell("/usr/bin/python3 " + BoxWalker() + " '" + fx.path + "'"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::vector<std::string> f = Split(got[i], ' ');
    // The type "url " ends in a space, so splitting its line leaves an empty third field. The line
    // is put back into the usual order of depth, type, offset and size.
    if (f.size() == 5 && f[1] == "url") f = {f[0], "url ", f[3], f[4]};
    ASSERT_GE(f.size(), 4u) << got[i];
    EXPECT_EQ(atoi(f[0].c_str()), want[i].depth) << got[i];
    EXPECT_EQ(f[1], want[i].type) << got[i];
    EXPECT_EQ(strtoull(f[3].c_str(), nullptr, 10), want[i].size) << got[i];
    if (i == 3) {
      EXPECT_EQ(strtoull(f[2].c_str(), nullptr, 10), moovAt);
    }
  }
  // The avcC carries the SPS's own profile, compatibility and level bytes.
  std::vector<uint8_t> file = ReadAll(fx.path);
  std::string bytes(file.begin(), file.end());
  size_t avcC = bytes.find("avcC");
  ASSERT_NE(avcC, std::string::npos);
  // The payload follows the four type letters: version 1, then three bytes copied from the SPS
  // just after its NAL header. The last byte checked, 0xFF, has 3 in its low two bits, which means
  // 4-byte length prefixes.
  EXPECT_EQ(file[avcC + 4], 1);
  EXPECT_EQ(file[avcC + 5], s.sps[1]);
  EXPECT_EQ(file[avcC + 6], s.sps[2]);
  EXPECT_EQ(file[avcC + 7], s.sps[3]);
  EXPECT_EQ(file[avcC + 8], 0xFF);
  unlink(fx.path.c_str());
}

TEST(Mp4Writer, DecodedFramesEqualTheSourceFromTheFirstIdr) {
  const Source& s = TheSource();
  Fixture fx(Unique("md5") + ".mp4", 100000000, 1800);
  // Start mid-GOP: the frames before the next IDR are dropped.
  Written w = Record(fx, Regular(s.frames.size() - 3, 0, 40), ZM_CODEC_H264, true, 3);
  ASSERT_EQ(w.ended, 0);
  ASSERT_EQ(w.frameIndex.front(), 10u);
  // The same frames as an Annex B stream, decoded by ffmpeg from the source.
  std::string ref = Unique("ref") + ".h264";
  FILE* f = fopen(ref.c_str(), "wb");
  const uint8_t sc[4] = {0, 0, 0, 1};
  fwrite(sc, 1, 4, f), fwrite(s.sps.data(), 1, s.sps.size(), f);
  fwrite(sc, 1, 4, f), fwrite(s.pps.data(), 1, s.pps.size(), f);
  // The comma joins both writes into the loop body, so each slice gets its own start code.
  for (size_t i : w.frameIndex) fwrite(sc, 1, 4, f), fwrite(s.frames[i].data(), 1, s.frames[i].size(), f);
  fclose(f);
  // Keeps only the last field of each framemd5 line, the hash of the picture. Timestamps differ
  // between the MP4 and the raw stream and would spoil the comparison.
  auto hashes = [](const std::string& cmd) {
    std::vector<std::string> h;
    for (const std::string& l : Lines(Shell(cmd)))
      if (l[0] != '#') h.push_back(Split(l, ',').back());
    return h;
  };
  std::vector<std::string> a = hashes("ffmpeg -v error -i '" + fx.path + "' -f framemd5 -");
  std::vector<std::string> b = hashes("ffmpeg -v error -i '" + ref + "' -f framemd5 -");
  // Without this count, two failed decodes would compare equal as two empty lists.
  EXPECT_EQ(a.size(), w.times.size());
  EXPECT_EQ(a, b);
  // The samples themselves, byte for byte.
  std::vector<uint8_t> copy = ReadAll("/dev/null");
  std::string out = Unique("copy") + ".h264";
  Shell("ffmpeg -v error -y -i '" + fx.path + "' -c copy -bsf:v h264_mp4toannexb -f h264 '" + out + "'");
  std::vector<std::vector<uint8_t>> nals;
  // The bitstream filter turns length prefixes back into start codes and also inserts parameter
  // sets, so only slices are compared.
  for (auto& n : SplitAnnexB(ReadAll(out)))
    if ((n[0] & 0x1F) == 1 || (n[0] & 0x1F) == 5) nals.push_back(n);
  ASSERT_EQ(nals.size(), w.frameIndex.size());
  for (size_t i = 0; i < nals.size(); ++i) EXPECT_EQ(nals[i], s.frames[w.frameIndex[i]]) << i;
  unlink(ref.c_str());
  unlink(out.c_str());
  unlink(fx.path.c_str());
}

// Reaching the byte limit is a normal end: the write answers 5, yet the file is finalised with 0.
// The bound covers the whole file, moov included, and the lower bound catches a writer that gives
// up far too early.
TEST(Mp4Writer, ByteLimitKeepsTheFileBelowIt) {
  Fixture fx(Unique("bytes") + ".mp4", 30000, 1800);
  Written w = Record(fx, Regular(100, 0, 40));
  EXPECT_EQ(w.stopResult, 5);
  EXPECT_EQ(w.ended, 0);
  EXPECT_LT(ReadAll(fx.path).size(), 30000u);
  EXPECT_GT(ReadAll(fx.path).size(), 20000u);
  ExpectPacketsMatch(fx.path, w);
  unlink(fx.path.c_str());
}

TEST(Mp4Writer, DurationLimitEndsAtFirstPlusD) {
  Fixture fx(Unique("dur") + ".mp4", 100000000, 2);
  Written w = Record(fx, Regular(80, 1000, 40));
  EXPECT_EQ(w.stopResult, 13);
  ASSERT_EQ(w.times.size(), 50u);  // 1000 .. 2960; 3000 is first + 2000
  EXPECT_EQ(w.times.back(), 1960u);
  ExpectPacketsMatch(fx.path, w);
  std::string d = Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + fx.path + "'");
  // The duration runs from the first sample to the last, so the final frame adds nothing: 1.960
  // and not 2.000.
  EXPECT_NEAR(atof(d.c_str()), 1.960, 0.0011);
  unlink(fx.path.c_str());
}

TEST(Mp4Writer, BackwardTimeEndsTheFile) {
  for (uint64_t back : {500ull, 1200ull}) {  // behind the last sample; before the first
    Fixture fx(Unique("back") + ".mp4", 100000000, 1800);
    std::vector<uint64_t> t = Regular(20, 1000, 40);
    // The last good time is 1760, so the bad one is 1260 or 560. The frame after it is never
    // offered, because Record stops at the first refusal.
    t.push_back(t.back() - back);
    t.push_back(t.back() + 40);
    Written w = Record(fx, t);
    EXPECT_EQ(w.stopResult, 13);
    EXPECT_EQ(w.times.size(), 20u);
    ExpectPacketsMatch(fx.path, w);
    unlink(fx.path.c_str());
  }
}

TEST(Mp4Writer, FilesThatCannotBeCompleted) {
  const Source& s = TheSource();
  {
    // No IDR at all: finalised, acknowledged 4.
    Fixture fx(Unique("noidr") + ".mp4", 100000000, 1800);
    // Frames 1 to 8 lie between two IDRs, so each write is accepted and nothing is stored.
    Written w = Record(fx, Regular(8, 0, 40), ZM_CODEC_H264, true, 1);
    EXPECT_EQ(w.times.size(), 0u);
    EXPECT_EQ(w.closeResult, 4);
    EXPECT_EQ(w.ended, 4);
    unlink(fx.path.c_str());
  }
  {
    // No SPS/PPS: the moov stops before the sample description.
    Fixture fx(Unique("nocfg") + ".mp4", 100000000, 1800);
    Written w = Record(fx, Regular(12, 0, 40), ZM_CODEC_H264, false);
    EXPECT_EQ(w.ended, 4);
    unlink(fx.path.c_str());
  }
  {
    // MPEG-4 video is not recorded: the first frame is refused.
    Fixture fx(Unique("mpeg4") + ".mp4", 100000000, 1800);
    // Three results in turn: 7 from adding the track, 2 from the first write and 4 from the
    // finalisation.
    Written w = Record(fx, Regular(3, 0, 40), ZM_CODEC_MPEG4);
    EXPECT_EQ(w.stopResult, 2);
    EXPECT_EQ(w.ended, 4);
    unlink(fx.path.c_str());
  }
  {
    // A maximum duration of 0 and an existing file are refused at the open;
    // the existing file keeps its bytes.
    Fixture fx(Unique("zero") + ".mp4", 100000000, 0);
    RecordingFile* w = nullptr;
    // Zero seconds does not mean unlimited. A refused open leaves the pointer null, so there is
    // nothing to close or free.
    EXPECT_EQ(RecordingFileOpen(&w, fx.Context()), 2);
    EXPECT_EQ(w, nullptr);
    // A valid duration now, so that the next refusal can only be due to the existing file.
    fx.url.recordMaxSeconds = 10;
    FILE* f = fopen(fx.path.c_str(), "wb");
    fputs("an earlier recording", f);
    fclose(f);
    EXPECT_EQ(RecordingFileOpen(&w, fx.Context()), 1);
    EXPECT_EQ(w, nullptr);
    std::vector<uint8_t> kept = ReadAll(fx.path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier recording");
    unlink(fx.path.c_str());
  }
  (void)s;
}

}  // namespace

#if defined(LUMIVEX_POSIX)
#include <signal.h>
#include <sys/resource.h>

namespace {

// A disk that fills during the recording: the write that fails ends the
// file, and the finalisation reports the failure instead of success.
TEST(Mp4Writer, AFullDiskIsAnErrorNeverSuccess) {
  Fixture fx(Unique("full") + ".mp4", 100000000, 1800);
  // The limit is inherited by child processes, so an encoder started under it could be cut short
  // as well.
  TheSource();  // made before the limit
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, which lets an ordinary process raise the
  // soft limit again afterwards.
  small.rlim_cur = 30000;
  // By default this signal kills the process. Ignored, it lets the write past 30000 bytes fail
  // with an error the writer can report.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Written w = Record(fx, Regular(200, 0, 40));
  // Put back before the checks, since the limit holds for the whole process and would reach later
  // tests too.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(w.stopResult, ZM_ERR_SYSTEM_API);
  EXPECT_EQ(w.ended, ZM_ERR_SYSTEM_API);
  unlink(fx.path.c_str());
}

}  // namespace
#endif
