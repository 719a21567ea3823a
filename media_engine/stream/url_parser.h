// The media URL parser: splits a URL text into its scheme kind and parts.
#pragma once

#include <stdint.h>

#include "media_engine/engine/zm_err.h"
#include "camera_key.h"

enum {
  URL_SCHEME_NONE = 0,
  URL_SCHEME_FILE = 1,  // a text without "://": a file path
  URL_SCHEME_RTSP = 2,
  URL_SCHEME_IPCA = 3
};

// Texts are own copies (SysMalloc) or null; free them with ParsedUrlFree.
typedef struct ParsedUrl {
  uint32_t scheme;
  char* user;      // "rtsp://": the user; "ipca://": the auth text (camera key)
  char* password;  // "rtsp://" only
  char* host;
  uint32_t port;  // 0 when the URL names none
  char* path;
} ParsedUrl;

// 0, or 2 for: a "://" URL whose scheme is neither "rtsp://" nor "ipca://";
// an "rtsp://" URL with "@" but no ":" before it; an "ipca://" auth part that
// is not a camera key; port text that is not 1-65535. 5 when a copy cannot be
// made. A file path fills nothing but the kind: the whole text is the path.
// On failure nothing stays allocated; the kind is still set.
ZM_ERR ParseMediaURL(const char* url, ParsedUrl* out);
void ParsedUrlFree(ParsedUrl* parsed);
