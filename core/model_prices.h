// Records of the shop's price rules: area price lists and holiday surcharges.
//
// Both key their prices by item: the item id in decimal, or the id, "|" and the size name
// ("12", "12|L").
#pragma once

#include "core/json.h"

namespace brovi {

// A price list that an area sells at (a VIP room dearer than the terrace).
struct PriceList {
  std::string id;  // "pl" and a number
  std::string name;
  std::map<std::string, int64_t> prices;  // price key → price
  static constexpr auto fields() {
    return std::tuple{F("id", &PriceList::id), F("name", &PriceList::name), F("prices", &PriceList::prices)};
  }
};

// A holiday surcharge over a range of business days.
struct Holiday {
  std::string id;  // "hd" and a number
  std::string name;
  bool on = false;
  std::string from;  // first business day, YYYY-MM-DD; empty: never applies
  std::string to;    // last business day; empty: open-ended
  std::string kind;  // "amt" per unit or "pct"
  double value = 0;
  int64_t round = 0;  // above 1: the holiday price is raised to a multiple of it
  List<int64_t> cats;   // empty: all categories
  List<int64_t> areas;  // empty: all areas
  bool line = false;    // shown as its own bill line
  std::map<std::string, int64_t> items;  // price key → fixed holiday price
  static constexpr auto fields() {
    return std::tuple{F("id", &Holiday::id),     F("name", &Holiday::name),   F("on", &Holiday::on),
                      F("from", &Holiday::from), F("to", &Holiday::to),       F("kind", &Holiday::kind),
                      F("value", &Holiday::value), F("round", &Holiday::round), O("cats", &Holiday::cats),
                      O("areas", &Holiday::areas), O("line", &Holiday::line), O("items", &Holiday::items)};
  }
};

}  // namespace brovi
