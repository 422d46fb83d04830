#include "host/image_header.h"

#include <algorithm>
#include <cstdint>

namespace brovi {
namespace {

bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

uint32_t byteAt(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t be16(std::string_view b, size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
uint32_t be32(std::string_view b, size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | byteAt(b, i + 2) << 16; }
uint32_t le32(std::string_view b, size_t i) { return le24(b, i) | byteAt(b, i + 3) << 24; }

std::optional<ImageSize> sized(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  return ImageSize{w, h};
}

std::optional<ImageSize> pngSize(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return sized(be32(b, 16), be32(b, 20));
}

// The first frame header (SOFn) after the markers before it; a scan before any frame has no size.
std::optional<ImageSize> jpegSize(std::string_view b) {
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (byteAt(b, i) != 0xFF) return std::nullopt;
    uint32_t m = byteAt(b, i + 1);
    if (m == 0xFF) {  // fill byte before a marker
      i++;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a segment
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA || i + 4 > b.size()) return std::nullopt;
    uint32_t len = be16(b, i + 2);
    if (len < 2) return std::nullopt;
    bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (i + 9 > b.size() || len < 7) return std::nullopt;
      return sized(be16(b, i + 7), be16(b, i + 5));
    }
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<ImageSize> webpSize(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  const size_t d = 20;  // the first chunk's data
  if (chunk == "VP8 ") {
    if (byteAt(b, d + 3) != 0x9D || byteAt(b, d + 4) != 0x01 || byteAt(b, d + 5) != 0x2A) return std::nullopt;
    return sized(le16(b, d + 6) & 0x3FFF, le16(b, d + 8) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (byteAt(b, d) != 0x2F) return std::nullopt;
    uint32_t bits = le32(b, d + 1);
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") return sized(le24(b, d + 4) + 1, le24(b, d + 7) + 1);
  return std::nullopt;
}

// Skips a chain of data sub-blocks (a length byte, then that many bytes, up to a length of 0);
// gives the position after it, or 0 when the chain runs past the end.
size_t skipSubBlocks(std::string_view b, size_t i) {
  while (i < b.size()) {
    uint32_t n = byteAt(b, i);
    i += 1 + n;
    if (n == 0) return i;
  }
  return 0;
}

size_t colourTable(uint32_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

// The logical screen, grown to hold every frame: the decoder lays out each frame at its own size.
std::optional<ImageSize> gifSize(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  uint32_t w = le16(b, 6), h = le16(b, 8);
  size_t i = 13 + colourTable(byteAt(b, 10));
  bool frames = false;
  while (i < b.size()) {
    uint32_t block = byteAt(b, i);
    if (block == 0x3B) break;  // the trailer
    if (block == 0x21) {
      if (i + 2 > b.size() || !(i = skipSubBlocks(b, i + 2))) return std::nullopt;
    } else if (block == 0x2C) {
      if (i + 10 > b.size()) return std::nullopt;
      uint32_t fw = le16(b, i + 5), fh = le16(b, i + 7);
      if (fw == 0 || fh == 0) return std::nullopt;
      w = std::max(w, fw);
      h = std::max(h, fh);
      frames = true;
      i += 10 + colourTable(byteAt(b, i + 9)) + 1;  // + the code size of the picture data
      if (i > b.size() || !(i = skipSubBlocks(b, i))) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!frames) return std::nullopt;
  return sized(w, h);
}

std::optional<ImageSize> bmpSize(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  uint32_t header = le32(b, 14);
  if (header == 12) return sized(le16(b, 18), le16(b, 20));
  if (header < 40) return std::nullopt;
  auto w = static_cast<int32_t>(le32(b, 18)), h = static_cast<int32_t>(le32(b, 22));
  if (w <= 0 || h == INT32_MIN) return std::nullopt;
  return sized(static_cast<uint32_t>(w), static_cast<uint32_t>(h < 0 ? -h : h));  // negative: rows top down
}

}  // namespace

std::optional<ImageSize> imageHeaderSize(std::string_view b) {
  if (startsWith(b, "\x89PNG\r\n\x1A\n")) return pngSize(b);
  if (startsWith(b, "\xFF\xD8")) return jpegSize(b);
  if (b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WEBP") return webpSize(b);
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return gifSize(b);
  if (startsWith(b, "BM")) return bmpSize(b);
  return std::nullopt;
}

bool recognisableImage(std::string_view bytes) {
  auto s = imageHeaderSize(bytes);
  return s && s->width <= kMaxImageSide && s->height <= kMaxImageSide &&
         uint64_t(s->width) * s->height <= kMaxImagePixels;
}

}  // namespace brovi
