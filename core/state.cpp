#include "core/state.h"

#include <algorithm>

#include "core/app.h"
#include "core/bizday.h"
#include "core/db.h"
#include "core/http.h"
#include "core/text.h"
#include "core/users.h"

namespace brovi {

std::string cleanID(const std::string& id) {
  std::string low = text::lower(text::trim(id));
  std::string out;
  size_t i = 0;
  while (i < low.size()) {
    char32_t c = text::nextChar(low, i);
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(ok ? static_cast<char>(c) : '-');
  }
  if (out.size() > 60) out.resize(60);
  return out;
}

void touchDevice(App& app, const Request& req) {
  std::string id = cleanID(req.query("d"));
  if (id.empty()) return;
  std::string addr = req.peerIP();
  Time now = app.now();
  for (auto& d : app.db.devices) {
    if (d.id == id) {
      d.lastSeen = now;
      d.addr = addr;
      return;
    }
  }
  Device d;
  d.id = id;
  std::string name = req.query("dn");
  if (name.empty()) name = id.rfind("pc-", 0) == 0 ? id.substr(3) : id;
  d.name = text::cutBytes(name, 60);  // never cut inside a character
  d.kind = id.rfind("pc-", 0) == 0 ? "pc" : "phone";
  d.addr = addr;
  d.lastSeen = now;
  app.db.devices.push_back(d);
  save(app);
}

namespace {

// The fields of a raw record that the state filters on.
struct EventView {
  std::string kind, staff, status;
  static constexpr auto fields() {
    return std::tuple{F("kind", &EventView::kind), F("staff", &EventView::staff), F("status", &EventView::status)};
  }
};

EventView viewOf(const RawJSON& r) {
  EventView v;
  try {
    json::decode(r.text, v);
  } catch (const json::DecodeError&) {
  }
  return v;
}

// The notification events a user may see.
List<RawJSON> readyFor(const App& app, const User& u) {
  List<RawJSON> out = List<RawJSON>::none();
  bool pay = can(app, &u, "order.pay");
  if (!pay && !can(app, &u, "order.add")) return out;
  bool approve = can(app, &u, "order.void_approve");
  for (const auto& e : app.db.ready) {
    EventView v = viewOf(e);
    if (v.kind == "bank" && !pay) continue;
    if (v.kind == "approve" && !approve) continue;
    if ((v.kind == "approve_ok" || v.kind == "approve_no") && v.staff != u.name) continue;
    out.push_back(e);
  }
  return out;
}

List<RawJSON> waitingGuestOrders(const App& app) {
  List<RawJSON> out = List<RawJSON>::none();
  for (const auto& g : app.db.guestReqs) {
    EventView v = viewOf(g);
    if (v.kind == "order" && v.status == "wait") out.push_back(g);
  }
  return out;
}

User withoutHash(const User& u) {
  User c = u;
  c.passHash.clear();
  return c;
}

Settings withoutSecrets(const Settings& s) {
  Settings c = s;
  c.backup.smtpPass.clear();
  c.backup.password.clear();
  c.bankAuto.token.clear();
  c.remote.ngrokToken.clear();
  c.remote.token.clear();
  return c;
}

const std::vector<std::string>& orDefault(const List<std::string>& l, const std::vector<std::string>& def) {
  return l.empty() ? def : l;
}

}  // namespace

std::string stateFor(App& app, const User& u) {
  const DB& db = app.db;
  const Settings& s = db.settings;
  static const std::vector<std::string> kCashCats = {"Tiền đá", "Tiền rác", "Mua rau / thực phẩm", "Gas",
                                                      "Điện nước", "Ứng lương", "Chi khác"};
  static const std::vector<std::string> kCashInCats = {"Thu khác", "Bổ sung tiền lẻ"};

  List<User> users = List<User>::none();
  if (can(app, &u, "user.manage"))
    for (const auto& x : db.users) users.push_back(withoutHash(x));
  else
    users.push_back(withoutHash(u));

  int64_t revenue = 0, count = 0;
  if (can(app, &u, "report.today")) {
    std::string today = bizDay(app, app.now());
    for (const auto& inv : db.invoices) {
      const auto& k = inv.key();
      if (k.isVoid || bizDay(app, k.paidAt) != today) continue;
      revenue += k.total;
      count++;
    }
  }
  auto lan = lanAddrs(app);
  std::vector<std::string> urls;
  for (const auto& a : lan) urls.push_back(a.url);

  // Keys in ascending order, as every map the server writes.
  std::string out;
  json::Writer w(out, 0);
  w.beginObject();
  auto put = [&](std::string_view k, const auto& v) {
    w.key(k);
    json::writeValue(w, v);
  };
  auto putRaw = [&](std::string_view k, const std::string& compact) {
    w.key(k);
    w.raw(compact);
  };
  put("appName", app.ed.appName());
  put("appVersion", kVersion);
  put("areas", db.areas);
  put("backupState", db.backupState);
  put("bankHasToken", !s.bankAuto.token.empty());
  put("bkHasPw", !s.backup.password.empty());
  put("bkHasSmtp", !s.backup.smtpPass.empty());
  putRaw("bookings", app.svc.liveBookings(app));
  put("brand", "Brovi");
  put("brandPhone", app.brandPhone);
  put("cashCats", orDefault(s.cashCats, kCashCats));
  put("cashInCats", orDefault(s.cashInCats, kCashInCats));
  put("categories", db.categories);
  put("clock", app.svc.clockText(app));
  put("dataDirName", app.ed.dataFolderName);
  put("devices", db.devices);
  put("edition", app.ed.edition);
  put("guestReqs", waitingGuestOrders(app));
  put("ingredients", db.ingredients);
  put("items", db.items);
  put("lan", urls);
  put("lanInfo", lanAddrs(app));
  put("me", withoutHash(u));
  putRaw("orderInfo", app.svc.orderInfo(app));
  put("orders", db.orders);
  putRaw("payCfg", app.svc.payCfg(app));
  putRaw("payNow", app.svc.payNow(app));
  put("payOn", app.ed.payroll());
  put("pendingJobs", static_cast<int64_t>(db.printJobs.size()));
  put("permDefs", app.permDefs);
  put("perms", permsOf(app, u));
  put("ready", readyFor(app, u));
  put("remoteHasNgrok", !s.remote.ngrokToken.empty());
  put("remoteHasToken", !s.remote.token.empty());
  put("remotePort", static_cast<int64_t>(app.ed.remotePort()));
  put("roles", db.roles);
  put("settings", withoutSecrets(s));
  put("spa", db.spa);
  put("supName", app.supName);
  put("tables", db.tables);
  w.key("today");
  w.beginObject();
  put("count", count);
  put("revenue", revenue);
  w.endObject();
  put("users", users);
  put("version", app.dataVersion);
  put("voidPassSet", !db.voidPass.empty());
  putRaw("voidReqs", app.svc.voidReqsFor(app, u));
  w.endObject();
  return out;
}

}  // namespace brovi
