// The web client's files, embedded in the program at build time.
#pragma once

#include <cstddef>

namespace brovi::web {

struct EmbeddedFile {
  const char* path;  // relative to the web folder, "/" separated: "index.html", "lang/en.json"
  const unsigned char* data;
  size_t size;
};

// Sorted by path; ends with an entry whose path is null.
extern const EmbeddedFile kFiles[];

}  // namespace brovi::web
