// Multicast DNS messages of the IP utility: the queries it sends and the
// reader of the cameras' answers. Pure functions over byte buffers, free of
// any platform call, so they are tested and fuzzed in the native build too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mdns_browser.h"

enum {
  kMdnsPort = 5353,
  kMdnsBrowseQuerySize = 41,
  kMdnsMaxDatagram = 1000,  // longer answers are refused unread
  kMdnsMaxNameText = 99,
  kMdnsMaxNameWire = 100,
  kMdnsTypeA = 1,
  kMdnsTypePtr = 12,
  kMdnsTypeTxt = 16,
  kMdnsTypeSrv = 33,
};

#define MDNS_GROUP "224.0.0.251"
#define MDNS_SERVICE "_zarvo-ipcam._tcp.local"
#define MDNS_SERVICE_SUFFIX "._zarvo-ipcam._tcp.local"
#define MDNS_HTTP_SUFFIX "._http._tcp.local"

// ParseDeviceResponse results, in the order the checks apply.
enum MdnsParseResult {
  kParseOk = 0,
  kParseBadId = 1,
  kParseBadFlags = 2,
  kParseBadQuestionCount = 3,
  kParseBadAnswerCount = 4,
  kParseBadAuthorityCount = 5,
  kParseBadAdditionalCount = 6,
  kParseBadAnswer = 7,  // answer name or record unreadable
  kParseBadPtrTarget = 8,
  kParseBadAnswerType = 9,
  kParseBadAnswerClass = 10,
  kParseBadAdditional = 11,  // additional name or record unreadable
  kParseBadSrvTarget = 12,
  kParseBadAdditionalType = 13,
  kParseBadSize = 14,  // shorter than a header or over kMdnsMaxDatagram
  kParseNoMac = 15,    // no 12-digit hexadecimal MAC: not a camera
};

// What the browse thread needs beyond the record itself.
struct MdnsAnswerInfo {
  int answerType;       // kMdnsTypePtr or kMdnsTypeA
  int additionalCount;  // 0, 3 or 4
};

// The 41-byte first browse (PTR, unicast response asked). Returns 41.
int BuildBrowseQuery(uint8_t* out);

// The plain browse (mac null or empty) or the address query for "zarvo-"+mac;
// with assignment non-null and assignment->assignmentPending set, the TXT
// assignment record with replyKey follows. Returns the length, or 0 when it
// would not fit in capacity or a text does not fit its DNS field.
int BuildDeviceQuery(uint8_t* out, size_t capacity, const char* mac, const DeviceRecord* assignment,
                     const char* replyKey);

// Reads the name at *offset of msg[0, length). On success returns 0, leaves
// the dotted text in text (empty when the name takes more than 100 bytes of
// the message, which is passed over) and moves *offset past the name.
// Returns -1 when the name is unreadable: it runs past the message, a
// pointer does not point backwards, pointers chain too far, or the text
// would exceed 99 characters.
int ReadDnsName(const uint8_t* msg, size_t length, size_t* offset, char text[kMdnsMaxNameText + 1]);

// Checks an answer and fills the zeroed record from it; info is filled on
// success.
MdnsParseResult ParseDeviceResponse(const uint8_t* msg, size_t length, DeviceRecord* record, MdnsAnswerInfo* info);

// A new reply key of 3 to 20 letters and digits from the C library's generator
// seeded with the time in seconds (the key travels in clear anyway).
void MakeReplyKey(char key[21], uint32_t seedSeconds);
