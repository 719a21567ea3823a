// MSB-first bit reader over one access unit. Bits past the end read as zero;
// callers compare BitsUsed() with the bits available after each element.
// One reader per access unit and thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace aac {

class BitReader {
 public:
  BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) { Refill(); }

  // Up to 32 bits.
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Consume(n);
    return v;
  }

  uint32_t Read1() {
    if (bits_ < 1) Refill();
    const uint32_t v = static_cast<uint32_t>(cache_ >> 63);
    Consume(1);
    return v;
  }

  // Up to 32 bits, not consumed.
  uint32_t Peek(int n) {
    if (bits_ < n) Refill();
    // Two shifts, so that n = 0 gives 0 without a shift by 64.
    return static_cast<uint32_t>((cache_ >> 1) >> (63 - n));
  }

  // Drops n bits after a Peek of at least n bits.
  void Consume(int n) {
    cache_ <<= n;
    bits_ -= n;
  }

  void Skip(int n) {
    while (n > 32) {
      Read(32);
      n -= 32;
    }
    Read(n);
  }

  void ByteAlign() {
    const int r = static_cast<int>(BitsUsed() & 7);
    if (r) Skip(8 - r);
  }

  // The bits of the bytes loaded, less those still in the cache.
  uint32_t BitsUsed() const { return pos_ * 8 - static_cast<uint32_t>(bits_); }
  uint64_t BitsTotal() const { return static_cast<uint64_t>(size_) * 8; }
  bool Overrun() const { return BitsUsed() > BitsTotal(); }

 private:
  // Tops the cache up to at least 56 bits from a cache of fewer than 32.
  // Inside the data, eight bytes are loaded at once: the bits below the
  // whole bytes taken are those of the next bytes, at their place, so the
  // next refill ORs the same bits over them. Past the end, bytes are zeros.
  void Refill() {
    if (size_ >= 8 && pos_ <= size_ - 8) {
      uint64_t w;
      std::memcpy(&w, data_ + pos_, 8);
      cache_ |= __builtin_bswap64(w) >> bits_;
      const int bytes = (63 - bits_) >> 3;
      pos_ += static_cast<uint32_t>(bytes);
      bits_ += 8 * bytes;
      return;
    }
    while (bits_ <= 56) {
      cache_ |= static_cast<uint64_t>(pos_ < size_ ? data_[pos_] : 0) << (56 - bits_);
      ++pos_;
      bits_ += 8;
    }
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_ = 0;    // next byte to load
  uint64_t cache_ = 0;  // left-aligned
  int bits_ = 0;        // valid bits in cache_
};

}  // namespace aac
