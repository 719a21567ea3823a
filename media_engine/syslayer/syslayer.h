// SysLayer: the one portable layer between the engine (and its neighbours)
// and the operating system: files, memory, IPv4 sockets, strings, base64,
// big-endian byte order, a millisecond clock, threads with priority classes,
// semaphores, recursive mutexes and a condition variable.
//
// Two back ends implement this header with the same results: Win32 (the
// Windows programs) and POSIX (the native build). Nothing here keeps an error
// state; every call reports through its result.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- files ---------------------------------------------------------------
// A file handle is opened in exactly one of these modes.
enum SysFileMode {
  SYS_FILE_READ = 1,       // "rb": existing file, read only
  SYS_FILE_READWRITE = 2,  // "rb+": existing file, read and write
  SYS_FILE_CREATE = 4,     // "w+b": created or truncated, read and write
  SYS_FILE_APPEND = 8      // "a+b": created when missing; writes go to the end
};
// Seek origins, as the callers of this layer number them (note: not C's).
enum SysSeekOrigin { SYS_SEEK_START = 0, SYS_SEEK_END = 1, SYS_SEEK_CURRENT = 2 };

typedef struct SysFileImpl* SysFile;

SysFile SysFileOpen(const char* path, int mode);  // null on a bad mode or refusal
bool SysFileClose(SysFile file);
size_t SysFileRead(SysFile file, void* buffer, size_t n);
size_t SysFileWrite(SysFile file, const void* data, size_t n);
int SysFileSeek(SysFile file, int64_t offset, int origin);  // 0 on success
int64_t SysFileSize(SysFile file);                          // position unchanged; -1 on failure

// ---- memory --------------------------------------------------------------
void* SysMalloc(size_t bytes);
void SysFree(void* block);
void* SysMemMove(void* dst, const void* src, size_t n);
void SysMemSet(void* block, int byte, size_t n);
int SysMemCompare(const void* a, const void* b, size_t n);  // -1, 0, 1

// ---- IPv4 sockets --------------------------------------------------------
// Results of the transfer calls: a byte count, 0 when the peer closed, or one
// of these.
enum { SYS_SOCK_ERROR = -1, SYS_SOCK_WOULD_BLOCK = -2, SYS_SOCK_IN_PROGRESS = -3 };
typedef int32_t SysSocket;  // -1: none
#define SYS_INVALID_SOCKET ((SysSocket)-1)

// A set of sockets for SysSocketSelect. On return only the ready members
// remain.
#define SYS_SOCKET_SET_MAX 64
typedef struct SysSocketSet {
  uint32_t count;
  SysSocket sockets[SYS_SOCKET_SET_MAX];
} SysSocketSet;
void SysSocketSetZero(SysSocketSet* set);
bool SysSocketSetAdd(SysSocketSet* set, SysSocket s);  // false when full
bool SysSocketSetHas(const SysSocketSet* set, SysSocket s);

typedef struct SysTimeout {
  int32_t seconds;
  int32_t microseconds;
} SysTimeout;

SysSocket SysSocketCreate(bool udp);
// host: a text that begins with a letter is a name to resolve, anything else
// a dotted IPv4 address. Non-blocking: SYS_SOCK_IN_PROGRESS both for an
// immediate connection and for one in progress (wait for writability).
int SysSocketConnect(SysSocket s, const char* host, uint16_t port, bool nonBlocking);
int SysSocketBind(SysSocket s, uint16_t port);  // any local address; 0 or -1
int SysSocketSetMulticastTtl(SysSocket s, int ttl);
// Marks the socket closing and shuts it down. A SysSocketSelect that waits on
// it in another thread then returns -1, and the handle is released only once
// that wait has left, so its number cannot be reused under the waiter.
int SysSocketClose(SysSocket s);
// Waits for readiness; null timeout waits without limit. Result: number of
// ready sockets, 0 on time-out, -1 on error or when a member was closed.
// A connect that failed is reported in the exception set, never as writable.
int SysSocketSelect(SysSocketSet* readSet, SysSocketSet* writeSet, SysSocketSet* exceptSet, const SysTimeout* timeout);
int SysSocketRecv(SysSocket s, void* buffer, int n);
int SysSocketSend(SysSocket s, const void* data, int n);
// sender receives the dotted IPv4 text of the peer; it must hold 16 bytes.
int SysSocketRecvFrom(SysSocket s, void* buffer, int n, char* sender);
int SysSocketSendTo(SysSocket s, const void* data, int n, const char* dottedIp, uint16_t port);

// ---- strings -------------------------------------------------------------
size_t SysStrLen(const char* s);
char* SysStrCpy(char* dst, const char* src);             // unbounded: size dst for src
int SysStrCmp(const char* a, const char* b);             // -1, 0, 1
int SysStrNCmp(const char* a, const char* b, size_t n);  // -1, 0, 1
char* SysStrChr(const char* s, int c);
char* SysStrStr(const char* haystack, const char* needle);
int SysAtoi(const char* s);  // decimal, clamped to the int32 range

// ---- base64 (standard alphabet, "=" padding) -----------------------------
// Returns a new zero-terminated text from SysMalloc (free with SysFree), or
// null for null input.
char* SysBase64Encode(const void* bytes, size_t n);
// Decodes whole groups of four characters (a shorter tail is ignored;
// characters outside the alphabet count as 0). Returns the byte count, or -1
// when the output would exceed capacity. With strip set, trailing zero bytes
// are dropped: right for text and parameter sets, lossy for binary data that
// may end in zeros (ciphertext): pass false there and use the length known
// from the format.
int SysBase64Decode(const char* text, size_t length, uint8_t* out, size_t capacity, bool strip);

// ---- byte order ----------------------------------------------------------
void SysStoreBE16(uint8_t* buffer, uint16_t value);
void SysStoreBE32(uint8_t* buffer, uint32_t value);
void SysStoreBE64(uint8_t* buffer, uint64_t value);
uint16_t SysLoadBE16(const uint8_t* buffer);  // 0 for a null buffer
uint32_t SysLoadBE32(const uint8_t* buffer);
uint64_t SysLoadBE64(const uint8_t* buffer);

// ---- clock ---------------------------------------------------------------
uint64_t SysGetTickMs(void);  // monotonic milliseconds
int64_t SysTime(void);        // seconds since 1970

// ---- threads -------------------------------------------------------------
typedef struct SysThreadImpl* SysThread;
typedef void (*SysThreadFunc)(void* param);
#define SYS_WAIT_FOREVER 0xFFFFFFFFu

// Priority classes: 0-2 time-critical, 3-4 highest, 5-8 normal. Priority is
// advisory where the process may not raise it. Returns true once the thread
// runs; false (and no handle) for a class above 8 or when it cannot start.
bool SysThreadCreate(SysThread* out, SysThreadFunc func, void* param, int priorityClass);
// Waits until the thread has ended; false on time-out.
bool SysThreadWait(SysThread thread, uint32_t timeoutMs);
// Releases the handle; a running thread keeps running.
void SysThreadClose(SysThread thread);
void SysSleep(uint32_t ms);

// ---- semaphores (maximum count 100000) -----------------------------------
typedef struct SysSemImpl* SysSem;
#define SYS_SEM_MAX 100000u
SysSem SysSemCreate(uint32_t initialCount);  // null on failure or count > max
void SysSemClose(SysSem sem);
bool SysSemWait(SysSem sem);  // without limit
bool SysSemPost(SysSem sem);  // false when the count is at its maximum

// ---- mutexes (recursive) -------------------------------------------------
typedef struct SysMutexImpl* SysMutex;
SysMutex SysMutexCreate(void);
void SysMutexClose(SysMutex mutex);
// Waits without limit. Where the platform reports it (POSIX), a mutex whose
// owner ended while holding it fails this lock once and is usable again.
bool SysMutexLock(SysMutex mutex);
bool SysMutexUnlock(SysMutex mutex);

// ---- condition variable --------------------------------------------------
// A signal wakes one thread that was already waiting; a signal with no
// waiter is lost; a waiter may wake spuriously, so wait in a loop that
// retests its predicate. The mutex must be locked exactly once by the caller.
typedef struct SysCondImpl* SysCond;
SysCond SysCondCreate(void);
void SysCondDestroy(SysCond cond);
bool SysCondWait(SysCond cond, SysMutex mutex);
void SysCondSignal(SysCond cond);
