/*
 * Tests the bill arithmetic. The first test replays each bill of a JSON fixture with its own
 * edition, settings, menu and fixed promotions, and compares the whole Totals as compact JSON, so
 * every field has to match. The other tests cover what promotions are asked with, saturation of
 * absurd amounts, rounding, line discounts on negative and split lines, recipe cost and money
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sales/money.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One bill of tests/fixtures/totals.json, which the browser's tests read too.
struct TotalsCase {
  std::string name;
  bool serverOnly = false;
  std::string edition;
  Settings settings;
  List<Category> categories;
  List<MenuItem> items;
  Order order;
  List<PromoHit> promos;  // what the customers feature applies to the bill
  Time now;
  Totals expect;
  static constexpr auto fields() {
    using C = TotalsCase;
    return std::tuple{F("name", &C::name),         F("serverOnly", &C::serverOnly), F("edition", &C::edition),
                      F("settings", &C::settings), F("categories", &C::categories), F("items", &C::items),
                      F("order", &C::order),       F("promos", &C::promos),         F("now", &C::now),
                      F("expect", &C::expect)};
  }
};

struct TotalsFile {
  List<TotalsCase> cases;
  static constexpr auto fields() { return std::tuple{F("cases", &TotalsFile::cases)}; }
};

TEST(OrderTotals, BillsSharedWithTheBrowser) {
  TotalsFile f;
  json::decode(testkit::readFile(std::string(BROVI_FIXTURES) + "/totals.json"), f);
  // The lower bound keeps a fixture that decodes to few or no cases from passing with nothing
  // checked.
  ASSERT_GE(f.cases.size(), 15u);
  for (const auto& c : f.cases) {
    SCOPED_TRACE(c.name);
    testkit::TestApp t(c.edition);
    DB& db = t.app->db;
    db.settings = c.settings;
    db.categories = c.categories;
    db.items = c.items;
    std::vector<PromoHit> hits(c.promos.begin(), c.promos.end());
    // The hook ignores its inputs and returns the case's hits, so each case fixes its promotions
    // instead of running the customers feature.
    t.app->svc.promoHits = [&](const App&, const Order&, const std::vector<int64_t>&, const Time&) { return hits; };
    Totals want = c.expect;
    // The expected promos are the hits themselves, since orderTotals copies whatever the hook
    // returns.
    want.promos = hits;
    EXPECT_EQ(json::encodeCompact(orderTotals(*t.app, c.order, c.now)), json::encodeCompact(want));
  }
}

TEST(OrderTotals, PromotionsAreAskedWithEachLinesNetAndTheInstant) {
  testkit::TestApp t;
  Order o;
  o.lines = List<OrderLine>(std::vector<OrderLine>(2));
  o.lines[0].price = 25000;
  o.lines[0].qty = 2;
  o.lines[1].price = 20000;
  o.lines[1].qty = 3;
  o.lines[1].discType = "pct";
  o.lines[1].discValue = 10;
  Time now = fromLocal(2026, 3, 7, 20, 15);
  std::vector<int64_t> net;
  Time asked;
  t.app->svc.promoHits = [&](const App&, const Order&, const std::vector<int64_t>& n, const Time& at) {
    net = n;
    asked = at;
    return std::vector<PromoHit>{{"p1", "Giảm 4k", 4000}};
  };
  Totals tot = orderTotals(*t.app, o, now);
  // 25000×2 = 50000; 20000×3 = 60000 less 10% = 54000. The subtotal of 110000, minus the 6000 line
  // discount and the 4000 promotion, gives 100000.
  EXPECT_EQ(net, (std::vector<int64_t>{50000, 54000}));
  EXPECT_EQ(asked, now);
  EXPECT_EQ(tot.promo, 4000);
  EXPECT_EQ(tot.total, 100000);
}

TEST(OrderTotals, AbsurdAmountsSaturateInsteadOfWrapping) {
  testkit::TestApp t;
  Settings& s = t.app->db.settings;
  s.vatOn = true;
  s.vatPercent = 10;
  s.serviceOn = true;
  s.servicePct = 10;
  Order o;
  o.lines = List<OrderLine>(std::vector<OrderLine>(3));
  for (auto& l : o.lines) {
    l.price = 4000000000000000000;
    l.qty = 1;
    l.holLine = true;
    l.hol = 4000000000000000000;
  }
  o.lines[2].qty = 1e6;
  // Two lines of 4e18 stay below the int64 maximum (about 9.22e18). The third, with qty 1e6,
  // saturates round and pushes the subtotal, surcharge and total to kMax.
  Totals tot = orderTotals(*t.app, o, fromLocal(2026, 3, 7, 12));
  EXPECT_EQ(tot.subtotal, kMax);
  EXPECT_EQ(tot.sur, kMax);
  EXPECT_EQ(tot.total, kMax);
}

TEST(Rounding, HalvesAwayFromZeroAndSaturates) {
  const struct {
    double x;
    int64_t want;
  } cases[] = {
      {2.5, 3},      {-2.5, -3},     {0.4999999, 0},  {4940.5, 4941},   {-0.5, -1},
      {1e300, kMax}, {-1e300, kMin}, {9.3e18, kMax},  {std::nan(""), 0}, {-9223372036854775808.0, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(round(c.x), c.want) << c.x;
}

TEST(LineDiscount, NoneOnANegativeAmount) {
  OrderLine l;
  l.discType = "pct";
  l.discValue = 10;
  // The cap to a negative amount comes before the floor at 0, so neither discount type gives money
  // back.
  EXPECT_EQ(lineDisc(l, -30000), 0);
  l.discType = "amt";
  EXPECT_EQ(lineDisc(l, -30000), 0);
}

// A part of a line paid on its own or moved away, and the rest left on the bill, never count
// an amount discount twice and together keep the whole line's discount.
TEST(LineDiscount, SplitPartsShareAnAmountDiscountOnce) {
  const struct {
    const char* type;
    double value;
    double qty;
    double part;
    double wantPart;  // discValue the part carries
  } cases[] = {
      {"amt", 10000, 3, 1, 3333},        // thirds: 3,333 and 6,667
      {"amt", 10000, 2, 0.5, 2500},      // a fraction of a unit
      {"amt", 10000, 4, 4, 10000},       // the whole line
      {"amt", 10000, 4, 4 - 1e-10, 10000},
      {"amt", 10000.4, 2, 1, 5000},      // the discount counts in whole đồng
      {"amt", 50000, 3, 1, 16667},       // above the line's amount: each part capped by its own
      {"amt", -500, 2, 1, 0},
      {"pct", 10, 3, 1, 10},             // a percentage goes with every part
  };
  testkit::TestApp t;
  Time now = fromLocal(2026, 3, 7, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value) + " part " + std::to_string(c.part));
    OrderLine line;
    line.price = 10000;
    line.qty = c.qty;
    line.discType = c.type;
    line.discValue = c.value;
    OrderLine part = linePart(line, c.part);
    OrderLine rest = line;
    rest.qty = line.qty - c.part;
    rest.discValue = splitDisc(line, c.part).rest;
    EXPECT_EQ(part.qty, c.part);
    EXPECT_EQ(part.discValue, c.wantPart);
    auto disc = [&](const OrderLine& l) { return lineDisc(l, lineAmount(*t.app, l, now)); };
    // A discount counted on both sides, or lost to rounding, would make the sum differ from the
    // whole line's.
    EXPECT_EQ(disc(part) + disc(rest), disc(line));
  }
}

TEST(RecipeCost, RoundedOnceOverTheIngredientsThatStillExist) {
  testkit::TestApp t;
  DB& db = t.app->db;
  Ingredient milk, tea;
  milk.id = 1;
  milk.cost = 1001;
  tea.id = 2;
  tea.cost = 1001;
  db.ingredients = List<Ingredient>(std::vector<Ingredient>{milk, tea});
  MenuItem it;
  it.recipe = List<RecipeLine>(std::vector<RecipeLine>{{1, 0.5}, {2, 0.5}, {99, 3}});  // 99 was deleted
  // 1001×0.5 twice sums to 1001, where rounding each ingredient would give 501 + 501 = 1002.
  // Ingredient 99 is absent and adds nothing.
  EXPECT_EQ(itemCostNow(*t.app, &it), 1001);
  EXPECT_EQ(itemCostNow(*t.app, nullptr), 0);
}

TEST(MoneyText, ThousandsGroupedByDots) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1.000"},
               {100000, "100.000"},
               {1234567, "1.234.567"},
               {-5, "-5"},
               {-1234567, "-1.234.567"},
               {kMin, "-9.223.372.036.854.775.808"}};
  for (const auto& c : cases) EXPECT_EQ(fmtMoneyVN(c.n), c.want);
}

}  // namespace
}  // namespace brovi
