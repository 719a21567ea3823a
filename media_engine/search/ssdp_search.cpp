// The camera search: one searcher per engine, one thread per search.
//
// Ending a search never closes the socket under the search thread: Stop
// raises the searcher's stop flag and waits for the thread, which notices it
// within one wait slice and closes its socket itself, so the socket number
// cannot be reused by another connection while the thread still holds it.
// The search functions of one engine are serialised by the engine's
// searchLock; results are published through the atomic count, so a reader
// never sees a half-written result.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "media_engine/engine/engine_internal.h"
#include "ssdp_search.h"

namespace {

const char kMulticastGroup[] = "239.255.255.250";
const uint16_t kSsdpPort = 1900;
const uint32_t kQuietPeriodMs = 2000;
const uint32_t kQuietPeriodsToEnd = 5;
const uint32_t kOverallLimitMs = 15000;
const uint32_t kSliceMs = 100;
const int kSearchPriorityClass = 5;
enum { kMaxResults = 255 };
static_assert(sizeof(IPCamSearchResult) == 246, "the result record is copied to callers as 246 bytes");

struct DomainSetting {
  SysMutex lock = SysMutexCreate();
  char domain[SSDP_DOMAIN_MAX + 1] = "zarvo-com";
  DomainSetting() {
#if defined(LUMIVEX_WIN32)
    char env[SSDP_DOMAIN_MAX + 2];
    DWORD n = GetEnvironmentVariableA("LUMIVEX_SSDP_DOMAIN", env, sizeof env);
    if (n > 0 && n < sizeof env && SsdpDomainValid(env)) strcpy(domain, env);
#else
    const char* env = getenv("LUMIVEX_SSDP_DOMAIN");
    if (env && SsdpDomainValid(env)) strcpy(domain, env);
#endif
  }
};

DomainSetting& Domain() {
  static DomainSetting setting;
  return setting;
}

}  // namespace

struct IPCamSearch {
  SysSocket socket = SYS_INVALID_SOCKET;
  SysThread thread = nullptr;
  ZRVMME_Engine* engine = nullptr;
  IPCamSearchResult* results[kMaxResults] = {};
  std::atomic<uint32_t> count{0};
  uint32_t cursor = 0;
  SysSem exitSem = nullptr;
  std::atomic<bool> stop{false};
  bool joined = false;  // Stop has waited for the thread
  char target[SSDP_TARGET_MAX] = {};
};

ZM_ERR ZRVMME_IPCamSearchSetDomain(const char* domain) {
  if (!SsdpDomainValid(domain)) return ZM_ERR_INVALID_PARAM;
  DomainSetting& d = Domain();
  SysMutexLock(d.lock);
  strcpy(d.domain, domain);
  SysMutexUnlock(d.lock);
  return ZM_ERR_OK;
}

// What a wait on the search socket saw.
enum SocketWait { kWaitFailed = -1, kWaitQuiet = 0, kWaitReady = 1 };

// Waits up to ms for the socket to become readable (or writable), in short
// slices so that a stop is noticed. kWaitFailed also for a stop.
static SocketWait WaitSocket(IPCamSearch* s, bool writable, uint32_t ms) {
  uint64_t start = SysGetTickMs();
  for (;;) {
    if (s->stop.load()) return kWaitFailed;
    uint64_t spent = SysGetTickMs() - start;
    if (spent >= ms) return kWaitQuiet;
    uint32_t slice = (uint32_t)(ms - spent) < kSliceMs ? (uint32_t)(ms - spent) : kSliceMs;
    SysSocketSet set;
    SysSocketSetZero(&set);
    SysSocketSetAdd(&set, s->socket);
    SysTimeout t = {0, (int32_t)slice * 1000};
    int r = SysSocketSelect(writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &t);
    if (r < 0) return kWaitFailed;
    if (r > 0) return kWaitReady;
  }
}

static bool HasSender(const IPCamSearch* s, const char* ip) {
  uint32_t n = s->count.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < n; ++i)
    if (strcmp(s->results[i]->ip, ip) == 0) return true;
  return false;
}

static ZM_ERR RunSearch(IPCamSearch* s, uint8_t* buffer) {
  s->socket = SysSocketCreate(true);
  if (s->socket == SYS_INVALID_SOCKET || SysSocketBind(s->socket, 0) != 0 ||
      SysSocketSetMulticastTtl(s->socket, 1) != 0)
    return ZM_ERR_SYSTEM_API;
  char request[SSDP_REQUEST_MAX];
  size_t requestBytes = SsdpBuildRequest(s->target, request, sizeof request);
  if (requestBytes == 0) return ZM_ERR_SYSTEM_API;

  // A host that keeps sending datagrams never lets a period be quiet; the
  // overall limit still ends the search.
  uint64_t deadline = SysGetTickMs() + kOverallLimitMs;
  uint32_t quiet = 0;
  bool sendPhase = true;
  for (;;) {
    uint64_t now = SysGetTickMs();
    if (now >= deadline) return ZM_ERR_OK;
    uint32_t left = (uint32_t)(deadline - now);
    SocketWait w = WaitSocket(s, sendPhase, left < kQuietPeriodMs ? left : kQuietPeriodMs);
    if (w == kWaitFailed) return ZM_ERR_SYSTEM_API;
    if (w == kWaitQuiet) {
      if (SysGetTickMs() >= deadline) return ZM_ERR_OK;
      if (++quiet >= kQuietPeriodsToEnd) return ZM_ERR_OK;
      sendPhase = true;
      continue;
    }
    if (sendPhase) {
      int r = SysSocketSendTo(s->socket, request, (int)requestBytes, kMulticastGroup, kSsdpPort);
      if (r != (int)requestBytes) return ZM_ERR_SYSTEM_API;
      sendPhase = false;
      continue;
    }
    char sender[16] = {};
    // One byte more than a reply may have: a longer datagram is seen as
    // such here and dropped, as the Win32 receive refuses it outright.
    int n = SysSocketRecvFrom(s->socket, buffer, SSDP_DATAGRAM_MAX + 1, sender);
    if (s->stop.load()) return ZM_ERR_SYSTEM_API;
    if (n == 0) return ZM_ERR_CONNECTION_CLOSED;
    // A failed receive loses that datagram only: one bad datagram must not
    // end everyone's search.
    if (n < 0 || n > SSDP_DATAGRAM_MAX) continue;
    uint32_t held = s->count.load(std::memory_order_relaxed);
    if (held >= kMaxResults || HasSender(s, sender)) continue;
    IPCamSearchResult parsed;
    if (!SsdpParseReply(buffer, (size_t)n, s->target, &parsed)) continue;
    IPCamSearchResult* r = (IPCamSearchResult*)SysMalloc(sizeof *r);
    if (!r) return ZM_ERR_NOT_ENOUGH_MEMORY;
    *r = parsed;
    memcpy(r->ip, sender, sizeof sender);
    s->results[held] = r;
    s->count.store(held + 1, std::memory_order_release);
  }
}

static void SearchThread(void* param) {
  IPCamSearch* s = (IPCamSearch*)param;
  ZM_ERR result = ZM_ERR_NOT_ENOUGH_MEMORY;
  uint8_t* buffer = (uint8_t*)SysMalloc(SSDP_DATAGRAM_MAX + 1);
  if (buffer) result = RunSearch(s, buffer);
  SysFree(buffer);
  if (s->socket != SYS_INVALID_SOCKET) SysSocketClose(s->socket);
  s->socket = SYS_INVALID_SOCKET;
  ZRVMME_Engine* e = s->engine;
  if (e->callback) e->callback(e, e->user, ZM_ACK_CODE(ZM_CMD_ACK_IPCAM_SEARCH, result), 0, 0, 0);
  SysSemPost(s->exitSem);
}

ZM_ERR ZRVMME_IPCamSearchStart(ZRVMME_Engine* e) {
  if (!e) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(e->searchLock);
  ZM_ERR r = ZM_ERR_OK;
  IPCamSearch* s = nullptr;
  if (e->searcher) {
    r = ZM_ERR_INVALID_STATE;
  } else if (!(s = new (std::nothrow) IPCamSearch()) || !(s->exitSem = SysSemCreate(0))) {
    r = ZM_ERR_NOT_ENOUGH_MEMORY;
  } else {
    s->engine = e;
    DomainSetting& d = Domain();
    SysMutexLock(d.lock);
    SsdpSearchTarget(d.domain, s->target);
    SysMutexUnlock(d.lock);
    if (!SysThreadCreate(&s->thread, SearchThread, s, kSearchPriorityClass))
      r = ZM_ERR_SYSTEM_API;
    else
      e->searcher = s;
  }
  if (r != ZM_ERR_OK && s) {
    if (s->exitSem) SysSemClose(s->exitSem);
    delete s;
  }
  SysMutexUnlock(e->searchLock);
  return r;
}

// With searchLock held.
static void JoinSearch(IPCamSearch* s) {
  if (s->joined) return;
  s->stop.store(true);
  SysSemWait(s->exitSem);
  SysThreadWait(s->thread, SYS_WAIT_FOREVER);
  SysThreadClose(s->thread);
  s->thread = nullptr;
  s->joined = true;
}

ZM_ERR ZRVMME_IPCamSearchStop(ZRVMME_Engine* e) {
  if (!e) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(e->searchLock);
  if (e->searcher) JoinSearch(e->searcher);
  SysMutexUnlock(e->searchLock);
  return ZM_ERR_OK;
}

ZM_ERR ZRVMME_IPCamSearchFree(ZRVMME_Engine* e) {
  if (!e) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(e->searchLock);
  IPCamSearch* s = e->searcher;
  if (s) {
    JoinSearch(s);
    uint32_t n = s->count.load();
    for (uint32_t i = 0; i < n; ++i) SysFree(s->results[i]);
    SysSemClose(s->exitSem);
    delete s;
    e->searcher = nullptr;
  }
  SysMutexUnlock(e->searchLock);
  return ZM_ERR_OK;
}

static ZM_ERR CopyAtCursor(ZRVMME_Engine* e, IPCamSearchResult* out, bool first) {
  if (!e || !out) return ZM_ERR_INVALID_PARAM;
  SysMutexLock(e->searchLock);
  ZM_ERR r = ZM_ERR_NO_MORE_ITEMS;
  IPCamSearch* s = e->searcher;
  if (!s) {
    r = ZM_ERR_INVALID_STATE;
  } else {
    if (first) s->cursor = 0;
    if (s->cursor < s->count.load(std::memory_order_acquire)) {
      *out = *s->results[s->cursor++];
      r = ZM_ERR_OK;
    }
  }
  SysMutexUnlock(e->searchLock);
  return r;
}

ZM_ERR ZRVMME_IPCamSearchGetFirst(ZRVMME_Engine* e, IPCamSearchResult* out) { return CopyAtCursor(e, out, true); }
ZM_ERR ZRVMME_IPCamSearchGetNext(ZRVMME_Engine* e, IPCamSearchResult* out) { return CopyAtCursor(e, out, false); }
