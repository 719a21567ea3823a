// The recorder of an open URL and its recording file.
//
// The recorder keeps a pre-record queue of the most recent compressed video
// frames and, while a recording runs, writes them and every new frame into
// a RecordingFile.
//
// A RecordingFile is the engine's side of one MP4 recording: the Mp4Writer
// muxer over a CachedFile at the URL's record path, the URL's limits and
// record times, the lock that orders sample writes against the close, and
// the finalise thread that writes the movie box and posts ZM_REC_ENDED to
// the worker. Samples are written from the video decoder thread; open and
// close run on the worker thread.
#pragma once

#include <stdint.h>

#include "media_engine/engine/engine_plugins.h"
#include "media_engine/engine/media_types.h"
#include "media_engine/engine/zrvmme.h"

// The createRecorder factory of the engine's plugins: 0, 2, 5, 6.
ZM_ERR CreateMp4Recorder(const EngineContext& ctx, Recorder** out);

typedef struct RecordingFile RecordingFile;

// Opens the URL's record path for the URL's limits and writes the file's
// header: 0; 1 the file cannot be created (or already exists: a recording
// is never overwritten); 2 no path or a maximum duration of 0; 5 no memory;
// 6 the header could not be written, or no lock or semaphore.
ZM_ERR RecordingFileOpen(RecordingFile** out, const EngineContext& ctx);
// 0; 2 a second track or bad size; 4 fewer than two configuration items
// (the file cannot be finalised with a description); 5 no memory; 7 a codec
// other than H.264 (no track is added).
ZM_ERR RecordingFileAddTrack(RecordingFile* f, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                             uint8_t nalLengthSize, const CodecConfig* config);
// 0 written or dropped (before the first IDR, or after the close began);
// 2 not the video track; 5 the byte limit (or no room left in the tables);
// 13 the duration limit or a time that went backwards; 6 the file refused
// the bytes. On any non-zero result the sample is not in the file. A
// written sample sets the URL's last record time (and, the first one, its
// first record time).
ZM_ERR RecordingFileWriteSample(RecordingFile* f, uint16_t trackId, const uint8_t* data, uint32_t size,
                                uint64_t timeMs);
// Finalises on the finalise thread and waits for it: 0; 4 no sample was
// written; 6 the finalise thread could not start. The finalise thread posts
// ZM_REC_ENDED with the finalisation result: 0; 4 no sample or no sample
// description; 6 a write, the size patches or the close failed.
ZM_ERR RecordingFileClose(RecordingFile* f);
// Frees the file (closing it unfinalised when it was not closed).
void RecordingFileFree(RecordingFile* f);
// For tests and benchmarks: the result the finalise thread posted.
ZM_ERR RecordingFileFinalResult(const RecordingFile* f);
