// A stand-in for the media engine behind the ZRVMME_ calls: it logs each
// call, refuses the calls a test names, and acknowledges only when the test
// says so, so every interleaving of requests and acknowledgements can be
// driven step by step on one thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "media_engine/engine/zrvmme.h"

namespace fake {

struct Track {
  uint32_t mediaType;
  CodecType codec;
};

// Calls in order, as "slot Name args" (slot = creation order of the engine).
extern std::vector<std::string> calls;
// Names of calls that return ZM_ERR_INVALID_STATE ("URLSeek", "URLOpen", ...).
extern std::set<std::string> refuse;
// Tracks of every URL opened from now on.
extern std::vector<Track> tracks;

void Reset();
// Raises an acknowledgement of the slot's URL, moving its state as the
// engine would; returns false when the slot has no URL.
bool Ack(int slot, uint32_t ackType, ZM_ERR result = 0, uint16_t trackId = 0);
// The acknowledgement a logged call gets and the slot it is of; 0 for a
// refused call or one that gets none.
uint32_t AckOf(const std::string& call, int* slot);
// Raises an acknowledgement carrying any URL id (one no slot has, say).
void AckWithId(int slot, uint32_t ackType, uint16_t urlId);
ZRVMME_URLState State(int slot);
void SetState(int slot, ZRVMME_URLState st);
uint16_t UrlId(int slot);
// Acknowledges every logged call that is not refused, in order, of any
// slot, running pump() after each (so the controller's handlers run and may
// make more calls, which join the end of the line). Returns all calls seen.
std::vector<std::string> DriveAll(void (*pump)(void*), void* ctx);
// Calls logged since the last Take, which clears them.
std::vector<std::string> Take();

}  // namespace fake
