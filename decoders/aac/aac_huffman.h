// Canonical Huffman codebooks and their decoder.
#pragma once

#include <cstdint>

#include "aac_bitreader.h"

namespace aac {

// Codes of up to this many bits are found by one lookup of the next bits.
constexpr int kHuffFastBits = 9;

// The canonical walk's state on reaching codes one bit longer than the
// lookup: the first code of that length and its position in values.
struct HuffWalk {
  uint32_t first;
  int index;
};

struct HuffBook {
  const uint8_t* counts;   // counts[len]: number of codes of that length
  const uint16_t* values;  // codebook indices in code order
  int max_len;
  // By the next kHuffFastBits bits: index | length << 10 of the code they
  // begin with, or 0 when that code is longer (filled at start-up from the
  // counts and values; an entry still 0 only means the walk below).
  const uint16_t* fast;
  const HuffWalk* walk;  // filled at start-up with the lookup
};

extern const HuffBook kScaleFactorBook;
extern const HuffBook kSpectralBooks[12];  // 1 to 11; entry 0 unused

// A short code by the lookup, a longer one by walking the code lengths
// beyond the lookup's; returns the codebook index, or -1 when no code of up to
// max_len bits matches (a corrupt stream).
inline int HuffDecode(BitReader& br, const HuffBook& book) {
  const uint16_t e = book.fast[br.PeekShort(kHuffFastBits)];
  if (e) {
    br.Consume(e >> 10);
    return e & 0x3FF;
  }
  const int max_len = book.max_len;
  const uint32_t bits = br.PeekShort(max_len);  // max_len is at most 19
  uint32_t first = book.walk->first;            // first code of the current length
  int index = book.walk->index;                 // position of that code in values
  for (int len = kHuffFastBits + 1; len <= max_len; ++len) {
    const uint32_t code = bits >> (max_len - len);
    const uint32_t count = book.counts[len];
    if (code - first < count) {
      br.Consume(len);
      return book.values[index + (code - first)];
    }
    index += count;
    first = (first + count) << 1;
  }
  return -1;
}

}  // namespace aac
