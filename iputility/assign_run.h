// One address assignment at a time: the run record that the dialog (user-
// interface thread), the assignment worker and the list's device callback
// (browse thread) share, and the worker's steps over small seams. Pure
// code, tested natively with stand-ins for the network, the browser and
// the clock.
//
// Threads: Begin on the user-interface thread before the worker starts;
// Finish from any of the three; TakeAnswer on the browse thread; the
// worker runs RunAssignWorker and then Release. Every member is safe to
// call from any thread.
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "camera_rows.h"

enum { kAssignMacLength = 12 };

struct AssignRequest {
  char mac[kAssignMacLength + 1];  // the serial number as the user gave it
  char credentialBlock[45];        // base64 of 32 bytes
  char newIp[16];                  // empty in DHCP mode
  char newMask[16];
  char newGateway[16];
  uint32_t newAddress;  // newIp as a value (first number most significant); 0 in DHCP mode
};

// How a run ended.
enum class AssignOutcome {
  kNone,                  // not ended
  kComplete,              // the camera echoed the reply key
  kAuthenticationFailed,  // the camera answered with its address alone
  kStopped,               // Stop, or the dialog closed
  kTimeLimit,             // 10 minutes without an answer
  kNoAdapter,             // static mode: no adapter holds the local address
  kAddressInUse,          // static mode: the new address answers
  kNoRawSocket,           // static mode: the address test could not run
};

enum class AssignPhase {
  kIdle,     // no run: Begin may start one
  kRunning,  // the worker checks the address or queues the assignment
  kEnding,   // finished (the outcome is set); the worker has not ended yet
};

class AssignRun {
 public:
  // Publishes the request (its MAC is what TakeAnswer compares) and enters
  // kRunning. False, and nothing changes, unless the run is idle.
  bool Begin(const AssignRequest& request);
  // Ends a running run with this outcome; false when it had ended already
  // (the first end wins).
  bool Finish(AssignOutcome outcome);
  // The worker has ended: back to kIdle. Only from kEnding.
  void Release();

  AssignPhase Phase() const { return m_phase.load(); }
  bool Finished() const { return m_phase.load() != AssignPhase::kRunning; }
  AssignOutcome Outcome() const;
  AssignRequest Request() const;

  // What the list does with an answer of the camera `mac` (matched: it
  // echoed the current reply key). A matched answer of the camera being
  // assigned completes a running run; an address-only answer of it ends it
  // as refused; answers of other cameras and matched answers outside a run
  // change nothing; other address-only answers are not listed.
  AnswerAction TakeAnswer(const char* mac, bool matched, bool addressOnly);

 private:
  mutable std::mutex m_lock;  // the request and the outcome
  AssignRequest m_request{};
  AssignOutcome m_outcome = AssignOutcome::kNone;
  std::atomic<AssignPhase> m_phase{AssignPhase::kIdle};
};

// ---- the worker's seams (each call blocks the worker only) ----------------

class AssignNetwork {
 public:
  virtual ~AssignNetwork() = default;
  // The interface index of the adapter that holds the local address; 0 when
  // there is none.
  virtual uint32_t LocalAdapterIndex() = 0;
  // Removes the ARP-cache entry of the address on that adapter; best effort.
  virtual void DeleteArpEntry(uint32_t address, uint32_t adapterIndex) = 0;
  // 1 the address answers, 0 it does not, 2 no raw socket.
  virtual int TestAddress(const char* ip) = 0;
};

class AssignChannel {
 public:
  virtual ~AssignChannel() = default;
  virtual void NewReplyKey() = 0;
  virtual void Queue(const AssignRequest& request) = 0;
  // Nothing more is sent for this run.
  virtual void Withdraw() = 0;
};

class AssignClock {
 public:
  virtual ~AssignClock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

class AssignProgress {
 public:
  virtual ~AssignProgress() = default;
  // The assignment was queued for the n-th time (n from 1).
  virtual void Queued(int n) = 0;
};

enum {
  kAssignRunLimitMs = 600000,  // a run gives up after 10 minutes
  kAssignRequeueMs = 3000,     // the assignment is queued again this often
  kAssignPollMs = 50,          // the worker looks at the finished flag this often
  kAssignProgressRange = 400,
};

// The worker: static mode first checks that the new address is free, then
// the assignment is queued every 3 s until the run is finished or 10
// minutes have passed; at the end the assignment is withdrawn. Ends the run
// (Finish) with its own outcome where it decides one, and returns the run's
// outcome. Call Release after reporting it.
AssignOutcome RunAssignWorker(AssignRun& run, AssignNetwork& network, AssignChannel& channel, AssignClock& clock,
                              AssignProgress& progress);
