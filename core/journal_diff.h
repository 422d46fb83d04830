// What a save writes: the difference between the database and what the disk holds, found
// field by field from the database's field list, so new lists and retyped records need no
// code here. Used by the journal only; everything here expects the data lock held.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/journal.h"

namespace brovi::journal {

constexpr int kRowDepth = 2;  // a list's records in the file: inside the document and the list
constexpr size_t kFields = std::tuple_size_v<decltype(DB::fields())>;

// Runs f(std::integral_constant<size_t, I>) for every field of the database.
template <class F>
void eachField(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }(
      std::make_index_sequence<kFields>{});
}

// What a record looked like when it was last written. A record kept as its file text is known
// by that text's place (and holds the text, so the place cannot be reused by another); any
// other by a hash of its encoding.
struct Fp {
  const void* p = nullptr;
  uint64_t a = 0, b = 0;
  std::shared_ptr<const std::string> hold;
  bool same(const Fp& o) const { return p == o.p && a == o.a && b == o.b; }
};
struct Row {
  Fp fp;
  std::string id;  // "" when the record has none
};
struct ListTrack {
  std::vector<Row> rows;
  uint64_t changes = 0;        // the record type's change count when last compared
  const void* data = nullptr;  // where the list's records lay then
  bool null = false;
};
struct PartTrack {
  uint64_t hash = 0, size = 0;
};
// What the disk holds, field by field.
struct Tracks {
  std::array<ListTrack, kFields> lists;
  std::array<PartTrack, kFields> parts;
};

// A list's operation in a record: keep the first `from` records; then either the records that
// follow replace the rest (`byId` false), or, by id among the rest, `del` goes and the records
// that follow replace their namesakes or are added at the end.
struct ListOp {
  std::string name;
  int64_t from = 0;
  bool byId = false;
  bool null = false;  // the list is null afterwards (never set)
  List<std::string> del;
  static constexpr auto fields() {
    return std::tuple{F("name", &ListOp::name), F("from", &ListOp::from), O("byId", &ListOp::byId),
                      O("null", &ListOp::null), O("del", &ListOp::del)};
  }
};
struct RecordOps {
  List<std::string> whole;  // parts written whole
  List<ListOp> lists;
  static constexpr auto fields() { return std::tuple{O("whole", &RecordOps::whole), O("lists", &RecordOps::lists)}; }
};

// The value text of a raw record's top-level "id", or "".
std::string rawId(std::string_view text);

template <class E>
std::string idOf(const E& e) {
  if constexpr (json::is_lazy<E>::value) {
    if constexpr (requires(const E& x) { x.key().id; }) return std::to_string(e.key().id);
    else return {};
  } else if constexpr (std::is_same_v<E, RawJSON>) {
    return rawId(e.text);
  } else if constexpr (requires(const E& x) { x.id; }) {
    using I = std::remove_cvref_t<decltype(e.id)>;
    if constexpr (std::is_integral_v<I>) return std::to_string(e.id);
    else if constexpr (std::is_convertible_v<const I&, std::string_view>) return "\"" + std::string(e.id) + "\"";
    else return {};
  } else {
    return {};
  }
}

template <class E>
Fp fpOf(const E& e) {
  if constexpr (json::is_lazy<E>::value) {
    const TextSpan* k = &e.keptText();
    if (!k->valid() || k->depth != kRowDepth) {
      std::string scratch;
      json::Writer w(scratch, 1, kRowDepth);
      json::writeLazy(w, e);  // keeps the text it writes
      k = &e.keptText();
    }
    return Fp{k->buf.get(), (uint64_t{k->off} << 32) | k->len, 1, k->buf};
  } else if constexpr (std::is_same_v<E, RawJSON>) {
    return Fp{nullptr, hash64(e.text), e.text.size(), nullptr};
  } else {
    std::string s = json::encodeCompact(e);
    return Fp{nullptr, hash64(s), s.size(), nullptr};
  }
}

// A list's change in one save.
struct ListChange {
  bool any = false;
  ListOp op;
  std::vector<size_t> put;  // positions in the list of the records written
  std::vector<Row> rows;    // the new rows: all of them, or only the added ones
  bool appended = false;
};

// By id over the records after the common first `k`: possible when every id there is known
// and unique and the records that stay keep their order, new ones at the end.
bool diffById(ListChange& c, const ListTrack& tr, size_t k);

template <class E>
ListChange diffList(const List<E>& list, const ListTrack& tr) {
  ListChange c;
  size_t n = list.size(), old = tr.rows.size();
  c.op.null = list.isNull();
  bool grewOnly = false;
  if constexpr (json::is_lazy<E>::value)
    grewOnly = E::changes() == tr.changes && (list.data() == tr.data || old == 0) && n >= old;
  if (grewOnly) {
    c.appended = true;
    for (size_t i = old; i < n; i++) {
      c.rows.push_back({fpOf(list[i]), idOf(list[i])});
      c.put.push_back(i);
    }
    c.op.from = static_cast<int64_t>(old);
    c.any = n > old || c.op.null != tr.null;
    return c;
  }
  c.rows.reserve(n);
  size_t k = 0;
  bool prefix = true;
  for (size_t i = 0; i < n; i++) {
    Fp f = fpOf(list[i]);
    bool same = i < old && f.same(tr.rows[i].fp);
    c.rows.push_back({std::move(f), same ? tr.rows[i].id : idOf(list[i])});
    if (prefix && same) k = i + 1;
    else prefix = false;
  }
  c.op.from = static_cast<int64_t>(k);
  if (k == n && n == old) {
    c.any = c.op.null != tr.null;
    return c;
  }
  c.any = true;
  if (k < old && k < n && diffById(c, tr, k)) return c;
  for (size_t i = k; i < n; i++) c.put.push_back(i);
  return c;
}

template <class E>
void commitList(const List<E>& list, ListTrack& tr, ListChange&& c) {
  if (c.appended) {
    for (auto& r : c.rows) tr.rows.push_back(std::move(r));
  } else {
    tr.rows = std::move(c.rows);
  }
  if constexpr (json::is_lazy<E>::value) tr.changes = E::changes();
  tr.data = list.data();
  tr.null = list.isNull();
}

// One save's difference.
struct Changes {
  std::array<std::optional<ListChange>, kFields> lists;
  std::array<std::optional<std::pair<std::string, PartTrack>>, kFields> parts;  // the part's text
  bool any = false;
};

// Compares the database with `t`; throws json::EncodeError when a part cannot be encoded.
inline Changes diffDB(const DB& db, const Tracks& t) {
  Changes c;
  eachField([&](auto ic) {
    constexpr size_t I = decltype(ic)::value;
    constexpr auto fld = std::get<I>(DB::fields());
    const auto& v = db.*(fld.ptr);
    using M = std::remove_cvref_t<decltype(v)>;
    if constexpr (json::is_list<M>::value) {
      ListChange lc = diffList(v, t.lists[I]);
      c.any = c.any || lc.any;
      c.lists[I] = std::move(lc);  // committed even unchanged: the rows and counts are refreshed
    } else {
      std::string text;
      json::Writer w(text, 1, 1);
      json::writeValue(w, v);
      PartTrack p{hash64(text), text.size()};
      if (p.hash != t.parts[I].hash || p.size != t.parts[I].size) {
        c.parts[I] = std::make_pair(std::move(text), p);
        c.any = true;
      }
    }
  });
  return c;
}

// Makes `t` stand for the database as `c` found it.
inline void commit(const DB& db, Tracks& t, Changes&& c) {
  eachField([&](auto ic) {
    constexpr size_t I = decltype(ic)::value;
    constexpr auto fld = std::get<I>(DB::fields());
    const auto& v = db.*(fld.ptr);
    using M = std::remove_cvref_t<decltype(v)>;
    if constexpr (json::is_list<M>::value) {
      if (c.lists[I]) commitList(v, t.lists[I], std::move(*c.lists[I]));
    } else {
      if (c.parts[I]) t.parts[I] = c.parts[I]->second;
    }
  });
}

// The record's payload: 'R', its operations, a line break, and the changed parts in a
// document shaped like the file (so records read back from it keep their text).
inline std::string recordPayload(const DB& db, const Changes& c) {
  RecordOps ops;
  ops.whole.setEmpty();
  ops.lists.setEmpty();
  std::string body;
  json::Writer w(body, 1, 0);
  w.beginObject();
  eachField([&](auto ic) {
    constexpr size_t I = decltype(ic)::value;
    constexpr auto fld = std::get<I>(DB::fields());
    const auto& v = db.*(fld.ptr);
    using M = std::remove_cvref_t<decltype(v)>;
    if constexpr (json::is_list<M>::value) {
      if (!c.lists[I] || !c.lists[I]->any) return;
      const ListChange& lc = *c.lists[I];
      ListOp op = lc.op;
      op.name = std::string(fld.key);
      ops.lists.push_back(std::move(op));
      w.key(fld.key);
      w.beginArray();
      for (size_t pos : lc.put) {
        w.element();
        json::writeValue(w, v[pos]);
      }
      w.endArray();
    } else {
      if (!c.parts[I]) return;
      ops.whole.push_back(std::string(fld.key));
      w.key(fld.key);
      w.verbatim(c.parts[I]->first);
    }
  });
  w.endObject();
  std::string out = "R";
  out += json::encodeCompact(ops);
  out.push_back('\n');
  out += body;
  return out;
}

template <class E>
void applyList(List<E>& list, List<E>& patch, const ListOp& op) {
  size_t from = std::min(static_cast<size_t>(std::max<int64_t>(op.from, 0)), list.size());
  if (!op.byId) {
    list.erase(list.begin() + static_cast<ptrdiff_t>(from), list.end());
    for (auto& e : patch) list.push_back(std::move(e));
  } else {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = from; i < list.size(); i++) at.emplace(idOf(list[i]), i);
    std::vector<bool> gone(list.size() - from, false);
    for (const auto& id : op.del) {
      auto it = at.find(id);
      if (it != at.end()) gone[it->second - from] = true;
    }
    std::vector<E> added;
    for (auto& e : patch) {
      auto it = at.find(idOf(e));
      if (it != at.end()) list[it->second] = std::move(e);
      else added.push_back(std::move(e));
    }
    size_t keep = from;
    for (size_t i = from; i < list.size(); i++) {
      if (gone[i - from]) continue;
      if (keep != i) list[keep] = std::move(list[i]);
      keep++;
    }
    list.erase(list.begin() + static_cast<ptrdiff_t>(keep), list.end());
    for (auto& e : added) list.push_back(std::move(e));
  }
  if (op.null && list.empty()) list.setNull();
  else if (list.isNull()) list.setEmpty();
}

// Applies a record's operations with the parts read from its body.
inline void applyRecord(DB& db, DB& patch, const RecordOps& ops) {
  eachField([&](auto ic) {
    constexpr size_t I = decltype(ic)::value;
    constexpr auto fld = std::get<I>(DB::fields());
    auto& v = db.*(fld.ptr);
    using M = std::remove_cvref_t<decltype(v)>;
    if constexpr (json::is_list<M>::value) {
      for (const auto& op : ops.lists)
        if (op.name == fld.key) applyList(v, patch.*(fld.ptr), op);
    } else {
      for (const auto& k : ops.whole)
        if (k == fld.key) v = std::move(patch.*(fld.ptr));
    }
  });
}

}  // namespace brovi::journal
