// A stand-in source, decoder threads, presenters and recorder for driving the
// engine's worker through every flow without real media. They are real
// threads talking through the engine's queues like the real parts, follow a
// timeline of frames (every kFrameStep ms), keep a real decoded video queue
// and last presented picture, and can be told to fail or misbehave.
#pragma once

#include <string>
#include <vector>

#include "media_engine/engine/engine_internal.h"

namespace standin {

const uint64_t kFrameStep = 40;  // frame i is at (i + 1) * kFrameStep ms

struct TrackSpec {
  uint32_t media;
  CodecType codec;
  uint16_t width, height;
};

struct Config {
  std::vector<TrackSpec> tracks = {{ZM_MEDIA_VIDEO, ZM_CODEC_H264, 64, 48}, {ZM_MEDIA_AUDIO, ZM_CODEC_AAC, 0, 0}};
  bool camera = false;            // answers start and pause at once, refuses seek
  int createSource = 0;           // factory result
  int openAtOnce = 0;             // Open() result
  int opened = 0;                 // result carried by ZM_SRC_OPENED
  int seeked = 0;                 // result carried by ZM_SRC_SEEKED
  int createDecoder[2] = {0, 0};  // video, audio
  int configured[2] = {0, 0};     // ZM_DEC_CONFIGURED results
  int createPresenter[2] = {0, 0};
  bool recorder = true;
  int recStarted = 0;
  int recEnded = 0;
  uint32_t maxDelayMs = 0;       // random delay before each reply
  uint32_t positionDelayMs = 0;  // the video decoder reports the position this late
  bool staleReplies = false;     // presenters send late replies of other codes
  uint32_t frames = 50;
  bool exceptionOnCameraClose = true;  // a waiting receive thread fails when closed
};

// What the stand-ins saw, for the tests to check.
struct World {
  Config cfg;
  SysMutex lock = SysMutexCreate();
  std::vector<std::string> log;         // commands as the worker handed them out
  std::vector<std::string> violations;  // orders the worker must never give
  int presentersAlive = 0;
  uint32_t cursor = 0;           // index of the next frame to show
  bool positionPending = false;  // a seek's decoder has not placed the cursor yet
  std::vector<uint32_t> stateAtPresenterStart;
  int recorderStarts = 0, recorderStops = 0;
  ~World() { SysMutexClose(lock); }
  void Log(const std::string& s);
  void Violation(const std::string& s);
  std::vector<std::string> TakeLog();
};

// The world the factories below use; one per test.
extern World* g_world;
const ZrvmmePlugins* Plugins();

uint64_t FrameTime(uint32_t index);

}  // namespace standin
