// The source of every open URL: probes the URL and dispatches the worker's
// source operations to the camera stream client or the MP4 reader. "rtsp://"
// URLs are recognised and served by no source.
#pragma once

#include "media_engine/engine/engine_plugins.h"

enum { SOURCE_KIND_NONE = 0, SOURCE_KIND_MP4 = 1, SOURCE_KIND_RTSP = 3, SOURCE_KIND_CAMERA = 4 };

// The createSource factory of the engine's plugins: 0, 2, 5.
ZM_ERR CreateMediaSource(const EngineContext& ctx, MediaSource** out);

// The file probe: 0 for a file of more than 8 bytes whose bytes 4 to 7 are
// "ftyp", else 7.
ZM_ERR ProbeMediaFile(const char* path);
