// Fuzzes the MP4 parser and the sample iteration, seeks included.
#include <stddef.h>
#include <stdint.h>

#include "mp4_memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mp4MemorySource src(data, size);
  Mp4Movie movie;
  if (Mp4Parse(&src, &movie) != 0) return 0;
  for (const Mp4Track& t : movie.tracks) {
    if (!Mp4TrackUsable(t)) continue;
    Mp4SampleReader r(&src, &t, movie.timescale);
    Mp4Sample s;
    // A fixed sample size lets a tiny file claim billions of samples.
    for (int i = 0; i < 20000 && r.Next(&s) == 0; ++i) {
    }
    if (t.stsz.count <= 20000) {
      r.SeekToSync(0, &s);
      r.SeekToSync(1500, &s);
      r.SeekToSync(UINT64_MAX, &s);
      r.SeekToTime(700);
      r.Next(&s);
    }
  }
  return 0;
}
