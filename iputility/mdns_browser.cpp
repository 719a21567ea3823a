#include <new>
#include <stdlib.h>
#include <string.h>

#if defined(LUMIVEX_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "mdns_engine.h"
#include "mdns_packet.h"

namespace {

struct Locked {
  explicit Locked(SysMutex m) : m_(m) { SysMutexLock(m_); }
  ~Locked() { SysMutexUnlock(m_); }
  SysMutex m_;
};

void CopyText(char* dst, size_t field, const char* src) {
  size_t n = src ? strnlen(src, field - 1) : 0;
  memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

void UpperAscii(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

bool SameTextIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 'a' + 'A') : *a;
    char y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 'a' + 'A') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

DeviceRecord* FindByMac(MdnsBrowser* b, const char* mac) {
  for (DeviceRecord* r = b->head; r; r = r->next)
    if (strcmp(r->macText, mac) == 0) return r;
  return nullptr;
}

void Append(MdnsBrowser* b, DeviceRecord* r) {
  r->next = nullptr;
  if (b->tail)
    b->tail->next = r;
  else
    b->head = r;
  b->tail = r;
}

// The answer replaces the record whole, except for the schedule, the time
// the camera was first seen (when it already was) and the link.
void ReplaceWith(DeviceRecord* found, const DeviceRecord* parsed) {
  uint64_t due = found->dueTime;
  uint64_t firstSeen = found->firstSeen ? found->firstSeen : parsed->firstSeen;
  DeviceRecord* next = found->next;
  *found = *parsed;
  found->dueTime = due;
  found->firstSeen = firstSeen;
  found->next = next;
}

// Under the lock. Takes ownership of parsed.
DeviceRecord* UpsertDevice(MdnsBrowser* b, DeviceRecord* parsed) {
  DeviceRecord* found = FindByMac(b, parsed->macText);
  if (!found) {
    Append(b, parsed);
    return parsed;
  }
  ReplaceWith(found, parsed);
  free(parsed);
  return found;
}

DeviceRecord* UpdateKnownDevice(MdnsBrowser* b, DeviceRecord* parsed) {
  DeviceRecord* found = FindByMac(b, parsed->macText);
  if (found) ReplaceWith(found, parsed);
  free(parsed);
  return found;
}

DeviceRecord* FindDueDevice(MdnsBrowser* b, uint64_t now) {
  for (DeviceRecord* r = b->head; r; r = r->next)
    if (r->dueTime < now) return r;
  return nullptr;
}

void FreeRecords(MdnsBrowser* b) {
  for (DeviceRecord* r = b->head; r;) {
    DeviceRecord* next = r->next;
    free(r);
    r = next;
  }
  b->head = b->tail = nullptr;
  b->awaited = nullptr;
}

#if defined(LUMIVEX_WIN32)
typedef SOCKET NativeSocket;
#else
typedef int NativeSocket;
#endif

// SysSocket is the system's own handle; the two options the system layer
// does not wrap are set on it directly.
bool SetReuseAddress(SysSocket s) {
  int on = 1;
  return setsockopt((NativeSocket)s, SOL_SOCKET, SO_REUSEADDR, (const char*)&on, sizeof on) == 0;
}

bool SetMembership(SysSocket s, bool join) {
  struct ip_mreq m;
  memset(&m, 0, sizeof m);
  m.imr_multiaddr.s_addr = htonl(0xE00000FBu);  // 224.0.0.251
  m.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt((NativeSocket)s, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, (const char*)&m,
                    sizeof m) == 0;
}

SysSocket OpenMulticastSocket() {
  SysSocket s = SysSocketCreate(true);
  if (s == SYS_INVALID_SOCKET) return s;
  if (!SetReuseAddress(s) || SysSocketBind(s, kMdnsPort) != 0 || SysSocketSetMulticastTtl(s, 255) != 0 ||
      !SetMembership(s, true)) {
    SysSocketClose(s);
    return SYS_INVALID_SOCKET;
  }
  return s;
}

// What a wait on the browse socket saw.
enum SocketWait { kWaitFailed = -1, kWaitQuiet = 0, kWaitReady = 1 };

// Waits up to one second for the socket to be readable (wantRead) or
// writable. kWaitFailed also when the browser is stopping.
SocketWait WaitSocket(MdnsBrowser* b, SysSocket s, bool wantRead) {
  if (b->stopping.load()) return kWaitFailed;
  SysSocketSet rd, wr, ex;
  SysSocketSetZero(&rd);
  SysSocketSetZero(&wr);
  SysSocketSetZero(&ex);
  SysSocketSetAdd(&ex, b->wake);  // never ready; closed by StopBrowser
  SysSocketSetAdd(wantRead ? &rd : &wr, s);
  SysTimeout oneSecond = {1, 0};
  int r = SysSocketSelect(&rd, &wr, &ex, &oneSecond);
  if (r < 0 || b->stopping.load()) return kWaitFailed;
  return SysSocketSetHas(wantRead ? &rd : &wr, s) ? kWaitReady : kWaitQuiet;
}

void BrowseThread(void* param) {
  MdnsBrowser* b = (MdnsBrowser*)param;
  uint8_t* sendBuf = (uint8_t*)malloc(kMdnsBufferSize);
  uint8_t* recvBuf = (uint8_t*)malloc(kMdnsBufferSize);
  SysSocket s = (sendBuf && recvBuf) ? OpenMulticastSocket() : SYS_INVALID_SOCKET;
  if (s != SYS_INVALID_SOCKET) {
    for (;;) {
      uint64_t now = SysGetTickMs();
      int n = MdnsSendCycle(b, now, sendBuf);
      if (n > 0) {
        SocketWait w = WaitSocket(b, s, false);
        if (w == kWaitFailed) break;
        // Offered again only when the socket never became writable: a send
        // that fails is not retried at once, or a missing route would spin.
        if (w == kWaitQuiet)
          MdnsKeepUnsent(b, sendBuf, n);
        else
          SysSocketSendTo(s, sendBuf, n, MDNS_GROUP, kMdnsPort);
        continue;
      }
      SocketWait w = WaitSocket(b, s, true);
      if (w == kWaitFailed) break;
      if (w == kWaitQuiet) continue;
      char sender[16];
      // One byte more than accepted: a longer datagram shows as too long
      // whether the system cuts it (POSIX) or refuses it (Winsock).
      int got = SysSocketRecvFrom(s, recvBuf, kMdnsMaxDatagram + 1, sender);
      if (got > 0 && got <= kMdnsMaxDatagram) MdnsReceive(b, recvBuf, (size_t)got, SysGetTickMs());
    }
    SetMembership(s, false);
    SysSocketClose(s);
  }
  free(sendBuf);
  free(recvBuf);
}

// Waits until the browse thread has ended. A callback may be sending to a
// window of the thread that stops the browser; serving sent messages (and
// only those, so no command of this thread runs meanwhile) lets it finish.
void WaitForThread(SysThread t) {
#if defined(LUMIVEX_WIN32)
  while (!SysThreadWait(t, 0)) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
#else
  SysThreadWait(t, SYS_WAIT_FOREVER);
#endif
}

}  // namespace

int MdnsSendCycle(MdnsBrowser* b, uint64_t now, uint8_t* out) {
  if (b->unsentLength > 0) {
    int n = b->unsentLength;
    memcpy(out, b->unsent, (size_t)n);
    b->unsentLength = 0;
    b->lastSend = now;
    return n;
  }
  if (b->lastSend != 0 && now - b->lastSend <= kMdnsSendInterval) return 0;
  int n = 0;
  if (b->phase == 0) {
    n = BuildBrowseQuery(out);
    b->phase = 1;
  } else if (b->phase == 1) {
    n = BuildDeviceQuery(out, kMdnsBufferSize, nullptr, nullptr, nullptr);
    b->phase = 2;
  } else {
    Locked hold(b->lock);
    if (b->awaited && now - b->lastSend >= kMdnsSendInterval) b->awaited->dueTime = now + kMdnsRetry;
    b->awaited = nullptr;
    DeviceRecord* r = FindDueDevice(b, now);
    if (r) {
      n = BuildDeviceQuery(out, kMdnsBufferSize, r->macText, r, b->replyKey);
      if (r->assignmentPending) r->addressOnly = 0;
      b->awaited = r;
    } else if (!b->head && now - b->lastSend > kMdnsIdleBrowse) {
      n = BuildDeviceQuery(out, kMdnsBufferSize, nullptr, nullptr, nullptr);
    }
  }
  if (n > 0) b->lastSend = now;
  return n;
}

void MdnsKeepUnsent(MdnsBrowser* b, const uint8_t* msg, int length) {
  if (length <= 0 || length > kMdnsBufferSize) return;
  memcpy(b->unsent, msg, (size_t)length);
  b->unsentLength = length;
}

void MdnsReceive(MdnsBrowser* b, const uint8_t* msg, size_t length, uint64_t now) {
  DeviceRecord* parsed = (DeviceRecord*)calloc(1, sizeof(DeviceRecord));
  if (!parsed) return;
  MdnsAnswerInfo info;
  if (ParseDeviceResponse(msg, length, parsed, &info) != kParseOk) {
    free(parsed);
    return;
  }
  DeviceRecord* r;
  int matched = 0;
  if (info.additionalCount == 0) {
    if (info.answerType != kMdnsTypeA) {
      free(parsed);
      return;
    }
    {
      Locked hold(b->lock);
      r = UpdateKnownDevice(b, parsed);
      if (r) r->addressOnly = 1;
    }
    if (r && b->callback) b->callback(r, 0);
    return;
  }
  parsed->firstSeen = now;
  {
    Locked hold(b->lock);
    r = UpsertDevice(b, parsed);
    if (r == b->awaited) b->awaited = nullptr;
    r->dueTime = now + (info.answerType == kMdnsTypePtr ? kMdnsPtrFollowUp : kMdnsRefresh);
    if (b->replyKey[0] && strcmp(b->replyKey, r->replyKey) == 0) {
      b->replyKey[0] = 0;
      matched = 1;
    }
  }
  if (b->callback) b->callback(r, matched);
}

MdnsBrowser* CreateBrowser(DeviceCallback callback) {
  MdnsBrowser* b = (MdnsBrowser*)calloc(1, sizeof(MdnsBrowser));
  if (!b) return nullptr;
  new (&b->stopping) std::atomic<int>(0);
  b->wake = SYS_INVALID_SOCKET;
  b->callback = callback;
  b->lock = SysMutexCreate();
  if (!b->lock) {
    free(b);
    return nullptr;
  }
  return b;
}

void FreeBrowser(MdnsBrowser* b) {
  if (!b) return;
  StopBrowser(b);
  SysMutexClose(b->lock);
  free(b);
}

MdnsBrowserResult StartBrowser(MdnsBrowser* b) {
  if (!b) return kBrowserMissing;
  if (b->thread) return kBrowserOk;  // one browse thread per browser
  b->wake = SysSocketCreate(true);
  if (b->wake == SYS_INVALID_SOCKET) return kBrowserNoResource;
  b->stopping.store(0);
  b->lastSend = 0;
  b->unsentLength = 0;
  if (!SysThreadCreate(&b->thread, BrowseThread, b, 5)) {
    b->thread = nullptr;
    SysSocketClose(b->wake);
    b->wake = SYS_INVALID_SOCKET;
    return kBrowserNoResource;
  }
  return kBrowserOk;
}

MdnsBrowserResult StopBrowser(MdnsBrowser* b) {
  if (!b) return kBrowserMissing;
  if (b->thread) {
    b->stopping.store(1);
    SysSocketClose(b->wake);
    WaitForThread(b->thread);
    SysThreadClose(b->thread);
    b->thread = nullptr;
    b->wake = SYS_INVALID_SOCKET;
  }
  Locked hold(b->lock);
  b->phase = 0;
  FreeRecords(b);
  return kBrowserOk;
}

MdnsBrowserResult GenerateReplyKey(MdnsBrowser* b) {
  if (!b) return kBrowserMissing;
  Locked hold(b->lock);
  MakeReplyKey(b->replyKey, (uint32_t)SysTime());
  return kBrowserOk;
}

MdnsBrowserResult QueueAssignment(MdnsBrowser* b, const char* credentialBlock, const char* mac, const char* newIp,
                                  const char* newMask, const char* newGateway) {
  if (!b || !mac || !*mac || !credentialBlock) return kBrowserMissing;
  // Answers carry the MAC in upper case; a record kept as typed would never
  // be replaced by one.
  char upper[sizeof(((DeviceRecord*)nullptr)->macText)];
  CopyText(upper, sizeof upper, mac);
  UpperAscii(upper);
  Locked hold(b->lock);
  DeviceRecord* r = nullptr;
  for (DeviceRecord* x = b->head; x && !r; x = x->next)
    if (SameTextIgnoringCase(x->macText, upper)) r = x;
  bool created = !r;
  if (created) {
    r = (DeviceRecord*)calloc(1, sizeof(DeviceRecord));
    if (!r) return kBrowserNoResource;
    CopyText(r->macText, sizeof r->macText, upper);
  }
  // The address-only mark is cleared by the browse thread when it sends the
  // assignment: the owner reads it there, in the callback.
  r->assignmentPending = 1;
  CopyText(r->credentialBlock, sizeof r->credentialBlock, credentialBlock);
  CopyText(r->newIp, sizeof r->newIp, newIp);
  CopyText(r->newMask, sizeof r->newMask, newMask);
  CopyText(r->newGateway, sizeof r->newGateway, newGateway);
  r->dueTime = 0;
  // Asked again at the next send cycle, even when its last query is still
  // unanswered.
  if (b->awaited == r) b->awaited = nullptr;
  if (created) Append(b, r);
  return kBrowserOk;
}

MdnsBrowserResult CancelAssignment(MdnsBrowser* b) {
  if (!b) return kBrowserMissing;
  Locked hold(b->lock);
  for (DeviceRecord* r = b->head; r; r = r->next) {
    r->assignmentPending = 0;
    r->credentialBlock[0] = r->newIp[0] = r->newMask[0] = r->newGateway[0] = 0;
  }
  b->replyKey[0] = 0;
  return kBrowserOk;
}
