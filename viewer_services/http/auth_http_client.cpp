// The request thread of the authentication client.
//
// Ownership: the request has two holders, the owner and its thread. The
// owner's close raises the abandoned flag and never touches the socket,
// which only the thread uses and closes (a socket closed under another
// thread's select could be reused by a new connection); whoever lets go last
// frees the request, so a thread that outlives the 3000 ms of the close still
// has it.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#if !defined(LUMIVEX_WIN32)
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "auth_http_client.h"
#include "viewer_services/crypto/credential_cipher.h"
#include "media_engine/syslayer/syslayer.h"

namespace {
const uint32_t kSliceMs = 100;  // how soon an abandoned request notices
const int kRequestPriorityClass = 5;
const size_t kReceiveBuffer = 32 * 1024;
}  // namespace

struct AuthHttpRequest {
  SysSocket socket = SYS_INVALID_SOCKET;  // the thread's alone
  SysThread thread = nullptr;
  SysSem go = nullptr;       // posted once the start call has everything in place
  char credential[48] = {};  // base64 of the 32-byte block, 44 characters
  bool haveCredential = false;
  char url[AUTH_URL_MAX] = {};
  char host[AUTH_URL_MAX] = {};
  uint16_t port = 80;
  char path[AUTH_PATH_MAX] = {};
  AuthHttpCallback callback = nullptr;
  void* user = nullptr;
  char text[AUTH_REPLY_TEXT_MAX + 1] = {};
  std::atomic<bool> abandoned{false};
  std::atomic<int> holders{2};
};

static void Release(AuthHttpRequest* r) {
  if (r->holders.fetch_sub(1) != 1) return;
  SysThread t = r->thread;
  SysSemClose(r->go);
  SysMemSet(r->credential, 0, sizeof r->credential);
  delete r;
  SysThreadClose(t);  // on the thread itself this only lets it go
}

// What a wait on the request socket saw.
enum SocketWait { kWaitFailed = -1, kWaitQuiet = 0, kWaitReady = 1 };

// Waits up to ms for readability or writability in slices, so that an
// abandoned request ends soon. kWaitFailed for an error, a failed
// connect (the exception set) or abandoned.
static SocketWait Wait(AuthHttpRequest* r, bool writable, uint32_t ms) {
  uint64_t start = SysGetTickMs();
  for (;;) {
    if (r->abandoned.load()) return kWaitFailed;
    uint64_t spent = SysGetTickMs() - start;
    if (spent >= ms) return kWaitQuiet;
    uint32_t slice = ms - spent < kSliceMs ? (uint32_t)(ms - spent) : kSliceMs;
    SysSocketSet rw, ex;
    SysSocketSetZero(&rw);
    SysSocketSetZero(&ex);
    SysSocketSetAdd(&rw, r->socket);
    SysSocketSetAdd(&ex, r->socket);
    SysTimeout t = {0, (int32_t)slice * 1000};
    int n = SysSocketSelect(writable ? nullptr : &rw, writable ? &rw : nullptr, &ex, &t);
    if (n < 0 || SysSocketSetHas(&ex, r->socket)) return kWaitFailed;
    if (n > 0) return kWaitReady;
  }
}

// A host that begins with a letter is a name; its first IPv4 address.
static bool ResolveName(const char* host, char dotted[16]) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  uint32_t a = ntohl(((struct sockaddr_in*)res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  snprintf(dotted, 16, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
  return true;
}

static bool SendAll(AuthHttpRequest* r, const char* data, size_t n) {
  while (n > 0) {
    if (Wait(r, true, AUTH_WAIT_MS) != kWaitReady) return false;
    int sent = SysSocketSend(r->socket, data, (int)n);
    if (sent == SYS_SOCK_WOULD_BLOCK) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= (size_t)sent;
  }
  return true;
}

static AuthHttpStatus Run(AuthHttpRequest* r) {
  // Without a credential key nothing may be sent: a block of zeros would
  // still be a request in the camera's eyes.
  if (!r->haveCredential) return AUTH_HTTP_NO_RESOURCE;
  r->socket = SysSocketCreate(false);
  if (r->socket == SYS_INVALID_SOCKET) return AUTH_HTTP_NO_RESOURCE;
  char dotted[16];
  const char* address = r->host;
  char c = r->host[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    if (!ResolveName(r->host, dotted)) return AUTH_HTTP_NO_RESOURCE;
    address = dotted;
  }
  if (SysSocketConnect(r->socket, address, r->port, true) != SYS_SOCK_IN_PROGRESS) return AUTH_HTTP_NO_CONNECTION;
  if (Wait(r, true, AUTH_WAIT_MS) != kWaitReady) return AUTH_HTTP_NO_CONNECTION;

  char request[AUTH_PATH_MAX + AUTH_URL_MAX + 128];
  int n =
      snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nConnection: Close\r\n\r\n",
               r->path, r->host, r->credential);
  if (n <= 0 || (size_t)n >= sizeof request || !SendAll(r, request, (size_t)n)) return AUTH_HTTP_NO_CONNECTION;

  uint8_t* buffer = (uint8_t*)SysMalloc(kReceiveBuffer);
  if (!buffer) return AUTH_HTTP_NO_MEMORY;
  AuthReply reply;
  AuthReplyInit(&reply);
  AuthHttpStatus status;
  for (;;) {
    // A camera that never answers keeps the request waiting in 3-second
    // steps until its owner closes it.
    SocketWait w = Wait(r, false, AUTH_WAIT_MS);
    if (w == kWaitQuiet) continue;
    if (w == kWaitFailed) {
      status = AUTH_HTTP_NO_CONNECTION;
      break;
    }
    int got = SysSocketRecv(r->socket, buffer, (int)kReceiveBuffer);
    if (got == SYS_SOCK_WOULD_BLOCK) continue;
    if (got < 0) {  // reset or broken: never read again
      status = AUTH_HTTP_NO_CONNECTION;
      break;
    }
    if (got == 0) {
      status = AuthReplyClosed(&reply);
      break;
    }
    AuthHttpStatus d = AuthReplyFeed(&reply, buffer, (size_t)got);
    if (d != AUTH_REPLY_UNDECIDED) {
      status = d;
      break;
    }
  }
  SysFree(buffer);
  if (status == AUTH_HTTP_OK) memcpy(r->text, reply.text, sizeof r->text);
  return status;
}

static void RequestThread(void* param) {
  AuthHttpRequest* r = (AuthHttpRequest*)param;
  SysSemWait(r->go);
  AuthHttpStatus status = Run(r);
  if (r->socket != SYS_INVALID_SOCKET) SysSocketClose(r->socket);
  r->socket = SYS_INVALID_SOCKET;
  r->callback(r, r->user, status, status == AUTH_HTTP_OK ? r->text : nullptr);
  Release(r);
}

AuthHttpRequest* AuthHttpGetStart(const char* url, const uint8_t userId[16], const uint8_t password[16],
                                  AuthHttpCallback callback, void* user) {
  if (!url || !callback || !userId || !password) return nullptr;
  if (strnlen(url, AUTH_URL_MAX) >= AUTH_URL_MAX) return nullptr;
  AuthHttpRequest* r = new (std::nothrow) AuthHttpRequest();
  if (!r) return nullptr;
  if (!ParseHttpUrl(url, r->host, &r->port, r->path) || !(r->go = SysSemCreate(0))) {
    SysSemClose(r->go);
    delete r;
    return nullptr;
  }
  strcpy(r->url, url);
  r->callback = callback;
  r->user = user;

  // The two fields form one CBC chain of 32 bytes.
  uint8_t plain[32], block[32];
  memcpy(plain, userId, 16);
  memcpy(plain + 16, password, 16);
  CredentialCipher* ctx = nullptr;
  if (CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT) &&
      CredentialCipherProcess(ctx, plain, sizeof plain, block, sizeof block)) {
    char* b64 = SysBase64Encode(block, sizeof block);
    if (b64 && strlen(b64) == 44) {
      memcpy(r->credential, b64, 45);
      r->haveCredential = true;
    }
    SysFree(b64);
  }
  CredentialCipherFree(ctx);
  SysMemSet(plain, 0, sizeof plain);

  if (!SysThreadCreate(&r->thread, RequestThread, r, kRequestPriorityClass)) {
    SysSemClose(r->go);
    delete r;
    return nullptr;
  }
  SysSemPost(r->go);
  return r;
}

void AuthHttpGetClose(AuthHttpRequest* r) {
  if (!r) return;
  r->abandoned.store(true);
  SysThreadWait(r->thread, AUTH_WAIT_MS);
  Release(r);
}
