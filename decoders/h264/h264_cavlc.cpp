// CAVLC residual blocks: coeff_token, levels, total_zeros and run_before.
#include <cstdint>
#include <cstring>

#include "h264_context.h"

namespace h264 {
namespace {

// Codes are listed as text so that they read like the code tables they come
// from; lookup tables are built from them once.
// coeff_token per [TotalCoeff][TrailingOnes].
const char* const kCoeffToken0[17][4] = {
    {"1", nullptr, nullptr, nullptr},
    {"000101", "01", nullptr, nullptr},
    {"00000111", "000100", "001", nullptr},
    {"000000111", "00000110", "0000101", "00011"},
    {"0000000111", "000000110", "00000101", "000011"},
    {"00000000111", "0000000110", "000000101", "0000100"},
    {"0000000001111", "00000000110", "0000000101", "00000100"},
    {"0000000001011", "0000000001110", "00000000101", "000000100"},
    {"0000000001000", "0000000001010", "0000000001101", "0000000100"},
    {"00000000001111", "00000000001110", "0000000001001", "00000000100"},
    {"00000000001011", "00000000001010", "00000000001101", "0000000001100"},
    {"000000000001111", "000000000001110", "00000000001001", "00000000001100"},
    {"000000000001011", "000000000001010", "000000000001101", "00000000001000"},
    {"0000000000001111", "000000000000001", "000000000001001", "000000000001100"},
    {"0000000000001011", "0000000000001110", "0000000000001101", "000000000001000"},
    {"0000000000000111", "0000000000001010", "0000000000001001", "0000000000001100"},
    {"0000000000000100", "0000000000000110", "0000000000000101", "0000000000001000"},
};
const char* const kCoeffToken2[17][4] = {
    {"11", nullptr, nullptr, nullptr},
    {"001011", "10", nullptr, nullptr},
    {"000111", "00111", "011", nullptr},
    {"0000111", "001010", "001001", "0101"},
    {"00000111", "000110", "000101", "0100"},
    {"00000100", "0000110", "0000101", "00110"},
    {"000000111", "00000110", "00000101", "001000"},
    {"00000001111", "000000110", "000000101", "000100"},
    {"00000001011", "00000001110", "00000001101", "0000100"},
    {"000000001111", "00000001010", "00000001001", "000000100"},
    {"000000001011", "000000001110", "000000001101", "00000001100"},
    {"000000001000", "000000001010", "000000001001", "00000001000"},
    {"0000000001111", "0000000001110", "0000000001101", "000000001100"},
    {"0000000001011", "0000000001010", "0000000001001", "0000000001100"},
    {"0000000000111", "00000000001011", "0000000000110", "0000000001000"},
    {"00000000001001", "00000000001000", "00000000001010", "0000000000001"},
    {"00000000000111", "00000000000110", "00000000000101", "00000000000100"},
};
const char* const kCoeffToken4[17][4] = {
    {"1111", nullptr, nullptr, nullptr},
    {"001111", "1110", nullptr, nullptr},
    {"001011", "01111", "1101", nullptr},
    {"001000", "01100", "01110", "1100"},
    {"0001111", "01010", "01011", "1011"},
    {"0001011", "01000", "01001", "1010"},
    {"0001001", "001110", "001101", "1001"},
    {"0001000", "001010", "001001", "1000"},
    {"00001111", "0001110", "0001101", "01101"},
    {"00001011", "00001110", "0001010", "001100"},
    {"000001111", "00001010", "00001101", "0001100"},
    {"000001011", "000001110", "00001001", "00001100"},
    {"000001000", "000001010", "000001101", "00001000"},
    {"0000001101", "000000111", "000001001", "000001100"},
    {"0000001001", "0000001100", "0000001011", "0000001010"},
    {"0000000101", "0000001000", "0000000111", "0000000110"},
    {"0000000001", "0000000100", "0000000011", "0000000010"},
};
const char* const kCoeffTokenChromaDc[5][4] = {
    {"01", nullptr, nullptr, nullptr},
    {"000111", "1", nullptr, nullptr},
    {"000100", "000110", "001", nullptr},
    {"000011", "0000011", "0000010", "000101"},
    {"000010", "00000011", "00000010", "0000000"},
};

// total_zeros per TotalCoeff 1..15, indexed by total_zeros.
const char* const kTotalZeros[15][16] = {
    {"1", "011", "010", "0011", "0010", "00011", "00010", "000011", "000010", "0000011", "0000010", "00000011",
     "00000010", "000000011", "000000010", "000000001"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "00011", "00010", "000011", "000010", "000001",
     "000000"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "00011", "00010", "000001", "00001", "000000"},
    {"00011", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "00010", "00001", "00000"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "00001", "0001", "00000"},
    {"000001", "00001", "111", "110", "101", "100", "011", "010", "0001", "001", "000000"},
    {"000001", "00001", "101", "100", "011", "11", "010", "0001", "001", "000000"},
    {"000001", "0001", "00001", "011", "11", "10", "010", "001", "000000"},
    {"000001", "000000", "0001", "11", "10", "001", "01", "00001"},
    {"00001", "00000", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
};
const char* const kTotalZerosChromaDc[3][4] = {
    {"1", "01", "001", "000"},
    {"1", "01", "00"},
    {"1", "0"},
};
// run_before per zerosLeft 1..6 and above 6, indexed by run_before.
const char* const kRunBefore[7][15] = {
    {"1", "0"},
    {"1", "01", "00"},
    {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"},
    {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "00001", "000001", "0000001", "00000001", "000000001",
     "0000000001", "00000000001"},
};

// The bit position of a BitReader held in a local while one block is read
// (stores of levels cannot then force it back to memory), with a window of
// the next bits: fields are taken from the window while it holds as many
// bits as the field may need, and it is refilled at the new position when it
// does not. A 64-bit build keeps 56 bits in a 64-bit window (most blocks
// refill it two or three times), a 32-bit one 32 bits. Reads past the end
// give zero bits, as the reader's own; the reader's limit is applied when
// the position is handed back.
#if UINTPTR_MAX > 0xFFFFFFFFu
using Window = uint64_t;
constexpr int kWindowBits = 56;
#else
using Window = uint32_t;
constexpr int kWindowBits = 32;
#endif
constexpr bool kWideWindow = kWindowBits > 32;
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos;    // bit position of the window
  Window win;    // the bits at pos, MSB first
  int used = 0;  // bits of the window already taken

  explicit Cursor(const BitReader* br) : data(br->data), size(br->size), pos(br->pos), win(PeekAt(br->pos)) {}
  void Return(BitReader* br) const {
    br->pos = pos + static_cast<size_t>(used);
    if (br->pos > br->limit) {
      br->error = true;
      br->pos = br->limit;
    }
  }
  // At least kWindowBits bits from bit position at on, MSB first.
  Window PeekAt(size_t at) const {
    const size_t byte = at >> 3;
    const unsigned sh = at & 7;
#if UINTPTR_MAX > 0xFFFFFFFFu
    if (byte + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, data + byte, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      w = __builtin_bswap64(w);
#endif
      return w << sh;
    }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      v <<= 8;
      if (byte + i < size) v |= data[byte + i];
    }
    return v << sh;
#else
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
#endif
  }
  // Makes the window hold at least n (1 to 32) bits.
  void Need(int n) {
    if (used + n > kWindowBits) {
      pos += static_cast<size_t>(used);
      win = PeekAt(pos);
      used = 0;
    }
  }
  // The next 32 bits of the window, MSB first; only as many as the last
  // Need asked for are sure to be the stream's.
  uint32_t Bits() const { return static_cast<uint32_t>((win << used) >> (sizeof(Window) * 8 - 32)); }
  void Skip(int n) { used += n; }
  // n from 1 to 25.
  uint32_t Read(int n) {
    Need(n);
    const uint32_t v = Bits() >> (32 - n);
    used += n;
    return v;
  }
};

// Codes of up to 8 bits by one lookup of the next 8; longer ones by the count
// of leading zeros, then by the bits behind the first one.
struct Vlc {
  uint16_t fast[256] = {};  // value | length << 8; 0: the code is longer
  struct Sub {
    uint8_t bits;
    uint16_t offset;
  };
  Sub sub[17] = {};
  int max_len = 0;    // of the longest code (what a 32-bit window is asked for)
  int zero_len = 33;  // length of the all-zero code, 33 when there is none
  uint8_t zero_value = 0;
  uint16_t entries[1024];  // value | length << 8; 0xFFFF: no code
  int used = 0;

  void Build(const char* const* codes, const uint8_t* values, int n) {
    int maxbits[17] = {};
    for (int i = 0; i < n; ++i) {
      const char* s = codes[i];
      int len = static_cast<int>(std::strlen(s));
      if (len > max_len) max_len = len;
      int lz = 0;
      while (lz < len && s[lz] == '0') ++lz;
      if (lz == len) {
        zero_len = len;
        zero_value = values[i];
        continue;
      }
      int sl = len - lz - 1;
      if (sl > maxbits[lz]) maxbits[lz] = sl;
    }
    used = 0;
    for (int lz = 0; lz < 17; ++lz) {
      sub[lz].bits = static_cast<uint8_t>(maxbits[lz]);
      sub[lz].offset = static_cast<uint16_t>(used);
      used += 1 << maxbits[lz];
    }
    for (int i = 0; i < used; ++i) entries[i] = 0xFFFF;
    for (int i = 0; i < n; ++i) {
      const char* s = codes[i];
      int len = static_cast<int>(std::strlen(s));
      if (len <= 8) {
        int code = 0;
        for (int k = 0; k < len; ++k) code = code * 2 + (s[k] - '0');
        for (int k = 0; k < (1 << (8 - len)); ++k)
          fast[(code << (8 - len)) + k] = static_cast<uint16_t>(values[i] | (len << 8));
      }
      int lz = 0;
      while (lz < len && s[lz] == '0') ++lz;
      if (lz == len) continue;
      int sl = len - lz - 1;
      int suffix = 0;
      for (int k = lz + 1; k < len; ++k) suffix = suffix * 2 + (s[k] - '0');
      int span = maxbits[lz] - sl;
      int base = suffix << span;
      for (int k = 0; k < (1 << span); ++k)
        entries[sub[lz].offset + base + k] = static_cast<uint16_t>(values[i] | (len << 8));
    }
  }

  // The decoded value, or -1 when no code matches.
  int Decode(Cursor* br) const {
    br->Need(kWideWindow ? 16 : max_len);  // no code is longer than 16
    uint32_t p = br->Bits();
    const uint16_t f = fast[p >> 24];
    if (f) {
      br->Skip(f >> 8);
      return f & 0xFF;
    }
    int lz = p ? __builtin_clz(p) : 32;
    if (lz >= zero_len) {
      br->Skip(zero_len);
      return zero_value;
    }
    if (lz > 16) return -1;
    const Sub& s = sub[lz];
    // Bits behind the leading one; with no bits the shift by 31 leaves 0.
    uint32_t idx = ((p << lz) & 0x7FFFFFFFu) >> (31 - s.bits);
    uint16_t e = entries[s.offset + idx];
    if (e == 0xFFFF) return -1;
    br->Skip(e >> 8);
    return e & 0xFF;
  }
};

// run_before for zerosLeft 1 to 6 by the next 3 bits: run | length << 4.
struct RunBefore {
  uint8_t e[6][8];
  RunBefore() {
    for (int zl = 1; zl <= 6; ++zl)
      for (int r = 0; r <= zl; ++r) {
        const char* code = kRunBefore[zl - 1][r];
        const int len = static_cast<int>(std::strlen(code));
        int v = 0;
        for (int k = 0; k < len; ++k) v = v * 2 + (code[k] - '0');
        for (int k = 0; k < (1 << (3 - len)); ++k) e[zl - 1][(v << (3 - len)) + k] = static_cast<uint8_t>(r | len << 4);
      }
  }
};

struct Tables {
  Vlc coeff_token[4];  // nC 0-1, 2-3, 4-7, chroma DC
  Vlc total_zeros[15];
  Vlc total_zeros_dc[3];
  RunBefore run_before;

  Tables() {
    const char* codes[80];
    uint8_t values[80];
    const char* const(*ct[3])[4] = {kCoeffToken0, kCoeffToken2, kCoeffToken4};
    for (int t = 0; t < 3; ++t) {
      int n = 0;
      for (int tc = 0; tc <= 16; ++tc)
        for (int t1 = 0; t1 < 4; ++t1)
          if (ct[t][tc][t1]) {
            codes[n] = ct[t][tc][t1];
            values[n++] = static_cast<uint8_t>(tc * 4 + t1);
          }
      coeff_token[t].Build(codes, values, n);
    }
    int n = 0;
    for (int tc = 0; tc <= 4; ++tc)
      for (int t1 = 0; t1 < 4; ++t1)
        if (kCoeffTokenChromaDc[tc][t1]) {
          codes[n] = kCoeffTokenChromaDc[tc][t1];
          values[n++] = static_cast<uint8_t>(tc * 4 + t1);
        }
    coeff_token[3].Build(codes, values, n);
    for (int tc = 1; tc <= 15; ++tc) {
      n = 0;
      for (int z = 0; z <= 16 - tc; ++z) {
        codes[n] = kTotalZeros[tc - 1][z];
        values[n++] = static_cast<uint8_t>(z);
      }
      total_zeros[tc - 1].Build(codes, values, n);
    }
    for (int tc = 1; tc <= 3; ++tc) {
      n = 0;
      for (int z = 0; z <= 4 - tc; ++z) {
        codes[n] = kTotalZerosChromaDc[tc - 1][z];
        values[n++] = static_cast<uint8_t>(z);
      }
      total_zeros_dc[tc - 1].Build(codes, values, n);
    }
  }
};

// Built once when the program starts, from the constant code lists.
const Tables kTables;

// LevelScale(QP mod 6, position) of the flat 4x4 scaling shifted by QP / 6,
// per QP, raster order.
struct LevelScale {
  int32_t v[52][16];
  LevelScale() {
    for (int q = 0; q < 52; ++q)
      for (int r = 0; r < 16; ++r) {
        const int i = r / 4, j = r % 4;
        const int cls = (!(i & 1) && !(j & 1)) ? 0 : ((i & 1) && (j & 1)) ? 1 : 2;
        v[q][r] = kNormAdjust[q % 6][cls] << (q / 6);
      }
  }
};
const LevelScale kLevelScale;

// Where the levels of a block go: in scan order, zero-filled first (DC
// blocks), or dequantised into raster order (4x4 blocks, whose DC may be
// coded apart: start 1).
struct ScanSink {
  int32_t* levels;
  void Clear(int n) const {
    for (int i = 0; i < n; ++i) levels[i] = 0;
  }
  void Put(int pos, int32_t level) const { levels[pos] = level; }
};
struct RasterSink {
  int32_t* coef;
  const int32_t* scale;
  const uint8_t* zigzag;  // from the block's first coded position
  void Clear(int) const {}
  void Put(int pos, int32_t level) const {
    const int r = zigzag[pos];
    coef[r] = level * scale[r];
  }
};

// run_before with more than 6 zeros left: 111 to 001 for runs 0 to 6, then
// one more leading zero per run up to 14. -1 when no code matches.
inline int LongRun(Cursor* br) {
  br->Need(11);
  const uint32_t p = br->Bits();
  const uint32_t top = p >> 29;
  if (top) {
    br->Skip(3);
    return static_cast<int>(7 - top);
  }
  const int lz = p ? __builtin_clz(p) : 32;
  if (lz > 10) return -1;
  br->Skip(lz + 1);
  return lz + 4;
}

// level_prefix and level_suffix as one code number (levelCode before the
// adjustment of the first level), or -1 for a prefix above 15.
inline int32_t LevelCode(Cursor* br, int suffix_length) {
  // A prefix below 14, its one and a suffix of up to 6 bits take 20 bits at
  // most; a 32-bit window is refilled for the 28 of the escapes only when
  // one is met (the prefix of 14 zeros and more is told apart in 14 bits).
  br->Need(kWideWindow ? 28 : 20);
  uint32_t p = br->Bits();
  int prefix = __builtin_clz(p | 1);  // 31 for no one: refused below
  if (prefix < 14) {
    // The suffix bits behind the prefix's one; shifted out whole when the
    // suffix has none.
    const int32_t suffix = static_cast<int32_t>(((p << (prefix + 1)) >> 1) >> (31 - suffix_length));
    br->Skip(prefix + 1 + suffix_length);
    return (prefix << suffix_length) + suffix;
  }
  if (!kWideWindow) {
    br->Need(28);
    p = br->Bits();
    prefix = __builtin_clz(p | 1);
  }
  if (prefix > 15) return -1;
  int32_t code = prefix << suffix_length;
  int suffix_size = suffix_length;
  if (prefix == 14 && suffix_length == 0) suffix_size = 4;
  if (prefix == 15) suffix_size = 12;
  // Prefix, its one and the suffix take at most 16 + 12 bits: all are in p.
  if (suffix_size > 0) code += static_cast<int32_t>((p << (prefix + 1)) >> (32 - suffix_size));
  br->Skip(prefix + 1 + suffix_size);
  if (prefix == 15 && suffix_length == 0) code += 15;
  return code;
}

// Reads one residual block into the sink; returns total_coeff, or -1.
// *last receives the scan position of the highest coefficient.
template <class Sink>
int ReadLevels(Cursor* br, int nc, int max_coeff, const Sink& out, int* last) {
  const Tables& t = kTables;
  int token;
  if (nc < 0) {
    token = t.coeff_token[3].Decode(br);
  } else if (nc < 2) {
    token = t.coeff_token[0].Decode(br);
  } else if (nc < 4) {
    token = t.coeff_token[1].Decode(br);
  } else if (nc < 8) {
    token = t.coeff_token[2].Decode(br);
  } else {
    uint32_t v = br->Read(6);
    if (v == 3) {
      token = 0;
    } else {
      int tc = static_cast<int>(v >> 2) + 1;
      int t1 = static_cast<int>(v & 3);
      if (t1 > tc) return -1;
      token = tc * 4 + t1;
    }
  }
  if (token < 0) return -1;
  const int total = token >> 2;
  const int trailing = token & 3;
  out.Clear(max_coeff);
  if (total == 0) return 0;
  if (total > max_coeff) return -1;

  int32_t level[16];
  int suffix_length = (total > 10 && trailing < 3) ? 1 : 0;
  if (trailing) {
    // The signs moved to the top of three bits; entries past the trailing
    // ones are overwritten by the levels that follow.
    const uint32_t signs = br->Read(trailing) << (3 - trailing);
    level[0] = 1 - 2 * static_cast<int32_t>(signs >> 2);
    level[1] = 1 - 2 * static_cast<int32_t>((signs >> 1) & 1);
    level[2] = 1 - 2 * static_cast<int32_t>(signs & 1);
  }
  for (int i = trailing; i < total; ++i) {
    int32_t code = LevelCode(br, suffix_length);
    if (code < 0) return -1;
    // The first level after fewer than three trailing ones is at least 2 in
    // magnitude, which its code leaves out.
    if (i == trailing && trailing < 3) code += 2;
    const int32_t a = (code + 2) >> 1;  // magnitude
    level[i] = (code & 1) ? -a : a;
    if (suffix_length == 0) suffix_length = 1;
    if (a > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }

  int zeros_left = 0;
  if (total < max_coeff) {
    const int tz = max_coeff == 4 ? t.total_zeros_dc[total - 1].Decode(br) : t.total_zeros[total - 1].Decode(br);
    if (tz < 0) return -1;
    zeros_left = tz;
  }
  if (zeros_left + total > max_coeff) return -1;
  int pos = zeros_left + total - 1;
  *last = pos;
  int i = 0;
  // A run_before follows every level but the last while zeros are left.
  for (; i < total - 1 && zeros_left > 0; ++i) {
    out.Put(pos, level[i]);
    int run;
    if (zeros_left <= 6) {
      br->Need(3);
      const uint8_t e = t.run_before.e[zeros_left - 1][br->Bits() >> 29];
      br->Skip(e >> 4);
      run = e & 15;
    } else {
      run = LongRun(br);
      if (run < 0 || run > zeros_left) return -1;
    }
    zeros_left -= run;
    pos -= run + 1;
  }
  for (; i < total; ++i, --pos) out.Put(pos, level[i]);
  return total;
}

}  // namespace

int ReadResidualBlock(BitReader* reader, int nc, int max_coeff, int32_t* levels) {
  Cursor br(reader);
  int last;
  const int total = ReadLevels(&br, nc, max_coeff, ScanSink{levels}, &last);
  br.Return(reader);
  return total;
}

int ReadResidual4x4(BitReader* reader, int nc, int start, int qp, int32_t* coef, bool* ac) {
  Cursor br(reader);
  int last = 0;
  const int total = ReadLevels(&br, nc, 16 - start, RasterSink{coef, kLevelScale.v[qp], kZigzag4x4 + start}, &last);
  br.Return(reader);
  *ac = total > 0 && last + start > 0;
  return total;
}

}  // namespace h264
