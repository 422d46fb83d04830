// Small file helpers: whole-file reads and writes that report failure.
#pragma once

#include <filesystem>
#include <string>

namespace brovi {

enum class ReadResult { Ok, Missing, Failed };
// Reads a whole file; Missing when there is no such file, Failed when it cannot be read.
ReadResult readFileStatus(const std::filesystem::path& p, std::string& out, std::string* err = nullptr);
inline bool readWholeFile(const std::filesystem::path& p, std::string& out) {
  return readFileStatus(p, out) == ReadResult::Ok;
}
// Writes the file in place (created or emptied) and flushes it to the disk.
bool writeFileSynced(const std::filesystem::path& p, std::string_view data, std::string* err = nullptr);
namespace json { struct Pieces; }
// The same for a text made of pieces.
bool writePiecesSynced(const std::filesystem::path& p, const json::Pieces& text, std::string* err = nullptr);
// Flushes a folder's entries (after a rename) to the disk.
void syncFolder(const std::filesystem::path& dir);

}  // namespace brovi
