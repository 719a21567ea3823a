// Fuzzes the camera stream client's packet handling without a socket: the
// input is the byte stream from the camera, cut into reads whose sizes come
// from the first byte.
#include <stddef.h>
#include <stdint.h>

#include "media_engine/engine/engine_internal.h"
#include "media_engine/stream/ipcam_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t step = 1u + data[0] * 8u;
  ++data;
  --size;
  ZRVMME_Engine engine = {};
  engine.lock = SysMutexCreate();
  MmeUrl* url = new MmeUrl();
  url->urlId = 3;
  MsgQueue* q = nullptr;
  MsgQueueCreate(&q);
  IpcamClient* c = nullptr;
  if (IpcamCreateDetached(&c, &engine, url, q) == 0) {
    for (size_t off = 0; off < size; off += step) {
      uint32_t n = (uint32_t)(size - off < step ? size - off : step);
      if (IpcamFeed(c, data + off, n) != 0) break;
    }
    // The decoder's side: take every queued frame and look at its bytes.
    if (url->compressedVideo) {
      uint32_t sum = 0;
      while (MediaFrame* f = FrameQueuePop(url->compressedVideo)) {
        for (uint32_t i = 0; i < f->size; ++i) sum += f->data[i];
        FrameQueueRelease(url->compressedVideo, f);
      }
      (void)sum;
    }
    IpcamClose(c);
  }
  MmeMessage m;
  while (MsgQueueCount(q) && MsgQueueGet(q, &m, false) == 0 && m.code) m.code = 0;
  MsgQueueDestroy(q);
  EngineFreeUrl(url);
  SysMutexClose(engine.lock);
  return 0;
}
