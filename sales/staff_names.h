// Names of the staff serving a line, as the tills type them.
#pragma once

#include <string>
#include <string_view>

namespace brovi {

// The names in `text`, split at ",": each trimmed and cut to 40 characters, empty names and
// "-" dropped, at most four that differ ignoring case, joined with ", ".
std::string spaStaffName(std::string_view text);

}  // namespace brovi
