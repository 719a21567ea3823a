// SysLayer on Win32 (the Windows programs). Locks are critical sections and
// condition variables, never kernel mutexes: under Wine every kernel-object
// call is a round trip to the wineserver.
#include "syslayer.h"
#include "syslayer_internal.h"

#include <string.h>

#include <new>

using namespace syslayer;

// ---- files ---------------------------------------------------------------
struct SysFileImpl {
  HANDLE h;
  bool append;
};

// The mode picks access and disposition together: create empties an existing file, append keeps it
// or makes a new one, and the other two modes need the file to exist. An unknown mode returns
// before disposition is ever read.
SysFile SysFileOpen(const char* path, int mode) {
  DWORD access = GENERIC_READ | GENERIC_WRITE, disposition;
  switch (mode) {
    case SYS_FILE_READ:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case SYS_FILE_READWRITE:
      disposition = OPEN_EXISTING;
      break;
    case SYS_FILE_CREATE:
      disposition = CREATE_ALWAYS;
      break;
    case SYS_FILE_APPEND:
      disposition = OPEN_ALWAYS;
      break;
    default:
      return nullptr;
  }
  if (!path) return nullptr;
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  SysFile f = new (std::nothrow) SysFileImpl{h, mode == SYS_FILE_APPEND};
  // Without its wrapper nothing could close the handle later, so it is closed here.
  if (!f) CloseHandle(h);
  return f;
}

// The wrapper is freed even when CloseHandle reports failure, so f must not be used again whatever
// the result.
bool SysFileClose(SysFile f) {
  if (!f) return false;
  bool ok = CloseHandle(f->h) != 0;
  delete f;
  return ok;
}

size_t SysFileRead(SysFile f, void* buffer, size_t n) {
  if (!f || !buffer) return 0;
  size_t total = 0;
  while (total < n) {
    // ReadFile takes a 32-bit count, so large requests go in pieces of at most 0x40000000 bytes. A
    // plain cast would turn 0x140000000 into 0x40000000 and silently shorten the request.
    DWORD want = (DWORD)((n - total) > 0x40000000u ? 0x40000000u : (n - total)), got = 0;
    // A failure and the end of the file both end the loop, and the caller gets the bytes read so
    // far. A short count therefore does not tell the two apart.
    if (!ReadFile(f->h, (char*)buffer + total, want, &got, nullptr) || got == 0) break;
    total += got;
  }
  return total;
}

size_t SysFileWrite(SysFile f, const void* data, size_t n) {
  if (!f || !data) return 0;
  // Append moves to the end on each call, so an earlier SysFileSeek or SysFileRead on the same
  // handle does not decide where the data lands.
  if (f->append) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(f->h, zero, nullptr, FILE_END)) return 0;
  }
  size_t total = 0;
  while (total < n) {
    DWORD want = (DWORD)((n - total) > 0x40000000u ? 0x40000000u : (n - total)), put = 0;
    if (!WriteFile(f->h, (const char*)data + total, want, &put, nullptr) || put == 0) break;
    total += put;
  }
  return total;
}

int SysFileSeek(SysFile f, int64_t offset, int origin) {
  if (!f) return -1;
  DWORD method;
  switch (origin) {
    case SYS_SEEK_START:
      method = FILE_BEGIN;
      break;
    case SYS_SEEK_END:
      method = FILE_END;
      break;
    case SYS_SEEK_CURRENT:
      method = FILE_CURRENT;
      break;
    default:
      return -1;
  }
  LARGE_INTEGER d;
  d.QuadPart = offset;
  return SetFilePointerEx(f->h, d, nullptr, method) ? 0 : -1;
}

int64_t SysFileSize(SysFile f) {
  if (!f) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f->h, &size)) return -1;
  return (int64_t)size.QuadPart;
}

// ---- sockets -------------------------------------------------------------
namespace syslayer {
void PlatformShutdown(SysSocket s) { shutdown((SOCKET)s, SD_BOTH); }
int PlatformClose(SysSocket s) { return closesocket((SOCKET)s) == 0 ? 0 : SYS_SOCK_ERROR; }
}  // namespace syslayer

static BOOL CALLBACK StartWinsock(PINIT_ONCE, PVOID, PVOID*) {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);  // counted by Winsock; the program's own start is kept
  return TRUE;
}

// Every thread's first socket waits here until the start has finished: the
// engines of a fleet open their cameras at once, and a socket made while
// another thread was still inside WSAStartup was refused.
static void StartWinsockOnce() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(&once, StartWinsock, nullptr, nullptr);
}

static int MapError(int e) {
  if (e == WSAEWOULDBLOCK) return SYS_SOCK_WOULD_BLOCK;
  if (e == WSAEINPROGRESS) return SYS_SOCK_IN_PROGRESS;
  return SYS_SOCK_ERROR;
}

SysSocket SysSocketCreate(bool udp) {
  StartWinsockOnce();
  SOCKET s = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, udp ? IPPROTO_UDP : IPPROTO_TCP);
  if (s == INVALID_SOCKET) return SYS_INVALID_SOCKET;
  // SOCKET is unsigned and pointer-sized, while the numbers handed out stay within 0 to
  // 0x7FFFFFFF. A larger handle is closed before the refusal, as the caller gets no number to
  // close it with.
  if (s > 0x7FFFFFFF) {
    closesocket(s);
    return SYS_INVALID_SOCKET;
  }
  SocketRegistered((SysSocket)s);
  return (SysSocket)s;
}

int SysSocketConnect(SysSocket s, const char* host, uint16_t port, bool nonBlocking) {
  StartWinsockOnce();  // a name is resolved before the socket is looked at
  uint32_t ip;
  if (!ResolveIPv4(host, &ip)) return SYS_SOCK_ERROR;
  if (!SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in a;
  MakeAddr(ip, port, &a);
  if (nonBlocking) {
    u_long on = 1;
    // The socket must be non-blocking before connect, or the connect itself would block. From the
    // acquire on, every return passes its result through FinishUse; a new exit must do the same.
    if (ioctlsocket((SOCKET)s, FIONBIO, &on) != 0) return FinishUse(s, SYS_SOCK_ERROR);
    // WaitReadable asks for this mark; without it a receive on this socket would sit in the select
    // instead of returning at once.
    SocketSetNonBlocking(s);
    // An immediate success is also reported as in progress, so a non-blocking caller has one path:
    // wait until the socket is writable. Zero comes back only from a blocking connect.
    if (connect((SOCKET)s, (struct sockaddr*)&a, sizeof a) == 0) return FinishUse(s, SYS_SOCK_IN_PROGRESS);
    int e = WSAGetLastError();
    // Winsock reports a pending connect as WSAEWOULDBLOCK, which MapError would turn into
    // SYS_SOCK_WOULD_BLOCK, so the codes are mapped here instead.
    return FinishUse(s, (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) ? SYS_SOCK_IN_PROGRESS : SYS_SOCK_ERROR);
  }
  return FinishUse(s, connect((SOCKET)s, (struct sockaddr*)&a, sizeof a) == 0 ? 0 : SYS_SOCK_ERROR);
}

int SysSocketSetMulticastTtl(SysSocket s, int ttl) {
  // The range is tested before the acquire, so a refused value such as 256 leaves no use to
  // release.
  if (ttl < 0 || ttl > 255 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  DWORD v = (DWORD)ttl;
  int r = setsockopt((SOCKET)s, IPPROTO_IP, IP_MULTICAST_TTL, (const char*)&v, sizeof v) == 0 ? 0 : SYS_SOCK_ERROR;
  SocketRelease(s);
  return r;
}

// Wine does not wake a blocking receive when the socket is shut down, so a
// blocking socket first waits for data in the select, which notices a close.
static bool WaitReadable(SysSocket s) {
  if (SocketIsNonBlocking(s)) return true;
  SysSocketSet rd;
  SysSocketSetZero(&rd);
  SysSocketSetAdd(&rd, s);
  // The null timeout means no limit. A negative result, as when another thread closes the socket,
  // makes the receive fail without reaching recv.
  return SysSocketSelect(&rd, nullptr, nullptr, nullptr) >= 0;
}

int SysSocketRecv(SysSocket s, void* buffer, int n) {
  // The wait comes before the acquire, so this function holds no use of its own during a wait that
  // may never end. The acquire then checks the socket again, since it may have been closed in
  // between.
  if (n < 0 || !WaitReadable(s) || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  int r = recv((SOCKET)s, (char*)buffer, n, 0);
  // The error code is read as an argument, before FinishUse runs, so nothing done there can
  // overwrite it.
  return FinishUse(s, r == SOCKET_ERROR ? MapError(WSAGetLastError()) : r);
}

int SysSocketSend(SysSocket s, const void* data, int n) {
  if (n < 0 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  int r = send((SOCKET)s, (const char*)data, n, 0);
  return FinishUse(s, r == SOCKET_ERROR ? MapError(WSAGetLastError()) : r);
}

int SysSocketRecvFrom(SysSocket s, void* buffer, int n, char* sender) {
  if (n < 0 || !WaitReadable(s) || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in from;
  memset(&from, 0, sizeof from);
  int len = sizeof from;
  int r = recvfrom((SOCKET)s, (char*)buffer, n, 0, (struct sockaddr*)&from, &len);
  // Written only on success, so a failed receive leaves sender untouched. The longest address
  // takes 15 characters and a terminator, hence a buffer of 16.
  if (r != SOCKET_ERROR && sender) FormatDottedIPv4(ntohl(from.sin_addr.s_addr), sender);
  return FinishUse(s, r == SOCKET_ERROR ? MapError(WSAGetLastError()) : r);
}

int SysSocketSendTo(SysSocket s, const void* data, int n, const char* dottedIp, uint16_t port) {
  uint32_t ip;
  // Only a dotted address is accepted; unlike SysSocketConnect, no name is resolved. The checks
  // that need no socket come first, so a refusal such as "127.0.0" holds nothing.
  if (n < 0 || !ParseDottedIPv4(dottedIp, &ip) || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in a;
  MakeAddr(ip, port, &a);
  int r = sendto((SOCKET)s, (const char*)data, n, 0, (struct sockaddr*)&a, sizeof a);
  return FinishUse(s, r == SOCKET_ERROR ? MapError(WSAGetLastError()) : r);
}

namespace {

// The wait of a select on Win32: the system select over fd_sets rebuilt
// for each slice, since select rewrites them.
class WinsockWait : public SelectWait {
 public:
  // Only the pointers are kept, so the sets must stay alive and unchanged through the slices until
  // Collect has read them.
  void Prepare(SysSocketSet* const sets[3]) override {
    for (int k = 0; k < 3; ++k) sets_[k] = sets[k];
  }

  int Slice(uint32_t ms) override {
    for (int k = 0; k < 3; ++k) {
      FD_ZERO(&fs_[k]);
      if (sets_[k])
        for (uint32_t i = 0; i < sets_[k]->count; ++i) FD_SET((SOCKET)sets_[k]->sockets[i], &fs_[k]);
    }
    struct timeval tv;
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
    tv.tv_sec = (long)(ms / 1000);
    tv.tv_usec = (long)(ms % 1000) * 1000;
    int r = select(0, sets_[0] ? &fs_[0] : nullptr, sets_[1] ? &fs_[1] : nullptr, sets_[2] ? &fs_[2] : nullptr, &tv);
    return r == SOCKET_ERROR ? -1 : r;
  }

  // Reads what the last Slice left in fs_, so it must get the same sets as Prepare. Each set
  // shrinks to its ready members in their old order, and a socket ready in two sets counts twice.
  int Collect(SysSocketSet* const sets[3]) override {
    int ready = 0;
    for (int k = 0; k < 3; ++k) {
      if (!sets[k]) continue;
      // Built aside because the loop is still reading the set that the result replaces.
      SysSocketSet out;
      out.count = 0;
      for (uint32_t i = 0; i < sets[k]->count; ++i)
        if (FD_ISSET((SOCKET)sets[k]->sockets[i], &fs_[k])) out.sockets[out.count++] = sets[k]->sockets[i];
      *sets[k] = out;
      ready += (int)out.count;
    }
    return ready;
  }

 private:
  SysSocketSet* sets_[3] = {nullptr, nullptr, nullptr};
  fd_set fs_[3];
};

}  // namespace

int SysSocketSelect(SysSocketSet* rd, SysSocketSet* wr, SysSocketSet* ex, const SysTimeout* timeout) {
  WinsockWait wait;
  return RunSelect(rd, wr, ex, timeout, &wait);
}

// ---- clock ---------------------------------------------------------------
uint64_t SysGetTickMs(void) {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  // With a frequency of 10000000, a counter of 25000000 gives 2 * 1000 from the whole seconds plus
  // 5000000 * 1000 / 10000000 = 500 from the rest, so 2500.
  uint64_t counter = (uint64_t)c.QuadPart, freq = (uint64_t)f.QuadPart;
  // Multiply before dividing (millisecond resolution), split so the product
  // cannot overflow.
  return counter / freq * 1000u + counter % freq * 1000u / freq;
}

int64_t SysTime(void) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The high half is widened before the shift, which would not fit in 32 bits. FILETIME counts 100
  // ns steps from 1601; the division gives seconds, and the subtraction moves the start to 1970.
  uint64_t t = (uint64_t)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
  return (int64_t)(t / 10000000u) - 11644473600LL;
}

void SysSleep(uint32_t ms) { Sleep(ms); }

// ---- mutex and condition -------------------------------------------------
// A critical section is recursive like the Win32 mutex; the owner and depth
// are tracked so that an unlock by a thread that does not hold it fails as
// it does on POSIX instead of corrupting the section. A critical section
// cannot report an owner that ended while holding it.
struct SysMutexImpl {
  CRITICAL_SECTION cs;
  // Zero when nobody holds the mutex. SysMutexUnlock reads it without the section, which works
  // because a thread finds its own id here only while it is the holder.
  volatile DWORD owner;
  int depth;
};

SysMutex SysMutexCreate(void) {
  SysMutex m = new (std::nothrow) SysMutexImpl;
  if (!m) return nullptr;
  InitializeCriticalSection(&m->cs);
  m->owner = 0;
  m->depth = 0;
  return m;
}

// No thread may hold the mutex or wait for it at this point.
void SysMutexClose(SysMutex m) {
  if (!m) return;
  DeleteCriticalSection(&m->cs);
  delete m;
}

bool SysMutexLock(SysMutex m) {
  if (!m) return false;
  EnterCriticalSection(&m->cs);
  m->owner = GetCurrentThreadId();
  ++m->depth;
  return true;
}

bool SysMutexUnlock(SysMutex m) {
  if (!m || m->owner != GetCurrentThreadId() || m->depth <= 0) return false;
  // Cleared before leaving, because afterwards another thread may already have stored its own id.
  // After two locks the first unlock takes depth from 2 to 1 and keeps the owner.
  if (--m->depth == 0) m->owner = 0;
  LeaveCriticalSection(&m->cs);
  return true;
}

struct SysCondImpl {
  CONDITION_VARIABLE cv;
};

SysCond SysCondCreate(void) {
  SysCond c = new (std::nothrow) SysCondImpl;
  if (!c) return nullptr;
  InitializeConditionVariable(&c->cv);
  return c;
}

void SysCondDestroy(SysCond c) { delete c; }

bool SysCondWait(SysCond c, SysMutex m) {
  // The depth must be exactly 1: the sleep gives up a single level, so a mutex locked twice would
  // stay held and shut out the thread that should signal.
  if (!c || !m || m->owner != GetCurrentThreadId() || m->depth != 1) return false;
  // Other threads lock the mutex during the sleep and need to find it unowned. The sleep returns
  // with the section held again, so the fields are then restored. Wakes can be spurious, so
  // callers recheck their condition in a loop.
  m->owner = 0;
  m->depth = 0;
  BOOL ok = SleepConditionVariableCS(&c->cv, &m->cs, INFINITE);
  m->owner = GetCurrentThreadId();
  m->depth = 1;
  return ok != 0;
}

// Wakes one waiter at most; a signal with nobody waiting is not remembered.
void SysCondSignal(SysCond c) {
  if (c) WakeConditionVariable(&c->cv);
}

// ---- threads -------------------------------------------------------------
struct SysThreadImpl {
  HANDLE h;
  SysThreadFunc func;
  void* param;
  LONG refs;  // the handle and the running thread
};

static void DropRef(SysThread t) {
  if (InterlockedDecrement(&t->refs) == 0) delete t;
}

static DWORD WINAPI ThreadMain(LPVOID arg) {
  SysThread t = (SysThread)arg;
  // The running thread's own reference keeps t alive here even if SysThreadClose has already been
  // called.
  t->func(t->param);
  DropRef(t);
  return 0;
}

bool SysThreadCreate(SysThread* out, SysThreadFunc func, void* param, int priorityClass) {
  if (!out) return false;
  *out = nullptr;
  if (!func || priorityClass < 0 || priorityClass > 8) return false;
  SysThread t = new (std::nothrow) SysThreadImpl;
  if (!t) return false;
  t->func = func;
  t->param = param;
  t->refs = 2;
  // Starts suspended so that the priority is set before func runs.
  t->h = CreateThread(nullptr, 0, ThreadMain, t, CREATE_SUSPENDED, nullptr);
  if (!t->h) {
    delete t;
    return false;
  }
  // Classes 0 to 2 are time critical, 3 and 4 highest, and 5 to 8 normal.
  int prio = priorityClass <= 2   ? THREAD_PRIORITY_TIME_CRITICAL
             : priorityClass <= 4 ? THREAD_PRIORITY_HIGHEST
                                  : THREAD_PRIORITY_NORMAL;
  // Advisory, as on POSIX: a refused raise leaves the thread at normal.
  SetThreadPriority(t->h, prio);
  if (ResumeThread(t->h) == (DWORD)-1) {
    TerminateThread(t->h, 0);
    CloseHandle(t->h);
    // Deleted directly rather than through DropRef: the thread never ran, so it will never drop
    // its own reference.
    delete t;
    return false;
  }
  *out = t;
  // Stored after the resume, so func may run before the caller's variable is set and must not rely
  // on it.
  return true;
}

bool SysThreadWait(SysThread t, uint32_t timeoutMs) {
  if (!t) return false;
  // False covers both a timeout and a failed wait. The handle stays open either way, so the caller
  // can wait again and must still call SysThreadClose.
  return WaitForSingleObject(t->h, timeoutMs == SYS_WAIT_FOREVER ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

// Does not stop or wait for the thread; closing early detaches it, and whichever side drops the
// last reference frees t.
void SysThreadClose(SysThread t) {
  if (!t) return;
  CloseHandle(t->h);
  DropRef(t);
}
