// The MP4 recording muxer.
//
// Sample durations: each time-to-sample entry gives the time from a sample
// to the next one, so the difference between sample i and i+1 is charged to
// sample i; the last sample repeats the last difference (0 in a one-sample
// file). The entry counts therefore always add up to the sample count.
//
// Every table append is bounded: tables start with room for 40 entries per
// second of the maximum duration and grow when a faster camera needs more;
// a table that cannot grow ends the file like the byte limit.
#include "mp4_writer.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

namespace {

const uint32_t kHeaderBytes = 60;
const uint32_t kMdatOffset = 52;
// The room kept for the movie box when the limit is checked: at least this,
// or the movie box of an empty track when that is larger.
const uint32_t kMoovReserve = 2132;
// A movie box larger than this is not written.
const uint32_t kMaxMoovBytes = 0x7FFFFFFFu;

void StoreBE16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// A growable table of u32 words.
struct Words {
  uint32_t* v = nullptr;
  uint32_t n = 0, cap = 0;
  bool Reserve(uint64_t want) {
    if (want <= cap) return true;
    if (want > 0x3FFFFFFFu) return false;
    uint64_t c = cap ? cap : 64;
    while (c < want) c *= 2;
    if (c > 0x3FFFFFFFu) c = 0x3FFFFFFFu;
    uint32_t* nv = (uint32_t*)malloc((size_t)c * 4);
    if (!nv) return false;
    if (n) memcpy(nv, v, (size_t)n * 4);
    free(v);
    v = nv;
    cap = (uint32_t)c;
    return true;
  }
  bool Push(uint32_t a) {
    if (n == cap && !Reserve((uint64_t)n + 1)) return false;
    v[n++] = a;
    return true;
  }
  void Free() {
    free(v);
    v = nullptr;
    n = cap = 0;
  }
};

struct SampleTable {
  uint64_t firstTime = 0;
  uint64_t prevRel = 0;  // relative time of the previous sample
  uint32_t samples = 0;
  Words stts;             // pairs (count, delta) of closed runs
  uint32_t runCount = 0;  // samples whose delta is known and equals runDelta
  uint32_t runDelta = 0;
  Words sizes;
  Words stco;
  Words stsc;  // triples
  uint32_t chunkSamples = 0;
  uint64_t chunkEnd = 0;
  Words stss;
  uint64_t lastRel = 0;
  void Free() {
    stts.Free();
    sizes.Free();
    stco.Free();
    stsc.Free();
    stss.Free();
  }
};

// The bytes of a box tree under construction. A Box opens a box where it is
// made and writes its size when it goes out of scope, so that every size is
// what was written inside it.
class BoxBytes {
 public:
  void U8(uint32_t v) { b_.push_back((uint8_t)v); }
  void U16(uint32_t v) {
    uint8_t p[2];
    StoreBE16(p, v);
    Bytes(p, 2);
  }
  void U32(uint32_t v) {
    uint8_t p[4];
    StoreBE32(p, v);
    Bytes(p, 4);
  }
  void Zero(uint32_t n) { b_.insert(b_.end(), n, 0); }
  void Bytes(const void* d, uint32_t n) { b_.insert(b_.end(), (const uint8_t*)d, (const uint8_t*)d + n); }
  void Type(const char* t) { Bytes(t, 4); }
  // The unity matrix of mvhd and tkhd.
  void Matrix() {
    static const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) U32(v);
  }
  size_t Size() const { return b_.size(); }
  const uint8_t* Data() const { return b_.data(); }

  class Box {
   public:
    Box(BoxBytes& o, const char* type) : o_(o), start_(o.Size()) {
      o.U32(0);  // size, written when the box closes
      o.Type(type);
    }
    ~Box() { StoreBE32(&o_.b_[start_], (uint32_t)(o_.Size() - start_)); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

   private:
    BoxBytes& o_;
    size_t start_;
  };

 private:
  std::vector<uint8_t> b_;
};

typedef BoxBytes::Box Box;

}  // namespace

struct Mp4Writer {
  Mp4ByteSink* sink;
  uint64_t offset;  // end of the sample data
  uint32_t mdatOffset;
  bool started;
  bool hasTrack;
  bool hasConfig;
  CodecType codec;
  uint8_t* sps;
  uint32_t spsLen;
  uint8_t* pps;
  uint32_t ppsLen;
  uint16_t trackId, width, height;
  uint8_t avcLevel;
  uint8_t nalLengthSize;
  uint32_t timescale;
  uint64_t maxBytes;
  uint64_t maxMs;
  bool writeFailed;
  SampleTable table;
};

Mp4WriteResult Mp4WriterCreate(Mp4Writer** out) {
  if (!out) return MP4_WRITE_BAD_PARAM;
  *out = nullptr;
  Mp4Writer* w = new (std::nothrow) Mp4Writer();
  if (!w) return MP4_WRITE_NO_ROOM;
  w->mdatOffset = kMdatOffset;
  w->timescale = 1000;
  w->avcLevel = 1;
  *out = w;
  return MP4_WRITE_OK;
}

static void FreeTables(Mp4Writer* w) {
  w->table.Free();
  free(w->sps);
  free(w->pps);
  w->sps = w->pps = nullptr;
  w->spsLen = w->ppsLen = 0;
}

void Mp4WriterFree(Mp4Writer* w) {
  if (!w) return;
  FreeTables(w);
  delete w;
}

Mp4WriteResult Mp4WriterOpen(Mp4Writer* w, Mp4ByteSink* sink, uint64_t maxBytes, uint64_t maxMs) {
  if (!w || !sink || w->sink || maxMs == 0) return MP4_WRITE_BAD_PARAM;
  w->maxBytes = maxBytes;
  w->maxMs = maxMs;
  BoxBytes h;
  {
    Box ftyp(h, "ftyp");
    h.Type("mp42");  // major brand
    h.U32(1);        // minor version
    h.Type("mp42");  // compatible brands
    h.Type("mp42");
  }
  {
    Box freeBox(h, "free");
    h.Bytes(" Quendaris Co., Ltd.", 20);  // the maker, no terminating zero
  }
  h.U32(0x20202020u);  // mdat size: four spaces until the file is finished
  h.Type("mdat");
  if (!sink->Write(h.Data(), (uint32_t)h.Size())) return MP4_WRITE_SINK_FAILED;
  w->sink = sink;
  w->offset = kHeaderBytes;
  return MP4_WRITE_OK;
}

static uint8_t* CopyBytes(const uint8_t* d, uint32_t n) {
  uint8_t* c = (uint8_t*)malloc(n ? n : 1);
  if (c && n) memcpy(c, d, n);
  return c;
}

Mp4WriteResult Mp4WriterAddTrack(Mp4Writer* w, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                                 uint32_t, uint16_t, uint16_t, uint32_t, uint8_t avcLevel, uint8_t nalLengthSize,
                                 uint32_t timescale, const CodecConfig* config) {
  if (!w || !w->sink || w->hasTrack || nalLengthSize > 4 || trackId == 0) return MP4_WRITE_BAD_PARAM;
  if (codec == ZM_CODEC_AAC) return MP4_WRITE_OK;  // audio is never recorded
  if (codec != ZM_CODEC_H264) return MP4_WRITE_NOT_SUPPORTED;
  w->codec = codec;
  w->trackId = trackId;
  w->width = width;
  w->height = height;
  w->avcLevel = avcLevel;
  w->nalLengthSize = nalLengthSize;
  w->timescale = timescale ? timescale : 1000;
  uint64_t perTable = w->maxMs / 1000u * 40u;
  if (perTable < 64) perTable = 64;
  if (perTable > (1u << 20)) perTable = 1u << 20;
  SampleTable& t = w->table;
  bool ok = t.stts.Reserve(perTable * 2) && t.sizes.Reserve(perTable) && t.stco.Reserve(64) && t.stsc.Reserve(64 * 3) &&
            t.stss.Reserve(perTable / 8 + 16);
  Mp4WriteResult r = ok ? MP4_WRITE_OK : MP4_WRITE_NO_ROOM;
  if (ok && config && config->count >= 2 && config->items[0] && config->items[1] && config->items[0]->length >= 4 &&
      config->items[0]->length <= 0xFFFF && config->items[1]->length >= 1 && config->items[1]->length <= 0xFFFF) {
    w->sps = CopyBytes(config->items[0]->data, config->items[0]->length);
    w->pps = CopyBytes(config->items[1]->data, config->items[1]->length);
    if (!w->sps || !w->pps) {
      r = MP4_WRITE_NO_ROOM;
    } else {
      w->spsLen = config->items[0]->length;
      w->ppsLen = config->items[1]->length;
      w->hasConfig = true;
    }
  } else if (ok) {
    r = MP4_WRITE_INCOMPLETE;
  }
  if (r == MP4_WRITE_NO_ROOM) {
    FreeTables(w);
  } else {
    w->hasTrack = true;
  }
  return r;
}

// The file's size if this sample and one more entry in every table were
// added and the movie box written.
static uint64_t ProjectedSize(const Mp4Writer* w, uint32_t sampleBytes) {
  const SampleTable& t = w->table;
  // The movie box of the track without entries: 594 bytes of boxes and
  // fields around the SPS and PPS.
  uint64_t moovFixed = 594u + (uint64_t)w->spsLen + w->ppsLen;
  if (moovFixed < kMoovReserve) moovFixed = kMoovReserve;
  return w->offset + sampleBytes + moovFixed + 8u * ((uint64_t)t.stts.n / 2 + 2) + 4u * ((uint64_t)t.samples + 1) +
         12u * ((uint64_t)t.stsc.n / 3 + 1) + 4u * ((uint64_t)t.stco.n + 1) + 4u * ((uint64_t)t.stss.n + 1);
}

// Charges the difference d to the samples whose duration was still open.
static bool AppendDelta(SampleTable& t, uint32_t d) {
  if (t.runCount && d == t.runDelta) {
    ++t.runCount;
    return true;
  }
  if (t.runCount && (!t.stts.Push(t.runCount) || !t.stts.Push(t.runDelta))) return false;
  t.runCount = 1;
  t.runDelta = d;
  return true;
}

static bool IsIdrSlice(const uint8_t* data, uint8_t nalLengthSize) { return (data[nalLengthSize] & 0x1F) == 5; }

Mp4WriteResult Mp4WriterWriteSample(Mp4Writer* w, uint16_t trackId, const uint8_t* data, uint32_t size,
                                    uint64_t timeMs) {
  if (!w || !w->sink) return MP4_WRITE_BAD_PARAM;
  SampleTable& t = w->table;
  bool prefix = w->nalLengthSize == 0;
  uint32_t bytes = prefix ? size + 4 : size;
  if (!w->hasTrack || trackId != w->trackId || !data || size == 0 || size > 0xFFFFFFFBu || size <= w->nalLengthSize)
    return MP4_WRITE_BAD_PARAM;
  // Past the duration limit, before the first sample, or behind the last
  // one (a difference that would go negative).
  if (w->started && (timeMs - t.firstTime >= w->maxMs || timeMs - t.firstTime < t.lastRel))
    return MP4_WRITE_DURATION_LIMIT;
  if (ProjectedSize(w, bytes) >= w->maxBytes) return MP4_WRITE_NO_ROOM;
  bool idr = IsIdrSlice(data, w->nalLengthSize);
  if (!w->started && !idr) return MP4_WRITE_OK;  // a file begins with an IDR slice
  uint64_t rel = w->started ? timeMs - t.firstTime : 0;
  // Room in every table first, so that a failure leaves them consistent.
  bool room = t.sizes.Reserve((uint64_t)t.samples + 1) && t.stts.Reserve((uint64_t)t.stts.n + 2) &&
              t.stsc.Reserve((uint64_t)t.stsc.n + 3) && t.stco.Reserve((uint64_t)t.stco.n + 1) &&
              (!idr || t.stss.Reserve((uint64_t)t.stss.n + 1));
  if (!room) return MP4_WRITE_NO_ROOM;
  uint64_t at = w->offset;
  uint8_t len[4];
  StoreBE32(len, size);
  if ((prefix && !w->sink->Write(len, 4)) || !w->sink->Write(data, size)) {
    w->writeFailed = true;
    // The table keeps describing only what reached the file whole.
    w->sink->Seek(at);
    return MP4_WRITE_SINK_FAILED;
  }
  w->offset += bytes;
  if (!w->started) {
    w->started = true;
    t.firstTime = timeMs;
  } else {
    AppendDelta(t, (uint32_t)(rel - t.prevRel));
  }
  t.prevRel = rel;
  t.sizes.Push(bytes);
  ++t.samples;
  if (t.stco.n && at == t.chunkEnd) {
    ++t.chunkSamples;
  } else {
    if (t.stco.n) {
      t.stsc.Push(t.stco.n);        // first chunk
      t.stsc.Push(t.chunkSamples);  // samples per chunk
      t.stsc.Push(1);               // sample description index
    }
    t.stco.Push((uint32_t)at);
    t.chunkSamples = 1;
  }
  t.chunkEnd = w->offset;
  if (idr) t.stss.Push(t.samples);
  t.lastRel = rel;
  return MP4_WRITE_OK;
}

uint32_t Mp4WriterSampleCount(const Mp4Writer* w) { return w ? w->table.samples : 0; }

// ---- moov ----------------------------------------------------------------------
namespace {

// What every box of the movie box needs to know.
struct MoovValues {
  const Mp4Writer* w;
  uint32_t time;      // creation and modification, seconds since 1904
  uint32_t duration;  // of the track and the movie, in the timescale
};

void WriteMvhd(BoxBytes& o, const MoovValues& v) {
  Box mvhd(o, "mvhd");
  o.U32(0);               // version and flags
  o.U32(v.time);          // creation time
  o.U32(v.time);          // modification time
  o.U32(v.w->timescale);  // timescale
  o.U32(v.duration);      // duration
  o.U32(0x00010000);      // rate 1.0
  o.U16(0x0100);          // volume 1.0
  o.Zero(10);             // reserved
  o.Matrix();             // matrix
  o.Zero(24);             // pre-defined
  o.U32(2);               // next track id
}

void WriteTkhd(BoxBytes& o, const MoovValues& v) {
  Box tkhd(o, "tkhd");
  o.U32(1);                            // version 0, flags 1: track enabled
  o.U32(v.time);                       // creation time
  o.U32(v.time);                       // modification time
  o.U32(1);                            // track id
  o.U32(0);                            // reserved
  o.U32(v.duration);                   // duration
  o.Zero(8);                           // reserved
  o.U16(0);                            // layer
  o.U16(0);                            // alternate group
  o.U16(0);                            // volume
  o.U16(0);                            // reserved
  o.Matrix();                          // matrix
  o.U32((uint32_t)v.w->width << 16);   // width, 16.16
  o.U32((uint32_t)v.w->height << 16);  // height, 16.16
}

void WriteMdhd(BoxBytes& o, const MoovValues& v) {
  Box mdhd(o, "mdhd");
  o.U32(0);               // version and flags
  o.U32(v.time);          // creation time
  o.U32(v.time);          // modification time
  o.U32(v.w->timescale);  // timescale
  o.U32(v.duration);      // duration
  o.U16(0x55C4);          // language "und"
  o.U16(0);               // pre-defined
}

void WriteHdlr(BoxBytes& o) {
  Box hdlr(o, "hdlr");
  o.U32(0);                                      // version and flags
  o.U32(0);                                      // pre-defined
  o.Type("vide");                                // handler type
  o.Zero(12);                                    // reserved
  o.Bytes("Quendaris Video Media Handler", 29);  // name, no terminating zero
}

void WriteVmhd(BoxBytes& o) {
  Box vmhd(o, "vmhd");
  o.U32(1);   // version 0, flags 1
  o.U16(0);   // graphics mode
  o.Zero(6);  // opcolor 0, 0, 0
}

void WriteDinf(BoxBytes& o) {
  Box dinf(o, "dinf");
  Box dref(o, "dref");
  o.U32(0);  // version and flags
  o.U32(1);  // entry count
  Box url(o, "url ");
  o.U32(1);  // version 0, flags 1: the data is in this file
}

void WriteStsd(BoxBytes& o, const Mp4Writer* w) {
  Box stsd(o, "stsd");
  o.U32(0);  // version and flags
  o.U32(1);  // entry count
  Box avc1(o, "avc1");
  o.Zero(6);          // reserved
  o.U16(1);           // data reference index
  o.U16(0);           // pre-defined
  o.U16(0);           // reserved
  o.Zero(12);         // pre-defined
  o.U16(w->width);    // width
  o.U16(w->height);   // height
  o.U32(0x00480000);  // horizontal resolution, 72 dpi
  o.U32(0x00480000);  // vertical resolution, 72 dpi
  o.U32(0);           // reserved
  o.U16(1);           // frame count
  o.Zero(32);         // compressor name
  o.U16(24);          // depth
  o.U16(0xFFFF);      // pre-defined
  Box avcC(o, "avcC");
  o.U8(1);          // configuration version
  o.U8(w->sps[1]);  // profile, compatibility and level as the SPS gives them
  o.U8(w->sps[2]);
  o.U8(w->sps[3]);
  o.U8(w->nalLengthSize ? 0xFC | (w->nalLengthSize - 1) : 0xFF);  // length size - 1 (0: 4-byte lengths)
  o.U8(0xE1);                                                     // one SPS
  o.U16(w->spsLen);                                               // SPS length
  o.Bytes(w->sps, w->spsLen);                                     // SPS
  o.U8(1);                                                        // one PPS
  o.U16(w->ppsLen);                                               // PPS length
  o.Bytes(w->pps, w->ppsLen);                                     // PPS
}

// The sample tables, with the open run and the open chunk as last entries.
void WriteTables(BoxBytes& o, const SampleTable& t, uint32_t sttsEntries, uint32_t stscEntries) {
  {
    Box stts(o, "stts");
    o.U32(0);            // version and flags
    o.U32(sttsEntries);  // entry count
    for (uint32_t i = 0; i + 1 < t.stts.n; i += 2) {
      o.U32(t.stts.v[i]);      // sample count
      o.U32(t.stts.v[i + 1]);  // sample delta
    }
    if (t.samples) {
      o.U32(t.runCount);  // sample count
      o.U32(t.runDelta);  // sample delta
    }
  }
  {
    Box stsz(o, "stsz");
    o.U32(0);                                                      // version and flags
    o.U32(0);                                                      // sample size 0: every size is listed
    o.U32(t.samples);                                              // sample count
    for (uint32_t i = 0; i < t.samples; ++i) o.U32(t.sizes.v[i]);  // entry size
  }
  {
    Box stco(o, "stco");
    o.U32(0);                                                    // version and flags
    o.U32(t.stco.n);                                             // entry count
    for (uint32_t i = 0; i < t.stco.n; ++i) o.U32(t.stco.v[i]);  // chunk offset
  }
  {
    Box stsc(o, "stsc");
    o.U32(0);                                                    // version and flags
    o.U32(stscEntries);                                          // entry count
    for (uint32_t i = 0; i < t.stsc.n; ++i) o.U32(t.stsc.v[i]);  // first chunk, samples per chunk, index
    if (t.stco.n) {
      o.U32(t.stco.n);        // first chunk
      o.U32(t.chunkSamples);  // samples per chunk
      o.U32(1);               // sample description index
    }
  }
  {
    Box stss(o, "stss");
    o.U32(0);                                                    // version and flags
    o.U32(t.stss.n);                                             // entry count
    for (uint32_t i = 0; i < t.stss.n; ++i) o.U32(t.stss.v[i]);  // sample number
  }
}

}  // namespace

// The movie box into o.
static void BuildMoov(Mp4Writer* w, uint32_t creationTime, BoxBytes& o) {
  SampleTable& t = w->table;
  // The open run and the last sample's duration: the last sample repeats
  // the last difference (0 when it is the only sample).
  uint32_t sttsEntries = t.stts.n / 2;
  if (t.samples) {
    if (t.runCount) {
      ++t.runCount;
    } else {
      t.runCount = 1;
      t.runDelta = 0;
    }
    ++sttsEntries;
  }
  uint32_t stscEntries = t.stsc.n / 3 + (t.stco.n ? 1 : 0);
  MoovValues v = {w, creationTime, (uint32_t)t.lastRel};
  Box moov(o, "moov");
  WriteMvhd(o, v);
  Box trak(o, "trak");
  WriteTkhd(o, v);
  Box mdia(o, "mdia");
  WriteMdhd(o, v);
  WriteHdlr(o);
  Box minf(o, "minf");
  WriteVmhd(o);
  WriteDinf(o);
  Box stbl(o, "stbl");
  // Without SPS and PPS there is no sample description: the table box
  // stays empty and the file is incomplete.
  if (w->hasConfig) {
    WriteStsd(o, w);
    WriteTables(o, t, sttsEntries, stscEntries);
  }
}

Mp4WriteResult Mp4WriterFinish(Mp4Writer* w, uint32_t creationTime) {
  if (!w || !w->sink) return MP4_WRITE_BAD_PARAM;
  Mp4WriteResult r = MP4_WRITE_OK;
  if (!w->hasTrack) {
    r = MP4_WRITE_INCOMPLETE;
  } else {
    try {
      BoxBytes moov;
      BuildMoov(w, creationTime, moov);
      if (moov.Size() > kMaxMoovBytes) {
        r = MP4_WRITE_NO_ROOM;
      } else {
        uint8_t size[4];
        StoreBE32(size, (uint32_t)(w->offset - w->mdatOffset));  // the mdat box's size
        if (!w->sink->Seek(w->offset) || !w->sink->Write(moov.Data(), (uint32_t)moov.Size()) ||
            !w->sink->Seek(w->mdatOffset) || !w->sink->Write(size, 4))
          r = MP4_WRITE_SINK_FAILED;
      }
    } catch (const std::bad_alloc&) {
      r = MP4_WRITE_NO_ROOM;
    }
    if (r == MP4_WRITE_OK && (!w->started || !w->hasConfig)) r = MP4_WRITE_INCOMPLETE;
  }
  if (r == MP4_WRITE_OK && w->writeFailed) r = MP4_WRITE_SINK_FAILED;
  FreeTables(w);
  return r;
}
