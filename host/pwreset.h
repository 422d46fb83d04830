// The reset of a forgotten password with the provider's support: the server shows a request
// code, support answers with an unlock code computed from it under a key only support and this
// installation know, and the account goes back to the default password, to be changed at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovi {

struct App;
class Routes;

// Crockford base32 (alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ"), most significant bit first,
// the last group padded with zero bits.
std::string b32enc(const unsigned char* p, size_t n);
// The bytes of a typed code (case, blanks, tabs, line breaks and "-" do not matter; I and L read
// as 1, O as 0; bits left over at the end are dropped), or the sentence of a character outside
// the alphabet.
struct B32 {
  std::vector<unsigned char> bytes;
  std::string error;
};
B32 b32dec(std::string_view s);
// The text cut into pieces of n bytes joined by "-".
std::string groups(std::string_view s, size_t n);

// The installation's support key (32 bytes) and text prefix (6 ASCII bytes), from "hotro.json"
// in the data folder: {"key": 64 hex characters, "prefix": 6 characters}.
struct SupportKey {
  std::vector<unsigned char> key;
  std::string prefix;
};
// None when the file is missing or malformed.
std::optional<SupportKey> readSupportKey(const App& app);
// The unlock code of a request's bytes (at least 6): the first 5 bytes of HMAC-SHA-256 under the
// key of the prefix followed by the lower-case hex of bytes 0-5, in base32.
std::string pwUnlockFor(const SupportKey& sup, const unsigned char* bytes, size_t n);
// The edition tag that leads a request code.
unsigned char editionTag(const std::string& appID);

struct PwResets;
// The empty table of pending requests an app starts with.
std::shared_ptr<PwResets> newPwResets();
// "/api/pwreset/request", "/api/pwreset/confirm", in this order.
void pwResetHandlers(App& app, Routes& r);

}  // namespace brovi
