// Any reply cut into reads anywhere: the reader ends with one of its
// statuses, the text stays terminated, and the same bytes in one read or in
// many reads give the same end.
#include <string.h>

#include "viewer_services/http/auth_http_client.h"

static int Run(const uint8_t* data, size_t size, size_t step, char* text) {
  AuthReply r;
  AuthReplyInit(&r);
  int d = -1;
  for (size_t i = 0; i < size && d < 0; i += step) {
    size_t n = size - i < step ? size - i : step;
    d = AuthReplyFeed(&r, data + i, n);
  }
  if (d < 0) d = AuthReplyClosed(&r);
  if (memchr(r.text, 0, sizeof r.text) == nullptr) __builtin_trap();
  if (d == AUTH_HTTP_OK && !AuthKeyValid(r.text)) __builtin_trap();
  strcpy(text, d == AUTH_HTTP_OK ? r.text : "");
  return d;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = 1 + data[0] % 64;
  char a[AUTH_REPLY_TEXT_MAX + 1], b[AUTH_REPLY_TEXT_MAX + 1];
  int whole = Run(data + 1, size - 1, size, a);
  int cut = Run(data + 1, size - 1, step, b);
  if (whole != cut || strcmp(a, b) != 0) __builtin_trap();
  if (whole != 0 && whole != 1 && whole != 3 && whole != 6) __builtin_trap();
  return 0;
}
