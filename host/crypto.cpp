/*
 * Thin wrappers over OpenSSL that return their results as byte vectors. randomBytes throws when
 * the source fails, while each digest is written into a buffer sized for the largest digest and
 * then shrunk to the length OpenSSL reports, which is 32 bytes for SHA-256.
 */
#include "host/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace brovi {

std::vector<unsigned char> randomBytes(size_t n) {
  std::vector<unsigned char> b(n);
  // Asking for zero bytes skips the call and returns an empty vector.
  if (n && RAND_bytes(b.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no secure random source");
  return b;
}

std::vector<unsigned char> hmacSha256(const std::vector<unsigned char>& key, std::string_view msg) {
  std::vector<unsigned char> md(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), md.data(), &len);
  md.resize(len);
  return md;
}

std::vector<unsigned char> sha256(const unsigned char* p, size_t n) {
  std::vector<unsigned char> md(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_Digest(p, n, md.data(), &len, EVP_sha256(), nullptr);
  md.resize(len);
  return md;
}

}  // namespace brovi
