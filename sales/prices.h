// The unit price of a menu item: its size, the price list of the table's area and the holiday
// surcharge of the business day, settled in that order; and the cleaning of the price lists and
// holiday rules the menu screen saves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/model_menu.h"
#include "core/model_orders.h"
#include "core/model_prices.h"

namespace brovi {

struct App;
struct DB;
struct Settings;

// What `priceFor` settles for one unit.
struct PriceResult {
  int64_t price = 0;    // after size and price list, without the surcharge
  int64_t hol = 0;      // holiday surcharge per unit, 0 when none
  std::string holName;  // the holiday's name when hol is above 0
  bool holLine = false; // the holiday shows its surcharge as its own bill line
  std::string list;     // id of the price list whose price was used, else empty
  static constexpr auto fields() {
    return std::tuple{F("price", &PriceResult::price), F("hol", &PriceResult::hol),
                      F("holName", &PriceResult::holName), F("holLine", &PriceResult::holLine),
                      F("list", &PriceResult::list)};
  }
};

// "12", or "12|L" for size L of item 12.
std::string priceKey(int64_t itemId, std::string_view size);

// The first price list with exactly that id, or null. Reads the settings; the caller holds the
// data lock.
const PriceList* findPriceList(const Settings& s, std::string_view id);

// The first holiday rule in list order that is on, covers the business day of `now` and applies
// to the item's category and the area; null when none. Reads the database; the caller holds the
// data lock.
const Holiday* activeHoliday(const App& app, const MenuItem& item, int64_t areaId, const Time& now);

// The unit price of `item` in `size` ("" for none) at a table of `areaId` at `now`. Never fails:
// an unknown area or list means the normal price, an unknown size the item's own price. Reads
// the database; the caller holds the data lock.
PriceResult priceFor(const App& app, const MenuItem& item, std::string_view size, int64_t areaId, const Time& now);

// Writes a priced line: price + extra, the holiday fields and the list; a surcharge that is not
// shown apart is folded into the price.
void applyPrice(OrderLine& line, const PriceResult& r, int64_t extra);

// Prices every untimed line whose item still exists again for `areaId` at `now` (an order moved
// to another area), with the options of its note; timed lines and lines of deleted items keep
// their price, and quantities, discounts and sent quantities stay. Reads the database; the
// caller holds the data lock.
void repriceOrder(const App& app, Order& order, int64_t areaId, const Time& now);

// Repairs the price lists and holiday rules a client sent: nameless ones are dropped, new ones
// get ids from the shared counter, prices outside their range are dropped, kinds, values, steps
// and dates are put right. Takes ids from `db`; the caller holds the data lock.
void cleanPricing(DB& db, List<PriceList>& lists, List<Holiday>& holidays);

// "pricing.save": `data` holds `priceLists`, `holidays` and optionally `areaLists` (area id in
// decimal → price list id). Replaces the lists and rules and relinks the areas; an area never
// points to a list that no longer exists. Gives the refusal's sentence, and then changes
// nothing, when the data does not decode or carries an amount beyond the money bound. The
// caller holds the data lock.
std::optional<std::string> pricingSave(DB& db, const RawJSON& data);

}  // namespace brovi
