/*
 * Flattens a device record into a self-contained answer, and supplies the text order, mark age and
 * URL rules for rows; only the sort order keeps state between calls.
 */
#include "camera_rows.h"

#include <stdio.h>
#include <string.h>

namespace {

template <size_t N>
void CopyField(char (&dst)[N], const char* src) {
  // Stopping at N - 1 leaves room for the terminator, so a longer or unterminated source is cut.
  size_t n = strnlen(src, N - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

void CopyDeviceAnswer(const DeviceRecord& r, uint32_t generation, AnswerAction action, DeviceAnswer* out) {
  out->record = &r;
  out->generation = generation;
  out->action = action;
  CopyField(out->name, r.instanceName);
  CopyField(out->ip, r.ipText);
  CopyField(out->mac, r.macText);
  CopyField(out->firmware, r.firmware);
  out->httpPort = r.httpPort;
  out->dhcp = r.dhcp;
  out->addressOnly = r.addressOnly;
  out->firstSeen = r.firstSeen;
}

int CompareRowTexts(const char* a, const char* b, bool ascending) {
  if (!ascending) {
    const char* t = a;
    a = b;
    b = t;
  }
  for (int i = 0; i < kRowCompareLength; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x != y) return x < y ? -1 : 1;
    // Both texts end here; reading on would pass their terminators. A prefix differs earlier, at
    // its 0, so "Cam" precedes "Cam-1".
    if (!x) break;
  }
  return 0;
}

void SortOrder::Click(int clicked) {
  if (clicked == column) {
    ascending = !ascending;
  } else {
    column = clicked;
    ascending = true;
  }
}

// The first test keeps the unsigned subtraction from wrapping when firstSeen is later than now; an
// age of exactly 30000 keeps the mark.
bool NewMarkExpired(uint64_t firstSeen, uint64_t now) { return now > firstSeen && now - firstSeen > kNewMarkMs; }

void HomePageUrl(const char* ip, uint16_t httpPort, char* out, size_t capacity) {
  snprintf(out, capacity, "http://%s:%d", ip, httpPort ? (int)httpPort : 80);
}
