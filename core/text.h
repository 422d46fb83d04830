// Unicode text helpers. A character is a code point; texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brovi::text {

bool validUtf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string fixUtf8(std::string_view s);

// Decodes the code point at s[i] and advances i; invalid bytes give U+FFFD and advance one.
char32_t nextChar(std::string_view s, size_t& i);
void appendChar(std::string& out, char32_t c);

bool isSpace(char32_t c);  // the Unicode White_Space set
std::string trim(std::string_view s);
std::string lower(std::string_view s);   // simple per-code-point lower case
std::string upper(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);  // simple case folding
size_t charCount(std::string_view s);
// The first n characters (never cut inside a character).
std::string cutChars(std::string_view s, size_t n);
// At most n bytes, cut back to a character boundary.
std::string cutBytes(std::string_view s, size_t n);
bool contains(std::string_view hay, std::string_view needle);

}  // namespace brovi::text
