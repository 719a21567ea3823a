// The MP4/3GP box parser and the per-track sample iteration. Independent of
// threads and of the engine: it reads through an Mp4ByteSource, so the same
// code runs over a CachedFile in the reader and over memory in the fuzzer.
//
// Every size and count read from a file is checked against the end of its
// box and the size of the file before it is used. Limits: 16 traks, 8 sample
// entries per stsd, 32 SPS/PPS per avcC; co64, stz2 and ctts are not read
// (ctts only matters for reordered frames, which the cameras do not send).
//
// A damaged or hostile file cannot make the work grow beyond its size: every
// table's count is bounded by what the file can hold (a sample needs at
// least one byte of the file, a chunk at least one sample, a sample-to-chunk
// entry its own chunk, a sync sample its own sample), a track ends at its
// first sample that lies past the end of the file, and seeks are found from
// the time, sync and chunk tables entry by entry rather than sample by
// sample. The long walks (boxes, table entries) check a stop flag, so that
// the thread that owns them can be asked to give up at any moment.
//
// Movie fragments (mvex, moof, mfra) are not read: such a file is refused
// with FRAGMENTED rather than opened with tracks that have nothing to play.
#pragma once

#include <stdint.h>

#include <atomic>

#include <vector>

class Mp4ByteSource {
 public:
  virtual ~Mp4ByteSource() {}
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at off; false when that is not possible.
  virtual bool ReadAt(uint64_t off, void* buffer, uint32_t n) = 0;
};

enum { MP4_MAX_TRACKS = 16, MP4_MAX_ENTRIES = 8, MP4_MAX_PARAMETER_SETS = 32 };

// Results of the parse and of the sample iteration. CORRUPT and NO_MEMORY
// carry the numbers of the engine's codes of the same meaning, and so do
// STOPPED (invalid state) and FRAGMENTED (not supported).
enum Mp4Result {
  MP4_OK = 0,
  MP4_END = 1,      // no more samples
  MP4_NO_SYNC = 2,  // a seek found no sync sample
  MP4_STOPPED = 3,  // the stop flag ended the walk
  MP4_CORRUPT = 4,  // a box or a table is damaged
  MP4_NO_MEMORY = 5,
  MP4_FRAGMENTED = 7  // movie fragments, which are not read
};

struct Mp4Esds {
  bool present = false;
  uint16_t esId = 0;
  uint8_t flags = 0;
  uint8_t objectType = 0, streamType = 0;
  uint32_t bufferSize = 0, maxBitRate = 0, avgBitRate = 0;
  std::vector<uint8_t> dsi;
};

struct Mp4SampleEntry {
  char type[5] = {0};
  uint16_t width = 0, height = 0;
  // avc1
  bool hasAvcC = false;
  uint8_t profile = 0, compatibility = 0, level = 0, nalLengthSize = 4;
  std::vector<std::vector<uint8_t>> sps, pps;
  uint32_t btrtBuffer = 0, btrtMax = 0, btrtAvg = 0;
  // audio
  uint16_t channels = 0, sampleSize = 0;
  uint32_t sampleRate = 0;  // integer part of the 16.16 rate
  Mp4Esds esds;
};

struct Mp4Table {
  bool present = false;
  uint64_t offset = 0;  // of the first entry
  uint32_t count = 0;   // as bounded by what the file can hold
  uint64_t bytes = 0;   // of the entry array
};

struct Mp4EditEntry {
  uint64_t segmentDuration;  // movie timescale
  int64_t mediaTime;         // media timescale; -1 an empty edit
};

struct Mp4Track {
  uint32_t trackId = 0;
  bool hasTkhd = false;
  std::vector<Mp4EditEntry> edits;
  uint32_t timescale = 0;
  uint64_t duration = 0;
  char handler[5] = {0};
  std::vector<Mp4SampleEntry> entries;
  Mp4Table stts, stsc, stco, stsz, stss;
  uint32_t stszFixed = 0;
};

struct Mp4Movie {
  bool hasFtyp = false;
  char majorBrand[5] = {0};
  uint32_t minorVersion = 0;
  bool hasMoov = false, hasMdat = false;
  uint64_t moovOffset = 0, moovSize = 0;
  uint64_t mdatOffset = 0, mdatSize = 0;  // payload
  uint64_t creationTime = 0;              // mvhd, seconds since 1904-01-01 00:00 UTC
  uint32_t timescale = 0;
  uint64_t duration = 0;
  std::vector<Mp4Track> tracks;
  bool fragmented = false;  // mvex in moov, or moof / mfra at the top
};

// OK; CORRUPT no moov, no mdat, a first trak without its header, a
// corrupt known box; FRAGMENTED movie fragments; NO_MEMORY; STOPPED when
// *stop became true during the walk (stop may be null). A trak that fails
// to parse is left out. The tables' counts come out bounded.
Mp4Result Mp4Parse(Mp4ByteSource* src, Mp4Movie* out, const std::atomic<bool>* stop = nullptr);

// A track's samples can be read when it has stsd, stts, stsc, stco and
// stsz, a timescale and a sample entry.
bool Mp4TrackUsable(const Mp4Track& t);

struct Mp4Sample {
  uint32_t number;  // 1-based
  uint64_t timeMs;
  uint64_t offset;
  uint32_t size;
  bool sync;
};

// Walks one track's samples, reading the tables entry by entry. Every call
// that walks tables returns STOPPED once *stop is true (stop may be null);
// the reader's position is then unknown until a Rewind or a seek.
class Mp4SampleReader {
 public:
  Mp4SampleReader(Mp4ByteSource* src, const Mp4Track* track, uint32_t movieTimescale,
                  const std::atomic<bool>* stop = nullptr);
  uint32_t Count() const { return track_->stsz.count; }
  // True when the next Next() ends the track.
  bool AtEnd() const { return !s_.pending && s_.number >= track_->stsz.count; }
  // OK a sample; END no more samples (also at the first sample that lies
  // past the end of the file, which ends the track); CORRUPT a table is
  // corrupt (the track ends); STOPPED.
  Mp4Result Next(Mp4Sample* out);
  void Rewind();
  // Positions the next Next() on the sync sample the seek rule picks for
  // target: the one before the first sync sample at or after target (the
  // first sync sample itself when that is the first), or the one before the
  // last. A track without stss counts every sample as a sync sample. A pick
  // that lies past the end of the file gives way to the last sync sample
  // before it that the file holds.
  // OK, NO_SYNC no sync sample, CORRUPT, STOPPED.
  Mp4Result SeekToSync(uint64_t targetMs, Mp4Sample* found);
  // Positions the next Next() on the first sample at or after timeMs: OK
  // (also past the last sample), CORRUPT, STOPPED.
  Mp4Result SeekToTime(uint64_t timeMs);

 private:
  struct State {
    uint32_t number;  // samples returned
    uint32_t sttsIndex, sttsLeft, sttsDelta;
    uint64_t acc;  // media time of the next sample
    uint32_t stscIndex, chunk, chunkLeft, perChunk, curFirstChunk, nextFirstChunk;
    uint64_t offset;  // of the next sample
    uint32_t stssIndex, nextSync;
    bool pending;
    Mp4Sample last;
  };
  // A run of the time-to-sample table: samples [first, first + count)
  // from media time acc on, delta apart. Past the table's end the last
  // delta goes on to the last sample.
  struct TimeRun {
    uint32_t next;  // index of the table entry after this run
    uint64_t first, count, acc;
    uint32_t delta;
  };
  bool U32(const Mp4Table& t, uint64_t index, uint32_t word, uint32_t stride, uint32_t* v);
  bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }
  // What a table read that failed means: STOPPED, or a corrupt table.
  Mp4Result Failed() const { return Stopped() ? MP4_STOPPED : MP4_CORRUPT; }
  bool NextFirstChunk();
  uint64_t ToMs(uint64_t t, uint32_t ts) const;
  uint64_t EditShift(uint64_t ms) const;
  uint64_t SampleMs(const TimeRun& run, uint64_t n) const;
  Mp4Result NextRun(TimeRun* run);
  Mp4Result RunOf(uint64_t n, TimeRun* run);
  Mp4Result FirstAtOrAfter(uint64_t timeMs, uint64_t* n);
  Mp4Result PositionAt(uint32_t n, const TimeRun& run);
  Mp4Result Land(uint32_t n, Mp4Sample* found);
  Mp4ByteSource* src_;
  const Mp4Track* track_;
  uint32_t movieTs_;
  const std::atomic<bool>* stop_;
  State s_;
};
