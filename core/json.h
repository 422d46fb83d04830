// The JSON codec of the shop's files and replies.
//
// A record lists its fields once, in file order, with `fields()`:
//
//   struct Role {
//     std::string id, name;
//     std::vector<std::string> perms;
//     bool system = false;
//     static constexpr auto fields() {
//       return std::tuple{F("id", &Role::id), F("name", &Role::name),
//                         F("perms", &Role::perms), F("system", &Role::system)};
//     }
//   };
//
// F() is always written; O() is left out when empty (false, 0, "", empty list or map,
// absent optional). Times are written even under O(). The same list drives the reader.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/time.h"

namespace brovi {

// An owned JSON value kept as compact text in its original key order; written back
// re-indented. Empty text means absent (written as null).
struct RawJSON {
  std::string text;
  bool empty() const { return text.empty() || text == "null"; }
  bool operator==(const RawJSON&) const = default;
};

// A list field. Like the lists of the program's earlier versions, a list that was never
// set is null (written as null), which `normalize` tells apart from an empty list; a list
// read as [] stays an empty list.
template <class T>
class List : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  using std::vector<T>::operator=;
  List() = default;
  List(const std::vector<T>& v) : std::vector<T>(v), null_(false) {}
  List(std::vector<T>&& v) : std::vector<T>(std::move(v)), null_(false) {}
  // Never set, or read as null, and still empty.
  bool isNull() const { return null_ && this->empty(); }
  void setNull() { this->clear(); null_ = true; }
  // An empty list that is written as [].
  void setEmpty() { this->clear(); null_ = false; }
  static List none() { List l; l.null_ = false; return l; }
  bool operator==(const List& o) const { return static_cast<const std::vector<T>&>(*this) == o; }

 private:
  bool null_ = true;
};

// Where a record lies in a text the program keeps: the file it was read from, or the text
// it was last written as. `depth` is the nesting depth the text was written for.
struct TextSpan {
  std::shared_ptr<const std::string> buf;
  uint32_t off = 0, len = 0;
  int depth = -1;
  bool valid() const { return buf != nullptr; }
  std::string_view view() const { return std::string_view(*buf).substr(off, len); }
};

template <class T> class Lazy;

namespace json {

enum : uint8_t { kAlways = 0, kOmitEmpty = 1 };

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*ptr;
  uint8_t opt;
  using Class = C;
  using Member = M;
};

}  // namespace json

template <class C, class M>
constexpr json::Field<C, M> F(std::string_view key, M C::*ptr) {
  return {key, ptr, json::kAlways};
}
template <class C, class M>
constexpr json::Field<C, M> O(std::string_view key, M C::*ptr) {
  return {key, ptr, json::kOmitEmpty};
}

namespace json {

template <class T>
concept Record = requires { T::fields(); };

template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_lazy : std::false_type {};
template <class T> struct is_lazy<Lazy<T>> : std::true_type {};
template <class T> struct is_list : std::false_type {};
template <class T> struct is_list<List<T>> : std::true_type {};
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_map : std::false_type {};
template <class K, class V, class C, class A> struct is_map<std::map<K, V, C, A>> : std::true_type {};

// A failed decode: the text says what was wrong, in the shop's language.
struct DecodeError : std::runtime_error {
  std::string reason, path;  // path: "settings.paper", "items[3].name"
  explicit DecodeError(std::string why, std::string at = {})
      : std::runtime_error(at.empty() ? why : at + ": " + why), reason(std::move(why)), path(std::move(at)) {}
};
// A value JSON cannot express (a number that is not finite).
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------- writing ----------

class Writer {
 public:
  // indent 0: compact; 1: one blank per level, one member or element a line.
  Writer(std::string& out, int indent, int depth = 0) : out_(out), indent_(indent), depth_(depth) {}

  void null() { out_.append("null", 4); }
  void boolean(bool b) { b ? out_.append("true", 4) : out_.append("false", 5); }
  void integer(int64_t v);
  void number(double v);  // throws EncodeError when not finite
  void string(std::string_view s);
  void time(const Time& t);
  void raw(std::string_view compact);  // a RawJSON text, re-indented

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view k);   // before a member's value
  void element();                 // before an array element
  // Appends text that is already encoded for this depth (a kept record). With a piece list
  // the text is referenced, not copied; `owner` keeps it alive.
  void verbatim(std::string_view s, const std::shared_ptr<const std::string>& owner = nullptr);
  // Kept texts are referenced in `pieces` instead of copied into the output.
  struct Piece {
    size_t at;  // position in the output where the text goes
    std::string_view text;
    std::shared_ptr<const std::string> owner;
  };
  void referencePieces(std::vector<Piece>* pieces) { pieces_ = pieces; }
  int depth() const { return depth_; }
  int indent() const { return indent_; }
  std::string& out() { return out_; }

 private:
  void open(char c);
  void close(char c);
  void newline();
  std::string& out_;
  int indent_;
  int depth_ = 0;
  bool first_ = true;  // no member written yet at this depth
  std::vector<Piece>* pieces_ = nullptr;
};

template <class T> void writeValue(Writer& w, const T& v);

template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return !v;
  else if constexpr (std::is_arithmetic_v<T>) return v == 0;
  else if constexpr (std::is_same_v<T, std::string>) return v.empty();
  else if constexpr (std::is_same_v<T, Time>) return false;  // times are always written
  else if constexpr (std::is_same_v<T, RawJSON>) return v.text.empty();
  else if constexpr (is_optional<T>::value) return !v.has_value();
  else if constexpr (is_list<T>::value || is_vector<T>::value || is_map<T>::value) return v.empty();
  else return false;
}

template <class T>
void writeRecord(Writer& w, const T& r) {
  w.beginObject();
  std::apply([&](const auto&... f) {
    auto one = [&](const auto& fld) {
      const auto& m = r.*(fld.ptr);
      if (fld.opt == kOmitEmpty && isEmptyValue(m)) return;
      w.key(fld.key);
      writeValue(w, m);
    };
    (one(f), ...);
  }, T::fields());
  w.endObject();
}

template <class K>
std::string mapKey(const K& k) {
  if constexpr (std::is_same_v<K, std::string>) return k;
  else return std::to_string(k);
}

template <class T>
void writeValue(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) w.boolean(v);
  else if constexpr (std::is_integral_v<T>) w.integer(static_cast<int64_t>(v));
  else if constexpr (std::is_floating_point_v<T>) w.number(static_cast<double>(v));
  else if constexpr (std::is_convertible_v<const T&, std::string_view>) w.string(std::string_view(v));
  else if constexpr (std::is_same_v<T, Time>) w.time(v);
  else if constexpr (std::is_same_v<T, RawJSON>) {
    if (v.text.empty()) w.null(); else w.raw(v.text);
  } else if constexpr (is_optional<T>::value) {
    if (!v) w.null(); else writeValue(w, *v);
  } else if constexpr (is_list<T>::value) {
    if (v.isNull()) { w.null(); return; }
    w.beginArray();
    for (const auto& e : v) { w.element(); writeValue(w, e); }
    w.endArray();
  } else if constexpr (is_vector<T>::value) {
    w.beginArray();
    for (const auto& e : v) { w.element(); writeValue(w, e); }
    w.endArray();
  } else if constexpr (is_map<T>::value) {
    // std::map keeps string keys in byte order; integer keys are written as decimal texts
    // and sorted as texts, as JSON readers expect sorted keys.
    w.beginObject();
    if constexpr (std::is_same_v<typename T::key_type, std::string>) {
      for (const auto& [k, e] : v) { w.key(k); writeValue(w, e); }
    } else {
      std::map<std::string, const typename T::mapped_type*> sorted;
      for (const auto& [k, e] : v) sorted.emplace(mapKey(k), &e);
      for (const auto& [k, e] : sorted) { w.key(k); writeValue(w, *e); }
    }
    w.endObject();
  } else if constexpr (is_lazy<T>::value) {
    writeLazy(w, v);
  } else if constexpr (Record<T>) writeRecord(w, v);
  else if constexpr (requires(Writer& ww, const T& vv) { writeJSONValue(ww, vv); }) writeJSONValue(w, v);
  else static_assert(sizeof(T) == 0, "no JSON form for this type");
}

// A text made of the writer's output with kept record texts referenced in between.
struct Pieces {
  std::string out;
  std::vector<Writer::Piece> refs;
  size_t size() const;
  std::string joined() const;
  // Writes everything to a file descriptor; false with `err` on failure.
  bool writeTo(int fd, std::string* err) const;
};

// The file form: one blank per level, no final line break.
template <class T>
std::string encodeFile(const T& v) {
  std::string out;
  Writer w(out, 1);
  writeValue(w, v);
  return out;
}
// The reply form: compact, ending in a line break.
template <class T>
std::string encodeReply(const T& v) {
  std::string out;
  Writer w(out, 0);
  writeValue(w, v);
  out.push_back('\n');
  return out;
}
template <class T>
std::string encodeCompact(const T& v) {
  std::string out;
  Writer w(out, 0);
  writeValue(w, v);
  return out;
}

// ---------- reading ----------

// One JSON value handed to a reader; wraps the parser's value so this header stays free of it.
class Value;

// Reads `text` into `out` (which should be freshly constructed). Invalid UTF-8 and lone
// surrogate escapes are replaced by U+FFFD and the text read again before it counts as
// damaged. Throws DecodeError.
template <class T> void decode(std::string_view text, T& out);

// Canonical compact text of any JSON text (key order kept), or DecodeError.
std::string compactRaw(std::string_view text);
// The text with invalid UTF-8 and lone surrogate escapes replaced by U+FFFD.
std::string repairText(std::string_view text);

}  // namespace json
}  // namespace brovi

#include "core/json_read.h"
#include "core/lazy.h"
