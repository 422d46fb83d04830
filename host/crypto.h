// Small crypto helpers of the host features: secure random bytes, HMAC-SHA-256 and SHA-256.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brovi {

// `n` bytes from the secure random source; throws when the source fails.
std::vector<unsigned char> randomBytes(size_t n);
// The 32 bytes of HMAC-SHA-256 of `msg` under `key`.
std::vector<unsigned char> hmacSha256(const std::vector<unsigned char>& key, std::string_view msg);
// The 32 bytes of SHA-256 of `data`.
std::vector<unsigned char> sha256(const unsigned char* p, size_t n);

}  // namespace brovi
