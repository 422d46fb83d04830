// Kitchen and bill tickets: what the kitchens get when a table's order changes, the reprint of
// what they already have, the provisional bill, the receipt of a paid invoice, and the pieces a
// kitchen ticket prints as. The server only describes tickets; a browser next to the printer
// draws them.
#include "sales/tickets.h"

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/app.h"
#include "core/text.h"
#include "sales/money.h"
#include "sales/room_lines.h"

namespace brovi {

namespace {

constexpr double kQtyEps = 1e-9;

// A ticket whose line list is written as [] even before it has a line.
Ticket newTicket(const std::string& kind, const std::string& station, const std::string& title) {
  Ticket t;
  t.kind = kind;
  t.station = station;
  t.title = title;
  t.lines = List<TicketLine>::none();
  return t;
}

// The table's name and its area's name; empty when the table (or its area) is gone.
std::pair<std::string, std::string> tablePlace(App& app, int64_t tableId) {
  const Table* t = app.db.findTable(tableId);
  if (!t) return {};
  const Area* a = app.db.findArea(t->areaId);
  return {t->name, a ? a->name : std::string()};
}

// What a bill or receipt shows of a member customer.
struct Member {
  int64_t id = 0;
  std::string name, phone;
  int64_t points = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &Member::id), F("name", &Member::name), F("phone", &Member::phone),
                      F("points", &Member::points)};
  }
};

// The member customer with that id, while the customer still exists. The customers feature may
// keep its records as written or typed; both are read here.
template <class C>
std::optional<Member> findMember(const List<C>& customers, int64_t id) {
  if (id == 0) return std::nullopt;
  for (const auto& c : customers) {
    if constexpr (std::is_same_v<C, RawJSON>) {
      Member m;
      try {
        json::decode(c.text, m);
      } catch (const json::DecodeError&) {
        continue;
      }
      if (m.id == id) return m;
    } else {
      if (c.id == id) return Member{c.id, c.name, c.phone, c.points};
    }
  }
  return std::nullopt;
}

// The kitchen ticket of a station, made on its first use with the title `title` gives.
template <class TitleFn>
Ticket& stationTicket(std::map<std::string, Ticket>& tickets, const std::string& station, TitleFn title,
                      const std::string& staff, const Order& o, const std::pair<std::string, std::string>& place) {
  auto it = tickets.find(station);
  if (it != tickets.end()) return it->second;
  Ticket t = newTicket("kitchen", station, title());
  t.staff = staff;
  t.orderNote = o.note;
  t.table = place.first;
  t.area = place.second;
  return tickets.emplace(station, std::move(t)).first->second;
}

// The tickets in the order of the shop's kitchens.
std::vector<Ticket> inKitchenOrder(const App& app, std::map<std::string, Ticket>& tickets) {
  std::vector<Ticket> out;
  for (const auto& k : app.db.settings.kitchens) {
    auto it = tickets.find(k.id);
    if (it == tickets.end()) continue;
    out.push_back(std::move(it->second));
    tickets.erase(it);
  }
  return out;
}

}  // namespace

List<std::string> catStations(const App& app, int64_t catId) {
  List<std::string> out = List<std::string>::none();
  for (const auto& c : app.db.categories) {
    if (c.id != catId) continue;
    for (const auto& s : c.stations)
      if (findKitchen(app, s)) out.push_back(s);
    break;
  }
  return out;
}

const Kitchen* findKitchen(const App& app, const std::string& id) {
  for (const auto& k : app.db.settings.kitchens)
    if (k.id == id) return &k;
  return nullptr;
}

std::string kitchenTitle(const App& app, const std::string& id) {
  const Kitchen* k = findKitchen(app, id);
  return k ? "PHIẾU " + text::upper(k->name) : "PHIẾU BẾP";
}

std::string stationName(const App& app, const std::string& id) {
  const Kitchen* k = findKitchen(app, id);
  return k ? k->name : "Thu ngân";
}

int sendKitchen(App& app, Order& o, const std::string& staff, bool print, const Time& now) {
  auto place = tablePlace(app, o.tableId);
  std::map<std::string, Ticket> tickets;
  int count = 0;
  for (auto& l : o.lines) {
    if (l.timed) continue;
    double d = l.qty - l.sent;
    if (std::fabs(d) < kQtyEps) continue;
    l.sent = l.qty;
    count++;  // also a line none of whose stations exists any more
    for (const auto& st : l.stations) {
      if (!findKitchen(app, st)) continue;
      Ticket& t = stationTicket(
          tickets, st, [&] { return kitchenTitle(app, st); }, staff, o, place);
      TicketLine tl;
      tl.name = l.name;
      tl.qty = std::fabs(d);
      tl.note = l.note;
      tl.cancel = d < 0;
      tl.price = l.price;
      tl.size = l.size;
      t.lines.push_back(std::move(tl));
    }
  }
  // A line reduced to nothing leaves the bill once its cancellation has gone to the kitchen.
  std::erase_if(o.lines, [](const OrderLine& l) { return l.qty <= kQtyEps; });
  // The kitchens get their tickets in the order the shop arranged them, not the lines' order.
  for (const auto& t : inKitchenOrder(app, tickets)) {
    kdsPush(app, t, now);
    if (print) addJobDev(app, "", t, now);
  }
  return count;
}

int reprintKitchen(App& app, Order& o, const std::map<std::string, double>& picks, const std::string& staff,
                   const Time& now) {
  auto place = tablePlace(app, o.tableId);
  std::map<std::string, Ticket> tickets;
  int count = 0;
  for (const auto& l : o.lines) {
    if (l.timed || l.sent < kQtyEps) continue;
    double q = l.sent;
    if (!picks.empty()) {
      auto it = picks.find(std::to_string(l.id));
      if (it == picks.end() || !(it->second > 0)) continue;
      if (it->second < q) q = it->second;
    }
    count++;
    for (const auto& st : l.stations) {
      if (!findKitchen(app, st)) continue;
      Ticket& t = stationTicket(
          tickets, st, [&] { return kitchenTitle(app, st) + " (IN LẠI)"; }, staff, o, place);
      t.reprint = true;
      TicketLine tl;
      tl.name = l.name;
      tl.qty = q;
      tl.note = l.note;
      tl.price = l.price;
      tl.size = l.size;
      t.lines.push_back(std::move(tl));
    }
  }
  // A reprint goes to the printers only: the kitchen display has these dishes already.
  for (const auto& t : inKitchenOrder(app, tickets)) addJobDev(app, "", t, now);
  return count;
}

Ticket billTicket(App& app, const Order& o, const std::string& kind, const std::string& staff, const Time& now) {
  const Settings& s = app.db.settings;
  Ticket t = newTicket(kind, "bill", kind == "bill" ? "PHIẾU TẠM TÍNH" : "");
  t.staff = staff;
  t.openedAt = o.openedAt;
  t.vatPct = s.vatPercent;
  t.guests = o.guests;
  std::tie(t.table, t.area) = tablePlace(app, o.tableId);
  for (const auto& l : o.lines) {
    TicketLine tl;
    if (l.timed) {
      // Priced by the time-billing rules at the bill's one instant, as the receipt will be.
      TimedCalc tc = calcTimed(app, l, now);
      tl.qty = tc.hours;
      tl.price = tc.price;
      tl.amount = tc.amount;
      tl.timeInfo = tc.info;
      tl.segs = billSegs(tc);
    } else {
      tl.qty = l.qty;
      tl.price = l.price;
      tl.amount = round(static_cast<double>(l.price) * l.qty);
      if (const MenuItem* it = app.db.findItem(l.itemId)) tl.unit = it->unit;
    }
    tl.name = l.name;
    tl.note = l.note;
    tl.disc = lineDisc(l, tl.amount);
    if (l.discType == "pct") tl.discPct = l.discValue;
    t.lines.push_back(std::move(tl));
  }
  Totals tot = orderTotals(app, o, now);
  t.subtotal = tot.subtotal;
  t.discount = tot.discount;
  t.vat = tot.vat;
  t.total = tot.total;
  t.service = tot.service;
  if (!tot.vatLines.empty()) t.vatLines = List<VatLine>(tot.vatLines);
  t.sur = tot.sur;
  t.surName = tot.surName;
  t.promo = tot.promo;
  t.promos = List<PromoHit>(tot.promos);
  t.servicePct = s.servicePct;
  t.pays = o.paid;
  if (kind == "bill" && !s.bankAcc.empty()) {
    // The transfer QR carries the invoice number reserved for this bill; reserving it changes
    // the open order itself, which `o` may only be a copy of.
    Order* live = app.db.findOrder(o.tableId).first;
    if (live) app.svc.orderPayCode(app, *live, now);
    const Order& src = live ? *live : o;
    t.invoiceNo = src.invNo;
    t.payCode = src.invNo;
    if (app.db.settings.bankAuto.on) app.svc.bankWatch(app, o.tableId, now);
  }
  if (auto m = findMember(app.db.customers, o.customerId)) {
    t.cust = m->name + " - " + m->phone;
    t.ptsLeft = m->points;
  }
  return t;
}

Ticket invoiceTicket(App& app, const Invoice& inv, bool reprint) {
  const Settings& s = app.db.settings;
  Ticket t = newTicket("receipt", "bill", "HÓA ĐƠN THANH TOÁN");
  t.reprint = reprint;
  t.table = inv.tableName;
  t.area = inv.areaName;
  t.staff = inv.cashier;
  t.time = inv.paidAt;
  t.openedAt = inv.openedAt;
  t.invoiceNo = inv.no;
  t.subtotal = inv.subtotal;
  t.discount = inv.discount;
  t.vat = inv.vat;
  t.total = inv.total;
  t.method = inv.method;
  t.received = inv.received;
  t.change = inv.change;
  t.guests = inv.guests;
  t.service = inv.service;
  if (!inv.vatLines.empty()) t.vatLines = inv.vatLines;
  t.sur = inv.sur;
  t.surName = inv.surName;
  t.promo = inv.promo;
  t.promos = inv.promos;
  t.pays = inv.pays;
  t.ptsEarned = inv.pointsEarned;
  t.ptsUsed = inv.pointsUsed;
  // Today's percentages beside the stored amounts, also on a reprint after they changed.
  t.vatPct = s.vatPercent;
  t.servicePct = s.servicePct;
  if (inv.customerId != 0) {
    t.cust = inv.customerName + " - " + inv.customerPhone;
    if (auto m = findMember(app.db.customers, inv.customerId)) t.ptsLeft = m->points;
    t.cards = app.svc.spaBillCards(app, inv);
  }
  for (const auto& l : inv.lines) {
    TicketLine tl;
    tl.unit = l.unit;
    tl.timeInfo = l.timeInfo;
    tl.segs = l.segs;
    tl.name = l.name;
    tl.qty = l.qty;
    tl.price = l.price;
    tl.amount = l.amount;
    tl.disc = l.disc;
    tl.note = l.note;
    t.lines.push_back(std::move(tl));
  }
  return t;
}

std::vector<Ticket> splitKitchen(const App&, const Kitchen& k, const Ticket& t) {
  if (k.type == "label" || k.split.empty() || t.lines.empty()) return {t};
  std::vector<TicketLine> single;
  for (const auto& l : t.lines) {
    // A whole number of portions (within the quantity tolerance) from 2 to 50 prints one
    // piece per portion; a cancel or note change is never cut up.
    double n = std::round(l.qty);
    if (k.split == "qty" && !l.cancel && !l.edit && std::fabs(l.qty - n) < kQtyEps && n >= 2 && n <= 50) {
      TicketLine one = l;
      one.qty = 1;
      for (int i = 0; i < static_cast<int>(n); i++) single.push_back(one);
    } else {
      single.push_back(l);
    }
  }
  if (single.size() <= 1) return {t};
  std::vector<Ticket> out;
  out.reserve(single.size());
  int64_t parts = static_cast<int64_t>(single.size());
  for (int64_t i = 0; i < parts; i++) {
    Ticket piece = t;
    piece.lines = List<TicketLine>(std::vector<TicketLine>{single[static_cast<size_t>(i)]});
    piece.part = i + 1;
    piece.parts = parts;
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace brovi
