// Inside of the multicast DNS browser: the record and the two steps of the
// browse thread, which take the time as an argument so that the query
// schedule can be driven by a test clock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "mdns_browser.h"
#include "media_engine/syslayer/syslayer.h"

enum {
  kMdnsBufferSize = 1500,
  kMdnsSendInterval = 990,  // ms between send cycles
  kMdnsPtrFollowUp = 1000,  // address query after a browse answer
  kMdnsRetry = 60000,       // again after an unanswered query
  kMdnsRefresh = 100000,    // again after a full answer
  kMdnsIdleBrowse = 20000,  // browse again while nothing is listed
};

struct MdnsBrowser {
  // The thread's wake-up: StopBrowser closes it while the thread waits on it
  // together with its own multicast socket, which only the thread touches.
  SysSocket wake;
  SysThread thread;
  std::atomic<int> stopping;
  DeviceCallback callback;
  int phase;          // 0 first browse, 1 second browse, 2 steady
  uint64_t lastSend;  // 0 before the first send
  DeviceRecord* head;
  DeviceRecord* tail;
  char replyKey[21];
  SysMutex lock;  // the list, the reply key
  // Browse-thread state.
  DeviceRecord* awaited;  // queried in the last send cycle, not answered yet
  uint8_t unsent[kMdnsBufferSize];
  int unsentLength;  // a message the socket would not take yet
};

// The send cycle at now: writes the message to send into out (of
// kMdnsBufferSize bytes) and returns its length, or 0 when this cycle
// receives instead.
int MdnsSendCycle(MdnsBrowser* b, uint64_t now, uint8_t* out);
// The socket did not take the message of the last send cycle: offer it again.
void MdnsKeepUnsent(MdnsBrowser* b, const uint8_t* msg, int length);
// One received datagram of length bytes (refused when over the limit).
void MdnsReceive(MdnsBrowser* b, const uint8_t* msg, size_t length, uint64_t now);
