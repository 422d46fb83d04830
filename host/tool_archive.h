// The executable inside a downloaded tool archive: a zip, or a gzip-compressed tar (the form the
// Linux builds of ngrok come in).
#pragma once

#include <string>

namespace brovi {

enum class Unpack { Ok, Damaged, Missing };

// Finds the first regular entry whose base name equals `name` (letter case aside) and gives its
// bytes in `out`; `err` says why an archive could not be read.
Unpack unpackTool(const std::string& archive, const std::string& name, std::string& out, std::string& err);

}  // namespace brovi
