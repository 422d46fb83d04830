/*
 * Writer appends JSON to a caller's string, compact when indent is 0, or otherwise with indent
 * spaces per nesting level. open and close bracket a container. key and element put the comma and
 * the line break before each member, and first_ records whether the current container has a member
 * yet. depth_ is shared by nesting, indentation and raw re-indenting, and deeper bounds it.
 * verbatim can record spans of a shared buffer as pieces instead of copying them. Pieces then
 * either joins them into one string or hands them to writev.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include <sys/uio.h>
#include <climits>
#include <cerrno>
#include <unistd.h>

#include "core/json.h"
#include "core/json_depth.h"

namespace brovi::json {

void Writer::newline() {
  out_.push_back('\n');
  // The indentation is depth_ × indent_ spaces, so at depth 2 with indent 1 it is two spaces after
  // the newline.
  out_.append(static_cast<size_t>(depth_ * indent_), ' ');
}

namespace {
// One level in: the file form nests at most as deep as the file is read back, compact text
// (replies) a few levels more.
void deeper(int& depth, int indent) {
  // The limit is checked before the increment, so depth_ never passes it: with a limit of N, the
  // (N+1)th open throws. A nonzero indent means the file form.
  if (depth >= (indent ? kFileDepth : kReplyDepth)) throw EncodeError("dữ liệu lồng quá sâu");
  depth++;
}
}  // namespace

void Writer::open(char c) {
  deeper(depth_, indent_);
  out_.push_back(c);
  // With first_ set, the container's first key or element gets no leading comma.
  first_ = true;
}

void Writer::close(char c) {
  // depth_ is lowered before the newline so the closing bracket lines up with the line that opened
  // it. A container with no members keeps first_ set and closes on the same line, as {} or [].
  depth_--;
  if (!first_ && indent_) newline();
  out_.push_back(c);
  // The container just closed counts as a member of its parent, so its next sibling gets a comma.
  first_ = false;
}

void Writer::key(std::string_view k) {
  if (!first_) out_.push_back(',');
  first_ = false;
  if (indent_) newline();
  // Keys go through string(), so they are escaped exactly as values are.
  string(k);
  if (indent_) out_.append(": ", 2);
  else out_.push_back(':');
}

void Writer::element() {
  if (!first_) out_.push_back(',');
  first_ = false;
  if (indent_) newline();
}

void Writer::integer(int64_t v) {
  // An int64 needs at most 20 characters including the sign, which fits in 24.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

void Writer::number(double v) {
  if (!std::isfinite(v)) throw EncodeError("số không hợp lệ (không hữu hạn)");
  char buf[40];
  double a = std::fabs(v);
  std::to_chars_result r;
  // Zero and magnitudes in [1e-6, 1e21) use fixed notation, for example 1.5e-6 → "0.0000015" and
  // 1e20 → 21 digits. Without a precision, to_chars writes the shortest text that reads back as
  // the same double.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // "1e-07" is written "1e-7", as JSON writers commonly do.
    size_t n = static_cast<size_t>(r.ptr - buf);
    // Only a two-digit negative exponent starting with 0 is shortened. For "1e-07", n is 5,
    // buf[1..3] is "e-0", the 7 moves over the 0 and the length becomes 4. Positive exponents keep
    // their form, as in "1e+21".
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      r.ptr--;
    }
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

namespace {
// 0: copy; 1: needs an escape; 2: start of a multi-byte sequence.
struct EscTable {
  uint8_t t[256];
  constexpr EscTable() : t() {
    for (int i = 0; i < 256; i++) t[i] = i < 0x20 ? 1 : (i >= 0x80 ? 2 : 0);
    t[static_cast<uint8_t>('"')] = 1;
    t[static_cast<uint8_t>('\\')] = 1;
    t[static_cast<uint8_t>('<')] = 1;
    t[static_cast<uint8_t>('>')] = 1;
    t[static_cast<uint8_t>('&')] = 1;
  }
};
constexpr EscTable kEsc;
const char kHex[] = "0123456789abcdef";

// Returns the length of a well-formed UTF-8 sequence at p and sets cp to its code point. It
// returns 0 for a byte that cannot start a sequence (0x80–0xC1 or 0xF5 and up), for too few bytes
// left, for a bad continuation byte, for an overlong form, for anything past U+10FFFF and for
// surrogates. A lone "\xc3" needs 2 bytes with 1 left, so it yields 0.
size_t utf8Len(const unsigned char* p, size_t left, char32_t& cp) {
  unsigned char c = p[0];
  size_t n;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (n > left) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

void Writer::string(std::string_view s) {
  out_.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // `run` marks where the pending stretch of plain bytes began. Each stretch is copied in one
  // append just before the next byte that needs handling.
  size_t n = s.size(), i = 0, run = 0;
  while (i < n) {
    uint8_t k = kEsc.t[p[i]];
    if (k == 0) { i++; continue; }
    out_.append(reinterpret_cast<const char*>(p + run), i - run);
    if (k == 2) {
      char32_t cp;
      size_t len = utf8Len(p + i, n - i, cp);
      if (len == 0) {
        out_.append("\\ufffd", 6);
        // Only the one offending byte is consumed, so the bytes after it are examined afresh.
        i++;
      } else if (cp == 0x2028 || cp == 0x2029) {
        out_.append(cp == 0x2028 ? "\\u2028" : "\\u2029", 6);
        i += len;
      } else {
        out_.append(reinterpret_cast<const char*>(p + i), len);
        i += len;
      }
    } else {
      unsigned char c = p[i];
      switch (c) {
        case '"': out_.append("\\\"", 2); break;
        case '\\': out_.append("\\\\", 2); break;
        case '\n': out_.append("\\n", 2); break;
        case '\r': out_.append("\\r", 2); break;
        case '\t': out_.append("\\t", 2); break;
        default: {
          char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(e, 6);
        }
      }
      i++;
    }
    run = i;
  }
  out_.append(reinterpret_cast<const char*>(p + run), n - run);
  out_.push_back('"');
}

void Writer::verbatim(std::string_view s, const std::shared_ptr<const std::string>& owner) {
  // Without a pieces list or an owner the text is copied into out_. Otherwise only its position
  // and span are recorded, and the shared_ptr keeps the owner's buffer alive.
  if (!pieces_ || !owner) {
    out_.append(s);
    return;
  }
  // Records read from one file and untouched since lie next to each other in its text with
  // the same separator the writer just wrote: one piece covers the whole run.
  if (!pieces_->empty()) {
    Piece& last = pieces_->back();
    std::string_view sep(out_.data() + last.at, out_.size() - last.at);
    const char* after = last.text.data() + last.text.size();
    // The run is merged when the new text has the same owner and starts exactly where the last
    // piece ended plus the bytes written since. Those bytes must match the separator in the
    // source, for example ",\n  ". Cutting out_ back to last.at drops that separator, since the
    // extended span already holds it.
    if (last.owner == owner && after + sep.size() == s.data() && std::string_view(after, sep.size()) == sep) {
      last.text = std::string_view(last.text.data(), last.text.size() + sep.size() + s.size());
      out_.resize(last.at);
      return;
    }
  }
  // `at` is the offset in out_ at which this piece's text belongs.
  pieces_->push_back({out_.size(), s, owner});
}

size_t Pieces::size() const {
  size_t n = out.size();
  for (const auto& r : refs) n += r.text.size();
  return n;
}

// Each piece's text is spliced in at its offset, between the stretches of `out` before and after
// it.
std::string Pieces::joined() const {
  std::string s;
  s.reserve(size());
  size_t at = 0;
  for (const auto& r : refs) {
    s.append(out, at, r.at - at);
    s.append(r.text);
    at = r.at;
  }
  s.append(out, at, std::string::npos);
  return s;
}

bool Pieces::writeTo(int fd, std::string* err) const {
  std::vector<iovec> iov;
  iov.reserve(refs.size() * 2 + 1);
  size_t at = 0;
  for (const auto& r : refs) {
    // Zero-length stretches and empty texts get no iovec entry.
    if (r.at > at) iov.push_back({const_cast<char*>(out.data() + at), r.at - at});
    if (!r.text.empty()) iov.push_back({const_cast<char*>(r.text.data()), r.text.size()});
    at = r.at;
  }
  if (out.size() > at) iov.push_back({const_cast<char*>(out.data() + at), out.size() - at});
  size_t i = 0;
  while (i < iov.size()) {
    // A single writev takes at most IOV_MAX entries, so long lists go out in batches.
    int n = static_cast<int>(std::min<size_t>(iov.size() - i, IOV_MAX));
    ssize_t w = ::writev(fd, iov.data() + i, n);
    if (w < 0) {
      // An interrupted call is retried with the same entries.
      if (errno == EINTR) continue;
      if (err) *err = std::strerror(errno);
      return false;
    }
    // Skip what was written, also part of a vector.
    size_t left = static_cast<size_t>(w);
    while (left > 0 && i < iov.size()) {
      if (left >= iov[i].iov_len) {
        left -= iov[i].iov_len;
        i++;
      } else {
        iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
        iov[i].iov_len -= left;
        left = 0;
      }
    }
  }
  return true;
}

void Writer::time(const Time& t) {
  out_.push_back('"');
  t.appendRFC3339(out_);
  out_.push_back('"');
}

void Writer::raw(std::string_view s) {
  if (!indent_) {
    // In compact mode the text is copied as it is and counts as one member.
    out_.append(s);
    first_ = false;
    return;
  }
  // The text is compact and canonical (written by compactRaw), so only the structure
  // outside strings needs new line breaks.
  bool inStr = false;
  size_t run = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (inStr) {
      // Inside a string a backslash skips the next character, so an escaped quote does not end the
      // string.
      if (c == '\\') i++;
      else if (c == '"') inStr = false;
      continue;
    }
    switch (c) {
      case '"': inStr = true; break;
      case '{': case '[':
        out_.append(s.data() + run, i + 1 - run);
        run = i + 1;
        // An empty {} or [] stays on one line and does not change the depth.
        if (i + 1 < s.size() && (s[i + 1] == '}' || s[i + 1] == ']')) {
          out_.push_back(s[i + 1]);
          i++;
          run = i + 1;
        } else {
          // This shares the writer's depth bound, so raw text too deep for the file throws
          // EncodeError here.
          deeper(depth_, indent_);
          newline();
        }
        break;
      case '}': case ']':
        // The text before the bracket is flushed first, then the bracket goes on its own line one
        // level out.
        out_.append(s.data() + run, i - run);
        depth_--;
        newline();
        out_.push_back(c);
        run = i + 1;
        break;
      case ',':
        out_.append(s.data() + run, i + 1 - run);
        newline();
        run = i + 1;
        break;
      case ':':
        out_.append(s.data() + run, i + 1 - run);
        out_.push_back(' ');
        run = i + 1;
        break;
      default: break;
    }
  }
  out_.append(s.data() + run, s.size() - run);
  first_ = false;
}

}  // namespace brovi::json
