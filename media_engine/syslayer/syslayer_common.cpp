// The parts of SysLayer that are the same on both back ends: memory,
// strings, base64, byte order, socket sets, semaphores, and of the socket
// calls everything but the system calls and error numbers (the use
// book-keeping, host resolution, addresses, bind, close and the sliced
// select loop). Socket addresses and resolution have the same names in
// Winsock (already included by the Win32 build's prelude) and POSIX.
#include "syslayer.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

// Wraps C library calls so that callers get fixed results, and keeps the table that decides when a
// socket handle may really be released. An operation on a socket takes a use with SocketAcquire
// and gives it back through SocketRelease or FinishUse; SocketMarkClosing refuses new uses and
// leaves the handle to whoever drops the last one. RunSelect holds its members the same way while
// it drives a back end's wait in slices. The table is shared between threads and touched only
// under its lock. Semaphores keep their count under their own mutex.
void* SysMalloc(size_t bytes) { return malloc(bytes); }
void SysFree(void* block) { free(block); }
// With n of 0 the library call is skipped, because memmove on a null pointer is undefined even for
// zero bytes.
void* SysMemMove(void* dst, const void* src, size_t n) { return n ? memmove(dst, src, n) : dst; }
void SysMemSet(void* block, int byte, size_t n) {
  if (n) memset(block, byte, n);
}

// The C comparison functions promise only the sign of their result, so it is reduced to -1, 0 or 1
// here.
static int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int SysMemCompare(const void* a, const void* b, size_t n) { return n ? Sign(memcmp(a, b, n)) : 0; }

size_t SysStrLen(const char* s) { return strlen(s); }
char* SysStrCpy(char* dst, const char* src) { return strcpy(dst, src); }
int SysStrCmp(const char* a, const char* b) { return Sign(strcmp(a, b)); }
int SysStrNCmp(const char* a, const char* b, size_t n) { return Sign(strncmp(a, b, n)); }
char* SysStrChr(const char* s, int c) { return const_cast<char*>(strchr(s, c)); }
char* SysStrStr(const char* h, const char* n) { return const_cast<char*>(strstr(h, n)); }

// strtoll saturates at the long long range and the clamp narrows that to int, so "99999999999"
// gives INT_MAX. Null or a text without leading digits gives 0.
int SysAtoi(const char* s) {
  if (!s) return 0;
  errno = 0;
  long long v = strtoll(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* SysBase64Encode(const void* bytes, size_t n) {
  if (!bytes) return nullptr;
  // Rounds up without computing n + 2, which could wrap: n = 4 gives 1 + 1 = 2 groups, hence 8
  // characters and the terminator.
  size_t groups = n / 3 + (n % 3 ? 1 : 0);
  if (groups > (SIZE_MAX - 1) / 4) return nullptr;
  char* out = (char*)SysMalloc(groups * 4 + 1);
  if (!out) return nullptr;
  const uint8_t* p = (const uint8_t*)bytes;
  char* o = out;
  for (size_t i = 0; i < n; i += 3) {
    size_t left = n - i;
    // Up to three bytes are packed from the top of a 24-bit value and cut into four 6-bit indexes.
    // A lone "M" (0x4D) gives 0x4D0000, indexes 19 and 16, and so "TQ==".
    uint32_t v = (uint32_t)p[i] << 16;
    if (left > 1) v |= (uint32_t)p[i + 1] << 8;
    if (left > 2) v |= p[i + 2];
    *o++ = kB64[(v >> 18) & 63];
    *o++ = kB64[(v >> 12) & 63];
    *o++ = left > 1 ? kB64[(v >> 6) & 63] : '=';
    *o++ = left > 2 ? kB64[v & 63] : '=';
  }
  *o = 0;
  return out;
}

// "=" has no case of its own and falls through to 0, which is how the decoder gets past padding.
static uint32_t B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return (uint32_t)(c - 'A');
  if (c >= 'a' && c <= 'z') return (uint32_t)(c - 'a' + 26);
  if (c >= '0' && c <= '9') return (uint32_t)(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

int SysBase64Decode(const char* text, size_t length, uint8_t* out, size_t capacity, bool strip) {
  if (!text && length) return -1;
  size_t written = 0;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    // Each group needs room for three whole bytes, padded or not: "TQ==" fails with a capacity of
    // 1 although it carries one byte of data.
    if (written + 3 > capacity || written + 3 > (size_t)INT_MAX) return -1;
    uint32_t v =
        B64Value(text[i]) << 18 | B64Value(text[i + 1]) << 12 | B64Value(text[i + 2]) << 6 | B64Value(text[i + 3]);
    out[written++] = (uint8_t)(v >> 16);
    out[written++] = (uint8_t)(v >> 8);
    out[written++] = (uint8_t)v;
  }
  // "TQ==" decodes to 4D 00 00. With strip the result is 1, without it 3; the dropped bytes stay
  // in the buffer, only the count shrinks.
  if (strip)
    while (written > 0 && out[written - 1] == 0) --written;
  return (int)written;
}

void SysStoreBE16(uint8_t* b, uint16_t v) {
  if (!b) return;
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}
void SysStoreBE32(uint8_t* b, uint32_t v) {
  if (!b) return;
  // The top byte goes first: 0x01020304 is stored as 01 02 03 04, with shifts of 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i) b[i] = (uint8_t)(v >> (24 - 8 * i));
}
void SysStoreBE64(uint8_t* b, uint64_t v) {
  if (!b) return;
  for (int i = 0; i < 8; ++i) b[i] = (uint8_t)(v >> (56 - 8 * i));
}
uint16_t SysLoadBE16(const uint8_t* b) { return b ? (uint16_t)(b[0] << 8 | b[1]) : 0; }
uint32_t SysLoadBE32(const uint8_t* b) {
  if (!b) return 0;
  // The casts matter: a uint8_t is promoted to a signed int, and a first byte of 0x80 or more
  // shifted by 24 would not fit in it.
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
uint64_t SysLoadBE64(const uint8_t* b) {
  if (!b) return 0;
  return (uint64_t)SysLoadBE32(b) << 32 | SysLoadBE32(b + 4);
}

void SysSocketSetZero(SysSocketSet* set) {
  if (set) set->count = 0;
}
bool SysSocketSetAdd(SysSocketSet* set, SysSocket s) {
  if (!set || s < 0) return false;
  // Adding a member again succeeds without using a slot, even when the set is full.
  if (SysSocketSetHas(set, s)) return true;
  if (set->count >= SYS_SOCKET_SET_MAX) return false;
  set->sockets[set->count++] = s;
  return true;
}
bool SysSocketSetHas(const SysSocketSet* set, SysSocket s) {
  if (!set) return false;
  for (uint32_t i = 0; i < set->count && i < SYS_SOCKET_SET_MAX; ++i)
    if (set->sockets[i] == s) return true;
  return false;
}

// ---- pieces shared by the back ends --------------------------------------
#include "syslayer_internal.h"

#if !defined(LUMIVEX_WIN32)
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <map>
#include <vector>

namespace syslayer {

bool ParseDottedIPv4(const char* text, uint32_t* out) {
  if (!text) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (uint32_t)(*p++ - '0');
      // Tested after each digit, so n cannot overflow however long the run of digits is.
      if (++digits > 3 || n > 255) return false;
    }
    value = value << 8 | n;
    if (part < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  if (*p != 0) return false;
  *out = value;
  return true;
}

void FormatDottedIPv4(uint32_t v, char* out) {
  char* o = out;
  for (int part = 0; part < 4; ++part) {
    unsigned n = (v >> (24 - 8 * part)) & 255;
    char digits[3];
    int k = 0;
    // Digits come out lowest first and are then copied backwards. The body runs at least once, so
    // that a part of 0 still prints "0".
    do {
      digits[k++] = (char)('0' + n % 10);
      n /= 10;
    } while (n);
    while (k) *o++ = digits[--k];
    if (part < 3) *o++ = '.';
  }
  *o = 0;
}

namespace {
struct SocketEntry {
  // Operations now in progress on the socket. While it is above 0 the entry stays in the map and
  // the handle stays open.
  int uses = 0;
  // Set once and never cleared; from then on SocketAcquire refuses the socket.
  bool closing = false;
  bool nonBlocking = false;
};
struct Registry {
  SysMutex lock = SysMutexCreate();
  std::map<SysSocket, SocketEntry> entries;
};
Registry& TheRegistry() {
  static Registry* r = new Registry;  // lives for the process: sockets may outlive statics
  return *r;
}

// Runs f on the socket's entry (null when the socket is unknown) under the
// registry's lock and returns what f returns.
template <typename F>
auto WithEntry(SysSocket s, F f) -> decltype(f(nullptr)) {
  Registry& r = TheRegistry();
  SysMutexLock(r.lock);
  auto it = r.entries.find(s);
  // f runs with the lock held, so it must be short and must not keep the entry pointer. It also
  // has to return a value, since the result is stored before the unlock.
  auto result = f(it == r.entries.end() ? nullptr : &it->second);
  SysMutexUnlock(r.lock);
  return result;
}
}  // namespace

void SocketRegistered(SysSocket s) {
  Registry& r = TheRegistry();
  SysMutexLock(r.lock);
  // Starts from a fresh entry, because the system may hand out the number of a socket that was
  // closed earlier.
  r.entries[s] = SocketEntry();
  SysMutexUnlock(r.lock);
}

bool SocketAcquire(SysSocket s) {
  return WithEntry(s, [](SocketEntry* e) {
    if (!e || e->closing) return false;
    ++e->uses;
    return true;
  });
}

void SocketRelease(SysSocket s) {
  Registry& r = TheRegistry();
  bool closeNow = false;
  SysMutexLock(r.lock);
  auto it = r.entries.find(s);
  if (it != r.entries.end()) {
    --it->second.uses;
    // The last user after a close releases the handle. The entry goes first, while the number is
    // still taken; erasing it after PlatformClose could remove the entry of a new socket with the
    // same number.
    if (it->second.closing && it->second.uses == 0) {
      r.entries.erase(it);
      closeNow = true;
    }
  }
  SysMutexUnlock(r.lock);
  if (closeNow) PlatformClose(s);
}

bool SocketIsClosing(SysSocket s) {
  // An unknown socket counts as closing, so a caller that lost its entry sees a failure.
  return WithEntry(s, [](SocketEntry* e) { return !e || e->closing; });
}

void SocketSetNonBlocking(SysSocket s) {
  WithEntry(s, [](SocketEntry* e) {
    if (e) e->nonBlocking = true;
    return e != nullptr;
  });
}

bool SocketIsNonBlocking(SysSocket s) {
  return WithEntry(s, [](SocketEntry* e) { return e && e->nonBlocking; });
}

int SocketMarkClosing(SysSocket s) {
  Registry& r = TheRegistry();
  SysMutexLock(r.lock);
  auto it = r.entries.find(s);
  // Only the first close gets through; a second one returns -1 and cannot release the handle
  // twice.
  if (it == r.entries.end() || it->second.closing) {
    SysMutexUnlock(r.lock);
    return -1;
  }
  it->second.closing = true;
  bool closeNow = it->second.uses == 0;
  if (closeNow) r.entries.erase(it);
  // Shut down under the lock: the handle cannot be released and reused
  // before the shutdown reaches it.
  PlatformShutdown(s);
  SysMutexUnlock(r.lock);
  // With uses outstanding the result is 0 at once, and SocketRelease does the real close later.
  return closeNow ? PlatformClose(s) : 0;
}

int FinishUse(SysSocket s, int result) {
  // Bytes already transferred (result above 0) are still reported. The test must come before
  // SocketRelease, which may erase the entry and free the number for reuse.
  if (result <= 0 && SocketIsClosing(s)) result = SYS_SOCK_ERROR;
  SocketRelease(s);
  return result;
}

bool ResolveIPv4(const char* host, uint32_t* hostOrder) {
  if (!host) return false;
  bool name = (host[0] >= 'a' && host[0] <= 'z') || (host[0] >= 'A' && host[0] <= 'Z');
  if (!name) return ParseDottedIPv4(host, hostOrder) && *hostOrder != 0xFFFFFFFFu;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  // The hints limit the answer to AF_INET, which is what makes the cast of ai_addr to sockaddr_in
  // valid.
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  *hostOrder = ntohl(((struct sockaddr_in*)res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return true;
}

void MakeAddr(uint32_t hostOrder, uint16_t port, struct sockaddr_in* out) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  out->sin_addr.s_addr = htonl(hostOrder);
}

static void ReleaseAll(const std::vector<SysSocket>& held) {
  for (SysSocket h : held) SocketRelease(h);
}

// Returns the number of ready members, 0 on time-out or SYS_SOCK_ERROR. On an error the sets are
// left as they were passed in.
int RunSelect(SysSocketSet* rd, SysSocketSet* wr, SysSocketSet* ex, const SysTimeout* timeout, SelectWait* wait) {
  SysSocketSet* const sets[3] = {rd, wr, ex};
  for (int k = 0; k < 3; ++k)
    if (sets[k] && sets[k]->count > SYS_SOCKET_SET_MAX) return SYS_SOCK_ERROR;
  if (timeout && (timeout->seconds < 0 || timeout->microseconds < 0)) return SYS_SOCK_ERROR;
  std::vector<SysSocket> held;
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    for (uint32_t i = 0; i < sets[k]->count; ++i) {
      SysSocket s = sets[k]->sockets[i];
      bool seen = false;
      // A socket may be in several sets but is held once, so that ReleaseAll gives back exactly
      // the uses that were taken.
      for (SysSocket h : held) seen = seen || h == s;
      if (seen) continue;
      if (!SocketAcquire(s)) {
        // One unknown or closing member fails the whole call, and the uses taken so far must be
        // returned or those sockets could never be released.
        ReleaseAll(held);
        return SYS_SOCK_ERROR;
      }
      held.push_back(s);
    }
  }
  int64_t limitMs = -1;
  // Microseconds round up, so a short wait does not become a busy poll: 1 s and 500 us gives 1001
  // ms. -1 stands for no limit.
  if (timeout) limitMs = (int64_t)timeout->seconds * 1000 + (timeout->microseconds + 999) / 1000;
  if (held.empty()) {
    // With no members nothing could ever end an unlimited wait, so it is refused; a limited one is
    // just a sleep.
    if (limitMs < 0) return SYS_SOCK_ERROR;
    SysSleep((uint32_t)limitMs);
    return 0;
  }
  wait->Prepare(sets);
  uint64_t start = SysGetTickMs();
  int r;
  bool closed = false;
  for (;;) {
    // Recomputed from the start time on each round, so early returns do not stretch the wait. A
    // limit of 250 ms runs as slices of about 100, 100 and 50.
    int64_t left = limitMs < 0 ? -1 : limitMs - (int64_t)(SysGetTickMs() - start);
    if (limitMs >= 0 && left < 0) left = 0;
    uint32_t slice = (left < 0 || left > (int64_t)kSelectSliceMs) ? kSelectSliceMs : (uint32_t)left;
    r = wait->Slice(slice);
    // The held uses keep the entries alive, so this sees a close made by another thread during the
    // slice. It is tested before r, and a close wins over readiness.
    for (SysSocket h : held) closed = closed || SocketIsClosing(h);
    if (closed || r != 0) break;
    // Tested after the slice, so a limit of 0 still polls once.
    if (limitMs >= 0 && SysGetTickMs() - start >= (uint64_t)limitMs) break;
  }
  int result = (closed || r < 0) ? SYS_SOCK_ERROR : wait->Collect(sets);
  // Comes after Collect, because dropping the last use of a closed member releases its handle.
  ReleaseAll(held);
  return result;
}

}  // namespace syslayer

using namespace syslayer;

int SysSocketBind(SysSocket s, uint16_t port) {
  if (!SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in a;
  MakeAddr(INADDR_ANY, port, &a);
  int r = bind(s, (struct sockaddr*)&a, sizeof a) == 0 ? 0 : SYS_SOCK_ERROR;
  SocketRelease(s);
  return r;
}

int SysSocketClose(SysSocket s) { return SocketMarkClosing(s); }

// Semaphores are built from the mutex and condition variable on both back
// ends: the same cap everywhere, and no kernel object per wait under Wine.
struct SysSemImpl {
  SysMutex mutex;
  SysCond cond;
  // Read and changed only with mutex held; it stays between 0 and SYS_SEM_MAX.
  uint32_t count;
};

SysSem SysSemCreate(uint32_t initialCount) {
  if (initialCount > SYS_SEM_MAX) return nullptr;
  SysSem s = (SysSem)SysMalloc(sizeof(SysSemImpl));
  if (!s) return nullptr;
  s->mutex = SysMutexCreate();
  s->cond = SysCondCreate();
  s->count = initialCount;
  // Either half may have failed, so only what was created is taken down.
  if (!s->mutex || !s->cond) {
    if (s->mutex) SysMutexClose(s->mutex);
    if (s->cond) SysCondDestroy(s->cond);
    SysFree(s);
    return nullptr;
  }
  return s;
}

// No thread may still be waiting on or posting to the semaphore, since its mutex, condition and
// memory all go here.
void SysSemClose(SysSem s) {
  if (!s) return;
  SysCondDestroy(s->cond);
  SysMutexClose(s->mutex);
  SysFree(s);
}

bool SysSemWait(SysSem s) {
  if (!s || !SysMutexLock(s->mutex)) return false;
  // A loop, because a wake may be spurious or another thread may have taken the count before this
  // one got the mutex back.
  while (s->count == 0)
    if (!SysCondWait(s->cond, s->mutex)) {
      SysMutexUnlock(s->mutex);
      return false;
    }
  --s->count;
  SysMutexUnlock(s->mutex);
  return true;
}

bool SysSemPost(SysSem s) {
  if (!s || !SysMutexLock(s->mutex)) return false;
  // At the maximum the count is left alone and nobody is signalled.
  bool ok = s->count < SYS_SEM_MAX;
  if (ok) {
    ++s->count;
    SysCondSignal(s->cond);
  }
  SysMutexUnlock(s->mutex);
  return ok;
}
