// The camera stream client: connection and request, the receive loop, and
// the handling of each packet (reply, setup change, another user, media).
//
// Ending rules: until the open has been reported (ZM_SRC_OPENED), every end
// of the stream reports the open with its error, so that the worker always
// gets its answer; afterwards an end is a ZM_SRC_EXCEPTION. An end caused by
// the close (the stop flag) reports nothing. Every way out of the thread
// posts the exit semaphore, which the close waits for.
#include "ipcam_stream.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

#include "camera_key.h"
#include "ipcam_packet.h"

namespace {

// Carries a camera's byte stream into the engine as a published track, queued H.264 frames and
// messages to the worker. IpcamCreate starts a thread that connects, sends the request and passes
// what it receives through Feed to the reassembler, which calls OnPacket for each complete packet.
// The reply creates track and queue, and later media packets fill that queue. A detached client
// has no thread and takes the same path through IpcamFeed. The client's lock orders socket use
// against the close, while the engine lock covers changes to the URL record. IpcamClose comes last
// and frees track, queues and client.
const uint32_t kReceiveBytes = 2000;
const int32_t kConnectSeconds = 3;
const int32_t kWaitBeforeReplySeconds = 3;
const int32_t kWaitStreamingSeconds = 10;
// The compressed video queue's depth, and the most its pool can need: every
// descriptor holding the largest frame one packet carries. A larger claimed
// bit rate buys only address space, which a 32-bit program may not have.
const uint32_t kVideoQueueDepth = 96;
// 512000 * 96 = 49152000 bytes, so a pool size cut to this limit fits the 32-bit casts in
// HandleResp.
const uint64_t kMaxVideoPoolBytes = (uint64_t)IPCAM_MAX_PACKET_BYTES * kVideoQueueDepth;

// Guards g_defaultAuth, which the stream threads copy while another thread may be setting it.
std::mutex g_defaultAuthLock;
char g_defaultAuth[IPCAM_KEY_CHARS + 1];

void Diagnostic(const char* text) {
#if defined(LUMIVEX_WIN32)
  OutputDebugStringA(text);
#else
  (void)text;
#endif
}

// Null comes back both for a null text and for lack of memory; a caller that must tell them apart
// checks its input too.
char* CopyText(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* c = (char*)SysMalloc(n + 1);
  if (c) memcpy(c, s, n + 1);
  return c;
}

// The config items are separate blocks taken over from the reply, so they go before the record
// that points to them.
void FreeTrack(ZRVMME_TrackInfo* t) {
  if (!t) return;
  for (uint32_t i = 0; i < 2; ++i) SysFree(t->config.items[i]);
  SysFree(t);
}

}  // namespace

// Text beyond 36 characters is cut off unchecked, and a shorter one is accepted. A refused text
// leaves the former key in place; null clears it.
bool IpcamSetDefaultAuth(const char* text) {
  size_t n = text ? strlen(text) : 0;
  if (n > IPCAM_KEY_CHARS) n = IPCAM_KEY_CHARS;
  for (size_t i = 0; i < n; ++i)
    if (!IsCameraKeyChar(text[i])) return false;
  std::lock_guard<std::mutex> g(g_defaultAuthLock);
  // Clearing the whole array keeps a terminating zero behind even a 36-character key, which the
  // request builder needs to measure it.
  memset(g_defaultAuth, 0, sizeof g_defaultAuth);
  if (n) memcpy(g_defaultAuth, text, n);
  return true;
}

// Owns its host and auth copies, the reassembly buffer, the lock and the semaphore. Engine, URL
// record and queue are borrowed and must outlive it. Packet state is touched by one thread only:
// the stream thread, or the caller of IpcamFeed for a detached client.
struct IpcamClient : public IpcamPacketSink {
  ZRVMME_Engine* engine = nullptr;
  MmeUrl* url = nullptr;
  MsgQueue* queue = nullptr;
  uint16_t urlId = 0;
  char* host = nullptr;
  uint16_t port = 0;
  char* auth = nullptr;  // null: the URL has none

  SysMutex lock = nullptr;  // guards sock against the close
  SysSocket sock = SYS_INVALID_SOCKET;
  std::atomic<bool> stop{false};
  SysThread thread = nullptr;
  SysSem exitSem = nullptr;

  IpcamReassembler reassembly = {};
  ZM_ERR ended = ZM_ERR_OK;  // the result that ended a detached stream
  bool gotResp = false;
  bool openReported = false;
  // Set by a setup change and carried by the next frame that gets a place in the pool.
  bool newFormat = false;
  // Counts frames lost for want of room as well, so a loss shows as a gap in the frame numbers.
  uint64_t frameCounter = 0;
  IpcamAcceptState accept = {};
  IpcamDrift drift = {};
  uint64_t previousMediaTime = 0;
  ZRVMME_TrackInfo* track = nullptr;  // the URL's track once published
  FrameQueue* video = nullptr;

  // Also runs on a half-built client, hence the tests for lock and semaphore. Track and queues are
  // not freed here, since IpcamClose takes them from the URL record.
  ~IpcamClient() override {
    IpcamReassemblerFree(&reassembly);
    SysFree(host);
    SysFree(auth);
    if (lock) SysMutexClose(lock);
    if (exitSem) SysSemClose(exitSem);
  }

  void Post(uint32_t code, int32_t result, uint32_t param1 = 0) {
    MmeMessage m = {};
    m.urlId = urlId;
    m.code = code;
    m.result = (uint32_t)result;
    m.param1 = param1;
    MsgQueuePostEvent(queue, &m);
  }

  // param1 travels only with an exception; a failed open reports just its result.
  void ReportEnd(int32_t result, uint32_t param1 = 0) {
    if (stop) return;
    if (!openReported) {
      openReported = true;
      Post(ZM_SRC_OPENED, result);
    } else {
      Post(ZM_SRC_EXCEPTION, result, param1);
    }
  }

  ZM_ERR Feed(const uint8_t* data, uint32_t n) {
    ZM_ERR r = IpcamReassemblerFeed(&reassembly, data, n, this);
    if (r != ZM_ERR_OK) {
      uint32_t other = 0;
      // OnPacket stored this address during the same feed, so it can go out with the exception.
      if (r == ZM_ERR_ANOTHER_USER) {
        EngineLock(engine);
        other = url->otherUserIp;
        EngineUnlock(engine);
      }
      ReportEnd(r, other);
    }
    return r;
  }

  ZM_ERR OnPacket(const IpcamPacket& p) override;
  ZM_ERR HandleResp(const IpcamPacket& p);
  void HandleStup(const IpcamPacket& p);
  void HandleMedia(const IpcamPacket& p);
  void Run(uint8_t* buffer);
  void CloseSocket();
};

ZM_ERR IpcamClient::OnPacket(const IpcamPacket& p) {
  switch (p.type) {
    case IPCAM_TYPE_DISC:
      // 12 header bytes and a 4-byte address. A DISC of another length still ends the stream but
      // leaves otherUserIp as it was.
      if (p.length == 16) {
        uint32_t ip = SysLoadBE32(p.bytes + 12);
        EngineLock(engine);
        url->otherUserIp = ip;
        EngineUnlock(engine);
      }
      return ZM_ERR_ANOTHER_USER;
    case IPCAM_TYPE_RESP: {
      // The camera answers the request once; rebuilding the track under a
      // running decoder would pull its queue away.
      if (gotResp) return ZM_ERR_OK;
      gotResp = true;
      ZM_ERR r = HandleResp(p);
      if (r == ZM_ERR_OK) {
        // Reported only after HandleResp has published the track, so the worker finds it on
        // receiving the message. A failure is not posted here: it returns through the reassembler
        // to Feed, which reports it.
        openReported = true;
        Post(ZM_SRC_OPENED, 0);
      }
      return r;
    }
    case IPCAM_TYPE_STUP:
      if (track) HandleStup(p);  // before the reply there is nothing to change
      return ZM_ERR_OK;
    case IPCAM_TYPE_AVC1:
    case IPCAM_TYPE_IYUV:
      // A media packet too short for its times and a NAL header byte holds
      // no frame: it is dropped (its number counted) and the stream reads on.
      if (p.length < IPCAM_MIN_MEDIA_BYTES) {
        IpcamPacketSeen(&accept, p.sequence, true);
        return ZM_ERR_OK;
      }
      HandleMedia(p);
      return ZM_ERR_OK;
    case IPCAM_TYPE_G727:
      IpcamPacketSeen(&accept, p.sequence, false);
      return ZM_ERR_OK;
    default:
      return ZM_ERR_INVALID_DATA;
  }
}

// Publishes all or nothing: each error return comes before the URL record is touched and frees
// what was built so far.
ZM_ERR IpcamClient::HandleResp(const IpcamPacket& p) {
  if (p.word2 != 200) return IpcamStatusResult(p.word2, true);
  IpcamReply reply;
  ZM_ERR r = IpcamParseReply(p.bytes + IPCAM_HEADER_BYTES, p.length - IPCAM_HEADER_BYTES, true, &reply);
  if (r != ZM_ERR_OK) return r;
  if (!reply.hasVideo || !reply.hasWidth || !reply.hasHeight || !reply.hasBitRate || reply.configCount == 0) {
    IpcamReplyFree(&reply);
    return ZM_ERR_INVALID_DATA;
  }
  ZRVMME_TrackInfo* t = (ZRVMME_TrackInfo*)SysMalloc(sizeof(ZRVMME_TrackInfo));
  if (!t) {
    IpcamReplyFree(&reply);
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  memset(t, 0, sizeof *t);
  t->trackId = 1;
  t->mediaType = ZM_MEDIA_VIDEO;
  t->codec = reply.codec;
  t->usable = 1;
  t->width = reply.width;
  t->height = reply.height;
  t->bitRate = reply.bitRate;
  for (uint32_t i = 0; i < reply.configCount; ++i) {
    t->config.items[i] = reply.config[i];
    // The track owns the item now; nulling the slot keeps IpcamReplyFree from freeing it.
    reply.config[i] = nullptr;
  }
  t->config.count = reply.configCount;
  reply.configCount = 0;

  FrameQueue* q = nullptr;
  // For any other codec the pool stays 0 and no queue is made. The track is still published, but
  // HandleMedia drops its packets.
  uint64_t pool = 0;
  if (t->codec == ZM_CODEC_H264) pool = CompressedVideoPoolBytes(t->bitRate);
  // Ten pictures of 1.5 bytes a pixel: 1280 x 720 gives 13824000 bytes. The 64-bit cast comes
  // first because the largest sizes would overflow 32 bits.
  if (t->codec == ZM_CODEC_IYUV) pool = (uint64_t)t->width * t->height * 3 / 2 * 10;
  if (pool > kMaxVideoPoolBytes) pool = kMaxVideoPoolBytes;
  if (pool) {
    if (FrameQueueCreate(&q, kVideoQueueDepth, (uint32_t)pool, 96, FrameOrderByNumber) != 0) {
      FreeTrack(t);
      IpcamReplyFree(&reply);
      return ZM_ERR_NOT_ENOUGH_MEMORY;
    }
    t->poolBytes = (uint32_t)pool;
  }

  // Readers under this lock see the old record or the complete new one. The old texts are freed
  // after the unlock, when the record no longer points to them.
  EngineLock(engine);
  url->tracks[0] = t;
  url->trackCount = 1;
  url->compressedVideo = q;
  char* oldName = url->name;
  char* oldSerial = url->serial;
  char* oldFirmware = url->firmware;
  url->name = reply.name;
  url->serial = reply.serial;
  url->firmware = reply.firmware;
  if (reply.hasAuthType) url->authType = reply.authType;
  EngineUnlock(engine);
  SysFree(oldName);
  SysFree(oldSerial);
  SysFree(oldFirmware);
  reply.name = reply.serial = reply.firmware = nullptr;
  // Such a camera is shown but has no MAC, so nothing records or logs it.
  if (reply.serialUnusable) Diagnostic("[SL_IPCAM_ThreadFunc] SN is no MAC: no folder key for this camera\n");
  IpcamReplyFree(&reply);
  track = t;
  video = q;
  return ZM_ERR_OK;
}

void IpcamClient::HandleStup(const IpcamPacket& p) {
  // Done before the status is looked at, so even a refused change makes frames wait for the next
  // IDR slice and restarts the drift measurement.
  accept.seenIdr = false;
  memset(&drift, 0, sizeof drift);
  ZM_ERR r = IpcamStatusResult(p.word2, false);
  IpcamReply reply;
  if (r == 0) r = IpcamParseReply(p.bytes + IPCAM_HEADER_BYTES, p.length - IPCAM_HEADER_BYTES, false, &reply);
  // An error here is posted but does not end the stream. The reply needs no freeing: it was never
  // filled, or the parser has already released it.
  if (r != 0) {
    Post(ZM_SRC_SETUP, r);
    return;
  }
  CodecConfigItem* oldItems[2] = {nullptr, nullptr};
  char* oldName = nullptr;
  // The decoder and the interface read these under the engine lock; the old
  // items and texts are freed only after the swap.
  EngineLock(engine);
  if (reply.hasVideo) track->codec = reply.codec;
  if (reply.hasBitRate) track->bitRate = reply.bitRate;
  if (reply.hasWidth) track->width = reply.width;
  if (reply.hasHeight) track->height = reply.height;
  if (reply.configCount > 0) {
    // Both slots are swapped even for a single new item, so that an old second item does not
    // remain beside it.
    for (uint32_t i = 0; i < 2; ++i) {
      oldItems[i] = track->config.items[i];
      track->config.items[i] = reply.config[i];
      reply.config[i] = nullptr;
    }
    track->config.count = reply.configCount;
    reply.configCount = 0;
  }
  if (reply.name) {
    oldName = url->name;
    url->name = reply.name;
    reply.name = nullptr;
  }
  EngineUnlock(engine);
  for (uint32_t i = 0; i < 2; ++i) SysFree(oldItems[i]);
  SysFree(oldName);
  IpcamReplyFree(&reply);
  if (track->codec == ZM_CODEC_H264) newFormat = true;
  Post(ZM_SRC_SETUP, 0);
}

// OnPacket has made sure of at least 25 bytes, so the payload length below is 1 or more and cannot
// wrap.
void IpcamClient::HandleMedia(const IpcamPacket& p) {
  if (!track || track->codec != ZM_CODEC_H264 || !video) return;
  const uint8_t* payload = p.bytes + IPCAM_MEDIA_PAYLOAD_OFFSET;
  uint32_t bytes = p.length - IPCAM_MEDIA_PAYLOAD_OFFSET;
  if (!IpcamAcceptFrame(&accept, payload, bytes, p.sequence)) return;
  uint64_t mediaTime = SysLoadBE64(p.bytes + 8);
  uint64_t secondTime = SysLoadBE64(p.bytes + 16);

  // The values are copied so that the callback below runs without the engine lock.
  EngineLock(engine);
  ZRVMME_SyncMode sync = url->syncMode;
  ZRVMME_FrameNotify notify = (ZRVMME_FrameNotify)track->output.frameNotify;
  void* user = engine->user;
  EngineUnlock(engine);
  if (sync != ZRVMME_SYNC_AS_ARRIVED && url->clock) {
    int64_t average = 0;
    // A positive average sets the clock back and a negative one forward: an average of 40 takes 40
    // ms off. The step must run before previousMediaTime is replaced, since it expects the time of
    // the frame before.
    if (IpcamDriftStep(&drift, SysGetTickMs(), previousMediaTime, &average))
      MediaClockSet(url->clock, (uint64_t)((int64_t)MediaClockNow(url->clock) - average));
  }
  previousMediaTime = mediaTime;

  MediaFrame* f = FrameQueueAlloc(video, bytes);
  // The lost frame uses up its number, and later slices, which may depend on it, are refused until
  // an IDR slice.
  if (!f) {
    ++frameCounter;
    IpcamFrameLost(&accept);
    return;
  }
  memcpy(f->data, payload, bytes);
  // Cleared only once a frame carries the flag, so a failed allocation above cannot lose the
  // format change.
  f->flags = newFormat ? MEDIA_FRAME_NEW_FORMAT : 0;
  newFormat = false;
  f->aux = 0;
  f->time = mediaTime;
  f->secondTime = secondTime;
  f->frameNumber = ++frameCounter;
  // Called on the feeding thread before the frame enters the queue, with the 64-bit time split
  // into low and high halves.
  if (notify)
    notify(engine, user, urlId, ZM_MEDIA_VIDEO, (uint32_t)mediaTime, (uint32_t)(mediaTime >> 32), p.marker ? 1u : 0u);
  FrameQueueInsert(video, f, false);
  IpcamFrameQueued(&accept, p.sequence);
}

// Resetting sock under the lock means that of this and IpcamClose, whichever comes second finds
// nothing left to close.
void IpcamClient::CloseSocket() {
  SysMutexLock(lock);
  if (sock != SYS_INVALID_SOCKET) SysSocketClose(sock);
  sock = SYS_INVALID_SOCKET;
  SysMutexUnlock(lock);
}

// Connects, sends the request, then receives until something ends the stream. It may return at any
// stage without cleaning up, because the thread function closes the socket.
void IpcamClient::Run(uint8_t* buffer) {
  SysMutexLock(lock);
  // Testing stop and creating the socket under one lock leaves no gap: a close either prevents the
  // socket or finds it in sock.
  if (stop) {
    SysMutexUnlock(lock);
    return;
  }
  SysSocket s = sock = SysSocketCreate(false);
  SysMutexUnlock(lock);
  if (s == SYS_INVALID_SOCKET) return ReportEnd(ZM_ERR_SYSTEM_API);

  // Connect without blocking; a refused connection shows in the exception set.
  int c = SysSocketConnect(s, host, port, true);
  if (c != 0 && c != SYS_SOCK_IN_PROGRESS) return ReportEnd(ZM_ERR_NOT_CONNECTED);
  SysSocketSet wr, ex;
  SysSocketSetZero(&wr);
  SysSocketSetZero(&ex);
  SysSocketSetAdd(&wr, s);
  SysSocketSetAdd(&ex, s);
  SysTimeout t = {kConnectSeconds, 0};
  int n = SysSocketSelect(nullptr, &wr, &ex, &t);
  // Tested before the select result, because a close that shuts the socket can make the select
  // fail and must not be reported as a connection error.
  if (stop) return;
  if (n <= 0 || SysSocketSetHas(&ex, s) || !SysSocketSetHas(&wr, s)) return ReportEnd(ZM_ERR_NOT_CONNECTED);

  char defaultAuth[IPCAM_KEY_CHARS + 1];
  {
    std::lock_guard<std::mutex> g(g_defaultAuthLock);
    // Copied so that the lock is not held during network calls.
    memcpy(defaultAuth, g_defaultAuth, sizeof defaultAuth);
  }
  EngineLock(engine);
  char* agent = CopyText(url->userAgent ? url->userAgent : "ZarvoView");
  EngineUnlock(engine);
  uint8_t request[IPCAM_HEADER_BYTES + 128 + 1024];
  // A key in the URL goes before the default one. A length of 0 means that the agent could not be
  // copied or the request does not fit.
  uint32_t len = agent ? IpcamBuildRequest(auth ? auth : defaultAuth, agent, request, sizeof request) : 0;
  SysFree(agent);
  if (len == 0) return ReportEnd(ZM_ERR_SYSTEM_API);
  SysSocketSetZero(&wr);
  SysSocketSetAdd(&wr, s);
  t.seconds = kConnectSeconds;
  n = SysSocketSelect(nullptr, &wr, nullptr, &t);
  if (stop) return;
  if (n <= 0) return ReportEnd(ZM_ERR_SYSTEM_API);
  SysMutexLock(lock);
  // The second look at stop, under the lock, keeps the call off a socket IpcamClose has already
  // closed, whose handle may by then belong to another.
  int sent = stop ? SYS_SOCK_ERROR : SysSocketSend(s, request, (int)len);
  SysMutexUnlock(lock);
  if (stop) return;
  // A partial send counts as a failure, as nothing sends the rest.
  if (sent != (int)len) return ReportEnd(ZM_ERR_SYSTEM_API);

  for (;;) {
    SysSocketSet rd;
    SysSocketSetZero(&rd);
    SysSocketSetZero(&ex);
    SysSocketSetAdd(&rd, s);
    SysSocketSetAdd(&ex, s);
    // 3 seconds for the reply, then 10 between arrivals once it has come.
    t.seconds = gotResp ? kWaitStreamingSeconds : kWaitBeforeReplySeconds;
    t.microseconds = 0;
    n = SysSocketSelect(&rd, nullptr, &ex, &t);
    if (stop) return;
    if (n < 0) {
      Diagnostic("[SL_IPCAM_ThreadFunc] Error\n");
      return ReportEnd(ZM_ERR_SYSTEM_API);
    }
    if (n == 0) {
      Diagnostic("[SL_IPCAM_ThreadFunc] timeout\n");
      return ReportEnd(ZM_ERR_TIMEOUT);
    }
    if (SysSocketSetHas(&ex, s)) {
      Diagnostic("[SL_IPCAM_ThreadFunc] except set\n");
      return ReportEnd(ZM_ERR_CONNECTION_CLOSED);
    }
    SysMutexLock(lock);
    int got = stop ? SYS_SOCK_ERROR : SysSocketRecv(s, buffer, (int)kReceiveBytes);
    SysMutexUnlock(lock);
    if (stop) return;
    // The socket had no data after all, so this is no end: wait again.
    if (got == SYS_SOCK_WOULD_BLOCK) continue;
    if (got <= 0) {
      Diagnostic("[SL_IPCAM_ThreadFunc] connection close\n");
      return ReportEnd(ZM_ERR_CONNECTION_CLOSED);
    }
    // Feed has already reported the error, so the thread only has to leave.
    if (Feed(buffer, (uint32_t)got) != 0) return;
  }
}

static void SL_IPCAM_ThreadFunc(void* arg) {
  IpcamClient* c = static_cast<IpcamClient*>(arg);
  uint8_t* buffer = (uint8_t*)SysMalloc(kReceiveBytes);
  if (buffer)
    c->Run(buffer);
  else
    c->ReportEnd(ZM_ERR_NOT_ENOUGH_MEMORY);
  SysFree(buffer);
  // The socket is closed before the post, and the post comes last, because IpcamClose goes on to
  // tear down the client after it.
  c->CloseSocket();
  SysSemPost(c->exitSem);
}

// Sets out only on success. The URL record and the queue stay the caller's, also when this fails.
static ZM_ERR NewClient(IpcamClient** out, ZRVMME_Engine* engine, MmeUrl* urlRecord, MsgQueue* workerQueue) {
  IpcamClient* c = new (std::nothrow) IpcamClient();
  if (!c) return ZM_ERR_NOT_ENOUGH_MEMORY;
  c->engine = engine;
  c->url = urlRecord;
  c->queue = workerQueue;
  c->urlId = urlRecord->urlId;
  c->lock = SysMutexCreate();
  c->exitSem = SysSemCreate(0);
  if (!c->lock || !c->exitSem || IpcamReassemblerInit(&c->reassembly) != 0) {
    delete c;
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  *out = c;
  return ZM_ERR_OK;
}

// Host and user are copied, so the parsed URL need not outlive the call. Starting the thread is
// the last step, because it uses the client at once.
ZM_ERR IpcamCreate(IpcamClient** out, ZRVMME_Engine* engine, const ParsedUrl* url, MmeUrl* urlRecord,
                   MsgQueue* workerQueue) {
  if (!out || !engine || !url || !urlRecord || !workerQueue || !url->host || !url->host[0]) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  IpcamClient* c = nullptr;
  ZM_ERR r = NewClient(&c, engine, urlRecord, workerQueue);
  if (r) return r;
  c->host = CopyText(url->host);
  c->port = (uint16_t)url->port;
  c->auth = CopyText(url->user);
  // A null copy is an error only if the URL had a user; without one, null stands for the default
  // key.
  if (!c->host || (url->user && !c->auth)) {
    delete c;
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  if (!SysThreadCreate(&c->thread, SL_IPCAM_ThreadFunc, c, 5)) {
    delete c;
    return ZM_ERR_SYSTEM_API;
  }
  *out = c;
  return ZM_ERR_OK;
}

ZM_ERR IpcamCreateDetached(IpcamClient** out, ZRVMME_Engine* engine, MmeUrl* urlRecord, MsgQueue* workerQueue) {
  if (!out || !engine || !urlRecord || !workerQueue) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  return NewClient(out, engine, urlRecord, workerQueue);
}

ZM_ERR IpcamFeed(IpcamClient* c, const uint8_t* data, uint32_t n) {
  // A client with a thread is fed by that thread, and a second feeder would mix up the reassembly
  // state.
  if (!c || c->thread) return ZM_ERR_INVALID_PARAM;
  // Once ended, the same result is returned without feeding again, so the end is reported only
  // once.
  if (c->ended != ZM_ERR_OK) return c->ended;
  c->ended = c->Feed(data, n);
  return c->ended;
}

// Only posts the message; the thread has been receiving since IpcamCreate.
void IpcamStart(IpcamClient* c) {
  if (c) c->Post(ZM_SRC_STARTED, 0);
}

// Must not be called from the stream thread, for instance out of the frame callback, because it
// would wait for its own exit. The client is gone on return.
void IpcamClose(IpcamClient* c) {
  if (!c) return;
  SysMutexLock(c->lock);
  // Set under the lock, so that no send or receive can begin on the socket closed next.
  c->stop = true;
  if (c->sock != SYS_INVALID_SOCKET) SysSocketClose(c->sock);
  c->sock = SYS_INVALID_SOCKET;
  SysMutexUnlock(c->lock);
  // The thread must be gone before anything below is freed, as it uses track, queue and client
  // without further checks. A detached client has none to wait for.
  if (c->thread) {
    SysSemWait(c->exitSem);
    SysThreadWait(c->thread, SYS_WAIT_FOREVER);
    SysThreadClose(c->thread);
  }
  ZRVMME_TrackInfo* tracks[ZRVMME_MAX_TRACKS];
  EngineLock(c->engine);
  MmeUrl* u = c->url;
  // The pointers are taken out under the lock and freed after it, so that nobody can pick one up
  // from the record while it is being freed.
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) {
    tracks[i] = u->tracks[i];
    u->tracks[i] = nullptr;
  }
  u->trackCount = 0;
  FrameQueue* video = u->compressedVideo;
  FrameQueue* audio = u->compressedAudio;
  u->compressedVideo = u->compressedAudio = nullptr;
  EngineUnlock(c->engine);
  for (int i = 0; i < ZRVMME_MAX_TRACKS; ++i) FreeTrack(tracks[i]);
  FrameQueueDestroy(video);
  FrameQueueDestroy(audio);
  // Kept aside because the client is deleted before the message goes out; ZM_SRC_CLOSED thus tells
  // the worker that everything has been released.
  MsgQueue* q = c->queue;
  uint16_t id = c->urlId;
  delete c;
  MmeMessage m = {};
  m.urlId = id;
  m.code = ZM_SRC_CLOSED;
  MsgQueuePostEvent(q, &m);
}
