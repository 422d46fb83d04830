// Checkout: a bill, or the chosen part of it, becomes an invoice; voiding gives the stock back
// and marks the invoice; a receipt can be printed again.
#include "sales/payment.h"

#include <algorithm>
#include <cmath>

#include "core/app.h"
#include "core/errors.h"
#include "sales/engine.h"
#include "sales/invoice_no.h"
#include "sales/money.h"
#include "sales/ops.h"
#include "sales/orders.h"
#include "sales/room_lines.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

// Used in two places: splitPart takes a whole line when less than this would be left, and orderPay
// drops lines whose quantity has fallen to this or below. For example, choosing 1.99995 of a line
// of 2 gives more than 1.9999, so the whole 2 is paid.
constexpr double kKeepQty = 1e-4;  // after a split, a line stays while more than this is left

// The fields of raw records of the customers feature that payment reads.
struct RecordView {
  int64_t id = 0;
  int64_t tableId = 0;
  std::string status;
  static constexpr auto fields() {
    return std::tuple{F("id", &RecordView::id), F("tableId", &RecordView::tableId),
                      F("status", &RecordView::status)};
  }
};

// A decode error is swallowed, so callers see the defaults (id 0, tableId 0, empty status) for
// members not read; customerExists rejects id 0 before comparing, so such records never match a
// customer.
RecordView viewOf(const RawJSON& r) {
  RecordView v;
  try {
    json::decode(r.text, v);
  } catch (const json::DecodeError&) {
  }
  return v;
}

// A raw JSON object with its members in their order, so one member can change in place.
struct RawObject {
  // Members stay as raw JSON text in their original order, so rewriting one member leaves every
  // other value as it was read.
  std::vector<std::pair<std::string, RawJSON>> members;
};
void readJSONValue(json::Value& v, RawObject& o) {
  auto onMember = [&](std::string_view k, json::Value& e) { o.members.emplace_back(std::string(k), e.getRaw()); };
  v.members(onMember);
}
void writeJSONValue(json::Writer& w, const RawObject& o) {
  w.beginObject();
  for (const auto& [k, r] : o.members) {
    w.key(k);
    json::writeValue(w, r);
  }
  w.endObject();
}

// The record with one member set to a JSON text; unchanged when it cannot be read.
RawJSON withMember(const RawJSON& r, const std::string& key, const std::string& value) {
  RawObject o;
  try {
    json::decode(r.text, o);
  } catch (const json::DecodeError&) {
    return r;
  }
  // Every member with the key gets the new text, duplicates included; with none, it is appended
  // last. The value must already be JSON, hence "\"done\"" with its quotes in afterFullPay.
  bool set = false;
  for (auto& [k, v] : o.members)
    if (k == key) {
      v.text = value;
      set = true;
    }
  if (!set) o.members.emplace_back(key, RawJSON{value});
  return RawJSON{json::encodeCompact(o)};
}

bool customerExists(const App& app, int64_t id) {
  if (id == 0) return false;
  for (const auto& c : app.db.customers)
    if (viewOf(c).id == id) return true;
  return false;
}

// Only positive "deposit" entries of the order's advance payments count; a split passes this sum
// to buildPays as what the order holds.
int64_t depositsOf(const Order& o) {
  int64_t sum = 0;
  for (const auto& p : o.paid)
    if (p.method == "deposit" && p.amount > 0) sum = satAdd(sum, p.amount);
  return sum;
}

// Takes deposit money that a part of the bill used off the bill's advance payments.
void useDeposits(Order& o, int64_t used) {
  // Consumes deposits in list order: deposits of 50,000 and 30,000 with 60,000 used become 0 and
  // 20,000, and the emptied one is then erased. Any amount beyond all deposits is simply not
  // taken.
  for (auto& p : o.paid) {
    if (used <= 0) break;
    if (p.method != "deposit" || p.amount <= 0) continue;
    int64_t take = std::min(p.amount, used);
    p.amount -= take;
    used -= take;
  }
  std::erase_if(o.paid, [](const Pay& p) { return p.method == "deposit" && p.amount <= 0; });
}

std::string itemUnit(App& app, int64_t itemId) {
  const MenuItem* it = app.db.findItem(itemId);
  return it ? it->unit : "";
}

const Category* categoryOf(const App& app, int64_t id) {
  for (const auto& c : app.db.categories)
    if (c.id == id) return &c;
  return nullptr;
}

Lazy<Invoice>* invoiceById(App& app, int64_t id) {
  for (auto& i : app.db.invoices)
    if (i.key().id == id) return &i;
  return nullptr;
}

// The move is priced at the ingredient's cost at the time of the move.
void addStockMove(App& app, const Ingredient& ing, const std::string& type, double qty, const std::string& note,
                  const std::string& user, const Time& now) {
  StockMove m;
  m.id = app.db.newID();
  m.time = now;
  m.ingId = ing.id;
  m.name = ing.name;
  m.type = type;
  m.qty = qty;
  m.price = ing.cost;
  m.note = note;
  m.user = user;
  app.db.stockMoves.push_back(Lazy<StockMove>(std::move(m)));
}

void queueReceipt(App& app, const Invoice& inv, bool reprint, const Action& a, const Time& now) {
  Ticket t = invoiceTicket(app, inv, reprint);
  t.paper = paperChoice(a.paper);
  addJobDev(app, billDevice(app, a.device), t, now);
}

// The invoice lines of the bill; each takes its recipe out of stock.
void billLines(App& app, const User& u, const Order& bill, Invoice& inv, const Time& now) {
  // Builds one invoice line per bill line and takes stock in the same pass, so inv.no must be set
  // before this runs, since it appears in each stock note.
  for (const auto& l : bill.lines) {
    const MenuItem* item = app.db.findItem(l.itemId);
    InvoiceLine il;
    if (item) {
      il.itemId = item->id;
      il.catId = item->catId;
      if (const Category* c = categoryOf(app, item->catId)) il.catName = c->name;
    }
    il.unit = itemUnit(app, l.itemId);
    il.name = l.name;
    il.note = l.note;
    if (l.timed) {
      TimedCalc tc = calcTimed(app, l, now);
      // Such a line is neither invoiced nor takes stock, because the continue comes before both.
      if (tc.bill == 0 && tc.amount == 0) continue;  // nothing billed: left off, takes no stock
      // For a timed line the quantity is hours, so the recipe below is scaled by hours.
      il.qty = tc.hours;
      il.price = tc.price;
      il.amount = tc.amount;
      il.timeInfo = tc.info;
      il.segs = billSegs(tc);
      il.mins = tc.bill;
      il.room = l.room;
      il.staff = l.staff;
      il.where = l.where;
      if (il.catName.empty()) il.catName = "Tiền giờ";
    } else {
      il.price = l.price;
      il.qty = l.qty;
      // Rounded to whole money: 15,000 × 1.5 gives 22,500.
      il.amount = round(static_cast<double>(l.price) * l.qty);
      il.hol = l.hol;
      il.holLine = l.holLine;
      il.cost = itemCostNow(app, item);
    }
    il.disc = lineDisc(l, il.amount);
    // Commission only for timed lines with staff and an item percentage, on the discounted amount:
    // 200,000 less 20,000 at 10% gives 18,000.
    if (l.timed && !l.staff.empty() && item && item->commPct > 0)
      il.comm = round(static_cast<double>(il.amount - il.disc) * item->commPct / 100);
    if (app.ed.isSpa()) app.svc.spaInvLine(app, il, l);
    inv.lines.push_back(il);
    // A line whose item is gone is still invoiced but takes nothing from stock.
    if (!item) continue;
    for (const auto& r : item->recipe) {
      Ingredient* ing = app.db.findIng(r.ingId);
      if (!ing || !(r.qty > 0)) continue;
      // One Bò lúc lắc with 0.2 kg of beef takes 0.2 off the stock, 10 to 9.8, logged as a "ban"
      // move of −0.2.
      const double q = r.qty * il.qty;
      ing->stock -= q;
      addStockMove(app, *ing, "ban", -q, inv.no + " - " + l.name, u.name, now);
    }
  }
}

std::string orderPay(App& app, User& u, Action& a, const Time& now) {
  const Settings& s = app.db.settings;
  // A shift is looked up only when the action names a till; without one, payment needs shifts
  // switched off.
  const int64_t shiftId = a.till.empty() ? 0 : app.svc.openShiftFor(app, u.id, a.till);
  if (!s.shiftOff && shiftId == 0)
    throw Refusal("Chưa mở ca thu ngân trên máy này. Bấm \"Mở ca\" (nhập tiền đầu ca) rồi thanh toán");
  {
    Order* o = app.db.findOrder(a.tableId).first;
    if (!o || o->lines.empty()) throw Refusal("Bàn chưa có món");
    // Unsent lines go to the kitchen before payment; this can leave the order empty, which is
    // refused and the order dropped.
    sendKitchen(app, *o, u.name, s.autoPrintKitchen, now);
    if (o->lines.empty()) {
      dropOrder(app, a.tableId);
      throw Refusal("Bàn không còn món");
    }
  }
  // Fetched again by reference; the pointer above is not used past its block.
  Order& order = orderOf(app, a.tableId, "Bàn chưa có món");

  bool full = true;
  Order part;
  if (!a.split.empty()) {
    bool whole = false;
    part = splitPart(order, a.split, whole);
    full = whole;
  }
  app.svc.spaPayCheck(app, full ? order : part);
  // A full payment stops the clocks now and they stay stopped should the tenders be refused:
  // the guest was told this amount, so a second attempt bills to the same moment. The stop is
  // saved at once, so every till stops showing those clocks running.
  bool stopped = false;
  if (full)
    for (auto& l : order.lines)
      if (l.timed && l.end.isZero()) {
        l.end = now;
        stopped = true;
      }
  // The bill as paid; the hooks below get this copy, the open order stays where it is.
  Order bill = full ? order : part;

  const Totals tot = orderTotals(app, bill, now);
  PayOutcome po;
  try {
    // Deposit money held is passed only for a split; a full payment counts the order's advance
    // payments inside buildPays.
    po = buildPays(app, bill, tot.total, full, a, full ? 0 : depositsOf(order));
  } catch (const Refusal&) {
    // Clocks stopped here are saved even when the tenders are refused.
    if (stopped) save(app);
    throw;
  }

  Invoice inv;
  // A split always takes a new number; a full payment keeps a number already on the order.
  inv.no = !full || order.invNo.empty() ? nextInvoiceNo(app, now) : order.invNo;
  inv.id = app.db.newID();
  const Table* t = app.db.findTable(a.tableId);
  inv.tableName = t ? t->name : "";
  inv.areaName = areaNameOf(app, t);
  inv.lines.setEmpty();
  inv.subtotal = tot.subtotal;
  inv.discount = tot.discount;
  inv.service = tot.service;
  inv.sur = tot.sur;
  inv.surName = tot.surName;
  inv.vatLines = List<VatLine>(tot.vatLines);
  inv.vat = tot.vat;
  inv.total = tot.total;
  inv.promo = tot.promo;
  inv.promos = List<PromoHit>(tot.promos);
  inv.pays = po.pays;
  // "mixed" whenever more than one method remains after buildPays merges tenders by method.
  inv.method = po.pays.size() == 1 ? po.pays[0].method : "mixed";
  inv.received = po.received;
  inv.change = po.change;
  inv.cashier = u.name;
  inv.openedAt = order.openedAt;
  inv.paidAt = now;
  // Guests are counted only on the invoice that closes the table.
  inv.guests = full ? order.guests : 0;
  inv.split = !full;
  inv.shiftId = shiftId;
  billLines(app, u, bill, inv, now);

  if (app.ed.isSpa()) app.svc.spaAfterPay(app, u, bill, inv, now);
  app.svc.crmAfterPay(app, u, bill, inv, full, now);
  app.svc.bankPaid(app, orderOf(app, a.tableId, "Bàn chưa có món"), inv.pays);
  // The invoice is stored before the order is dropped or reduced below.
  app.db.invoices.push_back(Lazy<Invoice>(inv));

  Order& rest = orderOf(app, a.tableId, "Bàn chưa có món");
  if (full) {
    afterFullPay(app, rest);
    dropOrder(app, a.tableId);
  } else {
    // Takes the paid part off the open lines: a line of 2 coffees with 1 paid keeps 1, and its
    // sent count drops by the part's sent count, never below 0.
    for (const auto& pl : bill.lines) {
      OrderLine* l = lineOf(rest, pl.id);
      if (!l) continue;
      const DiscSplit share = splitDisc(*l, pl.qty);
      l->qty -= pl.qty;
      l->sent = std::max(0.0, l->sent - pl.sent);
      l->discValue = share.rest;
    }
    std::erase_if(rest.lines, [](const OrderLine& l) { return l.qty <= kKeepQty; });
    // Reset after a split, since what remains differs from what was billed.
    rest.billTotal = 0;
    int64_t depositUsed = 0;
    // Deposit tenders on this invoice are removed from the order's remaining deposits.
    for (const auto& p : inv.pays)
      if (p.method == "deposit") depositUsed = satAdd(depositUsed, p.amount);
    useDeposits(rest, depositUsed);
  }
  if (a.print) queueReceipt(app, inv, false, a, now);
  return json::encodeCompact(inv);
}

std::string invoiceVoid(App& app, User& u, Action& a, const Time& now) {
  Lazy<Invoice>* li = invoiceById(app, a.id);
  if (!li) throw Refusal("Không tìm thấy hóa đơn");
  // A second void is refused, so the stock returns only once.
  if ((*li)->isVoid) throw Refusal("Hóa đơn đã hủy trước đó");
  app.svc.spaVoidCheck(app, **li);
  Invoice& inv = li->edit();
  inv.isVoid = true;
  inv.voidBy = u.name;
  inv.voidNote = a.note;
  app.svc.spaVoid(app, u, inv, now);
  // The stock comes back by each item's recipe as it is now.
  for (const auto& l : inv.lines) {
    const MenuItem* item = app.db.findItem(l.itemId);
    if (!item) continue;
    for (const auto& r : item->recipe) {
      Ingredient* ing = app.db.findIng(r.ingId);
      if (!ing || !(r.qty > 0)) continue;
      // Scaled by the invoiced quantity: voiding the 180,000 bill gives 0.2 kg of beef back, 9.8
      // to 10, as a "hoan" move.
      const double q = l.qty * r.qty;
      ing->stock += q;
      addStockMove(app, *ing, "hoan", q, "Hủy " + inv.no, u.name, now);
    }
  }
  return "";
}

std::string invoiceReprint(App& app, User&, Action& a, const Time& now) {
  Lazy<Invoice>* li = invoiceById(app, a.id);
  if (!li) throw Refusal("Không tìm thấy hóa đơn");
  queueReceipt(app, **li, true, a, now);
  return "";
}

}  // namespace

Order splitPart(const Order& o, const std::map<std::string, double>& split, bool& whole) {
  Order part;
  part.tableId = o.tableId;
  part.openedAt = o.openedAt;
  part.openedBy = o.openedBy;
  part.customerId = o.customerId;
  // An amount discount is not copied whole; only a percentage applies to the part as is.
  if (o.discountType == "pct") {
    part.discountType = o.discountType;
    part.discountValue = o.discountValue;
  }
  part.lines.setEmpty();
  whole = true;
  for (const auto& l : o.lines) {
    auto it = split.find(std::to_string(l.id));
    // Keys are line ids in decimal text; a missing, non-finite or non-positive choice counts as 0,
    // and a choice above the line's quantity is capped at it.
    double c = it == split.end() || !std::isfinite(it->second) ? 0 : std::min(it->second, l.qty);
    if (c <= 0) {
      whole = false;
      continue;
    }
    // Refused only when a timed line is chosen; unchosen timed lines stay on the order.
    if (l.timed) throw Refusal("Tiền giờ không tách được: thanh toán phần còn lại của bàn");
    if (c > l.qty - kKeepQty) c = l.qty;  // what would be left is too little to stay on the bill
    if (c < l.qty) whole = false;
    OrderLine p = linePart(l, c);
    // A part never counts more sent than its own quantity.
    if (p.sent > c) p.sent = c;
    part.lines.push_back(std::move(p));
  }
  if (part.lines.empty()) throw Refusal("Chọn món cần tách");
  return part;
}

PayOutcome buildPays(App& app, const Order& bill, int64_t due, bool full, const Action& a, int64_t depositHeld) {
  struct Entry {
    Pay pay;
    bool fromAction;
  };
  std::vector<Entry> list;
  int64_t prepaid = 0;
  // For a full payment, the order's advance payments come first as tenders and reduce what is left
  // to pay.
  if (full)
    for (const auto& p : bill.paid) {
      list.push_back({p, false});
      prepaid = satAdd(prepaid, p.amount);
    }
  if (!a.pays.empty()) {
    for (const auto& p : a.pays) list.push_back({p, true});
  } else {
    Pay one;
    one.method = a.method.empty() ? "cash" : a.method;
    const int64_t left = std::max<int64_t>(0, satSub(due, prepaid));
    one.amount = left;
    // Cash handed over below what is left is refused; more is kept as the tender, so 200,000 on
    // 180,000 leaves 20,000 of change.
    if (one.method == "cash") {
      if (a.received > 0 && a.received < left) throw Refusal("Tiền khách đưa chưa đủ");
      one.amount = std::max(left, a.received);  // the cash handed over
    }
    // A zero tender is added only when nothing else is listed, so a bill covered in advance still
    // gets one entry.
    if (left > 0 || list.empty()) list.push_back({one, true});
  }

  struct Sum {
    std::string method;
    int64_t amount = 0;
    std::string ref;
  };
  std::vector<Sum> sums;  // in the order the methods first appear
  int64_t cash = 0, nonCash = 0, deposit = 0, depositAsked = 0;
  for (const auto& [p, fromAction] : list) {
    if (!payMethods().count(p.method)) throw Refusal("Hình thức thanh toán không hợp lệ");
    if (p.amount < 0) throw Refusal("Số tiền không hợp lệ");
    if (p.amount == 0) continue;
    if (p.method == "debt" && !customerExists(app, bill.customerId))
      throw Refusal("Ghi nợ cần chọn khách hàng (SĐT) cho bàn");
    if (p.method == "deposit") {
      deposit = satAdd(deposit, p.amount);
      // Only deposits the action names are checked against depositHeld; those carried from the
      // order's advance payments are not.
      if (fromAction) depositAsked = satAdd(depositAsked, p.amount);
    }
    int64_t& side = p.method == "cash" ? cash : nonCash;
    side = satAdd(side, p.amount);
    // Tenders merge per method; the last non-empty reference wins.
    auto it = std::find_if(sums.begin(), sums.end(), [&](const Sum& x) { return x.method == p.method; });
    if (it == sums.end()) it = sums.insert(sums.end(), Sum{p.method, 0, ""});
    it->amount = satAdd(it->amount, p.amount);
    if (!p.ref.empty()) it->ref = p.ref;
  }
  // A deposit is money the bill already holds, never a figure the till makes up.
  if (depositAsked > depositHeld) throw Refusal("Số tiền không hợp lệ");

  // Non-cash tenders are applied first and cash covers the rest. With a due of 35,000 and 50,000
  // cash, remainder 35,000 is booked and the change is 15,000. A 500,000 transfer on 180,000
  // leaves an excess of 320,000 with no deposit to cover it, so it is refused.
  int64_t remainder = satSub(due, nonCash), excess = 0;
  if (remainder < 0) {
    excess = satSub(nonCash, due);
    // An excess is allowed only when deposits cover it and no cash is tendered.
    if (deposit < excess || cash != 0)
      throw Refusal("Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán");
    remainder = 0;  // the deposit's excess is given back
  }
  // Checked only for an explicit list; the single-tender path already refused short cash.
  if (!a.pays.empty() && cash < remainder)
    throw Refusal("Chưa đủ tiền: còn thiếu " + fmtMoneyVN(satSub(remainder, cash)));

  PayOutcome out;
  out.pays.setEmpty();
  for (const auto& sm : sums) {
    const int64_t amount = sm.method == "cash" ? remainder : sm.amount;  // cash: what stays in the till
    if (amount > 0) out.pays.push_back(Pay{sm.method, amount, sm.ref});
  }
  // An invoice always has at least one tender, cash 0 when nothing is due.
  if (out.pays.empty()) out.pays.push_back(Pay{"cash", 0, ""});
  out.received = satAdd(nonCash, cash);
  // Change is the cash above the remainder plus any deposit excess given back.
  out.change = remainder < cash ? satAdd(satSub(cash, remainder), excess) : excess;
  return out;
}

void afterFullPay(App& app, const Order& o) {
  if (o.bookingId != 0) {
    for (auto& b : app.db.bookings) {
      RecordView v = viewOf(b);
      if (v.id != o.bookingId) continue;
      // Only a booking still "seated" becomes "done"; the search stops at the first record with
      // that id either way.
      if (v.status == "seated") b = withMember(b, "status", "\"done\"");
      break;
    }
  }
  if (Table* t = app.db.findTable(o.tableId)) t->guestSess.clear();
  // Requests still "wait" are kept for the table; all others of the table are dropped.
  std::erase_if(app.db.guestReqs, [&](const RawJSON& g) {
    RecordView v = viewOf(g);
    return v.tableId == o.tableId && v.status != "wait";
  });
}

// These operations are reached through the table by their action type.
void addPayOps(OpTable& t) {
  t["order.pay"] = orderPay;
  t["invoice.void"] = invoiceVoid;
  t["invoice.reprint"] = invoiceReprint;
}

}  // namespace brovi
