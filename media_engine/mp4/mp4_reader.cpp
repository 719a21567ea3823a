// The MP4 reader thread.
#include "mp4_reader.h"

#include <atomic>
#include <new>

#include "media_engine/engine/engine_internal.h"
#include "mp4_parser.h"

// The parser's results go to the worker as the engine's.
static_assert((int)MP4_CORRUPT == ZM_ERR_INVALID_DATA && (int)MP4_NO_MEMORY == ZM_ERR_NOT_ENOUGH_MEMORY &&
                  (int)MP4_STOPPED == ZM_ERR_INVALID_STATE && (int)MP4_FRAGMENTED == ZM_ERR_NOT_SUPPORTED,
              "parser results carry the engine's numbers");

namespace {

// Lets the parser and the sample readers read through the cached file. ReadAt moves the file's one
// position, the same one ReadOne uses for sample data, so whoever reads must seek first and
// nothing may count on the position left by an earlier read.
class CachedFileBytes : public Mp4ByteSource {
 public:
  explicit CachedFileBytes(CachedFile* f) : f_(f) {}
  uint64_t Size() const override { return CachedFileSize(f_); }
  bool ReadAt(uint64_t off, void* buffer, uint32_t n) override {
    return CachedFileSeek(f_, off, 0) == 0 && CachedFileRead(f_, buffer, n) == 0;
  }

 private:
  CachedFile* f_;
};

// R_READING is the one state in which the thread fetches samples. R_FAILED holds until the close:
// start, pause and seek are then answered with ZM_ERR_INVALID_STATE and leave it as it is.
enum { R_ENDED = 0, R_OPENED = 1, R_READING = 2, R_PAUSED = 4, R_FAILED = 5 };

// Above this a file's claimed bit rate is not believed for a queue size.
const uint64_t kMaxPoolBytes = 64u << 20;

// Reading state of the one video or one audio track that is played. A null `samples` means that
// the file has no such track.
struct TrackReader {
  Mp4SampleReader* samples = nullptr;
  const Mp4Track* track = nullptr;
  FrameQueue* queue = nullptr;
  uint32_t aux = 0;
  // Points into the track's config item and is not owned here.
  const uint8_t* prefix = nullptr;  // mp4v configuration before every sample
  uint32_t prefixLen = 0;
  bool waiting = false;  // `sample` was fetched and waits for room
  // Set once a frame with the end-of-stream flag is queued, or when a seek leaves the audio
  // nothing to read; a successful seek clears it.
  bool done = false;
  Mp4Sample sample = {};
  // Runs on across seeks, so frames queued after a seek still sort behind the older ones.
  uint64_t frameNumber = 0;
  uint32_t poolBytes = 0;
};

// Indexed by the rate index in an AAC configuration. OpenFile keeps the sample entry's own rate
// for an index of 12 or more.
const uint32_t kAscRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

bool Is(const char* t, const char* want) { return SysMemCompare(t, want, 4) == 0; }

void Diagnostic(const char* text) {
#if defined(LUMIVEX_WIN32)
  OutputDebugStringA(text);
#else
  (void)text;
#endif
}

// Header and bytes share one block, so a single SysFree releases both. Empty input gives an item
// of length 0; null means only that memory ran out, which is what OpenFile takes it for.
CodecConfigItem* MakeItem(const std::vector<uint8_t>& d) {
  CodecConfigItem* it = (CodecConfigItem*)SysMalloc(sizeof(CodecConfigItem) + d.size());
  if (!it) return nullptr;
  uint8_t* bytes = (uint8_t*)(it + 1);
  if (!d.empty()) SysMemMove(bytes, d.data(), d.size());
  it->data = bytes;
  it->length = (uint32_t)d.size();
  return it;
}

void FreeTrack(ZRVMME_TrackInfo* t) {
  if (!t) return;
  for (uint32_t i = 0; i < 2; ++i) SysFree(t->config.items[i]);
  SysFree(t);
}

}  // namespace

// The sample readers keep pointers into movie.tracks, so that vector must not change between
// OpenFile and Unpublish. The file, the queue and the track infos belong to this struct; the
// MmeUrl only borrows the infos and the frame queues.
struct Mp4Reader {
  EngineContext ctx;
  CachedFile* file;
  CachedFileBytes* bytes;
  Mp4Movie movie;
  MsgQueue* queue;
  SysThread thread;
  SysSem exitSem;
  uint32_t state;
  TrackReader video, audio;
  ZRVMME_TrackInfo* tracks[ZRVMME_MAX_TRACKS];
  // Set by the close before it posts ZM_SRC_CLOSE: every walk of the
  // parser and the sample readers gives up at its next table read, so that
  // the thread reaches the close whatever it was doing.
  std::atomic<bool> stop{false};
};

static void Answer(Mp4Reader* r, uint32_t code, int result) {
  MmeMessage m = {};
  m.urlId = r->ctx.url->urlId;
  m.code = code;
  m.result = (uint32_t)result;
  MsgQueuePostEvent(r->ctx.workerQueue, &m);
}

static void AddTableRegion(CachedFile* f, const Mp4Table& t) {
  // Overlapping tables of a malformed file are refused; those are then
  // read directly, which is slower and as correct.
  if (t.present && t.bytes) CachedFileAddRegion(f, t.offset, t.offset + t.bytes, 32768, 3);
}

// Pool bytes and bit rate of a track's compressed queue.
static void SizeQueue(uint32_t bitRate, uint64_t byteRate, bool video, uint32_t* pool, uint32_t* rate) {
  // The pool holds about two seconds of data. A named rate of 4000000 bit/s gives 4000000 / 8 * 2
  // = 1000000 bytes. Without one, video is taken as 70% of the file's byte rate and audio as 30%:
  // at 100000 bytes/s, video gets 140000 bytes and 560000 bit/s, audio 60000 bytes and 240000
  // bit/s.
  uint64_t p;
  uint64_t br = bitRate;
  if (br) {
    p = br / 8 * 2;
  } else {
    p = video ? byteRate * 14 / 10 : byteRate * 6 / 10;
    br = 8 * (video ? byteRate * 7 / 10 : byteRate * 3 / 10);
    if (p == 0) br = 0;
  }
  // Nothing known about the rate: a fixed size per media type. This comes before the lower limit,
  // which would otherwise turn 0 into a pool of 4096 bytes.
  if (p == 0) p = video ? 1024000 : 204800;
  if (p < 4096) p = 4096;
  if (p > kMaxPoolBytes) p = kMaxPoolBytes;
  if (br > 0xFFFFFFFFu) br = 0xFFFFFFFFu;
  *pool = (uint32_t)p;
  *rate = (uint32_t)br;
}

// Parses and publishes; 0 or the open's error.
static ZM_ERR OpenFile(Mp4Reader* r) {
  ZM_ERR res = Mp4Parse(r->bytes, &r->movie, &r->stop);
  if (res) return res;
  Mp4Movie& m = r->movie;
  CachedFileRemoveRegion(r->file, 0);
  uint64_t fileSize = CachedFileSize(r->file);
  // Whole seconds and remainder are converted apart, because multiplying the full duration by 1000
  // first would overflow much sooner. With timescale 600 and duration 1500: 2 * 1000 + 300 * 1000
  // / 600 = 2500 ms.
  uint64_t durationMs =
      m.timescale ? m.duration / m.timescale * 1000u + m.duration % m.timescale * 1000u / m.timescale : 0;
  // Bytes per second of the whole file, for tracks that name no bit rate.
  uint64_t byteRate = durationMs ? fileSize * 1000u / durationMs : 0;
  uint16_t count = 0;
  // The plain `new` of the sample reader throws, while the other allocations here report failure
  // by their result; both end as ZM_ERR_NOT_ENOUGH_MEMORY.
  try {
    for (const Mp4Track& t : m.tracks) {
      if (count >= ZRVMME_MAX_TRACKS || !Mp4TrackUsable(t)) continue;
      const Mp4SampleEntry& e = t.entries[0];
      bool vide = Is(t.handler, "vide"), soun = Is(t.handler, "soun");
      ZRVMME_TrackInfo* ti = (ZRVMME_TrackInfo*)SysMalloc(sizeof(ZRVMME_TrackInfo));
      if (!ti) return ZM_ERR_NOT_ENOUGH_MEMORY;
      // Zeroed at once, so that FreeTrack finds null in the config slots that were never filled.
      SysMemSet(ti, 0, sizeof *ti);
      uint32_t bitRate = 0;
      bool ok = true;
      // An avc1 track without an SPS and a PPS matches no branch and is left out. Only the first
      // of each set is handed on.
      if (vide && Is(e.type, "avc1") && e.hasAvcC && !e.sps.empty() && !e.pps.empty()) {
        ti->codec = ZM_CODEC_H264;
        ti->nalLengthSize = e.nalLengthSize;
        ti->config.items[0] = MakeItem(e.sps[0]);
        ti->config.items[1] = MakeItem(e.pps[0]);
        ti->config.count = 2;
        ok = ti->config.items[0] && ti->config.items[1];
        bitRate = e.btrtAvg;
      } else if (vide && Is(e.type, "mp4v")) {
        ti->codec = ZM_CODEC_MPEG4;
        if (!e.esds.dsi.empty()) {
          ti->config.items[0] = MakeItem(e.esds.dsi);
          ti->config.count = 1;
          ok = ti->config.items[0] != nullptr;
        }
        bitRate = e.esds.avgBitRate;
      } else if (vide && Is(e.type, "s263")) {
        ti->codec = ZM_CODEC_H263;
      } else if (soun && Is(e.type, "mp4a")) {
        ti->codec = ZM_CODEC_AAC;
        ti->audio.sampleRate = e.sampleRate;
        ti->audio.channels = e.channels;
        if (e.esds.dsi.size() >= 2) {
          // The index straddles two bytes: the low three bits of the first and the top bit of the
          // second. For 0x12 0x10 it is 2 << 1 | 0 = 4, so 44100 Hz, and the channel count below
          // is (0x10 >> 3) & 0xF = 2.
          uint32_t index = (e.esds.dsi[0] & 7u) << 1 | e.esds.dsi[1] >> 7;
          if (index < 12) ti->audio.sampleRate = kAscRates[index];
          ti->audio.channels = (e.esds.dsi[1] >> 3) & 0xF;
          ti->config.items[0] = MakeItem(e.esds.dsi);
          ti->config.count = 1;
          ok = ti->config.items[0] != nullptr;
        }
        ti->audio.bitsPerSample = e.sampleSize;
        bitRate = e.esds.avgBitRate;
      } else if (soun && (Is(e.type, "samr") || Is(e.type, "sevc") || Is(e.type, "sqcp"))) {
        ti->codec = Is(e.type, "samr") ? ZM_CODEC_AMR_NB : Is(e.type, "sevc") ? ZM_CODEC_EVRC : ZM_CODEC_QCELP;
        ti->audio = {8000, 1, 16};
      } else if (soun && (Is(e.type, "sawb") || Is(e.type, "ssmv") || Is(e.type, "secb") || Is(e.type, "secw"))) {
        ti->codec = Is(e.type, "sawb") ? ZM_CODEC_AMR_WB : Is(e.type, "ssmv") ? ZM_CODEC_SMV : ZM_CODEC_NONE;
        ti->audio.sampleRate = e.sampleRate;
        ti->audio.channels = e.channels;
        ti->audio.bitsPerSample = e.sampleSize;
      } else {
        FreeTrack(ti);
        continue;
      }
      if (!ok) {
        FreeTrack(ti);
        return ZM_ERR_NOT_ENOUGH_MEMORY;
      }
      // Numbered by position among the published tracks, not by the file's track id: when the
      // second of three traks is left out, the third becomes 2.
      ti->trackId = (uint16_t)(count + 1);
      ti->mediaType = vide ? ZM_MEDIA_VIDEO : ZM_MEDIA_AUDIO;
      ti->width = e.width;
      ti->height = e.height;
      TrackReader& tr = vide ? r->video : r->audio;
      uint32_t pool = 0, rate = 0;
      SizeQueue(bitRate, byteRate, vide, &pool, &rate);
      ti->bitRate = rate;
      // Only the first track of each kind gets a reader and a queue. Later ones are still
      // published with their description, but their poolBytes stays 0.
      if (!tr.samples) {
        tr.samples = new Mp4SampleReader(r->bytes, &t, m.timescale, &r->stop);
        tr.track = &t;
        tr.aux = ti->codec == ZM_CODEC_H264 ? ti->nalLengthSize : 0;
        if (ti->codec == ZM_CODEC_MPEG4 && ti->config.count == 1) {
          tr.prefix = ti->config.items[0]->data;
          tr.prefixLen = ti->config.items[0]->length;
        }
        if (FrameQueueCreate(&tr.queue, vide ? 50 : 150, pool, 32, FrameOrderByNumber) != 0) {
          // `ti` is not in r->tracks yet, so Unpublish would not find it. The sample reader made
          // above is already in `tr` and is deleted there.
          FreeTrack(ti);
          return ZM_ERR_NOT_ENOUGH_MEMORY;
        }
        ti->poolBytes = pool;
        tr.poolBytes = pool;
        AddTableRegion(r->file, t.stts);
        AddTableRegion(r->file, t.stsc);
        AddTableRegion(r->file, t.stco);
        AddTableRegion(r->file, t.stsz);
        AddTableRegion(r->file, t.stss);
      }
      r->tracks[count++] = ti;
    }
  } catch (const std::bad_alloc&) {
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  if (m.mdatSize) CachedFileAddRegion(r->file, m.mdatOffset, m.mdatOffset + m.mdatSize, 102400, 3);
  // Everything is handed over under one lock, so that a thread holding it sees either no tracks or
  // the complete set with its queues.
  EngineLock(r->ctx.engine);
  MmeUrl* u = r->ctx.url;
  for (uint16_t i = 0; i < count; ++i) u->tracks[i] = r->tracks[i];
  u->trackCount = count;
  u->durationMs = durationMs;
  u->compressedVideo = r->video.queue;
  u->compressedAudio = r->audio.queue;
  EngineUnlock(r->ctx.engine);
  return 0;
}

// Takes the pointers away from the engine under the lock before anything is freed. After a failed
// open it runs a second time at the close, which is why each pointer is set to null once released.
static void Unpublish(Mp4Reader* r) {
  EngineLock(r->ctx.engine);
  MmeUrl* u = r->ctx.url;
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) u->tracks[i] = nullptr;
  u->trackCount = 0;
  u->compressedVideo = u->compressedAudio = nullptr;
  EngineUnlock(r->ctx.engine);
  for (TrackReader* tr : {&r->video, &r->audio}) {
    delete tr->samples;
    tr->samples = nullptr;
    FrameQueueDestroy(tr->queue);
    tr->queue = nullptr;
  }
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) {
    FreeTrack(r->tracks[i]);
    r->tracks[i] = nullptr;
  }
}

// One sample of a track into its queue: true when a frame was queued.
static bool ReadOne(Mp4Reader* r, TrackReader& tr) {
  if (!tr.samples || tr.done) return false;
  uint32_t flags = 0;
  // A sample that found no room last time is tried again without calling Next, which would skip
  // it.
  if (!tr.waiting) {
    Mp4Result n = tr.samples->Next(&tr.sample);
    if (n == MP4_STOPPED) return false;  // the close is next in the queue
    if (n != MP4_OK) {
      // The track ends before a sample said so (a broken table, a sample
      // past the end of the file, no samples at all): a frame without data
      // carries the end, so that the player does not wait for one.
      tr.sample.size = 0;
      flags = MEDIA_FRAME_READ_ERROR | MEDIA_FRAME_END_OF_STREAM;
    }
    tr.waiting = true;
  }
  // Summed in 64 bits, so that a huge sample size plus the prefix cannot wrap to a small one. A
  // frame without data still asks for 4 bytes.
  uint64_t want = flags ? 4 : (uint64_t)tr.sample.size + tr.prefixLen;
  uint64_t end = tr.sample.offset + tr.sample.size;
  if (!flags && (want > 0xFFFFFFF0u || want > kMaxPoolBytes || end > CachedFileSize(r->file) || want == 0))
    flags = MEDIA_FRAME_READ_ERROR;  // a sample that cannot be whole
  MediaFrame* f = FrameQueueAlloc(tr.queue, flags ? 4 : (uint32_t)want);
  if (!f && !flags && want + FRAME_POOL_HEADER_BYTES > tr.poolBytes) {
    // A sample larger than the whole pool would wait for ever: it goes on
    // as a frame without data.
    flags = MEDIA_FRAME_READ_ERROR;
    f = FrameQueueAlloc(tr.queue, 4);
  }
  // No room now: `waiting` stays set and the same sample is tried on a later turn.
  if (!f) return false;
  if (!(flags & MEDIA_FRAME_READ_ERROR)) {
    if (tr.prefixLen) SysMemMove(f->data, tr.prefix, tr.prefixLen);
    if (CachedFileSeek(r->file, tr.sample.offset, 0) != 0) {
      Diagnostic("FSeek error\n");
      flags |= MEDIA_FRAME_READ_ERROR;
    } else if (CachedFileRead(r->file, f->data + tr.prefixLen, tr.sample.size) != 0) {
      Diagnostic("FRead error\n");
      flags |= MEDIA_FRAME_READ_ERROR;
    }
  }
  if (flags & MEDIA_FRAME_READ_ERROR) f->size = 0;
  // Sample numbers start at 1, so the last sample equals the count and carries the end itself,
  // even if its data could not be read.
  if (tr.sample.number == tr.samples->Count()) flags |= MEDIA_FRAME_END_OF_STREAM;
  f->flags = flags;
  f->aux = tr.aux;
  f->time = tr.sample.timeMs;
  f->secondTime = 0;
  f->frameNumber = tr.frameNumber++;
  FrameQueueInsert(tr.queue, f, false);
  tr.waiting = false;
  if (flags & MEDIA_FRAME_END_OF_STREAM) tr.done = true;
  return true;
}

// The video leads: a file without a video track cannot seek. The audio follows the time of the
// sync sample found, not the target. With sync samples at 4000 and 6000 ms and a target of 5000,
// both tracks go on from 4000. Frames already in the queues are not removed here.
static ZM_ERR Seek(Mp4Reader* r, uint64_t target) {
  if (!r->video.samples) return ZM_ERR_INVALID_PARAM;
  Mp4Sample found;
  Mp4Result res = r->video.samples->SeekToSync(target, &found);
  if (res == MP4_STOPPED) return ZM_ERR_INVALID_STATE;
  if (res != MP4_OK) return res == MP4_CORRUPT ? ZM_ERR_INVALID_DATA : ZM_ERR_INVALID_PARAM;
  // Samples fetched before the seek are stale now.
  r->video.waiting = r->audio.waiting = false;
  r->video.done = r->audio.done = false;
  // Audio without a sample from there on stays silent.
  if (r->audio.samples && (r->audio.samples->SeekToTime(found.timeMs) != MP4_OK || r->audio.samples->AtEnd()))
    r->audio.done = true;
  return 0;
}

// The open runs before the first message is taken, so commands posted meanwhile wait in the queue.
// ZM_SRC_OPENED is posted in either case, and after a failure the thread lives on to answer
// commands until the close.
static void ReaderThread(void* param) {
  Mp4Reader* r = (Mp4Reader*)param;
  ZM_ERR opened = OpenFile(r);
  if (opened) Unpublish(r);
  r->state = opened ? R_FAILED : R_OPENED;
  Answer(r, ZM_SRC_OPENED, opened);
  for (;;) {
    MmeMessage m = {};
    // Waits for a message unless samples are being read. While reading, an empty queue leaves the
    // zeroed code in `m`, which leads on to ReadOne below.
    MsgQueueGet(r->queue, &m, r->state != R_READING);
    switch (m.code) {
      case ZM_SRC_START:
        if (r->state == R_FAILED) {
          Answer(r, ZM_SRC_STARTED, ZM_ERR_INVALID_STATE);
          break;
        }
        r->state = R_READING;
        Answer(r, ZM_SRC_STARTED, 0);
        break;
      case ZM_SRC_PAUSE:
        if (r->state != R_FAILED) r->state = R_PAUSED;
        Answer(r, ZM_SRC_PAUSED, r->state == R_FAILED ? ZM_ERR_INVALID_STATE : 0);
        break;
      case ZM_SRC_SEEK:
        Answer(r, ZM_SRC_SEEKED, r->state == R_FAILED ? ZM_ERR_INVALID_STATE : Seek(r, MmeMessageU64(&m)));
        break;
      case ZM_SRC_CLOSE: {
        Unpublish(r);
        r->state = R_ENDED;
        MmeMessage c = {};
        c.urlId = r->ctx.url->urlId;
        c.code = ZM_SRC_CLOSED;
        MsgQueuePostEvent(r->ctx.workerQueue, &c);
        // The last use of `r` on this thread: Mp4ReaderClose waits for this post and then for the
        // thread's end before it frees the struct.
        SysSemPost(r->exitSem);
        return;
      }
      default:
        break;
    }
    // After a command the loop looks for the next one first, so commands go ahead of samples.
    if (r->state != R_READING || m.code) continue;
    bool queued = ReadOne(r, r->audio);
    // ReadOne stands on the left of ||, so the video gets its turn even when an audio frame was
    // queued.
    queued = ReadOne(r, r->video) || queued;
    if ((!r->audio.samples || r->audio.done) && (!r->video.samples || r->video.done)) {
      // Both tracks have ended, and a missing one counts as ended. Pausing makes the loop wait for
      // messages instead of spinning; after a seek it takes a new start to read on.
      r->state = R_PAUSED;
    } else if (!queued) {
      // Neither track could queue a frame, usually for lack of room. The short sleep gives the
      // consumer time and still lets the loop see commands soon.
      SysSleep(10);
    }
  }
}

// Takes over `file` in every case: it is destroyed on each failure here and otherwise by
// Mp4ReaderClose, so the caller must not destroy it.
ZM_ERR Mp4ReaderCreate(Mp4Reader** out, const EngineContext& ctx, CachedFile* file) {
  if (!out || !file || !ctx.url || !ctx.workerQueue || !ctx.engine) {
    CachedFileDestroy(file);
    return ZM_ERR_INVALID_PARAM;
  }
  // The parentheses matter: they zero the members without initializers, such as `queue` and
  // `tracks`, which the cleanup below and FreeTrack test for null.
  Mp4Reader* r = new (std::nothrow) Mp4Reader();
  if (!r) {
    CachedFileDestroy(file);
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  r->ctx = ctx;
  r->file = file;
  r->bytes = new (std::nothrow) CachedFileBytes(file);
  r->exitSem = SysSemCreate(0);
  ZM_ERR res = !r->bytes ? ZM_ERR_NOT_ENOUGH_MEMORY : MsgQueueCreate(&r->queue);
  if (res == 0 && !r->exitSem) res = ZM_ERR_SYSTEM_API;
  // Started last, because the thread uses the queue, the semaphore and `bytes` from its first
  // moments. For the same reason no thread is running when the cleanup below frees them.
  if (res == 0 && !SysThreadCreate(&r->thread, ReaderThread, r, 5)) res = ZM_ERR_SYSTEM_API;
  if (res) {
    if (r->queue) MsgQueueDestroy(r->queue);
    if (r->exitSem) SysSemClose(r->exitSem);
    delete r->bytes;
    CachedFileDestroy(file);
    delete r;
    return res;
  }
  *out = r;
  return 0;
}

// The result tells only whether the command was queued. Its outcome arrives later as a message on
// the worker queue. `value` is read for a seek alone.
static ZM_ERR PostCommand(Mp4Reader* r, uint32_t code, uint64_t value) {
  if (!r) return ZM_ERR_INVALID_PARAM;
  MmeMessage m = {};
  m.urlId = r->ctx.url->urlId;
  m.code = code;
  MmeMessageSetU64(&m, value);
  return MsgQueuePostEvent(r->queue, &m);
}

ZM_ERR Mp4ReaderStart(Mp4Reader* r) { return PostCommand(r, ZM_SRC_START, 0); }
ZM_ERR Mp4ReaderPause(Mp4Reader* r) { return PostCommand(r, ZM_SRC_PAUSE, 0); }
ZM_ERR Mp4ReaderSeek(Mp4Reader* r, uint64_t positionMs) { return PostCommand(r, ZM_SRC_SEEK, positionMs); }

// Blocks until the reader thread has ended, so it must not be called from that thread, nor with
// the engine lock held, since Unpublish takes that lock on the way out.
void Mp4ReaderClose(Mp4Reader* r) {
  if (!r) return;
  // Must come before the command: a long parse or seek would otherwise run to its end before the
  // thread looked at its queue.
  r->stop.store(true);
  PostCommand(r, ZM_SRC_CLOSE, 0);
  SysSemWait(r->exitSem);
  SysThreadWait(r->thread, SYS_WAIT_FOREVER);
  SysThreadClose(r->thread);
  MsgQueueDestroy(r->queue);
  SysSemClose(r->exitSem);
  delete r->bytes;
  CachedFileDestroy(r->file);
  delete r;
}
