// Network probes of the IP utility: the local IPv4 address and the adapter
// that holds it, the removal of an address's ARP-cache entry through the
// system's MIB-II SNMP agent, and the reachability test (an ICMP echo, then
// an ARP request). Win32.
//
// Every call runs on the caller's thread (the assignment worker, the list's
// test thread), blocks it for at most about half a second plus the ARP
// request, and keeps no state between calls. The probes show nothing:
// their results tell the caller which of the texts below to show, on its
// user-interface thread. Calls the system cannot serve (an ARP request, a
// refused SNMP SET) are reported to the debug output.
#pragma once

#include <stdint.h>

#include <windows.h>

#define PROBE_TEXT_LOAD_LIBRARY_FAIL "Load library fail"
#define PROBE_TEXT_NO_ADAPTER "Not found network adapter."
#define PROBE_TEXT_ADMINISTRATOR "Please run this program from the Administrator account."
#define PROBE_TEXT_NO_RESOURCE "Not enough resource.."

// 1 and the first IPv4 address of the computer's host name as dotted text
// (out holds 16 bytes); 0 when there is none.
int GetLocalIp(char* out);

// The interface index of the adapter whose first IP address text equals ip;
// adapters without a hardware address are skipped. 0 when none matches.
uint32_t FindAdapterIndex(const char* ip);

// The MIB-II agent "inetmib1.dll", loaded for one use.
class CSnmpArpTable {
 public:
  CSnmpArpTable();
  virtual ~CSnmpArpTable();
  CSnmpArpTable(const CSnmpArpTable&) = delete;
  CSnmpArpTable& operator=(const CSnmpArpTable&) = delete;

  // Whether the library loaded (else the caller shows "Load library fail").
  bool Loaded() const { return m_library != nullptr; }
  // Sets the ARP entry of ip (network order, 4 bytes) on the interface:
  // hardware address (6 bytes) and type (2 = invalid, which deletes it).
  // 1 the agent answered error status 0; 5 it answered genErr; 0
  // otherwise, and when the agent was not initialised.
  int SetArpEntry(const uint8_t ip[4], const uint8_t mac[6], int type, uint32_t ifIndex);

 private:
  HMODULE m_library = nullptr;
  FARPROC m_init = nullptr;
  FARPROC m_query = nullptr;
  BOOL m_initialised = FALSE;
};

// What a flush met on its way.
struct FlushReport {
  bool libraryLoaded;  // false: "Load library fail"
  int setResult;       // SetArpEntry's result
};

// Deletes the ARP-cache entry of ip on the adapter of the local address.
// 1 done (whatever the agent answered: the removal is best effort), 0 when
// the local address or its adapter is not found ("Not found network
// adapter."). report may be null.
int FlushArpEntry(const char* ip, FlushReport* report);

// Removes the entry of address (first number most significant) on the
// adapter; best effort, as in FlushArpEntry. False when the library did not
// load.
bool DeleteArpEntryOn(uint32_t address, uint32_t ifIndex);

// An ICMP echo object: a raw socket (administrator rights) and a target.
struct IcmpEcho;

// Null when the raw socket cannot be made ("Please run this program from
// the Administrator account."), or for a target that is not an address.
IcmpEcho* IcmpEchoOpen(const char* target);
void IcmpEchoClose(IcmpEcho* echo);
// Sends one echo request (identifier and sequence number 1, 2, ... per
// object) and waits up to timeoutMs for its reply, passing over every other
// datagram; copies the reply's payload into out (at most outSize bytes).
// Returns the size of the datagram received, 0 on time-out or error.
int IcmpEchoSend(IcmpEcho* echo, const void* payload, int length, void* out, int outSize, uint32_t timeoutMs);

enum { kIcmpEchoTimeoutMs = 500 };

// 1 the address answers an echo (500 ms) or, failing that, an ARP request;
// 0 it does not; 2 no raw socket ("Please run this program from the
// Administrator account." and then "Not enough resource..").
int TestAddress(const char* ip);
