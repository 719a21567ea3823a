// CachedFile: the engine's file layer. A file opened through SysLayer with
// any number of cached regions, each a few fixed-size blocks replaced least
// recently used first and written back lazily. The URL probe, the MP4 reader
// and the MP4 writer read and write files through it.
//
// A CachedFile has no lock: it belongs to one thread at a time.
//
// Offsets and sizes are 64-bit, so that a file of 4 GiB or more is measured
// and read correctly (the MP4 boxes themselves hold 32-bit offsets).
#pragma once

#include <stdint.h>

#include "media_engine/syslayer/syslayer.h"

typedef struct CachedFile CachedFile;

// Open modes (as SysFileMode): 1 "rb", 2 "rb+", 4 "w+b", 8 "a+b".
enum { CACHED_FILE_READ = 1, CACHED_FILE_READWRITE = 2, CACHED_FILE_CREATE = 4, CACHED_FILE_APPEND = 8 };
// A region's last offset that means "to the end of the file, however far
// it grows".
#define CACHED_FILE_TO_END UINT64_MAX

// Results. The numbers are the engine's result codes of the same meaning
// (file open, invalid parameter, invalid state, memory), so that callers
// hand them on unchanged.
enum CachedFileResult {
  CACHED_FILE_OK = 0,
  CACHED_FILE_REFUSED = 1,     // the system refused to open the file
  CACHED_FILE_FAILED = 2,      // a bad argument, a short or failed read or write, a failed seek
  CACHED_FILE_WRONG_MODE = 3,  // not possible in the open mode, or no file open
  CACHED_FILE_NO_MEMORY = 5
};

CachedFileResult CachedFileCreate(CachedFile** out, bool caching);  // OK, FAILED, NO_MEMORY
void CachedFileDestroy(CachedFile* file);                           // closes an open file first

// OK; FAILED null file or path, or a file already open; REFUSED the system
// refused. Reads the size unless the mode is 4; the position becomes 0.
CachedFileResult CachedFileOpen(CachedFile* file, const char* path, int mode);
// Writes back every dirty block, closes the file and frees every region.
// OK when all of that succeeded; FAILED when a write-back, a write earlier
// refused with a failure, or the close itself failed (the file is closed
// and the regions freed in every case); WRONG_MODE when no file was open.
CachedFileResult CachedFileClose(CachedFile* file);

// A region [first, last) of blocks counted from first. OK; FAILED (first
// not below last, size or count 0, or overlapping an existing region);
// NO_MEMORY. With caching off it does nothing and returns OK.
CachedFileResult CachedFileAddRegion(CachedFile* file, uint64_t first, uint64_t last, uint32_t blockBytes,
                                     uint32_t blockCount);
// Writes back the region's dirty blocks and frees it: OK; FAILED no such
// region (or the write-back failed: the region is freed anyway).
CachedFileResult CachedFileRemoveRegion(CachedFile* file, uint64_t first);

CachedFileResult CachedFileRead(CachedFile* file, void* buffer, uint32_t n);       // OK; FAILED; WRONG_MODE 4 or 8
CachedFileResult CachedFileWrite(CachedFile* file, const void* data, uint32_t n);  // OK; FAILED; WRONG_MODE 1
CachedFileResult CachedFileSeek(CachedFile* file, uint64_t offset, int origin);    // origin 0 only; OK; FAILED
CachedFileResult CachedFileFlush(CachedFile* file);                                // OK; FAILED; WRONG_MODE 1, 2

uint64_t CachedFileSize(const CachedFile* file);
uint64_t CachedFilePosition(const CachedFile* file);
