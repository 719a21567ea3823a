// Any datagram through the answer reader: it must stay within the bytes it
// was given, and what it accepts must be a well-formed camera record.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "iputility/mdns_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizers see any read past the end.
  std::vector<uint8_t> msg(data, data + size);
  DeviceRecord rec;
  memset(&rec, 0, sizeof rec);
  MdnsAnswerInfo info;
  if (ParseDeviceResponse(msg.data(), msg.size(), &rec, &info) == kParseOk) {
    if (strlen(rec.macText) != 12 || rec.httpPort == 0) __builtin_trap();
    if (info.answerType != kMdnsTypePtr && info.answerType != kMdnsTypeA) __builtin_trap();
    if (memchr(rec.instanceName, 0, sizeof rec.instanceName) == nullptr) __builtin_trap();
  }
  // Every name start in the datagram, as the reader meets them.
  for (size_t off = 0; off < msg.size() && off < 64; ++off) {
    char text[kMdnsMaxNameText + 1];
    size_t at = off;
    if (ReadDnsName(msg.data(), msg.size(), &at, text) == 0) {
      if (at <= off || at > msg.size() || strlen(text) > kMdnsMaxNameText) __builtin_trap();
    }
  }
  return 0;
}
