/*
 * Checks pricing against fixture cases shared with the browser: each case loads its settings,
 * categories, items and areas into a fresh app, and each question's priceFor result must encode to
 * the expected JSON. A priced shop then checks repricing an order moved between areas. The save
 * tests check how client lists and rules are repaired and how area links follow them. They also
 * check that refused data changes neither the settings nor the id counter.
 */
#include <gtest/gtest.h>

#include "sales/money.h"
#include "sales/prices.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// One pricing question of tests/fixtures/prices.json, which the browser's tests read too.
struct PriceAsk {
  int64_t itemId = 0;
  std::string size;
  int64_t areaId = 0;
  std::string note;
  std::optional<Time> now;      // else the case's instant
  std::optional<int64_t> extra;  // the option extra of the note
  // Compared as compact JSON, so all five fields must match at once.
  PriceResult expect;
  static constexpr auto fields() {
    return std::tuple{F("itemId", &PriceAsk::itemId), F("size", &PriceAsk::size), F("areaId", &PriceAsk::areaId),
                      F("note", &PriceAsk::note),     F("now", &PriceAsk::now),   F("extra", &PriceAsk::extra),
                      F("expect", &PriceAsk::expect)};
  }
};

struct PriceCase {
  std::string name;
  bool serverOnly = false;
  Settings settings;
  List<Category> categories;
  List<MenuItem> items;
  List<Area> areas;
  // The instant for every question that gives none of its own.
  Time now;
  List<PriceAsk> asks;
  static constexpr auto fields() {
    using C = PriceCase;
    return std::tuple{F("name", &C::name),   F("serverOnly", &C::serverOnly), F("settings", &C::settings),
                      F("categories", &C::categories), F("items", &C::items), F("areas", &C::areas),
                      F("now", &C::now),     F("asks", &C::asks)};
  }
};

struct PricesFile {
  List<PriceCase> cases;
  static constexpr auto fields() { return std::tuple{F("cases", &PricesFile::cases)}; }
};

TEST(PriceFor, PricesSharedWithTheBrowser) {
  PricesFile f;
  json::decode(testkit::readFile(std::string(BROVI_FIXTURES) + "/prices.json"), f);
  // Requiring at least ten cases stops a fixture that decodes to an empty list from passing
  // unnoticed.
  ASSERT_GE(f.cases.size(), 10u);
  for (const auto& c : f.cases) {
    // A fresh app per case keeps one case's settings from reaching the next.
    testkit::TestApp t;
    DB& db = t.app->db;
    db.settings = c.settings;
    db.categories = c.categories;
    db.items = c.items;
    db.areas = c.areas;
    for (size_t i = 0; i < c.asks.size(); i++) {
      const PriceAsk& a = c.asks[i];
      SCOPED_TRACE(c.name + " / question " + std::to_string(i + 1));
      const MenuItem* item = db.findItem(a.itemId);
      ASSERT_NE(item, nullptr);
      PriceResult got = priceFor(*t.app, *item, a.size, a.areaId, a.now.value_or(c.now));
      EXPECT_EQ(json::encodeCompact(got), json::encodeCompact(a.expect));
      // The option extra is checked only when the question gives one.
      if (a.extra) {
        EXPECT_EQ(optExtra(db.settings, item, a.note), *a.extra);
      }
    }
  }
}

// A shop with a VIP room on a price list, a holiday folded into drink prices and one shown on
// its own line for food.
struct PricedShop : testkit::TestApp {
  // An evening within the days of both holidays, so hd1 and hd2 both apply.
  Time now = fromLocal(2026, 12, 24, 20);
  PricedShop() {
    DB& db = app->db;
    // pl1 prices size L of item 12 at 35000 and item 16 at 60000. hd1 adds 10 % to category 1
    // inside the price, hd2 adds 5000 to category 2 on its own line, and a topping choice costs
    // 5000 in category 1.
    decodeInto(db.settings, R"({
      "priceLists": [{"id": "pl1", "name": "Giá VIP", "prices": {"12|L": 35000, "16": 60000}}],
      "holidays": [
        {"id": "hd1", "name": "Giáng sinh", "on": true, "from": "2026-12-24", "to": "2026-12-25", "kind": "pct", "value": 10, "cats": [1]},
        {"id": "hd2", "name": "Đêm nhạc", "on": true, "from": "2026-12-24", "kind": "amt", "value": 5000, "cats": [2], "line": true}],
      "optGroups": [{"id": "g1", "name": "Topping", "choices": ["Trân châu"], "prices": {"Trân châu": 5000}, "cats": [1], "items": []}]})");
    // Item 17 is open-price and item 18 is timed, the two kinds repriceOrder leaves alone.
    decodeInto(db.items, R"([
      {"id": 12, "catId": 1, "name": "Trà sữa", "price": 20000, "sizes": [{"name": "M", "price": 25000}, {"name": "L", "price": 30000}]},
      {"id": 16, "catId": 2, "name": "Lẩu", "price": 50000},
      {"id": 17, "catId": 2, "name": "Món khác", "price": 0, "openPrice": true},
      {"id": 18, "catId": 1, "name": "Phòng hát", "price": 100000, "timed": true}])");
    // Only area 2 uses pl1; area 1 has the normal prices.
    decodeInto(db.areas, R"([{"id": 1, "name": "Sân vườn"}, {"id": 2, "name": "Phòng VIP", "priceList": "pl1"}])");
  }
  template <class T>
  static void decodeInto(T& out, const char* text) {
    json::decode(text, out);
  }
};

TEST(RepriceOrder, PricesUntimedLinesForTheNewArea) {
  PricedShop t;
  Order o;
  json::decode(R"j({"lines": [
    {"id": 1, "itemId": 12, "name": "Trà sữa (L)", "size": "L", "note": "trân châu", "price": 35000, "qty": 2, "sent": 2, "discType": "amt", "discValue": 3000},
    {"id": 2, "itemId": 16, "name": "Lẩu", "price": 50000, "qty": 1},
    {"id": 3, "itemId": 17, "name": "Món khác", "price": 45000, "qty": 1},
    {"id": 4, "itemId": 18, "name": "Phòng hát", "price": 100000, "qty": 1, "timed": true},
    {"id": 5, "itemId": 404, "name": "Món đã xóa", "price": 12000, "qty": 1}]})j",
               o);
  // Moved to area 2, the first line's size L takes 35000 from pl1, hd1 folds in 10 % of that,
  // 3500, and the note's topping adds 5000.
  repriceOrder(*t.app, o, 2, t.now);
  const auto& l = o.lines;
  // Size L at the VIP list, the option, and the folded 10 % holiday on the list price.
  EXPECT_EQ(l[0].price, 35000 + 3500 + 5000);
  EXPECT_EQ(l[0].hol, 3500);
  EXPECT_EQ(l[0].holName, "Giáng sinh");
  EXPECT_FALSE(l[0].holLine);
  EXPECT_EQ(l[0].list, "pl1");
  EXPECT_EQ(l[0].qty, 2);
  EXPECT_EQ(l[0].sent, 2);
  EXPECT_EQ(l[0].discValue, 3000);
  // A surcharge shown on its own line stays out of the price.
  EXPECT_EQ(l[1].price, 60000);
  EXPECT_EQ(l[1].hol, 5000);
  EXPECT_TRUE(l[1].holLine);
  // The typed price of an open-price item, a timed line and a deleted item's line stay.
  EXPECT_EQ(l[2].price, 45000);
  EXPECT_EQ(l[3].price, 100000);
  EXPECT_EQ(l[4].price, 12000);

  repriceOrder(*t.app, o, 1, t.now);  // back to the garden: normal prices
  // Without the list, size L is 30000, so the folded surcharge drops to 3000.
  EXPECT_EQ(l[0].price, 30000 + 3000 + 5000);
  EXPECT_EQ(l[0].list, "");
  EXPECT_EQ(l[1].price, 50000);
}

TEST(PricingSave, RepairsListsAndRules) {
  testkit::TestApp t;
  DB& db = t.app->db;
  // Ids are drawn from 101 on: the kept list takes pl101, then the rules without an id take hd102
  // to hd105 in order. hd9 keeps its own id, and nameless entries take none.
  db.nextId = 100;
  auto err = pricingSave(db, RawJSON{R"({
    "priceLists": [
      {"name": "  Giá VIP  ", "prices": {"12": 35000, "13": 0, "14": 10000000000, "15": 9999999999}},
      {"id": "pl7", "name": "   "}],
    "holidays": [
      {"name": " Tết ", "on": true, "from": "2026-02-17", "to": "2026-02-21", "kind": "fixed", "value": 800, "round": -5,
       "items": {"11": 0, "12": 30000, "13": -1}},
      {"id": "hd9", "name": "Lễ 30/4 - 1/5", "from": "2026-05-02", "to": "2026-04-30", "kind": "pct", "value": -3, "cats": [2], "areas": [1], "line": true},
      {"name": "Giáng sinh", "from": "2026-12-24", "to": "2026-13-01", "kind": "amt", "value": 5000.7, "round": 1000},
      {"name": "Khai trương", "from": "2026-02-30", "to": "", "kind": "amt", "value": 2000},
      {"name": "Phụ thu", "from": "2026-01-01", "to": "", "kind": "pct", "value": 5},
      {"name": "", "from": "2026-01-01"}]})"});
  // Prices 0 and 10000000000 are dropped. The unknown kind becomes pct with 800 capped at 500 and
  // round -5 raised to 0. A negative percentage becomes 0 and the reversed days are swapped.
  // 5000.7 is cut to 5000 and the impossible last day is set to the first. An impossible first day
  // is cleared, and item prices 0 and -1 are dropped.
  EXPECT_FALSE(err);
  EXPECT_EQ(json::encodeCompact(db.settings.priceLists),
            R"([{"id":"pl101","name":"Giá VIP","prices":{"12":35000,"15":9999999999}}])");
  EXPECT_EQ(json::encodeCompact(db.settings.holidays),
            "["
            R"({"id":"hd102","name":"Tết","on":true,"from":"2026-02-17","to":"2026-02-21","kind":"pct","value":500,"round":0,"items":{"12":30000}},)"
            R"({"id":"hd9","name":"Lễ 30/4 - 1/5","on":false,"from":"2026-04-30","to":"2026-05-02","kind":"pct","value":0,"round":0,"cats":[2],"areas":[1],"line":true},)"
            R"({"id":"hd103","name":"Giáng sinh","on":false,"from":"2026-12-24","to":"2026-12-24","kind":"amt","value":5000,"round":1000},)"
            R"({"id":"hd104","name":"Khai trương","on":false,"from":"","to":"","kind":"amt","value":2000,"round":0},)"
            R"({"id":"hd105","name":"Phụ thu","on":false,"from":"2026-01-01","to":"","kind":"pct","value":5,"round":0})"
            "]");
}

// The steps run on the same areas in order, each starting from the links the previous step left.
TEST(PricingSave, AreasNeverPointToAMissingList) {
  testkit::TestApp t;
  DB& db = t.app->db;
  json::decode(R"([{"id": 1, "name": "A", "priceList": "pl1"}, {"id": 2, "name": "B", "priceList": "pl2"},
                   {"id": 3, "name": "C", "priceList": "pl1"}])",
               db.areas);
  // The three areas' list ids, joined by commas.
  auto links = [&] { return db.areas[0].priceList + "," + db.areas[1].priceList + "," + db.areas[2].priceList; };
  const struct {
    const char* data;
    const char* want;
  } steps[] = {
      // Without links, a deleted list only drops the areas that used it.
      {R"({"priceLists": [{"id": "pl1", "name": "VIP"}, {"id": "pl2", "name": "Sân thượng"}], "holidays": []})", "pl1,pl2,pl1"},
      {R"({"priceLists": [{"id": "pl1", "name": "VIP"}], "holidays": []})", "pl1,,pl1"},
      // Links replace every area's choice; a missing entry or an unknown list means the normal prices.
      {R"({"priceLists": [{"id": "pl1", "name": "VIP"}], "holidays": [], "areaLists": {"2": "pl1", "3": "pl9"}})", ",pl1,"},
  };
  for (const auto& s : steps) {
    ASSERT_FALSE(pricingSave(db, RawJSON{s.data})) << s.data;
    EXPECT_EQ(links(), s.want) << s.data;
  }
}

// Each body is refused: empty or badly shaped data, a fractional list price, and amounts above the
// 1e12 bound in a holiday value, a rounding step, a holiday item price and a list price.
TEST(PricingSave, RefusedDataChangesNothing) {
  const char* bodies[] = {
      "",
      "[1]",
      R"({"priceLists": "VIP"})",
      R"({"priceLists": [{"name": "VIP", "prices": {"12": 1.5}}]})",
      R"({"priceLists": [{"name": "VIP"}], "holidays": [{"name": "Tết", "kind": "amt", "value": 2e12}]})",
      R"({"holidays": [{"name": "Tết", "round": 5000000000000}]})",
      R"({"holidays": [{"name": "Tết", "items": {"12": 2000000000000}}]})",
      R"({"priceLists": [{"name": "VIP", "prices": {"12": 2000000000000}}]})",
  };
  for (const char* b : bodies) {
    // A fresh app each time, preset with one list and the counter at 100.
    testkit::TestApp t;
    DB& db = t.app->db;
    json::decode(R"({"priceLists": [{"id": "pl1", "name": "VIP", "prices": {"12": 30000}}]})", db.settings);
    db.nextId = 100;
    std::string before = json::encodeCompact(db.settings);
    auto err = pricingSave(db, RawJSON{b});
    ASSERT_TRUE(err) << b;
    EXPECT_EQ(*err, "Dữ liệu không hợp lệ");
    // Nothing has changed: the settings encode the same and no id was drawn.
    EXPECT_EQ(json::encodeCompact(db.settings), before) << b;
    EXPECT_EQ(db.nextId, 100);
  }
}

}  // namespace
}  // namespace brovi
