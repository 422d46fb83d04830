// The printing and shortcut row of the route table: this PC's printers for the pages of the
// shop ("/api/local/printers", "/api/local/print"), the network printer scan and print, and
// the desktop shortcuts.
#pragma once

#include <optional>
#include <string>

namespace brovi {

struct App;
class Routes;

void localPrintHandlers(App& app, Routes& r);

// Standard Base64 with padding; none for any other text.
std::optional<std::string> b64decode(const std::string& text);

}  // namespace brovi
