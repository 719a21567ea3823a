// MSB-first bit reader over one access unit. Bits past the end read as zero;
// callers compare BitsUsed() with the bits available after each element.
// One reader per access unit and thread.
//
// The cache is a machine word (BitReader): 64 bits on 64-bit targets, 32 on
// 32-bit ones, where 64-bit shifts take several instructions and two
// registers. Both widths give the same bits for every call sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace aac {

template <typename Word>
class BasicBitReader {
 public:
  BasicBitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) { Refill(); }

  // Up to 32 bits.
  uint32_t Read(int n) {
    if (kMinBits < 32 && n > kMinBits) {
      const uint32_t hi = Read(16);
      return hi << (n - 16) | Read(n - 16);
    }
    const uint32_t v = Peek(n);
    Consume(n);
    return v;
  }

  uint32_t Read1() {
    if (bits_ < 1) Refill();
    const uint32_t v = static_cast<uint32_t>(cache_ >> (kWordBits - 1));
    Consume(1);
    return v;
  }

  // Up to 32 bits, not consumed.
  uint32_t Peek(int n) {
    if (kMinBits < 32 && n > kMinBits) {
      BasicBitReader copy = *this;
      return copy.Read(n);
    }
    return PeekShort(n);
  }

  // Up to kShortBits bits, which every cache width holds after a refill:
  // for the codewords and sign bits, without the test for longer reads.
  static constexpr int kShortBits = 24;
  uint32_t PeekShort(int n) {
    if (bits_ < n) Refill();
    // Two shifts, so that n = 0 gives 0 without a shift by the word width.
    return static_cast<uint32_t>((cache_ >> 1) >> (kWordBits - 1 - n));
  }
  uint32_t ReadShort(int n) {
    const uint32_t v = PeekShort(n);
    Consume(n);
    return v;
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
  static constexpr int kWordBits = static_cast<int>(sizeof(Word) * 8);
  // Bits a refill leaves at the least: Peek and Read take up to this many
  // from the cache, longer reads in two parts.
  static constexpr int kMinBits = kWordBits - 8;
  static_assert(kMinBits >= kShortBits, "a refill holds every short read");

  // Tops the cache up to at least kMinBits bits from fewer. Inside the data,
  // a word of bytes is loaded at once: the bits below the whole bytes taken
  // are those of the next bytes, at their place, so the next refill ORs the
  // same bits over them. Past the end, bytes are zeros.
  void Refill() {
    if (size_ >= sizeof(Word) && pos_ <= size_ - sizeof(Word)) {
      Word w;
      std::memcpy(&w, data_ + pos_, sizeof w);
      cache_ |= ByteSwap(w) >> bits_;
      const int bytes = (kWordBits - 1 - bits_) >> 3;
      pos_ += static_cast<uint32_t>(bytes);
      bits_ += 8 * bytes;
      return;
    }
    while (bits_ <= kMinBits) {
      cache_ |= static_cast<Word>(pos_ < size_ ? data_[pos_] : 0) << (kMinBits - bits_);
      ++pos_;
      bits_ += 8;
    }
  }

  static uint64_t ByteSwap(uint64_t w) { return __builtin_bswap64(w); }
  static uint32_t ByteSwap(uint32_t w) { return __builtin_bswap32(w); }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t pos_ = 0;  // next byte to load
  Word cache_ = 0;    // left-aligned
  int bits_ = 0;      // valid bits in cache_
};

using BitReader = BasicBitReader<std::conditional<sizeof(void*) >= 8, uint64_t, uint32_t>::type>;

}  // namespace aac
