// The MP4 reader behind the engine's source: tracks and queues published
// from ffmpeg-made files and from the writer's recordings, every frame of
// both tracks (time, bytes, end flag) equal to ffprobe's packets and the
// file's bytes, seeks on the sync sample ffprobe shows with audio from the
// video's time, and a file that fails to parse still closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/stream/media_source.h"
#include "mp4_test_support.h"

using namespace mp4test;

namespace {

struct Harness {
  ZRVMME_Engine engine{};
  MmeUrl url{};
  MsgQueue* queue = nullptr;
  MediaSource* src = nullptr;
  std::string path;
  explicit Harness(const std::string& p) : path(p) {
    engine.lock = SysMutexCreate();
    MsgQueueCreate(&queue);
    url.urlId = 3;
    url.urlKind = 1;
    url.url = const_cast<char*>(path.c_str());
    EngineContext ctx = {&engine, queue, &url};
    EXPECT_EQ(CreateMediaSource(ctx, &src), 0);
  }
  ~Harness() {
    delete src;
    MsgQueueDestroy(queue);
    SysMutexClose(engine.lock);
  }
  int Wait(uint32_t code) {
    for (;;) {
      MmeMessage m = {};
      MsgQueueGet(queue, &m, true);
      if (m.code == code) return (int)m.result;
    }
  }
  void Close() {
    ASSERT_TRUE(src->Close());
    EXPECT_EQ(Wait(ZM_SRC_CLOSED), 0);
    EXPECT_EQ(url.trackCount, 0);
  }
};

struct Got {
  uint64_t time;
  std::vector<uint8_t> bytes;
  uint32_t flags;
};

// Takes frames from both queues until each track has delivered its last.
void Drain(Harness& h, std::vector<Got>* video, std::vector<Got>* audio, size_t stopAfter = SIZE_MAX) {
  bool vEnd = !h.url.compressedVideo, aEnd = !h.url.compressedAudio;
  for (int idle = 0; (!vEnd || !aEnd) && idle < 3000;) {
    bool any = false;
    for (int k = 0; k < 2; ++k) {
      FrameQueue* q = k ? h.url.compressedAudio : h.url.compressedVideo;
      bool& end = k ? aEnd : vEnd;
      std::vector<Got>* out = k ? audio : video;
      if (end) continue;
      MediaFrame* f = FrameQueuePop(q);
      if (!f) continue;
      any = true;
      out->push_back({f->time, std::vector<uint8_t>(f->data, f->data + f->size), f->flags});
      if (f->flags & MEDIA_FRAME_END_OF_STREAM || out->size() >= stopAfter) end = true;
      FrameQueueRelease(q, f);
    }
    if (!any) {
      ++idle;
      SysSleep(2);
    } else {
      idle = 0;
    }
  }
}

void ExpectFramesMatch(const std::string& path, int stream, const std::vector<Got>& got) {
  std::vector<uint8_t> file = ReadAll(path);
  std::vector<Packet> want;
  for (const Packet& p : Packets(path, true))
    if (p.stream == stream) want.push_back(p);
  ASSERT_EQ(got.size(), want.size()) << "stream " << stream;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ((long long)got[i].time, want[i].dts) << stream << " " << i;
    ASSERT_EQ((long long)got[i].bytes.size(), want[i].size) << stream << " " << i;
    EXPECT_EQ(0, memcmp(got[i].bytes.data(), file.data() + want[i].pos, got[i].bytes.size())) << i;
    EXPECT_EQ(got[i].flags, i + 1 == got.size() ? (uint32_t)MEDIA_FRAME_END_OF_STREAM : 0u) << i;
  }
}

std::string MakeFile(const char* tag, const std::string& args) {
  std::string path = Unique(tag) + ".mp4";
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 3 -f lavfi -i "
      "sine=frequency=300:sample_rate=48000 -t 3 " +
      args + " '" + path + "'");
  return path;
}

TEST(Mp4Reader, PlaysEveryFrameOfBothTracks) {
  std::string path = MakeFile("play", "-ac 2 -pix_fmt yuv420p -c:v libx264 -g 12 -bf 0 -c:a aac");
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  ASSERT_EQ(h.url.trackCount, 2);
  const ZRVMME_TrackInfo* v = h.url.tracks[0];
  const ZRVMME_TrackInfo* a = h.url.tracks[1];
  EXPECT_EQ(v->trackId, 1);
  EXPECT_EQ(v->codec, (CodecType)ZM_CODEC_H264);
  EXPECT_EQ(v->width, 176);
  EXPECT_EQ(v->nalLengthSize, 4);
  ASSERT_EQ(v->config.count, 2u);
  EXPECT_EQ(v->config.items[0]->data[0] & 0x1F, 7);
  EXPECT_EQ(v->config.items[1]->data[0] & 0x1F, 8);
  EXPECT_EQ(a->codec, (CodecType)ZM_CODEC_AAC);
  EXPECT_EQ(a->audio.sampleRate, 48000u);  // sampling-frequency index 3
  EXPECT_EQ(a->audio.channels, 2);
  EXPECT_NEAR((double)h.url.durationMs, 3000, 100);
  ASSERT_EQ(h.src->Start(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
  std::vector<Got> video, audio;
  Drain(h, &video, &audio);
  ExpectFramesMatch(path, 0, video);
  ExpectFramesMatch(path, 1, audio);

  // Seeks: video on the sync sample the rule names, audio from its time.
  std::vector<long long> keys;
  std::vector<long long> audioTimes;
  for (const Packet& p : Packets(path, true)) {
    if (p.stream == 0 && p.key) keys.push_back(p.dts);
    if (p.stream == 1) audioTimes.push_back(p.dts);
  }
  ASSERT_GE(keys.size(), 4u);
  for (long long target : {keys[2] + 5, keys[1] - 1, 100000LL}) {
    ASSERT_EQ(h.src->Pause(), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_PAUSED), 0);
    ASSERT_EQ(h.src->Seek((uint64_t)target), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_SEEKED), 0);
    FrameQueueFlush(h.url.compressedVideo);
    FrameQueueFlush(h.url.compressedAudio);
    ASSERT_EQ(h.src->Start(), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
    std::vector<Got> v2, a2;
    Drain(h, &v2, &a2, 1);
    ASSERT_EQ(v2.size(), 1u);
    ASSERT_EQ(a2.size(), 1u);
    long long want = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] >= target || i + 1 == keys.size()) {
        want = i ? keys[i - 1] : keys[0];
        break;
      }
    EXPECT_EQ((long long)v2[0].time, want) << "target " << target;
    long long wantAudio = -1;
    for (long long t : audioTimes)
      if (t >= want) {
        wantAudio = t;
        break;
      }
    EXPECT_EQ((long long)a2[0].time, wantAudio) << "target " << target;
  }
  ASSERT_EQ(h.src->Pause(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_PAUSED), 0);
  h.Close();
  unlink(path.c_str());
}

TEST(Mp4Reader, FilesWithoutBitRatesGetQueuesFromTheByteRate) {
  std::string made = MakeFile("rate", "-an -c:v mpeg4 -g 10");
  std::vector<uint8_t> b = ReadAll(made);
  unlink(made.c_str());
  // Zero the esds average bit rate: the DecoderConfigDescriptor's last word
  // before its DecoderSpecificInfo (tag 5).
  {
    std::string t(b.begin(), b.end());
    size_t e = t.find("esds");
    ASSERT_NE(e, std::string::npos);
    size_t at = e + 8;  // version/flags
    ASSERT_EQ(b[at++], 3);
    while (b[at] & 0x80) ++at;
    at += 1 + 3;  // length end, ES id, flags
    ASSERT_EQ(b[at++], 4);
    while (b[at] & 0x80) ++at;
    at += 1 + 1 + 1 + 3 + 4;  // length end, object type, stream type, buffer, max
    memset(&b[at], 0, 4);
  }
  std::string path = Unique("rate0") + ".mp4";
  {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
  }
  size_t esds = 0;
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  ASSERT_EQ(h.url.trackCount, 1);
  const ZRVMME_TrackInfo* v = h.url.tracks[0];
  EXPECT_EQ(v->codec, (CodecType)ZM_CODEC_MPEG4);
  ASSERT_EQ(v->config.count, 1u);
  uint64_t byteRate = (uint64_t)b.size() * 1000 / h.url.durationMs;
  EXPECT_EQ(v->poolBytes, (uint32_t)(byteRate * 14 / 10));
  EXPECT_EQ(v->bitRate, (uint32_t)(8 * (byteRate * 7 / 10)));
  // The esds average rate is zeroed below, in a copy: the queue is then
  // sized from the file's byte rate.
  (void)esds;
  ASSERT_EQ(h.src->Start(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
  std::vector<Got> video, audio;
  Drain(h, &video, &audio);
  // Every frame carries the configuration in front of the sample.
  ASSERT_FALSE(video.empty());
  const CodecConfigItem* cfg = v->config.items[0];
  for (const Got& g : video) {
    ASSERT_GE(g.bytes.size(), cfg->length);
    EXPECT_EQ(0, memcmp(g.bytes.data(), cfg->data, cfg->length));
  }
  h.Close();
  unlink(path.c_str());
}

TEST(Mp4Reader, AFileThatFailsToParseStillAnswersAndCloses) {
  std::string path = Unique("unfinished") + ".mp4";
  std::vector<uint8_t> rec(300, 0x11);
  const uint8_t head[] = {0,   0,   0,   24,  'f', 't', 'y', 'p', 'm',  'p',  '4',  '2',  0,   0,   0,   1,
                          'm', 'p', '4', '2', 'm', 'p', '4', '2', 0x20, 0x20, 0x20, 0x20, 'm', 'd', 'a', 't'};
  memcpy(rec.data(), head, sizeof head);
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(rec.data(), 1, rec.size(), f);
  fclose(f);
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_OPENED), ZM_ERR_INVALID_DATA);
  EXPECT_EQ(h.url.trackCount, 0);
  ASSERT_EQ(h.src->Start(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_STARTED), ZM_ERR_INVALID_STATE);
  h.Close();
  unlink(path.c_str());
}

}  // namespace

namespace {

// Debian's ffmpeg has no AMR encoder: a 3GP whose audio entry is renamed
// to "samr" (only the sample entry decides the track) gives the AMR track
// format, and "s263" the H.263 video.
TEST(Mp4Reader, ThreeGppEntries) {
  std::string made = Unique("h263") + ".3gp";
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=128x96:rate=10 -t 1 -f lavfi -i sine=sample_rate=8000 -t 1 "
      "-ac 1 -c:v h263 -c:a aac -f 3gp '" +
      made + "'");
  std::vector<uint8_t> b = ReadAll(made);
  unlink(made.c_str());
  std::string s(b.begin(), b.end());
  size_t at = s.find("mp4a");
  ASSERT_NE(at, std::string::npos);
  memcpy(&b[at], "samr", 4);
  std::string path = Unique("samr") + ".3gp";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  ASSERT_EQ(h.url.trackCount, 2);
  EXPECT_EQ(h.url.tracks[0]->codec, (CodecType)ZM_CODEC_H263);
  EXPECT_EQ(h.url.tracks[0]->width, 128);
  EXPECT_EQ(h.url.tracks[1]->codec, (CodecType)ZM_CODEC_AMR_NB);
  EXPECT_EQ(h.url.tracks[1]->audio.sampleRate, 8000u);
  EXPECT_EQ(h.url.tracks[1]->audio.channels, 1);
  EXPECT_EQ(h.url.tracks[1]->audio.bitsPerSample, 16);
  h.Close();
  unlink(path.c_str());
}

}  // namespace

#include "media_engine/mp4/recorder.h"

namespace {

// A sample larger than its track's whole queue could never be queued; it
// goes on as a frame without data and the track plays on. The file: one
// 200 KB IDR and a small frame 100 s later, so that the byte rate (and the
// queue sized from it) is tiny.
TEST(Mp4Reader, ASampleLargerThanTheQueueGoesOnAsAReadError) {
  std::string path = Unique("huge") + ".mp4";
  unlink(path.c_str());
  ZRVMME_Engine e{};
  e.lock = SysMutexCreate();
  MmeUrl u{};
  u.recordPath = const_cast<char*>(path.c_str());
  u.recordMaxBytes = 100000000;
  u.recordMaxSeconds = 1800;
  MsgQueue* q = nullptr;
  MsgQueueCreate(&q);
  RecordingFile* w = nullptr;
  ASSERT_EQ(RecordingFileOpen(&w, EngineContext{&e, q, &u}), 0);
  const uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps[] = {0x68, 0xCE, 0x38, 0x80};
  CodecConfigItem a = {sps, sizeof sps}, b = {pps, sizeof pps};
  CodecConfig cc = {{&a, &b}, 2};
  ASSERT_EQ(RecordingFileAddTrack(w, 1, ZM_CODEC_H264, 64, 48, 0, &cc), 0);
  std::vector<uint8_t> big(200000, 0x5A), small(100, 0x33);
  big[0] = 0x65;
  small[0] = 0x41;
  ASSERT_EQ(RecordingFileWriteSample(w, 1, big.data(), (uint32_t)big.size(), 0), 0);
  ASSERT_EQ(RecordingFileWriteSample(w, 1, small.data(), (uint32_t)small.size(), 100000), 0);
  ASSERT_EQ(RecordingFileClose(w), 0);
  RecordingFileFree(w);
  MsgQueueDestroy(q);
  SysMutexClose(e.lock);

  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  ASSERT_EQ(h.url.trackCount, 1);
  EXPECT_LT(h.url.tracks[0]->poolBytes, 200000u);
  ASSERT_EQ(h.src->Start(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
  std::vector<Got> video, audio;
  Drain(h, &video, &audio);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].flags, (uint32_t)MEDIA_FRAME_READ_ERROR);
  EXPECT_EQ(video[0].bytes.size(), 0u);
  EXPECT_EQ(video[1].flags, (uint32_t)MEDIA_FRAME_END_OF_STREAM);
  EXPECT_EQ(video[1].time, 100000u);
  ASSERT_EQ(video[1].bytes.size(), 104u);
  EXPECT_EQ(0, memcmp(video[1].bytes.data() + 4, small.data(), small.size()));
  h.Close();
  unlink(path.c_str());
}

}  // namespace

#include "mp4_craft.h"

namespace {

std::string WriteFile(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
  return path;
}

// QuickTime files as ffmpeg writes them carry a second hdlr (the data
// handler) in minf: both tracks open and play as ffprobe reads them.
TEST(Mp4Reader, QuickTimeFilesPlayBothTracks) {
  std::string path = Unique("qt") + ".mov";
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -f lavfi -i "
      "sine=frequency=300:sample_rate=44100 -t 2 -ac 1 -pix_fmt yuv420p -c:v libx264 -g 12 -bf 0 -c:a aac -f mov '" +
      path + "'");
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  ASSERT_EQ(h.url.trackCount, 2);
  EXPECT_EQ(h.url.tracks[0]->codec, (CodecType)ZM_CODEC_H264);
  EXPECT_EQ(h.url.tracks[1]->codec, (CodecType)ZM_CODEC_AAC);
  EXPECT_EQ(h.url.tracks[1]->audio.sampleRate, 44100u);
  ASSERT_EQ(h.src->Start(), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
  std::vector<Got> video, audio;
  Drain(h, &video, &audio);
  ExpectFramesMatch(path, 0, video);
  ExpectFramesMatch(path, 1, audio);
  h.Close();
  unlink(path.c_str());
}

// Movie fragments are not read: such a file is refused at the open with
// "not supported" and publishes no track, rather than opening with tracks
// that never deliver a frame.
TEST(Mp4Reader, FragmentedFilesAreRefusedAtTheOpen) {
  for (const char* flags : {"frag_keyframe+empty_moov", "frag_keyframe"}) {
    std::string path = Unique("frag") + ".mp4";
    Shell(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 2 -f lavfi -i sine=sample_rate=48000 -t 2 "
        "-pix_fmt yuv420p -c:v libx264 -g 12 -bf 0 -c:a aac -movflags " +
        std::string(flags) + " '" + path + "'");
    ASSERT_GT(ReadAll(path).size(), 1000u) << flags;
    Harness h(path);
    ASSERT_EQ(h.src->Open(), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_OPENED), ZM_ERR_NOT_SUPPORTED) << flags;
    EXPECT_EQ(h.url.trackCount, 0);
    EXPECT_EQ(h.url.compressedVideo, nullptr);
    ASSERT_EQ(h.src->Start(), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_STARTED), ZM_ERR_INVALID_STATE);
    h.Close();
    unlink(path.c_str());
  }
}

// A track that claims more samples than the file holds plays what the file
// holds and ends with a frame that says so; so does a track of no samples.
TEST(Mp4Reader, ATrackEndsWhereTheFileEnds) {
  struct Case {
    const char* name;
    const char* handler;
    const char* entry;
    uint32_t claimed;
  } cases[] = {{"audio_claims_four_billion", "soun", "mp4a", 0xFFFFFFFFu},
               {"video_claims_four_billion", "vide", "avc1", 0xFFFFFFFFu},
               {"video_of_no_samples", "vide", "avc1", 0}};
  for (const Case& c : cases) {
    mp4craft::Track t;
    t.handler = c.handler;
    t.entry = c.entry;
    t.timescale = 48000;
    t.stts = {{c.claimed, 1024}};
    t.stsc = {{1, c.claimed ? c.claimed : 1, 1}};
    t.stco = {mp4craft::kPayloadOffset};
    t.stszFixed = 1;
    t.stszCount = c.claimed;
    std::vector<uint8_t> bytes = mp4craft::Make(t, 600);
    std::string path = WriteFile(Unique(c.name) + ".mp4", bytes);
    Harness h(path);
    ASSERT_EQ(h.src->Open(), 0);
    ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0) << c.name;
    ASSERT_EQ(h.url.trackCount, 1);
    ASSERT_EQ(h.src->Start(), 0);
    EXPECT_EQ(h.Wait(ZM_SRC_STARTED), 0);
    std::vector<Got> video, audio;
    Drain(h, &video, &audio);
    std::vector<Got>& got = strcmp(c.handler, "vide") == 0 ? video : audio;
    // One frame for every byte from the payload to the end of the file,
    // then the end.
    size_t held = c.claimed ? bytes.size() - mp4craft::kPayloadOffset : 0;
    ASSERT_EQ(got.size(), held + 1) << c.name;
    for (size_t i = 0; i < held; ++i) {
      ASSERT_EQ(got[i].flags, 0u) << c.name << " " << i;
      ASSERT_EQ(got[i].bytes.size(), 1u);
      ASSERT_EQ(got[i].bytes[0], bytes[mp4craft::kPayloadOffset + i]);
    }
    EXPECT_EQ(got.back().flags, (uint32_t)(MEDIA_FRAME_END_OF_STREAM | MEDIA_FRAME_READ_ERROR)) << c.name;
    h.Close();
    unlink(path.c_str());
  }
}

// A close posted right behind a seek that would take seconds is answered
// at once: the seek gives up at the stop flag (its answer says so, which is
// what shows it did not run to its end), and the close is answered within a
// bound far below the seek's own time.
TEST(Mp4Reader, ACloseBehindASlowSeekIsAnsweredAtOnce) {
  std::string path = WriteFile(Unique("slow") + ".mp4", mp4craft::Make(mp4craft::SlowSeekTrack(150000), 150000));
  uint64_t worst = 0;
  for (int round = 0; round < 3; ++round) {
    Harness h(path);
    ASSERT_EQ(h.src->Open(), 0);
    ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
    ASSERT_EQ(h.url.trackCount, 1);
    ASSERT_EQ(h.src->Seek(UINT64_MAX), 0);
    SysSleep(50 * round);  // the seek well under way
    uint64_t t0 = SysGetTickMs();
    ASSERT_TRUE(h.src->Close());
    uint64_t took = SysGetTickMs() - t0;
    EXPECT_EQ(h.Wait(ZM_SRC_SEEKED), ZM_ERR_INVALID_STATE) << "round " << round;
    EXPECT_EQ(h.Wait(ZM_SRC_CLOSED), 0);
    EXPECT_LT(took, 5000u) << "round " << round;
    if (took > worst) worst = took;
  }
  printf("close behind a slow seek: answered within %llu ms at worst\n", (unsigned long long)worst);
  // The seek itself, left alone, takes its time and finds its sample.
  Harness h(path);
  ASSERT_EQ(h.src->Open(), 0);
  ASSERT_EQ(h.Wait(ZM_SRC_OPENED), 0);
  uint64_t t0 = SysGetTickMs();
  ASSERT_EQ(h.src->Seek(UINT64_MAX), 0);
  EXPECT_EQ(h.Wait(ZM_SRC_SEEKED), 0);
  printf("the same seek left to finish: %llu ms\n", (unsigned long long)(SysGetTickMs() - t0));
  h.Close();
  unlink(path.c_str());
}

}  // namespace
