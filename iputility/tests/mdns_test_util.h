// Fixtures and a small independent encoder of answers, written from the
// message format, shared by the tests of the multicast DNS engine.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "iputility/mdns_packet.h"

namespace mdnstest {

typedef std::vector<uint8_t> Bytes;

// Parts beginning with '=' are literal text, the others hexadecimal bytes.
inline Bytes Wire(std::initializer_list<const char*> parts) {
  Bytes out;
  for (const char* p : parts) {
    if (*p == '=') {
      for (++p; *p; ++p) out.push_back((uint8_t)*p);
      continue;
    }
    std::string hex;
    for (; *p; ++p)
      if (*p != ' ') hex += *p;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) {
    snprintf(t, sizeof t, "%02x ", v);
    s += t;
  }
  return s;
}

inline const char kEid[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// A full answer to a browse: instance "Cam-01", MAC 02A5C3000001, 127.0.0.20,
// firmware 1.02.03, DHCP off, HTTP port 80; PTR answer, A, TXT and SRV(http)
// additionals, with backward pointers.
inline const Bytes kBrowseAnswer = Wire({
    "00 00 84 00 00 00 00 01 00 00 00 03 0c 5f 7a 61",
    "72 76 6f 2d 69 70 63 61 6d 04 5f 74 63 70 05 6c",
    "6f 63 61 6c 00 00 0c 00 01 00 00 00 78 00 09 06",
    "43 61 6d 2d 30 31 c0 0c 12 7a 61 72 76 6f 2d 30",
    "32 41 35 43 33 30 30 30 30 30 31 05 6c 6f 63 61",
    "6c 00 00 01 80 01 00 00 00 78 00 04 7f 00 00 14",
    "06 43 61 6d 2d 30 31 c0 0c 00 10 80 01 00 00 00",
    "78 00 23 10 6d 61 63 3d 30 32 41 35 43 33 30 30",
    "30 30 30 31 06 44 48 43 50 3d 4e 0a 46 57 3d 31",
    "2e 30 32 2e 30 33 06 43 61 6d 2d 30 31 05 5f 68",
    "74 74 70 04 5f 74 63 70 05 6c 6f 63 61 6c 00 00",
    "21 80 01 00 00 00 78 00 08 00 00 00 00 00 50 c0",
    "38",
});

// Offsets inside kBrowseAnswer, from its layout.
enum {
  kAnswerName = 12,
  kPtrTargetPointer = 54,
  kARdLength = 90,
  kTxtRdLength = 113,
  kSrvPort = 189,
};

struct Parsed {
  int rc;
  DeviceRecord rec;
  MdnsAnswerInfo info;
};

inline Parsed Parse(const Bytes& b) {
  Parsed p;
  memset(&p.rec, 0, sizeof p.rec);
  p.info = MdnsAnswerInfo{-1, -1};
  p.rc = ParseDeviceResponse(b.data(), b.size(), &p.rec, &p.info);
  return p;
}

// A small independent encoder for answer variants: uncompressed names,
// every field written out.
struct Msg {
  Bytes b;
  explicit Msg(uint16_t ancount, uint16_t arcount, uint16_t flags = 0x8400) {
    U16(0), U16(flags), U16(0), U16(ancount), U16(0), U16(arcount);
  }
  void U16(uint16_t v) { b.push_back((uint8_t)(v >> 8)), b.push_back((uint8_t)v); }
  void Name(const std::string& dotted) {
    size_t s = 0;
    while (s < dotted.size()) {
      size_t e = dotted.find('.', s);
      if (e == std::string::npos) e = dotted.size();
      b.push_back((uint8_t)(e - s));
      b.insert(b.end(), dotted.begin() + s, dotted.begin() + e);
      s = e + 1;
    }
    b.push_back(0);
  }
  void Record(const std::string& owner, uint16_t type, const Bytes& rdata) {
    Name(owner);
    U16(type), U16(0x8001), U16(0), U16(120), U16((uint16_t)rdata.size());
    b.insert(b.end(), rdata.begin(), rdata.end());
  }
  static Bytes Txt(std::initializer_list<std::string> strings) {
    Bytes d;
    for (const std::string& s : strings) {
      d.push_back((uint8_t)s.size());
      d.insert(d.end(), s.begin(), s.end());
    }
    return d;
  }
  static Bytes Srv(uint16_t port, const std::string& target) {
    Msg m(0, 0);
    m.b.clear();
    m.U16(0), m.U16(0), m.U16(port);
    m.Name(target);
    return m.b;
  }
};

// A camera's full answer to an address query: the A record, then TXT and the
// two SRV records (three additionals: two would be refused); rk is echoed
// when not empty.
inline Bytes FullAddressAnswer(const std::string& mac, const Bytes& ip, const std::string& instance,
                               const std::string& rk = "") {
  Msg m(1, 3);
  m.Record("zarvo-" + mac + ".local", kMdnsTypeA, ip);
  std::vector<std::string> txt = {"mac=" + mac, "DHCP=N", "FW=1.0"};
  Bytes t;
  for (const std::string& s : txt) t.push_back((uint8_t)s.size()), t.insert(t.end(), s.begin(), s.end());
  if (!rk.empty()) {
    std::string s = "RK=" + rk;
    t.push_back((uint8_t)s.size()), t.insert(t.end(), s.begin(), s.end());
  }
  m.Record(instance + "._zarvo-ipcam._tcp.local", kMdnsTypeTxt, t);
  m.Record(instance + "._http._tcp.local", kMdnsTypeSrv, Msg::Srv(80, "zarvo-" + mac + ".local"));
  m.Record(instance + "._zarvo-ipcam._tcp.local", kMdnsTypeSrv, Msg::Srv(50001, "zarvo-" + mac + ".local"));
  return m.b;
}

// The address record alone: how a camera refuses an assignment.
inline Bytes AddressOnlyAnswer(const std::string& mac, const Bytes& ip) {
  Msg m(1, 0);
  m.Record("zarvo-" + mac + ".local", kMdnsTypeA, ip);
  return m.b;
}

}  // namespace mdnstest
