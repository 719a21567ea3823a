// waveOut renderer: a ring of prepared buffers on the default device. The
// device hands buffers back on its own thread through the done callback.
#include <mmsystem.h>
#include <mmreg.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "frame_sink.h"

// Plays 16-bit PCM by copying each write into the next block of one allocation and queuing that
// block on the device. A writer takes a slot from freeSlots, and DoneProc gives it back when the
// block has played. The lock guards queued but not next, so writes to one renderer must come from
// one thread at a time. Closing resets the device before the memory is freed.
struct WaveOutRenderer {
  uint16_t urlId, trackId;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t count;
  uint32_t bytes;
  uint8_t* data;
  HWAVEOUT device;
  WAVEHDR* headers;
  uint32_t next;
  uint32_t queued;
  CRITICAL_SECTION lock;
  HANDLE freeSlots;  // counts buffers the device does not hold
};

namespace {

void CALLBACK DoneProc(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  // The open and close messages arrive here too, and neither of them returns a buffer.
  if (msg != WOM_DONE) return;
  WaveOutRenderer* r = reinterpret_cast<WaveOutRenderer*>(instance);
  EnterCriticalSection(&r->lock);
  if (r->queued) --r->queued;
  LeaveCriticalSection(&r->lock);
  ReleaseSemaphore(r->freeSlots, 1, nullptr);
}

// {00000001-0000-0010-8000-00AA00389B71}: plain PCM inside the extensible format.
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Also takes a half-built renderer: the semaphore is tested and free accepts null. The critical
// section must already be initialised.
void FreeRenderer(WaveOutRenderer* r) {
  if (r->freeSlots) CloseHandle(r->freeSlots);
  DeleteCriticalSection(&r->lock);
  free(r->headers);
  free(r->data);
  delete r;
}

}  // namespace

void WaveOutSetCapture(PcmCaptureFn, void*) {}

bool WaveOutOpen(WaveOutRenderer** out, uint16_t urlId, uint16_t trackId, uint16_t channels, uint32_t sampleRate,
                 uint32_t bufferCount, uint32_t bufferBytes) {
  if (!out || channels == 0 || sampleRate == 0 || bufferCount == 0 || bufferBytes == 0 || bufferCount > 64)
    return false;
  WaveOutRenderer* r = new (std::nothrow) WaveOutRenderer();
  if (!r) return false;
  InitializeCriticalSection(&r->lock);
  r->urlId = urlId;
  r->trackId = trackId;
  r->channels = channels;
  r->sampleRate = sampleRate;
  r->bitsPerSample = 16;
  r->count = bufferCount;
  r->bytes = bufferBytes;
  r->data = static_cast<uint8_t*>(calloc(bufferCount, bufferBytes));
  r->headers = static_cast<WAVEHDR*>(calloc(bufferCount, sizeof(WAVEHDR)));
  // Starts full, as the device holds no buffer yet.
  r->freeSlots = CreateSemaphoreA(nullptr, (LONG)bufferCount, (LONG)bufferCount, nullptr);
  if (!r->data || !r->headers || !r->freeSlots) {
    FreeRenderer(r);
    return false;
  }
  WAVEFORMATEXTENSIBLE fmt;
  memset(&fmt, 0, sizeof fmt);
  fmt.Format.wFormatTag = WAVE_FORMAT_PCM;
  fmt.Format.nChannels = channels;
  fmt.Format.nSamplesPerSec = sampleRate;
  fmt.Format.wBitsPerSample = 16;
  // Bytes for one sample of all channels: stereo gives 2 * 16 / 8 = 4, so 8000 Hz needs 32000
  // bytes a second.
  fmt.Format.nBlockAlign = (WORD)(channels * 16 / 8);
  fmt.Format.nAvgBytesPerSec = sampleRate * fmt.Format.nBlockAlign;
  if (channels > 2) {
    fmt.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The size of the fields that the extensible format adds after WAVEFORMATEX.
    fmt.Format.cbSize = 22;
    fmt.Samples.wValidBitsPerSample = 16;
    fmt.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    fmt.SubFormat = kSubtypePcm;
  }
  // The device keeps the renderer's address for DoneProc, so the renderer must outlive the open
  // device.
  if (waveOutOpen(&r->device, WAVE_MAPPER, &fmt.Format, (DWORD_PTR)DoneProc, (DWORD_PTR)r, CALLBACK_FUNCTION) !=
      MMSYSERR_NOERROR) {
    FreeRenderer(r);
    return false;
  }
  for (uint32_t i = 0; i < bufferCount; ++i) {
    WAVEHDR* h = &r->headers[i];
    // Block i starts at i * bufferBytes: with 4096-byte buffers, block 3 starts at 12288.
    h->lpData = reinterpret_cast<LPSTR>(r->data + (size_t)i * bufferBytes);
    h->dwBufferLength = bufferBytes;
    h->dwUser = i;
    waveOutPrepareHeader(r->device, h, sizeof(WAVEHDR));
    h->dwFlags |= WHDR_DONE;
  }
  *out = r;
  return true;
}

void WaveOutWrite(WaveOutRenderer* r, const uint8_t* data, uint32_t bytes) {
  if (!r || !data || bytes == 0) return;
  // When no buffer comes free in time, this write's data is dropped.
  if (WaitForSingleObject(r->freeSlots, WAVEOUT_WRITE_WAIT_MS) != WAIT_OBJECT_0) return;
  WAVEHDR* h = &r->headers[r->next];
  const uint32_t n = bytes < r->bytes ? bytes : r->bytes;
  memcpy(h->lpData, data, n);
  // A short write plays just its own bytes, not what an earlier write left in the block.
  h->dwBufferLength = n;
  EnterCriticalSection(&r->lock);
  // Counted before the device gets the block, because DoneProc may run before waveOutWrite returns
  // and would then find nothing to count down.
  ++r->queued;
  LeaveCriticalSection(&r->lock);
  // On a refusal the count and the slot are both given back, and next stays put, so the following
  // write uses this same block.
  if (waveOutWrite(r->device, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    EnterCriticalSection(&r->lock);
    --r->queued;
    LeaveCriticalSection(&r->lock);
    ReleaseSemaphore(r->freeSlots, 1, nullptr);
    return;
  }
  r->next = (r->next + 1) % r->count;
}

bool WaveOutClose(WaveOutRenderer* r) {
  if (!r) return false;
  // Makes the device return its pending blocks. Headers still queued could not be unprepared, and
  // the device would refuse to close.
  waveOutReset(r->device);
  for (uint32_t i = 0; i < r->count; ++i) waveOutUnprepareHeader(r->device, &r->headers[i], sizeof(WAVEHDR));
  // If the close fails the renderer stays allocated, since the device may still refer to it.
  if (waveOutClose(r->device) != MMSYSERR_NOERROR) return false;
  FreeRenderer(r);
  return true;
}
