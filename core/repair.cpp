#include "core/repair.h"

#include <algorithm>
#include <set>

#include "core/db.h"

namespace brovi {

namespace {

// The most invoices a sequence can number: beyond it an invoice number would take more digits
// than any till shows, and the next number could not be counted up.
constexpr int64_t kMaxInvoiceSeq = 999999999999;

// The id of a record the program keeps as written.
struct IdOnly {
  int64_t id = 0;
  static constexpr auto fields() { return std::tuple{F("id", &IdOnly::id)}; }
};

template <class T>
T readKept(const RawJSON& r) {
  T v;
  try {
    json::decode(r.text, v);
  } catch (const json::DecodeError&) {
  }
  return v;
}

template <class L>
void raiseTo(int64_t& top, const L& list) {
  for (const auto& x : list) top = std::max(top, x.id);
}

void raiseToKept(int64_t& top, const List<RawJSON>& list) {
  for (const auto& r : list) top = std::max(top, readKept<IdOnly>(r).id);
}

// The names a browser gives itself when it registers without a name from the shop.
bool defaultName(const Device& d) {
  static const std::set<std::string> given = {"Điện thoại Android", "iPhone/iPad", "Trình duyệt", ""};
  std::string fromId = d.id.rfind("pc-", 0) == 0 ? d.id.substr(3) : d.id;
  return given.count(d.name) || d.name == fromId;
}

// Tills of the most recent cashier shifts; older shifts are history, not a till in use.
std::set<std::string> recentTills(const DB& db) {
  constexpr size_t kRecentShifts = 200;
  std::set<std::string> tills;
  size_t n = db.shifts.size(), from = n > kRecentShifts ? n - kRecentShifts : 0;
  for (size_t i = from; i < n; i++) tills.insert(db.shifts[i].till);
  return tills;
}

}  // namespace

void boundStoredNumbers(DB& db) {
  Settings& s = db.settings;
  if (s.dayCutoff < 0 || s.dayCutoff > 12) s.dayCutoff = 0;
  db.invoiceSeq = std::clamp<int64_t>(db.invoiceSeq, 0, kMaxInvoiceSeq);
}

void raiseNextId(DB& db) {
  int64_t top = db.nextId;
  raiseTo(top, db.users);
  raiseTo(top, db.areas);
  raiseTo(top, db.tables);
  raiseTo(top, db.categories);
  raiseTo(top, db.items);
  raiseTo(top, db.ingredients);
  for (const auto& o : db.orders) raiseTo(top, o.lines);
  for (const auto& inv : db.invoices) top = std::max(top, inv.key().id);
  for (const auto& m : db.stockMoves) top = std::max(top, m.key().id);
  raiseTo(top, db.printJobs);
  raiseTo(top, db.kds);
  raiseTo(top, db.voidReqs);
  raiseTo(top, db.pairKeys);
  raiseTo(top, db.shifts);
  raiseTo(top, db.cashMoves);
  for (const auto* kept : {&db.customers, &db.bookings, &db.ready, &db.bankTx,
                           &db.guestReqs, &db.purchases, &db.cards})
    raiseToKept(top, *kept);
  db.nextId = top;
}

void boundDevices(DB& db) {
  if (db.devices.size() <= kMaxDevices) return;
  const std::set<std::string> tills = recentTills(db);
  // 0: never set up; 1: only named; 2: set up by the shop, always kept.
  auto rank = [&](const Device& d) {
    if (d.printBill || !d.mode.empty() || !d.ip.empty() || !d.paddr.empty() || tills.count(d.id)) return 2;
    return defaultName(d) ? 0 : 1;
  };
  std::vector<size_t> order;
  for (size_t i = 0; i < db.devices.size(); i++)
    if (rank(db.devices[i]) < 2) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Device &x = db.devices[a], &y = db.devices[b];
    int rx = rank(x), ry = rank(y);
    return rx != ry ? rx < ry : x.lastSeen < y.lastSeen;
  });
  size_t excess = db.devices.size() - kMaxDevices;
  std::vector<bool> drop(db.devices.size(), false);
  for (size_t k = 0; k < order.size() && k < excess; k++) drop[order[k]] = true;
  List<Device> kept = List<Device>::none();
  for (size_t i = 0; i < db.devices.size(); i++)
    if (!drop[i]) kept.push_back(std::move(db.devices[i]));
  db.devices = std::move(kept);
}

}  // namespace brovi
