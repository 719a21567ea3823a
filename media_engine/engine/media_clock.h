// MediaClock: the per-URL clock by which presenters pace frames. Shared by
// the presenters and the stream client of one URL, so every operation is
// atomic as a whole, also on 32-bit builds.
#pragma once

#include <stdint.h>

#include "zm_err.h"

enum { MEDIA_CLOCK_STOPPED = 1, MEDIA_CLOCK_RUNNING = 2 };
typedef struct MediaClock MediaClock;

ZM_ERR MediaClockCreate(MediaClock** out, uint32_t mustBeZero);  // 0 (stopped, at 0); 2; 5
void MediaClockDestroy(MediaClock* clock);
void MediaClockStart(MediaClock* clock);
void MediaClockStop(MediaClock* clock);
void MediaClockSet(MediaClock* clock, uint64_t ms);
uint64_t MediaClockNow(MediaClock* clock);
uint32_t MediaClockGetState(MediaClock* clock);
