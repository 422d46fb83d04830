#include "host/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace brovi {

std::vector<unsigned char> randomBytes(size_t n) {
  std::vector<unsigned char> b(n);
  if (n && RAND_bytes(b.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no secure random source");
  return b;
}

std::string hexLower(const unsigned char* p, size_t n) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    out.push_back(hex[p[i] >> 4]);
    out.push_back(hex[p[i] & 15]);
  }
  return out;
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
