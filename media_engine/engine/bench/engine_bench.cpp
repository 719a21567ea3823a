// Costs of the engine's spine, measured in one run and printed with their
// ratios: lock and unlock of SysMutex (and, on Win32, of a kernel mutex for
// comparison), message-queue throughput, command-to-acknowledgement latency
// through the worker, and the processor time that 33 idle engines take.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "media_engine/engine/engine_plugins.h"
#include "media_engine/engine/msg_queue.h"
#include "media_engine/syslayer/syslayer.h"
#include "media_engine/engine/zrvmme.h"

namespace {

// Microseconds on the monotonic clock, which a change of the system time does not move; only the
// difference between two calls means anything.
double NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Processor time of the whole process, summed over its threads, so it can advance faster than
// NowUs when several run at once.
double CpuUs() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// One thread takes and releases the lock with nobody competing, so this is the uncontended cost,
// loop overhead included.
double SysMutexNs(int n) {
  SysMutex m = SysMutexCreate();
  double t0 = NowUs();
  for (int i = 0; i < n; ++i) {
    SysMutexLock(m);
    SysMutexUnlock(m);
  }
  double ns = (NowUs() - t0) * 1000.0 / n;
  SysMutexClose(m);
  return ns;
}

#ifdef LUMIVEX_WIN32
double KernelMutexNs(int n) {
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  double t0 = NowUs();
  for (int i = 0; i < n; ++i) {
    WaitForSingleObject(h, INFINITE);
    ReleaseMutex(h);
  }
  double ns = (NowUs() - t0) * 1000.0 / n;
  CloseHandle(h);
  return ns;
}
#endif

struct Pump {
  MsgQueue* q;
  int n;
};

// The clock starts before the poster thread is created, so its start-up counts too. p lives in
// this stack frame and must outlast the thread, which SysThreadWait ensures.
double QueueMessagesPerSecond(int n) {
  Pump p;
  MsgQueueCreate(&p.q);
  p.n = n;
  SysThread t;
  double t0 = NowUs();
  SysThreadCreate(
      &t,
      [](void* a) {
        Pump* p = static_cast<Pump*>(a);
        MmeMessage m = {};
        for (int i = 0; i < p->n; ++i) {
          m.param1 = (uint32_t)i;
          MsgQueuePost(p->q, &m);
        }
      },
      &p, 5);
  MmeMessage m;
  for (int i = 0; i < n; ++i) MsgQueueGet(p.q, &m, true);
  double s = (NowUs() - t0) / 1e6;
  SysThreadWait(t, SYS_WAIT_FOREVER);
  SysThreadClose(t);
  MsgQueueDestroy(p.q);
  return n / s;
}

// An engine whose source refuses every URL at once: open and close each make
// one full trip through the worker and back.
int RefuseSource(const EngineContext&, MediaSource**) { return ZM_ERR_NOT_SUPPORTED; }
bool NoCodec(CodecType) { return false; }
const ZrvmmePlugins kRefusing = {RefuseSource, nullptr, nullptr, nullptr, NoCodec};

// Counts callbacks whatever they report, so several engines can share one. The count is atomic
// because the measuring thread reads it while callbacks raise it.
struct Waiter {
  std::atomic<uint32_t> acks{0};
  static void Callback(ZRVMME_Engine*, void* u, uint32_t, uint32_t, uint32_t, uint32_t) {
    ++static_cast<Waiter*>(u)->acks;
  }
  void WaitFor(uint32_t n) {
    // Spinning instead of sleeping keeps the waiter's own wake-up out of the measured latency.
    while (acks < n) {}
  }
};

// Each round adds two samples, one for open and one for close: 2000 rounds give 4000, with the
// median at index 2000 and the 99th percentile at 3960. rounds must be at least 1, or there is no
// sample to index.
void AckLatency(int rounds, double* medianUs, double* p99Us) {
  Waiter w;
  ZRVMME_Engine* e = nullptr;
  ZRVMME_Create(&e, &w, Waiter::Callback, &kRefusing);
  w.WaitFor(1);
  std::vector<double> us;
  const char url[] = "C:\\bench.mp4";
  for (int i = 0; i < rounds; ++i) {
    uint16_t id;
    // Read before the command goes out; read later, it could already include the acknowledgement,
    // and the wait would not end.
    uint32_t before = w.acks;
    double t0 = NowUs();
    ZRVMME_URLOpen(e, 1, url, sizeof url, &id, nullptr);
    w.WaitFor(before + 1);
    us.push_back(NowUs() - t0);
    t0 = NowUs();
    ZRVMME_URLClose(e, id);
    w.WaitFor(before + 2);
    us.push_back(NowUs() - t0);
  }
  ZRVMME_Destroy(e);
  std::sort(us.begin(), us.end());
  *medianUs = us[us.size() / 2];
  *p99Us = us[us.size() * 99 / 100];
}

double IdleEnginesCpuPercent(int engines, uint32_t ms) {
  std::vector<ZRVMME_Engine*> all(engines);
  Waiter w;
  for (auto& e : all) ZRVMME_Create(&e, &w, Waiter::Callback, &kRefusing);
  // Start-up must be over before the clocks are read, or creation and this spin would count as
  // idle cost.
  w.WaitFor((uint32_t)engines);
  double c0 = CpuUs(), t0 = NowUs();
  SysSleep(ms);
  double pct = (CpuUs() - c0) * 100.0 / (NowUs() - t0);
  for (auto e : all) ZRVMME_Destroy(e);
  return pct;
}

}  // namespace

int main() {
#ifdef LUMIVEX_WIN32
  const char* backend = "Win32";
#else
  const char* backend = "POSIX";
#endif
  printf("engine spine costs, %s back end\n", backend);
  double sys = SysMutexNs(2000000);
  printf("  SysMutex lock+unlock:            %10.1f ns\n", sys);
#ifdef LUMIVEX_WIN32
  double kernel = KernelMutexNs(20000);
  printf("  kernel mutex lock+unlock:        %10.1f ns  (%.0f x SysMutex)\n", kernel, kernel / sys);
#endif
  double mps = QueueMessagesPerSecond(1000000);
  printf("  MsgQueue, one poster, one taker: %10.0f messages/s (%.2f us each)\n", mps, 1e6 / mps);
  double median, p99;
  AckLatency(2000, &median, &p99);
  printf("  command to acknowledgement:      %10.1f us median, %.1f us at the 99th percentile\n", median, p99);
  // The median is in microseconds and sys in nanoseconds, hence the 1000: 10 us against 50 ns
  // prints 200.
  printf("  ratio of a round trip to a lock: %10.0f\n", median * 1000.0 / sys);
  double idle = IdleEnginesCpuPercent(33, 1000);
  printf("  33 idle engines:                 %10.2f %% of one core\n", idle);
  return 0;
}
