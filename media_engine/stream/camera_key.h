// The camera key: the text a camera's authentication page hands out and
// the stream request carries back. It becomes the user part of the stream
// URL "ipca://key@host:port" and the "Auth:" line of the request, so the
// rule refuses exactly what would change how those are read: '@', '/' and
// ':' (they end the user part or start a port or path), the space, control
// characters (CR and LF would start a new request line, NUL would cut it)
// and bytes above 0x7E. Every other printable ASCII character is a key
// character; a key is exactly IPCAM_KEY_CHARS of them. Header-only, so that
// every layer that checks a key checks the same rule.
#pragma once

#include <stdint.h>

enum { IPCAM_KEY_CHARS = 36 };

static inline bool IsCameraKeyChar(char c) {
  unsigned char u = (unsigned char)c;
  return u > 0x20 && u < 0x7F && c != '@' && c != '/' && c != ':';
}

// True for exactly IPCAM_KEY_CHARS key characters.
static inline bool IsCameraKey(const char* text, uint32_t length) {
  if (!text || length != IPCAM_KEY_CHARS) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (!IsCameraKeyChar(text[i])) return false;
  return true;
}
