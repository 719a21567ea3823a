/*
 * Finds the computer's IPv4 address and adapter, deletes ARP entries, and tests whether an address
 * is in use. FlushArpEntry goes from the host name's address to the adapter that holds it and then
 * to a SET through CSnmpArpTable, while TestAddress tries one ICMP echo and falls back on an ARP
 * request. Addresses are kept as numbers with the first part most significant and are turned into
 * network order where a system call or the agent takes them. Nothing here starts Winsock, so the
 * process must have done that before the socket and host name calls.
 */
#include "net_probes.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <snmp.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "icmp_packet.h"
#include "media_engine/syslayer/syslayer.h"

namespace {

void Debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  OutputDebugStringA(text);
}

bool ParseIpv4(const char* text, uint32_t* address) {
  unsigned a, b, c, d;
  char tail;
  if (!text || sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    return false;
  *address = a << 24 | b << 16 | c << 8 | d;
  return true;
}

// Shifts instead of copying memory, so the result does not depend on the processor's byte order:
// 0xC0000232 gives C0, 00, 02, 32.
void NetworkOrder(uint32_t address, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(address >> (24 - 8 * i));
}

// gethostname as Winsock exports it. Winelib's headers leave it to the C
// library's own (which answers for the host, not for Windows); looking it
// up keeps one form for every Win32 build.
int WinsockHostName(char* name, int size) {
  typedef int(WINAPI * HostNameFn)(char*, int);
  // GetModuleHandleA finds a library already in the process and loads nothing; without ws2_32.dll
  // the result is SOCKET_ERROR, which GetLocalIp reports as no address.
  HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
  HostNameFn fn = ws2 ? (HostNameFn)(void*)GetProcAddress(ws2, "gethostname") : nullptr;
  return fn ? fn(name, size) : SOCKET_ERROR;
}

}  // namespace

int GetLocalIp(char* out) {
  // Emptied first, so that each failing return below leaves a valid empty string.
  out[0] = 0;
  char host[256];
  if (WinsockHostName(host, sizeof host) != 0) return 0;
  hostent* h = gethostbyname(host);
  if (!h || h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list || !h->h_addr_list[0]) return 0;
  in_addr a;
  memcpy(&a, h->h_addr_list[0], 4);
  const char* text = inet_ntoa(a);
  if (!text) return 0;
  lstrcpynA(out, text, 16);
  return 1;
}

uint32_t FindAdapterIndex(const char* ip) {
  if (!ip || !*ip) return 0;
  ULONG size = 0;
  // The call without a buffer is expected to fail with ERROR_BUFFER_OVERFLOW and set the size
  // needed; another result means there is no list to read.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return 0;
  IP_ADAPTER_INFO* list = (IP_ADAPTER_INFO*)malloc(size);
  if (!list) return 0;
  uint32_t index = 0;
  // If the list has outgrown the size just asked for, this call fails and index stays 0, the same
  // as no match.
  if (GetAdaptersInfo(list, &size) == NO_ERROR) {
    for (IP_ADAPTER_INFO* a = list; a && !index; a = a->Next)
      if (a->AddressLength > 0 && strcmp(a->IpAddressList.IpAddress.String, ip) == 0) index = a->Index;
  }
  free(list);
  return index;
}

// ---------------------------------------------------------------- SNMP

namespace {

// ipNetToMediaTable columns 1 to 4: 1.3.6.1.2.1.4.22.1.n, sent without an
// instance suffix.
UINT g_arpColumns[4][10] = {
    {1, 3, 6, 1, 2, 1, 4, 22, 1, 1},
    {1, 3, 6, 1, 2, 1, 4, 22, 1, 2},
    {1, 3, 6, 1, 2, 1, 4, 22, 1, 3},
    {1, 3, 6, 1, 2, 1, 4, 22, 1, 4},
};

}  // namespace

// Each early return leaves m_initialised FALSE, which makes SetArpEntry return 0. Loaded() looks
// at the library alone, so it stays true when an entry point is missing or the agent refuses to
// start.
CSnmpArpTable::CSnmpArpTable() {
  m_library = LoadLibraryA("inetmib1.dll");
  if (!m_library) return;
  m_init = GetProcAddress(m_library, "SnmpExtensionInit");
  m_query = GetProcAddress(m_library, "SnmpExtensionQuery");
  if (!m_init || !m_query) return;
  // The agent writes its trap event and its first supported view through
  // both pointers.
  HANDLE trapEvent = nullptr;
  AsnObjectIdentifier view = {0, nullptr};
  m_initialised = ((PFNSNMPEXTENSIONINIT)(void*)m_init)(GetTickCount(), &trapEvent, &view);
}

CSnmpArpTable::~CSnmpArpTable() {
  if (m_library) FreeLibrary(m_library);
}

// Sends one SET with four bindings in column order: interface index, hardware address, IP address,
// type.
int CSnmpArpTable::SetArpEntry(const uint8_t ip[4], const uint8_t mac[6], int type, uint32_t ifIndex) {
  if (!m_initialised) return 0;
  // The bindings take non-const pointers, so the agent is given copies and not the caller's
  // arrays.
  BYTE physical[6], net[4];
  memcpy(physical, mac, 6);
  memcpy(net, ip, 4);
  SnmpVarBind binds[4];
  memset(binds, 0, sizeof binds);
  for (int i = 0; i < 4; ++i) {
    binds[i].name.idLength = 10;
    binds[i].name.ids = g_arpColumns[i];
  }
  binds[0].value.asnType = ASN_INTEGER;
  binds[0].value.asnValue.number = (AsnInteger32)ifIndex;
  binds[1].value.asnType = ASN_OCTETSTRING;
  binds[1].value.asnValue.string.stream = physical;
  binds[1].value.asnValue.string.length = 6;
  // FALSE tells the SNMP code that the bytes were not allocated for it and must not be freed; they
  // are on this stack frame.
  binds[1].value.asnValue.string.dynamic = FALSE;
  binds[2].value.asnType = ASN_IPADDRESS;
  binds[2].value.asnValue.address.stream = net;
  binds[2].value.asnValue.address.length = 4;
  binds[2].value.asnValue.address.dynamic = FALSE;
  binds[3].value.asnType = ASN_INTEGER;
  binds[3].value.asnValue.number = type;
  SnmpVarBindList list = {binds, 4};
  AsnInteger32 status = 0, errorIndex = 0;
  BOOL answered = ((PFNSNMPEXTENSIONQUERY)(void*)m_query)(SNMP_PDU_SET, &list, &status, &errorIndex);
  if (answered && status == SNMP_ERRORSTATUS_NOERROR) return 1;
  Debug("SetArpEntry %u.%u.%u.%u if %u: SET refused, answered %d, error status %d, index %d\n", (unsigned)ip[0],
        (unsigned)ip[1], (unsigned)ip[2], (unsigned)ip[3], (unsigned)ifIndex, (int)answered, (int)status,
        (int)errorIndex);
  // status starts at 0, so an agent that returns FALSE without setting it gives 0 here, not 5.
  return status == SNMP_ERRORSTATUS_GENERR ? 5 : 0;
}

bool DeleteArpEntryOn(uint32_t address, uint32_t ifIndex) {
  uint8_t ip[4];
  const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
  NetworkOrder(address, ip);
  CSnmpArpTable table;
  table.SetArpEntry(ip, zero, 2, ifIndex);
  // The result of the SET is dropped on purpose: only a library that did not load counts as
  // failure.
  return table.Loaded();
}

int FlushArpEntry(const char* ipText, FlushReport* report) {
  // Preset so that a return before the agent is tried does not look like a library that failed to
  // load.
  if (report) *report = {true, 0};
  char local[16];
  uint32_t address;
  if (!GetLocalIp(local) || !ParseIpv4(ipText, &address)) return 0;
  uint32_t adapter = FindAdapterIndex(local);
  if (!adapter) return 0;
  uint8_t ip[4];
  const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
  NetworkOrder(address, ip);
  CSnmpArpTable table;
  int set = table.SetArpEntry(ip, zero, 2, adapter);
  if (report) *report = {table.Loaded(), set};
  return 1;
}

// ---------------------------------------------------------------- ICMP

struct IcmpEcho {
  SOCKET socket;
  sockaddr_in target;
  uint16_t nextId;
  uint16_t nextSeq;
};

// The text is parsed before the socket is made, so a bad address costs no system resource. The
// object owns the socket until IcmpEchoClose.
IcmpEcho* IcmpEchoOpen(const char* targetText) {
  uint32_t address;
  if (!ParseIpv4(targetText, &address)) return nullptr;
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s == INVALID_SOCKET) return nullptr;
  IcmpEcho* e = (IcmpEcho*)calloc(1, sizeof(IcmpEcho));
  if (!e) {
    closesocket(s);
    return nullptr;
  }
  e->socket = s;
  e->target.sin_family = AF_INET;
  e->target.sin_addr.s_addr = htonl(address);
  e->nextId = 1;
  e->nextSeq = 1;
  return e;
}

void IcmpEchoClose(IcmpEcho* e) {
  if (!e) return;
  shutdown(e->socket, SD_SEND);
  closesocket(e->socket);
  free(e);
}

int IcmpEchoSend(IcmpEcho* e, const void* payload, int length, void* out, int outSize, uint32_t timeoutMs) {
  // The largest payload is the buffer less the ICMP header, so that the request built below fits.
  if (!e || length < 0 || length > kIcmpReceiveBufferSize - kIcmpHeaderSize) return 0;
  uint8_t request[kIcmpReceiveBufferSize];
  // Both numbers advance even if sending fails, so a late reply to an earlier request does not
  // match this one.
  uint16_t id = e->nextId++, seq = e->nextSeq++;
  size_t n = BuildEchoRequest(request, sizeof request, id, seq, payload, (size_t)length);
  if (sendto(e->socket, (const char*)request, (int)n, 0, (const sockaddr*)&e->target, sizeof e->target) != (int)n)
    return 0;
  uint32_t target = ntohl(e->target.sin_addr.s_addr);
  // A fixed end time: other ICMP traffic makes the loop go round again but cannot lengthen the
  // wait.
  uint64_t deadline = SysGetTickMs() + timeoutMs;
  uint8_t* datagram = (uint8_t*)malloc(kIcmpReceiveBufferSize);
  if (!datagram) return 0;
  int got = 0;
  for (;;) {
    uint64_t now = SysGetTickMs();
    if (now >= deadline) break;
    uint64_t left = deadline - now;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(e->socket, &readable);
    // Seconds and microseconds: 500 ms left gives 0 and 500000.
    timeval tv = {(long)(left / 1000), (long)(left % 1000 * 1000)};
    if (select(0, &readable, nullptr, nullptr, &tv) <= 0) break;
    sockaddr_in from;
    int fromLength = sizeof from;
    int r = recvfrom(e->socket, (char*)datagram, kIcmpReceiveBufferSize, 0, (sockaddr*)&from, &fromLength);
    if (r <= 0) break;
    if (!IsEchoReplyFrom(datagram, (size_t)r, target, id, seq)) continue;
    // The low four bits of the first byte are the IP header length in 32-bit words: 5 means 20
    // bytes, and the ICMP header follows. The unsigned subtraction below needs r to be at least
    // this large.
    size_t header = (size_t)(datagram[0] & 0x0F) * 4 + kIcmpHeaderSize;
    size_t copy = (size_t)r - header;
    if (out && outSize > 0) memcpy(out, datagram + header, copy < (size_t)outSize ? copy : (size_t)outSize);
    // The whole datagram counts, headers included, so a reply with an empty payload is still above
    // 0.
    got = r;
    break;
  }
  free(datagram);
  return got;
}

int TestAddress(const char* ip) {
  uint32_t address;
  if (!ParseIpv4(ip, &address)) return 0;
  IcmpEcho* e = IcmpEchoOpen(ip);
  // The address has already been parsed, so null here does not mean a bad address.
  if (!e) return 2;
  char reply[64];
  const char* payload = ICMP_ECHO_PAYLOAD;
  int got = IcmpEchoSend(e, payload, (int)strlen(payload), reply, sizeof reply, kIcmpEchoTimeoutMs);
  IcmpEchoClose(e);
  if (got > 0) return 1;
  // Two ULONGs give 8 bytes, room for the 6 of a hardware address.
  ULONG mac[2] = {0, 0};
  ULONG macLength = 6;
  // A host on the local network may ignore echoes and still has to answer ARP to be reached, so an
  // answer here also counts as in use.
  DWORD r = SendARP(htonl(address), 0, mac, &macLength);
  if (r == NO_ERROR && macLength > 0) return 1;
  Debug("SendARP %s: error %lu\n", ip, (unsigned long)r);
  return 0;
}
