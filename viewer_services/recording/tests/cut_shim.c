// A stand-in for the C library's file-changing calls, preloaded into the
// index driver by the crash test. It counts every call that changes a file
// or folder under CUTSHIM_ROOT (opening for writing, writing, cutting,
// renaming, deleting, making or removing a folder) and, at call number
// CUTSHIM_AT, ends the process with SIGKILL before the call takes place; with
// CUTSHIM_TEAR=K a write there puts only its first K bytes on the disk
// first. CUTSHIM_LOG names a file that gets one line per counted call:
// "<number> <call> <bytes> <path>". Calls outside the root pass untouched.
//
// Threads: the driver is single-threaded; so is this.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kMaxFds = 1024, kPathMax = 512 };

static char g_root[kPathMax];
static size_t g_root_len;
static long g_at;
static long g_tear = -1;
static int g_log = -1;
static long g_count;
static char g_fd_path[kMaxFds][kPathMax];  // the path of each descriptor opened for writing under the root

#define REAL(name, ret, args)    \
  static ret(*real_##name) args; \
  if (!real_##name) real_##name = (ret(*) args)dlsym(RTLD_NEXT, #name)

static ssize_t RawWrite(int fd, const void* buf, size_t n) {
  REAL(write, ssize_t, (int, const void*, size_t));
  return real_write(fd, buf, n);
}

__attribute__((constructor)) static void Init(void) {
  const char* root = getenv("CUTSHIM_ROOT");
  if (root && strlen(root) < sizeof g_root) {
    strcpy(g_root, root);
    g_root_len = strlen(g_root);
  }
  const char* at = getenv("CUTSHIM_AT");
  if (at) g_at = atol(at);
  const char* tear = getenv("CUTSHIM_TEAR");
  if (tear) g_tear = atol(tear);
  const char* log = getenv("CUTSHIM_LOG");
  if (log) {
    REAL(open, int, (const char*, int, ...));
    g_log = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

static int Under(const char* path) {
  return g_root_len && path && strncmp(path, g_root, g_root_len) == 0 &&
         (path[g_root_len] == '/' || path[g_root_len] == 0);
}

static const char* FdPath(int fd) { return fd >= 0 && fd < kMaxFds && g_fd_path[fd][0] ? g_fd_path[fd] : NULL; }

// Counts one change; returns 1 when this write is to be torn (the caller
// writes the first g_tear bytes and ends the process).
static int Change(const char* call, size_t bytes, const char* path, int tearable) {
  long n = ++g_count;
  if (g_log >= 0) {
    char line[kPathMax + 64];
    int len = snprintf(line, sizeof line, "%ld %s %zu %s\n", n, call, bytes, path);
    if (len > 0) RawWrite(g_log, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
  }
  if (g_at != n) return 0;
  if (tearable && g_tear >= 0 && (size_t)g_tear < bytes) return 1;
  kill(getpid(), SIGKILL);
  return 0;
}

static void Track(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= kMaxFds) return;
  g_fd_path[fd][0] = 0;
  if ((flags & (O_WRONLY | O_RDWR)) && Under(path)) snprintf(g_fd_path[fd], kPathMax, "%s", path);
}

static int Opens(const char* path, int flags) {
  return Under(path) && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC));
}

int open(const char* path, int flags, ...) {
  REAL(open, int, (const char*, int, ...));
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  if (Opens(path, flags)) Change("open", 0, path, 0);
  int fd = real_open(path, flags, mode);
  Track(fd, path, flags);
  return fd;
}

int open64(const char* path, int flags, ...) {
  REAL(open64, int, (const char*, int, ...));
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  if (Opens(path, flags)) Change("open", 0, path, 0);
  int fd = real_open64(path, flags, mode);
  Track(fd, path, flags);
  return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
  REAL(openat, int, (int, const char*, int, ...));
  va_list ap;
  va_start(ap, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  if (Opens(path, flags)) Change("open", 0, path, 0);
  int fd = real_openat(dirfd, path, flags, mode);
  Track(fd, path, flags);
  return fd;
}

int close(int fd) {
  REAL(close, int, (int));
  if (fd >= 0 && fd < kMaxFds) g_fd_path[fd][0] = 0;
  return real_close(fd);
}

static ssize_t Tear(int fd, const void* buf, off_t off, int positioned) {
  REAL(pwrite, ssize_t, (int, const void*, size_t, off_t));
  if (positioned)
    real_pwrite(fd, buf, (size_t)g_tear, off);
  else
    RawWrite(fd, buf, (size_t)g_tear);
  fsync(fd);
  kill(getpid(), SIGKILL);
  return -1;
}

ssize_t write(int fd, const void* buf, size_t n) {
  const char* p = FdPath(fd);
  if (p && Change("write", n, p, 1)) return Tear(fd, buf, 0, 0);
  return RawWrite(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  REAL(pwrite, ssize_t, (int, const void*, size_t, off_t));
  const char* p = FdPath(fd);
  if (p && Change("pwrite", n, p, 1)) return Tear(fd, buf, off, 1);
  return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

int ftruncate(int fd, off_t size) {
  REAL(ftruncate, int, (int, off_t));
  const char* p = FdPath(fd);
  if (p) Change("ftruncate", (size_t)size, p, 0);
  return real_ftruncate(fd, size);
}

int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

int truncate(const char* path, off_t size) {
  REAL(truncate, int, (const char*, off_t));
  if (Under(path)) Change("truncate", (size_t)size, path, 0);
  return real_truncate(path, size);
}

int rename(const char* from, const char* to) {
  REAL(rename, int, (const char*, const char*));
  if (Under(from) || Under(to)) Change("rename", 0, to, 0);
  return real_rename(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  REAL(renameat, int, (int, const char*, int, const char*));
  if (Under(from) || Under(to)) Change("rename", 0, to, 0);
  return real_renameat(fromfd, from, tofd, to);
}

int unlink(const char* path) {
  REAL(unlink, int, (const char*));
  if (Under(path)) Change("unlink", 0, path, 0);
  return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat, int, (int, const char*, int));
  if (Under(path)) Change("unlink", 0, path, 0);
  return real_unlinkat(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir, int, (const char*, mode_t));
  if (Under(path)) Change("mkdir", 0, path, 0);
  return real_mkdir(path, mode);
}

int rmdir(const char* path) {
  REAL(rmdir, int, (const char*));
  if (Under(path)) Change("rmdir", 0, path, 0);
  return real_rmdir(path);
}
