// Reads one hexadecimal buffer per line and prints the two checksum bytes
// as the echo request stores them, for the comparison with an independent
// RFC 1071 function (icmp_checksum_vs_rfc1071.py).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "iputility/icmp_packet.h"

int main() {
  char line[8192];
  while (fgets(line, sizeof line, stdin)) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < strlen(line) && line[i] != '\n'; i += 2) {
      unsigned v;
      if (sscanf(line + i, "%2x", &v) != 1) return 2;
      b.push_back((uint8_t)v);
    }
    uint16_t c = InternetChecksum(b.data(), b.size());
    printf("%02x%02x\n", c & 0xFF, c >> 8);
  }
  return 0;
}
