/*
 * Keeps the record of one assignment run and drives the worker through it. The phase goes from
 * idle to running in Begin, to ending in Finish or TakeAnswer, and back to idle in Release, with
 * each change made under m_lock. Stop, the time limit, a probe result and the camera's answer may
 * compete to end a run; the first to find it running sets the outcome. The worker checks the
 * address, then queues the request repeatedly until the run has ended.
 */
#include "assign_run.h"

#include <string.h>

namespace {

// Folds only ASCII a to z, so the locale plays no part. Strings of different length differ where
// the shorter one ends.
bool SameMacIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 'a' + 'A') : *a;
    char y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 'a' + 'A') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

bool AssignRun::Begin(const AssignRequest& request) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_phase.load() != AssignPhase::kIdle) return false;
  m_request = request;
  m_outcome = AssignOutcome::kNone;
  m_phase.store(AssignPhase::kRunning);
  return true;
}

bool AssignRun::Finish(AssignOutcome outcome) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_phase.load() != AssignPhase::kRunning) return false;
  m_outcome = outcome;
  m_phase.store(AssignPhase::kEnding);
  return true;
}

void AssignRun::Release() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_phase.load() == AssignPhase::kEnding) m_phase.store(AssignPhase::kIdle);
}

AssignOutcome AssignRun::Outcome() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_outcome;
}

AssignRequest AssignRun::Request() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_request;
}

AnswerAction AssignRun::TakeAnswer(const char* mac, bool matched, bool addressOnly) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    bool ours = m_phase.load() == AssignPhase::kRunning && SameMacIgnoringCase(mac, m_request.mac);
    if (ours && (matched || addressOnly)) {
      m_outcome = matched ? AssignOutcome::kComplete : AssignOutcome::kAuthenticationFailed;
      m_phase.store(AssignPhase::kEnding);
      return matched ? AnswerAction::kCompleteAndUpdateRow : AnswerAction::kAuthenticationFailed;
    }
  }
  // Answers for another device, or after the run is over, change no run: matched or address-only
  // ones are dropped. Plain ones update the list row, run or no run.
  if (matched || addressOnly) return AnswerAction::kNone;
  return AnswerAction::kUpdateRow;
}

namespace {

// The worker's phases, in the order a run goes through them.
enum class WorkerStep { kCheckAddress, kQueue, kEnd };

WorkerStep CheckAddress(AssignRun& run, const AssignRequest& r, AssignNetwork& network) {
  if (!r.newIp[0]) return WorkerStep::kQueue;  // DHCP: no address to check
  uint32_t adapter = network.LocalAdapterIndex();
  if (!adapter) {
    run.Finish(AssignOutcome::kNoAdapter);
    return WorkerStep::kEnd;
  }
  // A stale cache entry would answer for a device that has left.
  network.DeleteArpEntry(r.newAddress, adapter);
  int answer = network.TestAddress(r.newIp);
  if (answer == 1) run.Finish(AssignOutcome::kAddressInUse);
  if (answer == 2) run.Finish(AssignOutcome::kNoRawSocket);
  // Finished also catches a stop that came while the address was being tested; other answers go on
  // to queueing.
  return run.Finished() ? WorkerStep::kEnd : WorkerStep::kQueue;
}

void Queue(AssignRun& run, const AssignRequest& r, AssignChannel& channel, AssignClock& clock,
           AssignProgress& progress) {
  uint64_t start = clock.NowMs();
  channel.NewReplyKey();
  uint64_t last = 0;
  int rounds = 0;
  while (!run.Finished()) {
    uint64_t now = clock.NowMs();
    if (now - start >= kAssignRunLimitMs) {
      run.Finish(AssignOutcome::kTimeLimit);
      break;
    }
    // The first round goes out at once. Later ones wait until more than kAssignRequeueMs has
    // passed, with sleeps between so that an end set by another thread is noticed.
    if (rounds == 0 || now - last > kAssignRequeueMs) {
      channel.Queue(r);
      last = now;
      progress.Queued(++rounds);
    } else {
      clock.SleepMs(kAssignPollMs);
    }
  }
}

}  // namespace

AssignOutcome RunAssignWorker(AssignRun& run, AssignNetwork& network, AssignChannel& channel, AssignClock& clock,
                              AssignProgress& progress) {
  AssignRequest request = run.Request();
  WorkerStep step = run.Finished() ? WorkerStep::kEnd : WorkerStep::kCheckAddress;
  while (step != WorkerStep::kEnd) {
    switch (step) {
      case WorkerStep::kCheckAddress:
        step = CheckAddress(run, request, network);
        break;
      case WorkerStep::kQueue:
        Queue(run, request, channel, clock, progress);
        step = WorkerStep::kEnd;
        break;
      case WorkerStep::kEnd:
        break;
    }
  }
  // Reached however the steps ended, even when nothing was queued. The run is still ending here;
  // the caller does the Release.
  channel.Withdraw();
  return run.Outcome();
}
