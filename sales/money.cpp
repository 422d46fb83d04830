/*
 * Computes the money of a bill. orderTotals works in a fixed order: line amounts and line
 * discounts, then promotions, the order discount, the service charge, surcharges, VAT by rate, and
 * the total. Each step works on what the step before it left. Promotions see each line's net, the
 * order discount applies after promotions, and service applies after the order discount. VAT is
 * worked out per rate, once the order discount and promotions have been shared across the rates.
 * splitDisc and linePart divide an amount discount between parts of a line, while optExtra and
 * itemCostNow price a note's options and an item's recipe.
 */
#include "sales/money.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "core/app.h"
#include "core/text.h"

namespace brovi {

namespace {


// Linear search by id; null when no item carries it.
const MenuItem* itemById(const DB& db, int64_t id) {
  for (const auto& it : db.items)
    if (it.id == id) return &it;
  return nullptr;
}

// The VAT rate of a line: its item's category's rate when set, else the shop's rate (also for
// an item or category that no longer exists).
double lineVatRate(const DB& db, const OrderLine& line) {
  if (const MenuItem* it = itemById(db, line.itemId)) {
    for (const auto& c : db.categories)
      if (c.id == it->catId) return c.vatRate ? *c.vatRate : db.settings.vatPercent;
  }
  return db.settings.vatPercent;
}

// Amounts by VAT rate, highest rate first.
using ByRate = std::map<double, int64_t, std::greater<double>>;

// operator[] starts a new rate at 0, and the add saturates instead of wrapping.
void addTo(ByRate& m, double rate, int64_t v) {
  int64_t& slot = m[rate];
  slot = satAdd(slot, v);
}

}  // namespace


int64_t lineAmount(const App& app, const OrderLine& line, const Time& now) {
  if (line.timed) return calcTimedAmount(app, line, now);
  return round(static_cast<double>(line.price) * line.qty);
}

int64_t lineDisc(const OrderLine& line, int64_t amount) {
  int64_t d = 0;
  // "pct" takes that share of the amount, "amt" the fixed sum in whole đồng, and any other type
  // gives nothing.
  if (line.discType == "pct") d = round(static_cast<double>(amount) * line.discValue / 100);
  else if (line.discType == "amt") d = round(line.discValue);
  // Capping before flooring matters: for an amount of -30000, d is first capped to -30000 and then
  // lifted to 0.
  if (d > amount) d = amount;
  if (d < 0) d = 0;
  return d;
}

DiscSplit splitDisc(const OrderLine& line, double qty) {
  if (line.discType != "amt") return {line.discValue, line.discValue};
  double whole = static_cast<double>(round(line.discValue));
  // A non-positive discount leaves both sides at 0; taking no units leaves the whole discount on
  // the line.
  if (whole <= 0 || qty <= 1e-9) return {0, whole > 0 ? whole : 0};
  if (line.qty <= 1e-9 || qty >= line.qty - 1e-9) return {whole, 0};
  // For D 10000 on 3 units with 1 taken: round(3333.3) = 3333 goes to the part and 6667 stays, so
  // the two add up to D exactly.
  double part = static_cast<double>(round(whole * qty / line.qty));
  return {part, whole - part};
}

OrderLine linePart(const OrderLine& line, double qty) {
  OrderLine p = line;
  p.qty = qty;
  p.discValue = splitDisc(line, qty).part;
  return p;
}

Totals orderTotals(const App& app, const Order& order) { return orderTotals(app, order, app.now()); }

Totals orderTotals(const App& app, const Order& order, const Time& now) {
  const DB& db = app.db;
  const Settings& s = db.settings;
  Totals t;
  const auto& lines = order.lines;
  std::vector<int64_t> net;
  std::vector<double> rates;
  net.reserve(lines.size());
  rates.reserve(lines.size());
  for (const auto& l : lines) {
    int64_t a = lineAmount(app, l, now);
    int64_t d = lineDisc(l, a);
    t.subtotal = satAdd(t.subtotal, a);
    t.lineDisc = satAdd(t.lineDisc, d);
    net.push_back(a - d);  // d lies in 0..a, or is 0
    rates.push_back(lineVatRate(db, l));
  }
  const int64_t base = satSub(t.subtotal, t.lineDisc);

  // The promotions are asked with each line's net, in line order, at the same instant used to
  // price timed lines.
  t.promos = app.svc.promoHits(app, order, net, now);
  for (const auto& p : t.promos) t.promo = satAdd(t.promo, p.amount);
  int64_t c = satSub(base, t.promo);

  // Any type other than "pct", including an empty one, is read as a fixed sum.
  int64_t od = order.discountType == "pct" ? round(static_cast<double>(c) * order.discountValue / 100)
                                           : round(order.discountValue);
  if (od > c) od = c;
  if (od < 0) od = 0;
  t.discount = satAdd(t.lineDisc, od);
  c -= od;  // od lies in 0..c, or is 0

  // The charge is on the amount left after promotions and the order discount, so surcharges and
  // VAT never carry it.
  if (s.serviceOn && s.servicePct > 0) t.service = round(s.servicePct * static_cast<double>(c) / 100);

  ByRate surByRate;
  for (size_t i = 0; i < lines.size(); i++) {
    const auto& l = lines[i];
    // A holiday surcharge is per unit times qty, is skipped on timed lines and is taxed at its
    // line's rate; the first such line names it.
    if (!l.holLine || l.hol <= 0 || l.timed) continue;
    int64_t h = round(static_cast<double>(l.hol) * l.qty);
    t.sur = satAdd(t.sur, h);
    addTo(surByRate, rates[i], h);
    if (t.surName.empty()) t.surName = l.holName;
  }

  if (app.ed.isTime()) {
    int64_t minSpend = 0;
    for (const auto& l : lines)
      if (l.timed && l.room && l.rate && l.rate->minSpend > minSpend) minSpend = l.rate->minSpend;
    // The top-up is the gap between the largest minimum spend of the timed room lines and what the
    // bill reaches after discounts, taxed at the shop rate.
    if (minSpend > 0 && c < minSpend) {
      int64_t top = satSub(minSpend, c);
      t.sur = satAdd(t.sur, top);
      addTo(surByRate, s.vatPercent, top);
      t.surName = t.surName.empty() ? "bù chi tiêu tối thiểu " + fmtMoneyVN(minSpend) : t.surName + " + bù tối thiểu";
    }
  }

  if (s.vatOn && satAdd(base, t.sur) > 0) {
    ByRate netByRate;
    for (size_t i = 0; i < lines.size(); i++) addTo(netByRate, rates[i], net[i]);
    const double shared = static_cast<double>(satAdd(od, t.promo));
    ByRate taxable;
    for (const auto& [r, n] : netByRate) {
      int64_t tx = n;
      // Each rate gives up its share of the order discount and promotions, in proportion to its
      // net. With base 100000, nets 60000 at 10% and 40000 at 8%, and 10000 shared, the taxable
      // amounts are 54000 and 36000.
      if (base > 0) tx = satSub(tx, round(shared * static_cast<double>(n) / static_cast<double>(base)));
      taxable[r] = tx;
    }
    for (const auto& [r, v] : surByRate) addTo(taxable, r, v);
    if (t.service > 0) addTo(taxable, s.serviceVat ? *s.serviceVat : s.vatPercent, t.service);
    for (const auto& [r, tx] : taxable) {
      // Rates of 0 or less, and taxable amounts below one đồng, get no VAT line.
      if (r <= 0 || tx < 1) continue;
      int64_t amount = round(static_cast<double>(tx) * r / 100);
      t.vatLines.push_back(VatLine{r, tx, amount});
      t.vat = satAdd(t.vat, amount);
    }
  }

  // total = subtotal + service + surcharges + VAT − all discounts − promotions, with every step
  // saturating.
  int64_t total = satAdd(t.subtotal, t.service);
  total = satAdd(total, t.sur);
  total = satAdd(total, t.vat);
  total = satSub(total, t.discount);
  t.total = satSub(total, t.promo);
  return t;
}

int64_t optExtra(const Settings& s, const MenuItem* item, std::string_view note) {
  if (!item || note.empty()) return 0;
  std::set<std::string> chosen;
  size_t start = 0;
  // The extra pass at i == size closes the last piece, which has no separator after it.
  for (size_t i = 0; i <= note.size(); i++) {
    if (i < note.size() && note[i] != ',' && note[i] != ';') continue;
    std::string piece = text::lower(text::trim(note.substr(start, i - start)));
    // Pieces are trimmed and lowercased into a set, so matching ignores case and a repeated choice
    // counts once.
    if (!piece.empty()) chosen.insert(std::move(piece));
    start = i + 1;
  }
  int64_t extra = 0;
  for (const auto& g : s.optGroups) {
    if (g.prices.empty()) continue;
    bool applies = false;
    for (int64_t id : g.items) applies = applies || id == item->id;
    for (int64_t id : g.cats) applies = applies || id == item->catId;
    if (!applies) continue;
    // A choice priced in two groups that both apply adds both prices.
    for (const auto& [choice, price] : g.prices)
      if (chosen.count(text::lower(choice))) extra = satAdd(extra, price);
  }
  return extra;
}

int64_t itemCostNow(const App& app, const MenuItem* item) {
  if (!item) return 0;
  double sum = 0;
  // The cost is summed in double and rounded once. Recipe lines whose ingredient is missing add
  // nothing.
  for (const auto& r : item->recipe)
    for (const auto& ing : app.db.ingredients)
      if (ing.id == r.ingId) {
        sum += static_cast<double>(ing.cost) * r.qty;
        break;
      }
  return round(sum);
}

}  // namespace brovi
