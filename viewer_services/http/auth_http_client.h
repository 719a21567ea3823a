// The authentication client: one GET of a camera's authentication page
// ("http://host:port/zarvoview_auth.cgi") with the user ID and password
// enciphered by the credential cipher in the "User-Agent" header, on a thread
// of its own; the camera's 36-character key comes back through a callback.
//
// The credential block travels over plain HTTP and, for one user and
// password, is always the same 44 characters: whoever records it can replay
// it. That is what the cameras speak; keep the key file private.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The result handed to the callback.
typedef int AuthHttpStatus;
enum {
  AUTH_HTTP_OK = 0,             // a "200 OK" reply whose body begins with a key
  AUTH_HTTP_NO_CONNECTION = 1,  // connect failed or timed out, send failed, the
                                // connection broke or ended before any reply,
                                // or the owner closed it
  AUTH_HTTP_NO_RESOURCE = 2,    // no socket, the host does not resolve, or no
                                // credential key (then nothing is sent)
  AUTH_HTTP_AUTH_FAILED = 3,    // the body holds "Authentification Fail"
  AUTH_HTTP_NO_MEMORY = 5,
  AUTH_HTTP_BAD_REPLY = 6  // not "200 OK", no body, or no usable key
};

enum {
  AUTH_URL_MAX = 260,  // URLs of 260 characters or more are refused
  AUTH_PATH_MAX = 262,
  AUTH_REPLY_TEXT_MAX = 99,
  AUTH_KEY_LENGTH = 36,  // the camera key, IPCAM_KEY_CHARS
  AUTH_WAIT_MS = 3000    // connect, send and close bounds
};

struct AuthHttpRequest;

// On the request thread, exactly once per started request (also while the
// owner is closing it). text is the reply body, at most 99 characters, with
// status 0 (readable until the close call), else null.
typedef void (*AuthHttpCallback)(AuthHttpRequest* request, void* user, AuthHttpStatus status, const char* text);

// userId and password are 16-byte fields (the text followed by zero bytes).
// Null when the URL is missing, 260 characters or longer or not a valid
// "http://" URL, the callback is missing, or no memory or thread is left.
// The callback may run as soon as the request is set up, before this call
// returns: an owner that keeps the handle takes the result on its own
// thread (a posted message) or under the lock that guards its store.
AuthHttpRequest* AuthHttpGetStart(const char* url, const uint8_t userId[16], const uint8_t password[16],
                                  AuthHttpCallback callback, void* user);
// Releases the request, once, from the owner's thread: ends a request still
// under way and waits at most 3000 ms for its thread (which otherwise
// releases what is left itself). Null is ignored.
void AuthHttpGetClose(AuthHttpRequest* request);

// "http://host[:port][/path]": 1 with the host, the port (80 when none) and
// the path ("/" when none), or 0: not "http://", an empty host, a port that
// is empty, not decimal or outside 1-65535, a control character or space
// anywhere, or parts too long for host (260) or path (262 bytes).
int ParseHttpUrl(const char* url, char host[AUTH_URL_MAX], uint16_t* port, char path[AUTH_PATH_MAX]);

// True when text begins with 36 camera key characters (the rule of
// media_engine/stream/camera_key.h): the key becomes the user part of a
// stream URL and a line of the stream request, where '@', ':', '/', a space,
// a control character or a byte above 0x7E would change what they say.
bool AuthKeyValid(const char* text);

// The reading of a reply, fed with what each receive brought; pure, for the
// request thread, its tests and its fuzzer. The status line and the header
// may be cut anywhere; the body is kept across reads (its first 99
// characters) and searched as a whole for the refusal text.
enum { AUTH_REPLY_HEADER_MAX = 32767 };
// The reading's answer while these bytes decide nothing yet.
enum { AUTH_REPLY_UNDECIDED = -1 };
struct AuthReply {
  uint32_t phase;  // 0 status line, 1 header lines, 2 body, 3 decided
  uint8_t statusLine[16];
  uint32_t statusBytes;  // bytes of the status line seen
  uint32_t headerBytes;
  uint32_t lineBytes;  // bytes of the current header line
  bool prevCr;
  char text[AUTH_REPLY_TEXT_MAX + 1];
  uint32_t textBytes;
  uint64_t bodyBytes;
  uint8_t window[32];  // the last body bytes, for a refusal cut by a read
  uint32_t windowBytes;
  bool ok200;
  AuthHttpStatus decided;
};
void AuthReplyInit(AuthReply* r);
// AUTH_REPLY_UNDECIDED, or the final status (3 or 6) that these bytes decide.
AuthHttpStatus AuthReplyFeed(AuthReply* r, const uint8_t* data, size_t n);
// The camera closed the connection: the final status (0, 1, 3 or 6).
AuthHttpStatus AuthReplyClosed(AuthReply* r);
