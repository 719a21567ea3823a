// The recorder of an open URL: keeps a pre-record queue of the most recent
// compressed video frames and, while a recording runs, writes them and every
// new frame into an MP4 file through the Mp4Writer.
#pragma once

#include "media_engine/engine/engine_plugins.h"

// The createRecorder factory of the engine's plugins: 0, 2, 5, 6.
int CreateMp4Recorder(const EngineContext& ctx, Recorder** out);
