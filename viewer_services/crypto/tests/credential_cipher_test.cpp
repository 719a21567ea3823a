// AES-128 and the credential cipher against published vectors (FIPS-197,
// NIST SP 800-38A) and against credential blocks computed with openssl.
#include "viewer_services/crypto/credential_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Reads the text two digits at a time. A last unpaired digit is dropped, and a pair that starts
// with no digit makes stoi throw.
std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes lower-case digits, so expected values in the tests must be lower case too. The buffer
// holds two digits and the terminating zero.
std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Points the key setting at a key file with the given text for one test.
class KeyFile {
 public:
  explicit KeyFile(const std::string& text, const char* name = "credential_test_key.txt") : path_(name) {
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is set. Binary mode keeps line ends as given, which the CRLF test
    // needs.
    std::ofstream(path_, std::ios::binary) << text;
    CredentialKeySetPath(path_.c_str());
  }
  // The path is one setting for the whole program and the default file name is shared, so two of
  // these objects must not live at the same time: the first to go would remove the other's file
  // and reset its path.
  ~KeyFile() {
    std::remove(path_.c_str());
    CredentialKeySetPath("");
  }

 private:
  std::string path_;
};

// The test key: start vector 00..0f, key 10..1f.
const char kTestKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";

}  // namespace

// Runs each vector both ways. The decrypt schedule is made from the same key, not from the encrypt
// schedule, so the way back checks both expansions against each other.
TEST(AesCore, Fips197Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      // Appendix C.1 and the worked example of Appendix B.
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto key = Hex(c.key), plain = Hex(c.plain);
    AesKeySchedule enc, dec;
    ASSERT_EQ(0, AesSetEncryptKey(key.data(), 128, &enc));
    ASSERT_EQ(0, AesSetDecryptKey(key.data(), 128, &dec));
    uint8_t out[16], back[16];
    AesEncryptBlock(plain.data(), out, &enc);
    EXPECT_EQ(c.cipher, ToHex(out, 16));
    AesDecryptBlock(out, back, &dec);
    EXPECT_EQ(c.plain, ToHex(back, 16));
  }
}

TEST(AesCore, KeyExpansionLastRoundKeyAndBadLength) {
  // FIPS-197 A.1: w[40..43] of key 2b7e1516...
  auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  AesKeySchedule ks;
  ASSERT_EQ(0, AesSetEncryptKey(key.data(), 128, &ks));
  // Words 40 to 43 are the round key of the tenth and last round (4 * 10 = 40). Each word depends
  // on earlier ones, so an error anywhere in the expansion tends to show here.
  EXPECT_EQ(0xd014f9a8u, ks.rk[40]);
  EXPECT_EQ(0xc9ee2589u, ks.rk[41]);
  EXPECT_EQ(0xe13f0cc8u, ks.rk[42]);
  EXPECT_EQ(0xb6630ca6u, ks.rk[43]);
  // The key buffer holds just 16 bytes, so a length of 256 bits has to be refused by the number
  // alone.
  EXPECT_EQ(-1, AesSetEncryptKey(key.data(), 256, &ks));
}

// SP 800-38A F.2.1 / F.2.2 (CBC-AES128) through the public cipher, with the
// vector's start vector and key as the key setting.
class CbcVectors : public ::testing::Test {
 protected:
  // The first 32 digits are the start vector and the next 32 the key. The test framework builds a
  // new fixture for each test, so the key file exists before the test body makes its context.
  CbcVectors() : key_("000102030405060708090a0b0c0d0e0f2b7e151628aed2a6abf7158809cf4f3c") {}
  KeyFile key_;
  const std::vector<uint8_t> plain_ =
      Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipher_ =
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
};

TEST_F(CbcVectors, EncryptInOneCallAndInPieces) {
  // One chain whatever the split: 64, 16+16+32, 16+48.
  const std::vector<std::vector<size_t>> splits = {{64}, {16, 16, 32}, {16, 48}};
  for (const auto& split : splits) {
    // Each split needs a new context: after 64 bytes the old one holds the last cipher block as
    // its chain value, not the start vector.
    CredentialCipher* ctx = nullptr;
    ASSERT_EQ(1, CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT));
    uint8_t out[64];
    size_t pos = 0;
    for (size_t n : split) {
      // The pieces are multiples of 16, so input and output sizes are equal. For 16, 16, 32 the
      // calls start at 0, 16 and 32.
      ASSERT_EQ(1, CredentialCipherProcess(ctx, plain_.data() + pos, n, out + pos, n));
      pos += n;
    }
    CredentialCipherFree(ctx);
    EXPECT_EQ(cipher_, ToHex(out, 64)) << "split of " << split.size();
  }
}

TEST_F(CbcVectors, DecryptInPlaceAndInPieces) {
  auto data = Hex(cipher_);
  CredentialCipher* ctx = nullptr;
  ASSERT_EQ(1, CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT));
  ASSERT_EQ(1, CredentialCipherProcess(ctx, data.data(), 16, data.data(), 16));
  // The block at offset 16 needs the cipher block before it, but the first call has overwritten
  // that with plain text. The context must therefore have kept a copy in its chain value.
  ASSERT_EQ(1, CredentialCipherProcess(ctx, data.data() + 16, 48, data.data() + 16, 48));
  CredentialCipherFree(ctx);
  EXPECT_EQ(ToHex(plain_.data(), 64), ToHex(data.data(), 64));
}

TEST(CredentialCipher, CredentialBlocksMatchOpenssl) {
  KeyFile key(kTestKey);
  struct Case {
    const char* id;
    const char* pwd;
    const char* block;
  };
  // Computed with openssl enc -aes-128-cbc -nopad under the test key.
  const Case cases[] = {
      {"admin", "1234", "6e7db5c28763970d6802b5546e3365ebc41491d2332ec74d92972371917bbab4"},
      {"", "", "9c54d571702cfa0f03f36215676bab78130ba8661831f44b093668033e732a7d"},
  };
  for (const Case& c : cases) {
    uint8_t block[32];
    ASSERT_TRUE(CredentialEncryptBlock(c.id, c.pwd, block));
    EXPECT_EQ(c.block, ToHex(block, 32)) << c.id;

    // And back: the two fields decrypt to the texts in one chain.
    CredentialCipher* ctx = nullptr;
    ASSERT_EQ(1, CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT));
    uint8_t fields[32];
    // The two calls must run in this order on one context: the password field was enciphered with
    // the ID's cipher block as its chain value.
    ASSERT_EQ(1, CredentialCipherProcess(ctx, block, 16, fields, 16));
    ASSERT_EQ(1, CredentialCipherProcess(ctx, block + 16, 16, fields + 16, 16));
    CredentialCipherFree(ctx);
    // 17 bytes hold a completely filled field of 16 characters and the terminating zero.
    char id[17], pwd[17];
    CredentialTextFromField(fields, id, sizeof id);
    CredentialTextFromField(fields + 16, pwd, sizeof pwd);
    EXPECT_STREQ(c.id, id);
    EXPECT_STREQ(c.pwd, pwd);
  }
}

TEST(CredentialCipher, PartialBlockNeedsRoomAndCannotBeDecrypted) {
  KeyFile key(kTestKey);
  CredentialCipher* ctx = nullptr;
  ASSERT_EQ(1, CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT));
  const uint8_t five[5] = {'a', 'd', 'm', 'i', 'n'};
  uint8_t out[16];
  // The fill pattern makes a write by the refused call visible.
  std::memset(out, 0xee, sizeof out);
  // Five bytes encrypt to a whole block: a 5-byte output is refused untouched.
  EXPECT_EQ(0, CredentialCipherProcess(ctx, five, 5, out, 5));
  EXPECT_EQ(0xee, out[0]);
  // The same context is used again after the refusal. The result equals the first block under the
  // start vector, so the refused call cannot have moved the chain.
  ASSERT_EQ(1, CredentialCipherProcess(ctx, five, 5, out, sizeof out));
  CredentialCipherFree(ctx);
  EXPECT_EQ("6e7db5c28763970d6802b5546e3365eb", ToHex(out, 16)) << "zero-padded like the ID field";

  ASSERT_EQ(1, CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT));
  uint8_t back[16];
  // The output has room for 16 bytes here, so the refusal comes from the input length: 5 is not a
  // multiple of 16.
  EXPECT_EQ(0, CredentialCipherProcess(ctx, out, 5, back, sizeof back));
  EXPECT_EQ(0, CredentialCipherProcess(nullptr, out, 16, back, 16));
  EXPECT_EQ(0, CredentialCipherProcess(ctx, nullptr, 16, back, 16));
  EXPECT_EQ(0, CredentialCipherProcess(ctx, out, 16, nullptr, 16));
  CredentialCipherFree(ctx);
  CredentialCipherFree(nullptr);
}

TEST(CredentialCipher, NoUsableKeyMeansNoContext) {
  struct Case {
    const char* what;
    const char* text;
  };
  // The written-out texts each differ from the test key in one respect. The last has all 64
  // digits, yet the space between the halves makes it invalid, as white space is accepted just at
  // the ends.
  const Case bad[] = {
      {"empty", ""},
      {"63 digits", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1"},
      {"65 digits", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f0"},
      {"not hex", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1g"},
      {"space inside", "000102030405060708090a0b0c0d0e0f 101112131415161718191a1b1c1d1e1f"},
  };
  for (const Case& c : bad) {
    KeyFile key(c.text);
    // The pointer starts with a non-null value that is no context, so the null check below shows
    // that the failed call cleared it.
    CredentialCipher* ctx = reinterpret_cast<CredentialCipher*>(&key);
    EXPECT_EQ(0, CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT)) << c.what;
    EXPECT_EQ(nullptr, ctx) << c.what;
    uint8_t block[32];
    EXPECT_FALSE(CredentialEncryptBlock("admin", "1234", block)) << c.what;
    // 64 zero digits stand for the 32 bytes of the block.
    EXPECT_EQ(std::string(64, '0'), ToHex(block, 32)) << "nothing usable is left behind";
  }
  // No key file at all.
  CredentialKeySetPath("no_such_credential_key.txt");
  CredentialCipher* ctx = nullptr;
  EXPECT_EQ(0, CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT));
  CredentialKeySetPath("");
  EXPECT_EQ(0, CredentialCipherCreate(&ctx, CREDENTIAL_DECRYPT));
}

TEST(CredentialCipher, KeyFileFormsAccepted) {
  // Upper case and surrounding white space (CRLF from a Windows editor).
  KeyFile key("  000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n");
  uint8_t block[32];
  ASSERT_TRUE(CredentialEncryptBlock("admin", "1234", block));
  // The same block as for the lower-case test key, so the case of the digits and the white space
  // have no effect on the key read.
  EXPECT_EQ("6e7db5c28763970d6802b5546e3365ebc41491d2332ec74d92972371917bbab4", ToHex(block, 32));
}

TEST(CredentialFields, TextsAreBoundedBothWays) {
  uint8_t field[16];
  CredentialFieldFromText("abcdefghijklmnopqrst", field);  // 20 characters: cut to 15
  // 15 characters, 61 to 6f, and one zero byte: the cut leaves room for the terminator.
  EXPECT_EQ("6162636465666768696a6b6c6d6e6f00", ToHex(field, 16));

  // A field filled to the end by another writer has no zero byte.
  const uint8_t full[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
  char text[32];
  // Without this fill a missing terminator could go unnoticed if the byte after the text happened
  // to be zero.
  std::memset(text, 'x', sizeof text);
  CredentialTextFromField(full, text, sizeof text);
  EXPECT_STREQ("ABCDEFGHIJKLMNOP", text);
  char small[6];
  CredentialTextFromField(full, small, sizeof small);
  // The capacity counts the terminator: 6 bytes give 5 characters.
  EXPECT_STREQ("ABCDE", small);
}
