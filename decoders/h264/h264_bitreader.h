// Big-endian bit reader over an RBSP; bits past the end read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace h264 {

struct BitReader {
  const uint8_t* data = nullptr;
  size_t size = 0;      // bytes
  size_t pos = 0;       // bits consumed
  size_t stop_bit = 0;  // bit index of the rbsp_stop_one_bit (0 when absent)
  size_t limit = 64;    // reads beyond this bit position are errors
  bool error = false;   // a read ran far past the end or a code did not fit

  void Init(const uint8_t* d, size_t n) {
    data = d;
    size = n;
    pos = 0;
    error = false;
    limit = n * 8 + 64;
    size_t last = n;
    while (last > 0 && d[last - 1] == 0) --last;
    if (last == 0) {
      stop_bit = 0;
    } else {
      uint8_t b = d[last - 1];
      int tz = 0;
      while (!(b & (1u << tz))) ++tz;
      stop_bit = (last - 1) * 8 + (7 - tz);
    }
  }

  // The next 32 bits, MSB first, without consuming them.
  uint32_t Peek32() const {
    size_t byte = pos >> 3;
    unsigned sh = pos & 7;
    if (byte + 5 <= size) {
      uint32_t w;
      std::memcpy(&w, data + byte, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      w = __builtin_bswap32(w);
#endif
      // A byte shifted right by 8 is 0, so sh 0 needs no special case.
      return (w << sh) | (static_cast<uint32_t>(data[byte + 4]) >> (8 - sh));
    }
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
      v <<= 8;
      if (byte + i < size) v |= data[byte + i];
    }
    return static_cast<uint32_t>(v >> (8 - sh));
  }
  uint32_t Peek(int n) const { return n == 0 ? 0 : Peek32() >> (32 - n); }
  void Skip(int n) {
    pos += n;
    if (pos > limit) {
      error = true;
      pos = limit;
    }
  }
  // n from 0 to 25.
  uint32_t Read(int n) {
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t ReadBit() { return Read(1); }

  // ue(v) for codes of up to 32 leading zeros; larger codes set error and give
  // 0xFFFFFFFF so that every range check refuses them.
  uint32_t ReadUe() {
    uint32_t p = Peek32();
    if (p >= 0x00010000u) {
      int lz = __builtin_clz(p);
      int len = 2 * lz + 1;
      Skip(len);
      return (p >> (32 - len)) - 1;
    }
    int lz = 0;
    while (lz < 32 && Peek(1) == 0) {
      Skip(1);
      ++lz;
    }
    if (lz >= 32) {
      error = true;
      return 0xFFFFFFFFu;
    }
    Skip(1);
    uint64_t v = (uint64_t(1) << lz) - 1;
    uint64_t rest = 0;
    int left = lz;
    while (left > 0) {
      int k = left > 16 ? 16 : left;
      rest = (rest << k) | Read(k);
      left -= k;
    }
    v += rest;
    if (v > 0xFFFFFFFEu) {
      error = true;
      return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
  }
  // se(v) clamped to the int32 range; out-of-range codes read as INT32_MIN.
  int32_t ReadSe() {
    uint32_t k = ReadUe();
    if (k == 0xFFFFFFFFu) return INT32_MIN;
    if (k & 1) return static_cast<int32_t>((k >> 1) + 1);
    return -static_cast<int32_t>(k >> 1);
  }
  bool MoreRbspData() const { return pos < stop_bit; }
  bool Overrun() const { return error || pos > stop_bit; }
  void AlignByte() { pos = (pos + 7) & ~size_t(7); }
};

}  // namespace h264
