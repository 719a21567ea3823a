// Any datagram: the reply reader stays inside it and leaves every text of an
// accepted result terminated and the camera id 12 hexadecimal digits.
#include <string.h>

#include "media_engine/search/ssdp_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IPCamSearchResult r;
  if (SsdpParseReply(data, size, "urn:zarvo-com:device:Camera:1", &r)) {
    if (strlen(r.cameraId) != 12 || memchr(r.name, 0, sizeof r.name) == nullptr ||
        memchr(r.model, 0, sizeof r.model) == nullptr || r.guest > 1)
      __builtin_trap();
    for (char c : r.cameraId)
      if (c && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) __builtin_trap();
  }
  return 0;
}
