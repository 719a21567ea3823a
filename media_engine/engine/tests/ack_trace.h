// Collects an engine's acknowledgements and waits for them with a watchdog:
// a wait that runs out fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_engine/syslayer/syslayer.h"
#include "media_engine/engine/zrvmme.h"

struct AckRecord {
  uint32_t type;
  int32_t result;
  uint16_t urlId, trackId;
  uint32_t p1, p2;
  uint64_t Value() const { return (uint64_t)p2 << 32 | p1; }
};

class AckTrace {
 public:
  AckTrace() : lock_(SysMutexCreate()) {}
  ~AckTrace() { SysMutexClose(lock_); }

  static void Callback(ZRVMME_Engine*, void* user, uint32_t code, uint32_t id, uint32_t p1, uint32_t p2) {
    AckTrace* t = static_cast<AckTrace*>(user);
    AckRecord r = {ZM_ACK_TYPE(code), ZM_ACK_RESULT(code), (uint16_t)(id >> 16), (uint16_t)id, p1, p2};
    SysMutexLock(t->lock_);
    t->acks_.push_back(r);
    SysMutexUnlock(t->lock_);
  }

  // Waits until an acknowledgement of this type arrives after the ones
  // already taken, and returns it; fails after the watchdog's time.
  AckRecord WaitFor(uint32_t type, uint32_t watchdogMs = 10000) {
    uint64_t start = SysGetTickMs();
    for (;;) {
      SysMutexLock(lock_);
      for (size_t i = taken_; i < acks_.size(); ++i)
        if (acks_[i].type == type) {
          AckRecord r = acks_[i];
          taken_ = i + 1;
          SysMutexUnlock(lock_);
          return r;
        }
      SysMutexUnlock(lock_);
      if (SysGetTickMs() - start > watchdogMs) {
        ADD_FAILURE() << "no acknowledgement of type " << type << " within " << watchdogMs << " ms; have " << Types();
        return AckRecord{0, -1, 0, 0, 0, 0};
      }
      SysSleep(1);
    }
  }

  // Every acknowledgement so far, as "type:result" items.
  std::string Types() {
    SysMutexLock(lock_);
    std::string s;
    for (const AckRecord& r : acks_) s += std::to_string(r.type) + ":" + std::to_string(r.result) + " ";
    SysMutexUnlock(lock_);
    return s;
  }
  std::vector<AckRecord> All() {
    SysMutexLock(lock_);
    std::vector<AckRecord> v = acks_;
    SysMutexUnlock(lock_);
    return v;
  }
  size_t Count() {
    SysMutexLock(lock_);
    size_t n = acks_.size();
    SysMutexUnlock(lock_);
    return n;
  }
  // Lets pending work settle, then returns the acknowledgements not yet taken.
  std::vector<AckRecord> Rest(uint32_t settleMs = 50) {
    SysSleep(settleMs);
    SysMutexLock(lock_);
    std::vector<AckRecord> v(acks_.begin() + (long)taken_, acks_.end());
    taken_ = acks_.size();
    SysMutexUnlock(lock_);
    return v;
  }

 private:
  SysMutex lock_;
  std::vector<AckRecord> acks_;
  size_t taken_ = 0;
};
