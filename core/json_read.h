// The reading half of the codec (included by json.h). The parser stays behind `Value`, so
// record headers do not pull it in.
#pragma once

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace brovi::json {

// A non-owning callable reference (no allocation per call).
template <class Sig> class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
  FnRef(F& f) : obj_(&f), call_([](void* o, A... a) -> R { return (*static_cast<F*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

class Value {
 public:
  explicit Value(void* impl, bool root = false, int depth = 0) : impl_(impl), root_(root), depth_(depth) {}
  // Containers around this value (0 for the document's top value).
  int depth() const { return depth_; }
  // Where the parser stands in the text: this value's start before it is read, the next
  // token after it once it is read.
  const char* location();
  bool isNull();  // consumes the value when it is null
  bool getBool();
  int64_t getInt();
  double getDouble();
  void getString(std::string& out);
  void checkString();  // a string, read and checked but not kept
  Time getTime();
  RawJSON getRaw();
  template <class F> void elements(F&& f) { FnRef<void(Value&)> r(f); elementsImpl(r); }
  template <class F> void members(F&& f) { FnRef<void(std::string_view, Value&)> r(f); membersImpl(r); }

 private:
  void elementsImpl(FnRef<void(Value&)> f);
  void membersImpl(FnRef<void(std::string_view, Value&)> f);
  void* impl_;
  bool root_;  // the document's top object or array: known not to be null
  int depth_;
};

// A lean read checks every value and keeps only numbers, flags and times (texts and lists are
// checked and dropped): enough for the key of a lazily read record.
bool leanRead();
struct LeanReadScope {
  explicit LeanReadScope(bool on);
  ~LeanReadScope();
  bool prev;
};

// Finds the field of a key: the hint first, then an exact match, then one ignoring case.
int findKey(const std::string_view* keys, int n, std::string_view k, int hint);
[[noreturn]] void failField(std::string_view key, const DecodeError& e);

template <class T> void readValue(Value& v, T& out);

template <class T, size_t... I>
constexpr auto recordKeys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(T::fields()).key...};
}

template <class T, size_t I>
void readField(Value& v, T& r) {
  constexpr auto fld = std::get<I>(T::fields());
  readValue(v, r.*(fld.ptr));
}

template <class T, size_t... I>
constexpr auto recordReaders(std::index_sequence<I...>) {
  return std::array<void (*)(Value&, T&), sizeof...(I)>{&readField<T, I>...};
}

template <class T>
void readRecord(Value& v, T& r) {
  constexpr size_t N = std::tuple_size_v<decltype(T::fields())>;
  static constexpr auto keys = recordKeys<T>(std::make_index_sequence<N>{});
  static constexpr auto readers = recordReaders<T>(std::make_index_sequence<N>{});
  int hint = 0;
  auto onMember = [&](std::string_view k, Value& val) {
    int i = findKey(keys.data(), static_cast<int>(N), k, hint);
    if (i < 0) return;  // unknown keys are skipped
    hint = i + 1;
    try {
      readers[static_cast<size_t>(i)](val, r);
    } catch (const DecodeError& e) {
      failField(keys[static_cast<size_t>(i)], e);
    }
  };
  v.members(onMember);
}

template <class K>
K parseMapKey(std::string_view k) {
  if constexpr (std::is_same_v<K, std::string>) {
    return std::string(k);
  } else {
    K out{};
    auto r = std::from_chars(k.data(), k.data() + k.size(), out);
    if (r.ec != std::errc() || r.ptr != k.data() + k.size()) throw DecodeError("khóa không phải số: " + std::string(k));
    return out;
  }
}

template <class T>
void readValue(Value& v, T& out) {
  if constexpr (is_optional<T>::value) {
    if (v.isNull()) { out.reset(); return; }
    out.emplace();
    readValue(v, *out);
  } else if constexpr (is_lazy<T>::value) {
    readLazy(v, out);
  } else if constexpr (std::is_same_v<T, RawJSON>) {
    out = v.getRaw();  // null stays "null"-free: getRaw gives empty text
  } else if (v.isNull()) {
    if constexpr (is_list<T>::value) out.setNull();
    else if constexpr (is_vector<T>::value || is_map<T>::value) out.clear();
    return;  // null means absent
  } else if constexpr (std::is_same_v<T, bool>) {
    out = v.getBool();
  } else if constexpr (std::is_integral_v<T>) {
    int64_t x = v.getInt();
    if constexpr (!std::is_same_v<T, int64_t>) {
      if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max())
        throw DecodeError("số nguyên quá lớn");
    }
    out = static_cast<T>(x);
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(v.getDouble());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (leanRead()) v.checkString();
    else v.getString(out);
  } else if constexpr (std::is_same_v<T, Time>) {
    out = v.getTime();
  } else if constexpr (is_list<T>::value || is_vector<T>::value) {
    if constexpr (is_list<T>::value) out.setEmpty();
    else out.clear();
    if (leanRead()) {
      auto onElement = [&](Value& e) {
        typename T::value_type x{};
        readValue(e, x);
      };
      v.elements(onElement);
      return;
    }
    auto onElement = [&](Value& e) {
      out.emplace_back();
      readValue(e, out.back());
    };
    v.elements(onElement);
  } else if constexpr (is_map<T>::value) {
    out.clear();
    auto onMember = [&](std::string_view k, Value& e) {
      readValue(e, out[parseMapKey<typename T::key_type>(k)]);
    };
    v.members(onMember);
  } else if constexpr (Record<T>) {
    readRecord(v, out);
  } else if constexpr (requires(Value& vv, T& oo) { readJSONValue(vv, oo); }) {
    readJSONValue(v, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// Runs `fn(Value&)` on the document of `text`. Gives false when the text must first be
// repaired (invalid UTF-8, a lone surrogate escape); throws DecodeError on other faults.
// `oneValue`: text after the first value is ignored (a request body), else it is an error.
// `capacity`: bytes readable from text.data() (0 when unknown); with enough room for the
// parser's padding the text is not copied.
bool parseDocument(std::string_view text, FnRef<void(Value&)> fn, bool oneValue, size_t capacity);
// Padding the parser needs after the text.
constexpr size_t kParsePadding = 64;

// Request bodies carry browsers' times, which are taken to local time; files keep the zone
// offset each time was written with.
struct LocalTimesScope {
  explicit LocalTimesScope(bool on);
  ~LocalTimesScope();
  bool prev;
};

template <class T>
void decodeWith(std::string_view text, T& out, bool oneValue, size_t capacity = 0) {
  LocalTimesScope scope(oneValue);
  auto fn = [&](Value& v) { readValue(v, out); };
  if (parseDocument(text, fn, oneValue, capacity)) return;
  out = T{};
  std::string fixed = repairText(text);
  if (!parseDocument(fixed, fn, oneValue, 0)) throw DecodeError("văn bản không phải UTF-8 hợp lệ");
}

template <class T>
void decode(std::string_view text, T& out) { decodeWith(text, out, false); }
// Reads a large text where it lies; its buffer gets the parser's padding.
template <class T>
void decodeInPlace(std::string& text, T& out) {
  size_t n = text.size();
  text.resize(n + kParsePadding);
  text.resize(n);
  decodeWith(std::string_view(text), out, false, text.capacity());
}
// A request body: the first JSON value counts.
template <class T>
void decodeBody(std::string_view text, T& out) { decodeWith(text, out, true); }

}  // namespace brovi::json
