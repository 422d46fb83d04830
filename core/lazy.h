// Records read lazily from the shop's file: paid invoices, stock moves and cancelled items.
// A large shop has hundreds of thousands of them, they hardly change once written, and most
// requests need only a few. Each keeps the text it was read as (or last written as), a small
// key of the fields that lists scan (id, time, total), and its full value only once asked for.
// A save writes the kept text again instead of encoding the record anew.
//
// The record type gives `struct Key` and `static Key keyOf(const T&)`; a key holds only
// numbers, flags and times of the record's top level, since a file's records are read for
// their key without their texts and lists.
#pragma once

#include <atomic>
#include <memory>

namespace brovi {

namespace json {
// While a shop file is read, where its text lies (so records can keep their span of it).
struct LazySource {
  std::shared_ptr<const std::string> buf;
  const char* base = nullptr;
};
// The source of the file being read on this thread, or null.
LazySource* currentLazySource();
class LazySourceScope {
 public:
  explicit LazySourceScope(LazySource* src);
  ~LazySourceScope();

 private:
  LazySource* prev_;
};
}  // namespace json

template <class T>
class Lazy {
 public:
  using Key = typename T::Key;

  Lazy() : val_(std::make_shared<T>()), key_(T::keyOf(*val_)) {}
  Lazy(T v) : val_(std::make_shared<T>(std::move(v))), key_(T::keyOf(*val_)) {}
  Lazy(const Lazy&) = default;
  Lazy(Lazy&&) noexcept = default;
  Lazy& operator=(const Lazy& o) {
    if (this == &o) return *this;
    changed();
    val_ = o.val_;
    text_ = o.text_;
    key_ = o.key_;
    keyStale_ = o.keyStale_;
    return *this;
  }
  Lazy& operator=(Lazy&& o) noexcept {
    changed();
    val_ = std::move(o.val_);
    text_ = std::move(o.text_);
    key_ = std::move(o.key_);
    keyStale_ = o.keyStale_;
    return *this;
  }
  ~Lazy() {
    if (val_ || text_.valid()) changed();  // a moved-from record is nobody's loss
  }

  // Raised whenever a record of this type is changed, overwritten or dropped, but never when
  // one is added or moved: while it stands still, a list of these records has only grown, and
  // the save looks at its new records alone.
  static uint64_t changes() { return changes_.load(std::memory_order_relaxed); }

  // The record; read from its kept text the first time.
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const T& value() const {
    if (!val_) {
      auto v = std::make_shared<T>();
      json::decode(text_.view(), *v);  // the text was read once already, so it decodes
      val_ = std::move(v);
    }
    return *val_;
  }
  // The record to change; the kept text no longer stands for it.
  T& edit() {
    changed();
    value();
    if (val_.use_count() > 1) val_ = std::make_shared<T>(*val_);
    text_ = TextSpan{};
    keyStale_ = true;
    return *val_;
  }
  // The fields lists scan, without reading the whole record.
  const Key& key() const {
    if (keyStale_) {
      key_ = T::keyOf(value());
      keyStale_ = false;
    }
    return key_;
  }
  bool isRead() const { return val_ != nullptr; }
  // Lets go of the read record while the kept text still stands for it.
  void forget() const {
    if (text_.valid() && !keyStale_) val_.reset();
  }

  // For the codec.
  const TextSpan& keptText() const { return text_; }
  void keepText(TextSpan t) const { text_ = std::move(t); }
  void setFromFile(TextSpan t, Key k) {
    changed();
    text_ = std::move(t);
    key_ = std::move(k);
    keyStale_ = false;
    val_.reset();
  }

 private:
  static void changed() { changes_.fetch_add(1, std::memory_order_relaxed); }
  static inline std::atomic<uint64_t> changes_{0};
  mutable std::shared_ptr<T> val_;
  mutable TextSpan text_;
  mutable Key key_{};
  mutable bool keyStale_ = false;
};

namespace json {

// Whether a record's text is laid out as the file writer lays it out at `depth`.
bool keptLayoutFits(std::string_view text, int depth);

template <class T>
void writeLazy(Writer& w, const Lazy<T>& v) {
  if (!w.indent()) return writeValue(w, v.value());
  const TextSpan& kept = v.keptText();
  if (kept.valid() && kept.depth == w.depth()) return w.verbatim(kept.view(), kept.buf);
  auto text = std::make_shared<std::string>();
  Writer sub(*text, w.indent(), w.depth());
  writeValue(sub, v.value());
  w.verbatim(*text, text);
  v.keepText(TextSpan{text, 0, static_cast<uint32_t>(text->size()), w.depth()});
}

template <class T>
void readLazy(Value& v, Lazy<T>& out) {
  LazySource* src = currentLazySource();
  if (!src) {
    T val;
    readValue(v, val);
    out = Lazy<T>(std::move(val));
    return;
  }
  // Read the record once to check it and take its key (numbers and times only); keep only
  // its text.
  const char* start = v.location();
  T val;
  {
    LeanReadScope lean(true);
    readValue(v, val);
  }
  const char* end = v.location();
  while (end > start && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == '\t')) end--;
  std::string_view text(start, static_cast<size_t>(end - start));
  // Text laid out otherwise than this program writes it is read, but written anew.
  int depth = keptLayoutFits(text, v.depth()) ? v.depth() : -1;
  TextSpan span{src->buf, static_cast<uint32_t>(start - src->base), static_cast<uint32_t>(text.size()), depth};
  out.setFromFile(std::move(span), T::keyOf(val));
}

}  // namespace json
}  // namespace brovi
