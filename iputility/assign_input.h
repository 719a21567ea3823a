// The assignment dialog's input, apart from its controls: the default
// addresses, the serial-number characters, the checks before a run starts
// and the credential block. Pure code over the credential cipher, tested
// natively.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "assign_run.h"

// What the dialog's fields hold when Assign is pressed. Addresses are IPv4
// values with the first number in the most significant byte, as the IP
// address controls give them.
struct AssignFields {
  bool dhcp;
  bool ipBlank;  // the IP address field has an empty part
  uint32_t ip, mask, gateway;
  const char* user;  // at most 15 characters (the fields are limited)
  const char* password;
  const char* serial;  // as typed or pasted
};

// The first check that fails, in the order the dialog applies them.
enum class AssignInputError {
  kNone,
  kNoAddress,        // "Please, Enter IP Address."
  kLoopbackAddress,  // 127.0.0.1: "Please, Enter IP Address"
  kNetworkAddress,   // static mode, host part all zero (a.b.c.0): "Please, Enter IP Address."
  kNoUser,           // "Please, Enter User ID."
  kNoPassword,       // "Please, Enter Password."
  kBadSerial,        // not 12 hexadecimal digits: "Please, Enter MAC Address."
};

AssignInputError CheckAssignFields(const AssignFields& fields);
// The text shown for a failed check; null for kNone.
const char* AssignInputMessage(AssignInputError error);

// The address fields' start values from the local address a.b.c.d (null or
// unreadable: 0.0.0.d): address a.b.c.0 for the user to complete, mask
// 255.255.255.0, gateway a.b.c.1.
void DefaultAddresses(const char* localIp, uint32_t* ip, uint32_t* mask, uint32_t* gateway);

// Whether a typed character enters the serial-number field: a hexadecimal
// digit in either case (it enters as typed) or backspace.
bool IsSerialChar(unsigned ch);

// "%d.%d.%d.%d" of an address; out holds 16 bytes.
void FormatIpv4(uint32_t address, char* out);

// The run's request from checked fields: the serial as the MAC, the
// address texts (the new IP empty in DHCP mode) and the credential block
// (base64 of the user-ID and password fields enciphered as one chain).
// False when no credential key is available: then nothing may be sent.
bool MakeAssignRequest(const AssignFields& fields, AssignRequest* out);
