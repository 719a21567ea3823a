// The pure parts of the authentication client: the URL and the reading of a
// camera's reply, which may come cut at any byte.
#include <string.h>

#include "auth_http_client.h"
#include "media_engine/stream/camera_key.h"

static const char kRefusal[] = "Authentification Fail";  // the cameras' own spelling
enum { kRefusalLength = sizeof kRefusal - 1 };

int ParseHttpUrl(const char* url, char host[AUTH_URL_MAX], uint16_t* port, char path[AUTH_PATH_MAX]) {
  if (!url || !host || !port || !path || strncmp(url, "http://", 7) != 0) return 0;
  size_t len = strlen(url);
  if (len >= AUTH_URL_MAX) return 0;
  // Host and path go into the request's header lines as they are.
  for (size_t i = 0; i < len; ++i)
    if ((unsigned char)url[i] <= ' ' || url[i] == 0x7F) return 0;
  const char* h = url + 7;
  size_t hostLen = strcspn(h, ":/");
  if (hostLen == 0) return 0;
  const char* rest = h + hostLen;
  uint32_t value = 80;
  if (*rest == ':') {
    ++rest;
    size_t digits = strcspn(rest, "/");
    if (digits == 0 || digits > 11) return 0;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return 0;
      value = value * 10 + (uint32_t)(rest[i] - '0');
      if (value > 65535) return 0;
    }
    if (value == 0) return 0;
    rest += digits;
  }
  memcpy(host, h, hostLen);
  host[hostLen] = 0;
  *port = (uint16_t)value;
  if (*rest) {
    memcpy(path, rest, strlen(rest) + 1);  // shorter than the URL
  } else {
    path[0] = '/';
    path[1] = 0;
  }
  return 1;
}

bool AuthKeyValid(const char* text) {
  if (!text) return false;
  for (int i = 0; i < AUTH_KEY_LENGTH; ++i)
    if (!IsCameraKeyChar(text[i])) return false;  // also the end of a shorter text
  return true;
}

void AuthReplyInit(AuthReply* r) {
  memset(r, 0, sizeof *r);
  r->decided = AUTH_REPLY_UNDECIDED;
}

static AuthHttpStatus Decide(AuthReply* r, AuthHttpStatus status) {
  r->phase = 3;
  r->decided = status;
  return status;
}

// The body so far, searched for the refusal: the new bytes together with the
// last bytes before them, so that a refusal cut by a read is still found.
static bool BodyChunk(AuthReply* r, const uint8_t* p, size_t n) {
  if (r->textBytes < AUTH_REPLY_TEXT_MAX) {
    size_t take = AUTH_REPLY_TEXT_MAX - r->textBytes;
    if (take > n) take = n;
    memcpy(r->text + r->textBytes, p, take);
    r->textBytes += (uint32_t)take;
    r->text[r->textBytes] = 0;
  }
  r->bodyBytes += n;
  while (n > 0) {
    uint8_t joined[sizeof r->window + 256];
    size_t step = n < 256 ? n : 256;
    memcpy(joined, r->window, r->windowBytes);
    memcpy(joined + r->windowBytes, p, step);
    size_t total = r->windowBytes + step;
    for (size_t i = 0; i + kRefusalLength <= total; ++i)
      if (memcmp(joined + i, kRefusal, kRefusalLength) == 0) return true;
    size_t keep = total < (size_t)(kRefusalLength - 1) ? total : (size_t)(kRefusalLength - 1);
    memcpy(r->window, joined + total - keep, keep);
    r->windowBytes = (uint32_t)keep;
    p += step;
    n -= step;
  }
  return false;
}

AuthHttpStatus AuthReplyFeed(AuthReply* r, const uint8_t* data, size_t n) {
  if (r->phase == 3) return r->decided;
  size_t i = 0;
  while (i < n && r->phase < 2) {
    uint8_t c = data[i++];
    if (++r->headerBytes > AUTH_REPLY_HEADER_MAX) return Decide(r, AUTH_HTTP_BAD_REPLY);
    bool lineEnd = c == '\n' && r->prevCr;
    r->prevCr = c == '\r';
    if (r->phase == 0) {
      if (lineEnd) {
        // "HTTP/1.x 200 OK": the status text nine characters after the start
        // (the 16 bytes kept include the line's CR).
        r->ok200 = r->statusBytes >= 16 && memcmp(r->statusLine, "HTTP/", 5) == 0 &&
                   memcmp(r->statusLine + 9, "200 OK", 6) == 0;
        r->phase = 1;
        r->lineBytes = 0;
      } else {
        if (r->statusBytes < sizeof r->statusLine) r->statusLine[r->statusBytes] = c;
        ++r->statusBytes;
      }
      continue;
    }
    if (!lineEnd) {
      ++r->lineBytes;
      continue;
    }
    if (r->lineBytes == 1) {  // only its CR: the empty line ends the header
      if (!r->ok200) return Decide(r, AUTH_HTTP_BAD_REPLY);
      r->phase = 2;
    }
    r->lineBytes = 0;
  }
  if (r->phase == 2 && i < n && BodyChunk(r, data + i, n - i)) return Decide(r, AUTH_HTTP_AUTH_FAILED);
  return AUTH_REPLY_UNDECIDED;
}

AuthHttpStatus AuthReplyClosed(AuthReply* r) {
  if (r->phase == 3) return r->decided;
  // Not a byte of reply: the connection failed, whether the camera closed it
  // or reset it (which Wine reports as a close).
  if (r->headerBytes == 0) return Decide(r, AUTH_HTTP_NO_CONNECTION);
  if (r->phase != 2 || r->bodyBytes == 0 || !AuthKeyValid(r->text)) return Decide(r, AUTH_HTTP_BAD_REPLY);
  return Decide(r, AUTH_HTTP_OK);
}
