// MP4/3GP boxes (ISO base media file format with the MP4 and AVC file
// formats' sample entries and the MPEG-4 elementary stream descriptor).
#include "mp4_parser.h"

#include <string.h>

#include <new>

namespace {

uint16_t BE16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t BE32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint64_t BE64(const uint8_t* p) { return (uint64_t)BE32(p) << 32 | BE32(p + 4); }

bool Is(const char* t, const char* want) { return memcmp(t, want, 4) == 0; }

struct Box {
  char type[5];
  uint64_t start, end;  // whole box
  uint64_t body;        // after the header
};

// The box at `at` inside [at, end): OK; END the walk ends (too little left,
// a size below the header); OVERRUN the box runs past its parent.
enum BoxRead { BOX_OK, BOX_END, BOX_OVERRUN };
BoxRead ReadBox(Mp4ByteSource* src, uint64_t at, uint64_t end, Box* b) {
  if (at > end || end - at < 8) return BOX_END;
  uint8_t h[16];
  if (!src->ReadAt(at, h, 8)) return BOX_END;
  uint64_t size = BE32(h);
  uint64_t head = 8;
  if (size == 1) {
    if (end - at < 16 || !src->ReadAt(at + 8, h + 8, 8)) return BOX_END;
    size = BE64(h + 8);
    head = 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < head) return BOX_END;
  memcpy(b->type, h + 4, 4);
  b->type[4] = 0;
  b->start = at;
  b->body = at + head;
  if (size > end - at) {
    b->end = end;
    return BOX_OVERRUN;
  }
  b->end = at + size;
  return BOX_OK;
}

// Reads a whole small box body (at most `cap` bytes are needed).
bool ReadBody(Mp4ByteSource* src, const Box& b, std::vector<uint8_t>* out, uint64_t cap) {
  uint64_t n = b.end - b.body;
  if (n > cap) n = cap;
  out->resize((size_t)n);
  return n == 0 || src->ReadAt(b.body, out->data(), (uint32_t)n);
}

// A full box table: version/flags, (fixed size,) count, entries of
// `stride` bytes that must fit in the box.
Mp4Result ReadTable(Mp4ByteSource* src, const Box& b, bool hasFixed, uint32_t stride, Mp4Table* t, uint32_t* fixed) {
  uint64_t head = hasFixed ? 12 : 8;
  if (b.end - b.body < head) return MP4_CORRUPT;
  uint8_t h[12];
  if (!src->ReadAt(b.body, h, (uint32_t)head)) return MP4_CORRUPT;
  uint32_t count = BE32(h + head - 4);
  if (hasFixed) *fixed = BE32(h + 4);
  uint64_t bytes = (uint64_t)count * stride;
  if (hasFixed && *fixed != 0) bytes = 0;  // no per-sample sizes
  if (bytes > b.end - b.body - head) return MP4_CORRUPT;
  t->present = true;
  t->offset = b.body + head;
  t->count = count;
  t->bytes = bytes;
  return MP4_OK;
}

// The MPEG-4 descriptor length: up to four bytes of 7 bits.
bool DescLen(const std::vector<uint8_t>& d, size_t* at, uint32_t* len) {
  *len = 0;
  for (int i = 0; i < 4; ++i) {
    if (*at >= d.size()) return false;
    uint8_t c = d[(*at)++];
    *len = *len << 7 | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return true;
}

Mp4Result ParseEsds(const std::vector<uint8_t>& d, Mp4Esds* e) {
  size_t at = 4;  // version and flags
  uint32_t len;
  if (at >= d.size() || d[at++] != 3 || !DescLen(d, &at, &len)) return MP4_CORRUPT;
  if (at + 3 > d.size()) return MP4_CORRUPT;
  e->esId = BE16(&d[at]);
  e->flags = d[at + 2];
  at += 3;
  if (e->flags & 0x80) at += 2;
  if (e->flags & 0x40) {
    if (at >= d.size()) return MP4_CORRUPT;
    at += 1 + d[at];
  }
  if (e->flags & 0x20) at += 2;
  if (at >= d.size() || d[at++] != 4 || !DescLen(d, &at, &len)) return MP4_CORRUPT;
  if (at + 13 > d.size()) return MP4_CORRUPT;
  e->objectType = d[at];
  e->streamType = d[at + 1];
  e->bufferSize = (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 8 | d[at + 4];
  e->maxBitRate = BE32(&d[at + 5]);
  e->avgBitRate = BE32(&d[at + 9]);
  at += 13;
  e->present = true;
  // The decoder specific information is optional (H.263 in mp4v has none).
  if (at >= d.size() || len == 13) return MP4_OK;
  if (d[at++] != 5 || !DescLen(d, &at, &len)) return MP4_CORRUPT;
  if (len > d.size() - at) return MP4_CORRUPT;
  e->dsi.assign(d.begin() + at, d.begin() + at + len);
  return MP4_OK;
}

Mp4Result ParseAvcC(const std::vector<uint8_t>& d, Mp4SampleEntry* e) {
  if (d.size() < 7 || d[0] != 1) return MP4_CORRUPT;
  e->profile = d[1];
  e->compatibility = d[2];
  e->level = d[3];
  e->nalLengthSize = (uint8_t)((d[4] & 3) + 1);
  size_t at = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (at >= d.size()) return MP4_CORRUPT;
    uint32_t n = kind == 0 ? d[at] & 0x1F : d[at];
    ++at;
    for (uint32_t i = 0; i < n; ++i) {
      if (at + 2 > d.size()) return MP4_CORRUPT;
      uint32_t len = BE16(&d[at]);
      at += 2;
      if (len == 0 || len > d.size() - at) return MP4_CORRUPT;
      auto& list = kind == 0 ? e->sps : e->pps;
      if (list.size() < MP4_MAX_PARAMETER_SETS) list.emplace_back(d.begin() + at, d.begin() + at + len);
      at += len;
    }
  }
  e->hasAvcC = true;
  return MP4_OK;
}

bool IsVisual(const char* t) { return Is(t, "avc1") || Is(t, "mp4v") || Is(t, "s263"); }
bool IsAudio(const char* t) {
  static const char* const k[] = {"mp4a", "samr", "sawb", "secb", "secw", "sevc", "sqcp", "ssmv"};
  for (const char* a : k)
    if (Is(t, a)) return true;
  return false;
}

const uint64_t kSmallBox = 1u << 20;  // configuration boxes are read whole up to this

Mp4Result ParseSampleEntry(Mp4ByteSource* src, const Box& b, Mp4SampleEntry* e) {
  memcpy(e->type, b.type, 5);
  uint64_t children;
  if (IsVisual(b.type)) {
    uint8_t h[78];
    if (b.end - b.body < 78 || !src->ReadAt(b.body, h, 78)) return MP4_CORRUPT;
    e->width = BE16(h + 24);
    e->height = BE16(h + 26);
    children = b.body + 78;
  } else if (IsAudio(b.type)) {
    uint8_t h[28];
    if (b.end - b.body < 28 || !src->ReadAt(b.body, h, 28)) return MP4_CORRUPT;
    uint16_t version = BE16(h + 8);
    e->channels = BE16(h + 16);
    e->sampleSize = BE16(h + 18);
    e->sampleRate = BE16(h + 24);
    children = b.body + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    if (children > b.end) return MP4_CORRUPT;
  } else {
    return MP4_OK;  // kept by type only
  }
  Box c;
  for (uint64_t at = children;; at = c.end) {
    BoxRead r = ReadBox(src, at, b.end, &c);
    if (r == BOX_END) break;
    if (r != BOX_OK) return MP4_CORRUPT;
    std::vector<uint8_t> d;
    if (Is(c.type, "avcC")) {
      if (!ReadBody(src, c, &d, kSmallBox) || ParseAvcC(d, e)) return MP4_CORRUPT;
    } else if (Is(c.type, "btrt")) {
      if (!ReadBody(src, c, &d, 12) || d.size() < 12) return MP4_CORRUPT;
      e->btrtBuffer = BE32(&d[0]);
      e->btrtMax = BE32(&d[4]);
      e->btrtAvg = BE32(&d[8]);
    } else if (Is(c.type, "esds")) {
      if (!ReadBody(src, c, &d, kSmallBox) || ParseEsds(d, &e->esds)) return MP4_CORRUPT;
    }
  }
  return MP4_OK;
}

Mp4Result ParseStsd(Mp4ByteSource* src, const Box& b, Mp4Track* t) {
  uint8_t h[8];
  if (b.end - b.body < 8 || !src->ReadAt(b.body, h, 8)) return MP4_CORRUPT;
  uint32_t count = BE32(h + 4);
  Box e;
  uint64_t at = b.body + 8;
  for (uint32_t i = 0; i < count && t->entries.size() < MP4_MAX_ENTRIES; ++i, at = e.end) {
    if (ReadBox(src, at, b.end, &e) != BOX_OK) return MP4_CORRUPT;
    Mp4SampleEntry entry;
    if (ParseSampleEntry(src, e, &entry)) return MP4_CORRUPT;
    t->entries.push_back(std::move(entry));
  }
  return MP4_OK;
}

Mp4Result ParseStbl(Mp4ByteSource* src, const Box& b, Mp4Track* t) {
  Box c;
  for (uint64_t at = b.body;; at = c.end) {
    BoxRead box = ReadBox(src, at, b.end, &c);
    if (box == BOX_END) return MP4_OK;
    if (box != BOX_OK) return MP4_CORRUPT;
    uint32_t dummy;
    Mp4Result r = MP4_OK;
    if (Is(c.type, "stsd"))
      r = ParseStsd(src, c, t);
    else if (Is(c.type, "stts"))
      r = ReadTable(src, c, false, 8, &t->stts, &dummy);
    else if (Is(c.type, "stsc"))
      r = ReadTable(src, c, false, 12, &t->stsc, &dummy);
    else if (Is(c.type, "stco"))
      r = ReadTable(src, c, false, 4, &t->stco, &dummy);
    else if (Is(c.type, "stsz"))
      r = ReadTable(src, c, true, 4, &t->stsz, &t->stszFixed);
    else if (Is(c.type, "stss"))
      r = ReadTable(src, c, false, 4, &t->stss, &dummy);
    if (r != MP4_OK) return r;
  }
}

Mp4Result ParseElst(Mp4ByteSource* src, const Box& b, Mp4Track* t) {
  uint8_t h[8];
  if (b.end - b.body < 8 || !src->ReadAt(b.body, h, 8)) return MP4_CORRUPT;
  bool v1 = h[0] == 1;
  uint32_t count = BE32(h + 4);
  uint32_t stride = v1 ? 20 : 12;
  if ((uint64_t)count * stride > b.end - b.body - 8) return MP4_CORRUPT;
  if (count > 1024) count = 1024;  // more edits than that are no use to playback
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[20];
    if (!src->ReadAt(b.body + 8 + (uint64_t)i * stride, e, stride)) return MP4_CORRUPT;
    Mp4EditEntry x;
    if (v1) {
      x.segmentDuration = BE64(e);
      x.mediaTime = (int64_t)BE64(e + 8);
    } else {
      x.segmentDuration = BE32(e);
      x.mediaTime = (int32_t)BE32(e + 4);
    }
    t->edits.push_back(x);
  }
  return MP4_OK;
}

Mp4Result ParseContainer(Mp4ByteSource* src, const Box& b, Mp4Track* t);

// One box inside trak, edts, mdia or minf (the parent).
Mp4Result ParseTrakChild(Mp4ByteSource* src, const Box& c, const char* parent, Mp4Track* t) {
  if (Is(c.type, "tkhd")) {
    uint8_t h[24];
    if (c.end - c.body < 24 || !src->ReadAt(c.body, h, 24)) return MP4_CORRUPT;
    t->trackId = h[0] == 1 ? BE32(h + 20) : BE32(h + 12);
    t->hasTkhd = true;
    return MP4_OK;
  }
  if (Is(c.type, "mdhd")) {
    uint8_t h[32];
    if (c.end - c.body < 24 || !src->ReadAt(c.body, h, 24)) return MP4_CORRUPT;
    if (h[0] == 1) {
      if (c.end - c.body < 32 || !src->ReadAt(c.body, h, 32)) return MP4_CORRUPT;
      t->timescale = BE32(h + 20);
      t->duration = BE64(h + 24);
    } else {
      t->timescale = BE32(h + 12);
      t->duration = BE32(h + 16);
    }
    return MP4_OK;
  }
  // The media handler is the one of mdia; a QuickTime file has a second
  // hdlr in minf, the data handler, which says nothing of the media.
  if (Is(c.type, "hdlr") && Is(parent, "mdia")) {
    uint8_t h[12];
    if (c.end - c.body < 12 || !src->ReadAt(c.body, h, 12)) return MP4_CORRUPT;
    memcpy(t->handler, h + 8, 4);
    return MP4_OK;
  }
  if (Is(c.type, "elst")) return ParseElst(src, c, t);
  if (Is(c.type, "stbl")) return ParseStbl(src, c, t);
  if (Is(c.type, "edts") || Is(c.type, "mdia") || Is(c.type, "minf")) return ParseContainer(src, c, t);
  return MP4_OK;
}

Mp4Result ParseContainer(Mp4ByteSource* src, const Box& b, Mp4Track* t) {
  Box c;
  for (uint64_t at = b.body;; at = c.end) {
    BoxRead r = ReadBox(src, at, b.end, &c);
    if (r == BOX_END) return MP4_OK;
    if (r != BOX_OK) return MP4_CORRUPT;
    Mp4Result child = ParseTrakChild(src, c, b.type, t);
    if (child != MP4_OK) return child;
  }
}

Mp4Result ParseMoov(Mp4ByteSource* src, const Box& b, Mp4Movie* m) {
  Box c;
  bool firstTrak = true;
  for (uint64_t at = b.body;; at = c.end) {
    BoxRead r = ReadBox(src, at, b.end, &c);
    if (r == BOX_END) return MP4_OK;
    if (r != BOX_OK) return MP4_CORRUPT;
    if (Is(c.type, "mvhd")) {
      uint8_t h[32];
      if (c.end - c.body < 20 || !src->ReadAt(c.body, h, 20)) return MP4_CORRUPT;
      if (h[0] == 1) {
        if (c.end - c.body < 32 || !src->ReadAt(c.body, h, 32)) return MP4_CORRUPT;
        m->creationTime = BE64(h + 4);
        m->timescale = BE32(h + 20);
        m->duration = BE64(h + 24);
      } else {
        m->creationTime = BE32(h + 4);
        m->timescale = BE32(h + 12);
        m->duration = BE32(h + 16);
      }
    } else if (Is(c.type, "mvex")) {
      m->fragmented = true;
    } else if (Is(c.type, "trak")) {
      if (m->tracks.size() >= MP4_MAX_TRACKS) return MP4_OK;
      Mp4Track t;
      Mp4Result tr = ParseContainer(src, c, &t);
      if (firstTrak && !t.hasTkhd) return MP4_CORRUPT;
      firstTrak = false;
      if (tr == 0) m->tracks.push_back(std::move(t));
    }
  }
}

// A source that fails every read once the stop flag is set: every walk of
// the parser reads as it goes, so each one ends at its next read.
class StoppableSource : public Mp4ByteSource {
 public:
  StoppableSource(Mp4ByteSource* src, const std::atomic<bool>* stop) : src_(src), stop_(stop) {}
  uint64_t Size() const override { return src_->Size(); }
  bool ReadAt(uint64_t off, void* buffer, uint32_t n) override { return !Stopped() && src_->ReadAt(off, buffer, n); }
  bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

 private:
  Mp4ByteSource* src_;
  const std::atomic<bool>* stop_;
};

// A table holds no more entries than `most`.
void Bound(Mp4Table* t, uint64_t most, uint32_t stride) {
  if (t->count <= most) return;
  t->count = (uint32_t)most;
  if (t->bytes) t->bytes = (uint64_t)t->count * stride;
}

// Every count bounded by what the file can hold: a sample takes at least one
// byte of the file (its fixed size, when the sizes are not listed), a chunk
// and a time-to-sample entry at least one sample, a sample-to-chunk entry a
// chunk of its own, a sync sample a sample.
void BoundTables(Mp4Track* t, uint64_t fileSize) {
  Bound(&t->stsz, fileSize / (t->stszFixed ? t->stszFixed : 1), 4);
  Bound(&t->stco, t->stsz.count, 4);
  Bound(&t->stsc, t->stco.count, 12);
  Bound(&t->stts, t->stsz.count, 8);
  Bound(&t->stss, t->stsz.count, 4);
}

}  // namespace

Mp4Result Mp4Parse(Mp4ByteSource* file, Mp4Movie* m, const std::atomic<bool>* stop) {
  StoppableSource stoppable(file, stop);
  Mp4ByteSource* src = &stoppable;
  try {
    uint64_t size = src->Size();
    Box b;
    Mp4Result moov = MP4_OK;
    for (uint64_t at = 0; at < size;) {
      BoxRead r = ReadBox(src, at, size, &b);
      if (r == BOX_END) break;
      if (Is(b.type, "mdat")) {
        // An unfinished recording's mdat claims more than the file holds.
        m->hasMdat = true;
        m->mdatOffset = b.body;
        m->mdatSize = b.end - b.body;
      } else if (r == BOX_OK && Is(b.type, "ftyp")) {
        uint8_t h[8];
        if (b.end - b.body >= 8 && src->ReadAt(b.body, h, 8)) {
          m->hasFtyp = true;
          memcpy(m->majorBrand, h, 4);
          m->minorVersion = BE32(h + 4);
        }
      } else if (Is(b.type, "moof") || Is(b.type, "mfra")) {
        m->fragmented = true;
      } else if (r == BOX_OK && Is(b.type, "moov") && !m->hasMoov) {
        m->hasMoov = true;
        m->moovOffset = b.start;
        m->moovSize = b.end - b.start;
        moov = ParseMoov(src, b, m);
        if (moov != MP4_OK) break;
      }
      if (r != BOX_OK) break;
      at = b.end;
    }
    if (stoppable.Stopped()) return MP4_STOPPED;
    if (moov != MP4_OK) return MP4_CORRUPT;
    if (m->fragmented) return MP4_FRAGMENTED;
    if (!m->hasMoov || !m->hasMdat) return MP4_CORRUPT;
    for (Mp4Track& t : m->tracks) BoundTables(&t, size);
    return MP4_OK;
  } catch (const std::bad_alloc&) {
    return MP4_NO_MEMORY;
  }
}

bool Mp4TrackUsable(const Mp4Track& t) {
  return !t.entries.empty() && t.stts.present && t.stsc.present && t.stco.present && t.stsz.present && t.timescale != 0;
}

// ---- sample iteration ----------------------------------------------------------
Mp4SampleReader::Mp4SampleReader(Mp4ByteSource* src, const Mp4Track* track, uint32_t movieTimescale,
                                 const std::atomic<bool>* stop)
    : src_(src), track_(track), movieTs_(movieTimescale), stop_(stop) {
  Rewind();
}

void Mp4SampleReader::Rewind() { memset(&s_, 0, sizeof s_); }

// Entry `index` of a table, word `word` of its `stride` bytes. False also
// once the stop flag is set, so that every walk over a table ends there.
bool Mp4SampleReader::U32(const Mp4Table& t, uint64_t index, uint32_t word, uint32_t stride, uint32_t* v) {
  if (index >= t.count || Stopped()) return false;
  uint64_t at = t.offset + index * stride + word * 4u;
  if (at + 4 > t.offset + t.bytes) return false;
  uint8_t b[4];
  if (!src_->ReadAt(at, b, 4)) return false;
  *v = BE32(b);
  return true;
}

// The first chunk of the entry after the current one; first chunks must
// increase.
bool Mp4SampleReader::NextFirstChunk() {
  if (s_.stscIndex + 1 >= track_->stsc.count) {
    s_.nextFirstChunk = UINT32_MAX;
    return true;
  }
  uint32_t f;
  if (!U32(track_->stsc, s_.stscIndex + 1, 0, 12, &f) || f <= s_.curFirstChunk) return false;
  s_.nextFirstChunk = f;
  return true;
}

uint64_t Mp4SampleReader::ToMs(uint64_t t, uint32_t ts) const {
  if (ts == 0) return 0;
  // t x 1000 in 64 bits, split so that it cannot overflow.
  return t / ts * 1000u + t % ts * 1000u / ts;
}

uint64_t Mp4SampleReader::EditShift(uint64_t ms) const {
  uint64_t shift = 0;
  for (const Mp4EditEntry& e : track_->edits) {
    uint64_t dur = ToMs(e.segmentDuration, movieTs_);
    if (e.mediaTime == -1) {
      shift += dur;
      continue;
    }
    if (e.mediaTime < 0) continue;
    uint64_t start = ToMs((uint64_t)e.mediaTime, track_->timescale);
    if (shift && ms >= start && ms <= start + dur) return shift;
  }
  return 0;
}

Mp4Result Mp4SampleReader::Next(Mp4Sample* out) {
  if (s_.pending) {
    s_.pending = false;
    *out = s_.last;
    return MP4_OK;
  }
  const Mp4Track& t = *track_;
  if (s_.number >= t.stsz.count) return MP4_END;
  uint32_t n = s_.number;  // 0-based index of this sample
  // Time: a run of the time-to-sample table; past its end the last
  // difference goes on.
  if (s_.sttsLeft == 0) {
    uint32_t count, delta;
    while (s_.sttsIndex < t.stts.count) {
      if (!U32(t.stts, s_.sttsIndex, 0, 8, &count) || !U32(t.stts, s_.sttsIndex, 1, 8, &delta)) return Failed();
      ++s_.sttsIndex;
      if (count) {
        s_.sttsLeft = count;
        s_.sttsDelta = delta;
        break;
      }
    }
  }
  uint64_t media = s_.acc;
  s_.acc += s_.sttsDelta;
  if (s_.sttsLeft) --s_.sttsLeft;
  // Chunk and offset.
  if (s_.chunkLeft == 0) {
    ++s_.chunk;
    if (s_.chunk == 1) {
      uint32_t first, per;
      if (!U32(t.stsc, 0, 0, 12, &first) || !U32(t.stsc, 0, 1, 12, &per) || first != 1) return Failed();
      s_.stscIndex = 0;
      s_.curFirstChunk = 1;
      s_.perChunk = per;
      if (!NextFirstChunk()) return Failed();
    }
    while (s_.chunk >= s_.nextFirstChunk) {
      uint32_t per;
      ++s_.stscIndex;
      if (!U32(t.stsc, s_.stscIndex, 1, 12, &per)) return Failed();
      s_.curFirstChunk = s_.nextFirstChunk;
      s_.perChunk = per;
      if (!NextFirstChunk()) return Failed();
    }
    if (s_.perChunk == 0) return MP4_CORRUPT;
    uint32_t off;
    if (!U32(t.stco, s_.chunk - 1, 0, 4, &off)) return Failed();
    s_.offset = off;
    s_.chunkLeft = s_.perChunk;
  }
  uint32_t size = t.stszFixed;
  if (size == 0 && !U32(t.stsz, n, 0, 4, &size)) return Failed();
  // The track ends at its first sample that the file does not hold.
  uint64_t fileSize = src_->Size();
  if (s_.offset > fileSize || size > fileSize - s_.offset) {
    s_.number = t.stsz.count;
    return MP4_END;
  }
  bool sync = true;
  if (t.stss.present) {
    if (s_.nextSync == 0 || s_.nextSync < n + 1) {
      s_.nextSync = UINT32_MAX;
      while (s_.stssIndex < t.stss.count) {
        uint32_t v;
        if (!U32(t.stss, s_.stssIndex, 0, 4, &v)) return Failed();
        if (v >= n + 1) {
          s_.nextSync = v;
          break;
        }
        ++s_.stssIndex;
      }
    }
    sync = s_.nextSync == n + 1;
  }
  Mp4Sample smp;
  smp.number = n + 1;
  smp.timeMs = ToMs(media, t.timescale);
  smp.timeMs += EditShift(smp.timeMs);
  smp.offset = s_.offset;
  smp.size = size;
  smp.sync = sync;
  s_.offset += size;
  --s_.chunkLeft;
  s_.number = n + 1;
  s_.last = smp;
  *out = smp;
  return MP4_OK;
}

// ---- seeking from the tables ------------------------------------------------------
// The time of sample n of a run, in ms with the edit list's shift.
uint64_t Mp4SampleReader::SampleMs(const TimeRun& run, uint64_t n) const {
  uint64_t ms = ToMs(run.acc + (n - run.first) * run.delta, track_->timescale);
  return ms + EditShift(ms);
}

// The run after *run (a run with count 0 starts the walk): END after the
// last sample.
Mp4Result Mp4SampleReader::NextRun(TimeRun* run) {
  const Mp4Track& t = *track_;
  uint64_t first = run->first + run->count;
  if (first >= t.stsz.count) return MP4_END;
  uint64_t acc = run->acc + run->count * run->delta;
  uint32_t count = 0, delta = run->delta;
  uint32_t index = run->next;
  while (index < t.stts.count && count == 0) {
    if (!U32(t.stts, index, 0, 8, &count) || !U32(t.stts, index, 1, 8, &delta)) return Failed();
    ++index;
  }
  uint64_t left = t.stsz.count - first;
  // Past the table the last difference goes on; a table that counts more
  // samples than the track has ends with the last sample.
  run->count = count == 0 || count > left ? left : count;
  if (count == 0) delta = run->delta;
  run->next = index;
  run->first = first;
  run->acc = acc;
  run->delta = delta;
  return MP4_OK;
}

// The run that holds sample n (below the sample count).
Mp4Result Mp4SampleReader::RunOf(uint64_t n, TimeRun* run) {
  *run = TimeRun();
  while (run->count == 0 || n >= run->first + run->count) {
    Mp4Result r = NextRun(run);
    if (r != MP4_OK) return r == MP4_END ? MP4_CORRUPT : r;
  }
  return MP4_OK;
}

// The first sample whose time is timeMs or later (the sample count when
// there is none), run by run; inside a run the times grow with the sample
// number, so it is found by halving.
Mp4Result Mp4SampleReader::FirstAtOrAfter(uint64_t timeMs, uint64_t* n) {
  TimeRun run = TimeRun();
  for (;;) {
    Mp4Result r = NextRun(&run);
    if (r == MP4_END) {
      *n = track_->stsz.count;
      return MP4_OK;
    }
    if (r != MP4_OK) return r;
    if (SampleMs(run, run.first + run.count - 1) < timeMs) continue;
    uint64_t lo = run.first, hi = run.first + run.count - 1;
    while (lo < hi) {
      uint64_t mid = lo + (hi - lo) / 2;
      if (SampleMs(run, mid) >= timeMs) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    *n = lo;
    return MP4_OK;
  }
}

// Sets the state that Next() would have before sample n of `run`, from the
// tables: the chunk from the sample-to-chunk runs, the offset from the chunk
// offset and the sizes before n in its chunk, the sync index by halving.
Mp4Result Mp4SampleReader::PositionAt(uint32_t n, const TimeRun& run) {
  const Mp4Track& t = *track_;
  Rewind();
  s_.number = n;
  s_.sttsIndex = run.next;
  s_.sttsLeft = (uint32_t)(run.first + run.count - n);
  s_.sttsDelta = run.delta;
  s_.acc = run.acc + (n - run.first) * run.delta;
  // Sample-to-chunk: entry j covers chunks [first_j, first_j+1), each of
  // per_j samples.
  uint64_t before = 0;  // samples in the chunks before entry j
  uint32_t first = 0, per = 0, nextFirst = 0;
  for (uint32_t j = 0;; ++j) {
    if (!U32(t.stsc, j, 0, 12, &first) || !U32(t.stsc, j, 1, 12, &per)) return MP4_CORRUPT;
    if ((j == 0 && first != 1) || (j > 0 && first != nextFirst)) return MP4_CORRUPT;
    nextFirst = UINT32_MAX;
    if (j + 1 < t.stsc.count && (!U32(t.stsc, j + 1, 0, 12, &nextFirst) || nextFirst <= first)) return MP4_CORRUPT;
    if (per == 0) return MP4_CORRUPT;  // a chunk without samples
    uint64_t held = nextFirst == UINT32_MAX ? UINT64_MAX : (uint64_t)(nextFirst - first) * per;
    if (n - before < held) {
      s_.stscIndex = j;
      s_.curFirstChunk = first;
      s_.nextFirstChunk = nextFirst;
      s_.perChunk = per;
      break;
    }
    before += held;
  }
  uint64_t chunk = first + (n - before) / per;
  uint32_t inChunk = (uint32_t)((n - before) % per);
  if (chunk > t.stco.count) return MP4_CORRUPT;
  if (inChunk == 0) {
    // Next() opens the chunk itself.
    s_.chunk = (uint32_t)chunk - 1;
    s_.chunkLeft = 0;
  } else {
    uint32_t off;
    if (!U32(t.stco, chunk - 1, 0, 4, &off)) return MP4_CORRUPT;
    uint64_t at = off;
    if (t.stszFixed) {
      at += (uint64_t)t.stszFixed * inChunk;
    } else {
      for (uint32_t k = n - inChunk; k < n; ++k) {
        uint32_t size;
        if (!U32(t.stsz, k, 0, 4, &size)) return MP4_CORRUPT;
        at += size;
      }
    }
    s_.chunk = (uint32_t)chunk;
    s_.chunkLeft = per - inChunk;
    s_.offset = at;
  }
  // The first sync entry at or after sample n + 1.
  if (t.stss.present) {
    uint32_t lo = 0, hi = t.stss.count;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2, v;
      if (!U32(t.stss, mid, 0, 4, &v)) return MP4_CORRUPT;
      if (v < n + 1) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    s_.stssIndex = lo;
  }
  return MP4_OK;
}

// Positions on sample n, fetched and pending: OK; END it lies past the end
// of the file; CORRUPT; STOPPED.
Mp4Result Mp4SampleReader::Land(uint32_t n, Mp4Sample* found) {
  TimeRun run;
  Mp4Result r = RunOf(n, &run);
  if (r == MP4_OK) r = PositionAt(n, run);
  if (r == MP4_OK) r = Next(found);
  if (r != MP4_OK) {
    Rewind();
    return Stopped() ? MP4_STOPPED : r;
  }
  s_.pending = true;
  return MP4_OK;
}

Mp4Result Mp4SampleReader::SeekToSync(uint64_t target, Mp4Sample* found) {
  Rewind();
  const Mp4Track& t = *track_;
  uint32_t total = t.stsz.count;
  // Candidates: the sync samples in order (sample numbers, 1-based), or
  // every sample when there is no sync table.
  uint32_t candidates = t.stss.present ? 0 : total;
  uint32_t hit = UINT32_MAX;
  if (t.stss.present) {
    // The sync table in order, its times from a run that only moves on;
    // the table ends where its numbers stop growing or leave the track.
    TimeRun run = TimeRun();
    uint32_t prev = 0;
    for (uint32_t i = 0; i < t.stss.count; ++i) {
      uint32_t v;
      if (!U32(t.stss, i, 0, 4, &v)) return Failed();
      if (v <= prev || v > total) break;
      while (run.count == 0 || v - 1 >= run.first + run.count) {
        Mp4Result r = NextRun(&run);
        if (r != MP4_OK) return r == MP4_END ? MP4_CORRUPT : r;
      }
      prev = v;
      candidates = i + 1;
      if (SampleMs(run, v - 1) >= target) {
        hit = i;
        break;
      }
    }
  } else {
    uint64_t n;
    Mp4Result r = FirstAtOrAfter(target, &n);
    if (r != MP4_OK) return r;
    if (n < total) hit = (uint32_t)n;
  }
  if (candidates == 0) return MP4_NO_SYNC;
  // The first candidate at or after the target, else the last; then the one
  // before it.
  uint32_t k = hit < candidates ? hit : candidates - 1;
  uint32_t pick = k ? k - 1 : 0;
  auto sampleOf = [&](uint32_t i, uint32_t* n) {
    if (!t.stss.present) {
      *n = i;
      return true;
    }
    uint32_t v;
    if (!U32(t.stss, i, 0, 4, &v)) return false;
    *n = v - 1;
    return true;
  };
  uint32_t n;
  if (!sampleOf(pick, &n)) return Failed();
  Mp4Result r = Land(n, found);
  if (r != MP4_END) return r;
  // The pick lies past the end of the file (a file cut short): the last
  // candidate before it that the file holds, found by halving.
  uint32_t lo = 0, hi = pick;  // candidates [lo, hi) may hold; hi does not
  bool any = false;
  uint32_t bestN = 0;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (!sampleOf(mid, &n)) return Failed();
    Mp4Sample smp;
    r = Land(n, &smp);
    if (r == MP4_OK) {
      any = true;
      bestN = n;
      lo = mid + 1;
    } else if (r == MP4_END) {
      hi = mid;
    } else {
      return r;
    }
  }
  if (!any) return MP4_NO_SYNC;
  r = Land(bestN, found);
  return r == MP4_END ? MP4_NO_SYNC : r;
}

Mp4Result Mp4SampleReader::SeekToTime(uint64_t timeMs) {
  Rewind();
  uint64_t n;
  Mp4Result r = FirstAtOrAfter(timeMs, &n);
  if (r != MP4_OK) return r;
  Mp4Sample smp;
  if (n < track_->stsz.count) r = Land((uint32_t)n, &smp);
  if (n >= track_->stsz.count || r == MP4_END) {
    // Past the last sample: the next fetch ends the track.
    Rewind();
    s_.number = track_->stsz.count;
    return MP4_OK;
  }
  return r;
}
