// Costs of the MP4 writer and reader, each printed with a reference
// measured in the same run:
// - write throughput of a 30-minute recording (54 000 samples at 30 fps)
//   against dd writing the same bytes in the same block size;
// - the finalisation (RecordingFileClose, the time the worker blocks) against
//   ffmpeg -c copy remuxing the finished file;
// - the open (parse) of that file against ffprobe reading its duration;
// - seek latency (the seek walks the sync samples from the start) against
//   ffmpeg -ss T -frames:v 1;
// - sample fetch through the cached file against plain stdio reads.
// Run from the build folder: build/native/media_engine/tests/mp4/mp4_bench
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media_engine/mp4/cached_file.h"
#include "media_engine/engine/engine_internal.h"
#include "media_engine/mp4/mp4_parser.h"
#include "mp4_test_support.h"
#include "media_engine/mp4/recorder.h"

using namespace mp4test;

namespace {

// Wall-clock seconds rather than CPU time, because the reference tools do their work in child
// processes.
double Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// The result includes starting the shell and the tool, which weighs most on the short references.
double Timed(const std::string& cmd) {
  double t = Now();
  Shell(cmd + " >/dev/null 2>&1");
  return Now() - t;
}

// Lets the parser and the sample reader share one cached file. It borrows the file, and each read
// moves the file's single position.
class FileBytes : public Mp4ByteSource {
 public:
  explicit FileBytes(CachedFile* f) : f_(f) {}
  uint64_t Size() const override { return CachedFileSize(f_); }
  bool ReadAt(uint64_t off, void* b, uint32_t n) override {
    return CachedFileSeek(f_, off, 0) == 0 && CachedFileRead(f_, b, n) == 0;
  }
  CachedFile* f_;
};

}  // namespace

int main() {
  const uint32_t kSamples = 54000;
  std::string src = "bench_src.h264", rec = "bench_rec.mp4";
  // Without B-frames, decode order is display order, so rising times can be given to the frames as
  // they come.
  Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 10 -pix_fmt yuv420p -c:v libx264 "
      "-profile:v baseline -g 30 -bf 0 -b:v 600k -x264-params threads=1 -f h264 " +
      src);
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> frames;
  for (auto& n : SplitAnnexB(ReadAll(src))) {
    // The low five bits are the H.264 NAL type: 7 and 8 are the parameter sets, which go into the
    // track's configuration, and 5 and 1 are IDR and other slices, which become samples.
    int t = n[0] & 0x1F;
    if (t == 7 && sps.empty()) sps = n;
    if (t == 8 && pps.empty()) pps = n;
    if (t == 1 || t == 5) frames.push_back(n);
  }
  if (frames.empty()) {
    fprintf(stderr, "no source stream\n");
    return 1;
  }

  ZRVMME_Engine engine{};
  engine.lock = SysMutexCreate();
  MmeUrl url{};
  url.urlId = 1;
  url.recordPath = const_cast<char*>(rec.c_str());
  url.recordMaxBytes = 0xFFFFFFFFu;
  // The last sample is at 53999 * 1000 / 30 = 1799966 ms, just under this limit, so all samples
  // fit.
  url.recordMaxSeconds = 1800;
  MsgQueue* q = nullptr;
  MsgQueueCreate(&q);
  // The open refuses an existing file, so one left by an earlier run has to go first.
  unlink(rec.c_str());
  RecordingFile* w = nullptr;
  double t0 = Now();
  if (RecordingFileOpen(&w, EngineContext{&engine, q, &url}) != 0) return 1;
  CodecConfigItem a = {sps.data(), (uint32_t)sps.size()}, b = {pps.data(), (uint32_t)pps.size()};
  CodecConfig cc = {{&a, &b}, 2};
  RecordingFileAddTrack(w, 1, ZM_CODEC_H264, 320, 240, 0, &cc);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < kSamples; ++i) {
    const auto& f = frames[i % frames.size()];
    // Multiplying before dividing keeps the rounding from adding up: the times run 0, 33, 66, 100.
    RecordingFileWriteSample(w, 1, f.data(), (uint32_t)f.size(), (uint64_t)i * 1000 / 30);
    bytes += f.size() + 4;
  }
  double t1 = Now();
  // The close waits for the finalise thread, so t2 - t1 covers the whole finalisation.
  RecordingFileClose(w);
  double t2 = Now();
  RecordingFileFree(w);
  uint64_t fileBytes = ReadAll(rec).size();
  char dd[256];
  // Rounds up to whole blocks: 50000 bytes would give 50000 / 20480 + 1 = 3.
  snprintf(dd, sizeof dd, "dd if=/dev/zero of=bench_dd.bin bs=20480 count=%llu",
           (unsigned long long)(bytes / 20480 + 1));
  double tdd = Timed(dd);
  unlink("bench_dd.bin");
  double tcopy = Timed("ffmpeg -v error -y -i " + rec + " -c copy -f mp4 bench_copy.mp4");
  unlink("bench_copy.mp4");
  printf("recording: %u samples, %.1f MB\n", kSamples, fileBytes / 1e6);
  printf("write: %.3f s (%.1f MB/s); dd same size: %.3f s; ratio writer/dd %.2f\n", t1 - t0, bytes / 1e6 / (t1 - t0),
         tdd, (t1 - t0) / tdd);
  printf("finalise (worker blocked in close): %.4f s; ffmpeg -c copy remux: %.3f s; ratio %.3f\n", t2 - t1, tcopy,
         (t2 - t1) / tcopy);

  // Open: the parse through the cached file.
  CachedFile* cf = nullptr;
  CachedFileCreate(&cf, true);
  double o0 = Now();
  CachedFileOpen(cf, rec.c_str(), CACHED_FILE_READ);
  // One region spans the whole file because the table offsets are unknown until the parse.
  CachedFileAddRegion(cf, 0, CACHED_FILE_TO_END, 32768, 3);
  FileBytes fb(cf);
  Mp4Movie movie;
  int pr = Mp4Parse(&fb, &movie);
  double o1 = Now();
  double tprobe = Timed("ffprobe -v error -show_entries format=duration " + rec);
  printf("open (parse): %.4f s (result %d); ffprobe: %.3f s; ratio %.3f\n", o1 - o0, pr, tprobe, (o1 - o0) / tprobe);
  if (pr != 0 || movie.tracks.empty()) return 1;
  // Overlapping regions are refused, so this one has to go before the narrower ones are added.
  CachedFileRemoveRegion(cf, 0);
  const Mp4Track& t = movie.tracks[0];
  // With a region each, reading one table does not push out another's blocks. An absent table is
  // skipped because an empty range is refused.
  for (const Mp4Table* tab : {&t.stts, &t.stsc, &t.stco, &t.stsz, &t.stss})
    if (tab->bytes) CachedFileAddRegion(cf, tab->offset, tab->offset + tab->bytes, 32768, 3);
  CachedFileAddRegion(cf, movie.mdatOffset, movie.mdatOffset + movie.mdatSize, 102400, 3);

  // Seeks.
  Mp4SampleReader r(&fb, &t, movie.timescale);
  // Milliseconds, from 1 minute to 29:50. The spread matters because the walk grows with the
  // target. Both means divide by 5, which must match the number of targets.
  const uint64_t targets[] = {60000, 450000, 900000, 1350000, 1790000};
  double s0 = Now();
  Mp4Sample found;
  for (uint64_t target : targets) r.SeekToSync(target, &found);
  double seek = (Now() - s0) / 5;
  double tff = 0;
  for (uint64_t target : targets) {
    char cmd[256];
    snprintf(cmd, sizeof cmd, "ffmpeg -v error -ss %.3f -i %s -frames:v 1 -f null -", target / 1000.0, rec.c_str());
    tff += Timed(cmd);
  }
  tff /= 5;
  printf("seek: %.4f s mean; ffmpeg -ss -frames:v 1: %.3f s mean; ratio %.3f\n", seek, tff, seek / tff);

  // Sample fetch: every sample through the cache against stdio.
  r.Rewind();
  std::vector<uint8_t> buf(1 << 20);
  std::vector<Mp4Sample> list;
  double f0 = Now();
  Mp4Sample s;
  while (r.Next(&s) == 0) {
    // The list gives the stdio loop its offsets without touching the tables, so only the cached
    // time includes table reads.
    list.push_back(s);
    if (s.size <= buf.size()) fb.ReadAt(s.offset, buf.data(), s.size);
  }
  double f1 = Now();
  FILE* plain = fopen(rec.c_str(), "rb");
  for (const Mp4Sample& x : list) {
    fseeko(plain, (off_t)x.offset, SEEK_SET);
    // Samples larger than the buffer are skipped here as in the loop above, so both read the same
    // data.
    if (x.size <= buf.size() && fread(buf.data(), 1, x.size, plain) != x.size) break;
  }
  fclose(plain);
  double f2 = Now();
  printf(
      "sample fetch (tables and data through the cache): %.3f s for %zu samples; stdio data reads only: %.3f s; "
      "ratio %.2f\n",
      f1 - f0, list.size(), f2 - f1, (f1 - f0) / (f2 - f1));
  // Both figures are calculated, not measured. The writer's is (16 + 216000 + 7200) / 1024, about
  // 218 KB. The reader's is five tables of three 32 KB blocks plus three 100 KB data blocks, 780
  // KB, and must follow the region sizes used above.
  printf("memory: sample tables of this recording %.1f KB in the writer; reader cache regions %u KB per track\n",
         (8.0 * 2 + 4 * kSamples + 4 * (kSamples / 30)) / 1024.0, 5 * 3 * 32 + 300);
  CachedFileDestroy(cf);
  MsgQueueDestroy(q);
  SysMutexClose(engine.lock);
  unlink(rec.c_str());
  unlink(src.c_str());
  return 0;
}
