// The core's routes: login and logout, the state poll and the action route, the listings of
// invoices and stock moves, and the audit trail.
#include "core/routes_core.h"

#include <utility>

#include <cmath>

#include "core/app.h"
#include "core/audit.h"
#include "core/bizday.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/model_action.h"
#include "core/perms.h"
#include "core/state.h"
#include "core/text.h"
#include "core/users.h"

namespace brovi {

namespace {

constexpr size_t kLoginBodyCap = 64 * 1024;  // a login costs nothing, so its body is capped
constexpr size_t kActionBodyCap = 4 * 1024 * 1024;
const char* const kBadData = "Dữ liệu không hợp lệ";
const char* const kSessionEnded = "Phiên đăng nhập đã hết, vui lòng đăng nhập lại";

struct LoginBody {
  std::string username, password, pair, dev;
  static constexpr auto fields() {
    return std::tuple{F("username", &LoginBody::username), F("password", &LoginBody::password),
                      F("pair", &LoginBody::pair), F("dev", &LoginBody::dev)};
  }
};

AuditLog loginEntry(const std::string& user, const std::string& content, const std::string& flag = "") {
  AuditLog a;
  a.user = user;
  a.kind = "dang_nhap";
  a.content = content;
  a.flag = flag;
  return a;
}

void handleLogin(App& app, Request& req, Response& res) {
  auto body = req.body(kLoginBodyCap);
  LoginBody in;
  try {
    if (!body) throw json::DecodeError("too long");
    json::decodeBody(*body, in);
  } catch (const json::DecodeError&) {
    return fail(res, 400, kBadData);
  }
  std::string ip = clientIP(app, req), key = throttleKey(app, req);
  if (app.loginThrottle.blocked(key, app.now().sec))
    return fail(res, 429, "Nhập sai quá nhiều lần, vui lòng thử lại sau 15 phút");
  std::lock_guard<std::mutex> g(app.mu);
  Time now = app.now();
  std::string name = text::trim(text::lower(in.username));
  std::string hash = app.hashPass(in.password);
  User* user = nullptr;
  for (auto& u : app.db.users)
    if (u.username == name && sameHash(u.passHash, hash)) {
      user = &u;
      break;
    }
  if (!user) {
    if (!name.empty()) {
      AuditLog a = loginEntry(name, "Đăng nhập SAI mật khẩu (" + ip + ")", "Đăng nhập sai");
      a.time = now;
      writeAudit(app, {a});
    }
    app.loginThrottle.failed(key, now.sec);
    return fail(res, 401, "Sai tên đăng nhập hoặc mật khẩu");
  }
  if (!user->active) return fail(res, 403, "Tài khoản đã bị khóa");
  if (user->mustChange) {
    // Without the page that asks for a new password, a remote login would keep the reset one.
    if (req.remote()) return fail(res, 403, "Tài khoản phải đổi mật khẩu mới tại quán trước khi đăng nhập từ xa");
    // The default password is shown to everyone: until the new one is set, the account
    // belongs to the device that confirmed the support reset.
    auto held = app.resetHolders.find(user->id);
    if (held != app.resetHolders.end() && sameHash(held->second.passHash, user->passHash) &&
        held->second.device != req.peerIP())
      return fail(res, 403, "Tài khoản vừa được đặt lại mật khẩu: hãy đăng nhập trên máy đã đặt lại và đổi mật khẩu mới");
  } else {
    app.resetHolders.erase(user->id);
  }
  if (req.remote()) {
    if (!can(app, user, "remote.access")) return fail(res, 403, "Tài khoản này không được phép truy cập từ xa");
    if (in.password.size() < 6)
      return fail(res, 403,
                  "Mật khẩu quá ngắn để đăng nhập từ xa (cần ít nhất 6 ký tự). Hãy đổi mật khẩu tại quán.");
  }
  if (!in.pair.empty()) {
    if (!can(app, user, "remote.access") || !can(app, user, "report.view"))
      return fail(res, 403, "Tài khoản này chưa có quyền \"Truy cập, quản lý từ xa\" và \"Xem báo cáo\"");
    if (in.password.size() <= 5)
      return fail(res, 403, "Mật khẩu quá ngắn (cần ít nhất 6 ký tự). Hãy đổi mật khẩu tại quán.");
    std::string key;
    try {
      key = app.svc.newPairKey(app, *user, in.pair, in.dev, req);
    } catch (const Refusal& r) {
      return fail(res, r.status, r.what());
    }
    save(app);
    AuditLog a = loginEntry(user->name, "Kết nối app Quản lý chuỗi: " + in.pair + " (" + ip + ")");
    a.time = now;
    writeAudit(app, {a});
    Obj o;
    o.set("shop", app.db.settings.shopName).set("token", key);
    return writeObj(res, 200, o);
  }
  std::string token = newSessionToken();
  app.sessions[token] = user->id;
  AuditLog a = loginEntry(user->name, std::string("Đăng nhập ") + (req.remote() ? "từ xa" : "tại quán") + " (" + ip + ")");
  a.time = now;
  writeAudit(app, {a});
  Obj o;
  o.set("token", token);
  writeObj(res, 200, o);
}

void handleLogout(App& app, Request& req, Response& res) {
  {
    std::lock_guard<std::mutex> g(app.mu);
    app.sessions.erase(req.header("X-Token"));
  }
  Obj o;
  o.set("ok", true);
  writeObj(res, 200, o);
}

void handleState(App& app, Request& req, Response& res) {
  StateParts parts;
  {
    std::lock_guard<std::mutex> g(app.mu);
    User* u = currentUser(app, req);
    if (!u) return fail(res, 401, kSessionEnded);
    touchDevice(app, req);  // may save and so raise the version
    if (req.hasQuery("v") && req.query("v") == std::to_string(app.dataVersion)) {
      Obj o;
      o.set("pendingJobs", static_cast<int64_t>(app.db.printJobs.size())).set("same", true);
      return writeObj(res, 200, o);
    }
    parts = statePartsFor(app, *u);
  }
  // The pieces do not change once made, so they are joined without holding up the shop.
  std::string s = joinState(parts);
  s.push_back('\n');
  writeJSONText(res, 200, std::move(s));
}

void handleAction(App& app, Request& req, Response& res) {
  // Read and decode before taking the lock, so a slow upload holds nobody up.
  auto body = req.body(kActionBodyCap);
  Action act;
  try {
    if (!body) throw json::DecodeError("too long");
    json::decodeBody(*body, act);
  } catch (const json::DecodeError&) {
    return fail(res, 400, kBadData);
  }
  if (!actionNumbersSane(act)) return fail(res, 400, kBadData);
  act.fromRemote = req.remote();
  std::unique_lock<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!u) return fail(res, 401, kSessionEnded);
  User user = *u;  // the operation may change the user list
  std::string result;
  app.afterUnlock = nullptr;
  try {
    result = app.svc.doAction(app, user, act);
  } catch (const Refusal& r) {
    app.afterUnlock = nullptr;
    stateChanged(app);  // what the operation changed before it refused stays in memory
    return fail(res, 400, r.what());
  }
  // Most actions answer with the bill as memory now holds it even when the file could not be
  // written; a close records cash handed over, so it is not shown as done until it is on disk
  // (sent again, the same close is found made and saved once more).
  if (!save(app) && act.type == "shift.close") return fail(res, 500, "Chưa lưu được ca vừa chốt, bấm chốt ca lại");
  // A peer the action talks to (a switch under test) never holds up the shop.
  if (auto io = std::exchange(app.afterUnlock, nullptr)) {
    g.unlock();
    std::string err = io();
    if (!err.empty()) return fail(res, 400, err);
    g.lock();
    if (!(u = currentUser(app, req))) return fail(res, 401, kSessionEnded);
  }
  User* fresh = nullptr;
  for (auto& x : app.db.users)
    if (x.id == user.id) fresh = &x;
  // A new password of one's own ends one's other sessions; the one that asked goes on.
  if (fresh && fresh->passHash != user.passHash) {
    std::string keep = req.header("X-Token");
    if (keep.empty()) keep = req.query("token");
    std::erase_if(app.sessions, [&](const auto& kv) { return kv.second == user.id && kv.first != keep; });
  }
  std::string out = "{\"ok\":true,\"result\":";
  out += result.empty() ? "null" : result;
  out += ",\"state\":";
  out += stateFor(app, fresh ? *fresh : user);
  out += "}\n";
  writeJSONText(res, 200, std::move(out));
}

// Walks a lazily read list and writes the records whose time lies in [from, to).
template <class T, class KeyTime>
void writeInRange(json::Writer& w, const List<Lazy<T>>& list, const Time& from, const Time& to, KeyTime keyTime) {
  w.beginArray();
  for (const auto& r : list) {
    const Time& t = keyTime(r.key());
    if (t < from || !(t < to)) continue;
    w.element();
    json::writeValue(w, r);
    r.forget();  // a listing does not keep the records it read
  }
  w.endArray();
}

void handleInvoices(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  if (!can(app, currentUser(app, req), "report.view")) return fail(res, 403, "Bạn không có quyền xem báo cáo");
  auto [from, to] = parseRange(app, req);
  std::string out;
  json::Writer w(out, 0);
  w.beginObject();
  w.key("cancels");
  writeInRange(w, app.db.cancelLogs, from, to, [](const CancelLog::Key& k) -> const Time& { return k.time; });
  w.key("invoices");
  writeInRange(w, app.db.invoices, from, to, [](const Invoice::Key& k) -> const Time& { return k.paidAt; });
  w.endObject();
  out.push_back('\n');
  writeJSONText(res, 200, std::move(out));
}

void handleStockMoves(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  if (!can(app, currentUser(app, req), "stock.view")) return fail(res, 403, "Bạn không có quyền xem kho");
  auto [from, to] = parseRange(app, req);
  std::string out;
  json::Writer w(out, 0);
  writeInRange(w, app.db.stockMoves, from, to, [](const StockMove::Key& k) -> const Time& { return k.time; });
  out.push_back('\n');
  writeJSONText(res, 200, std::move(out));
}

void handleAudit(App& app, Request& req, Response& res) {
  int64_t cutoff;
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!can(app, currentUser(app, req), "report.view")) return fail(res, 403, "Bạn không có quyền xem báo cáo");
    cutoff = app.db.settings.dayCutoff;
  }
  int fy, fm, fd, ty, tm, td;
  if (!parseDate(req.query("from"), fy, fm, fd) || !parseDate(req.query("to"), ty, tm, td))
    return fail(res, 400, "Ngày không hợp lệ");
  // Whole business days, read without the data lock.
  Time from = fromLocal(fy, fm, fd).addHours(cutoff);
  Time to = fromLocal(ty, tm, td + 1).addHours(cutoff);
  auto entries = readAudit(app, from, to);
  writeJSON(res, 200, List<AuditLog>(std::move(entries)));
}

}  // namespace

bool actionNumbersSane(const Action& a) {
  auto qtyOK = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e6; };
  auto moneyOK = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e12; };
  if (!qtyOK(a.qty) || !moneyOK(a.discountValue) || !moneyOK(static_cast<double>(a.received)) ||
      !moneyOK(static_cast<double>(a.price)) || !qtyOK(static_cast<double>(a.guests)) ||
      !qtyOK(static_cast<double>(a.pkg)))
    return false;
  for (const auto& p : a.pays)
    if (!moneyOK(static_cast<double>(p.amount))) return false;
  for (const auto& [line, q] : a.split)
    if (!qtyOK(q)) return false;
  return true;
}

void registerCoreRoutes(App& app, Routes& r, CoreRoutes group) {
  auto bind = [&app](void (*fn)(App&, Request&, Response&)) {
    return [&app, fn](Request& q, Response& a) { fn(app, q, a); };
  };
  switch (group) {
    case CoreRoutes::Login:
      r.add("/api/login", bind(handleLogin));
      r.add("/api/logout", bind(handleLogout));
      break;
    case CoreRoutes::StateAndAction:
      r.add("/api/state", bind(handleState));
      r.add("/api/action", bind(handleAction));
      break;
    case CoreRoutes::Listings:
      r.add("/api/invoices", bind(handleInvoices));
      r.add("/api/stockmoves", bind(handleStockMoves));
      break;
    case CoreRoutes::Audit:
      r.add("/api/audit", bind(handleAudit));
      break;
  }
}

}  // namespace brovi
