/*
 * Implements the reading half of the codec on simdjson's on-demand parser. parseDocument bounds
 * nesting by a body's or a file's depth, sets up a parser and a padded buffer, and hands the top
 * object or array to a callback as a Value. Value's methods take typed scalars, walk arrays and
 * objects while adding the field path to errors, or write a subtree back as canonical compact text
 * through writeCanonical. Thread-local flags (local times, lean reads, nesting bound, lazy source)
 * are set by scopes that restore the previous value, so nested reads on one thread see the
 * innermost setting. Invalid UTF-8 and lone surrogate escapes end the parse as NeedsRepair, which
 * parseDocument turns into false so the caller can run repairText and parse once more.
 */
#include <simdjson.h>

#include <memory>

#include "core/json.h"
#include "core/json_depth.h"
#include "core/text.h"

namespace od = simdjson::ondemand;

namespace brovi::json {

namespace {

// Read by getTime and set only through LocalTimesScope.
thread_local bool tlsLocalTimes = false;
// The nesting bound of the document being read: a body's or a file's.
thread_local int tlsMaxDepth = kFileDepth;

// Restores the previous bound on exit, so a parse nested inside another read leaves the outer
// bound as it was.
struct MaxDepthScope {
  explicit MaxDepthScope(int max) : prev(tlsMaxDepth) { tlsMaxDepth = max; }
  ~MaxDepthScope() { tlsMaxDepth = prev; }
  int prev;
};

// A container that opens level `depth` + 1.
void checkDepth(int depth) {
  // The top value is at depth 0 and opens level 1; with kBodyDepth 64 a container at depth 63
  // still opens level 64, and one at depth 64 throws.
  if (depth >= tlsMaxDepth) throw DecodeError("dữ liệu lồng quá sâu");
}

// Thrown inside a parse when the text must be repaired and read again.
struct NeedsRepair {};

// These two codes mean the text may still be read once repaired, so they lead to a retry rather
// than an error.
bool repairable(simdjson::error_code e) { return e == simdjson::UTF8_ERROR || e == simdjson::STRING_ERROR; }

[[noreturn]] void fail(simdjson::error_code e, const char* what) {
  if (repairable(e)) throw NeedsRepair{};
  if (e == simdjson::INCORRECT_TYPE || e == simdjson::NUMBER_ERROR) throw DecodeError(what);
  if (e == simdjson::NUMBER_OUT_OF_RANGE) throw DecodeError("số vượt giới hạn");
  throw DecodeError(std::string("JSON không hợp lệ (") + simdjson::error_message(e) + ")");
}

// Value holds the parser's value as void*, which keeps simdjson out of the header.
od::value& impl(void* p) { return *static_cast<od::value*>(p); }

// Writes the value as canonical compact JSON: our string escaping, numbers as written.
// `depth`: containers around the value in the document.
void writeCanonical(od::value& v, Writer& w, int depth) {
  od::json_type t;
  if (auto e = v.type().get(t)) fail(e, "JSON không hợp lệ");
  // Only containers add a level, so scalars are never checked against the bound.
  if (t == od::json_type::object || t == od::json_type::array) checkDepth(depth);
  switch (t) {
    case od::json_type::object: {
      od::object obj;
      if (auto e = v.get_object().get(obj)) fail(e, "cần đối tượng");
      w.beginObject();
      // Keys are unescaped and then escaped again by the Writer, so the output always uses the
      // writer's escaping.
      for (auto f : obj) {
        od::field fld;
        if (auto e = std::move(f).get(fld)) fail(e, "JSON không hợp lệ");
        std::string_view k;
        if (auto e = fld.unescaped_key().get(k)) fail(e, "khóa không hợp lệ");
        w.key(k);
        writeCanonical(fld.value(), w, depth + 1);
      }
      w.endObject();
      break;
    }
    case od::json_type::array: {
      od::array arr;
      if (auto e = v.get_array().get(arr)) fail(e, "cần danh sách");
      w.beginArray();
      for (auto el : arr) {
        od::value ev;
        if (auto e = el.get(ev)) fail(e, "JSON không hợp lệ");
        w.element();
        writeCanonical(ev, w, depth + 1);
      }
      w.endArray();
      break;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) fail(e, "cần chuỗi");
      w.string(s);
      break;
    }
    case od::json_type::number: {
      // The raw token can carry the whitespace that follows it, e.g. "12 " before a comma, which
      // is trimmed to "12".
      std::string_view tok = v.raw_json_token();
      while (!tok.empty() && (tok.back() == ' ' || tok.back() == '\n' || tok.back() == '\r' || tok.back() == '\t'))
        tok.remove_suffix(1);
      double d;
      // The number is only checked here; the token is what gets written, so "1.50" stays "1.50"
      // rather than becoming 1.5.
      if (auto e = v.get_double().get(d)) fail(e, "số không hợp lệ");
      w.verbatim(tok);
      break;
    }
    case od::json_type::boolean: {
      bool b;
      if (auto e = v.get_bool().get(b)) fail(e, "cần giá trị đúng/sai");
      w.boolean(b);
      break;
    }
    case od::json_type::null: {
      bool n;
      if (auto e = v.is_null().get(n)) fail(e, "JSON không hợp lệ");
      w.null();
      break;
    }
  }
}

}  // namespace

LocalTimesScope::LocalTimesScope(bool on) : prev(tlsLocalTimes) { tlsLocalTimes = on; }
LocalTimesScope::~LocalTimesScope() { tlsLocalTimes = prev; }

bool Value::isNull() {
  // A root value is known to be an object or array, so the parser is not asked; for any other
  // value is_null consumes it when it is null.
  if (root_) return false;
  bool n = false;
  if (auto e = impl(impl_).is_null().get(n)) fail(e, "JSON không hợp lệ");
  return n;
}

const char* Value::location() {
  const char* p = nullptr;
  if (impl(impl_).current_location().get(p)) return nullptr;
  return p;
}

// Tells whether `t` has the indent-1 layout for `depth`; at depth 1, "{\n  \"a\": 1\n }" fits:
// exactly two blanks open the first member, and the closing bracket follows a line break and one
// blank.
bool keptLayoutFits(std::string_view t, int depth) {
  if (t == "{}" || t == "[]") return true;
  if (t.size() < 4 || (t[0] != '{' && t[0] != '[')) return false;
  size_t inner = static_cast<size_t>(depth) + 1;
  if (t.size() < inner + 3 || t[1] != '\n') return false;
  for (size_t i = 2; i < 2 + inner; i++)
    if (t[i] != ' ') return false;
  if (t[2 + inner] == ' ') return false;
  // The closing bracket stands on a line of its own at the record's depth.
  size_t close = t.size() - 1;
  if (close < static_cast<size_t>(depth) + 1 || t[close - static_cast<size_t>(depth) - 1] != '\n') return false;
  for (size_t i = close - static_cast<size_t>(depth); i < close; i++)
    if (t[i] != ' ') return false;
  return true;
}

thread_local LazySource* tlsLazySource = nullptr;
LazySource* currentLazySource() { return tlsLazySource; }
LazySourceScope::LazySourceScope(LazySource* src) : prev_(tlsLazySource) { tlsLazySource = src; }
LazySourceScope::~LazySourceScope() { tlsLazySource = prev_; }

bool Value::getBool() {
  bool b;
  if (auto e = impl(impl_).get_bool().get(b)) fail(e, "cần giá trị đúng/sai");
  return b;
}

int64_t Value::getInt() {
  int64_t x;
  if (auto e = impl(impl_).get_int64().get(x)) fail(e, "cần số nguyên");
  return x;
}

double Value::getDouble() {
  double d;
  if (auto e = impl(impl_).get_double().get(d)) fail(e, "cần số");
  return d;
}

void Value::getString(std::string& out) {
  std::string_view s;
  if (auto e = impl(impl_).get_string().get(s)) fail(e, "cần chuỗi");
  // The view points into the parser's string buffer, which later strings reuse, so the text is
  // copied out.
  out.assign(s.data(), s.size());
}

namespace {
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool hex4(const char* p, unsigned& v) {
  v = 0;
  for (int i = 0; i < 4; i++) {
    int h = hexVal(p[i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<unsigned>(h);
  }
  return true;
}
// Checks the escapes of a string token (p: after its opening quote) without unescaping it.
// The parser's own unescaping would copy every text into its string buffer, which on a
// large file grows by the size of all its texts.
void checkRawString(const char* p) {
  // Stops at the first unescaped quote; escaped quotes are skipped two bytes at a time, so they
  // never end the scan.
  for (;;) {
    char c = *p;
    if (c == '"') return;
    if (c != '\\') { p++; continue; }
    char e = p[1];
    if (e == 'u') {
      unsigned v;
      if (!hex4(p + 2, v)) throw DecodeError("chuỗi có mã thoát sai");
      p += 6;
      if (v >= 0xDC00 && v <= 0xDFFF) throw NeedsRepair{};
      if (v >= 0xD800 && v <= 0xDBFF) {
        unsigned lo;
        if (p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, lo) || lo < 0xDC00 || lo > 0xDFFF) throw NeedsRepair{};
        p += 6;
      }
      continue;
    }
    if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
      throw DecodeError("chuỗi có mã thoát sai");
    p += 2;
  }
}
}  // namespace

void Value::checkString() {
  od::raw_json_string raw;
  if (auto e = impl(impl_).get_raw_json_string().get(raw)) fail(e, "cần chuỗi");
  checkRawString(raw.raw());  // UTF-8 was checked with the whole text
}

thread_local bool tlsLean = false;
bool leanRead() { return tlsLean; }
LeanReadScope::LeanReadScope(bool on) : prev(tlsLean) { tlsLean = on; }
LeanReadScope::~LeanReadScope() { tlsLean = prev; }

Time Value::getTime() {
  std::string_view s;
  if (auto e = impl(impl_).get_string().get(s)) fail(e, "cần thời điểm dạng chuỗi");
  auto t = Time::parse(s);
  if (!t) throw DecodeError("thời điểm không hợp lệ: " + std::string(s.substr(0, 40)));
  // Times become local only inside a LocalTimesScope(true), i.e. request bodies.
  return tlsLocalTimes ? t->local() : *t;
}

RawJSON Value::getRaw() {
  // Null gives empty text, which writeValue writes back as null.
  if (isNull()) return {};
  RawJSON r;
  Writer w(r.text, 0);
  writeCanonical(impl(impl_), w, depth_);
  return r;
}

void Value::elementsImpl(FnRef<void(Value&)> f) {
  checkDepth(depth_);
  od::array arr;
  if (auto e = impl(impl_).get_array().get(arr)) fail(e, "cần danh sách");
  size_t i = 0;
  for (auto el : arr) {
    od::value ev;
    if (auto e = el.get(ev)) fail(e, "JSON không hợp lệ");
    // Elements sit one level deeper, so the depth check follows the real nesting.
    Value w(&ev, false, depth_ + 1);
    try {
      f(w);
    } catch (const DecodeError& err) {
      // Prefixes the index: an error at "name" inside element 3 becomes "[3].name".
      failField("[" + std::to_string(i) + "]", err);
    }
    i++;
  }
}

void Value::membersImpl(FnRef<void(std::string_view, Value&)> f) {
  checkDepth(depth_);
  od::object obj;
  if (auto e = impl(impl_).get_object().get(obj)) fail(e, "cần đối tượng");
  for (auto m : obj) {
    od::field fld;
    if (auto e = std::move(m).get(fld)) fail(e, "JSON không hợp lệ");
    std::string_view k;
    const char* raw = fld.key().raw();
    const char* q = raw;
    while (*q != '"' && *q != '\\') q++;
    if (*q == '"') {
      k = std::string_view(raw, static_cast<size_t>(q - raw));  // a key without escapes, as it stands
    } else if (auto e = fld.unescaped_key().get(k)) {
      fail(e, "khóa không hợp lệ");
    }
    Value w(&fld.value(), false, depth_ + 1);
    // Errors are not wrapped here; readRecord adds the key of the field that failed.
    f(k, w);
  }
}

// Equal-length ASCII keys compare byte by byte, with case ignored only for letters: "Name" matches
// "name", but '@' (0x40) and '`' (0x60) differ only in bit 0x20 and still do not match. Other keys
// go to text::equalFold.
static bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return text::equalFold(a, b);
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 0x80 || y >= 0x80) return text::equalFold(a, b);
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

int findKey(const std::string_view* keys, int n, std::string_view k, int hint) {
  // readRecord passes the index after the last match, so fields written in declared order match on
  // the first try.
  if (hint < n && keys[hint] == k) return hint;
  for (int i = 0; i < n; i++)
    if (keys[i] == k) return i;
  for (int i = 0; i < n; i++)
    if (asciiEqualFold(keys[i], k)) return i;
  return -1;
}

void failField(std::string_view key, const DecodeError& e) {
  std::string at(key);
  // Joins paths: key "items" with path "[3].name" gives "items[3].name"; key "[3]" with path
  // "name" gives "[3].name".
  if (!e.path.empty()) at += (e.path[0] == '[' ? "" : ".") + e.path;
  throw DecodeError(e.reason, at);
}

bool parseDocument(std::string_view text, FnRef<void(Value&)> fn, bool body, size_t capacity) {
  MaxDepthScope bound(body ? kBodyDepth : kFileDepth);
  // Large documents get a parser of their own, freed afterwards, so its buffers do not stay.
  thread_local od::parser small;
  std::unique_ptr<od::parser> big;
  od::parser* parser = &small;
  // The 1 MiB bound decides between the thread's reused parser and one freed on return.
  if (text.size() > (1u << 20)) {
    big = std::make_unique<od::parser>();
    parser = big.get();
  }
  // Text whose buffer already has the parser's padding is read where it lies.
  simdjson::padded_string copy;
  simdjson::padded_string_view padded;
  // The view is only used when the buffer holds the padding past the text; otherwise the text is
  // copied into a padded string.
  if (capacity >= text.size() + simdjson::SIMDJSON_PADDING) {
    padded = simdjson::padded_string_view(text.data(), text.size(), capacity);
  } else {
    copy = simdjson::padded_string(text);
    padded = copy;
  }
  try {
    od::document doc;
    if (auto e = parser->iterate(padded).get(doc)) fail(e, "JSON không hợp lệ");
    od::json_type t;
    if (auto e = doc.type().get(t)) fail(e, "JSON không hợp lệ");
    // A file that is just null succeeds without calling fn, so the output keeps its freshly
    // constructed state.
    if (t == od::json_type::null) {
      if (body) throw DecodeError("cần đối tượng JSON");  // a body that asks nothing is a fault
      bool n = false;
      if (auto e = doc.is_null().get(n)) fail(e, "JSON không hợp lệ");
      if (!n) throw DecodeError("JSON không hợp lệ");  // a word that only begins like null
    } else if (t == od::json_type::object || t == od::json_type::array) {
      od::value v;
      if (auto e = doc.get_value().get(v)) fail(e, "JSON không hợp lệ");
      Value w(&v, true);
      fn(w);
    } else {
      throw DecodeError("cần đối tượng JSON");
    }
    // Once fn returns, the parser must stand at the end of the text; anything left over is an
    // error.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) throw DecodeError("còn dữ liệu thừa sau giá trị JSON");
  } catch (const NeedsRepair&) {
    return false;
  }
  return true;
}

std::string repairText(std::string_view text) {
  // Bytes are fixed first, then escapes, so the escape scan runs over valid UTF-8.
  std::string fixed = text::fixUtf8(text);
  // Lone surrogate escapes inside strings become \ufffd.
  std::string out;
  out.reserve(fixed.size());
  auto hexAt = [&](size_t i, unsigned& v) {
    if (i + 4 > fixed.size()) return false;
    v = 0;
    for (size_t k = i; k < i + 4; k++) {
      char c = fixed[k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  bool inStr = false;
  for (size_t i = 0; i < fixed.size(); i++) {
    char c = fixed[i];
    if (!inStr) {
      if (c == '"') inStr = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') { inStr = false; out.push_back(c); continue; }
    if (c != '\\' || i + 1 >= fixed.size()) { out.push_back(c); continue; }
    if (fixed[i + 1] != 'u') { out.push_back(c); out.push_back(fixed[i + 1]); i++; continue; }
    unsigned hi;
    // With bad hex only the backslash is copied here; the following bytes are copied one by one on
    // later turns and the parser reports them.
    if (!hexAt(i + 2, hi)) { out.push_back(c); continue; }
    if (hi >= 0xD800 && hi <= 0xDBFF) {
      unsigned lo;
      if (i + 7 < fixed.size() && fixed[i + 6] == '\\' && fixed[i + 7] == 'u' && hexAt(i + 8, lo) && lo >= 0xDC00 &&
          lo <= 0xDFFF) {
        out.append(fixed, i, 12);
        i += 11;
        continue;
      }
      out.append("\\ufffd");
      i += 5;
      continue;
    }
    if (hi >= 0xDC00 && hi <= 0xDFFF) {
      out.append("\\ufffd");
      i += 5;
      continue;
    }
    out.append(fixed, i, 6);
    i += 5;
  }
  return out;
}

std::string compactRaw(std::string_view text) {
  RawJSON r;
  auto fn = [&](Value& v) { r = v.getRaw(); };
  // Reads the text with a file's rules (a file's nesting bound, null allowed), then tries once
  // more after repair.
  if (!parseDocument(text, fn, false, 0)) {
    std::string fixed = repairText(text);
    if (!parseDocument(fixed, fn, false, 0)) throw DecodeError("văn bản không phải UTF-8 hợp lệ");
  }
  return r.text;
}

}  // namespace brovi::json
