// SysLayer on POSIX (the native build).
#include "syslayer.h"
#include "syslayer_internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <vector>

using namespace syslayer;

// ---- files ---------------------------------------------------------------
struct SysFileImpl {
  // Owned by the handle and closed by SysFileClose.
  FILE* f;
  int lastOp;  // 0 none, 1 read, 2 write: C streams need a seek between the two
};

SysFile SysFileOpen(const char* path, int mode) {
  const char* m;
  switch (mode) {
    case SYS_FILE_READ:
      m = "rb";
      break;
    case SYS_FILE_READWRITE:
      m = "rb+";
      break;
    case SYS_FILE_CREATE:
      m = "w+b";
      break;
    case SYS_FILE_APPEND:
      m = "a+b";
      break;
    // The modes are not flags to combine: SYS_FILE_READ | SYS_FILE_READWRITE is 3 and ends here.
    default:
      return nullptr;
  }
  if (!path) return nullptr;
  FILE* f = fopen(path, m);
  if (!f) return nullptr;
  SysFile file = new (std::nothrow) SysFileImpl{f, 0};
  // Without a handle nobody could close the stream, so it is closed before null is returned.
  if (!file) fclose(f);
  return file;
}

bool SysFileClose(SysFile file) {
  if (!file) return false;
  // fclose writes out buffered data, so false can mean that earlier writes were lost. The handle
  // is gone either way and must not be closed again.
  bool ok = fclose(file->f) == 0;
  delete file;
  return ok;
}

static void SwitchTo(SysFile file, int op) {
  // A seek by 0 from the current position satisfies the C rule without moving the file position.
  if (file->lastOp != 0 && file->lastOp != op) fseeko(file->f, 0, SEEK_CUR);
  file->lastOp = op;
}

size_t SysFileRead(SysFile file, void* buffer, size_t n) {
  if (!file || !buffer || !n) return 0;
  SwitchTo(file, 1);
  return fread(buffer, 1, n, file->f);
}

size_t SysFileWrite(SysFile file, const void* data, size_t n) {
  if (!file || !data || !n) return 0;
  SwitchTo(file, 2);
  return fwrite(data, 1, n, file->f);
}

int SysFileSeek(SysFile file, int64_t offset, int origin) {
  if (!file) return -1;
  int whence;
  // The numbers differ from C's, so they are translated: here 1 is the end and 2 the current
  // position.
  switch (origin) {
    case SYS_SEEK_START:
      whence = SEEK_SET;
      break;
    case SYS_SEEK_END:
      whence = SEEK_END;
      break;
    case SYS_SEEK_CURRENT:
      whence = SEEK_CUR;
      break;
    default:
      return -1;
  }
  // The seek below already separates reads from writes, so the next transfer needs no extra one.
  file->lastOp = 0;
  return fseeko(file->f, (off_t)offset, whence) == 0 ? 0 : -1;
}

int64_t SysFileSize(SysFile file) {
  if (!file) return -1;
  // Pushes buffered writes to the file, so that the end found below includes them.
  fflush(file->f);
  off_t pos = ftello(file->f);
  // The size is found by seeking to the end and back; a stream that cannot tell its position, such
  // as a pipe, gives -1.
  if (pos < 0 || fseeko(file->f, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(file->f);
  fseeko(file->f, pos, SEEK_SET);
  file->lastOp = 0;
  return end < 0 ? -1 : (int64_t)end;
}

// ---- sockets -------------------------------------------------------------
namespace syslayer {
// Ends the connection but keeps the descriptor number taken, so threads still inside a call do not
// end up on another socket. A failure, for instance on an unconnected socket, is ignored.
void PlatformShutdown(SysSocket s) { shutdown(s, SHUT_RDWR); }
int PlatformClose(SysSocket s) { return close(s) == 0 ? 0 : SYS_SOCK_ERROR; }
}  // namespace syslayer

// Takes the errno of a failed call; whatever is neither "try again" nor "in progress" becomes
// SYS_SOCK_ERROR.
static int MapError(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK) return SYS_SOCK_WOULD_BLOCK;
  if (e == EINPROGRESS) return SYS_SOCK_IN_PROGRESS;
  return SYS_SOCK_ERROR;
}

SysSocket SysSocketCreate(bool udp) {
  // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
  int s = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (s < 0) return SYS_INVALID_SOCKET;
  // Must happen before the number is handed out, as SocketAcquire refuses sockets it does not
  // know.
  SocketRegistered(s);
  return s;
}

int SysSocketConnect(SysSocket s, const char* host, uint16_t port, bool nonBlocking) {
  uint32_t ip;
  // Resolved before the use is taken: a name lookup can be slow, and a close during it then takes
  // effect at once and makes SocketAcquire fail.
  if (!ResolveIPv4(host, &ip)) return SYS_SOCK_ERROR;
  if (!SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in a;
  MakeAddr(ip, port, &a);
  if (nonBlocking) {
    // The current flags are read first so that only O_NONBLOCK is added to them.
    int fl = fcntl(s, F_GETFL);
    if (fl < 0 || fcntl(s, F_SETFL, fl | O_NONBLOCK) < 0) return FinishUse(s, SYS_SOCK_ERROR);
    // An interrupted connect carries on in the background, so EINTR means the same here as
    // EINPROGRESS.
    if (connect(s, (struct sockaddr*)&a, sizeof a) == 0 || errno == EINPROGRESS || errno == EINTR)
      return FinishUse(s, SYS_SOCK_IN_PROGRESS);
    return FinishUse(s, SYS_SOCK_ERROR);
  }
  if (connect(s, (struct sockaddr*)&a, sizeof a) == 0) return FinishUse(s, 0);
  if (errno != EINTR) return FinishUse(s, SYS_SOCK_ERROR);
  // Interrupted: the connection goes on in the background; wait for it.
  struct pollfd p = {s, POLLOUT, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
  int err = 0;
  socklen_t len = sizeof err;
  // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return FinishUse(s, SYS_SOCK_ERROR);
  return FinishUse(s, 0);
}

int SysSocketSetMulticastTtl(SysSocket s, int ttl) {
  // SocketAcquire is tested last, so a refused ttl leaves no use to give back.
  if (ttl < 0 || ttl > 255 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  unsigned char v = (unsigned char)ttl;
  int r = setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v) == 0 ? 0 : SYS_SOCK_ERROR;
  SocketRelease(s);
  return r;
}

int SysSocketRecv(SysSocket s, void* buffer, int n) {
  if (n < 0 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  ssize_t r;
  do r = recv(s, buffer, (size_t)n, 0);
  while (r < 0 && errno == EINTR);
  // MapError reads errno before FinishUse runs, whose locking and possible close could change it.
  // A 0 from the peer's close stays 0 unless this side closed the socket meanwhile.
  return FinishUse(s, r < 0 ? MapError(errno) : (int)r);
}

int SysSocketSend(SysSocket s, const void* data, int n) {
  if (n < 0 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  ssize_t r;
  // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
  // that would end the process. The count returned may be less than n.
  do r = send(s, data, (size_t)n, MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  return FinishUse(s, r < 0 ? MapError(errno) : (int)r);
}

int SysSocketRecvFrom(SysSocket s, void* buffer, int n, char* sender) {
  if (n < 0 || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in from;
  socklen_t len;
  ssize_t r;
  do {
    // recvfrom overwrites len with the size of the address it stored, so it is set again for each
    // retry.
    len = sizeof from;
    memset(&from, 0, sizeof from);
    r = recvfrom(s, buffer, (size_t)n, 0, (struct sockaddr*)&from, &len);
  } while (r < 0 && errno == EINTR);
  if (r >= 0 && sender) FormatDottedIPv4(ntohl(from.sin_addr.s_addr), sender);
  return FinishUse(s, r < 0 ? MapError(errno) : (int)r);
}

int SysSocketSendTo(SysSocket s, const void* data, int n, const char* dottedIp, uint16_t port) {
  uint32_t ip;
  // Only a dotted address is accepted; names are not resolved here. The use is taken last, so the
  // earlier refusals need no release.
  if (n < 0 || !ParseDottedIPv4(dottedIp, &ip) || !SocketAcquire(s)) return SYS_SOCK_ERROR;
  struct sockaddr_in a;
  MakeAddr(ip, port, &a);
  ssize_t r;
  do r = sendto(s, data, (size_t)n, MSG_NOSIGNAL, (struct sockaddr*)&a, sizeof a);
  while (r < 0 && errno == EINTR);
  return FinishUse(s, r < 0 ? MapError(errno) : (int)r);
}

namespace {

// The wait of a select on POSIX: one poll over the distinct members, each
// asking for what its sets want.
class PollWait : public SelectWait {
 public:
  void Prepare(SysSocketSet* const sets[3]) override {
    for (int k = 0; k < 3; ++k) {
      if (!sets[k]) continue;
      for (uint32_t i = 0; i < sets[k]->count; ++i) {
        SysSocket s = sets[k]->sockets[i];
        size_t j = 0;
        while (j < fds_.size() && fds_[j].fd != s) ++j;
        if (j == fds_.size()) fds_.push_back(pollfd{s, 0, 0});
        // A socket in both the read and the write set gets a single entry with POLLIN | POLLOUT.
        fds_[j].events |= (short)(k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI);
      }
    }
  }

  int Slice(uint32_t ms) override {
    int r = poll(fds_.data(), fds_.size(), (int)ms);
    // An interrupted poll counts as "nothing yet"; RunSelect then works out the time left and
    // calls again.
    return r < 0 && errno == EINTR ? 0 : r;
  }

  int Collect(SysSocketSet* const sets[3]) override {
    // Results are gathered apart, because the caller's exception set is still consulted in the
    // loop below.
    SysSocketSet out[3];
    for (int k = 0; k < 3; ++k) out[k].count = 0;
    for (const pollfd& p : fds_) {
      bool failedConnect = false;
      if ((p.events & POLLOUT) && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        int err = 0;
        socklen_t len = sizeof err;
        // poll marks a failed connect as writable too, so the pending socket error decides.
        // Reading SO_ERROR also clears it.
        if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) failedConnect = true;
      }
      // A hang-up or error counts as readable, since a receive will then return at once with the
      // end or the error.
      if ((p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR)) && !failedConnect)
        out[0].sockets[out[0].count++] = p.fd;
      if ((p.events & POLLOUT) && (p.revents & (POLLOUT | POLLERR | POLLHUP)) && !failedConnect)
        out[1].sockets[out[1].count++] = p.fd;
      if (sets[2] && SysSocketSetHas(sets[2], p.fd) && (failedConnect || (p.revents & POLLPRI)))
        out[2].sockets[out[2].count++] = p.fd;
    }
    int ready = 0;
    for (int k = 0; k < 3; ++k)
      if (sets[k]) {
        *sets[k] = out[k];
        // A socket ready in two sets counts twice, as with the system's select.
        ready += (int)out[k].count;
      }
    return ready;
  }

 private:
  // One entry per distinct member, filled by Prepare and reused by each Slice; Collect reads the
  // revents of the last poll.
  std::vector<struct pollfd> fds_;
};

}  // namespace

int SysSocketSelect(SysSocketSet* rd, SysSocketSet* wr, SysSocketSet* ex, const SysTimeout* timeout) {
  // A new object per call, since Prepare expects to start from an empty list.
  PollWait wait;
  return RunSelect(rd, wr, ex, timeout, &wait);
}

// ---- clock ---------------------------------------------------------------
uint64_t SysGetTickMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 345678901 ns gives 2000 + 345 = 2345; the rest of a millisecond is cut off.
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
int64_t SysTime(void) { return (int64_t)time(nullptr); }

void SysSleep(uint32_t ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep writes the remaining time back into ts, so the loop
  // sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// ---- mutex and condition -------------------------------------------------
// The owner is tracked so that an unlock by a thread that does not hold the
// mutex fails before it reaches the system, as on the Win32 back end.
struct SysMutexImpl {
  pthread_mutex_t m;
  // Atomic because SysMutexUnlock and SysCondWait read it before they know whether the caller
  // holds the mutex. 0 means no owner.
  std::atomic<pthread_t> owner;
  // How many times the owner has locked it; touched only by the thread that holds the mutex.
  int depth;
};

SysMutex SysMutexCreate(void) {
  SysMutex mx = new (std::nothrow) SysMutexImpl;
  if (!mx) return nullptr;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  // Robust, so that the end of an owner shows up as EOWNERDEAD in SysMutexLock instead of blocking
  // the next thread forever.
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&mx->m, &a);
  pthread_mutexattr_destroy(&a);
  if (rc != 0) {
    delete mx;
    return nullptr;
  }
  mx->owner.store(0);
  mx->depth = 0;
  return mx;
}

void SysMutexClose(SysMutex mx) {
  if (!mx) return;
  pthread_mutex_destroy(&mx->m);
  delete mx;
}

bool SysMutexLock(SysMutex mx) {
  if (!mx) return false;
  int rc = pthread_mutex_lock(&mx->m);
  if (rc == EOWNERDEAD) {
    // The owner ended while holding it: report the failure once, and leave
    // the mutex usable for the next lock.
    pthread_mutex_consistent(&mx->m);
    mx->owner.store(0);
    mx->depth = 0;
    pthread_mutex_unlock(&mx->m);
    return false;
  }
  if (rc != 0) return false;
  // Stored while the mutex is held; a recursive lock stores the same thread again and only depth
  // grows.
  mx->owner.store(pthread_self());
  ++mx->depth;
  return true;
}

bool SysMutexUnlock(SysMutex mx) {
  if (!mx || !pthread_equal(mx->owner.load(), pthread_self()) || mx->depth <= 0) return false;
  // The owner is cleared before the system unlock. Afterwards another thread may already have
  // stored itself, and clearing would wipe that out.
  if (--mx->depth == 0) mx->owner.store(0);
  return pthread_mutex_unlock(&mx->m) == 0;
}

struct SysCondImpl {
  pthread_cond_t c;
};

SysCond SysCondCreate(void) {
  SysCond c = new (std::nothrow) SysCondImpl;
  if (!c) return nullptr;
  if (pthread_cond_init(&c->c, nullptr) != 0) {
    delete c;
    return nullptr;
  }
  return c;
}

void SysCondDestroy(SysCond c) {
  if (!c) return;
  pthread_cond_destroy(&c->c);
  delete c;
}

bool SysCondWait(SysCond c, SysMutex mx) {
  // pthread_cond_wait gives up one level of a recursive mutex. At depth 2 it would stay locked
  // during the wait, and the signalling thread could never get in.
  if (!c || !mx || !pthread_equal(mx->owner.load(), pthread_self()) || mx->depth != 1) return false;
  // The wait releases the mutex, so the owner record is emptied first and restored once the wait
  // has taken the mutex again.
  mx->owner.store(0);
  mx->depth = 0;
  int rc = pthread_cond_wait(&c->c, &mx->m);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&mx->m);
  mx->owner.store(pthread_self());
  mx->depth = 1;
  return rc == 0 || rc == EOWNERDEAD;
}

void SysCondSignal(SysCond c) {
  if (c) pthread_cond_signal(&c->c);
}

// ---- threads -------------------------------------------------------------
struct SysThreadImpl {
  pthread_t tid;
  SysThreadFunc func;
  void* param;
  // Guards finished and refs.
  pthread_mutex_t m;
  pthread_cond_t done;
  bool finished;
  int refs;  // the handle and the running thread
};

static void DropRef(SysThread t) {
  pthread_mutex_lock(&t->m);
  // The count is judged under the lock but the object is destroyed after the unlock, because the
  // mutex is part of it.
  bool last = --t->refs == 0;
  pthread_mutex_unlock(&t->m);
  if (last) {
    pthread_cond_destroy(&t->done);
    pthread_mutex_destroy(&t->m);
    delete t;
  }
}

static void* ThreadMain(void* arg) {
  SysThread t = (SysThread)arg;
  t->func(t->param);
  pthread_mutex_lock(&t->m);
  // Set under the lock, so a waiter cannot test the flag and then miss the broadcast. The thread's
  // own reference keeps t alive up to DropRef.
  t->finished = true;
  pthread_cond_broadcast(&t->done);
  pthread_mutex_unlock(&t->m);
  DropRef(t);
  return nullptr;
}

bool SysThreadCreate(SysThread* out, SysThreadFunc func, void* param, int priorityClass) {
  if (!out) return false;
  *out = nullptr;
  if (!func || priorityClass < 0 || priorityClass > 8) return false;
  SysThread t = new (std::nothrow) SysThreadImpl;
  if (!t) return false;
  t->func = func;
  t->param = param;
  t->finished = false;
  // Both references exist before the thread starts, since it may finish and drop its own before
  // pthread_create returns.
  t->refs = 2;
  pthread_mutex_init(&t->m, nullptr);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  // Must match the clock SysThreadWait builds its deadline from; setting the system time then does
  // not change a wait.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&t->done, &ca);
  pthread_condattr_destroy(&ca);
  // An unprivileged process cannot raise its threads' priority, so the class
  // is advisory here: every accepted class runs at the default priority.
  if (pthread_create(&t->tid, nullptr, ThreadMain, t) != 0) {
    // ThreadMain never ran, so no reference will be dropped and the object is taken down directly.
    pthread_cond_destroy(&t->done);
    pthread_mutex_destroy(&t->m);
    delete t;
    return false;
  }
  *out = t;
  return true;
}

bool SysThreadWait(SysThread t, uint32_t timeoutMs) {
  if (!t) return false;
  pthread_mutex_lock(&t->m);
  if (timeoutMs == SYS_WAIT_FOREVER) {
    while (!t->finished) pthread_cond_wait(&t->done, &t->m);
  } else {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    // tv_nsec must stay below one second. Waiting 1500 ms from 10 s and 700000000 ns gives 11 s
    // and 1200000000 ns, carried to 12 s and 200000000 ns.
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    while (!t->finished)
      if (pthread_cond_timedwait(&t->done, &t->m, &until) == ETIMEDOUT) break;
  }
  // Read again after a time-out, so a thread that finished right at the deadline still counts as
  // ended.
  bool finished = t->finished;
  pthread_mutex_unlock(&t->m);
  return finished;
}

void SysThreadClose(SysThread t) {
  if (!t) return;
  pthread_mutex_lock(&t->m);
  bool finished = t->finished;
  pthread_mutex_unlock(&t->m);
  // SysThreadWait does not join, so it is done here: a finished thread is joined with hardly any
  // wait, a running one is detached and its resources go when it ends.
  if (finished)
    pthread_join(t->tid, nullptr);
  else
    pthread_detach(t->tid);
  // Gives up the handle's reference; t must not be used by the caller after this, even if the
  // thread still runs.
  DropRef(t);
}
