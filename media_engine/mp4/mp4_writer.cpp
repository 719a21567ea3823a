// The MP4 recording writer.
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

#include <new>

#include "cached_file.h"
#include "media_engine/engine/engine_internal.h"
#include "media_engine/engine/frame_queue.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

const uint32_t kHeaderBytes = 60;
const uint32_t kMdatOffset = 52;
const uint32_t kMoovReserve = 2132;
const uint32_t kMacSecondsTo1970 = 2082844800u;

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
    uint32_t* nv = (uint32_t*)SysMalloc((size_t)c * 4);
    if (!nv) return false;
    if (n) SysMemMove(nv, v, (size_t)n * 4);
    SysFree(v);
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
    SysFree(v);
    v = nullptr;
    n = cap = 0;
  }
};

struct SampleTable {
  uint64_t firstTime = 0;
  uint64_t prevRel = 0;   // relative time of the previous sample
  uint32_t samples = 0;
  Words stts;             // pairs (count, delta) of closed runs
  uint32_t runCount = 0;  // samples whose delta is known and equals runDelta
  uint32_t runDelta = 0;
  Words sizes;
  Words stco;
  Words stsc;             // triples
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

}  // namespace

struct Mp4Writer {
  ZRVMME_Engine* engine;
  MsgQueue* queue;
  MmeUrl* url;
  CachedFile* file;
  SysThread finaliseThread;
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
  SysMutex mutex;
  SysSem exitSem;
  bool stop;
  bool writeFailed;
  SampleTable table;
  int finalResult;
};

int Mp4WriterCreate(Mp4Writer** out, ZRVMME_Engine* engine, MsgQueue* workerQueue) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  void* mem = SysMalloc(sizeof(Mp4Writer));
  if (!mem) return ZM_ERR_NOT_ENOUGH_MEMORY;
  Mp4Writer* w = new (mem) Mp4Writer();
  w->engine = engine;
  w->queue = workerQueue;
  w->mdatOffset = kMdatOffset;
  w->timescale = 1000;
  w->avcLevel = 1;
  w->mutex = SysMutexCreate();
  w->exitSem = SysSemCreate(0);
  if (!w->mutex || !w->exitSem) {
    Mp4WriterFree(w);
    return ZM_ERR_SYSTEM_API;
  }
  *out = w;
  return 0;
}

static void FreeTables(Mp4Writer* w) {
  w->table.Free();
  SysFree(w->sps);
  SysFree(w->pps);
  w->sps = w->pps = nullptr;
  w->spsLen = w->ppsLen = 0;
}

void Mp4WriterFree(Mp4Writer* w) {
  if (!w) return;
  if (w->file) {
    CachedFileClose(w->file);
    CachedFileDestroy(w->file);
  }
  FreeTables(w);
  if (w->mutex) SysMutexClose(w->mutex);
  if (w->exitSem) SysSemClose(w->exitSem);
  w->~Mp4Writer();
  SysFree(w);
}

int Mp4WriterOpen(Mp4Writer* w, MmeUrl* url) {
  if (!w || !url || w->file) return ZM_ERR_INVALID_PARAM;
  const char* path;
  EngineLock(w->engine);
  path = url->recordPath;
  w->maxBytes = url->recordMaxBytes;
  w->maxMs = (uint64_t)url->recordMaxSeconds * 1000u;
  EngineUnlock(w->engine);
  // The path stays set until the record end has been acknowledged.
  if (!path || w->maxMs == 0) return ZM_ERR_INVALID_PARAM;
  w->url = url;
  // An existing file at the path is an earlier recording that the index
  // may not know yet: it is kept, and this recording fails to start.
  if (SysFile existing = SysFileOpen(path, SYS_FILE_READ)) {
    SysFileClose(existing);
    return ZM_ERR_FILE_OPEN;
  }
  int r = CachedFileCreate(&w->file, true);
  if (r) return r;
  r = CachedFileOpen(w->file, path, CACHED_FILE_CREATE);
  if (r == 0) r = CachedFileAddRegion(w->file, 0, CACHED_FILE_TO_END, 20480, 2);
  if (r == 0) {
    uint8_t h[kHeaderBytes];
    SysStoreBE32(h, 24);
    SysMemMove(h + 4, "ftypmp42", 8);
    SysStoreBE32(h + 12, 1);
    SysMemMove(h + 16, "mp42mp42", 8);
    SysStoreBE32(h + 24, 28);
    SysMemMove(h + 28, "free Quendaris Co., Ltd.", 24);
    SysStoreBE32(h + 52, 0x20202020u);
    SysMemMove(h + 56, "mdat", 4);
    if (CachedFileWrite(w->file, h, kHeaderBytes) != 0) r = ZM_ERR_SYSTEM_API;
  }
  if (r) {
    CachedFileClose(w->file);
    CachedFileDestroy(w->file);
    w->file = nullptr;
    return r == ZM_ERR_SYSTEM_API || r == ZM_ERR_NOT_ENOUGH_MEMORY ? r : ZM_ERR_FILE_OPEN;
  }
  w->offset = kHeaderBytes;
  return 0;
}

static uint8_t* CopyBytes(const uint8_t* d, uint32_t n) {
  uint8_t* c = (uint8_t*)SysMalloc(n ? n : 1);
  if (c && n) SysMemMove(c, d, n);
  return c;
}

int Mp4WriterAddTrack(Mp4Writer* w, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                      uint32_t, uint16_t, uint16_t, uint32_t, uint8_t avcLevel, uint8_t nalLengthSize,
                      uint32_t timescale, const CodecConfig* config) {
  if (!w || !w->file || w->hasTrack || nalLengthSize > 4 || trackId == 0) return ZM_ERR_INVALID_PARAM;
  if (codec == ZM_CODEC_AAC) return 0;  // audio is never recorded
  if (codec != ZM_CODEC_H264) return ZM_ERR_NOT_SUPPORTED;
  SysMutexLock(w->mutex);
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
  bool ok = t.stts.Reserve(perTable * 2) && t.sizes.Reserve(perTable) && t.stco.Reserve(64) &&
            t.stsc.Reserve(64 * 3) && t.stss.Reserve(perTable / 8 + 16);
  int r = ok ? 0 : ZM_ERR_NOT_ENOUGH_MEMORY;
  if (ok && config && config->count >= 2 && config->items[0] && config->items[1] &&
      config->items[0]->length >= 4 && config->items[0]->length <= 0xFFFF && config->items[1]->length >= 1 &&
      config->items[1]->length <= 0xFFFF) {
    w->sps = CopyBytes(config->items[0]->data, config->items[0]->length);
    w->pps = CopyBytes(config->items[1]->data, config->items[1]->length);
    if (!w->sps || !w->pps) {
      r = ZM_ERR_NOT_ENOUGH_MEMORY;
    } else {
      w->spsLen = config->items[0]->length;
      w->ppsLen = config->items[1]->length;
      w->hasConfig = true;
    }
  } else if (ok) {
    r = ZM_ERR_INVALID_DATA;
  }
  if (r == ZM_ERR_NOT_ENOUGH_MEMORY) {
    FreeTables(w);
  } else {
    w->hasTrack = true;
  }
  SysMutexUnlock(w->mutex);
  return r;
}

static uint64_t ProjectedSize(const Mp4Writer* w, uint32_t sampleBytes) {
  const SampleTable& t = w->table;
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

int Mp4WriterWriteSample(Mp4Writer* w, uint16_t trackId, const uint8_t* data, uint32_t size, uint64_t timeMs) {
  if (!w || !w->file) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(w->mutex);
  int r = 0;
  SampleTable& t = w->table;
  bool prefix = w->nalLengthSize == 0;
  uint32_t bytes = prefix ? size + 4 : size;
  if (!w->hasTrack || trackId != w->trackId || !data || size == 0 || size > 0xFFFFFFFBu ||
      size <= w->nalLengthSize) {
    r = ZM_ERR_INVALID_PARAM;
  } else if (w->stop) {
    r = 0;
  } else if (w->started && (timeMs - t.firstTime >= w->maxMs || timeMs - t.firstTime < t.lastRel)) {
    // Past the duration limit, before the first sample, or behind the last
    // one (a difference that would go negative).
    r = ZM_ERR_TIMEOUT;
  } else if (ProjectedSize(w, bytes) >= w->maxBytes) {
    r = ZM_ERR_NOT_ENOUGH_MEMORY;
  } else {
    bool idr = NalUnitType(data, w->nalLengthSize) == NAL_IDR;
    if (!w->started && !idr) {
      SysMutexUnlock(w->mutex);
      return 0;
    }
    uint64_t rel = w->started ? timeMs - t.firstTime : 0;
    // Room in every table first, so that a failure leaves them consistent.
    bool room = t.sizes.Reserve((uint64_t)t.samples + 1) && t.stts.Reserve((uint64_t)t.stts.n + 2) &&
                t.stsc.Reserve((uint64_t)t.stsc.n + 3) && t.stco.Reserve((uint64_t)t.stco.n + 1) &&
                (!idr || t.stss.Reserve((uint64_t)t.stss.n + 1));
    if (!room) {
      r = ZM_ERR_NOT_ENOUGH_MEMORY;
    } else {
      uint64_t at = w->offset;
      uint8_t len[4];
      SysStoreBE32(len, size);
      if ((prefix && CachedFileWrite(w->file, len, 4) != 0) || CachedFileWrite(w->file, data, size) != 0) {
        w->writeFailed = true;
        r = ZM_ERR_SYSTEM_API;
        // The table keeps describing only what reached the file whole.
        CachedFileSeek(w->file, at, 0);
      } else {
        w->offset += bytes;
        if (!w->started) {
          w->started = true;
          t.firstTime = timeMs;
          EngineLock(w->engine);
          w->url->firstRecordTime = timeMs;
          EngineUnlock(w->engine);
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
            t.stsc.Push(t.stco.n);
            t.stsc.Push(t.chunkSamples);
            t.stsc.Push(1);
          }
          t.stco.Push((uint32_t)at);
          t.chunkSamples = 1;
        }
        t.chunkEnd = w->offset;
        if (idr) t.stss.Push(t.samples);
        t.lastRel = rel;
        EngineLock(w->engine);
        w->url->lastRecordTime = timeMs;
        EngineUnlock(w->engine);
      }
    }
  }
  SysMutexUnlock(w->mutex);
  return r;
}

// ---- moov ----------------------------------------------------------------------
namespace {

struct Out {
  uint8_t* p;
  uint32_t at;
  void U8(uint32_t v) { p[at++] = (uint8_t)v; }
  void U16(uint32_t v) { SysStoreBE16(p + at, (uint16_t)v), at += 2; }
  void U32(uint32_t v) { SysStoreBE32(p + at, v), at += 4; }
  void Zero(uint32_t n) { SysMemSet(p + at, 0, n), at += n; }
  void Bytes(const void* d, uint32_t n) { SysMemMove(p + at, d, n), at += n; }
  void Type(const char* t) { Bytes(t, 4); }
  uint32_t Box(const char* t) {  // size patched by End
    uint32_t start = at;
    U32(0);
    Type(t);
    return start;
  }
  void End(uint32_t start) { SysStoreBE32(p + start, at - start); }
  void Matrix() {
    static const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) U32(v);
  }
};

}  // namespace

// The moov box, sized exactly before it is built.
static uint32_t BuildMoov(Mp4Writer* w, uint8_t** out) {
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
  bool desc = w->hasConfig;
  uint64_t stblBody = desc ? (121u + w->spsLen + w->ppsLen) + (16u + 8ull * sttsEntries) + (20u + 4ull * t.samples) +
                                 (16u + 4ull * t.stco.n) + (16u + 12ull * stscEntries) + (16u + 4ull * t.stss.n)
                           : 0;
  uint64_t total = 8 + 108 + 8 + 92 + 8 + 32 + 61 + 8 + 20 + 36 + 8 + stblBody;
  if (total > 0x7FFFFFFFu) return 0;
  uint8_t* buf = (uint8_t*)SysMalloc((size_t)total);
  if (!buf) return 0;
  Out o{buf, 0};
  uint32_t now = (uint32_t)((uint64_t)SysTime() + kMacSecondsTo1970);
  uint32_t duration = (uint32_t)t.lastRel;
  uint32_t moov = o.Box("moov");
  uint32_t b = o.Box("mvhd");
  o.U32(0);
  o.U32(now);
  o.U32(now);
  o.U32(w->timescale);
  o.U32(duration);
  o.U32(0x00010000);
  o.U16(0x0100);
  o.Zero(10);
  o.Matrix();
  o.Zero(24);
  o.U32(2);
  o.End(b);
  uint32_t trak = o.Box("trak");
  b = o.Box("tkhd");
  o.U32(1);
  o.U32(now);
  o.U32(now);
  o.U32(1);
  o.U32(0);
  o.U32(duration);
  o.Zero(8);
  o.U16(0);
  o.U16(0);
  o.U16(0);
  o.U16(0);
  o.Matrix();
  o.U32((uint32_t)w->width << 16);
  o.U32((uint32_t)w->height << 16);
  o.End(b);
  uint32_t mdia = o.Box("mdia");
  b = o.Box("mdhd");
  o.U32(0);
  o.U32(now);
  o.U32(now);
  o.U32(w->timescale);
  o.U32(duration);
  o.U16(0x55C4);  // "und"
  o.U16(0);
  o.End(b);
  b = o.Box("hdlr");
  o.U32(0);
  o.U32(0);
  o.Type("vide");
  o.Zero(12);
  o.Bytes("Quendaris Video Media Handler", 29);
  o.End(b);
  uint32_t minf = o.Box("minf");
  b = o.Box("vmhd");
  o.U32(1);
  o.Zero(8);
  o.End(b);
  uint32_t dinf = o.Box("dinf");
  uint32_t dref = o.Box("dref");
  o.U32(0);
  o.U32(1);
  uint32_t url = o.Box("url ");
  o.U32(1);
  o.End(url);
  o.End(dref);
  o.End(dinf);
  uint32_t stbl = o.Box("stbl");
  if (desc) {
    b = o.Box("stsd");
    o.U32(0);
    o.U32(1);
    uint32_t avc1 = o.Box("avc1");
    o.Zero(6);
    o.U16(1);
    o.U16(0);
    o.U16(0);
    o.Zero(12);
    o.U16(w->width);
    o.U16(w->height);
    o.U32(0x00480000);
    o.U32(0x00480000);
    o.U32(0);
    o.U16(1);
    o.Zero(32);
    o.U16(24);
    o.U16(0xFFFF);
    uint32_t avcc = o.Box("avcC");
    o.U8(1);
    o.U8(w->sps[1]);  // profile, compatibility and level as the SPS gives them
    o.U8(w->sps[2]);
    o.U8(w->sps[3]);
    o.U8(w->nalLengthSize ? 0xFC | (w->nalLengthSize - 1) : 0xFF);
    o.U8(0xE1);
    o.U16(w->spsLen);
    o.Bytes(w->sps, w->spsLen);
    o.U8(1);
    o.U16(w->ppsLen);
    o.Bytes(w->pps, w->ppsLen);
    o.End(avcc);
    o.End(avc1);
    o.End(b);
    b = o.Box("stts");
    o.U32(0);
    o.U32(sttsEntries);
    for (uint32_t i = 0; i + 1 < t.stts.n; i += 2) o.U32(t.stts.v[i]), o.U32(t.stts.v[i + 1]);
    if (t.samples) o.U32(t.runCount), o.U32(t.runDelta);
    o.End(b);
    b = o.Box("stsz");
    o.U32(0);
    o.U32(0);
    o.U32(t.samples);
    for (uint32_t i = 0; i < t.samples; ++i) o.U32(t.sizes.v[i]);
    o.End(b);
    b = o.Box("stco");
    o.U32(0);
    o.U32(t.stco.n);
    for (uint32_t i = 0; i < t.stco.n; ++i) o.U32(t.stco.v[i]);
    o.End(b);
    b = o.Box("stsc");
    o.U32(0);
    o.U32(stscEntries);
    for (uint32_t i = 0; i < t.stsc.n; ++i) o.U32(t.stsc.v[i]);
    if (t.stco.n) o.U32(t.stco.n), o.U32(t.chunkSamples), o.U32(1);
    o.End(b);
    b = o.Box("stss");
    o.U32(0);
    o.U32(t.stss.n);
    for (uint32_t i = 0; i < t.stss.n; ++i) o.U32(t.stss.v[i]);
    o.End(b);
  }
  o.End(stbl);
  o.End(minf);
  o.End(mdia);
  o.End(trak);
  o.End(moov);
  *out = buf;
  return o.at;
}

static void Finalise(void* param) {
  Mp4Writer* w = (Mp4Writer*)param;
  int r = 0;
  if (!w->hasTrack) {
    r = ZM_ERR_INVALID_DATA;
  } else {
    uint8_t* moov = nullptr;
    uint32_t n = BuildMoov(w, &moov);
    if (!n) {
      r = ZM_ERR_NOT_ENOUGH_MEMORY;
    } else {
      uint8_t size[4];
      SysStoreBE32(size, (uint32_t)(w->offset - w->mdatOffset));
      if (CachedFileSeek(w->file, w->offset, 0) != 0 || CachedFileWrite(w->file, moov, n) != 0 ||
          CachedFileSeek(w->file, w->mdatOffset, 0) != 0 || CachedFileWrite(w->file, size, 4) != 0)
        r = ZM_ERR_SYSTEM_API;
      SysFree(moov);
    }
    if (r == 0 && (!w->started || !w->hasConfig)) r = ZM_ERR_INVALID_DATA;
  }
  if (CachedFileClose(w->file) != 0 || w->writeFailed) {
    if (r == 0) r = ZM_ERR_SYSTEM_API;
  }
  CachedFileDestroy(w->file);
  w->file = nullptr;
  FreeTables(w);
  w->finalResult = r;
  MmeMessage m = {};
  m.urlId = w->url ? w->url->urlId : 0;
  m.code = ZM_REC_ENDED;
  m.result = (uint32_t)r;
  if (w->queue) MsgQueuePostEvent(w->queue, &m);
  SysSemPost(w->exitSem);
}

int Mp4WriterClose(Mp4Writer* w) {
  if (!w || !w->file) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(w->mutex);
  w->stop = true;
  SysMutexUnlock(w->mutex);
  bool started = w->started;
  if (!SysThreadCreate(&w->finaliseThread, Finalise, w, 5)) return ZM_ERR_SYSTEM_API;
  SysSemWait(w->exitSem);
  SysThreadWait(w->finaliseThread, SYS_WAIT_FOREVER);
  SysThreadClose(w->finaliseThread);
  w->finaliseThread = nullptr;
  return started ? 0 : ZM_ERR_INVALID_DATA;
}

int Mp4WriterFinalResult(const Mp4Writer* w) { return w ? w->finalResult : ZM_ERR_INVALID_PARAM; }
