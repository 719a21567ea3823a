/*
 * Turns the dialog's field values into a run request: start values, a filter for typed characters,
 * the checks, then the request itself. MakeAssignRequest does not repeat the checks, so
 * CheckAssignFields has to pass first. Nothing here keeps state between calls.
 */
#include "assign_input.h"

#include <stdio.h>
#include <string.h>

#include "media_engine/syslayer/syslayer.h"
#include "viewer_services/crypto/credential_cipher.h"

namespace {

bool IsHexDigit(unsigned ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

bool IsHexSerial(const char* s) {
  if (!s || strlen(s) != kAssignMacLength) return false;
  for (; *s; ++s)
    if (!IsHexDigit((unsigned char)*s)) return false;
  return true;
}

// Cuts src to fit and terminates the copy: with N = 13, at most 12 characters are taken.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  size_t n = strnlen(src, N - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

AssignInputError CheckAssignFields(const AssignFields& f) {
  if (f.ipBlank) return AssignInputError::kNoAddress;
  if (f.ip == 0x7F000001u) return AssignInputError::kLoopbackAddress;
  if (!f.dhcp && (f.ip & ~f.mask) == 0) return AssignInputError::kNetworkAddress;
  if (!f.user || !*f.user) return AssignInputError::kNoUser;
  if (!f.password || !*f.password) return AssignInputError::kNoPassword;
  if (!IsHexSerial(f.serial)) return AssignInputError::kBadSerial;
  return AssignInputError::kNone;
}

const char* AssignInputMessage(AssignInputError e) {
  switch (e) {
    case AssignInputError::kNone:
      return nullptr;
    case AssignInputError::kNoAddress:
    case AssignInputError::kNetworkAddress:
      return "Please, Enter IP Address.";
    case AssignInputError::kLoopbackAddress:
      return "Please, Enter IP Address";
    case AssignInputError::kNoUser:
      return "Please, Enter User ID.";
    case AssignInputError::kNoPassword:
      return "Please, Enter Password.";
    case AssignInputError::kBadSerial:
      return "Please, Enter MAC Address.";
  }
  return nullptr;
}

void DefaultAddresses(const char* localIp, uint32_t* ip, uint32_t* mask, uint32_t* gateway) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail;
  // %c catches text after the fourth number: it makes the count 5, so the input is refused and the
  // network becomes 0. With a = 10, b = 1, c = 2 the network is 0x0A010200 and the gateway
  // 0x0A010201.
  if (!localIp || sscanf(localIp, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
      d > 255)
    a = b = c = 0;
  uint32_t network = a << 24 | b << 16 | c << 8;
  *ip = network;
  *mask = 0xFFFFFF00u;
  *gateway = network | 1;
}

bool IsSerialChar(unsigned ch) { return ch == '\b' || IsHexDigit(ch); }

void FormatIpv4(uint32_t v, char* out) {
  snprintf(out, 16, "%u.%u.%u.%u", (unsigned)(v >> 24), (unsigned)(v >> 16 & 0xFF), (unsigned)(v >> 8 & 0xFF),
           (unsigned)(v & 0xFF));
}

bool MakeAssignRequest(const AssignFields& f, AssignRequest* out) {
  // Zeroed first, so newIp stays an empty string in DHCP mode, which the worker takes as no
  // address to probe.
  memset(out, 0, sizeof *out);
  uint8_t block[32];
  if (!CredentialEncryptBlock(f.user, f.password, block)) return false;
  char* text = SysBase64Encode(block, sizeof block);
  // Cleared before the null test, so the failure path clears the block too.
  memset(block, 0, sizeof block);
  if (!text) return false;
  CopyText(out->credentialBlock, text);
  SysMemSet(text, 0, SysStrLen(text));
  SysFree(text);
  CopyText(out->mac, f.serial);
  if (!f.dhcp) FormatIpv4(f.ip, out->newIp);
  out->newAddress = f.dhcp ? 0 : f.ip;
  FormatIpv4(f.mask, out->newMask);
  FormatIpv4(f.gateway, out->newGateway);
  return true;
}
