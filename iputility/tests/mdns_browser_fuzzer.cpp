// Any sequence of answers, send cycles and assignment calls through one
// browser, with a test clock: the record list must stay sound (the sanitizers
// watch it) and every query sent must be a well-formed message of ours.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "iputility/mdns_engine.h"
#include "iputility/mdns_packet.h"

namespace {

// Walks a query without trusting it: header, one question, at most one TXT
// record, nothing after. Traps on anything else.
void CheckQuery(const uint8_t* q, int n) {
  if (n < 12 + 5 || n > kMdnsBufferSize) __builtin_trap();
  if (q[0] | q[1] | q[2] | q[3] | q[4] | q[6] | q[7] | q[8] | q[9] | q[10]) __builtin_trap();
  if (q[5] != 1 || q[11] > 1) __builtin_trap();
  size_t p = 12;
  for (int names = 0; names < 1 + q[11]; ++names) {
    while (p < (size_t)n && q[p]) {
      if (q[p] > 63) __builtin_trap();
      p += 1 + q[p];
    }
    p += 1 + (names == 0 ? 4 : 8);
    if (names == 1) {
      if (p + 2 > (size_t)n) __builtin_trap();
      size_t rdlength = (size_t)(q[p] << 8 | q[p + 1]);
      p += 2 + rdlength;
    }
  }
  if (p != (size_t)n) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MdnsBrowser* b = CreateBrowser(nullptr);
  if (!b) return 0;
  uint64_t now = 1000;
  size_t i = 0;
  uint8_t out[kMdnsBufferSize];
  while (i < size) {
    uint8_t op = data[i++];
    switch (op % 5) {
      case 0: {  // an answer of the next n bytes
        if (i + 2 > size) break;
        size_t n = (size_t)(data[i] << 8 | data[i + 1]);
        i += 2;
        if (n > size - i) n = size - i;
        std::vector<uint8_t> msg(data + i, data + i + n);
        MdnsReceive(b, msg.data(), msg.size(), now);
        i += n;
        break;
      }
      case 1: {  // time passes, a send cycle runs
        now += (uint64_t)(op >> 3) * 997 + 1;
        int n = MdnsSendCycle(b, now, out);
        if (n > 0) CheckQuery(out, n);
        if (n > 0 && (op & 4)) MdnsKeepUnsent(b, out, n);
        break;
      }
      case 2: {  // an assignment for a MAC spelt by the next 12 bytes
        char mac[13] = {0};
        for (int k = 0; k < 12 && i < size; ++k) mac[k] = (char)data[i++];
        QueueAssignment(b, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", mac, (op & 8) ? "" : "127.0.0.30",
                        "255.255.255.0", "127.0.0.1");
        break;
      }
      case 3:
        CancelAssignment(b);
        break;
      case 4:
        if (op & 8) StopBrowser(b);
        break;
    }
  }
  StopBrowser(b);
  FreeBrowser(b);
  return 0;
}
