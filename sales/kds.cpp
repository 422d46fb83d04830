// The kitchen-display queue: every kitchen ticket a send, a note change or a reduction makes is
// also a card on the kitchen screens, where the cooks tick off lines and whole tickets. The
// screens poll "/api/kds" with the version they hold and get the whole queue when it changed.
#include <optional>

#include "core/app.h"
#include "core/http.h"
#include "core/users.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

constexpr size_t kOpenKept = 300, kDoneKept = 150;
constexpr int64_t kDoneKeepNanos = 12LL * 3600 * 1000000000;
constexpr size_t kKdsBodyCap = 64 * 1024;

struct KdsOp {
  std::string op;
  int64_t id = 0;
  int64_t idx = 0;
  static constexpr auto fields() { return std::tuple{F("op", &KdsOp::op), F("id", &KdsOp::id), F("idx", &KdsOp::idx)}; }
};

void applyOp(App& app, const KdsOp& op, const std::string& user, const Time& now) {
  if (op.op != "done" && op.op != "line" && op.op != "undo") return;
  for (auto& t : app.db.kds) {
    if (t.id != op.id) continue;
    if (op.op == "done") {
      if (!t.done) {
        std::vector<int64_t> open;
        for (size_t i = 0; i < t.lines.size(); i++)
          if (!t.lines[i].done) open.push_back(static_cast<int64_t>(i));
        app.svc.kdsReady(app, t, open, user, now);
      }
      t.done = true;
      t.doneAt = now;
      t.doneBy = user;
    } else if (op.op == "line") {
      if (op.idx < 0 || op.idx >= static_cast<int64_t>(t.lines.size())) continue;
      KdsLine& l = t.lines[static_cast<size_t>(op.idx)];
      l.done = !l.done;
      if (l.done) app.svc.kdsReady(app, t, {op.idx}, user, now);
    } else {
      t.done = false;
      t.doneAt = Time{};
      t.doneBy.clear();
      for (auto& l : t.lines) l.done = false;
    }
  }
}

void writeQueue(App& app, Response& res, const Time& now) {
  static const List<KdsTicket> kNone = List<KdsTicket>::none();
  const List<KdsTicket>& q = app.db.kds.empty() ? kNone : app.db.kds;
  Obj o;
  o.set("v", app.kdsVersion).set("tickets", q).set("now", now);
  writeObj(res, 200, o);
}

// "/api/kds": GET with the version held gives {"same": true} or the whole queue; POST
// {op, id, idx} ticks off a line ("line"), finishes a ticket ("done") or reopens it ("undo").
void handleKds(App& app, Request& req, Response& res) {
  bool post = req.method() == "POST";
  std::optional<std::string> body;
  if (post) body = req.body(kKdsBodyCap);  // read before the lock, so a slow upload holds nobody up
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!u) return fail(res, 401, "Phiên đăng nhập đã hết, vui lòng đăng nhập lại");
  if (!can(app, u, "kitchen.view")) return fail(res, 403, "Tài khoản không có quyền xem màn hình bếp");
  Time now = app.now();
  if (!post) {
    if (req.hasQuery("v") && req.query("v") == std::to_string(app.kdsVersion)) {
      Obj o;
      o.set("same", true);
      return writeObj(res, 200, o);
    }
    return writeQueue(app, res, now);
  }
  if (!body) return fail(res, 400, "Dữ liệu không hợp lệ");
  KdsOp op;
  try {
    json::decodeBody(*body, op);
  } catch (const json::DecodeError&) {
    return fail(res, 400, "Dữ liệu không hợp lệ");  // unreadable: changes nothing
  }
  std::string user = u->name;
  applyOp(app, op, user, now);
  kdsPrune(app, now);
  app.kdsVersion++;
  save(app);
  writeQueue(app, res, now);
}

}  // namespace

void kdsPush(App& app, const Ticket& t, const Time& now) {
  if (t.kind != "kitchen" || t.lines.empty()) return;
  const Kitchen* k = findKitchen(app, t.station);
  if (!k || k->type == "label") return;
  KdsTicket c;
  c.id = app.db.newID();
  c.time = now;
  c.station = t.station;
  c.table = t.table;
  c.area = t.area;
  c.staff = t.staff;
  c.note = t.orderNote;
  c.lines = List<KdsLine>::none();
  for (const auto& l : t.lines) {
    KdsLine kl;
    kl.name = l.name;
    kl.qty = l.qty;
    kl.note = l.note;
    kl.size = l.size;
    kl.cancel = l.cancel;
    kl.edit = l.edit;
    c.lines.push_back(std::move(kl));
  }
  app.db.kds.push_back(std::move(c));
  kdsPrune(app, now);
  app.kdsVersion++;
}

void kdsPrune(App& app, const Time& now) {
  std::vector<KdsTicket> open, done;
  for (auto& t : app.db.kds) {
    if (!t.done)
      open.push_back(std::move(t));
    else if (Time::nanosBetween(t.doneAt, now) < kDoneKeepNanos)
      done.push_back(std::move(t));
  }
  // The newest by position stay.
  if (open.size() > kOpenKept) open.erase(open.begin(), open.end() - kOpenKept);
  if (done.size() > kDoneKept) done.erase(done.begin(), done.end() - kDoneKept);
  auto& q = app.db.kds;
  q.clear();
  q.reserve(open.size() + done.size());
  for (auto& t : open) q.push_back(std::move(t));
  for (auto& t : done) q.push_back(std::move(t));
}

// The kitchen display's row of the route table.
void kdsHandlers(App& app, Routes& r) {
  r.add("/api/kds", [&app](Request& q, Response& a) { handleKds(app, q, a); });
}

}  // namespace brovi
