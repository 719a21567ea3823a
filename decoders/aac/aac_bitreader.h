// MSB-first bit reader over one access unit. Bits past the end read as zero;
// callers compare BitsUsed() with the bits available after each element.
#pragma once

#include <cstdint>

namespace aac {

class BitReader {
 public:
  BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) { Refill(); }

  // Up to 32 bits.
  uint32_t Read(int n) {
    if (n == 0) return 0;
    uint32_t v;
    if (n <= avail_) {
      v = Take(n);
    } else {
      const int hi = avail_;  // < n <= 32
      const uint32_t top = hi ? Take(hi) : 0;
      Refill();
      const int lo = n - hi;
      v = lo == 32 ? Take(32) : ((top << lo) | Take(lo));
    }
    used_ += static_cast<uint32_t>(n);
    return v;
  }

  uint32_t Read1() { return Read(1); }

  // Up to 32 bits, not consumed.
  uint32_t Peek(int n) const {
    if (n == 0) return 0;
    if (n <= avail_) return cache_ >> (32 - n);
    uint32_t next = 0;
    for (int i = 0; i < 4; ++i) next = (next << 8) | ByteAt(pos_ + i);
    const uint64_t joined = (static_cast<uint64_t>(avail_ ? cache_ >> (32 - avail_) : 0) << 32 | next) << (32 - avail_);
    return static_cast<uint32_t>(joined >> (64 - n));
  }

  void Skip(int n) {
    while (n > 32) {
      Read(32);
      n -= 32;
    }
    Read(n);
  }

  void ByteAlign() {
    const int r = static_cast<int>(used_ & 7);
    if (r) Skip(8 - r);
  }

  uint32_t BitsUsed() const { return used_; }
  uint64_t BitsTotal() const { return static_cast<uint64_t>(size_) * 8; }
  bool Overrun() const { return used_ > BitsTotal(); }

 private:
  uint32_t ByteAt(uint32_t i) const { return i < size_ ? data_[i] : 0; }

  // Loads the next four bytes (zeros past the end) into an empty cache.
  void Refill() {
    cache_ = ByteAt(pos_) << 24 | ByteAt(pos_ + 1) << 16 | ByteAt(pos_ + 2) << 8 | ByteAt(pos_ + 3);
    pos_ += 4;
    avail_ = 32;
  }

  uint32_t Take(int n) {
    const uint32_t v = cache_ >> (32 - n);
    cache_ = n == 32 ? 0 : cache_ << n;
    avail_ -= n;
    return v;
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_ = 0;    // next byte to load
  uint32_t cache_ = 0;  // left-aligned
  int avail_ = 0;       // valid bits in cache_
  uint32_t used_ = 0;   // bits consumed since the start
};

}  // namespace aac
