/*
 * Settles a menu item's unit price in three steps. It starts from the item's or size's price,
 * swaps in the area's price list entry when that entry is positive, then raises the result by the
 * first matching holiday, either to a fixed item price or by an amount or percentage rounded up to
 * a step. applyPrice writes the result onto an order line, and repriceOrder reruns it for each
 * untimed line. pricingSave checks bounds first, then repairs and stores the lists and rules and
 * relinks areas; the pricing.save op throws its sentence as a refusal.
 */
#include "sales/prices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/app.h"
#include "core/bizday.h"
#include "core/errors.h"
#include "core/text.h"
#include "sales/ops.h"
#include "sales/money.h"

namespace brovi {

namespace {

// List prices outside 1 to this are dropped on save: 9999999999 is kept, 10000000000 is not.
constexpr int64_t kListPriceMax = 9999999999;
constexpr double kMoneyBound = 1e12;  // the largest amount taken from a client

// The only sentence any refused save gives.
const char* const kBadData = "Dữ liệu không hợp lệ";

// An unknown id gives null, which priceFor treats as an area without a price list.
const Area* areaById(const DB& db, int64_t id) {
  for (const auto& a : db.areas)
    if (a.id == id) return &a;
  return nullptr;
}

bool holds(const List<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// True only for a day that parseDate accepts; an impossible month or day fails.
bool validDay(const std::string& s) {
  int y, m, d;
  return parseDate(s, y, m, d);
}

// areaLists is optional: leaving it out keeps every area's link, while sending it replaces all of
// them.
struct PricingData {
  List<PriceList> priceLists;
  List<Holiday> holidays;
  std::optional<std::map<std::string, std::string>> areaLists;
  static constexpr auto fields() {
    return std::tuple{F("priceLists", &PricingData::priceLists), F("holidays", &PricingData::holidays),
                      F("areaLists", &PricingData::areaLists)};
  }
};

// Refuses NaN and infinities as well as magnitudes above 1e12 of either sign.
bool withinMoneyBound(double v) { return std::isfinite(v) && std::fabs(v) <= kMoneyBound; }

// Every number of the body within the bound on amounts taken from a client.
bool numbersSane(const PricingData& d) {
  for (const auto& l : d.priceLists)
    for (const auto& [k, p] : l.prices)
      if (!withinMoneyBound(static_cast<double>(p))) return false;
  for (const auto& h : d.holidays) {
    // The rounding step is bounded too, so a step of 5e12 refuses the whole save.
    if (!withinMoneyBound(h.value) || !withinMoneyBound(static_cast<double>(h.round))) return false;
    for (const auto& [k, p] : h.items)
      if (!withinMoneyBound(static_cast<double>(p))) return false;
  }
  return true;
}

}  // namespace

std::string priceKey(int64_t itemId, std::string_view size) {
  std::string k = std::to_string(itemId);
  if (!size.empty()) {
    k.push_back('|');
    k.append(size);
  }
  return k;
}

const PriceList* findPriceList(const Settings& s, std::string_view id) {
  for (const auto& l : s.priceLists)
    if (l.id == id) return &l;
  return nullptr;
}

// Days are compared as strings. An empty first day never matches, an empty last day runs on, and
// empty area or category lists match every one. The first match in list order wins, so no two
// rules add up.
const Holiday* activeHoliday(const App& app, const MenuItem& item, int64_t areaId, const Time& now) {
  const std::string day = bizDay(app, now);
  for (const auto& h : app.db.settings.holidays) {
    if (!h.on || h.from.empty() || day < h.from) continue;
    if (!h.to.empty() && day > h.to) continue;
    if (!h.areas.empty() && !holds(h.areas, areaId)) continue;
    if (!h.cats.empty() && !holds(h.cats, item.catId)) continue;
    return &h;
  }
  return nullptr;
}

PriceResult priceFor(const App& app, const MenuItem& item, std::string_view size, int64_t areaId, const Time& now) {
  const DB& db = app.db;
  PriceResult r;
  r.price = item.price;
  for (const auto& sz : item.sizes)
    if (sz.name == size) r.price = sz.price;  // the last of repeated names
  // A sized line looks up its own key only; without a size the key is the item's own.
  const std::string key = priceKey(item.id, size);
  // The list price is used only when the area names a list that exists and its entry for the key
  // is above 0; otherwise the size or item price stays.
  if (const Area* area = areaById(db, areaId); area && !area->priceList.empty()) {
    if (const PriceList* pl = findPriceList(db.settings, area->priceList)) {
      if (auto it = pl->prices.find(key); it != pl->prices.end() && it->second > 0) {
        r.price = it->second;
        r.list = pl->id;
      }
    }
  }
  if (const Holiday* h = activeHoliday(app, item, areaId, now)) {
    int64_t hp;
    // An item entry is the holiday's full price for the unit, not a surcharge, and is used only
    // when it is at least 1.
    if (auto it = h->items.find(key); it != h->items.end() && it->second >= 1) {
      hp = it->second;
    } else {
      // For example, 30000 at 10 % gives 33000; an amount is truncated to whole đồng first.
      if (h->kind == "amt") hp = satAdd(r.price, round(std::trunc(h->value)));
      else hp = satAdd(r.price, round(static_cast<double>(r.price) * h->value / 100));
      // Rounds up to the next multiple of a step above 1: 21500 with step 1000 becomes 1000 × 22 =
      // 22000, while an exact multiple stays as it is.
      if (h->round > 1 && hp % h->round != 0) hp = satMul(h->round, hp / h->round + 1);
    }
    if (hp > r.price) {  // a holiday never lowers a price
      r.hol = satSub(hp, r.price);
      r.holName = h->name;
      r.holLine = h->line;
    }
  }
  return r;
}

void applyPrice(OrderLine& line, const PriceResult& r, int64_t extra) {
  line.price = satAdd(r.price, extra);
  line.hol = r.hol;
  line.holName = r.holName;
  line.holLine = r.holLine;
  line.list = r.list;
  // hol is kept either way, but only a surcharge with no bill line of its own is also added to the
  // price: 35000 + 5000 of options + 3500 gives 43500.
  if (!r.holLine) line.price = satAdd(r.hol, line.price);
}

void repriceOrder(const App& app, Order& order, int64_t areaId, const Time& now) {
  for (auto& l : order.lines) {
    if (l.timed) continue;
    const MenuItem* item = nullptr;
    // The last item with the line's id wins, since the scan does not stop.
    for (const auto& it : app.db.items)
      if (it.id == l.itemId) item = &it;
    // An open-price item's price was typed at the sale; no list knows it.
    if (!item || item->openPrice) continue;
    applyPrice(l, priceFor(app, *item, l.size, areaId, now), optExtra(app.db.settings, item, l.note));
  }
}

void cleanPricing(DB& db, List<PriceList>& lists, List<Holiday>& holidays) {
  List<PriceList> keptLists = List<PriceList>::none();
  for (auto& l : lists) {
    l.name = text::trim(l.name);
    if (l.name.empty()) continue;
    // Nameless entries are skipped before this point, so they draw no id; lists draw their ids
    // before any rule does.
    if (l.id.empty()) l.id = "pl" + std::to_string(db.newID());
    std::erase_if(l.prices, [](const auto& kv) { return kv.second < 1 || kv.second > kListPriceMax; });
    keptLists.push_back(std::move(l));
  }
  lists = std::move(keptLists);

  List<Holiday> keptRules = List<Holiday>::none();
  for (auto& h : holidays) {
    h.name = text::trim(h.name);
    if (h.name.empty()) continue;
    if (h.id.empty()) h.id = "hd" + std::to_string(db.newID());
    // Any kind but amt becomes pct, so an 800 sent under another kind is then capped at 500.
    if (h.kind != "amt") h.kind = "pct";
    if (h.value < 0) h.value = 0;
    if (h.kind == "pct" && h.value > 500) h.value = 500;
    // An amount is added in whole đồng; kept whole so every till shows what the bill charges.
    if (h.kind == "amt") h.value = std::trunc(h.value);
    // Steps of 0 and 1 both mean no rounding, since priceFor rounds only for steps above 1.
    if (h.round < 0) h.round = 0;
    // A rule left with no first day never applies in activeHoliday.
    if (!validDay(h.from)) h.from.clear();
    // An empty last day means the rule runs on for good; only a wrong one is repaired.
    if (!h.to.empty() && !validDay(h.to)) h.to = h.from;
    // A reversed range is swapped, so an end before its start becomes a valid span.
    if (!h.to.empty() && h.to < h.from) std::swap(h.from, h.to);
    // priceFor never uses item prices below 1, so they are not kept.
    std::erase_if(h.items, [](const auto& kv) { return kv.second <= 0; });
    keptRules.push_back(std::move(h));
  }
  holidays = std::move(keptRules);
}

std::optional<std::string> pricingSave(DB& db, const RawJSON& data) {
  if (data.empty()) return kBadData;
  PricingData in;
  try {
    json::decode(data.text, in);
  } catch (const json::DecodeError&) {
    return kBadData;
  }
  // Bounds are checked before cleanPricing draws ids from the shared counter, so a refused save
  // leaves both the settings and the counter as they were.
  if (!numbersSane(in)) return kBadData;
  cleanPricing(db, in.priceLists, in.holidays);
  Settings& s = db.settings;
  s.priceLists = std::move(in.priceLists);
  s.holidays = std::move(in.holidays);
  // When links are sent, every area is relinked; a missing entry or an unknown list id leaves the
  // area on normal prices.
  if (in.areaLists) {
    for (auto& a : db.areas) {
      auto it = in.areaLists->find(std::to_string(a.id));
      std::string id = it == in.areaLists->end() ? std::string() : it->second;
      a.priceList = findPriceList(s, id) ? id : std::string();
    }
  }
  // Without links, areas whose list was dropped lose it.
  for (auto& a : db.areas)
    if (!a.priceList.empty() && !findPriceList(s, a.priceList)) a.priceList.clear();
  return std::nullopt;
}

void addPriceOps(OpTable& t) {
  // Success returns an empty string; a refused save throws the sentence.
  t["pricing.save"] = [](App& app, User&, Action& a, const Time&) -> std::string {
    if (auto err = pricingSave(app.db, a.data)) throw Refusal(*err);
    return "";
  };
}

}  // namespace brovi
