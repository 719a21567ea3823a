// The renderer of the native build: no sound device, PCM to a capture
// function for tests.
#include <stdlib.h>

#include <atomic>
#include <new>

#include "frame_sink.h"

namespace {
// Hands PCM straight to a registered function, on the writer's own thread. WaveOutSetCapture must
// run before WaveOutOpen, which fails while no function is set. The open copies the function and
// user into the renderer, so a later registration leaves open renderers as they were.
std::atomic<PcmCaptureFn> g_capture{nullptr};
std::atomic<void*> g_user{nullptr};
}  // namespace

struct WaveOutRenderer {
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t bufferBytes;
  PcmCaptureFn fn;
  void* user;
};

void WaveOutSetCapture(PcmCaptureFn fn, void* user) {
  // The user goes in before the function, as WaveOutOpen loads them in the opposite order.
  g_user = user;
  g_capture = fn;
}

bool WaveOutOpen(WaveOutRenderer** out, uint16_t, uint16_t, uint16_t channels, uint32_t sampleRate,
                 uint32_t bufferCount, uint32_t bufferBytes) {
  PcmCaptureFn fn = g_capture;
  if (!out || !fn || channels == 0 || sampleRate == 0 || bufferCount == 0 || bufferBytes == 0) return false;
  WaveOutRenderer* r = new (std::nothrow) WaveOutRenderer();
  if (!r) return false;
  r->channels = channels;
  r->sampleRate = sampleRate;
  r->bufferBytes = bufferBytes;
  r->fn = fn;
  r->user = g_user;
  *out = r;
  return true;
}

void WaveOutWrite(WaveOutRenderer* r, const uint8_t* data, uint32_t bytes) {
  if (!r || !data) return;
  r->fn(r->user, r->channels, r->sampleRate, data, bytes < r->bufferBytes ? bytes : r->bufferBytes);
}

bool WaveOutClose(WaveOutRenderer* r) {
  delete r;
  return true;
}
