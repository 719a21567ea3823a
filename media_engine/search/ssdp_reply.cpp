// The M-SEARCH request and the reading of replies. A reply comes from any
// host on the network, unauthenticated: it is read by its received length
// only, every value is bounded, and the camera id, which becomes a folder
// name, must be exactly 12 hexadecimal digits.
#include <string.h>

#include "ssdp_search.h"

static const char kUsnPrefix[] = "uuid:UPnP-VKTDevice-1_0-";
enum { kValueMax = 99, kIdLength = 12 };

static bool IsHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool SsdpDomainValid(const char* domain) {
  if (!domain || !domain[0]) return false;
  size_t n = 0;
  for (; domain[n]; ++n) {
    char c = domain[n];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok || n >= SSDP_DOMAIN_MAX) return false;
  }
  return true;
}

bool SsdpSearchTarget(const char* domain, char out[SSDP_TARGET_MAX]) {
  if (!SsdpDomainValid(domain)) return false;
  size_t n = strlen(domain);
  memcpy(out, "urn:", 4);
  memcpy(out + 4, domain, n);
  memcpy(out + 4 + n, ":device:Camera:1", 17);  // with the zero
  return true;
}

size_t SsdpBuildRequest(const char* target, char* out, size_t capacity) {
  static const char* const kParts[] = {
      "M-SEARCH * HTTP/1.1\r\n", "Host: 239.255.255.250:1900\r\n", "Man: \"ssdp:discover\"\r\n", "ST: ", nullptr,
      "\r\nMX: 3\r\n\r\n"};
  size_t used = 0;
  for (const char* part : kParts) {
    const char* text = part ? part : target;
    size_t n = strlen(text);
    if (used + n >= capacity) return 0;
    memcpy(out + used, text, n);
    used += n;
  }
  out[used] = 0;
  return used;
}

struct Span {
  const uint8_t* p;
  size_t n;
};

static bool StartsWith(Span s, const char* prefix) {
  size_t k = strlen(prefix);
  return s.n >= k && memcmp(s.p, prefix, k) == 0;
}

static bool Equals(Span s, const char* text) { return s.n == strlen(text) && memcmp(s.p, text, s.n) == 0; }

// A value as text: cut to 99 characters, and at an embedded zero byte, which
// a zero-terminated field could not carry anyway.
static void CopyValue(Span v, char* out) {
  size_t n = v.n < (size_t)kValueMax ? v.n : (size_t)kValueMax;
  const void* zero = memchr(v.p, 0, n);
  if (zero) n = (size_t)((const uint8_t*)zero - v.p);
  memcpy(out, v.p, n);
  out[n] = 0;
}

// "uuid:UPnP-VKTDevice-1_0-" + 12 hexadecimal digits + "::" + target.
static bool ReadUsn(Span v, const char* target, char id[13]) {
  size_t pre = sizeof kUsnPrefix - 1;
  if (!StartsWith(v, kUsnPrefix) || v.n < pre + kIdLength + 2) return false;
  const uint8_t* d = v.p + pre;
  for (int i = 0; i < kIdLength; ++i)
    if (!IsHex(d[i])) return false;
  Span rest = {d + kIdLength, v.n - pre - kIdLength};
  if (!StartsWith(rest, "::")) return false;
  rest.p += 2;
  rest.n -= 2;
  if (!Equals(rest, target)) return false;
  memcpy(id, d, kIdLength);
  id[kIdLength] = 0;
  return true;
}

bool SsdpParseReply(const uint8_t* data, size_t len, const char* target, IPCamSearchResult* out) {
  if (!data || !target || !out) return false;
  memset(out, 0, sizeof *out);
  bool stOk = false, usnOk = false, first = true;
  bool haveName = false, haveModel = false, haveGuest = false;
  size_t pos = 0;
  while (pos < len) {
    // Lines end with CR LF; a last line without one still counts.
    size_t end = pos;
    while (end < len && !(data[end] == '\r' && end + 1 < len && data[end + 1] == '\n')) ++end;
    Span line = {data + pos, end - pos};
    if (end == len && line.n > 0 && line.p[line.n - 1] == '\r') --line.n;
    pos = end < len ? end + 2 : len;
    if (first) {
      // "HTTP/1.1 " and the status text "200", ended by a space or the line.
      first = false;
      if (!StartsWith(line, "HTTP/1.1 200")) return false;
      if (line.n > 12 && line.p[12] != ' ') return false;
      continue;
    }
    if (line.n == 0) break;  // the end of the header
    if (StartsWith(line, "ST: ")) {
      Span v = {line.p + 4, line.n - 4};
      if (!Equals(v, target)) return false;
      stOk = true;
    } else if (StartsWith(line, "USN: ")) {
      if (!ReadUsn({line.p + 5, line.n - 5}, target, out->cameraId)) return false;
      usnOk = true;
    } else if (!haveName && StartsWith(line, "Name: ")) {
      CopyValue({line.p + 6, line.n - 6}, out->name);
      haveName = true;
    } else if (!haveModel && StartsWith(line, "Model: ")) {
      CopyValue({line.p + 7, line.n - 7}, out->model);
      haveModel = true;
    } else if (!haveGuest && StartsWith(line, "Guest: ")) {
      out->guest = line.n > 7 && line.p[7] == '1';
      haveGuest = true;
    }
  }
  if (first || !stOk || !usnOk) {
    memset(out, 0, sizeof *out);
    return false;
  }
  return true;
}
