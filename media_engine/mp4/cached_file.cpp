// Cached file regions over SysLayer files.
//
// Blocks of a region are counted from the region's first offset, for reads
// and writes alike. A slot holds the file bytes [offset, offset + valid);
// dirty slots are written back when they are evicted, when a write fills
// them, at a seek away from them, at a flush, before a direct transfer that
// overlaps them, and at close. A write-back failure is remembered and
// reported by the close, so that a file that did not reach the disk whole is
// never reported as written.
#include "cached_file.h"

#include <new>

namespace {

struct Slot {
  uint64_t offset;
  uint32_t valid;  // bytes of the block that hold file content
  uint32_t age;    // 0xFFFFFFFF while empty
  bool dirty;
  uint8_t* buffer;
};

struct Region {
  uint64_t first, last;  // [first, last)
  uint32_t blockBytes, blockCount;
  Slot* slots;
  Region* next;
};

const uint32_t kEmpty = 0xFFFFFFFFu;

}  // namespace

struct CachedFile {
  bool caching;
  Region* head;
  SysFile sys;
  int mode;
  uint64_t size;
  uint64_t position;
  uint64_t sysPosition;  // where the system file position stands (UINT64_MAX unknown)
  bool failed;           // a write or write-back failed since the open
};

static bool SysSeekTo(CachedFile* f, uint64_t off) {
  if (f->sysPosition == off) return true;
  if (off > (uint64_t)INT64_MAX || SysFileSeek(f->sys, (int64_t)off, SYS_SEEK_START) != 0) {
    f->sysPosition = UINT64_MAX;
    return false;
  }
  f->sysPosition = off;
  return true;
}

static bool SysReadAt(CachedFile* f, uint64_t off, void* buf, uint32_t n) {
  if (!SysSeekTo(f, off)) return false;
  size_t got = SysFileRead(f->sys, buf, n);
  f->sysPosition = got == n ? off + n : UINT64_MAX;
  return got == n;
}

static bool SysWriteAt(CachedFile* f, uint64_t off, const void* data, uint32_t n) {
  if (!SysSeekTo(f, off)) return false;
  size_t put = SysFileWrite(f->sys, data, n);
  f->sysPosition = put == n ? off + n : UINT64_MAX;
  return put == n;
}

static bool WriteBack(CachedFile* f, Slot* s) {
  if (!s->dirty) return true;
  s->dirty = false;
  if (s->valid == 0) return true;
  if (!SysWriteAt(f, s->offset, s->buffer, s->valid)) {
    f->failed = true;
    return false;
  }
  return true;
}

static void FreeRegion(Region* r) {
  for (uint32_t i = 0; i < r->blockCount; ++i) SysFree(r->slots[i].buffer);
  SysFree(r->slots);
  SysFree(r);
}

static Region* FindRegion(CachedFile* f, uint64_t pos, uint32_t n) {
  for (Region* r = f->head; r; r = r->next)
    if (pos >= r->first && pos < r->last && (uint64_t)n <= r->last - pos) return r;
  return nullptr;
}

// The slot holding the block at blockOff, or a victim: an empty slot first,
// else the oldest. A victim that is dirty is written back before reuse.
static Slot* SlotFor(CachedFile* f, Region* r, uint64_t blockOff, bool* hit) {
  Slot* victim = nullptr;
  for (uint32_t i = 0; i < r->blockCount; ++i) {
    Slot* s = &r->slots[i];
    if (s->age != kEmpty && s->offset == blockOff) {
      *hit = true;
      return s;
    }
    if (!victim || (victim->age != kEmpty && (s->age == kEmpty || s->age > victim->age))) victim = s;
  }
  *hit = false;
  if (!WriteBack(f, victim)) return nullptr;
  victim->age = kEmpty;
  victim->valid = 0;
  return victim;
}

static void AgeRegion(Region* r) {
  for (uint32_t i = 0; i < r->blockCount; ++i)
    if (r->slots[i].age != kEmpty && r->slots[i].age < kEmpty - 1) ++r->slots[i].age;
}

// Loads what the file holds of a block into a fresh slot.
static bool LoadSlot(CachedFile* f, Region* r, Slot* s, uint64_t blockOff) {
  s->offset = blockOff;
  s->dirty = false;
  uint64_t avail = f->size > blockOff ? f->size - blockOff : 0;
  uint32_t want = avail < r->blockBytes ? (uint32_t)avail : r->blockBytes;
  if (want && !SysReadAt(f, blockOff, s->buffer, want)) {
    s->age = kEmpty;
    s->valid = 0;
    return false;
  }
  s->valid = want;
  s->age = 0;
  return true;
}

// Before a direct transfer of [pos, pos + n): dirty slots overlapping it go
// to the file; for a write, overlapping slots are dropped as well.
static bool SyncOverlapping(CachedFile* f, uint64_t pos, uint32_t n, bool dropping) {
  bool ok = true;
  for (Region* r = f->head; r; r = r->next)
    for (uint32_t i = 0; i < r->blockCount; ++i) {
      Slot* s = &r->slots[i];
      if (s->age == kEmpty || s->offset >= pos + n || s->offset + r->blockBytes <= pos) continue;
      if (!WriteBack(f, s)) ok = false;
      if (dropping) {
        s->age = kEmpty;
        s->valid = 0;
      }
    }
  return ok;
}

CachedFileResult CachedFileCreate(CachedFile** out, bool caching) {
  if (!out) return CACHED_FILE_FAILED;
  CachedFile* f = (CachedFile*)SysMalloc(sizeof(CachedFile));
  if (!f) return CACHED_FILE_NO_MEMORY;
  SysMemSet(f, 0, sizeof *f);
  f->caching = caching;
  f->sysPosition = UINT64_MAX;
  *out = f;
  return CACHED_FILE_OK;
}

void CachedFileDestroy(CachedFile* f) {
  if (!f) return;
  if (f->sys) CachedFileClose(f);
  SysFree(f);
}

CachedFileResult CachedFileOpen(CachedFile* f, const char* path, int mode) {
  if (!f || !path || f->sys) return CACHED_FILE_FAILED;
  if (mode != 1 && mode != 2 && mode != 4 && mode != 8) return CACHED_FILE_FAILED;
  SysFile s = SysFileOpen(path, mode);
  if (!s) return CACHED_FILE_REFUSED;
  int64_t size = 0;
  if (mode != 4) {
    size = SysFileSize(s);
    if (size < 0) {
      SysFileClose(s);
      return CACHED_FILE_REFUSED;
    }
  }
  f->sys = s;
  f->mode = mode;
  f->size = (uint64_t)size;
  f->position = 0;
  f->sysPosition = mode == 8 ? UINT64_MAX : 0;
  f->failed = false;
  return CACHED_FILE_OK;
}

CachedFileResult CachedFileClose(CachedFile* f) {
  if (!f) return CACHED_FILE_FAILED;
  if (!f->sys) return CACHED_FILE_WRONG_MODE;
  bool ok = !f->failed;
  while (Region* r = f->head) {
    f->head = r->next;
    if (f->mode != 1)
      for (uint32_t i = 0; i < r->blockCount; ++i)
        if (!WriteBack(f, &r->slots[i])) ok = false;
    FreeRegion(r);
  }
  if (!SysFileClose(f->sys)) ok = false;
  f->sys = nullptr;
  f->mode = 0;
  f->size = f->position = 0;
  f->sysPosition = UINT64_MAX;
  f->failed = false;
  return ok ? CACHED_FILE_OK : CACHED_FILE_FAILED;
}

CachedFileResult CachedFileAddRegion(CachedFile* f, uint64_t first, uint64_t last, uint32_t blockBytes,
                                     uint32_t blockCount) {
  if (!f) return CACHED_FILE_FAILED;
  if (!f->caching) return CACHED_FILE_OK;
  if (first >= last || blockBytes == 0 || blockCount == 0 || blockCount > 1024) return CACHED_FILE_FAILED;
  for (Region* r = f->head; r; r = r->next)
    if (first < r->last && r->first < last) return CACHED_FILE_FAILED;
  Region* r = (Region*)SysMalloc(sizeof(Region));
  Slot* slots = (Slot*)SysMalloc(sizeof(Slot) * blockCount);
  if (!r || !slots) {
    SysFree(r);
    SysFree(slots);
    return CACHED_FILE_NO_MEMORY;
  }
  SysMemSet(slots, 0, sizeof(Slot) * blockCount);
  r->first = first;
  r->last = last;
  r->blockBytes = blockBytes;
  r->blockCount = blockCount;
  r->slots = slots;
  for (uint32_t i = 0; i < blockCount; ++i) {
    slots[i].age = kEmpty;
    slots[i].buffer = (uint8_t*)SysMalloc(blockBytes);
    if (!slots[i].buffer) {
      FreeRegion(r);
      return CACHED_FILE_NO_MEMORY;
    }
  }
  r->next = f->head;
  f->head = r;
  return CACHED_FILE_OK;
}

CachedFileResult CachedFileRemoveRegion(CachedFile* f, uint64_t first) {
  if (!f) return CACHED_FILE_FAILED;
  for (Region** p = &f->head; *p; p = &(*p)->next) {
    Region* r = *p;
    if (r->first != first) continue;
    *p = r->next;
    bool ok = true;
    for (uint32_t i = 0; i < r->blockCount; ++i)
      if (!WriteBack(f, &r->slots[i])) ok = false;
    FreeRegion(r);
    return ok ? CACHED_FILE_OK : CACHED_FILE_FAILED;
  }
  return CACHED_FILE_FAILED;
}

CachedFileResult CachedFileRead(CachedFile* f, void* buffer, uint32_t n) {
  if (!f || !f->sys || (!buffer && n)) return CACHED_FILE_FAILED;
  if (f->mode == 4 || f->mode == 8) return CACHED_FILE_WRONG_MODE;
  if (n == 0) return CACHED_FILE_OK;
  if (f->position > f->size || n > f->size - f->position) return CACHED_FILE_FAILED;
  uint8_t* out = (uint8_t*)buffer;
  Region* r = f->caching ? FindRegion(f, f->position, n) : nullptr;
  if (!r) {
    if (f->caching && !SyncOverlapping(f, f->position, n, false)) return CACHED_FILE_FAILED;
    if (!SysReadAt(f, f->position, out, n)) return CACHED_FILE_FAILED;
    f->position += n;
    return CACHED_FILE_OK;
  }
  AgeRegion(r);
  while (n) {
    uint64_t blockOff = r->first + (f->position - r->first) / r->blockBytes * r->blockBytes;
    bool hit;
    Slot* s = SlotFor(f, r, blockOff, &hit);
    if (!s || (!hit && !LoadSlot(f, r, s, blockOff))) return CACHED_FILE_FAILED;
    s->age = 0;
    uint32_t at = (uint32_t)(f->position - blockOff);
    if (at >= s->valid) return CACHED_FILE_FAILED;
    uint32_t take = s->valid - at < n ? s->valid - at : n;
    SysMemMove(out, s->buffer + at, take);
    out += take;
    n -= take;
    f->position += take;
  }
  return CACHED_FILE_OK;
}

CachedFileResult CachedFileWrite(CachedFile* f, const void* data, uint32_t n) {
  if (!f || !f->sys || (!data && n)) return CACHED_FILE_FAILED;
  if (f->mode == 1) return CACHED_FILE_WRONG_MODE;
  if (n == 0) return CACHED_FILE_OK;
  if (f->mode == 8) f->position = f->size;
  if (f->position > UINT64_MAX - n) return CACHED_FILE_FAILED;
  const uint8_t* in = (const uint8_t*)data;
  Region* r = f->caching ? FindRegion(f, f->position, n) : nullptr;
  if (!r) {
    if (f->caching && !SyncOverlapping(f, f->position, n, true)) return CACHED_FILE_FAILED;
    if (!SysWriteAt(f, f->position, in, n)) {
      f->failed = true;
      return CACHED_FILE_FAILED;
    }
    f->position += n;
    if (f->position > f->size) f->size = f->position;
    return CACHED_FILE_OK;
  }
  AgeRegion(r);
  while (n) {
    uint64_t blockOff = r->first + (f->position - r->first) / r->blockBytes * r->blockBytes;
    bool hit;
    Slot* s = SlotFor(f, r, blockOff, &hit);
    if (!s) return CACHED_FILE_FAILED;
    if (!hit) {
      if (blockOff < f->size) {
        if (!LoadSlot(f, r, s, blockOff)) return CACHED_FILE_FAILED;
      } else {
        s->offset = blockOff;
        s->valid = 0;
        s->dirty = false;
      }
    }
    s->age = 0;
    uint32_t at = (uint32_t)(f->position - blockOff);
    // A slot whose content ends before the write starts (a block past the
    // old end of the file) cannot hold a hole: such a write is not cached.
    if (at > s->valid) {
      if (!WriteBack(f, s)) return CACHED_FILE_FAILED;
      s->age = kEmpty;
      s->valid = 0;
      if (!SysWriteAt(f, f->position, in, n)) {
        f->failed = true;
        return CACHED_FILE_FAILED;
      }
      f->position += n;
      if (f->position > f->size) f->size = f->position;
      return CACHED_FILE_OK;
    }
    uint32_t room = r->blockBytes - at;
    uint32_t put = room < n ? room : n;
    SysMemMove(s->buffer + at, in, put);
    if (at + put > s->valid) s->valid = at + put;
    s->dirty = true;
    in += put;
    n -= put;
    f->position += put;
    if (f->position > f->size) f->size = f->position;
    if (at + put == r->blockBytes && !WriteBack(f, s)) return CACHED_FILE_FAILED;
  }
  return CACHED_FILE_OK;
}

// The dirty slot that holds the block of the current position goes to the
// file; no other slot is touched.
static bool WriteBackCurrent(CachedFile* f) {
  for (Region* r = f->head; r; r = r->next) {
    if (f->position < r->first || f->position >= r->last) continue;
    uint64_t blockOff = r->first + (f->position - r->first) / r->blockBytes * r->blockBytes;
    for (uint32_t i = 0; i < r->blockCount; ++i) {
      Slot* s = &r->slots[i];
      if (s->age != kEmpty && s->offset == blockOff) return WriteBack(f, s);
    }
  }
  return true;
}

CachedFileResult CachedFileSeek(CachedFile* f, uint64_t offset, int origin) {
  if (!f || !f->sys || origin != 0) return CACHED_FILE_FAILED;
  if (offset > f->size) return CACHED_FILE_FAILED;
  if (f->mode != 1 && !WriteBackCurrent(f)) return CACHED_FILE_FAILED;
  f->position = offset;
  return CACHED_FILE_OK;
}

CachedFileResult CachedFileFlush(CachedFile* f) {
  if (!f || !f->sys) return CACHED_FILE_FAILED;
  if (f->mode == 1 || f->mode == 2) return CACHED_FILE_WRONG_MODE;
  bool ok = true;
  for (Region* r = f->head; r; r = r->next)
    for (uint32_t i = 0; i < r->blockCount; ++i)
      if (!WriteBack(f, &r->slots[i])) ok = false;
  return ok ? CACHED_FILE_OK : CACHED_FILE_FAILED;
}

uint64_t CachedFileSize(const CachedFile* f) { return f ? f->size : 0; }
uint64_t CachedFilePosition(const CachedFile* f) { return f ? f->position : 0; }
