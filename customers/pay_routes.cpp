// What the payment screen asks the server while a bill is open: the totals of the part a split
// would pay, and the bill's reserved invoice number and transfer code for the transfer QR.
#include "customers/pay_routes.h"

#include <cmath>

#include "core/app.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/users.h"
#include "sales/money.h"
#include "sales/payment.h"

namespace brovi {

namespace {

constexpr size_t kPreviewCap = 256 * 1024;

struct PreviewBody {
  int64_t tableId = 0;
  std::map<std::string, double> split;
  static constexpr auto fields() {
    return std::tuple{F("tableId", &PreviewBody::tableId), F("split", &PreviewBody::split)};
  }
};

// POST {tableId, split}: the totals of the chosen part, built as a split payment builds it.
// Changes nothing.
void handlePreview(App& app, Request& req, Response& res) {
  auto body = req.body(kPreviewCap);
  PreviewBody in;
  bool bad = !body;
  if (body) {
    try {
      json::decodeBody(*body, in);
    } catch (const json::DecodeError&) {
      bad = true;
    }
  }
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!u) return fail(res, 401, "Chưa đăng nhập");
  if (!can(app, u, "order.pay")) return fail(res, 403, "Không có quyền");
  if (bad) return fail(res, 400, "Dữ liệu không hợp lệ");
  const Order* o = app.db.findOrder(in.tableId).first;
  if (!o || o->lines.empty()) return fail(res, 404, "Bàn chưa có món");
  // Timed lines are never split; a preview leaves them out instead of refusing.
  std::map<std::string, double> split;
  for (const auto& l : o->lines) {
    auto it = in.split.find(std::to_string(l.id));
    if (it != in.split.end() && !l.timed && std::isfinite(it->second) && it->second > 0) split[it->first] = it->second;
  }
  Order part;
  try {
    bool whole = false;
    part = splitPart(*o, split, whole);
  } catch (const Refusal& r) {
    return fail(res, 400, r.what());
  }
  const Totals t = orderTotals(app, part, app.now());
  Obj out;
  out.set("total", t.total).set("sub", t.subtotal).set("disc", t.discount).set("promo", t.promo);
  out.set("promos", List<PromoHit>(t.promos)).set("vat", t.vat).set("svc", t.service).set("sur", t.sur);
  writeObj(res, 200, out);
}

// GET ?t=<table id>: reserves the bill's invoice number and transfer code when missing. Bank
// automation is not part of this build: the answer is the form for automation off.
void handleWatch(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  if (!currentUser(app, req)) return fail(res, 401, "Chưa đăng nhập");
  int64_t tableId = 0;
  const std::string t = req.query("t");
  auto r = std::from_chars(t.data(), t.data() + t.size(), tableId);
  Obj out;
  Order* o = r.ec == std::errc() && r.ptr == t.data() + t.size() ? app.db.findOrder(tableId).first : nullptr;
  if (!o) {
    out.set("on", false);
    return writeObj(res, 200, out);
  }
  const std::string before = o->invNo + "|" + o->payCode;
  const std::string code = app.svc.orderPayCode(app, *o, app.now());
  if (o->invNo + "|" + o->payCode != before) save(app);
  out.set("on", false).set("code", code).set("no", o->invNo);
  writeObj(res, 200, out);
}

}  // namespace

void crmHandlers(App& app, Routes& r) {
  r.add("/api/order/preview", [&app](Request& q, Response& a) { handlePreview(app, q, a); });
}

void bankHandlers(App& app, Routes& r) {
  r.add("/api/bank/watch", [&app](Request& q, Response& a) { handleWatch(app, q, a); });
}

}  // namespace brovi
