// Camera texts (names, firmware) arrive in UTF-8; the windows show ANSI
// text. The one conversion between them, shared by the viewer and the IP
// utility. Win32 only; any thread.
#pragma once

#include <stddef.h>

// Converts a UTF-8 text to the system's ANSI code page, through UTF-16.
// Characters without an ANSI form become the code page's default character.
// Sets *out to a new text the caller frees with free() and returns its size
// in bytes, the terminating zero included; 0 (and *out null) when the text
// is not UTF-8 or memory runs out.
int Utf8ToAnsi(const char* utf8, char** out);

// A camera text as the windows show it, into text[capacity] (cut to fit,
// always terminated): converted only when its first byte is a lead byte of
// the local double-byte code page; on single-byte code pages camera texts
// are shown as received.
void CameraTextToAnsi(const char* cameraText, char* text, size_t capacity);
