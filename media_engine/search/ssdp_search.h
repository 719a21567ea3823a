// The texts of the camera search: the M-SEARCH request and the reading of
// one reply datagram. Pure functions, shared by the search thread, its tests
// and its fuzzer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "media_engine/engine/zrvmme.h"

enum {
  SSDP_DOMAIN_MAX = 63,
  SSDP_TARGET_MAX = 96,  // "urn:" + domain + ":device:Camera:1" + zero
  SSDP_REQUEST_MAX = 256,
  SSDP_DATAGRAM_MAX = 1000  // longer datagrams are dropped
};

// 1 to SSDP_DOMAIN_MAX letters, digits, '.' and '-'.
bool SsdpDomainValid(const char* domain);
// "urn:<domain>:device:Camera:1" into out (SSDP_TARGET_MAX bytes); false for
// a domain that is not valid.
bool SsdpSearchTarget(const char* domain, char out[SSDP_TARGET_MAX]);
// The request datagram for a search target; answers its length (no zero is
// counted), or 0 when it does not fit.
size_t SsdpBuildRequest(const char* searchTarget, char* out, size_t capacity);
// Reads one reply of len bytes (no terminator needed). Answers true when it
// identifies a camera of the search target; out then holds the model, name,
// camera id and guest flag (ip is left empty for the caller).
bool SsdpParseReply(const uint8_t* data, size_t len, const char* searchTarget, IPCamSearchResult* out);
