/*
 * Runs every browser action through one gate and then its operation. `kTypes` feeds two lazily
 * built maps: one from type to permission and family, the other from type to family only.
 * `doActionInner` refuses in a fixed order: unknown type, a table outside the user's areas for
 * `order.*` types, selling or settings over remote access, then a missing permission. After the
 * gate it either forwards the action to a family's service or runs the engine's own operation from
 * `ownOps()`. `doAction` wraps this with an order snapshot for the audit and, in the time edition,
 * with table-occupancy after-steps. Only `order.setQty` and `order.cancel` can set `app.approver`,
 * and `ApproverScope` clears it when the operation ends.
 */
#include "sales/engine.h"

#include <set>

#include "core/app.h"
#include "core/audit_actions.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/users.h"
#include "sales/ops.h"
#include "sales/rooms.h"

namespace brovi {

namespace {

// One row of the gate table; `perm` is "" for types any signed-in user may run.
struct TypeRow {
  const char* type;
  const char* perm;
  const char* family;  // "" for the engine's own operations
};

// Every action type, the permission it needs and who runs it.
const TypeRow kTypes[] = {
    {"order.open", "order.add", ""}, {"order.add", "order.add", ""}, {"order.setQty", "order.add", ""},
    {"order.note", "order.add", ""}, {"order.guests", "order.add", ""}, {"order.close", "order.add", ""},
    {"table.clean", "order.add", ""}, {"order.send", "order.send", ""}, {"order.reprintKitchen", "order.send", ""},
    {"order.bill", "order.bill", ""}, {"order.cancel", "order.cancel", ""}, {"order.move", "order.move", ""},
    {"order.merge", "order.move", ""}, {"order.moveItems", "order.move", ""},
    {"order.discount", "order.discount", ""}, {"order.linedisc", "order.discount", ""},
    {"order.pay", "order.pay", ""}, {"invoice.void", "invoice.void", ""},
    {"invoice.reprint", "invoice.reprint", ""}, {"order.time", "order.time", ""}, {"order.pkg", "order.time", ""},
    {"order.rate", "order.time", ""}, {"rates.save", "settings.manage", ""}, {"relay.save", "settings.manage", ""},
    {"relay.test", "settings.manage", ""}, {"model.sample", "settings.manage", ""},
    {"pricing.save", "menu.manage", ""}, {"cat.save", "menu.manage", ""}, {"cat.delete", "menu.manage", ""},
    {"item.save", "menu.manage", ""}, {"item.delete", "menu.manage", ""}, {"item.sizes", "menu.manage", ""},
    {"sizes.names", "menu.manage", ""}, {"optgroups.save", "menu.manage", ""}, {"ing.save", "stock.manage", ""},
    {"ing.delete", "stock.manage", ""}, {"stock.move", "stock.manage", ""}, {"area.save", "layout.edit", ""},
    {"area.delete", "layout.edit", ""}, {"table.save", "layout.edit", ""}, {"table.delete", "layout.edit", ""},
    {"layout.save", "layout.edit", ""}, {"user.save", "user.manage", ""}, {"user.delete", "user.manage", ""},
    {"roles.save", "user.manage", ""}, {"settings.save", "settings.manage", ""},
    {"devices.save", "settings.manage", ""}, {"print.test", "settings.manage", ""}, {"user.password", "", ""},
    {"user.lang", "", ""}, {"notes.save", "", ""},
    {"shift.open", "order.pay", "shift"}, {"shift.cash", "order.pay", "shift"}, {"shift.close", "order.pay", "shift"},
    {"shift.print", "order.pay", "shift"}, {"shift.move", "order.pay", "shift"},
    {"shift.reopen", "shift.manage", "shift"}, {"customer.save", "order.add", "crm"},
    {"order.customer", "order.add", "crm"}, {"customer.delete", "customer.manage", "crm"},
    {"customer.points", "customer.manage", "crm"}, {"crm.save", "customer.manage", "crm"},
    {"customer.debtpay", "order.pay", "crm"}, {"order.voucher", "order.pay", "crm"},
    {"order.redeem", "order.pay", "crm"}, {"booking.save", "order.add", "booking"},
    {"booking.status", "order.add", "booking"}, {"booking.seat", "order.add", "booking"},
    {"guest.accept", "order.add", "guest"}, {"guest.reject", "order.add", "guest"}, {"ready.ack", "", "guest"},
    {"guest.ack", "", "guest"}, {"table.qrkey", "layout.edit", "guest"}, {"selforder.save", "settings.manage", "guest"},
    {"bank.save", "settings.manage", "bank"}, {"bank.confirm", "order.pay", "bank"},
    {"order.price", "order.price", "v42"}, {"void.request", "order.add", "v42"}, {"void.cancel", "", "v42"},
    {"void.decide", "order.void_approve", "v42"}, {"void.pass", "settings.manage", "v42"},
    {"cash.cats", "settings.manage", "v42"}, {"cash.void", "shift.manage", "v42"},
    {"stock.receipt", "stock.manage", "v42"}, {"stock.receiptVoid", "stock.manage", "v42"},
    {"spa.use", "order.add", "spa"}, {"spa.staff", "order.add", "spa"}, {"spa.cfg", "settings.manage", "spa"},
    {"card.save", "card.manage", "spa"}, {"card.void", "card.manage", "spa"}, {"card.adjust", "card.manage", "spa"},
};

// The per-type entry `typeInfo` builds from `kTypes`; for a repeated type, `emplace` keeps only
// the first row.
struct TypeInfo {
  std::string perm, family;
};

// Built once on first use from `kTypes` and shared by `actionPerm` and `doActionInner`.
const std::map<std::string, TypeInfo>& typeInfo() {
  static const auto table = [] {
    std::map<std::string, TypeInfo> m;
    for (const auto& r : kTypes) m.emplace(r.type, TypeInfo{r.perm, r.family});
    return m;
  }();
  return table;
}

// True when `s` begins with `p`; `rfind` anchored at position 0 compares only the start of the
// string.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Every table id that has an order, taken before and after an action so `tableChanged` can compare
// the two sets.
std::set<int64_t> occupiedTables(const App& app) {
  std::set<int64_t> s;
  for (const auto& o : app.db.orders) s.insert(o.tableId);
  return s;
}

// The table named in an area refusal: its name and its area's name.
std::string outsideAreas(App& app, const User& u, const Action& a) {
  // Checks the source table, then the target table, and names the first one outside the user's
  // areas. An unknown id passes. A table whose area is missing shows empty parentheses, for
  // example `SV 1 ()`.
  for (int64_t id : {a.tableId, a.toTableId}) {
    Table* t = app.db.findTable(id);
    if (!t || userAreaOK(app, &u, id)) continue;
    const Area* area = app.db.findArea(t->areaId);
    return t->name + " (" + (area ? area->name : "") + ")";
  }
  return "";
}

// Clears the approver whatever way the operation ends.
struct ApproverScope {
  // The app whose `approver` is cleared when the scope is destroyed, whether the operation returns
  // or throws.
  App& app;
  ~ApproverScope() { app.approver.clear(); }
};

// Any family not listed here goes to the spa service, so a new family needs a branch added here.
std::string forward(App& app, User& u, Action& a, const std::string& family) {
  const Services& s = app.svc;
  if (family == "shift") return s.shiftAction(app, u, a);
  if (family == "crm") return s.crmAction(app, u, a);
  if (family == "booking") return s.bookingAction(app, u, a);
  if (family == "guest") return s.guestAction(app, u, a);
  if (family == "bank") return s.bankAction(app, a);
  if (family == "v42") return s.v42Action(app, u, a);
  return s.spaAction(app, u, a);
}

}  // namespace

// Points into the static table, so the pointer stays valid for the rest of the program.
const std::string* actionPerm(const std::string& type) {
  const auto& t = typeInfo();
  auto it = t.find(type);
  return it == t.end() ? nullptr : &it->second.perm;
}

// Maps each type to its family, with "" for the engine's own operations; the tests walk this map
// to check dispatch.
const std::map<std::string, std::string>& actionTable() {
  static const auto table = [] {
    std::map<std::string, std::string> m;
    for (const auto& r : kTypes) m.emplace(r.type, r.family);
    return m;
  }();
  return table;
}

// The approver's name is added only while `doActionInner` has it set. `trim` removes trailing
// spaces from the joined text but not the doubled space inside it, so "Khách đổi ý " gives "Khách
// đổi ý  (QL xác nhận: …)".
std::string withApprover(const App& app, const std::string& text) {
  if (app.approver.empty()) return text;
  return text::trim(text + " (QL xác nhận: " + app.approver + ")");
}

// Gives "" for an unknown table id.
std::string tblName(App& app, int64_t tableId) {
  const Table* t = app.db.findTable(tableId);
  return t ? t->name : "";
}

std::string doActionInner(App& app, User& u, Action& a) {
  const auto& types = typeInfo();
  auto it = types.find(a.type);
  // An unknown type is refused before the area check, so `order.fly` on a table outside the user's
  // areas still reads "Thao tác không hợp lệ".
  if (it == types.end()) throw Refusal("Thao tác không hợp lệ");
  const TypeInfo& info = it->second;
  // Only `order.*` types are bound to the user's areas; `table.*` and `invoice.*` types skip this
  // check.
  if (startsWith(a.type, "order.")) {
    std::string where = outsideAreas(app, u, a);
    if (!where.empty()) throw Refusal("Bạn chỉ được phục vụ khu vực được giao, không order được " + where);
  }
  // Remote access may still manage things other than sales, but it can never sell and never change
  // local device or settings configuration.
  if (a.fromRemote) {
    if (startsWith(a.type, "order.") || startsWith(a.type, "invoice."))
      throw Refusal("Truy cập từ xa chỉ để xem và quản lý, không bán hàng");
    if (a.type == "settings.save" || a.type == "devices.save" || a.type == "print.test" || a.type == "model.sample" ||
        a.type == "relay.save" || a.type == "relay.test")
      throw Refusal("Cài đặt chỉ thay đổi được tại quán");
  }
  // When the permission has no entry in `permNames`, the sentence ends after the colon with no
  // label.
  if (!info.perm.empty() && !can(app, &u, info.perm)) {
    auto label = app.permNames.find(info.perm);
    throw Refusal("Bạn không có quyền: " + (label == app.permNames.end() ? std::string() : label->second));
  }
  Time now = app.now();
  // Forwarded families return here, so they get neither approver handling nor the `ownOps` lookup.
  if (!info.family.empty()) return forward(app, u, a, info.family);

  // The approver is cleared before the scope is set up, so a name left over from an earlier action
  // can never stamp this one.
  app.approver.clear();
  ApproverScope scope{app};
  if (a.type == "order.setQty" || a.type == "order.cancel") {
    // `voidNeed` gives a description only when the reduction needs approval. `voidCheck` then
    // gives the approver's name, or refuses and stops the action before its operation runs.
    if (auto desc = app.svc.voidNeed(app, u, a)) app.approver = app.svc.voidCheck(app, u, *desc, a);
  }
  const auto& ops = ownOps();
  auto op = ops.find(a.type);
  // A type listed with an empty family but missing from `ownOps` is refused as not built yet.
  if (op == ops.end()) throw Refusal(kNotBuiltYet);
  return op->second(app, u, a, now);
}

std::string doAction(App& app, User& u, Action& a) {
  OrderSnap before;
  // Only `order.*` types take an order snapshot; all other types pass a default snapshot to the
  // audit.
  if (startsWith(a.type, "order.")) before = snapOrder(app, a.tableId);
  bool timeEd = app.ed.isTime();
  std::set<int64_t> busyBefore;
  // Occupied tables are recorded before the action runs so the after-step can see which tables
  // became busy or free.
  if (timeEd) busyBefore = occupiedTables(app);
  // A refusal thrown here skips both the time-edition after-steps and the audit.
  std::string result = doActionInner(app, u, a);
  if (timeEd) {
    // `syncFree` runs on every order after every action, not just on the order that changed.
    for (auto& o : app.db.orders) syncFree(app, o);
    tableChanged(app, busyBefore, occupiedTables(app), a.type);
  }
  auditAfter(app, &u, result, a, before);
  return result;
}

}  // namespace brovi
