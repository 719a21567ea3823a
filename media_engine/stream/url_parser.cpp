// The media URL parser. A camera's key and port come from the camera's own
// authentication page; checking them here (camera_key.h) keeps a hostile key
// (one holding '@', ':' or '/') from moving the connection to another host
// or port.
#include "url_parser.h"

#include <string.h>

#include "media_engine/syslayer/syslayer.h"

static char* Copy(const char* s, size_t n) {
  char* c = (char*)SysMalloc(n + 1);
  if (!c) return nullptr;
  if (n) memcpy(c, s, n);
  c[n] = 0;
  return c;
}

void ParsedUrlFree(ParsedUrl* p) {
  if (!p) return;
  SysFree(p->user);
  SysFree(p->password);
  SysFree(p->host);
  SysFree(p->path);
  p->user = p->password = p->host = p->path = nullptr;
}

// Port text: 1 to 5 decimal digits with a value of 1-65535; empty text is no port.
static bool ParsePort(const char* s, size_t n, uint32_t* out) {
  *out = 0;
  if (n == 0) return true;
  if (n > 5) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (uint32_t)(s[i] - '0');
  }
  if (v < 1 || v > 65535) return false;
  *out = v;
  return true;
}

static ZM_ERR Fail(ParsedUrl* out, ZM_ERR r) {
  ParsedUrlFree(out);
  out->port = 0;
  return r;
}

ZM_ERR ParseMediaURL(const char* url, ParsedUrl* out) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  memset(out, 0, sizeof *out);
  if (!url) return ZM_ERR_INVALID_PARAM;
  if (!strstr(url, "://")) {
    out->scheme = URL_SCHEME_FILE;
    return ZM_ERR_OK;
  }
  const char* rest;
  if (strncmp(url, "rtsp://", 7) == 0) {
    out->scheme = URL_SCHEME_RTSP;
    rest = url + 7;
    const char* at = strchr(rest, '@');
    if (at) {
      const char* colon = (const char*)memchr(rest, ':', (size_t)(at - rest));
      if (!colon) return ZM_ERR_INVALID_PARAM;
      out->user = Copy(rest, (size_t)(colon - rest));
      out->password = Copy(colon + 1, (size_t)(at - colon - 1));
      if (!out->user || !out->password) return Fail(out, ZM_ERR_NOT_ENOUGH_MEMORY);
      rest = at + 1;
    }
  } else if (strncmp(url, "ipca://", 7) == 0) {
    out->scheme = URL_SCHEME_IPCA;
    rest = url + 7;
    const char* at = strchr(rest, '@');
    if (at) {
      // An empty or malformed key is refused rather than replaced by the
      // default credential.
      if (!IsCameraKey(rest, (uint32_t)(at - rest))) return Fail(out, ZM_ERR_INVALID_PARAM);
      out->user = Copy(rest, (size_t)(at - rest));
      if (!out->user) return Fail(out, ZM_ERR_NOT_ENOUGH_MEMORY);
      rest = at + 1;
    }
  } else {
    out->scheme = URL_SCHEME_NONE;
    return ZM_ERR_INVALID_PARAM;
  }

  // Host part: host[:port][/path]; the first "/" ends the port (or the host).
  const char* colon = strchr(rest, ':');
  const char* slash = strchr(rest, '/');
  if (colon && slash && slash < colon) colon = nullptr;  // a ':' inside the path
  const char* hostEnd = colon ? colon : (slash ? slash : rest + strlen(rest));
  out->host = Copy(rest, (size_t)(hostEnd - rest));
  if (!out->host) return Fail(out, ZM_ERR_NOT_ENOUGH_MEMORY);
  if (colon) {
    const char* portStart = colon + 1;
    const char* portEnd = slash ? slash : portStart + strlen(portStart);
    if (!ParsePort(portStart, (size_t)(portEnd - portStart), &out->port)) return Fail(out, ZM_ERR_INVALID_PARAM);
  }
  if (slash && slash[1]) {
    out->path = Copy(slash + 1, strlen(slash + 1));
    if (!out->path) return Fail(out, ZM_ERR_NOT_ENOUGH_MEMORY);
  }
  return ZM_ERR_OK;
}
