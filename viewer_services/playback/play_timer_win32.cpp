// The play tick's multimedia timer: its callback runs on the timer thread
// and only posts the tick to the stream controller's window.
#include <mmsystem.h>

#include "playback_seams.h"
#include "stream_controller.h"

namespace {

class MultimediaPlayTimer : public PlayTimer {
 public:
  explicit MultimediaPlayTimer(StreamController* stream) : stream_(stream) {}

  uint32_t Start(uint32_t periodMs, uint32_t generation, uint32_t user) override {
    // Each timer reads its own record, so a callback still running after
    // its timer was killed posts its own (stale) generation.
    Tick& t = ticks_[generation % kRecords];
    t.stream = stream_;
    t.generation = generation;
    t.user = user;
    return timeSetEvent(periodMs, 0, &MultimediaPlayTimer::Proc, reinterpret_cast<DWORD_PTR>(&t),
                        TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  }
  void Kill(uint32_t id) override { timeKillEvent(id); }

 private:
  struct Tick {
    StreamController* stream;
    uint32_t generation;
    uint32_t user;
  };
  static constexpr int kRecords = 8;
  static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    const Tick* t = reinterpret_cast<const Tick*>(user);
    t->stream->PostTick(t->generation, t->user);
  }

  StreamController* stream_;
  Tick ticks_[kRecords] = {};
};

}  // namespace

PlayTimer* CreateMultimediaPlayTimer(StreamController* stream) { return new MultimediaPlayTimer(stream); }
