/*
 * Decides whether a reducing order action needs manager approval, and checks the approval the
 * action carries. voidNeed builds the text shown to the approver. voidCheck accepts a typed
 * password or an approved, unused request; otherwise it throws the APPROVE refusal that carries
 * that text. voidReqsFor lists the requests a user may see as compact JSON.
 */
#include "customers/approval.h"

#include <charconv>
#include <cmath>

#include "core/app.h"
#include "core/errors.h"
#include "core/perms.h"
#include "core/text.h"
#include "core/users.h"
#include "sales/money.h"

namespace brovi {

std::string qtyStr(double q) {
  std::string out = qtyText(std::isfinite(q) ? q : 0);
  // Only the first dot becomes a comma, so 1.5 gives "1,5"; a non-finite quantity is shown as 0.
  if (auto dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
  return out;
}

std::optional<std::string> voidNeed(App& app, const User& u, const Action& a) {
  if (!app.db.settings.voidApprove || can(app, &u, "order.void_approve")) return std::nullopt;
  auto [o, idx] = app.db.findOrder(a.tableId);
  if (!o) return std::nullopt;
  const Table* t = app.db.findTable(a.tableId);
  std::string table = t ? t->name : "";
  bool all = app.db.settings.voidAll;
  if (a.type == "order.cancel") {
    bool counted = false;
    for (const auto& l : o->lines)
      if (l.timed || l.sent > 0 || (all && l.qty > 0)) counted = true;
    if (!counted) return std::nullopt;
    return "Hủy " + table + " (" + std::to_string(o->lines.size()) + " món, " +
           fmtMoneyVN(orderTotals(app, *o, app.now()).total) + " đ)";
  }
  if (a.type == "order.setQty") {
    const OrderLine* line = nullptr;
    for (const auto& l : o->lines)
      if (l.id == a.lineId) line = &l;
    if (!line) return std::nullopt;
    // A timed line is treated as going to zero whatever quantity is asked; a negative ask clamps
    // to 0, so setQty(500, -3) reads as removing the line.
    double q = line->timed ? 0 : std::max(a.qty, 0.0);
    // Only reductions ask; raising or keeping the quantity needs nothing.
    if (!(q < line->qty)) return std::nullopt;
    // Without voidAll, only cutting below the sent quantity asks: a line with sent 0 going from
    // 1.5 to 1 is free.
    if (!all && !line->timed && !(q < line->sent)) return std::nullopt;
    if (q == 0) return "Xóa món " + line->name + " (" + qtyStr(line->qty) + ") · " + table;
    return "Giảm " + line->name + ": " + qtyStr(line->qty) + " → " + qtyStr(q) + " · " + table;
  }
  return std::nullopt;
}

std::string voidCheck(App& app, const User& u, const std::string& desc, const Action& a) {
  std::string typed = text::trim(a.approve);
  if (!typed.empty()) {
    std::string hash = app.hashPass(typed);
    // The shop's shared void password is tried first, and only when one is stored.
    if (!app.db.voidPass.empty() && sameHash(app.db.voidPass, hash)) return "mật khẩu xóa món";
    // Next, the first active user whose hash matches and who holds the approve permission gives
    // the approver's name.
    for (const auto& x : app.db.users)
      if (x.active && sameHash(x.passHash, hash) && can(app, &x, "order.void_approve")) return x.name;
    throw Refusal("Mật khẩu xác nhận không đúng");
  }
  if (a.approveId != 0) {
    // A request must be approved ("ok"), unused, raised by this same user and for the same type,
    // table and line. Marking it used lets it approve one action only.
    for (auto& r : app.db.voidReqs) {
      if (r.id != a.approveId || r.status != "ok" || r.used || r.userId != u.id || r.act.type != a.type ||
          r.act.tableId != a.tableId || r.act.lineId != a.lineId)
        continue;
      r.used = true;
      return r.by;
    }
    throw Refusal("Yêu cầu chưa được duyệt hoặc đã dùng");
  }
  // With neither a password nor a request id, the refusal text is the APPROVE marker followed by
  // the description.
  throw Refusal("⚠APPROVE|" + desc);
}

std::string voidReqsFor(App& app, const User& u) {
  bool approver = can(app, &u, "order.void_approve");
  Time since = app.now().addHours(-2);
  List<VoidReq> out = List<VoidReq>::none();
  for (const auto& r : app.db.voidReqs) {
    if (r.time < since) continue;
    // Approvers see waiting requests; every user sees their own, whatever the status.
    if (!((r.status == "wait" && approver) || r.userId == u.id)) continue;
    VoidReq c = r;
    // The copied action keeps only type, table and line, so notes and other fields stay out of the
    // answer.
    Action kept;
    kept.type = r.act.type;
    kept.tableId = r.act.tableId;
    kept.lineId = r.act.lineId;
    c.act = kept;
    out.push_back(c);
  }
  return json::encodeCompact(out);
}

}  // namespace brovi
