/*
 * Builds echo requests and recognises their replies in caller-owned buffers, with one checksum
 * routine for both directions: over a new request it yields the field's value, over an intact
 * reply it yields 0.
 */
#include "icmp_packet.h"

#include <string.h>

namespace {

uint16_t LoadLE16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

}  // namespace

uint16_t InternetChecksum(const void* bytes, size_t length) {
  const uint8_t* p = (const uint8_t*)bytes;
  uint32_t sum = 0;
  for (; length > 1; p += 2, length -= 2) sum += LoadLE16(p);
  if (length) sum += *p;
  sum = (sum >> 16) + (sum & 0xFFFF);
  // The first fold can carry again: 0x1FFFF folds to 0x10000, and this step makes it 0x10001,
  // whose low 16 bits are 1, so the result is 0xFFFE.
  sum += sum >> 16;
  return (uint16_t)~sum;
}

size_t BuildEchoRequest(uint8_t* out, size_t capacity, uint16_t identifier, uint16_t sequence, const void* payload,
                        size_t payloadLength) {
  size_t total = kIcmpHeaderSize + payloadLength;
  if (!out || capacity < total || (payloadLength && !payload)) return 0;
  out[0] = kIcmpTypeEchoRequest;
  out[1] = 0;
  StoreLE16(out + 2, 0);
  StoreLE16(out + 4, identifier);
  StoreLE16(out + 6, sequence);
  if (payloadLength) memcpy(out + kIcmpHeaderSize, payload, payloadLength);
  // Comes last because it covers the identifier, sequence and payload, and needs the field still
  // 0.
  StoreLE16(out + 2, InternetChecksum(out, total));
  return total;
}

bool IsEchoReplyFrom(const uint8_t* d, size_t length, uint32_t target, uint16_t identifier, uint16_t sequence) {
  if (!d || length < 20 || (d[0] >> 4) != 4) return false;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  size_t headerLength = (size_t)(d[0] & 0x0F) * 4;
  if (headerLength < 20 || length < headerLength + kIcmpHeaderSize || d[9] != 1) return false;
  uint32_t source = (uint32_t)d[12] << 24 | (uint32_t)d[13] << 16 | (uint32_t)d[14] << 8 | d[15];
  if (source != target) return false;
  const uint8_t* icmp = d + headerLength;
  size_t icmpLength = length - headerLength;
  return icmp[0] == kIcmpTypeEchoReply && icmp[1] == 0 && LoadLE16(icmp + 4) == identifier &&
         LoadLE16(icmp + 6) == sequence && InternetChecksum(icmp, icmpLength) == 0;
}
