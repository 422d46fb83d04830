/*
 * Turns the text engine's output into words and the words into text rows. tsvWordLines reduces the
 * engine's tab-separated report to "x|y|w|h|text" lines, parseWordLines reads those lines into
 * ocrWord values, and ocrRows sorts the words by vertical centre, groups them into rows and joins
 * each row left to right.
 */
#include <algorithm>
#include <charconv>
#include <climits>

#include "core/text.h"
#include "host/ocr.h"

namespace brovi {
namespace {

// Splits at `sep` into at most `most` parts; the last part keeps any further separators.
std::vector<std::string_view> splitN(std::string_view s, char sep, size_t most) {
  // With most 5, "a|b|c|d|e|f" gives a, b, c, d and "e|f"; an empty input still gives one empty
  // part.
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    parts.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  parts.push_back(s);
  return parts;
}

// A whole decimal number with an optional sign that fits 32 bits, as the engine's boxes are.
bool wholeNumber(std::string_view s, int64_t& out) {
  // from_chars takes no "+", so it is dropped here, and "+-5" is refused rather than read as
  // negative.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  // Parsing into int32_t makes out-of-range text such as "2147483648" fail.
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

// Integer halving: Y 10 and H 5 give 12.
int64_t centre(const ocrWord& w) { return w.Y + w.H / 2; }

std::string joinRow(std::vector<ocrWord> row) {
  std::stable_sort(row.begin(), row.end(), [](const ocrWord& a, const ocrWord& b) { return a.X < b.X; });
  std::string text;
  for (size_t i = 0; i < row.size(); i++) {
    if (i > 0) {
      // The gap runs from the previous box's right edge: with H 10, boxes at X 0 W 50 and X 90
      // leave 40, over 30, so three blanks.
      int64_t gap = row[i].X - (row[i - 1].X + row[i - 1].W);
      text += gap > 3 * row[i].H ? "   " : " ";
    }
    text += row[i].T;
  }
  return text;
}

}  // namespace

std::vector<ocrWord> parseWordLines(std::string_view output) {
  std::vector<ocrWord> words;
  for (std::string_view raw : splitN(output, '\n', SIZE_MAX)) {
    std::string line = text::trim(raw);
    auto parts = splitN(line, '|', 5);
    if (parts.size() != 5) continue;
    ocrWord w;
    if (!wholeNumber(parts[0], w.X) || !wholeNumber(parts[1], w.Y) || !wholeNumber(parts[2], w.W) ||
        !wholeNumber(parts[3], w.H))
      continue;
    w.T = text::trim(parts[4]);
    // Words whose text trims to nothing are dropped.
    if (!w.T.empty()) words.push_back(std::move(w));
  }
  return words;
}

std::string tsvWordLines(std::string_view tsv) {
  // Columns: level, page, block, paragraph, line, word, left, top, width, height, confidence, text.
  std::string out;
  for (std::string_view row : splitN(tsv, '\n', SIZE_MAX)) {
    // Drops a trailing CR so reports with CRLF line ends parse.
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    auto cols = splitN(row, '\t', 12);
    // Only level 5 rows, the word rows, are kept, so the header and the block or line rows are
    // skipped; the text column keeps any tabs because the split stops at 12 parts.
    if (cols.size() != 12 || cols[0] != "5") continue;
    out.append(cols[6]).append("|").append(cols[7]).append("|").append(cols[8]).append("|").append(cols[9]);
    out.append("|").append(cols[11]).append("\n");
  }
  return out;
}

std::vector<std::string> ocrRows(std::vector<ocrWord> words) {
  // Stable, so words with equal centres keep their output order.
  std::stable_sort(words.begin(), words.end(), [](const ocrWord& a, const ocrWord& b) { return centre(a) < centre(b); });
  struct Row {
    std::vector<ocrWord> words;
    int64_t centres = 0, heights = 0;
  };
  std::vector<Row> rows;
  for (auto& w : words) {
    bool joins = false;
    if (!rows.empty()) {
      const Row& last = rows.back();
      auto n = static_cast<int64_t>(last.words.size());
      // A word joins the last row when its centre lies strictly within 60% of the row's mean
      // height from the row's mean centre: mean height 20 and mean centre 100 give limit 12, so
      // centre 111 joins and 112 starts a row; n is at least 1 because each new row gets a word at
      // once.
      int64_t limit = last.heights / n * 6 / 10;
      int64_t d = centre(w) - last.centres / n;
      joins = d > -limit && d < limit;
    }
    if (!joins) rows.emplace_back();
    rows.back().centres += centre(w);
    rows.back().heights += w.H;
    rows.back().words.push_back(std::move(w));
  }
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(joinRow(std::move(r.words)));
  return out;
}

}  // namespace brovi
