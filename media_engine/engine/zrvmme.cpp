// The interface functions: argument and state checks on the caller's
// thread, then one command posted to the worker.
#include <math.h>
#include <string.h>

#include <new>

#include "engine_internal.h"

// Keeps at most one URL per engine in e->slot, guarded by e->lock, and turns playback and
// recording calls into messages for the worker thread. Such a call first goes through WithUrl,
// which matches the caller's id against the slot and runs a small check or update under the lock,
// and then through Post once the lock is released. Getters and plain setters end at WithUrl, so
// they take effect at once and bring no acknowledgement. An engine must be created before a URL is
// opened, and the id from ZRVMME_URLOpen is what the later URL calls need.
void EngineLock(ZRVMME_Engine* e) { SysMutexLock(e->lock); }
void EngineUnlock(ZRVMME_Engine* e) { SysMutexUnlock(e->lock); }

// Compares track ids, which need not equal the array index. Empty entries are skipped and a null
// url gives null. The result points into the URL, so callers use it only while they hold the
// engine lock.
ZRVMME_TrackInfo* UrlFindTrack(MmeUrl* url, uint16_t trackId) {
  for (uint16_t i = 0; url && i < url->trackCount && i < ZRVMME_MAX_TRACKS; ++i)
    if (url->tracks[i] && url->tracks[i]->trackId == trackId) return url->tracks[i];
  return nullptr;
}

// n leaves out the terminating zero, which is added here, so s itself need not be terminated at n.
static char* CopyText(const char* s, size_t n) {
  char* c = (char*)SysMalloc(n + 1);
  if (!c) return nullptr;
  memcpy(c, s, n);
  c[n] = 0;
  return c;
}

// Null in gives null out, so a caller must look at the source as well to tell a missing text from
// a failed allocation.
static char* CopyText(const char* s) { return s ? CopyText(s, strlen(s)) : nullptr; }

ZM_ERR ZRVMME_Create(ZRVMME_Engine** out, void* user, ZRVMME_CmdCallback callback, const void* reserved) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  ZRVMME_Engine* e = new (std::nothrow) ZRVMME_Engine();
  if (!e) return ZM_ERR_NOT_ENOUGH_MEMORY;
  e->user = user;
  e->callback = callback;
  // The plugin record is copied by value, so the caller's record need not outlive this call.
  e->plugins = reserved ? *static_cast<const ZrvmmePlugins*>(reserved) : *DefaultEnginePlugins();
  e->lock = SysMutexCreate();
  e->searchLock = SysMutexCreate();
  // Both mutexes are tried before the test, so either one may be null here and only those that
  // exist are closed.
  if (!e->lock || !e->searchLock || MsgQueueCreate(&e->queue) != 0) {
    if (e->lock) SysMutexClose(e->lock);
    if (e->searchLock) SysMutexClose(e->searchLock);
    delete e;
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  e->exitSem = SysSemCreate(0);
  if (!e->exitSem) {
    MsgQueueDestroy(e->queue);
    SysMutexClose(e->lock);
    SysMutexClose(e->searchLock);
    delete e;
    return ZM_ERR_SYSTEM_API;
  }
  // The thread starts last because it gets the engine at once and needs the lock, queue and
  // semaphore ready. It may already be running before *out is written.
  if (!SysThreadCreate(&e->worker, EngineWorkerMain, e, 0)) {
    SysSemClose(e->exitSem);
    MsgQueueDestroy(e->queue);
    SysMutexClose(e->lock);
    SysMutexClose(e->searchLock);
    delete e;
    return ZM_ERR_SYSTEM_API;
  }
  *out = e;
  return ZM_ERR_OK;
}

// Closes a URL the owner left open and waits for the close to finish: its
// source, decoder and presenter threads hold the engine, its queue and its
// lock. Answers false when the close never ended.
static bool CloseLeftOpenUrl(ZRVMME_Engine* e) {
  // The lock is held only to read the slot: ZRVMME_URLClose takes it itself, and the threads being
  // waited for use it too.
  EngineLock(e);
  uint16_t id = e->slot ? e->slot->urlId : 0;
  EngineUnlock(e);
  if (id == 0) return true;
  ZRVMME_URLClose(e, id);
  // Polls every 5 ms, at most 12,000 times, so it gives up after roughly 60 seconds of sleeping.
  for (int waited = 0; waited < 60000; waited += 5) {
    EngineLock(e);
    bool open = e->slot != nullptr;
    EngineUnlock(e);
    if (!open) return true;
    SysSleep(5);
  }
  return false;
}

// Must not be called from an acknowledgement callback on the worker, which would then wait for its
// own thread to end.
void ZRVMME_Destroy(ZRVMME_Engine* e) {
  if (!e) return;
  // A search thread still running would call back into the freed engine.
  ZRVMME_IPCamSearchFree(e);
  bool closed = CloseLeftOpenUrl(e);
  MmeMessage quit = {};
  quit.code = ZM_CMD_QUIT;
  MsgQueuePost(e->queue, &quit);
  SysSemWait(e->exitSem);
  SysThreadWait(e->worker, SYS_WAIT_FOREVER);
  SysThreadClose(e->worker);
  // Threads of a URL whose close never ended may still post into the queue
  // and take the lock: the engine is left to them rather than freed under them.
  if (!closed) return;
  SysSemClose(e->exitSem);
  MsgQueueDestroy(e->queue);
  SysMutexClose(e->lock);
  SysMutexClose(e->searchLock);
  delete e;
}

// Call it without the engine lock: a post to a full queue can block, and a worker that needs the
// lock would then never drain the queue.
static ZM_ERR Post(ZRVMME_Engine* e, uint16_t urlId, uint16_t trackId, uint32_t code, uint64_t value = 0) {
  MmeMessage m = {};
  m.urlId = urlId;
  m.trackId = trackId;
  m.code = code;
  MmeMessageSetU64(&m, value);
  // A callback that calls back into its own engine runs on the worker, which
  // would wait on its own full queue forever.
  int r = EngineOnWorkerThread(e) ? MsgQueuePostEvent(e->queue, &m) : MsgQueuePost(e->queue, &m);
  return r == 0 ? ZM_ERR_OK : ZM_ERR_SYSTEM_API;
}

// Runs check(url) under the engine lock for the open URL with this id.
template <typename F>
static ZM_ERR WithUrl(ZRVMME_Engine* e, uint16_t urlId, F check) {
  if (!e || urlId == 0) return ZM_ERR_INVALID_PARAM;
  EngineLock(e);
  MmeUrl* url = e->slot;
  // A stale or unknown id counts as a bad parameter, not a bad state. The answer holds only while
  // the lock is held, so the URL can still change before the worker handles a command posted
  // afterwards.
  ZM_ERR r = (url && url->urlId == urlId) ? check(url) : ZM_ERR_INVALID_PARAM;
  EngineUnlock(e);
  return r;
}

ZM_ERR ZRVMME_URLOpen(ZRVMME_Engine* e, uint32_t urlKind, const char* urlText, uint32_t urlBytes, uint16_t* outUrlId,
                      const char* userAgent) {
  // The byte count includes the terminating zero, and the parser and the
  // file open rely on it being there.
  if (!e || !urlText || urlBytes == 0 || !outUrlId || urlText[urlBytes - 1] != 0) return ZM_ERR_INVALID_PARAM;
  // Held from the slot test until the slot is filled, so two threads opening at once cannot both
  // find it empty.
  EngineLock(e);
  // A URL whose close has only been posted still occupies the slot, so a new open is refused until
  // the slot is cleared.
  if (e->slot) {
    EngineUnlock(e);
    return ZM_ERR_NO_FREE_SLOT;
  }
  MmeUrl* url = new (std::nothrow) MmeUrl();
  if (url) {
    url->url = CopyText(urlText, urlBytes - 1);
    url->userAgent = CopyText(userAgent);
  }
  if (!url || !url->url || (userAgent && !url->userAgent)) {
    EngineUnlock(e);
    EngineFreeUrl(url);
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  url->urlBytes = urlBytes;
  url->urlKind = urlKind;
  // The id is valid from now on, but ZRVMME_URLPlay refuses this state, so the owner has to wait
  // for the open to finish.
  url->state = ZRVMME_URL_CLOSED;
  url->playSpeed = 1.0f;
  // The prefix match is case-sensitive. The flag makes pause, resume and seek answer
  // ZM_ERR_INVALID_STATE.
  url->isCamera = strncmp(url->url, "ipca://", 7) == 0;
  // After 0xFFFF the counter goes to 1, because 0 means "no URL" in WithUrl and CloseLeftOpenUrl.
  e->idCounter = (uint16_t)(e->idCounter == 0xFFFF ? 1 : e->idCounter + 1);
  url->urlId = e->idCounter;
  e->slot = url;
  // Read under the lock, since another thread could close the URL once it is released.
  uint16_t id = url->urlId;
  EngineUnlock(e);
  *outUrlId = id;
  // Posted after the caller's id is written, so the id is in place before the acknowledgement can
  // arrive.
  return Post(e, id, 0, ZM_CMD_URLOPEN);
}

// Checks the id alone, so a URL can be closed in any state. A repeated close is accepted, and
// posted again, while the slot still holds the URL.
ZM_ERR ZRVMME_URLClose(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, [](MmeUrl*) -> ZM_ERR { return ZM_ERR_OK; });
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLCLOSE);
}

ZM_ERR ZRVMME_SetStreamConfig(ZRVMME_Engine* e, uint16_t urlId, uint16_t trackId, const TrackOutputConfig* config) {
  if (!config) return ZM_ERR_INVALID_PARAM;
  bool post = false;
  ZM_ERR r = WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    ZRVMME_TrackInfo* t = UrlFindTrack(url, trackId);
    if (!t) return ZM_ERR_INVALID_PARAM;
    // Must be read before the new configuration overwrites it. Only a track that had no render
    // target posts a command; replacing the configuration of one that had a target just stores it,
    // and no acknowledgement follows.
    post = t->output.renderTarget == 0;
    t->output = *config;
    return ZM_ERR_OK;
  });
  return (r || !post) ? r : Post(e, urlId, trackId, ZM_CMD_SETSTREAMCONFIG);
}

ZM_ERR ZRVMME_URLPlay(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, [](MmeUrl* url) -> ZM_ERR {
    uint32_t s = url->state;
    if (s != ZRVMME_URL_OPENED && s != ZRVMME_URL_STOPPED) return ZM_ERR_INVALID_STATE;
    for (uint16_t i = 0; i < url->trackCount && i < ZRVMME_MAX_TRACKS; ++i) {
      ZRVMME_TrackInfo* t = url->tracks[i];
      if (!t) continue;
      // Zero means "not set": the defaults are filled in before the worker sees the play command,
      // and values already chosen are kept.
      if (t->lateToleranceMs == 0) t->lateToleranceMs = 80;
      if (t->secondPacing == 0) t->secondPacing = 10;
    }
    return ZM_ERR_OK;
  });
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLPLAY);
}

ZM_ERR ZRVMME_URLPause(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, [](MmeUrl* url) -> ZM_ERR {
    return (url->isCamera || url->state != ZRVMME_URL_PLAYING) ? ZM_ERR_INVALID_STATE : ZM_ERR_OK;
  });
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLPAUSE);
}

ZM_ERR ZRVMME_URLResume(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, [](MmeUrl* url) -> ZM_ERR {
    return (url->isCamera || url->state != ZRVMME_URL_PAUSED) ? ZM_ERR_INVALID_STATE : ZM_ERR_OK;
  });
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLRESUME);
}

ZM_ERR ZRVMME_URLSeek(ZRVMME_Engine* e, uint16_t urlId, uint32_t low, uint32_t high) {
  ZM_ERR r = WithUrl(e, urlId, [](MmeUrl* url) -> ZM_ERR { return url->isCamera ? ZM_ERR_INVALID_STATE : ZM_ERR_OK; });
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. With high
  // 1 and low 16 the position is 4294967312.
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLSEEK, (uint64_t)high << 32 | low);
}

// Shared by both frame-step calls. A playing URL has to be paused first.
static ZM_ERR CheckStepState(MmeUrl* url) {
  uint32_t s = url->state;
  return (s == ZRVMME_URL_PAUSED || s == ZRVMME_URL_OPENED) ? ZM_ERR_OK : ZM_ERR_INVALID_STATE;
}

ZM_ERR ZRVMME_URLDisplayNextVideoFrame(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, CheckStepState);
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLDISPLAYNEXTVIDEOFRAME);
}

ZM_ERR ZRVMME_URLDisplayPrevVideoFrame(ZRVMME_Engine* e, uint16_t urlId) {
  ZM_ERR r = WithUrl(e, urlId, CheckStepState);
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLDISPLAYPREVVIDEOFRAME);
}

ZM_ERR ZRVMME_URLRecordStart(ZRVMME_Engine* e, uint16_t urlId, const char* path, uint32_t pathBytes, uint32_t maxBytes,
                             uint32_t maxSeconds) {
  // A maximum duration of 0 would end every file at its first sample.
  if (!e || !path || pathBytes == 0 || urlId == 0 || path[pathBytes - 1] != 0 || maxSeconds == 0)
    return ZM_ERR_INVALID_PARAM;
  ZM_ERR r = WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    // A non-null recordPath is the mark of a recording in progress. It is set here, before the
    // worker acts, so a second start is refused at once and ZRVMME_IsRecording already answers
    // true.
    if (url->recordPath) return ZM_ERR_INVALID_STATE;
    url->recordPath = CopyText(path, pathBytes - 1);
    if (!url->recordPath) return ZM_ERR_NOT_ENOUGH_MEMORY;
    url->recordPathBytes = pathBytes;
    url->recordMaxBytes = maxBytes;
    url->recordMaxSeconds = maxSeconds;
    // Cleared so that ZRVMME_GetRecordInfo does not report the times of an earlier recording.
    url->firstRecordTime = url->lastRecordTime = 0;
    return ZM_ERR_OK;
  });
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLRECORDSTART);
}

ZM_ERR ZRVMME_URLRecordStop(ZRVMME_Engine* e, uint16_t urlId) {
  // A wrong id is refused like everywhere else: a caller that took 0 for an
  // accepted stop would wait for a record end that never comes.
  ZM_ERR r =
      WithUrl(e, urlId, [](MmeUrl* url) -> ZM_ERR { return url->recordPath ? ZM_ERR_OK : ZM_ERR_INVALID_STATE; });
  // The path is left in place here, so ZRVMME_IsRecording can still answer true after an accepted
  // stop.
  return r ? r : Post(e, urlId, 0, ZM_CMD_URLRECORDSTOP);
}

// Gives the state at this moment; a command just posted may not have changed it yet.
ZM_ERR ZRVMME_GetURLState(ZRVMME_Engine* e, uint16_t urlId, ZRVMME_URLState* out) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    *out = url->state;
    return ZM_ERR_OK;
  });
}

// Fills the record with deep copies that stay valid after the URL closes. A record filled earlier
// must go through ZRVMME_FreeURLInfo first, because its pointers are overwritten without being
// freed.
ZM_ERR ZRVMME_GetURLInfo(ZRVMME_Engine* e, ZRVMME_URLInfo* info) {
  if (!info) return ZM_ERR_INVALID_PARAM;
  uint16_t id = info->urlId;
  return WithUrl(e, id, [&](MmeUrl* url) -> ZM_ERR {
    ZRVMME_URLInfo c;
    // Pointers not yet filled must be null, as a failure halfway hands this partial copy to
    // ZRVMME_FreeURLInfo. Building it locally also leaves the caller's record unfilled until
    // everything has succeeded.
    memset(&c, 0, sizeof c);
    c.urlId = id;
    c.url = CopyText(url->url);
    c.urlBytes = url->urlBytes;
    c.trackCount = url->trackCount;
    c.durationMs = url->durationMs;
    c.urlKind = url->urlKind;
    c.state = url->state;
    c.recordMaxBytes = url->recordMaxBytes;
    c.recordMaxSeconds = url->recordMaxSeconds;
    c.playSpeed = url->playSpeed;
    c.syncMode = url->syncMode;
    c.prebufferPercent = url->prebufferPercent;
    c.preRecordSeconds = url->preRecordSeconds;
    c.firstRecordTime = url->firstRecordTime;
    c.lastRecordTime = url->lastRecordTime;
    c.name = CopyText(url->name);
    c.serial = CopyText(url->serial);
    c.userAgent = CopyText(url->userAgent);
    c.firmware = CopyText(url->firmware);
    c.authType = url->authType;
    c.otherUserIp = url->otherUserIp;
    // A null copy counts as a failure only where the source had text; the URL text itself is
    // required.
    bool ok = c.url && (!url->name || c.name) && (!url->serial || c.serial) && (!url->userAgent || c.userAgent) &&
              (!url->firmware || c.firmware);
    for (uint16_t i = 0; ok && i < url->trackCount && i < ZRVMME_MAX_TRACKS; ++i) {
      if (!url->tracks[i]) continue;
      ZRVMME_TrackInfo* t = (ZRVMME_TrackInfo*)SysMalloc(sizeof(ZRVMME_TrackInfo));
      if (!t) {
        ok = false;
        break;
      }
      *t = *url->tracks[i];
      memset(&t->config, 0, sizeof t->config);
      // Drops the pointer to the owner's render record. It also makes hidden read 0 in each copy,
      // so use ZRVMME_GetTrackHidden for the real value.
      memset(&t->output, 0, sizeof t->output);
      c.tracks[i] = t;
    }
    if (!ok) {
      ZRVMME_FreeURLInfo(&c);
      info->urlId = id;
      return ZM_ERR_NOT_ENOUGH_MEMORY;
    }
    *info = c;
    return ZM_ERR_OK;
  });
}

void ZRVMME_FreeURLInfo(ZRVMME_URLInfo* info) {
  if (!info) return;
  SysFree(info->url);
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) SysFree(info->tracks[i]);
  SysFree(info->name);
  SysFree(info->serial);
  SysFree(info->userAgent);
  SysFree(info->firmware);
  // Zeroing makes a second call harmless, but it clears urlId too, which must be set again before
  // the record is reused. The record itself stays the caller's.
  memset(info, 0, sizeof *info);
}

ZM_ERR ZRVMME_GetVideoFrame(ZRVMME_Engine* e, uint16_t urlId, uint16_t trackId, void* buffer, uint32_t bufferBytes,
                            uint64_t* outTime) {
  if (!buffer) return ZM_ERR_INVALID_PARAM;
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    if (url->trackCount == 0 || !UrlFindTrack(url, trackId)) return ZM_ERR_INVALID_PARAM;
    // An unknown track is a bad parameter; a known track that is not the video track, or has no
    // decoded queue yet, is a bad state.
    if (trackId != url->videoTrackId || !url->decodedVideo) return ZM_ERR_INVALID_STATE;
    SysMutex qlock = FrameQueueMutex(url->decodedVideo);
    // Taken inside the engine lock, so code that holds the queue mutex must not wait for the
    // engine lock. It guards the last presented frame during the copy.
    SysMutexLock(qlock);
    MediaFrame* f = url->lastPresentedVideo;
    ZM_ERR r = ZM_ERR_INVALID_STATE;
    if (f && f->data) {
      // Nothing is copied in part. A 640 x 480 picture needs 460,800 bytes; with a smaller buffer,
      // both buffer and outTime stay untouched.
      if (f->size > bufferBytes) {
        r = ZM_ERR_INVALID_PARAM;
      } else {
        memcpy(buffer, f->data, f->size);
        if (outTime) *outTime = f->secondTime;
        r = ZM_ERR_OK;
      }
    }
    SysMutexUnlock(qlock);
    return r;
  });
}

// Either pointer may be null when only one time is wanted.
ZM_ERR ZRVMME_GetRecordInfo(ZRVMME_Engine* e, uint16_t urlId, uint64_t* first, uint64_t* last) {
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    if (first) *first = url->firstRecordTime;
    if (last) *last = url->lastRecordTime;
    return ZM_ERR_OK;
  });
}

// The result of WithUrl is dropped, so a null engine or a wrong id also reads as false.
bool ZRVMME_IsRecording(ZRVMME_Engine* e, uint16_t urlId) {
  bool rec = false;
  WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    rec = url->recordPath != nullptr;
    return ZM_ERR_OK;
  });
  return rec;
}

ZM_ERR ZRVMME_SetPreRecordTime(ZRVMME_Engine* e, uint16_t urlId, uint32_t seconds) {
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    url->preRecordSeconds = seconds;
    return ZM_ERR_OK;
  });
}

ZM_ERR ZRVMME_SetPlaySpeed(ZRVMME_Engine* e, uint16_t urlId, float speed) {
  // Written as a negated comparison so that NaN, which fails every ordering test, is refused along
  // with zero and negative speeds.
  if (!(speed > 0.0f) || isinf(speed)) return ZM_ERR_INVALID_PARAM;
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    url->playSpeed = speed;
    return ZM_ERR_OK;
  });
}

ZM_ERR ZRVMME_SetSyncMode(ZRVMME_Engine* e, uint16_t urlId, ZRVMME_SyncMode mode, uint32_t prebuffer) {
  // Both values change under one lock, so a reader that holds it never sees the new mode with the
  // old percentage.
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    url->syncMode = mode;
    url->prebufferPercent = prebuffer;
    return ZM_ERR_OK;
  });
}

// Sets every existing track alike and succeeds even when there is none yet. A later
// ZRVMME_SetStreamConfig replaces the value for its track.
ZM_ERR ZRVMME_SetTrackHidden(ZRVMME_Engine* e, uint16_t urlId, uint32_t hidden) {
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    for (uint16_t i = 0; i < url->trackCount && i < ZRVMME_MAX_TRACKS; ++i)
      if (url->tracks[i]) url->tracks[i]->output.hidden = hidden;
    return ZM_ERR_OK;
  });
}

ZM_ERR ZRVMME_GetTrackHidden(ZRVMME_Engine* e, uint16_t urlId, uint32_t* out) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  return WithUrl(e, urlId, [&](MmeUrl* url) -> ZM_ERR {
    // Only the first track is read. It speaks for the others after ZRVMME_SetTrackHidden, but not
    // when tracks were configured one by one.
    if (url->trackCount == 0 || !url->tracks[0]) return ZM_ERR_INVALID_PARAM;
    *out = (uint32_t)url->tracks[0]->output.hidden;
    return ZM_ERR_OK;
  });
}
