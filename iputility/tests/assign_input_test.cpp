// The assignment dialog's checks, defaults and request, apart from the
// dialog. The credential block is read back with the cipher's own decrypting
// context (the cipher itself is checked against OpenSSL in its own tests).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "iputility/assign_input.h"
#include "media_engine/syslayer/syslayer.h"
#include "viewer_services/crypto/credential_cipher.h"

namespace {

const uint32_t kIp = 0xC0000232u;  // 192.0.2.50
const uint32_t kMask = 0xFFFFFF00u;
const uint32_t kGateway = 0xC0000201u;

// Fields that pass each check. The two flags are DHCP mode and blank address, in that order; the
// cases below change one thing at a time from this set, apart from those that combine DHCP mode or
// a mask with an address and the last one.
AssignFields Good() { return {false, false, kIp, kMask, kGateway, "admin", "1234", "02A5C3000001"}; }

// When several fields are wrong, the first check decides: the last case lacks a user and has a bad
// serial, and gives kNoUser. A blank address and the loopback address are refused in DHCP mode
// too, but a network address is not. That check takes the host bits under the mask: 0x0A010000
// with 0xFFFF0000 leaves 0 and is refused, 0x0A010200 leaves 0x0200 and is a host.
TEST(AssignFields, ChecksInTheDialogsOrder) {
  struct {
    const char* what;
    AssignFields f;
    AssignInputError error;
  } cases[] = {
      {"good", Good(), AssignInputError::kNone},
      {"lower-case serial",
       {false, false, kIp, kMask, kGateway, "admin", "1234", "02a5c3abcdef"},
       AssignInputError::kNone},
      {"blank address",
       {false, true, 0, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNoAddress},
      {"blank address in DHCP mode",
       {true, true, 0, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNoAddress},
      {"127.0.0.1",
       {false, false, 0x7F000001u, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kLoopbackAddress},
      {"127.0.0.1 in DHCP mode",
       {true, false, 0x7F000001u, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kLoopbackAddress},
      {"the default a.b.c.0",
       {false, false, 0xC0000200u, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNetworkAddress},
      {"a.b.0.0 under a /16 mask",
       {false, false, 0x0A010000u, 0xFFFF0000u, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNetworkAddress},
      {"a.b.c.0 under a /16 mask is a host",
       {false, false, 0x0A010200u, 0xFFFF0000u, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNone},
      {"a.b.c.0 in DHCP mode is not used",
       {true, false, 0xC0000200u, kMask, kGateway, "admin", "1234", "02A5C3000001"},
       AssignInputError::kNone},
      {"no user", {false, false, kIp, kMask, kGateway, "", "1234", "02A5C3000001"}, AssignInputError::kNoUser},
      {"no password", {false, false, kIp, kMask, kGateway, "admin", "", "02A5C3000001"}, AssignInputError::kNoPassword},
      {"10 digits", {false, false, kIp, kMask, kGateway, "admin", "1234", "02A5C30000"}, AssignInputError::kBadSerial},
      {"the default prefix",
       {false, false, kIp, kMask, kGateway, "admin", "1234", "02A5C3"},
       AssignInputError::kBadSerial},
      {"pasted non-hex",
       {false, false, kIp, kMask, kGateway, "admin", "1234", "02A5C3-0000G"},
       AssignInputError::kBadSerial},
      {"13 digits",
       {false, false, kIp, kMask, kGateway, "admin", "1234", "02A5C30000011"},
       AssignInputError::kBadSerial},
      {"user before serial", {false, false, kIp, kMask, kGateway, "", "1234", "x"}, AssignInputError::kNoUser},
  };
  for (auto& c : cases) EXPECT_EQ(c.error, CheckAssignFields(c.f)) << c.what;
}

// The loopback text differs from the other two address texts only by its missing full stop, so the
// strings are compared exactly. kNone has no message and gives null.
TEST(AssignFields, Messages) {
  EXPECT_STREQ("Please, Enter IP Address.", AssignInputMessage(AssignInputError::kNoAddress));
  EXPECT_STREQ("Please, Enter IP Address", AssignInputMessage(AssignInputError::kLoopbackAddress));
  EXPECT_STREQ("Please, Enter IP Address.", AssignInputMessage(AssignInputError::kNetworkAddress));
  EXPECT_STREQ("Please, Enter User ID.", AssignInputMessage(AssignInputError::kNoUser));
  EXPECT_STREQ("Please, Enter Password.", AssignInputMessage(AssignInputError::kNoPassword));
  EXPECT_STREQ("Please, Enter MAC Address.", AssignInputMessage(AssignInputError::kBadSerial));
  EXPECT_EQ(nullptr, AssignInputMessage(AssignInputError::kNone));
}

TEST(AssignFields, SerialCharactersAreHexDigitsAndBackspace) {
  std::string accepted;
  // Codes are tried in ascending order, so the expected string is in that order too: backspace
  // (8), digits, capitals, small letters.
  for (unsigned ch = 0; ch < 256; ++ch)
    if (IsSerialChar(ch)) accepted += (char)ch;
  EXPECT_EQ("\b0123456789ABCDEFabcdef", accepted);
}

TEST(AssignFields, DefaultAddresses) {
  struct {
    const char* local;
    uint32_t ip, gateway;
  } cases[] = {
      {"192.0.2.1", 0xC0000200u, 0xC0000201u},
      {"10.20.30.40", 0x0A141E00u, 0x0A141E01u},
      {nullptr, 0, 1},  // no local address: 0.0.0.0 and 0.0.0.1
      {"not an address", 0, 1},
      {"1.2.3.400", 0, 1},
  };
  for (auto& c : cases) {
    // The 7s are no expected result, so an output left unwritten fails the comparison.
    uint32_t ip = 7, mask = 7, gateway = 7;
    DefaultAddresses(c.local, &ip, &mask, &gateway);
    EXPECT_EQ(c.ip, ip) << (c.local ? c.local : "null");
    EXPECT_EQ(0xFFFFFF00u, mask);
    EXPECT_EQ(c.gateway, gateway);
  }
  char text[16];
  FormatIpv4(0xC0000232u, text);
  EXPECT_STREQ("192.0.2.50", text);
  FormatIpv4(0xFFFFFFFFu, text);
  EXPECT_STREQ("255.255.255.255", text);
}

// Gives each test a key file of its own, because the cipher reads its start vector and key from
// the path set here. Fields() undoes the credential block so that a test can compare its contents
// as text.
class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tick count keeps the files of two test processes apart unless both ticks agree modulo
    // 100000. The file is made in the current directory.
    snprintf(path, sizeof path, "assign_input_test_key_%d.txt", (int)SysGetTickMs() % 100000);
    FILE* f = fopen(path, "w");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // key file.
    ASSERT_NE(nullptr, f);
    // Start vector, then key.
    fputs("000102030405060708090a0b0c0d0e0f2b7e151628aed2a6abf7158809cf4f3c\n", f);
    fclose(f);
    CredentialKeySetPath(path);
  }
  void TearDown() override {
    // The path is changed before the file goes, so the setting does not keep naming a deleted
    // file.
    CredentialKeySetPath("");
    remove(path);
  }
  // The two fields of a block, read back.
  std::string Fields(const char* block) {
    uint8_t raw[48], plain[32];
    // 44 characters end in one "=", which the decoder hands back as a
    // zero byte when not stripping: 33 bytes, the block is the first 32.
    int n = SysBase64Decode(block, strlen(block), raw, sizeof raw, false);
    EXPECT_EQ('=', block[43]);
    EXPECT_EQ(33, n);
    CredentialCipher* d = nullptr;
    // A fresh decrypting context starts from the file's start vector, as the block needs; one that
    // had already processed data would be further along the chain.
    EXPECT_EQ(1, CredentialCipherCreate(&d, CREDENTIAL_DECRYPT));
    EXPECT_EQ(1, CredentialCipherProcess(d, raw, 32, plain, sizeof plain));
    CredentialCipherFree(d);
    // Each field is 16 bytes, user first and password second; the buffers have one more for the
    // terminator.
    char user[17], password[17];
    CredentialTextFromField(plain, user, sizeof user);
    CredentialTextFromField(plain + 16, password, sizeof password);
    return std::string(user) + "/" + password;
  }
  char path[64];
};

// Uses the same AssignRequest twice, so the DHCP half also shows that the address text and number
// of the static request are cleared. The mask is still filled in DHCP mode, and the serial keeps
// the case it was typed in.
TEST_F(Request, StaticAndDhcp) {
  AssignFields f = Good();
  f.serial = "02a5c3abcdef";
  f.password = "abcdefghijklmno";  // 15 characters: the most a field holds
  AssignRequest r;
  ASSERT_TRUE(MakeAssignRequest(f, &r));
  EXPECT_STREQ("02a5c3abcdef", r.mac);
  EXPECT_STREQ("192.0.2.50", r.newIp);
  EXPECT_EQ(kIp, r.newAddress);
  EXPECT_STREQ("255.255.255.0", r.newMask);
  EXPECT_STREQ("192.0.2.1", r.newGateway);
  // Two 16-byte fields are 32 bytes: ten groups of three and one of two, so 11 groups of four
  // characters, the last ending in one "=".
  EXPECT_EQ(44u, strlen(r.credentialBlock));
  EXPECT_EQ("admin/abcdefghijklmno", Fields(r.credentialBlock));

  f.dhcp = true;
  ASSERT_TRUE(MakeAssignRequest(f, &r));
  EXPECT_STREQ("", r.newIp);
  EXPECT_EQ(0u, r.newAddress);
  EXPECT_STREQ("255.255.255.0", r.newMask);
}

// Without a readable key the request must fail and leave an empty block, not part of one. The
// fixture's own file still exists here; only the path points elsewhere, and TearDown sets it
// again.
TEST_F(Request, NothingWithoutAKey) {
  CredentialKeySetPath("no-such-key-file.txt");
  AssignRequest r;
  EXPECT_FALSE(MakeAssignRequest(Good(), &r));
  EXPECT_STREQ("", r.credentialBlock);
}

}  // namespace
