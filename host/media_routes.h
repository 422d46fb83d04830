// The uploaded pictures: item photos, the receipt logo and the customer-display slides, stored
// in the media folder and served under "/media/".
#pragma once

#include <string>
#include <string_view>

namespace brovi {

struct App;
class Routes;

// The picture kinds the shop may upload, by their file extension (lower case, with the dot).
// The kind a file's first bytes show: ".jpg", ".png", ".webp", ".gif", or "" for none of them.
std::string imageKindOf(std::string_view bytes);
// The lower-case extension of an uploaded file's name from its last "."; "" when there is
// none or a "/" or "\" follows it.
std::string extensionOf(const std::string& name);
// Whether an extension is one of the accepted picture kinds.
bool acceptedExtension(const std::string& ext);

// Registers "/api/display/upload", "/api/display/images" and "/media/", in that order.
void mediaHandlers(App& app, Routes& r);

}  // namespace brovi
