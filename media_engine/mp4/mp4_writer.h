// Mp4Writer: the muxer of one H.264 recording into an MP4 file, written
// through an Mp4ByteSink. It knows boxes and sample tables only: no files,
// threads, locks or engine records (the recorder holds those). One caller at
// a time; a writer is used by one thread after another, never by two at once.
//
// Samples go to the sink behind a 60-byte header (ftyp, free, the mdat
// header); the sample tables stay in memory and Mp4WriterFinish writes the
// movie box after the samples and then patches the mdat size.
//
// File layout (big-endian): ftyp 24 ("mp42", minor 1, "mp42" "mp42"), free 28
// (" Quendaris Co., Ltd."), mdat from 52 with the samples from 60 (each a
// 4-byte length and one NAL unit), then moov: mvhd, trak (tkhd, mdia (mdhd,
// hdlr, minf (vmhd, dinf, stbl (stsd avc1/avcC, stts, stsz, stco, stsc,
// stss)))).
#pragma once

#include <stdint.h>

#include "media_engine/engine/media_types.h"

// Where the writer's bytes go: a position that writes move forward.
class Mp4ByteSink {
 public:
  virtual ~Mp4ByteSink() {}
  // Writes n bytes at the position and moves it past them; false when not
  // all of them were taken (the position is then unknown until a Seek).
  virtual bool Write(const void* data, uint32_t n) = 0;
  // Moves the position to off, which is at most the end written so far;
  // false when it could not move.
  virtual bool Seek(uint64_t off) = 0;
};

// Results. They carry the numbers of the engine's result codes, so that the
// recorder hands them on unchanged.
enum Mp4WriteResult {
  MP4_WRITE_OK = 0,
  MP4_WRITE_BAD_PARAM = 2,       // a bad argument or a call out of order
  MP4_WRITE_INCOMPLETE = 4,      // no sample, or no sample description
  MP4_WRITE_NO_ROOM = 5,         // the byte limit, or no memory for the tables
  MP4_WRITE_SINK_FAILED = 6,     // the sink refused bytes
  MP4_WRITE_NOT_SUPPORTED = 7,   // a codec other than H.264
  MP4_WRITE_DURATION_LIMIT = 13  // the duration limit, or a time that went backwards
};

typedef struct Mp4Writer Mp4Writer;

Mp4WriteResult Mp4WriterCreate(Mp4Writer** out);  // OK, BAD_PARAM, NO_ROOM
void Mp4WriterFree(Mp4Writer* w);

// Writes the header through sink, which stays in use until the writer is
// freed, and sets the file's limits (maxMs above 0): OK; BAD_PARAM; SINK_FAILED.
Mp4WriteResult Mp4WriterOpen(Mp4Writer* w, Mp4ByteSink* sink, uint64_t maxBytes, uint64_t maxMs);
// OK; BAD_PARAM a second track or bad size; INCOMPLETE fewer than two
// configuration items (the table is made, the file cannot be finished with
// a description); NO_ROOM no memory; NOT_SUPPORTED a codec other than H.264
// (no track is added). AAC is accepted and never written.
Mp4WriteResult Mp4WriterAddTrack(Mp4Writer* w, uint16_t trackId, CodecType codec, uint16_t width, uint16_t height,
                                 uint32_t sampleRate, uint16_t channels, uint16_t bits, uint32_t unused,
                                 uint8_t avcLevel, uint8_t nalLengthSize, uint32_t timescale,
                                 const CodecConfig* config);
// OK written, or dropped before the first IDR slice; BAD_PARAM not the video
// track; NO_ROOM the byte limit (or no room left in the tables);
// DURATION_LIMIT the duration limit or a time that went backwards;
// SINK_FAILED the sink refused the bytes. On any other result than OK the
// sample is not in the file.
Mp4WriteResult Mp4WriterWriteSample(Mp4Writer* w, uint16_t trackId, const uint8_t* data, uint32_t size,
                                    uint64_t timeMs);
// Samples in the file so far.
uint32_t Mp4WriterSampleCount(const Mp4Writer* w);
// Writes the movie box (creation and modification time creationTime, in
// seconds since 1904) and patches the mdat size; frees the sample tables.
// OK; INCOMPLETE no track, no sample or no sample description;
// NO_ROOM no memory; SINK_FAILED a write refused now or earlier.
Mp4WriteResult Mp4WriterFinish(Mp4Writer* w, uint32_t creationTime);
