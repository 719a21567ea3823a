// AES-128 block cipher and CBC chaining. The rounds are computed directly on
// a 16-byte state (byte 4*c+r is row r of column c, so column c is the
// big-endian word c); the S-boxes are derived once from the field inverse and
// the affine map, which keeps the code free of hand-copied tables.
#include "credential_cipher.h"

#include <cstring>

namespace {

// Doubles a field element. When the top bit is shifted out, 0x1b folds it back: 0x57 gives 0xae,
// and 0x80 gives 0x1b.
constexpr uint8_t xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Adds up the doublings of a that b's bits select, with XOR as the addition. For 0x57 times 3 that
// is 0x57 ^ 0xae = 0xf9.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return p;
}

struct SBoxes {
  uint8_t fwd[256];
  uint8_t inv[256];
};

constexpr SBoxes MakeSBoxes() {
  // Field inverses through powers of the generator 3: inv(3^i) = 3^(255-i).
  uint8_t exp[256] = {}, log[256] = {};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = p;
    log[p] = static_cast<uint8_t>(i);
    // XORing p with its double multiplies it by 3, so the powers run 1, 3, 5, 0x0f and reach each
    // nonzero byte once in 255 steps.
    p = static_cast<uint8_t>(p ^ xtime(p));
  }
  SBoxes s{};
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and stands for itself. The remainder matters for x = 1: its log is 0,
    // and index 255 was never filled, so it must wrap to exp[0] = 1.
    uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    uint8_t b = inv, r = inv;
    // XORs the inverse with its four left rotations. For x = 1 that gives 0x1f, and with 0x63 the
    // entry 0x7c; for x = 0 only 0x63 remains.
    for (int i = 0; i < 4; ++i) {
      b = static_cast<uint8_t>((b << 1) | (b >> 7));
      r ^= b;
    }
    r ^= 0x63;
    s.fwd[x] = r;
    s.inv[r] = static_cast<uint8_t>(x);
  }
  return s;
}

// Being constexpr, the tables are ready before any code runs and need no locking or first-use
// setup.
constexpr SBoxes kBoxes = MakeSBoxes();

// Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int.
uint32_t LoadBE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t SubWord(uint32_t w) {
  return (uint32_t(kBoxes.fwd[(w >> 24) & 0xff]) << 24) | (uint32_t(kBoxes.fwd[(w >> 16) & 0xff]) << 16) |
         (uint32_t(kBoxes.fwd[(w >> 8) & 0xff]) << 8) | uint32_t(kBoxes.fwd[w & 0xff]);
}

// Takes the four words at w, high byte first to match the state layout. XOR undoes itself, so both
// directions use it unchanged.
void AddRoundKey(uint8_t s[16], const uint32_t* w) {
  for (int c = 0; c < 4; ++c) {
    s[4 * c + 0] ^= static_cast<uint8_t>(w[c] >> 24);
    s[4 * c + 1] ^= static_cast<uint8_t>(w[c] >> 16);
    s[4 * c + 2] ^= static_cast<uint8_t>(w[c] >> 8);
    s[4 * c + 3] ^= static_cast<uint8_t>(w[c]);
  }
}

void SubBytes(uint8_t s[16], const uint8_t* box) {
  for (int i = 0; i < 16; ++i) s[i] = box[s[i]];
}

// Row r moves left by r columns (right for the inverse).
void ShiftRows(uint8_t s[16], bool inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Adding 4 keeps the inverse index from going negative: column 0, row 1 reads from column 3.
      int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[4 * c + r] = s[4 * from + r];
    }
  std::memcpy(s, t, 16);
}

void MixColumn(uint8_t* col, bool inverse) {
  // All four inputs are saved first, because each output needs them all and the column is
  // overwritten in place.
  uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
  if (!inverse) {
    col[0] = gmul(a0, 2) ^ gmul(a1, 3) ^ a2 ^ a3;
    col[1] = a0 ^ gmul(a1, 2) ^ gmul(a2, 3) ^ a3;
    col[2] = a0 ^ a1 ^ gmul(a2, 2) ^ gmul(a3, 3);
    col[3] = gmul(a0, 3) ^ a1 ^ a2 ^ gmul(a3, 2);
  } else {
    col[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
    col[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
    col[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
    col[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
  }
}

void MixColumns(uint8_t s[16], bool inverse) {
  for (int c = 0; c < 4; ++c) MixColumn(s + 4 * c, inverse);
}

uint32_t InvMixWord(uint32_t w) {
  uint8_t col[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                    static_cast<uint8_t>(w)};
  MixColumn(col, true);
  return LoadBE(col);
}

}  // namespace

int AesSetEncryptKey(const uint8_t key[16], int bits, AesKeySchedule* ks) {
  if (!key || !ks || bits != 128) return -1;
  static const uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
  uint32_t* w = ks->rk;
  for (int i = 0; i < 4; ++i) w[i] = LoadBE(key + 4 * i);
  // The 44 words are four for the initial key addition and four for each of the ten rounds.
  for (int i = 4; i < 44; ++i) {
    uint32_t t = w[i - 1];
    // Every fourth word is rotated by one byte, substituted and XORed with a round constant; word
    // 4 uses the first one, 0x01.
    if (i % 4 == 0) t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(kRcon[i / 4 - 1]) << 24);
    w[i] = w[i - 4] ^ t;
  }
  ks->rounds = 10;
  return 0;
}

// Builds the schedule in the order AesDecryptBlock reads it, last encryption round first: round 0
// takes words 40 to 43. The nine middle round keys also pass through the inverse column mix, which
// lets decryption run its steps in the same order as encryption.
int AesSetDecryptKey(const uint8_t key[16], int bits, AesKeySchedule* ks) {
  AesKeySchedule enc;
  if (AesSetEncryptKey(key, bits, &enc) != 0) return -1;
  for (int round = 0; round <= 10; ++round)
    for (int c = 0; c < 4; ++c) {
      uint32_t w = enc.rk[4 * (10 - round) + c];
      ks->rk[4 * round + c] = (round == 0 || round == 10) ? w : InvMixWord(w);
    }
  ks->rounds = 10;
  return 0;
}

void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const AesKeySchedule* ks) {
  uint8_t s[16];
  std::memcpy(s, in, 16);
  AddRoundKey(s, ks->rk);
  for (int round = 1; round < ks->rounds; ++round) {
    SubBytes(s, kBoxes.fwd);
    ShiftRows(s, false);
    MixColumns(s, false);
    AddRoundKey(s, ks->rk + 4 * round);
  }
  // The last round has no column mix, so it stands outside the loop.
  SubBytes(s, kBoxes.fwd);
  ShiftRows(s, false);
  AddRoundKey(s, ks->rk + 4 * ks->rounds);
  std::memcpy(out, s, 16);
}

void AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const AesKeySchedule* ks) {
  uint8_t s[16];
  std::memcpy(s, in, 16);
  // Needs a schedule from AesSetDecryptKey; one made for encryption has its round keys in the
  // wrong order and unmixed.
  AddRoundKey(s, ks->rk);
  for (int round = 1; round < ks->rounds; ++round) {
    SubBytes(s, kBoxes.inv);
    ShiftRows(s, true);
    MixColumns(s, true);
    AddRoundKey(s, ks->rk + 4 * round);
  }
  SubBytes(s, kBoxes.inv);
  ShiftRows(s, true);
  AddRoundKey(s, ks->rk + 4 * ks->rounds);
  std::memcpy(out, s, 16);
}

// Runs CBC over the buffer and leaves the last ciphertext block in chain, so a following call
// continues the stream. A refused call returns 0 before out or chain is touched; an n of 0
// succeeds if the pointers are set.
int AesCbcProcess(const uint8_t* in, size_t n, uint8_t* out, size_t out_capacity, const AesKeySchedule* ks,
                  uint8_t chain[16], int encrypt) {
  if (!in || !out || !ks || !chain) return 0;
  if (encrypt) {
    if (out_capacity < AesCbcOutputSize(n)) return 0;
  } else if (n % 16 != 0 || out_capacity < n) {
    return 0;
  }
  uint8_t iv[16];
  std::memcpy(iv, chain, 16);
  size_t pos = 0;
  while (pos < n) {
    // When encrypting 20 bytes, take is 16 and then 4, yet both rounds write a full block, 32
    // bytes in all.
    size_t take = n - pos < 16 ? n - pos : 16;
    uint8_t block[16];
    if (encrypt) {
      // A short final block is XORed into the chain as if zero-padded.
      std::memcpy(block, iv, 16);
      for (size_t i = 0; i < take; ++i) block[i] ^= in[pos + i];
      // The result goes straight into iv, since each ciphertext block is the chain value for the
      // next.
      AesEncryptBlock(block, iv, ks);
      std::memcpy(out + pos, iv, 16);
    } else {
      uint8_t cipher[16];
      std::memcpy(cipher, in + pos, 16);  // kept first: out may alias in
      AesDecryptBlock(cipher, block, ks);
      for (int i = 0; i < 16; ++i) out[pos + i] = block[i] ^ iv[i];
      std::memcpy(iv, cipher, 16);
    }
    pos += 16;
  }
  std::memcpy(chain, iv, 16);
  return 1;
}
