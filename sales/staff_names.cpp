/*
 * Splits the text at commas in one pass, keeping up to four distinct cleaned names in first-seen
 * order and joining them.
 */
#include "sales/staff_names.h"

#include <vector>

#include "core/text.h"

namespace brovi {

std::string spaStaffName(std::string_view text) {
  std::vector<std::string> kept;
  size_t start = 0;
  // Letting i reach text.size() closes the last piece, and the loop stops once four names are
  // kept; e.g. "An, an,-" keeps only "An".
  for (size_t i = 0; i <= text.size() && kept.size() < 4; i++) {
    if (i < text.size() && text[i] != ',') continue;
    std::string name = text::cutChars(text::trim(text.substr(start, i - start)), 40);
    start = i + 1;
    if (name.empty() || name == "-") continue;
    bool seen = false;
    for (const auto& k : kept) seen = seen || text::equalFold(k, name);
    if (!seen) kept.push_back(std::move(name));
  }
  std::string out;
  for (const auto& k : kept) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

}  // namespace brovi
