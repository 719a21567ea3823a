/*
 * Turns multicast DNS messages into DeviceRecord fields and queries into bytes. Parsing runs
 * forward through one offset: ReadDnsName moves it past a name, the record's fixed fields and data
 * are checked against the remaining length, and each additional record starts where the previous
 * one ended. What the records give is gathered in one DeviceRecord, whose MAC is judged only after
 * all of them have been read. Building goes through Writer, which remembers the first failure, so
 * a builder returns either a whole message or 0.
 */
#include "mdns_packet.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "media_engine/syslayer/syslayer.h"

namespace {

// A legitimate name of at most 99 characters never needs more pointers than
// this; the bound stops pointer chains long before the text limit would.
const int kMaxPointerHops = 32;

size_t BoundedLen(const char* s, size_t field) {
  if (!s) return 0;
  const void* end = memchr(s, 0, field);
  // A field filled to its last byte has no zero; its full size is then the length.
  return end ? (size_t)((const char*)end - s) : field;
}

void CopyCut(char* dst, size_t field, const char* src, size_t n) {
  // The field must hold at least one byte, or field - 1 would wrap.
  if (n > field - 1) n = field - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

void UpperAscii(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

// Lower-case digits are refused, so text from the network goes through UpperAscii first.
bool IsMac(const char* s) {
  size_t i = 0;
  for (; s[i]; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return i == 12;
}

bool StartsWith(const uint8_t* p, size_t n, const char* prefix) {
  size_t k = strlen(prefix);
  return n >= k && memcmp(p, prefix, k) == 0;
}

// Writer that refuses to run past its buffer; ok stays false after the first
// overflow so that callers check once at the end.
struct Writer {
  uint8_t* out;
  size_t capacity;
  size_t pos;
  bool ok;

  void Bytes(const void* p, size_t n) {
    // Since pos never passes capacity, the subtraction cannot wrap, while pos + n could for a huge
    // n.
    if (!ok || n > capacity - pos) {
      ok = false;
      return;
    }
    memcpy(out + pos, p, n);
    pos += n;
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void BE16(uint16_t v) {
    uint8_t b[2];
    SysStoreBE16(b, v);
    Bytes(b, 2);
  }
  void BE32(uint32_t v) {
    uint8_t b[4];
    SysStoreBE32(b, v);
    Bytes(b, 4);
  }
  void Label(const char* a, size_t na, const char* b = "", size_t nb = 0) {
    // A zero length byte would end the name early, and above 63 the byte's top two bits would read
    // as a pointer.
    if (na + nb == 0 || na + nb > 63) {
      ok = false;
      return;
    }
    U8((uint8_t)(na + nb));
    Bytes(a, na);
    Bytes(b, nb);
  }
  // A TXT character-string: one length byte and the text.
  void String(const char* prefix, const char* text, size_t n) {
    size_t np = strlen(prefix);
    if (np + n > 255) {
      ok = false;
      return;
    }
    U8((uint8_t)(np + n));
    Bytes(prefix, np);
    Bytes(text, n);
  }
  void Header(uint16_t additional) {
    BE16(0);  // ID
    BE16(0);  // flags: a standard query
    BE16(1);  // QDCOUNT
    BE16(0);  // ANCOUNT
    BE16(0);  // NSCOUNT
    BE16(additional);
  }
  void ServiceName() {
    Label("_zarvo-ipcam", 12);
    Label("_tcp", 4);
    Label("local", 5);
    U8(0);
  }
  void CameraName(const char* mac, size_t n) {
    Label("zarvo-", 6, mac, n);
    Label("local", 5);
    U8(0);
  }
};

void IpText(char* out, size_t field, const uint8_t* p) { snprintf(out, field, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]); }

// The part of name before suffix, when name contains it.
bool InstanceBefore(const char* name, const char* suffix, char* out, size_t field) {
  // The first occurrence counts, compared with regard to case; without one, out keeps what it
  // held.
  const char* at = strstr(name, suffix);
  if (!at) return false;
  CopyCut(out, field, name, (size_t)(at - name));
  return true;
}

void ReadTxt(const uint8_t* p, size_t n, DeviceRecord* r) {
  if (StartsWith(p, n, "mac=")) {
    CopyCut(r->macText, sizeof r->macText, (const char*)p + 4, n - 4);
    UpperAscii(r->macText);
  } else if (StartsWith(p, n, "DHCP=")) {
    // The length test comes first because a bare "DHCP=" has no sixth byte to read.
    r->dhcp = (n > 5 && p[5] == 'Y') ? 1 : 0;
  } else if (StartsWith(p, n, "FW=")) {
    CopyCut(r->firmware, sizeof r->firmware, (const char*)p + 3, n - 3);
  } else if (StartsWith(p, n, "RK=")) {
    CopyCut(r->replyKey, sizeof r->replyKey, (const char*)p + 3, n - 3);
  }
}

// One additional record at *pos. Returns kParseOk or the result to give.
MdnsParseResult ReadAdditional(const uint8_t* msg, size_t length, size_t* pos, DeviceRecord* r) {
  char owner[kMdnsMaxNameText + 1];
  if (ReadDnsName(msg, length, pos, owner) != 0) return kParseBadAdditional;
  // Type, class, TTL and data length take 10 bytes. ReadDnsName never leaves the offset beyond
  // length, so the subtraction cannot wrap.
  if (length - *pos < 10) return kParseBadAdditional;
  const uint8_t* h = msg + *pos;
  uint16_t type = SysLoadBE16(h);
  uint16_t rdlength = SysLoadBE16(h + 8);
  size_t rdata = *pos + 10;
  if (rdlength > length - rdata) return kParseBadAdditional;
  const uint8_t* d = msg + rdata;
  switch (type) {
    case kMdnsTypeA:
      if (rdlength != 4) return kParseBadAdditional;
      IpText(r->ipText, sizeof r->ipText, d);
      break;
    case kMdnsTypeTxt:
      for (size_t i = 0; i < rdlength;) {
        size_t n = d[i];
        // The length byte at i is already counted: with rdlength 10 and i 4, at most 5 bytes of
        // text may follow.
        if (n > rdlength - i - 1) return kParseBadAdditional;
        ReadTxt(d + i + 1, n, r);
        i += 1 + n;
      }
      break;
    case kMdnsTypeSrv: {
      // Priority, weight and port take 6 bytes, and the shortest name, a lone zero, one more.
      if (rdlength < 7) return kParseBadSrvTarget;
      char target[kMdnsMaxNameText + 1];
      size_t t = rdata + 6;
      // The target may point anywhere earlier, but its own bytes stay in RDATA.
      if (ReadDnsName(msg, rdata + rdlength, &t, target) != 0) return kParseBadSrvTarget;
      // The target was read only to validate it; the instance comes from the owner name. A record
      // of the camera service stops here, so its port never reaches httpPort.
      if (InstanceBefore(owner, MDNS_SERVICE_SUFFIX, r->instanceName, sizeof r->instanceName)) break;
      if (InstanceBefore(owner, MDNS_HTTP_SUFFIX, r->instanceName, sizeof r->instanceName))
        r->httpPort = SysLoadBE16(d + 4);
      break;
    }
    default:
      return kParseBadAdditionalType;
  }
  *pos = rdata + rdlength;
  return kParseOk;
}

}  // namespace

// Works in two passes, because a compressed name continues elsewhere while the caller must go on
// right behind its own bytes. For a name at 40 that is just a pointer to 12, the first pass finds
// the end at 42 and the second collects the labels from 12. On failure the offset stays unchanged.
int ReadDnsName(const uint8_t* msg, size_t length, size_t* offset, char text[kMdnsMaxNameText + 1]) {
  text[0] = 0;
  // First the name's own bytes: its labels up to the zero or its first pointer.
  size_t p = *offset;
  for (;;) {
    if (p >= length) return -1;
    uint8_t b = msg[p];
    if (b & 0xC0) {
      if (length - p < 2) return -1;
      p += 2;
      break;
    }
    p += 1 + (size_t)b;
    if (b == 0) break;
  }
  size_t end = p;
  if (end - *offset > kMdnsMaxNameWire) {
    *offset = end;
    // The text is left empty, so the caller's suffix and prefix tests do not match it.
    return 0;  // passed over: too long to be one of ours
  }
  size_t n = 0;
  size_t q = *offset;
  int hops = 0;
  for (;;) {
    if (q >= length) return -1;
    uint8_t b = msg[q];
    if (b & 0xC0) {
      if (length - q < 2) return -1;
      size_t target = ((size_t)(b & 0x3F) << 8) | msg[q + 1];
      // Pointing backwards is not enough to end the loop: labels at the target can lead forward to
      // the same pointer again. The hop count and the text limit stop that.
      if (target >= q || ++hops > kMaxPointerHops) return -1;
      q = target;
      continue;
    }
    if (b == 0) break;
    if ((size_t)b > length - q - 1) return -1;
    // Every label after the first also needs room for its dot.
    size_t add = (size_t)b + (n ? 1 : 0);
    if (n + add > kMdnsMaxNameText) return -1;
    if (n) text[n++] = '.';
    memcpy(text + n, msg + q + 1, b);
    n += b;
    q += 1 + (size_t)b;
  }
  text[n] = 0;
  *offset = end;
  return 0;
}

// Expects a zeroed record, since httpPort 0 means that no port was found. Fields are stored as
// they are met, so after a failure the record may be partly filled and has to be discarded.
MdnsParseResult ParseDeviceResponse(const uint8_t* msg, size_t length, DeviceRecord* r, MdnsAnswerInfo* info) {
  if (!msg || length < 12 || length > kMdnsMaxDatagram) return kParseBadSize;
  if (SysLoadBE16(msg) != 0) return kParseBadId;
  // Exactly a response with the authoritative bit, and no other flag or error code.
  if (SysLoadBE16(msg + 2) != 0x8400) return kParseBadFlags;
  if (SysLoadBE16(msg + 4) != 0) return kParseBadQuestionCount;
  if (SysLoadBE16(msg + 6) != 1) return kParseBadAnswerCount;
  if (SysLoadBE16(msg + 8) != 0) return kParseBadAuthorityCount;
  uint16_t additional = SysLoadBE16(msg + 10);
  if (additional != 0 && additional != 3 && additional != 4) return kParseBadAdditionalCount;

  size_t pos = 12;
  char owner[kMdnsMaxNameText + 1];
  if (ReadDnsName(msg, length, &pos, owner) != 0) return kParseBadAnswer;
  if (length - pos < 10) return kParseBadAnswer;
  uint16_t type = SysLoadBE16(msg + pos);
  uint16_t klass = SysLoadBE16(msg + pos + 2);
  uint16_t rdlength = SysLoadBE16(msg + pos + 8);
  size_t rdata = pos + 10;
  if (rdlength > length - rdata) return kParseBadAnswer;

  if (type == kMdnsTypePtr) {
    char target[kMdnsMaxNameText + 1];
    size_t t = rdata;
    if (ReadDnsName(msg, rdata + rdlength, &t, target) != 0) return kParseBadPtrTarget;
    if (!InstanceBefore(target, MDNS_SERVICE_SUFFIX, r->instanceName, sizeof r->instanceName))
      return kParseBadPtrTarget;
  }
  if (type != kMdnsTypePtr && type != kMdnsTypeA) return kParseBadAnswerType;
  // The class is IN, with or without the cache-flush bit of multicast DNS.
  if (klass != 1 && klass != 0x8001) return kParseBadAnswerClass;
  if (type == kMdnsTypeA) {
    if (rdlength != 4) return kParseBadAnswer;
    if (strncmp(owner, "zarvo-", 6) == 0) {
      // Takes up to 12 characters without checking them: "zarvo-AB.local" gives "AB.LOCAL", which
      // IsMac refuses below.
      CopyCut(r->macText, sizeof r->macText, owner + 6, BoundedLen(owner + 6, 12));
      UpperAscii(r->macText);
    }
    IpText(r->ipText, sizeof r->ipText, msg + rdata);
  }
  pos = rdata + rdlength;

  for (uint16_t i = 0; i < additional; ++i) {
    MdnsParseResult rc = ReadAdditional(msg, length, &pos, r);
    if (rc != kParseOk) return rc;
  }
  if (r->httpPort == 0) r->httpPort = 80;
  // Must wait until here, as the MAC may come from the answer's owner name or from a later TXT
  // record, which overwrites it.
  if (!IsMac(r->macText)) return kParseNoMac;
  if (info) {
    info->answerType = type;
    info->additionalCount = additional;
  }
  return kParseOk;
}

int BuildBrowseQuery(uint8_t* out) {
  // The message takes 12 bytes of header, 25 of name and 4 of type and class, 41 in all.
  Writer w{out, kMdnsBrowseQuerySize, 0, true};
  w.Header(0);
  w.ServiceName();
  w.BE16(kMdnsTypePtr);
  w.BE16(0x8001);  // IN, unicast response asked
  return w.ok ? (int)w.pos : 0;
}

int BuildDeviceQuery(uint8_t* out, size_t capacity, const char* mac, const DeviceRecord* assignment,
                     const char* replyKey) {
  bool pending = mac && *mac && assignment && assignment->assignmentPending;
  Writer w{out, capacity, 0, true};
  w.Header(pending ? 1 : 0);
  if (!mac || !*mac) {
    w.ServiceName();
    w.BE16(kMdnsTypePtr);
    w.BE16(1);
    return w.ok ? (int)w.pos : 0;
  }
  // The sizeof is not evaluated, so a null assignment does no harm here.
  size_t nmac = BoundedLen(mac, sizeof assignment->macText);
  w.CameraName(mac, nmac);
  w.BE16(kMdnsTypeA);
  w.BE16(1);
  if (pending) {
    const DeviceRecord* a = assignment;
    size_t nip = BoundedLen(a->newIp, sizeof a->newIp);
    size_t nmask = BoundedLen(a->newMask, sizeof a->newMask);
    size_t ngw = BoundedLen(a->newGateway, sizeof a->newGateway);
    size_t neid = BoundedLen(a->credentialBlock, sizeof a->credentialBlock);
    size_t nkey = BoundedLen(replyKey, 21);
    w.CameraName(mac, nmac);
    w.BE16(kMdnsTypeTxt);
    w.BE16(1);
    w.BE32(1000);  // TTL
    // The data length is known only after the strings are written, so its place is kept and filled
    // in later. For DHCP with 8 credential characters and a 5-character key it becomes 5 + 13 + 9
    // = 27.
    size_t rdlengthAt = w.pos;
    w.BE16(0);
    size_t start = w.pos;
    // Without a new address the mask and gateway are not sent, even when they are set.
    if (nip) {
      w.String("IP:", a->newIp, nip);
      w.String("SM:", a->newMask, nmask);
      w.String("GW:", a->newGateway, ngw);
    } else {
      w.String("DHCP", "", 0);
    }
    w.String("EID:", a->credentialBlock, neid);
    w.String("RK:", replyKey ? replyKey : "", nkey);
    // After an overflow rdlengthAt may lie at the buffer's end, so the length is stored only while
    // ok holds.
    if (w.ok) SysStoreBE16(out + rdlengthAt, (uint16_t)(w.pos - start));
  }
  return w.ok ? (int)w.pos : 0;
}

void MakeReplyKey(char key[21], uint32_t seedSeconds) {
  // Reseeding makes the key depend on seedSeconds alone and restarts the sequence for other users
  // of rand as well.
  srand(seedSeconds);
  // Gives 3 to 20 characters; 20 and the closing zero just fill the 21 bytes.
  int n = rand() % 18 + 3;
  for (int i = 0; i < n; ++i) {
    int r = rand();
    if (r % 2 == 0) {
      int r2 = rand();
      int r3 = rand();
      char c = (char)('a' + r3 % 26);
      // An even r2 selects upper case: r3 % 26 == 2 gives 'c', which then becomes 'C'.
      key[i] = (r2 % 2 == 0) ? (char)(c - 'a' + 'A') : c;
    } else {
      key[i] = (char)('0' + rand() % 10);
    }
  }
  key[n] = 0;
}
