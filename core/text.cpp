/*
 * Handles UTF-8 text by code point. seqLen checks one encoded sequence, and nextChar builds on it
 * by turning each invalid byte into U+FFFD and stepping one byte past it. Most other functions
 * walk text through these two. fixUtf8, lower and upper re-encode through appendChar, so invalid
 * input comes out repaired. charCount, cutChars, cutBytes and trim return slices of the input and
 * count an invalid byte as one character.
 */
#include "core/text.h"

#include <utf8proc.h>

namespace brovi::text {

// Length of the valid sequence at s[i] (its code point in cp), or 0 when invalid.
static size_t seqLen(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { cp = c; return 1; }
  size_t n;
  char32_t min;
  // C0 and C1 are left out because they could only encode values below 0x80; F5 and above would
  // pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; min = 0x10000; }
  else return 0;
  // The last continuation byte sits at i + n, so that index must exist; a sequence cut off by the
  // end of the text is invalid.
  if (i + n >= s.size()) return 0;
  for (size_t k = 1; k <= n; k++) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Catches overlong three- and four-byte forms (E0 80 80 would give 0, under the 0x800 minimum),
  // values past U+10FFFF and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n + 1;
}

char32_t nextChar(std::string_view s, size_t& i) {
  char32_t cp;
  size_t n = seqLen(s, i, cp);
  if (n == 0) { i++; return 0xFFFD; }
  i += n;
  return cp;
}

void appendChar(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) { i++; continue; }
    size_t n = seqLen(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string fixUtf8(std::string_view s) {
  std::string out;
  // An invalid byte becomes the three bytes of U+FFFD, so the output can outgrow the input; the
  // reserve is only a first guess.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { out.push_back(static_cast<char>(c)); i++; continue; }
    appendChar(out, nextChar(s, i));
  }
  return out;
}

bool isSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end) {
    size_t j = start;
    if (!isSpace(nextChar(s, j))) break;
    start = j;
  }
  // Walk back over whole characters.
  while (end > start) {
    // k backs up over continuation bytes to the lead byte, never below start. Example: "a" then
    // U+3000 (61 E3 80 80) gives k = 1, the decode ends at 4, which is end, so end becomes 1 and
    // "a" is left.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) k--;
    size_t j = k;
    // j != end stops at bytes that do not form exactly one character ending at end, such as stray
    // continuation bytes, so such bytes are kept.
    if (!isSpace(nextChar(s, j)) || j != end) break;
    end = k;
  }
  return std::string(s.substr(start, end - start));
}

template <class Map>
static std::string mapChars(std::string_view s, Map f) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { out.push_back(static_cast<char>(f(c))); i++; continue; }
    appendChar(out, f(nextChar(s, i)));
  }
  return out;
}

static char32_t lowerChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}
static char32_t upperChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}
// Upper then lower joins letters that share an upper form: U+017F (long s) uppercases to "S", so
// it folds to "s".
static char32_t foldChar(char32_t c) { return lowerChar(upperChar(c)); }

std::string lower(std::string_view s) { return mapChars(s, lowerChar); }
std::string upper(std::string_view s) { return mapChars(s, upperChar); }

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldChar(nextChar(a, i)) != foldChar(nextChar(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

size_t charCount(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) { nextChar(s, i); n++; }
  return n;
}

std::string cutChars(std::string_view s, size_t n) {
  size_t i = 0, k = 0;
  while (i < s.size() && k < n) { nextChar(s, i); k++; }
  return std::string(s.substr(0, i));
}

std::string cutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t i = 0, last = 0;
  while (i < s.size()) {
    size_t j = i;
    nextChar(s, j);
    // Stops before a character that would pass n. Example: "aé" (61 C3 A9) with n = 2 keeps only
    // "a".
    if (j > n) break;
    i = j;
    last = i;
  }
  return std::string(s.substr(0, last));
}

// Plain byte search; an empty needle is found in any text.
bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace brovi::text
