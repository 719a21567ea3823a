// The strict dotted-address parser against the C library's inet_pton (which
// takes exactly "a.b.c.d" with decimal parts of at most three digits, no
// signs or spaces), and formatting back gives the canonical text.
#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "media_engine/syslayer/syslayer_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);
  if (text.find('\0') != std::string::npos) return 0;
  uint32_t ours = 0;
  bool ok = syslayer::ParseDottedIPv4(text.c_str(), &ours);
  struct in_addr ref;
  bool refOk = inet_pton(AF_INET, text.c_str(), &ref) == 1;
  // inet_pton refuses leading zeros only in some C libraries; compare values
  // wherever both accept, and require the reference to accept all we accept.
  if (ok && !refOk) {
    bool leadingZero = false;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '0' && (i == 0 || text[i - 1] == '.') && text[i + 1] != '.') leadingZero = true;
    if (!leadingZero) abort();
  }
  if (ok && refOk && ours != ntohl(ref.s_addr)) abort();
  if (refOk && !ok) abort();
  if (ok) {
    char back[16];
    syslayer::FormatDottedIPv4(ours, back);
    uint32_t again = 0;
    if (!syslayer::ParseDottedIPv4(back, &again) || again != ours) abort();
  }
  return 0;
}
