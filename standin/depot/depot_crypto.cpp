// Password hashes of the stand-in (salted PBKDF2-HMAC-SHA256 from libcrypto)
// and its deterministic 8-byte block cipher for the agent's password file
// (XTEA, 32 cycles, the 8-byte key area used twice as the 128-bit key; the
// key comes from a public name, so a file's protection is its permissions).
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "depot.h"

namespace {

// Provides two separate services: one-way password hashes, and a reversible cipher for single
// 8-byte blocks. depotHashPassword produces a salt, hash and iteration count that must be kept
// together, because depotCheckPassword repeats the derivation from them and compares.
// depotDeriveKey turns a name into the two key words that depotEncipher and depotDecipher both
// need.
const int kIterations = 20000;
const int kSaltLen = 16;
// depotCheckPassword refuses any other length, so changing this makes existing hashes unusable.
// The iteration count can change freely, since it is passed in with each hash.
const int kHashLen = 32;

// Lowest byte first on every platform: 01 02 00 00 loads as 513. Casting before the shift keeps a
// high top byte from overflowing a signed int.
uint32_t load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void store32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

const uint32_t kDelta = 0x9E3779B9u;

}  // namespace

// pw must not be null. On false the outputs are not a usable hash, although salt and hash already
// have their full sizes.
bool depotHashPassword(const char* pw, std::vector<unsigned char>& salt,
                       std::vector<unsigned char>& hash, int& iterations) {
  salt.assign(kSaltLen, 0);
  hash.assign(kHashLen, 0);
  iterations = kIterations;
  if (RAND_bytes(salt.data(), kSaltLen) != 1) return false;
  return PKCS5_PBKDF2_HMAC(pw, static_cast<int>(strlen(pw)), salt.data(), kSaltLen,
                           iterations, EVP_sha256(), kHashLen, hash.data()) == 1;
}

bool depotCheckPassword(const char* pw, const void* salt, int saltLen, const void* hash,
                        int hashLen, int iterations) {
  // The length must be checked before the comparison, which reads kHashLen bytes from hash
  // whatever the caller passed.
  if (pw == nullptr || hashLen != kHashLen || saltLen <= 0 || iterations <= 0) return false;
  unsigned char got[kHashLen];
  bool ok = PKCS5_PBKDF2_HMAC(pw, static_cast<int>(strlen(pw)),
                              static_cast<const unsigned char*>(salt), saltLen, iterations,
                              EVP_sha256(), kHashLen, got) == 1 &&
            CRYPTO_memcmp(got, hash, kHashLen) == 0;
  // A plain memset on a buffer about to go out of scope could be optimised away.
  OPENSSL_cleanse(got, sizeof got);
  return ok;
}

void depotDeriveKey(const char* name, uint32_t key[2]) {
  // FNV-1a (64 bits) of the name, split into the two key words.
  uint64_t h = 0xCBF29CE484222325ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h ^= *p;
    h *= 0x100000001B3ull;
  }
  key[0] = static_cast<uint32_t>(h >> 32);
  key[1] = static_cast<uint32_t>(h);
}

// Both halves are loaded into locals first, so in and out may be the same buffer.
void depotEncipher(const uint32_t key[2], const unsigned char in[8], unsigned char out[8]) {
  const uint32_t k[4] = {key[0], key[1], key[0], key[1]};
  uint32_t v0 = load32(in), v1 = load32(in + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    // The first half-round uses sum before the increment and the second uses it afterwards;
    // decryption depends on this exact order.
    v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    sum += kDelta;
    v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
  }
  store32(v0, out);
  store32(v1, out + 4);
}

void depotDecipher(const uint32_t key[2], const unsigned char in[8], unsigned char out[8]) {
  const uint32_t k[4] = {key[0], key[1], key[0], key[1]};
  // Starts at the sum where encryption ended, 32 steps modulo 2^32, or 0xC6EF3720. The loop then
  // undoes the half-rounds in reverse, v1 before v0.
  uint32_t v0 = load32(in), v1 = load32(in + 4), sum = kDelta * 32;
  for (int i = 0; i < 32; ++i) {
    v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    sum -= kDelta;
    v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
  }
  store32(v0, out);
  store32(v1, out + 4);
}
