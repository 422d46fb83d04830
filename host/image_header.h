// The size a picture says it has, read from its header alone, so a picture that would decode to
// more pixels than the machine can hold is refused before anything decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brovi {

struct ImageSize {
  uint32_t width = 0, height = 0;
};

// The width and height in the header of a PNG, JPEG, WebP, GIF or BMP picture; none for any other
// kind, a header cut short, or a side of 0 pixels.
std::optional<ImageSize> imageHeaderSize(std::string_view bytes);

// Sides and area the text recognition decodes: larger phone photos fit; the browser sends at most
// 2,400 pixels on the longer side.
inline constexpr uint32_t kMaxImageSide = 32767;
inline constexpr uint64_t kMaxImagePixels = 50'000'000;

// Whether the header shows a picture of a size the text recognition may decode.
bool recognisableImage(std::string_view bytes);

}  // namespace brovi
