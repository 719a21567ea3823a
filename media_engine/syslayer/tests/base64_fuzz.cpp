// Base64 decoding of arbitrary text never writes past its capacity, and
// decoding what the encoder made gives the bytes back.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "media_engine/syslayer/syslayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t capacity = data[0] % 64;
  const char* text = (const char*)data + 1;
  size_t len = size - 1;
  std::vector<uint8_t> out(capacity ? capacity : 1);
  int r = SysBase64Decode(text, len, capacity ? out.data() : nullptr, capacity, (data[0] & 0x80) != 0);
  if (r > (int)capacity || r < -1) abort();
  if ((len / 4) * 3 <= capacity && r < 0) abort();

  char* enc = SysBase64Encode(text, len);
  if (!enc) abort();
  std::vector<uint8_t> back(len + 3);
  int n = SysBase64Decode(enc, strlen(enc), back.data(), back.size(), false);
  if (n != (int)((len + 2) / 3 * 3) || memcmp(back.data(), text, len) != 0) abort();
  SysFree(enc);
  return 0;
}
