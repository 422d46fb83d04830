#include "core/audit_actions.h"

#include "core/app.h"

namespace brovi {

OrderSnap snapOrder(App& app, int64_t tableId) {
  OrderSnap s;
  if (const Table* t = app.db.findTable(tableId)) s.tableName = t->name;
  auto [o, idx] = app.db.findOrder(tableId);
  if (!o) return s;
  s.exists = true;
  for (const auto& l : o->lines)
    s.lines[l.id] = LineSnap{l.name, l.qty, l.sent, l.price, l.discType, l.discValue, l.note, l.timed, l.start, l.end, l.pkg};
  s.discountType = o->discountType;
  s.discountValue = o->discountValue;
  s.billTotal = o->billTotal;
  s.note = o->note;
  return s;
}

// The entries come with the operations that make them; until then an action writes none.
void auditAfter(App&, const User*, const std::string&, const Action&, const OrderSnap&) {}

}  // namespace brovi
