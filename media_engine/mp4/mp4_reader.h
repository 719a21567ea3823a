// Mp4Reader: the source of a recording. Its thread parses the MP4/3GP file,
// publishes the URL's tracks and compressed queues, and reads one sample of
// the audio and one of the video track per pass into those queues while it
// reads. The worker drives it with start, pause, seek and close; each gets
// exactly one answer (ZM_SRC_STARTED, ZM_SRC_PAUSED, ZM_SRC_SEEKED,
// ZM_SRC_CLOSED), also after a failed parse: the thread then stays to
// answer, so that a close always completes.
#pragma once

#include <stdint.h>

#include "cached_file.h"
#include "media_engine/engine/engine_plugins.h"
#include "media_engine/engine/zrvmme.h"

typedef struct Mp4Reader Mp4Reader;

// Takes over the probe's open CachedFile (freed with the reader, also on a
// failure). Starts the reader thread, which answers ZM_SRC_OPENED.
// 0, 2, 5, 6.
ZM_ERR Mp4ReaderCreate(Mp4Reader** out, const EngineContext& ctx, CachedFile* file);
// Post the command to the reader thread: 0; 2 no reader; or the queue's error.
ZM_ERR Mp4ReaderStart(Mp4Reader* r);
ZM_ERR Mp4ReaderPause(Mp4Reader* r);
ZM_ERR Mp4ReaderSeek(Mp4Reader* r, uint64_t positionMs);
// Posts the close, waits for the thread's end and frees the reader;
// ZM_SRC_CLOSED is in the worker's queue when it returns.
void Mp4ReaderClose(Mp4Reader* r);
