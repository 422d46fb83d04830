// Reading a photographed menu: the text-recognition engine reads the picture into words with
// their boxes, and the words are grouped into text rows in reading order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brovi {

// One recognised word: the top-left corner of its box, the box's width and height in pixels, and
// its text (trimmed, never empty).
struct ocrWord {
  int64_t X = 0, Y = 0, W = 0, H = 0;
  std::string T;
  bool operator==(const ocrWord&) const = default;
};

// How the engine runs. Tests point it at a program of their own and shorten the time limit.
struct OcrEngine {
  std::string program = "tesseract";  // looked up on PATH unless it holds a "/"
  std::chrono::milliseconds limit{90000};
  // The engine's address space and processor time: a picture that slipped past the size check
  // stops the engine, not the machine.
  uint64_t memoryLimit = 2ull << 30;  // a 50-megapixel photo needs about 550 MB
  std::vector<std::string> env;    // "NAME=value" entries added to the engine's environment
  std::filesystem::path tempDir;   // empty: the system's temporary folder
};

// What a recognition gives: the words, or an error ("NOWIN": no engine on this machine,
// "NOLANG": the engine has no Vietnamese, else a sentence).
struct OcrResult {
  std::vector<ocrWord> words;
  std::string error;
};

// Recognises the picture's words. Holds no lock; the caller runs one recognition at a time.
OcrResult ocrImage(const std::string& image, const OcrEngine& engine = {});

// The engine's word lines "x|y|w|h|text" as words, in output order: a line counts only with five
// parts, four whole numbers and a text; the text keeps any further "|".
std::vector<ocrWord> parseWordLines(std::string_view output);
// The engine's tab-separated report as word lines "x|y|w|h|text", one per word row.
std::string tsvWordLines(std::string_view tsv);

// Groups words into text rows, top to bottom, each row's words left to right; a wide gap on a
// line (a dish and its price) is kept as three blanks.
std::vector<std::string> ocrRows(std::vector<ocrWord> words);

}  // namespace brovi
