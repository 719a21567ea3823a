/*
 * Turns the millisecond tick counter into a position in a stream. While the clock runs, the
 * position is a stored offset plus the ticks since a base; while it is stopped, it is the offset
 * alone. Start sets the base, Stop folds the elapsed time into the offset, and Set replaces both
 * in either state. The tick is read before the lock is taken, so ValueLocked, which expects the
 * lock held, can meet a base newer than its now.
 */
#include "media_clock.h"

#include <new>

#include "media_engine/syslayer/syslayer.h"

struct MediaClock {
  SysMutex lock;  // a critical section: uncontended cost is a few instructions
  uint32_t state;
  uint64_t baseTick;
  uint64_t offset;
  uint64_t lastValue;
};

ZM_ERR MediaClockCreate(MediaClock** out, uint32_t mustBeZero) {
  if (!out) return ZM_ERR_INVALID_PARAM;
  *out = nullptr;
  if (mustBeZero != 0) return ZM_ERR_INVALID_PARAM;
  MediaClock* c = new (std::nothrow) MediaClock;
  if (!c) return ZM_ERR_NOT_ENOUGH_MEMORY;
  c->lock = SysMutexCreate();
  if (!c->lock) {
    delete c;
    return ZM_ERR_NOT_ENOUGH_MEMORY;
  }
  c->state = MEDIA_CLOCK_STOPPED;
  c->baseTick = c->offset = c->lastValue = 0;
  *out = c;
  return ZM_ERR_OK;
}

void MediaClockDestroy(MediaClock* c) {
  if (!c) return;
  SysMutexClose(c->lock);
  delete c;
}

// A base set by another thread after this one read the tick counter must not
// turn into an enormous elapsed time: time before the base counts as 0.
static uint64_t ValueLocked(MediaClock* c, uint64_t now) {
  if (c->state != MEDIA_CLOCK_RUNNING) return c->offset;
  return c->offset + (now > c->baseTick ? now - c->baseTick : 0);
}

void MediaClockStart(MediaClock* c) {
  if (!c) return;
  uint64_t now = SysGetTickMs();
  SysMutexLock(c->lock);
  // Starting a running clock again would move the base and drop the time elapsed since the first
  // start.
  if (c->state != MEDIA_CLOCK_RUNNING) {
    c->state = MEDIA_CLOCK_RUNNING;
    c->baseTick = now;
  }
  SysMutexUnlock(c->lock);
}

void MediaClockStop(MediaClock* c) {
  if (!c) return;
  uint64_t now = SysGetTickMs();
  SysMutexLock(c->lock);
  if (c->state != MEDIA_CLOCK_STOPPED) {
    // The sum must be taken while the state still says running; after the change ValueLocked would
    // return the bare offset. Offset 500, base 1000 and now 1250 give 750.
    c->offset = ValueLocked(c, now);
    c->state = MEDIA_CLOCK_STOPPED;
  }
  SysMutexUnlock(c->lock);
}

void MediaClockSet(MediaClock* c, uint64_t ms) {
  if (!c) return;
  uint64_t now = SysGetTickMs();
  SysMutexLock(c->lock);
  c->baseTick = now;
  c->offset = ms;
  SysMutexUnlock(c->lock);
}

uint64_t MediaClockNow(MediaClock* c) {
  if (!c) return 0;
  uint64_t now = SysGetTickMs();
  SysMutexLock(c->lock);
  uint64_t v = ValueLocked(c, now);
  c->lastValue = v;
  SysMutexUnlock(c->lock);
  return v;
}

uint32_t MediaClockGetState(MediaClock* c) {
  if (!c) return 0;
  SysMutexLock(c->lock);
  uint32_t s = c->state;
  SysMutexUnlock(c->lock);
  return s;
}
