// Credential cipher contexts and the key setting they are built from.
#include "credential_cipher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// Encrypts and decrypts short credential texts with AES-128 in CBC mode, taking start vector and
// key from a small hex file. CredentialCipherCreate gets these 32 bytes from CredentialKeyProvider
// and builds a context for one direction, which the caller releases with CredentialCipherFree. The
// context carries the chain, so successive CredentialCipherProcess calls continue one stream. A
// path given to CredentialKeySetPath must be set before the context is created and counts only if
// the environment names none. CredentialEncryptBlock runs the whole sequence for one id and
// password.
struct CredentialCipher {
  AesKeySchedule schedule;
  uint8_t chain[16];
  int direction;
};

namespace {

// Guards g_key_path, which one thread may set while another creates a context.
std::mutex g_key_path_lock;
std::string g_key_path;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The key file is tiny; anything larger is not a key file.
constexpr size_t kKeyFileMax = 4096;

bool ReadSmallFile(const std::string& path, std::string* text) {
#if defined(LUMIVEX_WIN32)
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The one extra byte reveals an oversized file: reading more than kKeyFileMax bytes means it is
  // refused, not cut.
  char buf[kKeyFileMax + 1];
  DWORD got = 0;
  BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  if (!ok || got > kKeyFileMax) return false;
  text->assign(buf, got);
  return true;
#else
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[kKeyFileMax + 1];
  size_t got = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  if (got > kKeyFileMax) return false;
  text->assign(buf, got);
  return true;
#endif
}

std::string KeyFilePath() {
#if defined(LUMIVEX_WIN32)
  char env[MAX_PATH];
  DWORD n = GetEnvironmentVariableA(CREDENTIAL_KEY_PATH_ENV, env, sizeof env);
  // If the buffer is too small, Windows returns the size it needs, which fails the second test.
  // The path set in the program is then used.
  if (n > 0 && n < sizeof env) return std::string(env, n);
#else
  if (const char* env = std::getenv(CREDENTIAL_KEY_PATH_ENV)) {
    // A variable that is set but empty counts as not set.
    if (*env) return env;
  }
#endif
  std::lock_guard<std::mutex> lock(g_key_path_lock);
  return g_key_path;
}

}  // namespace

void CredentialKeySetPath(const char* path) {
  std::lock_guard<std::mutex> lock(g_key_path_lock);
  g_key_path = path ? path : "";
}

// Expects 64 hex digits in a row, with white space only before and after them. The bytes are
// gathered in tmp, so area stays unchanged if the text is refused.
bool CredentialKeyParse(const char* text, size_t len, uint8_t area[32]) {
  if (!text || !area) return false;
  size_t i = 0;
  while (i < len && IsSpace(text[i])) ++i;
  uint8_t tmp[32];
  for (int k = 0; k < 32; ++k) {
    if (i + 2 > len) return false;
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "a7" gives 0xa7.
    tmp[k] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  while (i < len && IsSpace(text[i])) ++i;
  // Anything left after the digits and white space, such as a 65th digit, makes the whole text
  // invalid.
  if (i != len) return false;
  std::memcpy(area, tmp, 32);
  return true;
}

bool CredentialKeyProvider(uint8_t area[32]) {
  if (!area) return false;
  // Cleared first so that a failure leaves zeros, as CredentialKeyParse writes only on success.
  std::memset(area, 0, 32);
  std::string path = KeyFilePath();
  std::string text;
  if (path.empty() || !ReadSmallFile(path, &text)) return false;
  return CredentialKeyParse(text.data(), text.size(), area);
}

int CredentialCipherCreate(CredentialCipher** out, int direction) {
  if (!out) return 0;
  *out = nullptr;
  uint8_t area[32];  // start vector, then key
  if (!CredentialKeyProvider(area)) return 0;
  CredentialCipher* ctx = new (std::nothrow) CredentialCipher;
  if (!ctx) {
    std::memset(area, 0, sizeof area);
    return 0;
  }
  std::memcpy(ctx->chain, area, 16);
  // Any value other than CREDENTIAL_ENCRYPT selects decryption. The schedule below must fit this
  // choice, because the two directions need different round keys.
  ctx->direction = direction == CREDENTIAL_ENCRYPT ? CREDENTIAL_ENCRYPT : CREDENTIAL_DECRYPT;
  if (ctx->direction == CREDENTIAL_ENCRYPT)
    AesSetEncryptKey(area + 16, 128, &ctx->schedule);
  else
    AesSetDecryptKey(area + 16, 128, &ctx->schedule);
  std::memset(area, 0, sizeof area);
  *out = ctx;
  return 1;
}

int CredentialCipherProcess(CredentialCipher* ctx, const uint8_t* in, size_t n, uint8_t* out, size_t out_capacity) {
  if (!ctx || !in || !out) return 0;
  return AesCbcProcess(in, n, out, out_capacity, &ctx->schedule, ctx->chain, ctx->direction == CREDENTIAL_ENCRYPT);
}

void CredentialCipherFree(CredentialCipher* ctx) {
  if (!ctx) return;
  std::memset(ctx, 0, sizeof *ctx);
  delete ctx;
}

void CredentialFieldFromText(const char* text, uint8_t field[16]) {
  // Zeros fill the rest of the field, so a short text ends at the first zero byte when it is read
  // back.
  std::memset(field, 0, CREDENTIAL_FIELD_SIZE);
  if (!text) return;
  for (int i = 0; i < CREDENTIAL_TEXT_MAX && text[i]; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

void CredentialTextFromField(const uint8_t field[16], char* text, size_t text_capacity) {
  if (!text || text_capacity == 0) return;
  // A field written elsewhere may fill all 16 bytes with no zero byte.
  const size_t field_size = CREDENTIAL_FIELD_SIZE;
  // Leaves room for the terminator and stays inside the field: a capacity of 8 yields at most
  // seven characters, a larger one at most the whole field.
  size_t limit = text_capacity - 1 < field_size ? text_capacity - 1 : field_size;
  size_t i = 0;
  for (; i < limit && field[i]; ++i) text[i] = static_cast<char>(field[i]);
  text[i] = '\0';
}

bool CredentialEncryptBlock(const char* id, const char* pwd, uint8_t block[32]) {
  std::memset(block, 0, 32);
  CredentialCipher* ctx = nullptr;
  if (!CredentialCipherCreate(&ctx, CREDENTIAL_ENCRYPT)) return false;
  uint8_t fields[32];
  CredentialFieldFromText(id, fields);
  CredentialFieldFromText(pwd, fields + 16);
  // Both fields go through in one call, id first, so the password's block is chained to the id's.
  int ok = CredentialCipherProcess(ctx, fields, 32, block, 32);
  CredentialCipherFree(ctx);
  std::memset(fields, 0, sizeof fields);
  if (!ok) std::memset(block, 0, 32);
  return ok != 0;
}
