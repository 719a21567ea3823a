// Test tool: runs the credential cipher over hex given on the command line
// ("enc"|"dec" HEX) with the key setting from the environment, and prints the
// result as hex. Lets an outside reference (openssl) check the program's
// cipher on random data.
#include "viewer_services/crypto/credential_cipher.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  bool enc = std::strcmp(argv[1], "enc") == 0;
  std::vector<uint8_t> in;
  for (const char* p = argv[2]; p[0] && p[1]; p += 2) {
    unsigned v;
    if (std::sscanf(p, "%2x", &v) != 1) return 2;
    in.push_back(static_cast<uint8_t>(v));
  }
  CredentialCipher* ctx = nullptr;
  if (!CredentialCipherCreate(&ctx, enc ? CREDENTIAL_ENCRYPT : CREDENTIAL_DECRYPT)) return 3;
  std::vector<uint8_t> out(AesCbcOutputSize(in.size()) + 16);
  int ok = CredentialCipherProcess(ctx, in.data(), in.size(), out.data(), out.size());
  CredentialCipherFree(ctx);
  if (!ok) return 4;
  for (size_t i = 0; i < AesCbcOutputSize(in.size()); ++i) std::printf("%02x", out[i]);
  std::printf("\n");
  return 0;
}
