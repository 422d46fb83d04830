/*
 * Builds the short JSON view of a member customer and the extras of each open order. Stored
 * customers are raw JSON decoded into CustView. briefOf adds the spending tier and the birthday
 * flag. orderInfo reads the customer list once for the members of all open orders, and adds totals
 * where pricing applies.
 */
#include "customers/brief.h"

#include <cstdio>
#include <map>

#include "core/app.h"
#include "core/http.h"
#include "sales/money.h"

namespace brovi {

namespace {

// The fields of a stored customer the short view reads.
struct CustView {
  // Fields missing from the stored record keep these zero or empty defaults.
  int64_t id = 0;
  std::string name, phone, birthday;
  int64_t points = 0, debt = 0, spent = 0, visits = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &CustView::id),         F("name", &CustView::name),
                      F("phone", &CustView::phone),   F("birthday", &CustView::birthday),
                      F("points", &CustView::points), F("debt", &CustView::debt),
                      F("spent", &CustView::spent),   F("visits", &CustView::visits)};
  }
};

// A record that fails to decode, such as one with a non-numeric id, gives none instead of
// throwing.
std::optional<CustView> readCustomer(const RawJSON& raw) {
  CustView c;
  try {
    json::decode(raw.text, c);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  return c;
}

// The highest tier the spending reaches; the first one listed when two ask the same.
const Tier* tierFor(const List<Tier>& tiers, int64_t spent) {
  const Tier* best = nullptr;
  for (const auto& t : tiers)
    if (t.minSpent <= spent && (!best || t.minSpent > best->minSpent)) best = &t;
  return best;
}

std::string briefOf(const App& app, const CustView& c, const Time& now) {
  Obj o;
  o.set("id", c.id).set("name", c.name).set("phone", c.phone).set("points", c.points);
  o.set("debt", c.debt).set("spent", c.spent).set("visits", c.visits);
  // tier and tierPct appear only when a tier is reached; whether loyalty is switched on is not
  // checked.
  if (const Tier* t = tierFor(app.db.settings.loyalty.tiers, c.spent)) o.set("tier", t->name).set("tierPct", t->discPct);
  if (isBirthday(c.birthday, now)) o.set("bday", true);
  return o.done();
}

bool wantsPricing(const App& app, const Order& o) {
  // Totals are computed when the order has a member or vouchers, or when the shop lists any
  // promotion, even one switched off.
  return o.customerId != 0 || !o.vouchers.empty() || !app.db.settings.promos.empty();
}

}  // namespace

bool isBirthday(const std::string& birthday, const Time& now) {
  LocalParts p = localParts(now);
  char md[8];
  // md holds "MM-DD" of the local day; 8 bytes fit it and the terminator.
  std::snprintf(md, sizeof md, "%02d-%02d", p.month, p.day);
  // A 5-character value must equal MM-DD. A longer one needs at least 10 characters, with MM-DD at
  // offset 5: "1990-05-17T00:00" matches, "1990-5-17" does not.
  if (birthday.size() == 5) return birthday == md;
  return birthday.size() >= 10 && birthday.compare(5, 5, md) == 0;
}

std::string custBrief(const App& app, const RawJSON& customer, const Time& now) {
  auto c = readCustomer(customer);
  return c ? briefOf(app, *c, now) : std::string();
}

std::string orderInfo(App& app) {
  const Time now = app.now();
  // The members of the open bills, each customer record read once.
  std::map<int64_t, std::string> members;
  for (const auto& o : app.db.orders)
    if (o.customerId != 0) members[o.customerId];
  if (!members.empty())
    for (const auto& raw : app.db.customers)
      if (auto c = readCustomer(raw)) {
        auto it = members.find(c->id);
        if (it != members.end() && it->second.empty()) it->second = briefOf(app, *c, now);
      }
  Obj map;
  for (const auto& o : app.db.orders) {
    const bool priced = wantsPricing(app, o);
    // Every member id was inserted above, so members[] only finds entries here; the const
    // reference keeps the temporary alive for non-members.
    const std::string& cust = o.customerId != 0 ? members[o.customerId] : std::string();
    // Orders with neither pricing nor a readable member are left out of the map.
    if (!priced && cust.empty()) continue;
    Obj info;
    if (priced) {
      Totals t = orderTotals(app, o, now);
      info.set("promo", t.promo).set("promos", List<PromoHit>(t.promos)).set("total", t.total);
    }
    // Set as raw JSON so the brief is nested as an object, not quoted as a string.
    if (!cust.empty()) info.set("cust", RawJSON{cust});
    map.set(std::to_string(o.tableId), RawJSON{info.done()});
  }
  return map.done();
}

}  // namespace brovi
