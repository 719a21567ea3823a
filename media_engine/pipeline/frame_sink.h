// Frame sink: hands a decoded picture to the caller's display callback, and
// the waveOut renderer, which plays PCM blocks on the default device. The
// native build has no device: its renderer hands the PCM to a capture
// function when a test installed one, and otherwise fails to open.
#pragma once

#include <stdint.h>

#include "media_engine/engine/frame_queue.h"
#include "media_engine/engine/zrvmme.h"

struct FrameSink {
  uint16_t urlId, trackId;
  uint16_t width, height;
  RenderTarget* target;  // may be null: nothing is shown
};

bool FrameSinkCreate(FrameSink** out, RenderTarget* target, uint16_t urlId, uint16_t trackId, uint16_t width,
                     uint16_t height);
void FrameSinkShow(FrameSink* sink, const MediaFrame* frame);
void FrameSinkResize(FrameSink* sink, uint16_t width, uint16_t height);
// Frees the target's picture buffer (C heap), clears it and frees the sink.
void FrameSinkDestroy(FrameSink* sink);

struct WaveOutRenderer;
// Always 16-bit PCM: that is what the AAC decoder delivers, whatever the
// track says. False when there is no device.
bool WaveOutOpen(WaveOutRenderer** out, uint16_t urlId, uint16_t trackId, uint16_t channels, uint32_t sampleRate,
                 uint32_t bufferCount, uint32_t bufferBytes);
// Waits at most WAVEOUT_WRITE_WAIT_MS for a free buffer; a device that has
// stopped returning buffers loses the block instead of stopping the caller.
void WaveOutWrite(WaveOutRenderer* r, const uint8_t* data, uint32_t bytes);
bool WaveOutClose(WaveOutRenderer* r);  // false when the device refused to close
enum { WAVEOUT_WRITE_WAIT_MS = 1000 };

// Native build: where the renderer's PCM goes (null: no device).
typedef void (*PcmCaptureFn)(void* user, uint16_t channels, uint32_t sampleRate, const uint8_t* data, uint32_t bytes);
void WaveOutSetCapture(PcmCaptureFn fn, void* user);
