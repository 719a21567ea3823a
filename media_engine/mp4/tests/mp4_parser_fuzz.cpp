// Fuzzes the MP4 parser and the sample iteration: every usable track is
// played to its end and sought, with no cap on the samples. A file's tables
// are bounded by its size, so the work per input is too; libFuzzer's
// per-input time limit (tests/harness/fuzz-run) catches a walk that is not.
#include <stddef.h>
#include <stdint.h>

#include "mp4_memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mp4MemorySource src(data, size);
  Mp4Movie movie;
  if (Mp4Parse(&src, &movie) != MP4_OK) return 0;
  for (const Mp4Track& t : movie.tracks) {
    if (!Mp4TrackUsable(t)) continue;
    Mp4SampleReader r(&src, &t, movie.timescale);
    Mp4Sample s;
    while (r.Next(&s) == MP4_OK) {}
    for (uint64_t target : {(uint64_t)0, (uint64_t)1500, (uint64_t)1 << 40, UINT64_MAX}) {
      if (r.SeekToSync(target, &s) == MP4_OK) {
        for (int i = 0; i < 64 && r.Next(&s) == MP4_OK; ++i) {}
      }
      r.SeekToTime(target / 2);
      while (r.Next(&s) == MP4_OK) {}
    }
  }
  return 0;
}
