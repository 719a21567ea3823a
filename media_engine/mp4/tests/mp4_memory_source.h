// An Mp4ByteSource over bytes in memory, for the parser's tests and fuzzer.
#pragma once

#include <string.h>

#include "media_engine/mp4/mp4_parser.h"

class Mp4MemorySource : public Mp4ByteSource {
 public:
  Mp4MemorySource(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint64_t Size() const override { return n_; }
  bool ReadAt(uint64_t off, void* buf, uint32_t n) override {
    if (off > n_ || n > n_ - off) return false;
    memcpy(buf, d_ + off, n);
    return true;
  }

 private:
  const uint8_t* d_;
  size_t n_;
};
