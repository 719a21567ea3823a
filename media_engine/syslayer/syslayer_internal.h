// Pieces shared by the two SysLayer back ends; not part of the interface.
#pragma once

#include "syslayer.h"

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
bool SocketAcquire(SysSocket s);          // false: unknown or closing
void SocketRelease(SysSocket s);
bool SocketIsClosing(SysSocket s);
int SocketMarkClosing(SysSocket s);       // -1: unknown or already closing
void SocketSetNonBlocking(SysSocket s);
bool SocketIsNonBlocking(SysSocket s);
// Implemented by each back end.
void PlatformShutdown(SysSocket s);
int PlatformClose(SysSocket s);

// Sleep slices of a select, so that a close is noticed even where shutting a
// socket down does not wake a waiting select.
const uint32_t kSelectSliceMs = 100;

}  // namespace syslayer
