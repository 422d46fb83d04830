// Small helpers the back-office operations share: reading an action's `data` into a fresh
// record, the sane bounds of numbers typed into forms, and lookups by id.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors.h"
#include "core/json.h"

namespace brovi {

inline constexpr const char* kBadDataSentence = "Dữ liệu không hợp lệ";

// The action's data read into a fresh record; missing or unreadable data is refused.
template <class T>
T decodeData(const RawJSON& data) {
  T out{};
  if (data.empty()) throw Refusal(kBadDataSentence);
  try {
    json::decode(data.text, out);
  } catch (const json::DecodeError&) {
    throw Refusal(kBadDataSentence);
  }
  return out;
}

// Money typed into a form: at most a trillion đồng either way.
inline bool moneyOK(int64_t v) { return v >= -1000000000000LL && v <= 1000000000000LL; }
// Quantities typed into a form: finite and at most a million either way.
inline bool qtyOK(double v) { return std::isfinite(v) && std::fabs(v) <= 1e6; }
inline bool percentOK(double v) { return std::isfinite(v) && v >= 0 && v <= 100; }

inline double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// The first record of a list with that id, or null.
template <class L, class Id>
auto* byId(L& list, const Id& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}
// Removes the first record with that id; nothing when there is none.
template <class L, class Id>
void eraseFirst(L& list, const Id& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == id; });
  if (it != list.end()) list.erase(it);
}

}  // namespace brovi
