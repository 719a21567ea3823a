// The IP utility's multicast DNS engine: browses for the cameras' service,
// keeps one DeviceRecord per camera and carries address assignments to them.
// A plain record with free functions; every function returns 0 on success.
#pragma once

#include <stdint.h>

// One camera. Texts are zero-terminated and cut to their field.
struct DeviceRecord {
  char instanceName[100];    // owner name before the service suffix (UTF-8)
  char ipText[50];           // "%u.%u.%u.%u" from the A record
  char credentialBlock[51];  // base64 credentials of a pending assignment
  char macText[20];          // 12 hexadecimal digits, upper case: the identity
  char firmware[20];         // TXT "FW="
  char replyKey[43];         // TXT "RK=" as the camera echoed it
  uint16_t httpPort;         // from the "._http._tcp.local" SRV record; 80 when none
  int32_t dhcp;              // TXT "DHCP=Y..."
  int32_t addressOnly;       // last answer was the address record alone
  uint64_t dueTime;          // next address query, SysGetTickMs milliseconds
  int32_t assignmentPending;
  char newIp[50];  // empty for DHCP
  char newMask[50];
  char newGateway[50];
  uint64_t firstSeen;  // first full answer
  DeviceRecord* next;
};

// Called on the browse thread for every accepted answer, without the lock
// held. matched is 1 when the camera echoed the current reply key. The record
// belongs to the browser and stays valid until StopBrowser.
typedef void (*DeviceCallback)(DeviceRecord* record, int matched);

struct MdnsBrowser;

// A new browser, or null when out of memory.
MdnsBrowser* CreateBrowser(DeviceCallback callback);
// Releases the browser; call after StopBrowser.
void FreeBrowser(MdnsBrowser* browser);
// Results of the browser's operations, numbered as the utility's callers
// expect them.
enum MdnsBrowserResult {
  kBrowserOk = 0,
  kBrowserMissing = 1,    // no browser, or a missing argument
  kBrowserNoResource = 2  // the thread did not start, or out of memory
};

// kBrowserOk started (or already running); kBrowserMissing;
// kBrowserNoResource the thread did not start.
MdnsBrowserResult StartBrowser(MdnsBrowser* browser);
// Ends the browse thread, waiting until it has really ended (on a thread with
// a message queue, sent messages are served meanwhile, so a callback that
// sends to this thread's windows cannot deadlock), then returns to phase 0
// and frees every DeviceRecord. Never call it from the callback.
// kBrowserOk; kBrowserMissing.
MdnsBrowserResult StopBrowser(MdnsBrowser* browser);
// Makes a new reply key for the next assignment. kBrowserOk; kBrowserMissing.
MdnsBrowserResult GenerateReplyKey(MdnsBrowser* browser);
// Queues (or refreshes) an assignment for the camera with this MAC, matched
// without regard to case; newIp empty or null means DHCP.
// kBrowserOk; kBrowserMissing browser, MAC or credential block;
// kBrowserNoResource out of memory.
MdnsBrowserResult QueueAssignment(MdnsBrowser* browser, const char* credentialBlock, const char* mac, const char* newIp,
                                  const char* newMask, const char* newGateway);
// Withdraws every pending assignment and the reply key, so that nothing more
// is sent for a run that has ended. kBrowserOk; kBrowserMissing.
MdnsBrowserResult CancelAssignment(MdnsBrowser* browser);
