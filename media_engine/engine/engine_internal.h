// The engine instance and the URL record, shared by the worker, the
// interface functions and the parts of the pipeline.
//
// Locking rules:
// - engine->lock (recursive, cheap) guards the slot and every URL field that
//   the interface functions read or write: state, track list and track
//   fields, texts, duration, record path and limits, speed, sync mode,
//   prebuffer, pre-record time, hidden words, the decoded video queue
//   pointer, the recorder pointer (the decoder threads read it to feed it). Sources publish tracks under it; decoder
//   threads create and destroy the decoded video queue under it.
// - The last presented video frame changes only under the decoded video
//   queue's own lock, which ZRVMME_GetVideoFrame takes to copy it; the
//   presenter clears it when it closes.
// - pendingCommand, seekTarget and seekResult are written by the worker
//   before it commands the pipeline threads (the queues order them);
//   pendingCommand is atomic because the worker clears it when a flow
//   ends while the decoder threads run; positionFound is written by the
//   video decoder thread.
#pragma once

#include <atomic>
#include <deque>

#include "engine_plugins.h"
#include "frame_queue.h"
#include "media_clock.h"
#include "msg_queue.h"
#include "media_engine/syslayer/syslayer.h"
#include "zrvmme.h"

struct MmeUrl {
  char* url;
  uint32_t urlBytes;
  uint16_t urlId;
  uint16_t trackCount;
  uint64_t durationMs;
  uint32_t urlKind;
  std::atomic<uint32_t> state;  // ZRVMME_URLState; presenters move buffering to playing
  std::atomic<uint16_t> videoFill, audioFill;
  char* recordPath;
  uint32_t recordPathBytes;
  uint32_t recordMaxBytes;
  uint32_t recordMaxSeconds;
  float playSpeed;
  ZRVMME_SyncMode syncMode;
  uint32_t prebufferPercent;
  uint32_t preRecordSeconds;
  uint64_t firstRecordTime, lastRecordTime;
  ZRVMME_TrackInfo* tracks[ZRVMME_MAX_TRACKS];  // owned by the source
  bool isCamera;                                // an "ipca://" URL
  char* name;
  char* serial;
  uint32_t authType;
  char* userAgent;
  uint32_t otherUserIp;
  char* firmware;

  MediaSource* source;
  bool sourceOpened;  // ZM_SRC_OPENED came with 0
  PipelineThread* videoDecoder;
  PipelineThread* audioDecoder;
  PipelineThread* videoPresenter;
  PipelineThread* audioPresenter;
  uint16_t videoTrackId, audioTrackId;  // tracks that have the pipelines
  Recorder* recorder;
  FrameQueue* compressedVideo;
  FrameQueue* compressedAudio;
  FrameQueue* decodedVideo;
  FrameQueue* decodedAudio;
  MediaFrame* lastPresentedVideo;

  std::atomic<uint32_t> pendingCommand;  // the interface command whose flow runs, 0 none; read by decoder threads
  uint64_t seekTarget;
  std::atomic<uint64_t> positionFound;
  int32_t seekResult;
  MediaClock* clock;

  // Worker book-keeping.
  uint32_t phase;             // step of the running flow
  uint32_t awaiting;          // participants whose reply the step still needs
  uint32_t expectedReply;     // the reply code those participants send
  int32_t flowResult;         // first failure of the step, or the step's result
  uint64_t flowTime;          // frame time carried by the acknowledgement
  bool resumeAfterSeek;       // the seek began in buffering or playing
  bool ackAwaitsPosition;     // a seek from playing waits for the position found
  uint32_t configPending[2];  // stream configurations in flight per presenter (video, audio)
  uint32_t recordState;       // see worker.cpp
  bool recordStopAfterStart;  // a stop came while the start was under way
  // Interface commands waiting for the running flow, and camera events that
  // came during the open.
  std::deque<MmeMessage> deferred;
};

struct IPCamSearch;

struct ZRVMME_Engine {
  void* user;
  MmeUrl* slot;
  ZRVMME_CmdCallback callback;
  SysThread worker;
  SysSem exitSem;
  MsgQueue* queue;
  uint16_t idCounter;
  SysMutex lock;
  ZrvmmePlugins plugins;
  // The camera search (ssdp_search.cpp): the searcher or null, and the lock
  // that orders the search functions of this engine.
  IPCamSearch* searcher;
  SysMutex searchLock;
};

// Helpers for the parts of the pipeline.
void EngineLock(ZRVMME_Engine* e);
void EngineUnlock(ZRVMME_Engine* e);
ZRVMME_TrackInfo* UrlFindTrack(MmeUrl* url, uint16_t trackId);

// The worker thread's entry point (worker.cpp).
void EngineWorkerMain(void* engine);
bool EngineOnWorkerThread(const ZRVMME_Engine* e);
void EngineFreeUrl(MmeUrl* url);
