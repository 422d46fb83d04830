// Guests change tables, two parties join, items move to another table, and the cashier gives
// discounts on the bill or on its lines.
#include <algorithm>

#include "core/app.h"
#include "core/audit.h"
#include "core/audit_actions.h"
#include "core/errors.h"
#include "sales/engine.h"
#include "sales/money.h"
#include "sales/ops.h"
#include "sales/orders.h"
#include "sales/prices.h"
#include "sales/room_lines.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

constexpr double kQtyEps = 1e-9;

// Money already received for a bill goes with its lines when the bill joins another one: the
// advance payments, the bank credit and the transactions behind it, and the booking they came
// from when the other bill has none (so its payment closes that booking).
void carryMoney(Order& to, const Order& from) {
  for (const auto& p : from.paid) to.paid.push_back(p);
  to.bankIn = satAdd(to.bankIn, from.bankIn);
  for (const auto& r : from.bankRefs) to.bankRefs.push_back(r);
  if (to.bookingId == 0) to.bookingId = from.bookingId;
}

std::string moveOrMerge(App& app, User& u, Action& a, const Time& now, bool merge) {
  Order& src = orderOf(app, a.tableId, "Bàn nguồn chưa có món");
  Table* to = app.db.findTable(a.toTableId);
  if (!to || to->id == a.tableId) throw Refusal("Bàn đích không hợp lệ");
  const std::string srcName = tblName(app, a.tableId);
  if (Order* dst = app.db.findOrder(to->id).first) {
    if (!merge) throw Refusal("Bàn đích đang có khách, hãy dùng Gộp bàn");
    {
      Order joined = *dst, moving = src;
      if (a.reprice) repriceOrder(app, moving, to->areaId, now);
      for (const auto& l : moving.lines) joined.lines.push_back(l);
      checkBillBounds(app, joined, now);
    }
    if (a.reprice) repriceOrder(app, src, to->areaId, now);
    // One room clock per table: the joining party's stay ends here.
    if (runningRoom(*dst)) {
      for (auto& l : src.lines) {
        if (!l.timed || !l.room || !l.end.isZero()) continue;
        l.end = now;
        if (l.name.find('(') == std::string::npos) l.name += " (" + srcName + ")";
      }
    }
    for (const auto& l : src.lines) dst->lines.push_back(l);
    dst->guests += src.guests;
    if (src.openedAt < dst->openedAt) dst->openedAt = src.openedAt;
    carryMoney(*dst, src);
    dropOrder(app, a.tableId);
    return "";
  }
  src.tableId = to->id;
  if (a.reprice) repriceOrder(app, src, to->areaId, now);
  if (OrderLine* room = runningRoom(src)) {
    std::optional<TimeRate> rate = tableRate(app, *to);
    if (!sameRate(rate, room->rate)) splitRoomLine(app, src, *room, rate, srcName, now, u.name, to->name);
  } else if (app.ed.isTime() && !src.lines.empty() &&
             std::none_of(src.lines.begin(), src.lines.end(), [](const OrderLine& l) { return l.room; })) {
    addRoomLine(app, src, *to, now, 0, "", u.name);
  }
  return "";
}

std::string orderMove(App& app, User& u, Action& a, const Time& now) { return moveOrMerge(app, u, a, now, false); }
std::string orderMerge(App& app, User& u, Action& a, const Time& now) { return moveOrMerge(app, u, a, now, true); }

std::string orderMoveItems(App& app, User& u, Action& a, const Time& now) {
  Order& src = orderOf(app, a.tableId, "Bàn nguồn chưa có món");
  Table* to = app.db.findTable(a.toTableId);
  if (!to || to->id == a.tableId) throw Refusal("Chọn bàn cần chuyển món tới");
  const auto picks = lineQtys(a.data);
  // Both bills as they will be, checked before either replaces the one in the shop's data.
  Order rest = src;
  List<OrderLine> moved = List<OrderLine>::none();
  for (auto& l : rest.lines) {
    auto it = picks.find(std::to_string(l.id));
    if (it == picks.end() || it->second <= 0 || l.timed) continue;
    const double q = std::min(it->second, l.qty);
    const double sentPart = std::min(q, l.sent);
    // An amount discount is shared by quantity, so it never counts on both tables.
    const DiscSplit share = splitDisc(l, q);
    OrderLine part = linePart(l, q);
    part.id = app.db.newID();
    part.sent = sentPart;
    l.qty -= q;
    l.sent -= sentPart;
    l.discValue = share.rest;
    moved.push_back(std::move(part));
  }
  if (moved.empty()) throw Refusal("Chọn món và số lượng cần chuyển");
  std::erase_if(rest.lines, [](const OrderLine& l) { return l.qty <= kQtyEps; });
  const Order* had = app.db.findOrder(to->id).first;
  Order target = had ? *had : newOrder(to->id, now, u.name);
  for (const auto& l : moved) target.lines.push_back(l);
  checkBillBounds(app, target, now);
  const int64_t movedAmount = satSub(orderTotals(app, src, now).total, orderTotals(app, rest, now).total);
  // The printed pre-bill follows the items that left, so paying what stays is not below it.
  if (rest.billTotal > 0) rest.billTotal = std::max<int64_t>(0, satSub(rest.billTotal, movedAmount));

  const bool srcEmpty = rest.lines.empty();
  const int64_t fromId = a.tableId;
  const std::string fromName = tblName(app, fromId);
  src = std::move(rest);
  if (Order* existing = app.db.findOrder(to->id).first) *existing = std::move(target);
  else app.db.orders.push_back(std::move(target));
  Order& dst = orderOf(app, to->id, "Bàn chưa có món");
  if (srcEmpty) {
    carryMoney(dst, orderOf(app, fromId, "Bàn nguồn chưa có món"));
    dropOrder(app, fromId);
  }

  // The kitchens hear of what they already had moving; nothing is printed for unsent parts.
  if (app.db.settings.autoPrintKitchen) {
    std::map<std::string, Ticket> byStation;
    for (const auto& l : moved) {
      if (l.sent <= 0) continue;
      for (const auto& st : l.stations) {
        if (!findKitchen(app, st)) continue;
        auto [it, fresh] = byStation.try_emplace(st);
        if (fresh) {
          it->second = stationTicket(app, st, to, u.name);
          it->second.title = "CHUYỂN MÓN " + fromName + " → " + to->name;
        }
        TicketLine tl;
        tl.name = l.name;
        tl.qty = l.sent;
        tl.price = l.price;
        tl.note = l.note;
        tl.size = l.size;
        it->second.lines.push_back(std::move(tl));
      }
    }
    for (const auto& k : app.db.settings.kitchens) {
      auto it = byStation.find(k.id);
      if (it == byStation.end()) continue;
      addJob(app, it->second, now);
      byStation.erase(it);
    }
  }

  std::string list, names;
  for (const auto& l : moved) {
    if (!list.empty()) list += ", ";
    if (!names.empty()) names += ", ";
    list += qtyText(l.qty) + " " + l.name;
    names += l.name;
  }
  // Both tables' trails show the move, with the items and what they were worth.
  AuditLog e;
  e.time = now;
  e.user = u.name;
  e.device = deviceName(app, a.device);
  e.kind = "chuyen_ban";
  e.content = "Chuyển món " + fromName + " → " + to->name + ": " + list;
  e.item = names;
  e.amount = -movedAmount;
  e.table = fromName;
  AuditLog onTarget = e;
  onTarget.table = to->name;
  onTarget.amount = movedAmount;
  writeAudit(app, {e, onTarget});
  return "{\"moved\":" + std::to_string(moved.size()) + ",\"srcEmpty\":" + (srcEmpty ? "true" : "false") + "}";
}

std::string orderDiscount(App& app, User&, Action& a, const Time&) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  if (a.discountType == "pct" && (a.discountValue < 0 || a.discountValue > 100))
    throw Refusal("Phần trăm giảm giá phải từ 0 đến 100");
  o.discountType = a.discountType;
  o.discountValue = a.discountValue;
  return "";
}

std::string orderLineDisc(App& app, User&, Action& a, const Time&) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có món");
  if (a.discountType == "pct" && (a.discountValue < 0 || a.discountValue > 100))
    throw Refusal("Phần trăm giảm giá phải từ 0 đến 100");
  if (a.discountValue < 0) throw Refusal("Số tiền giảm không hợp lệ");
  const bool clear = a.discountValue == 0 || (a.discountType != "pct" && a.discountType != "amt");
  bool matched = false;
  for (auto& l : o.lines) {
    if (a.lineId != 0 && l.id != a.lineId) continue;
    matched = true;
    l.discType = clear ? "" : a.discountType;
    l.discValue = clear ? 0 : a.discountValue;
  }
  if (!matched) throw Refusal("Không tìm thấy món");
  return "";
}

}  // namespace

void addMoveOps(OpTable& t) {
  t["order.move"] = orderMove;
  t["order.merge"] = orderMerge;
  t["order.moveItems"] = orderMoveItems;
  t["order.discount"] = orderDiscount;
  t["order.linedisc"] = orderLineDisc;
}

}  // namespace brovi
