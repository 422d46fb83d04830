// What a bill costs: rounding, line amounts and discounts, the order's totals with service,
// surcharges and VAT per rate, the price of chosen options, the recipe cost of an item and the
// money text.
//
// Money is a whole number of đồng in an int64. Every amount turned from floating point into
// money goes through `round`, which saturates, and every sum saturates at the int64 range, so a
// bill of absurd amounts gives a capped figure instead of wrapping around.
#pragma once

#include "core/money_text.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model_menu.h"
#include "core/model_orders.h"

namespace brovi {

struct App;
struct Settings;

// The charge of a timed line at `now` (the amount of `calcTimed`). Reads the settings; the
// caller holds the data lock.
int64_t calcTimedAmount(const App& app, const OrderLine& line, const Time& now);

// The amount of a line: a timed line's charge at `now`, any other round(price × qty). Reads the
// settings for a timed line; the caller holds the data lock.
int64_t lineAmount(const App& app, const OrderLine& line, const Time& now);

// The discount of a line on its amount: "pct" a percentage of the amount, "amt" a fixed sum for
// the whole line, anything else none; always within 0..amount.
int64_t lineDisc(const OrderLine& line, int64_t amount);

// Splitting units off a line (a part paid on its own, items moved to another table). A
// percentage goes with every part as it is; an amount discount belongs to the whole line, so
// the part carries its share by quantity, round(D × qty / line qty) of the whole-đồng discount
// D, and the rest keeps D minus that share: the two never count the discount twice and
// together give exactly D. Taking the whole quantity (within 1e-9) takes all of it.
struct DiscSplit {
  double part = 0;  // discValue of the part
  double rest = 0;  // discValue left on the line
};
DiscSplit splitDisc(const OrderLine& line, double qty);
// A copy of `line` holding `qty` of its units and its share of an amount discount.
OrderLine linePart(const OrderLine& line, double qty);

// The money totals of one open bill.
struct Totals {
  int64_t subtotal = 0;  // sum of line amounts
  int64_t discount = 0;  // line discounts plus the order discount
  int64_t service = 0;   // service charge
  int64_t vat = 0;       // sum of the VAT lines
  int64_t total = 0;     // what the guest pays
  int64_t lineDisc = 0;  // the line discounts alone
  int64_t sur = 0;       // holiday lines shown apart plus the top-up to a room's minimum spend
  int64_t promo = 0;     // sum of the promotions
  std::vector<PromoHit> promos;  // in the order applied
  std::string surName;           // label of the surcharge
  std::vector<VatLine> vatLines;  // highest rate first; empty when VAT is off or nothing is taxed

  int64_t orderDisc() const { return discount - lineDisc; }

  static constexpr auto fields() {
    return std::tuple{F("subtotal", &Totals::subtotal), F("discount", &Totals::discount),
                      F("service", &Totals::service),   F("vat", &Totals::vat),
                      F("total", &Totals::total),       F("lineDisc", &Totals::lineDisc),
                      F("sur", &Totals::sur),           F("promo", &Totals::promo),
                      O("promos", &Totals::promos),     F("surName", &Totals::surName),
                      F("vatLines", &Totals::vatLines)};
  }
};

// The totals of `order` at `now` (timed lines priced up to that instant), with the promotions
// of the customers feature. Reads the database; the caller holds the data lock.
Totals orderTotals(const App& app, const Order& order, const Time& now);
// The same at the app's clock.
Totals orderTotals(const App& app, const Order& order);

// The extra unit price of the options named in a line's note ("Ít đá, trân châu; thạch"): the
// priced choices of the option groups that apply to the item. 0 for no item or an empty note.
// Reads the settings; the caller holds the data lock.
int64_t optExtra(const Settings& s, const MenuItem* item, std::string_view note);

// The cost of one unit of an item at today's ingredient costs, from its recipe; 0 for no item
// or an empty recipe. Reads the database; the caller holds the data lock.
int64_t itemCostNow(const App& app, const MenuItem* item);

}  // namespace brovi
