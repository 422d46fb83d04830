// Table service: opening a table, adding items, changing quantities, notes and guests, closing
// an empty order, marking a table clean, cancelling a table, sending to the kitchen, the
// pre-bill and kitchen reprints.
#include "sales/orders.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/app.h"
#include "core/audit.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/users.h"
#include "sales/engine.h"
#include "sales/money.h"
#include "sales/ops.h"
#include "sales/prices.h"
#include "sales/room_lines.h"
#include "sales/staff_names.h"
#include "sales/tickets.h"

namespace brovi {

// Tolerance for comparing fractional quantities with what was sent and with zero.
constexpr double kQtyEps = 1e-9;

// Returns the table's open order, or refuses with the caller's own sentence; the reference points
// into the shop's order list.
Order& orderOf(App& app, int64_t tableId, const char* sentence) {
  auto [o, idx] = app.db.findOrder(tableId);
  if (!o) throw Refusal(sentence);
  return *o;
}

// Removes the table's order by its position in the list; does nothing when the table has none.
void dropOrder(App& app, int64_t tableId) {
  auto [o, idx] = app.db.findOrder(tableId);
  if (o) app.db.orders.erase(app.db.orders.begin() + idx);
}

// Empty when the table is null or its area is not found.
std::string areaNameOf(App& app, const Table* t) {
  if (!t) return "";
  const Area* a = app.db.findArea(t->areaId);
  return a ? a->name : "";
}

// A kitchen ticket header for one station with an empty line list, which callers fill; table and
// area stay blank when the table is null.
Ticket stationTicket(App& app, const std::string& station, const Table* t, const std::string& staff) {
  Ticket k;
  k.kind = "kitchen";
  k.station = station;
  k.title = kitchenTitle(app, station);
  k.staff = staff;
  if (t) {
    k.table = t->name;
    k.area = areaNameOf(app, t);
  }
  k.lines.setEmpty();
  return k;
}

// Reads data as a JSON object from line-id text to quantity; empty data gives an empty map.
std::map<std::string, double> lineQtys(const RawJSON& data) {
  std::map<std::string, double> m;
  if (data.empty()) return m;
  try {
    json::decode(data.text, m);
  } catch (const json::DecodeError&) {
    // Whatever was read before the fault counts.
  }
  // Drops infinite and NaN quantities, so callers only ever see finite ones.
  std::erase_if(m, [](const auto& kv) { return !std::isfinite(kv.second); });
  return m;
}

// Every untimed line must stay at or under 1,000,000 and the bill at or under 1e12; 960,000 +
// 60,000 = 1,020,000 is refused while exactly 1,000,000 passes. Callers check a copy of the order,
// so a refusal leaves the real bill as it was.
void checkBillBounds(App& app, const Order& o, const Time& now) {
  constexpr double kMaxQty = 1e6;
  constexpr int64_t kMaxBill = 1000000000000;
  for (const auto& l : o.lines)
    if (!l.timed && l.qty > kMaxQty) throw Refusal("Số lượng của một món không được vượt quá 1.000.000");
  const Totals t = orderTotals(app, o, now);
  // Taking the larger of subtotal and total means a discount cannot hide a subtotal that is too
  // large.
  if (std::max(t.subtotal, t.total) > kMaxBill) throw Refusal("Tổng hóa đơn không được vượt quá 1.000.000.000.000 đ");
}

// Only the four known paper sizes pass; anything else becomes empty.
std::string paperChoice(const std::string& paper) {
  return paper == "58" || paper == "80" || paper == "A4" || paper == "A5" ? paper : "";
}

// The permission's display name, or empty when it has none.
std::string permLabel(const App& app, const std::string& perm) {
  auto it = app.permNames.find(perm);
  return it == app.permNames.end() ? "" : it->second;
}

// The first line with that id, or null; the pointer is into o.lines, so removing or adding lines
// can leave it dangling.
OrderLine* lineOf(Order& o, int64_t id) {
  for (auto& l : o.lines)
    if (l.id == id) return &l;
  return nullptr;
}

// A fresh order with an empty line list.
Order newOrder(int64_t tableId, const Time& openedAt, const std::string& by) {
  Order o;
  o.tableId = tableId;
  o.openedAt = openedAt;
  o.openedBy = by;
  o.lines.setEmpty();
  return o;
}

namespace {

// Removes every line carrying that id.
void eraseLine(Order& o, int64_t id) {
  std::erase_if(o.lines, [id](const OrderLine& l) { return l.id == id; });
}

// One kitchen ticket per station of the line that names a kitchen, each with one line: to the
// kitchen display, and printed when kitchen tickets print by themselves.
void lineTickets(App& app, const Order& o, const OrderLine& l, const std::string& staff, TicketLine tl,
                 const Time& now) {
  // The table may be null here, and stationTicket then leaves table and area blank.
  const Table* t = app.db.findTable(o.tableId);
  for (const auto& st : l.stations) {
    // Stations that name no kitchen get no ticket.
    if (!findKitchen(app, st)) continue;
    Ticket k = stationTicket(app, st, t, staff);
    k.lines.push_back(tl);
    kdsPush(app, k, now);
    // The kitchen display always gets the ticket; printing only happens when kitchen tickets print
    // by themselves.
    if (app.db.settings.autoPrintKitchen) addJob(app, k, now);
  }
}

void addCancelLog(App& app, const Time& now, int64_t tableId, const std::string& item, double qty,
                  const std::string& user, const std::string& reason) {
  CancelLog c;
  c.time = now;
  // The table is stored by its name at the time of cancelling.
  c.table = tblName(app, tableId);
  c.item = item;
  c.qty = qty;
  c.user = user;
  c.reason = reason;
  app.db.cancelLogs.push_back(Lazy<CancelLog>(std::move(c)));
}

std::string orderOpen(App& app, User& u, Action& a, const Time& now) {
  // Refuses an unknown table or one that already has an order.
  Table* t = app.db.findTable(a.tableId);
  if (!t) throw Refusal("Không tìm thấy bàn");
  if (app.db.findOrder(t->id).first) throw Refusal(t->name + " đang có khách");
  Time opened = now;
  if (!a.start.isZero()) {
    // A start time given by the till may be in the past, or up to 60 seconds after now; without
    // one the order opens now.
    if (a.start > now.addSeconds(60)) throw Refusal("Giờ vào không được sau thời điểm hiện tại");
    opened = a.start;
  }
  Order o = newOrder(t->id, opened, u.name);
  o.guests = a.guests;
  o.note = a.note;
  // The table's own room line is added from the requested package and its end mode.
  addRoomLine(app, o, *t, opened, a.pkg, a.pkgEnd, u.name);
  app.db.orders.push_back(std::move(o));
  return "";
}

// A service charged by time (time edition): a new running line, unless the same service is
// already running for the same staff member.
void addTimedLine(App& app, User& u, Action& a, Order& o, const MenuItem& item, const Time& now) {
  // Refused outside the time edition.
  if (!app.ed.isTime()) throw Refusal("Món tính giờ chỉ dùng ở mô hình Karaoke / Bida");
  Time start = now;
  // A start 60 seconds or more after now is ignored and now is used; a start before the order
  // opened is moved up to the opening.
  if (!a.start.isZero() && a.start < now.addSeconds(60)) start = a.start;
  if (start < o.openedAt) start = o.openedAt;
  // The staff name is trimmed and cut to 40 characters before it is compared.
  std::string staff = text::cutChars(text::trim(a.staff), 40);
  if (item.staffAsk && staff.empty()) throw Refusal("Chọn nhân viên phục vụ cho " + item.name);
  for (const auto& l : o.lines) {
    // Only a still-running line of the same item whose staff matches regardless of case counts as
    // a duplicate.
    if (!l.timed || l.itemId != item.id || !l.end.isZero() || !text::equalFold(l.staff, staff)) continue;
    if (!staff.empty()) throw Refusal(staff + " đang tính giờ " + item.name + " ở bàn này");
    // With no staff named, a second running line is allowed only when the action carries a
    // positive quantity.
    if (!item.staffAsk && a.qty <= 0) throw Refusal(item.name + " đang tính giờ ở bàn này");
  }
  OrderLine l;
  l.id = app.db.newID();
  l.itemId = item.id;
  l.name = item.name;
  l.qty = 1;
  l.sent = 1;
  l.staff = staff;
  l.stations.setEmpty();
  l.addedBy = u.name;
  l.timed = true;
  l.start = start;
  l.blockMin = item.blockMin;
  l.minMin = item.minMin;
  l.slots = item.slots;
  if (l.slots.isNull()) l.slots.setEmpty();
  // A found rate is copied onto the line, which takes its weekday price, or 0 when the rate has
  // none, and its block and minimum minutes.
  if (const TimeRate* found = findRate(app, item.rate)) {
    l.rate = cloneRate(*found);
    auto wd = found->days.find("wd");
    l.price = wd == found->days.end() ? 0 : wd->second.price;
    l.blockMin = found->blockMin;
    l.minMin = found->minMin;
  } else {
    // Without a rate, a one-day rate is built from the item's own price, block, minimum and slots.
    TimeRate r;
    r.blockMin = item.blockMin;
    r.minMin = item.minMin;
    RateDay d;
    d.price = item.price;
    d.slots = l.slots;
    r.days["wd"] = d;
    r.pkgs.setEmpty();
    l.rate = r;
    l.price = item.price;
  }
  // A package is kept only from 1 to 1440 minutes, and it always ends by continuing.
  if (a.pkg >= 1 && a.pkg <= 1440) {
    l.pkg = a.pkg;
    l.pkgEnd = "continue";
  }
  o.lines.push_back(std::move(l));
}

std::string orderAdd(App& app, User& u, Action& a, const Time& now) {
  Table* t = app.db.findTable(a.tableId);
  const MenuItem* item = app.db.findItem(a.itemId);
  if (!t || !item) throw Refusal("Không tìm thấy bàn hoặc món");
  // A quantity that is zero or negative counts as 1.
  const double qty = a.qty > 0 ? a.qty : 1;
  // A first item opens the table; the order stays open when a check below refuses.
  if (!app.db.findOrder(t->id).first) {
    app.db.orders.push_back(newOrder(t->id, now, u.name));
    addRoomLine(app, app.db.orders.back(), *t, now, 0, "", u.name);
  }
  // The order is looked up again after a possible push instead of keeping a pointer from before
  // it.
  Order& o = orderOf(app, t->id, "Bàn chưa có món");
  // Timed items take their own path, with no size, price list or merging into another line.
  if (item->timed) {
    addTimedLine(app, u, a, o, *item, now);
    return "";
  }
  const std::string note = text::trim(a.note);
  std::string size, name = item->name;
  if (!item->sizes.empty()) {
    const std::string want = text::trim(a.size);
    const ItemSize* pick = nullptr;
    for (const auto& sz : item->sizes)
      if (text::equalFold(sz.name, want)) pick = &sz;  // the last of repeated names
    if (!pick) {
      // With no match, a named size or an item with several sizes is refused; an item with one
      // size uses it.
      if (!want.empty() || item->sizes.size() > 1) throw Refusal("Chọn size cho " + item->name);
      pick = &item->sizes[0];
    }
    size = pick->name;
    name += " (" + size + ")";
  }
  OrderLine nl;
  // The extra charged for options found in the note is added to the price.
  const int64_t extra = optExtra(app.db.settings, item, note);
  if (item->openPrice) {
    // An open-priced item needs a price of at least 1, and the extra is added without overflowing.
    if (a.price < 1) throw Refusal("Nhập giá bán cho " + item->name);
    nl.price = satAdd(extra, a.price);
  } else {
    applyPrice(nl, priceFor(app, *item, size, t->areaId, now), extra);
  }
  const std::string staff = spaStaffName(a.staff);
  // Exactly "-" is the till's "no therapist" choice; anything else that names nobody is refused.
  if (app.ed.isSpa() && app.db.spa.needStaff && item->kind != "product" && item->kind != "pkg" && staff.empty() &&
      a.staff != "-")
    throw Refusal("Chọn kỹ thuật viên (KTV) làm " + item->name);
  Order next = o;  // the bill with the item, checked before it replaces the open one
  // The added quantity joins the first line that matches on item, staff, note, price, size and
  // hol; timed and card lines never take it.
  for (auto& l : next.lines) {
    if (l.timed || l.cardId != 0 || l.itemId != item->id || l.staff != staff || l.note != note ||
        l.price != nl.price || l.size != size || l.hol != nl.hol)
      continue;
    l.qty += qty;  // what was sent stays, so the added quantity goes with the next send
    checkBillBounds(app, next, now);
    o = std::move(next);
    return "";
  }
  // No line matched, so a new one is made, its stations taken from the item's category.
  nl.id = app.db.newID();
  nl.itemId = item->id;
  nl.name = name;
  nl.qty = qty;
  nl.note = note;
  nl.stations = catStations(app, item->catId);
  nl.addedBy = u.name;
  nl.size = size;
  nl.staff = staff;
  // A request flag only counts when a staff member is named.
  nl.req = !staff.empty() && a.req;
  next.lines.push_back(std::move(nl));
  checkBillBounds(app, next, now);
  o = std::move(next);
  return "";
}

std::string orderSetQty(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  OrderLine* lp = lineOf(o, a.lineId);
  if (!lp) throw Refusal("Không tìm thấy món trong bàn");
  OrderLine& l = *lp;
  // A timed line cannot be given a quantity; with a zero or negative quantity it is removed, given
  // the order.time permission.
  if (l.timed) {
    if (a.qty > 0) throw Refusal("Món tính giờ: dùng nút Dừng / Chỉnh giờ");
    if (!can(app, &u, "order.time")) throw Refusal("Bạn không có quyền: " + permLabel(app, "order.time"));
    eraseLine(o, l.id);
    return "";
  }
  // A negative quantity counts as 0.
  const double q = a.qty > 0 ? a.qty : 0;
  // A card line holds one session, so it can only be 0 or 1.
  if (l.cardId != 0 && q > 1) throw Refusal("Mỗi dòng liệu trình là 1 buổi. Bấm \"Dùng liệu trình\" để thêm buổi");
  // Only a rise is checked against the bounds, on a copy of the order, since a drop cannot pass
  // them.
  if (q > l.qty) {
    Order next = o;
    lineOf(next, l.id)->qty = q;
    checkBillBounds(app, next, now);
  }
  // Going below the sent quantity needs the permission or an approver; from 3 sent down to 1, the
  // log records 2 cancelled.
  const bool belowSent = q < l.sent - kQtyEps;
  if (belowSent) {
    if (!can(app, &u, "order.reduce_sent") && app.approver.empty())
      throw Refusal("Món đã gửi bếp. Bạn không có quyền giảm / hủy món đã gửi bếp");
    addCancelLog(app, now, o.tableId, l.name, l.sent - q, u.name, withApprover(app, a.note));
  }
  // The new quantity is set before the cancel ticket goes out, and sent then drops to match.
  l.qty = q;
  if (belowSent) {
    TicketLine tl;
    tl.name = l.name;
    tl.qty = l.sent - q;
    tl.note = a.note;
    tl.cancel = true;
    lineTickets(app, o, l, u.name, tl, now);
    l.sent = q;
  }
  // A quantity at or near zero removes the line, after any cancel ticket; the order itself stays
  // open.
  if (q <= kQtyEps) eraseLine(o, l.id);
  return "";
}

std::string orderNote(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  // A line id of 0 sets the order's note, which unlike a line's note is not trimmed.
  if (a.lineId == 0) {
    o.note = a.note;
    return "";
  }
  OrderLine* lp = lineOf(o, a.lineId);
  if (!lp) throw Refusal("Không tìm thấy món");
  OrderLine& l = *lp;
  const std::string old = l.note;
  l.note = text::trim(a.note);
  if (!l.timed) {
    if (const MenuItem* item = app.db.findItem(l.itemId)) {
      const Settings& s = app.db.settings;
      // The price moves by the difference between the option extras of the new and old note, never
      // below 0; old extra 5,000 and new 0 lowers it by 5,000.
      int64_t p = satAdd(l.price, satSub(optExtra(s, item, l.note), optExtra(s, item, old)));
      l.price = p < 0 ? 0 : p;
    }
  }
  // The kitchen hears of a changed note only on a sent, untimed line, with the full sent quantity.
  if (l.sent > kQtyEps && !l.timed && l.note != old) {
    TicketLine tl;
    tl.name = l.name;
    tl.qty = l.sent;
    // An emptied note is sent as a notice that quotes the old note.
    tl.note = l.note.empty() ? "(bỏ ghi chú cũ: " + old + ")" : l.note;
    tl.edit = true;
    lineTickets(app, o, l, u.name, tl, now);
  }
  return "";
}

std::string orderGuests(App& app, User&, Action& a, const Time&) {
  // The guest count is stored as given.
  orderOf(app, a.tableId, "Bàn chưa có món").guests = a.guests;
  return "";
}

std::string orderClose(App& app, User&, Action& a, const Time&) {
  auto [o, idx] = app.db.findOrder(a.tableId);
  // A table without an order closes with no complaint.
  if (!o) return "";
  // Only an empty order may be closed this way.
  if (!o->lines.empty()) throw Refusal("Bàn còn món, dùng Hủy bàn hoặc Thanh toán");
  dropOrder(app, a.tableId);
  return "";
}

std::string tableClean(App& app, User&, Action& a, const Time&) {
  Table* t = app.db.findTable(a.tableId);
  if (!t) throw Refusal("Không tìm thấy bàn");
  t->dirty = false;
  return "";
}

std::string orderCancel(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  bool anySent = false;
  for (const auto& l : o.lines) anySent = anySent || l.sent > 0;
  // The permission or an approver is needed as soon as any line has been sent.
  if (anySent && !can(app, &u, "order.reduce_sent") && app.approver.empty())
    throw Refusal("Bàn có món đã gửi bếp. Bạn không có quyền hủy món đã gửi bếp");
  const std::string reason = withApprover(app, "Hủy bàn: " + a.note);
  for (auto& l : o.lines) {
    // Each sent line is logged with its full sent quantity before every quantity is zeroed.
    if (l.sent > 0) addCancelLog(app, now, o.tableId, l.name, l.sent, u.name, reason);
    l.qty = 0;
  }
  // Everything the kitchen had goes back to it as cancel lines.
  sendKitchen(app, o, u.name, app.db.settings.autoPrintKitchen, now);
  // The order is removed only after the cancels have been sent to the kitchen.
  dropOrder(app, a.tableId);
  return "";
}

std::string orderSend(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  // The count of new lines sent; none is a refusal, otherwise it is returned as JSON.
  int n = sendKitchen(app, o, u.name, app.db.settings.autoPrintKitchen, now);
  if (n == 0) throw Refusal("Không có món mới để gửi bếp");
  return "{\"sent\":" + std::to_string(n) + "}";
}

std::string orderBill(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  // The total printed on the pre-bill is kept on the order.
  o.billTotal = orderTotals(app, o, now).total;
  Ticket t = billTicket(app, o, "bill", u.name, now);
  t.paper = paperChoice(a.paper);
  // The printer is chosen from the requested device.
  addJobDev(app, billDevice(app, a.device), t, now);
  return "";
}

std::string orderReprintKitchen(App& app, User& u, Action& a, const Time& now) {
  // Refused unless kitchen reprints are switched on in the settings.
  if (!app.db.settings.reprintKitchen) throw Refusal("Chưa bật In lại chế biến (Cài đặt › Máy in & Bếp)");
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  // The lines and quantities to reprint come from the data; none printed is a refusal.
  int n = reprintKitchen(app, o, lineQtys(a.data), u.name, now);
  if (n == 0) throw Refusal("Chưa có món nào đã gửi bếp để in lại");
  AuditLog e;
  e.time = now;
  e.user = u.name;
  e.kind = "in_lai";
  e.content = "In lại phiếu chế biến " + tblName(app, o.tableId) + ": " + std::to_string(n) + " món";
  // Each reprint leaves an in_lai entry naming the table and how many lines were printed.
  writeAudit(app, {e});
  return "{\"printed\":" + std::to_string(n) + "}";
}

}  // namespace

// Each assignment puts the operation under its action type, replacing any entry already there.
void addOrderOps(OpTable& t) {
  t["order.open"] = orderOpen;
  t["order.add"] = orderAdd;
  t["order.setQty"] = orderSetQty;
  t["order.note"] = orderNote;
  t["order.guests"] = orderGuests;
  t["order.close"] = orderClose;
  t["table.clean"] = tableClean;
  t["order.cancel"] = orderCancel;
  t["order.send"] = orderSend;
  t["order.bill"] = orderBill;
  t["order.reprintKitchen"] = orderReprintKitchen;
}

}  // namespace brovi
