// Credential cipher: AES-128 (FIPS-197) in CBC mode over the 16-byte user-ID
// and password fields that leave memory (configuration file, authentication
// request, the IP utility's credential block).
//
// The key and start vector are not part of the program. They come from a key
// file shared by the viewer, the IP utility and the cameras: 64 hexadecimal
// digits, the 16-byte start vector first and the 16-byte key second
// (surrounding white space is allowed). Without a readable, well-formed key
// file no cipher context can be made, and callers must then neither store nor
// send credentials.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- AES-128 core --------------------------------------------------------

struct AesKeySchedule {
  uint32_t rk[44];  // round keys, big-endian words
  int rounds;       // 10
};

// Key length in bits must be 128; answers 0 on success, -1 otherwise.
int AesSetEncryptKey(const uint8_t key[16], int bits, AesKeySchedule* ks);
// Equivalent inverse cipher schedule: round keys reversed, InvMixColumns on
// every round key but the first and the last.
int AesSetDecryptKey(const uint8_t key[16], int bits, AesKeySchedule* ks);
void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const AesKeySchedule* ks);
void AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const AesKeySchedule* ks);

// The number of output bytes CBC encryption of n input bytes produces: a final
// partial block is zero-padded and written whole.
constexpr size_t AesCbcOutputSize(size_t n) { return (n + 15) / 16 * 16; }

// CBC over n input bytes; chain (16 bytes) is the running chain value, read
// and written back, so that successive calls form one chain.
// Encrypt (encrypt != 0): out must hold AesCbcOutputSize(n) bytes.
// Decrypt: n must be a multiple of 16 (a partial block cannot be decrypted
// without reading past the input) and out must hold n bytes.
// Answers 1, or 0 when the sizes do not fit (nothing is written then).
// in and out may be the same buffer.
int AesCbcProcess(const uint8_t* in, size_t n, uint8_t* out, size_t out_capacity, const AesKeySchedule* ks,
                  uint8_t chain[16], int encrypt);

// ---- Key setting ---------------------------------------------------------

// Name of the key file; the viewer keeps it in its "Info" folder, the IP
// utility beside its program.
#define CREDENTIAL_KEY_FILE_NAME "CredentialKey.txt"
// Environment variable that, when set, names the key file instead.
#define CREDENTIAL_KEY_PATH_ENV "LUMIVEX_CREDENTIAL_KEY"

// Sets where CredentialKeyProvider looks for the key file (a path in the
// program's own file-name form). Called once at start-up; safe from any thread.
void CredentialKeySetPath(const char* path);

// Fills area with the start vector (bytes 0-15) and the key (bytes 16-31)
// read from the key file. False when no usable key file exists (area is
// zeroed then).
bool CredentialKeyProvider(uint8_t area[32]);

// Parses the key file's text (64 hex digits, white space around them) into
// area; false, with area untouched, for any other text.
bool CredentialKeyParse(const char* text, size_t len, uint8_t area[32]);

// ---- Credential cipher ---------------------------------------------------

struct CredentialCipher;  // one per use; never shared between threads

enum { CREDENTIAL_ENCRYPT = 1, CREDENTIAL_DECRYPT = 0 };

// Answers 1 and a new context in *out, or 0 (and *out null) when no key is
// available or memory runs out. direction 1 encrypts, any other decrypts.
int CredentialCipherCreate(CredentialCipher** out, int direction);
// Runs the context's CBC chain over in[0..n) into out (capacities as for
// AesCbcProcess). Answers 1, or 0 when a pointer is missing or the sizes do
// not fit (nothing processed then).
int CredentialCipherProcess(CredentialCipher* ctx, const uint8_t* in, size_t n, uint8_t* out, size_t out_capacity);
void CredentialCipherFree(CredentialCipher* ctx);  // null is ignored

// Credential fields: a text of at most 15 characters followed by zero bytes.
enum { CREDENTIAL_FIELD_SIZE = 16, CREDENTIAL_TEXT_MAX = 15 };

// Lays a text out as one field; a longer text is cut to 15 characters.
void CredentialFieldFromText(const char* text, uint8_t field[16]);
// Takes a decrypted field as text: up to the first zero byte and never more
// than the 16 bytes of the field (nor text_capacity - 1), zero-terminated.
void CredentialTextFromField(const uint8_t field[16], char* text, size_t text_capacity);

// The 32-byte credential block of the authentication request and of the IP
// utility: the ID field and the password field enciphered as one chain.
// False when no context can be made (block is zeroed then and must not be
// sent).
bool CredentialEncryptBlock(const char* id, const char* pwd, uint8_t block[32]);
