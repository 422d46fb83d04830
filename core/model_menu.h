// Records of the menu and the stock: categories, items with their sizes and recipes,
// option groups, ingredients and stock movements.
#pragma once

#include "core/json.h"
#include "core/model_time.h"

namespace brovi {

// A menu category; its items print their kitchen tickets at the category's stations.
struct Category {
  int64_t id = 0;
  std::string name;
  std::optional<double> vatRate;  // percent; none = the shop's VAT rate
  std::string station;            // single station of older data, cleared on save
  List<std::string> stations;     // kitchen ids
  int64_t sort = 0;
  std::map<std::string, std::string> names;  // language code → translated name
  static constexpr auto fields() {
    return std::tuple{F("id", &Category::id),           F("name", &Category::name),
                      F("vatRate", &Category::vatRate), O("station", &Category::station),
                      F("stations", &Category::stations), F("sort", &Category::sort),
                      O("names", &Category::names)};
  }
};

// A size of an item ("M", "L"); the first size is the price the menu shows.
struct ItemSize {
  std::string name;
  int64_t price = 0;
  static constexpr auto fields() { return std::tuple{F("name", &ItemSize::name), F("price", &ItemSize::price)}; }
};

// One ingredient taken out of stock for each unit of an item sold.
struct RecipeLine {
  int64_t ingId = 0;
  double qty = 0;
  static constexpr auto fields() { return std::tuple{F("ingId", &RecipeLine::ingId), F("qty", &RecipeLine::qty)}; }
};

// Something the shop sells: a dish, a drink, an hourly service or a spa service or package.
struct MenuItem {
  int64_t id = 0;
  std::string code;
  std::string name;
  int64_t catId = 0;
  int64_t price = 0;  // per hour for a timed item; the first size's price when sized
  std::string unit;
  bool active = false;
  List<RecipeLine> recipe;
  std::string image;  // photo file name in the media folder
  bool timed = false;
  int64_t blockMin = 0, minMin = 0;
  List<PriceSlot> slots;
  std::map<std::string, std::string> names;
  List<ItemSize> sizes;
  bool openPrice = false;   // the cashier types the price at sale
  bool stockTrack = false;  // sold as whole stock units
  int64_t freeMin = 0;      // room minutes given free with each portion
  bool staffAsk = false;
  std::string rate;  // id of a time rate that prices the service
  double commPct = 0;
  // Spa edition.
  std::string kind;  // "" service, "product", "pkg"
  int64_t dur = 0;
  int64_t commAmt = 0;
  List<PkgPart> parts;
  int64_t validDays = 0;
  int64_t gapDays = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &MenuItem::id),
                      F("code", &MenuItem::code),
                      F("name", &MenuItem::name),
                      F("catId", &MenuItem::catId),
                      F("price", &MenuItem::price),
                      F("unit", &MenuItem::unit),
                      F("active", &MenuItem::active),
                      F("recipe", &MenuItem::recipe),
                      F("image", &MenuItem::image),
                      F("timed", &MenuItem::timed),
                      F("blockMin", &MenuItem::blockMin),
                      F("minMin", &MenuItem::minMin),
                      F("slots", &MenuItem::slots),
                      O("names", &MenuItem::names),
                      O("sizes", &MenuItem::sizes),
                      O("openPrice", &MenuItem::openPrice),
                      O("stockTrack", &MenuItem::stockTrack),
                      O("freeMin", &MenuItem::freeMin),
                      O("staffAsk", &MenuItem::staffAsk),
                      O("rate", &MenuItem::rate),
                      O("commPct", &MenuItem::commPct),
                      O("kind", &MenuItem::kind),
                      O("dur", &MenuItem::dur),
                      O("commAmt", &MenuItem::commAmt),
                      O("parts", &MenuItem::parts),
                      O("validDays", &MenuItem::validDays),
                      O("gapDays", &MenuItem::gapDays)};
  }
};

// A group of choices offered with items (sugar, ice, toppings), some of them priced.
struct OptGroup {
  std::string id;  // "g" and digits
  std::string name;
  List<std::string> choices;
  bool required = false;
  bool multi = false;
  std::string def;                       // the choice taken by default
  std::map<std::string, int64_t> prices;  // choice → extra price
  List<int64_t> cats;                     // categories whose items offer the group
  List<int64_t> items;                    // further items that offer it
  static constexpr auto fields() {
    return std::tuple{F("id", &OptGroup::id),         F("name", &OptGroup::name),
                      F("choices", &OptGroup::choices), O("required", &OptGroup::required),
                      O("multi", &OptGroup::multi),   O("def", &OptGroup::def),
                      O("prices", &OptGroup::prices), F("cats", &OptGroup::cats),
                      F("items", &OptGroup::items)};
  }
};

// A stock item ("Cà phê hạt", "Bia Tiger"); its stock changes only through stock movements.
struct Ingredient {
  int64_t id = 0;
  std::string name;
  std::string unit;
  double stock = 0;
  double minStock = 0;
  int64_t cost = 0;  // purchase price per unit
  static constexpr auto fields() {
    return std::tuple{F("id", &Ingredient::id),       F("name", &Ingredient::name),
                      F("unit", &Ingredient::unit),   F("stock", &Ingredient::stock),
                      F("minStock", &Ingredient::minStock), F("cost", &Ingredient::cost)};
  }
};

// One movement of stock: "nhap", "xuat", "kiemke", "ban" or "hoan". Only ever appended.
struct StockMove {
  int64_t id = 0;
  Time time;
  int64_t ingId = 0;
  std::string name;  // the ingredient's name at that moment
  std::string type;
  double qty = 0;  // signed change
  int64_t price = 0;
  std::string note;
  std::string user;
  std::string ref;  // purchase receipt number
  struct Key {
    int64_t id = 0;
    Time time;
  };
  static Key keyOf(const StockMove& m) { return {m.id, m.time}; }
  static constexpr auto fields() {
    return std::tuple{F("id", &StockMove::id),     F("time", &StockMove::time), F("ingId", &StockMove::ingId),
                      F("name", &StockMove::name), F("type", &StockMove::type), F("qty", &StockMove::qty),
                      F("price", &StockMove::price), F("note", &StockMove::note), F("user", &StockMove::user),
                      O("ref", &StockMove::ref)};
  }
};

}  // namespace brovi
