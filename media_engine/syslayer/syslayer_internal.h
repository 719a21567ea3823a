// Pieces shared by the two SysLayer back ends; not part of the interface.
// The socket pieces here are the parts of each call that are the same on
// both platforms; each back end keeps only its system calls and its error
// numbers.
#pragma once

#include <stdint.h>

#include "syslayer.h"

struct sockaddr_in;

namespace syslayer {

// Strict dotted-quad parser ("a.b.c.d", each 0-255, nothing else), result in
// host order. The platforms' inet_addr also takes "1.2" or hexadecimal forms
// and cannot tell 255.255.255.255 from an error; both back ends use this.
bool ParseDottedIPv4(const char* text, uint32_t* hostOrder);
// Writes "a.b.c.d" (at most 16 bytes with the terminator).
void FormatDottedIPv4(uint32_t hostOrder, char* out);

// Book-keeping that lets a socket be closed while another thread uses it:
// every operation holds a use of the socket; closing marks it and shuts it
// down, and the handle itself is released by whoever drops the last use.
void SocketRegistered(SysSocket s);
bool SocketAcquire(SysSocket s);  // false: unknown or closing
void SocketRelease(SysSocket s);
bool SocketIsClosing(SysSocket s);
int SocketMarkClosing(SysSocket s);  // -1: unknown or already closing
void SocketSetNonBlocking(SysSocket s);
bool SocketIsNonBlocking(SysSocket s);
// Ends an operation that held a use of s: a result that came back after the
// socket was closed under the call is a failure, whatever the system made of
// the shutdown. Returns the result to report.
int FinishUse(SysSocket s, int result);

// A host text that begins with a letter is a name (resolved, first IPv4
// address); anything else must be a strict dotted address other than
// 255.255.255.255. The Win32 back end starts Winsock before it asks.
bool ResolveIPv4(const char* host, uint32_t* hostOrder);
// An IPv4 socket address of the family, port and address (host order).
void MakeAddr(uint32_t hostOrder, uint16_t port, struct sockaddr_in* out);

// Implemented by each back end.
void PlatformShutdown(SysSocket s);
int PlatformClose(SysSocket s);

// One back end's system wait under SysSocketSelect, driven by RunSelect.
// Per call: Prepare runs once, after the member counts are checked and
// every member is held; Slice waits at most ms and returns > 0 when a member
// is ready, 0 when none is yet (an interrupted wait included), < 0 when the
// wait failed; Collect runs once after the last Slice unless it failed, and
// rewrites each set to its ready members (none after a time-out), returning
// their count.
class SelectWait {
 public:
  virtual void Prepare(SysSocketSet* const sets[3]) = 0;
  virtual int Slice(uint32_t ms) = 0;
  virtual int Collect(SysSocketSet* const sets[3]) = 0;

 protected:
  ~SelectWait() {}
};

// SysSocketSelect over any back end's wait: checks the sets, holds each
// distinct member once for the whole wait, waits in slices of
// kSelectSliceMs so that a close of a member fails the wait, and releases
// every member before it returns.
int RunSelect(SysSocketSet* readSet, SysSocketSet* writeSet, SysSocketSet* exceptSet, const SysTimeout* timeout,
              SelectWait* wait);

// Sleep slices of a select, so that a close is noticed even where shutting a
// socket down does not wake a waiting select.
const uint32_t kSelectSliceMs = 100;

}  // namespace syslayer
