// The seams between the worker and the parts of a URL's pipeline: the
// source (camera stream client or MP4 reader), the decoder threads and
// presenters, and the recorder. The worker only ever talks to them through
// these interfaces and through message codes (mme_codes.h); every event or
// reply they send goes into the worker's queue with MsgQueuePostEvent,
// carrying the URL id and, for pipeline replies, the track id.
#pragma once

#include <stdint.h>

#include "media_types.h"
#include "msg_queue.h"
#include "zrvmme.h"

struct MmeUrl;

// What a part of the pipeline is given when it is made.
struct EngineContext {
  ZRVMME_Engine* engine;
  MsgQueue* workerQueue;
  MmeUrl* url;
};

// A URL's source. Each operation either fails at once (non-zero result: no
// event follows, the worker treats the result as the event's) or returns 0,
// and then exactly one event follows: Open -> ZM_SRC_OPENED (tracks and URL
// fields published under the engine lock before it is posted), Start ->
// ZM_SRC_STARTED, Pause -> ZM_SRC_PAUSED, Seek -> ZM_SRC_SEEKED. Close
// returns true when ZM_SRC_CLOSED follows, false when nothing was running
// and the source is closed already. ZM_SRC_EXCEPTION and ZM_SRC_SETUP may
// come at any time before ZM_SRC_CLOSED. The worker deletes the source after
// it has closed.
class MediaSource {
 public:
  virtual ~MediaSource() {}
  virtual ZM_ERR Open() = 0;
  virtual ZM_ERR Start() = 0;
  virtual ZM_ERR Pause() = 0;
  virtual ZM_ERR Seek(uint64_t positionMs) = 0;
  virtual bool Close() = 0;
};

// A decoder thread or a presenter. Command() hands the thread one of its
// commands (ZM_DEC_* / ZM_PRS_*, with URL id and track id) without blocking;
// the thread answers every command with exactly one reply, in order. The
// worker deletes the object after its ZM_DEC_ENDED / ZM_PRS_ENDED reply; the
// destructor waits for the thread to end.
class PipelineThread {
 public:
  virtual ~PipelineThread() {}
  virtual void Command(const MmeMessage& m) = 0;
};

// A URL's recorder. Start() opens a recording for the URL's record path and
// limits and ZM_REC_STARTED follows (it may be posted from inside Start);
// Stop() ends it and ZM_REC_ENDED follows with the finalisation result.
// ZM_REC_LIMIT comes when a limit or a write error ended the file; the worker
// answers it with Stop(). The worker stops a running recording before it
// deletes the recorder.
//
// Feed() is called by the video decoder thread with every compressed video
// frame before it is decoded (the frame's bytes as queued, its time in ms);
// NewFormat() for every frame that carries the new-format flag. Both may
// run while the worker starts or stops the recording.
class Recorder {
 public:
  virtual ~Recorder() {}
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Feed(uint16_t trackId, const uint8_t* data, uint32_t size, uint64_t timeMs) {
    (void)trackId, (void)data, (void)size, (void)timeMs;
  }
  virtual void NewFormat() {}
};

// What the worker relies on from the parts (see also engine_internal.h):
// - Replies and events go with MsgQueuePostEvent, never MsgQueuePost: the
//   worker may be waiting for the poster, and its queue may be full.
// - A decoder thread creates and destroys the decoded queues under the
//   engine lock (ZRVMME_GetVideoFrame reads them under it), and a presenter
//   replaces or clears url->lastPresentedVideo under the decoded video
//   queue's lock, clearing it on ZM_PRS_FLUSH and ZM_PRS_CLOSE.
// - URL state changes (buffering to playing), track counters and times, and
//   reads of the hidden word and other caller-set fields take the engine lock.
// - During a seek or previous-frame step (url->pendingCommand), the video
//   decoder thread sets url->positionFound and then posts
//   ZM_DEC_POSITION_FOUND (also when it meets the end of the stream first);
//   a seek from playing is acknowledged on it.
// - Flushes come only after the producers were paused by the same flow.

// Factories. Results: 0, or the ZM_ERR of the failure (5 memory, 6 thread,
// 7 not supported).
struct ZrvmmePlugins {
  ZM_ERR (*createSource)(const EngineContext& ctx, MediaSource** out);
  ZM_ERR (*createDecoder)(const EngineContext& ctx, const ZRVMME_TrackInfo* track, PipelineThread** out);
  ZM_ERR (*createPresenter)(const EngineContext& ctx, uint32_t mediaType, uint16_t trackId, PipelineThread** out);
  ZM_ERR (*createRecorder)(const EngineContext& ctx, Recorder** out);
  bool (*isCodecSupported)(CodecType codec);
};

// The factories used when ZRVMME_Create gets no plugins record.
const ZrvmmePlugins* DefaultEnginePlugins();
