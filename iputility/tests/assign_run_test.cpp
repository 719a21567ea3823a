// The assignment run and its worker over stand-ins for the network, the
// browser and the clock: the check of a static address, the 3-second
// cadence, the 10-minute limit, every way a run ends, and the device
// callback's verdicts. One case runs the worker on a thread of its own
// against answers and a Stop from others (run it under TSan too).
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "iputility/assign_run.h"

namespace {

// A request for a static address. newIp and newAddress must name the same address, since the
// worker hands the text to the test and the number to the ARP removal. The credential block is
// just filler: the fakes look at mac alone.
AssignRequest Static(const char* mac = "02a5c3000001") {
  AssignRequest r{};
  strcpy(r.mac, mac);
  strcpy(r.credentialBlock, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODk=");
  strcpy(r.newIp, "192.0.2.50");
  strcpy(r.newMask, "255.255.255.0");
  strcpy(r.newGateway, "192.0.2.1");
  r.newAddress = 0xC0000232u;
  return r;
}

// A DHCP request has an empty newIp and a zero newAddress, as MakeAssignRequest leaves them.
AssignRequest Dhcp() {
  AssignRequest r = Static();
  r.newIp[0] = 0;
  r.newAddress = 0;
  return r;
}

// Everything the worker did, in order, with the test clock's time.
struct Trace {
  // The fakes share one trace, so calls to the network and to the channel can be checked in one
  // sequence.
  std::vector<std::string> calls;
  std::vector<uint64_t> queuedAt;
  std::vector<int> progress;
};

// Time moves only when the worker sleeps, so a ten-minute run takes no real time and gives the
// same steps on each run. The callback runs inside SleepMs on the worker's own thread, which lets
// a test deliver an answer at a chosen moment without a second thread.
class TestClock : public AssignClock {
 public:
  // Already above the limit of 600000 ms, so a worker that measured from zero and not from its
  // start would end at once.
  uint64_t now = 1000000;
  std::function<void(uint64_t)> at;  // runs at every step of the clock
  uint64_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    if (at) at(now);
  }
};

// A network whose replies the test sets: adapter 0 means none was found, and answer uses the codes
// of TestAddress: 0 free, 1 in use, 2 no raw socket. duringTest runs inside the probe, to make
// something happen while the worker is busy there.
class FakeNetwork : public AssignNetwork {
 public:
  explicit FakeNetwork(Trace* t) : t_(t) {}
  uint32_t adapter = 3;
  int answer = 0;
  std::function<void()> duringTest;
  uint32_t LocalAdapterIndex() override {
    t_->calls.push_back("adapter");
    return adapter;
  }
  void DeleteArpEntry(uint32_t address, uint32_t index) override {
    t_->calls.push_back("arp " + std::to_string(address) + " " + std::to_string(index));
  }
  int TestAddress(const char* ip) override {
    t_->calls.push_back(std::string("test ") + ip);
    if (duringTest) duringTest();
    return answer;
  }

 private:
  Trace* t_;
};

// Needs the clock as well as the trace, to stamp each queued request with the test's time.
class FakeChannel : public AssignChannel {
 public:
  FakeChannel(Trace* t, TestClock* c) : t_(t), c_(c) {}
  void NewReplyKey() override { t_->calls.push_back("key"); }
  void Queue(const AssignRequest& r) override {
    t_->calls.push_back(std::string("queue ") + r.mac);
    t_->queuedAt.push_back(c_->now);
  }
  void Withdraw() override { t_->calls.push_back("withdraw"); }

 private:
  Trace* t_;
  TestClock* c_;
};

class Progress : public AssignProgress {
 public:
  explicit Progress(Trace* t) : t_(t) {}
  void Queued(int n) override { t_->progress.push_back(n); }

 private:
  Trace* t_;
};

// The fakes keep plain pointers to trace and clock, which belong to the same fixture object and so
// live as long as they do. The framework makes a new fixture for each test, so nothing carries
// over.
class Worker : public ::testing::Test {
 protected:
  // Takes a run through its whole life on the calling thread. The worker leaves it in kEnding, and
  // Release, called by the owner, makes it idle again.
  AssignOutcome Run(const AssignRequest& r) {
    EXPECT_TRUE(run.Begin(r));
    AssignOutcome o = RunAssignWorker(run, network, channel, clock, progress);
    EXPECT_EQ(AssignPhase::kEnding, run.Phase());
    run.Release();
    EXPECT_EQ(AssignPhase::kIdle, run.Phase());
    return o;
  }
  std::vector<std::string> Calls(size_t n) {
    return std::vector<std::string>(trace.calls.begin(), trace.calls.begin() + std::min(n, trace.calls.size()));
  }
  AssignRun run;
  Trace trace;
  TestClock clock;
  FakeNetwork network{&trace};
  FakeChannel channel{&trace, &clock};
  Progress progress{&trace};
};

TEST_F(Worker, AStaticAddressIsCheckedBeforeAnythingIsQueued) {
  // Answered in the second round: the camera echoed the key at 4 s.
  clock.at = [&](uint64_t) {
    // Answers once two requests are out, so the run has to survive a full round without an answer
    // first.
    if (trace.queuedAt.size() == 2) run.TakeAnswer("02A5C3000001", true, false);
  };
  EXPECT_EQ(AssignOutcome::kComplete, Run(Static()));
  // The ARP entry is removed before the address is tested, and one reply key serves both rounds:
  // it is made once, before the first request. 3221226034 is 0xC0000232, that is 192.0.2.50.
  std::vector<std::string> want = {
      "adapter", "arp 3221226034 3", "test 192.0.2.50", "key", "queue 02a5c3000001", "queue 02a5c3000001", "withdraw"};
  EXPECT_EQ(want, trace.calls);
  EXPECT_EQ((std::vector<int>{1, 2}), trace.progress);
}

// Each way the address check can fail ends the run before a key is made or a request queued.
// Without an adapter only the lookup is made; the other two cases have lookup, ARP removal and
// test. The withdrawal comes on top, so the traces hold 2, 4 and 4 calls.
TEST_F(Worker, TheCheckEndsARun) {
  struct {
    const char* what;
    uint32_t adapter;
    int answer;
    AssignOutcome outcome;
    size_t calls;  // before the withdrawal
  } cases[] = {
      {"no adapter holds the local address", 0, 0, AssignOutcome::kNoAdapter, 1},
      {"the address answers", 3, 1, AssignOutcome::kAddressInUse, 3},
      {"no raw socket", 3, 2, AssignOutcome::kNoRawSocket, 3},
  };
  for (auto& c : cases) {
    // New objects for each case, since the fixture's would still hold the calls and the run of the
    // case before.
    Trace t;
    TestClock clk;
    FakeNetwork net(&t);
    FakeChannel ch(&t, &clk);
    Progress p(&t);
    AssignRun r;
    net.adapter = c.adapter;
    net.answer = c.answer;
    ASSERT_TRUE(r.Begin(Static()));
    EXPECT_EQ(c.outcome, RunAssignWorker(r, net, ch, clk, p)) << c.what;
    // Fatal on a mismatch, so that back() below is not called on an empty list.
    ASSERT_EQ(c.calls + 1, t.calls.size()) << c.what;
    EXPECT_EQ("withdraw", t.calls.back()) << c.what;
    EXPECT_TRUE(t.queuedAt.empty()) << c.what;
    EXPECT_TRUE(t.progress.empty()) << c.what;
  }
}

// DHCP has no address to check, so the trace starts with the key. The answer carries only an
// address and no key, which for the camera being assigned means a refusal.
TEST_F(Worker, DhcpTouchesNoNetworkProbe) {
  clock.at = [&](uint64_t) {
    if (trace.queuedAt.size() == 1) run.TakeAnswer("02A5C3000001", false, true);  // refused
  };
  EXPECT_EQ(AssignOutcome::kAuthenticationFailed, Run(Dhcp()));
  EXPECT_EQ((std::vector<std::string>{"key", "queue 02a5c3000001", "withdraw"}), trace.calls);
}

// The worker looks at the clock once per poll and queues when more than 3000 ms have passed, so a
// gap can exceed 3000 by up to one poll. The first request goes out at once.
TEST_F(Worker, QueuedEveryThreeSecondsUntilTheTenMinuteLimit) {
  uint64_t start = clock.now;
  EXPECT_EQ(AssignOutcome::kTimeLimit, Run(Dhcp()));
  ASSERT_GT(trace.queuedAt.size(), 150u);
  EXPECT_EQ(start, trace.queuedAt[0]);
  for (size_t i = 1; i < trace.queuedAt.size(); ++i) {
    uint64_t gap = trace.queuedAt[i] - trace.queuedAt[i - 1];
    EXPECT_GT(gap, 3000u);
    EXPECT_LE(gap, 3000u + kAssignPollMs);
  }
  // No request is queued at or after the limit, and the run notices the limit within one poll.
  EXPECT_LT(trace.queuedAt.back(), start + 600000);
  EXPECT_GE(clock.now, start + 600000);
  EXPECT_LE(clock.now, start + 600000 + kAssignPollMs);
  // One progress step per round; the bar of 400 is about half full at the end.
  ASSERT_EQ(trace.queuedAt.size(), trace.progress.size());
  EXPECT_EQ((int)trace.progress.size(), trace.progress.back());
  // Gaps above 3000 ms allow at most 200 rounds in 600000 ms. 190 rounds need an average gap below
  // 600000 / 189, about 3174 ms, so this bound also catches a poll interval grown too long.
  EXPECT_GE(trace.progress.back(), 190);
  EXPECT_LE(trace.progress.back(), 200);
}

TEST_F(Worker, StopDuringTheAddressCheckQueuesNothing) {
  // Finish is called from inside the probe, on the worker's thread, so the worker must not hold a
  // lock there that Finish also takes. The probe then reports a free address, and the stop must
  // still win.
  network.duringTest = [&] { EXPECT_TRUE(run.Finish(AssignOutcome::kStopped)); };
  EXPECT_EQ(AssignOutcome::kStopped, Run(Static()));
  EXPECT_TRUE(trace.queuedAt.empty());
  EXPECT_EQ("withdraw", trace.calls.back());
}

// A stop can come between Begin and the worker's start. The worker then skips even the adapter
// lookup but still withdraws, and it returns the outcome already set.
TEST_F(Worker, AFinishedRunDoesNothingButWithdraw) {
  ASSERT_TRUE(run.Begin(Static()));
  run.Finish(AssignOutcome::kStopped);
  EXPECT_EQ(AssignOutcome::kStopped, RunAssignWorker(run, network, channel, clock, progress));
  EXPECT_EQ((std::vector<std::string>{"withdraw"}), trace.calls);
}

// An idle run counts as finished and has nothing to end. Begin is refused both while a run is
// going and while it is ending, and a refused Begin leaves the first request in place. After the
// first outcome is set, later Finish calls return false and change nothing; the next Begin after
// Release resets it to kNone.
TEST(AssignRunState, OneRunAtATimeAndTheFirstEndWins) {
  AssignRun run;
  EXPECT_EQ(AssignPhase::kIdle, run.Phase());
  EXPECT_TRUE(run.Finished());
  EXPECT_FALSE(run.Finish(AssignOutcome::kStopped));  // nothing to end
  ASSERT_TRUE(run.Begin(Static()));
  EXPECT_FALSE(run.Finished());
  EXPECT_FALSE(run.Begin(Static("02a5c3000002")));
  EXPECT_STREQ("02a5c3000001", run.Request().mac);
  EXPECT_EQ(AnswerAction::kCompleteAndUpdateRow, run.TakeAnswer("02A5C3000001", true, false));
  EXPECT_FALSE(run.Finish(AssignOutcome::kStopped));
  EXPECT_FALSE(run.Finish(AssignOutcome::kTimeLimit));
  EXPECT_EQ(AssignOutcome::kComplete, run.Outcome());
  EXPECT_FALSE(run.Begin(Static()));  // the worker has not ended yet
  run.Release();
  EXPECT_TRUE(run.Begin(Static("02a5c3000002")));
  EXPECT_EQ(AssignOutcome::kNone, run.Outcome());
}

// The two flags say whether the answer echoed the reply key and whether it held just an address.
// Either one matters only from the camera of a current run; from another camera, or outside a run,
// the answer is dropped without a row update. An answer with neither flag updates the row whoever
// sent it and leaves the run alone.
TEST(AssignRunState, WhatTheListDoesWithAnAnswer) {
  struct {
    const char* what;
    bool running;
    const char* mac;
    bool matched, addressOnly;
    AnswerAction action;
    AssignOutcome outcome;  // kNone: the run goes on (or there is none)
  } cases[] = {
      {"echo of the camera being assigned", true, "02A5C3000001", true, false, AnswerAction::kCompleteAndUpdateRow,
       AssignOutcome::kComplete},
      {"the MAC compares without case", true, "02a5c3000001", true, false, AnswerAction::kCompleteAndUpdateRow,
       AssignOutcome::kComplete},
      {"echo of another camera", true, "02A5C3000009", true, false, AnswerAction::kNone, AssignOutcome::kNone},
      {"echo outside a run", false, "02A5C3000001", true, false, AnswerAction::kNone, AssignOutcome::kNone},
      {"address-only answer of the camera: refused", true, "02A5C3000001", false, true,
       AnswerAction::kAuthenticationFailed, AssignOutcome::kAuthenticationFailed},
      {"address-only answer of another camera", true, "02A5C3000009", false, true, AnswerAction::kNone,
       AssignOutcome::kNone},
      {"address-only answer outside a run", false, "02A5C3000001", false, true, AnswerAction::kNone,
       AssignOutcome::kNone},
      {"a full answer of the camera without the key", true, "02A5C3000001", false, false, AnswerAction::kUpdateRow,
       AssignOutcome::kNone},
      {"a full answer of another camera", true, "02A5C3000009", false, false, AnswerAction::kUpdateRow,
       AssignOutcome::kNone},
      {"a full answer outside a run", false, "02A5C3000001", false, false, AnswerAction::kUpdateRow,
       AssignOutcome::kNone},
  };
  for (auto& c : cases) {
    AssignRun run;
    if (c.running) {
      ASSERT_TRUE(run.Begin(Static()));
    }
    EXPECT_EQ(c.action, run.TakeAnswer(c.mac, c.matched, c.addressOnly)) << c.what;
    EXPECT_EQ(c.outcome, run.Outcome()) << c.what;
    // The run must still be going exactly when it was begun and the answer did not end it.
    EXPECT_EQ(c.running && c.outcome == AssignOutcome::kNone, !run.Finished()) << c.what;
  }
}

// Real threads: the worker with a clock that really sleeps, a browse thread
// that keeps handing over answers and a user-interface thread that stops
// the run. Exactly one end is taken, and the worker always returns.
class RealClock : public AssignClock {
 public:
  // Time moves by readings, not by sleeping: four calls make one millisecond, so calls 1 to 4 give
  // 0 and the fifth gives 1. SleepMs merely yields, which keeps the threads interleaving closely.
  uint64_t NowMs() override { return ms_.fetch_add(1) / 4; }
  void SleepMs(uint32_t) override { std::this_thread::yield(); }

 private:
  std::atomic<uint64_t> ms_{0};
};

// Adapter found and address free, so the check of the static request passes and the worker goes on
// to queue.
class NullNetwork : public AssignNetwork {
 public:
  uint32_t LocalAdapterIndex() override { return 1; }
  void DeleteArpEntry(uint32_t, uint32_t) override {}
  int TestAddress(const char*) override { return 0; }
};

// The counters are atomic because the worker's thread writes them while the test's thread owns the
// object.
class CountingChannel : public AssignChannel {
 public:
  void NewReplyKey() override {}
  void Queue(const AssignRequest&) override { queued.fetch_add(1); }
  void Withdraw() override { withdrawn.fetch_add(1); }
  std::atomic<int> queued{0}, withdrawn{0};
};

class NoProgress : public AssignProgress {
 public:
  void Queued(int) override {}
};

// Three threads compete to end one run, 50 times over. Whichever order they meet in, one end is
// taken, one withdrawal is made and the run stays in kEnding, since nobody calls Release here.
TEST(AssignRunThreads, AnswersAndStopRaceForOneEnd) {
  for (int round = 0; round < 50; ++round) {
    AssignRun run;
    ASSERT_TRUE(run.Begin(Static()));
    NullNetwork net;
    CountingChannel ch;
    NoProgress p;
    RealClock clk;
    std::atomic<int> completes{0}, refusals{0};
    std::atomic<bool> stoppedByUi{false};
    std::thread worker([&] { RunAssignWorker(run, net, ch, clk, p); });
    std::thread browse([&] {
      for (int i = 0; i < 200; ++i) {
        // Each third answer is from the camera being assigned, and 120 and 150 are both multiples
        // of 3, so the refusal and the echo come from it. Odd rounds send the refusal first, and
        // the echo then finds the run over; even rounds send just the echo. The rest are plain
        // answers that end nothing.
        AnswerAction a = run.TakeAnswer(i % 3 ? "02A5C3000009" : "02A5C3000001", i == 150, i == 120 && round % 2);
        if (a == AnswerAction::kCompleteAndUpdateRow) completes.fetch_add(1);
        if (a == AnswerAction::kAuthenticationFailed) refusals.fetch_add(1);
      }
    });
    std::thread ui([&] {
      for (int i = 0; i < 100; ++i) std::this_thread::yield();
      // Finish returns true only to the caller that ended the run, so a stop that came too late is
      // not counted.
      if (run.Finish(AssignOutcome::kStopped)) stoppedByUi = true;
    });
    // By the time the user-interface thread has ended, the run is over one way or another, so
    // joining the worker last cannot wait for an end that does not come.
    browse.join();
    ui.join();
    worker.join();
    // The time limit is counted too, because this clock runs on readings and the worker may reach
    // ten minutes before the others act. A sum of 2 would mean that two threads both believed they
    // had ended the run.
    EXPECT_EQ(1, completes + refusals + (stoppedByUi ? 1 : 0) + (run.Outcome() == AssignOutcome::kTimeLimit ? 1 : 0));
    EXPECT_EQ(1, ch.withdrawn.load());
    EXPECT_EQ(AssignPhase::kEnding, run.Phase());
  }
}

}  // namespace
