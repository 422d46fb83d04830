#pragma once
// Small text encodings shared by the server's pages and its keys.
#include <cstddef>
#include <string>
#include <string_view>

namespace brovi {

// Text made safe inside HTML text and quoted attribute values: < > & " ' as entities.
std::string htmlEscape(std::string_view s);

// Bytes as lower-case hexadecimal, two digits each.
std::string hexLower(const unsigned char* p, size_t n);

}  // namespace brovi
