// Mp4Writer: writes one H.264 recording as an MP4 file. Samples go straight
// to the file behind a 60-byte header (ftyp, free, the mdat header); the
// sample tables stay in memory and the movie box is written after the
// samples by the finalise thread, which then patches the mdat size.
//
// File layout (big-endian): ftyp 24 ("mp42", minor 1, "mp42" "mp42"), free 28
// (" Quendaris Co., Ltd."), mdat from 52 with the samples from 60 (each a
// 4-byte length and one NAL unit), then moov: mvhd, trak (tkhd, mdia (mdhd,
// hdlr, minf (vmhd, dinf, stbl (stsd avc1/avcC, stts, stsz, stco, stsc,
// stss)))).
#pragma once

#include <stdint.h>

#include "media_engine/engine/media_types.h"
#include "media_engine/engine/msg_queue.h"

struct MmeUrl;
struct ZRVMME_Engine;
typedef struct Mp4Writer Mp4Writer;

// Results beyond the usual ZM_ERR numbers: a write that the file layer
// refused is 6 (the system call failed).
int Mp4WriterCreate(Mp4Writer** out, ZRVMME_Engine* engine, MsgQueue* workerQueue);  // 0, 2, 5, 6
// Opens the URL's record path for the URL's limits: 0; 1 the file cannot be
// created (or already exists: a recording is never overwritten); 2 no path
// or a maximum duration of 0; 6 the header could not be written.
int Mp4WriterOpen(Mp4Writer* w, MmeUrl* url);
// 0; 2 a second track or bad size; 4 fewer than two configuration items
// (the table is made, the file cannot be finalised with a description);
// 5 no memory; 7 a codec other than H.264 (no track is added).
int Mp4WriterAddTrack(Mp4Writer* w, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                      uint32_t sampleRate, uint16_t channels, uint16_t bits, uint32_t unused,
                      uint8_t avcLevel, uint8_t nalLengthSize, uint32_t timescale,
                      const CodecConfig* config);
// 0 written or dropped (before the first IDR); 2 not the video track;
// 5 the byte limit (or no room left in the tables); 13 the duration limit
// or a time that went backwards; 6 the file refused the bytes. On any
// non-zero result the sample is not in the file.
int Mp4WriterWriteSample(Mp4Writer* w, uint16_t trackId, const uint8_t* data, uint32_t size, uint64_t timeMs);
// Finalises on the finalise thread and waits for it: 0; 4 no sample was
// written; 6 the finalise thread could not start. The finalise thread posts
// ZM_REC_ENDED with the finalisation result: 0; 4 no sample or no sample
// description; 6 a write, the size patches or the close failed.
int Mp4WriterClose(Mp4Writer* w);
void Mp4WriterFree(Mp4Writer* w);

// For tests and benchmarks: the result the finalise thread posted.
int Mp4WriterFinalResult(const Mp4Writer* w);
