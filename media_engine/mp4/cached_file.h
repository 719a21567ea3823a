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

int CachedFileCreate(CachedFile** out, bool caching);  // 0, 2, 5
void CachedFileDestroy(CachedFile* file);               // closes an open file first

// 0; 2 null file or path, or a file already open; 1 the system refused.
// Reads the size unless the mode is 4; the position becomes 0.
int CachedFileOpen(CachedFile* file, const char* path, int mode);
// Writes back every dirty block, closes the file and frees every region.
// 0 when all of that succeeded; 2 when a write-back, a write earlier
// refused with a failure, or the close itself failed (the file is closed
// and the regions freed in every case); 3 when no file was open.
int CachedFileClose(CachedFile* file);

// A region [first, last) of blocks counted from first. 0; 2 (first not
// below last, size or count 0, or overlapping an existing region); 5.
// With caching off it does nothing and returns 0.
int CachedFileAddRegion(CachedFile* file, uint64_t first, uint64_t last, uint32_t blockBytes,
                        uint32_t blockCount);
// Writes back the region's dirty blocks and frees it: 0; 2 no such region
// (or the write-back failed: the region is freed anyway).
int CachedFileRemoveRegion(CachedFile* file, uint64_t first);

int CachedFileRead(CachedFile* file, void* buffer, uint32_t n);         // 0; 2 short or failed; 3 mode 4 or 8
int CachedFileWrite(CachedFile* file, const void* data, uint32_t n);    // 0; 2 failed; 3 mode 1
int CachedFileSeek(CachedFile* file, uint64_t offset, int origin);      // origin 0 only; 0; 2
int CachedFileFlush(CachedFile* file);                                  // 0; 2; 3 modes 1 and 2

uint64_t CachedFileSize(const CachedFile* file);
uint64_t CachedFilePosition(const CachedFile* file);
