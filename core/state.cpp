/*
 * Builds the JSON state that each user receives, and records the devices that call in. The answer
 * is split in two. The shared part is cached in app.stateShared as four prerendered runs of
 * members plus every account. The per-user parts are the user, permissions, visible events,
 * today's figures, accounts and void requests, and they are built on each call. joinState splices
 * the two so the keys come out in alphabetical order. The shared part is rebuilt only when
 * app.dataVersion, app.stateGen (bumped by stateChanged) or the LAN address list differs from what
 * it was built with. Today's revenue is tallied step by step in app.todayTally.
 */
#include "core/state.h"

#include <algorithm>

#include "core/app.h"
#include "core/bizday.h"
#include "core/db.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/repair.h"
#include "core/text.h"
#include "core/users.h"

namespace brovi {

// Lowercases and trims the id, then replaces each character that nextChar reads and that is not an
// ASCII letter, digit or '-' with one '-', and cuts the result to 60 bytes. Because the output is
// all ASCII, the cut never splits a character. Example: " PC_Bar 2 " gives "pc-bar-2".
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

// Only a new id adds a device and saves; a known id just gets its time and address updated in
// memory. An id that cleans to empty records nothing.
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
  // With no "dn" name, a "pc-" id is shown without its prefix: d=pc-quay1 gives the name quay1 and
  // the kind pc.
  if (name.empty()) name = id.rfind("pc-", 0) == 0 ? id.substr(3) : id;
  d.name = text::cutBytes(name, 60);  // never cut inside a character
  d.kind = id.rfind("pc-", 0) == 0 ? "pc" : "phone";
  d.addr = addr;
  d.lastSeen = now;
  app.db.devices.push_back(d);
  boundDevices(app.db);  // made-up ids must not grow the list and the file without end
  save(app);
}

namespace {

// The fields of a raw record that the state filters on.
struct EventView {
  // Only these three fields are decoded; a record that fails to decode keeps them empty.
  std::string kind, staff, status;
  static constexpr auto fields() {
    return std::tuple{F("kind", &EventView::kind), F("staff", &EventView::staff), F("status", &EventView::status)};
  }
};

EventView viewOf(const RawJSON& r) {
  EventView v;
  try {
    // A damaged record is not dropped here: its empty kind passes every filter in readyFor, while
    // waitingGuestOrders leaves it out.
    json::decode(r.text, v);
  } catch (const json::DecodeError&) {
  }
  return v;
}

// The notification events a user may see.
List<RawJSON> readyFor(const App& app, const User& u) {
  List<RawJSON> out = List<RawJSON>::none();
  bool pay = can(app, &u, "order.pay");
  // A user who can neither pay nor add orders sees no events; the others see every kind except
  // those filtered below.
  if (!pay && !can(app, &u, "order.add")) return out;
  bool approve = can(app, &u, "order.void_approve");
  for (const auto& e : app.db.ready) {
    EventView v = viewOf(e);
    if (v.kind == "bank" && !pay) continue;
    if (v.kind == "approve" && !approve) continue;
    // Answers to a void request go only to the staff member named in them.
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
  // The copy goes out with an empty hash, so neither "me" nor "users" carries one.
  c.passHash.clear();
  return c;
}

// An empty list from the settings means the built-in list. The reference returned points into
// either argument, so def must outlive its use, as the static lists in buildShared do.
const std::vector<std::string>& orDefault(const List<std::string>& l, const std::vector<std::string>& def) {
  return l.empty() ? def : l;
}

}  // namespace

// The client learns only whether each secret is set, through the has-flags written in buildShared.
Settings withoutSecrets(const Settings& s) {
  Settings c = s;
  c.backup.smtpPass.clear();
  c.backup.password.clear();
  c.bankAuto.token.clear();
  c.remote.ngrokToken.clear();
  c.remote.token.clear();
  return c;
}

// Handed out by shared_ptr, so an answer being joined keeps its copy while a newer one replaces
// app.stateShared.
struct SharedState {
  // version and gen record what the parts were built from; statePartsFor compares them to decide
  // on a rebuild.
  int64_t version = -1;
  uint64_t gen = 0;
  std::string lanText;
  // The shared keys, in the order of the answer, around the user's own keys.
  std::string beforeMe, beforePerms, beforeToday, beforeVoidReqs;
  std::string allUsers;  // every account, for those who manage staff
};

namespace {

template <class T>
void put(json::Writer& w, std::string_view k, const T& v) {
  w.key(k);
  json::writeValue(w, v);
}
void putRaw(json::Writer& w, std::string_view k, const std::string& compact) {
  w.key(k);
  w.raw(compact);
}
// A run of members written as it stands inside the state object: ",\"k\":v" pieces.
template <class Fn>
std::string members(Fn fn) {
  std::string out;
  json::Writer w(out, 0, 1);  // members of the state object
  fn(w);
  return out;
}

std::shared_ptr<const SharedState> buildShared(App& app, const std::string& lanText,
                                               const std::vector<LanAddr>& lan) {
  const DB& db = app.db;
  const Settings& s = db.settings;
  // Used when the settings give no cash-out or cash-in categories.
  static const std::vector<std::string> kCashCats = {"Tiền đá", "Tiền rác", "Mua rau / thực phẩm", "Gas",
                                                      "Điện nước", "Ứng lương", "Chi khác"};
  static const std::vector<std::string> kCashInCats = {"Thu khác", "Bổ sung tiền lẻ"};
  auto st = std::make_shared<SharedState>();
  st->version = app.dataVersion;
  st->gen = app.stateGen;
  st->lanText = lanText;
  std::vector<std::string> urls;
  for (const auto& a : lan) urls.push_back(a.url);
  st->beforeMe = members([&](json::Writer& w) {
    put(w, "appName", app.ed.appName());
    put(w, "appVersion", kVersion);
    put(w, "areas", db.areas);
    put(w, "backupState", db.backupState);
    put(w, "bankHasToken", !s.bankAuto.token.empty());
    put(w, "bkHasPw", !s.backup.password.empty());
    put(w, "bkHasSmtp", !s.backup.smtpPass.empty());
    putRaw(w, "bookings", app.svc.liveBookings(app));
    put(w, "brand", "Brovi");
    put(w, "brandPhone", app.brandPhone);
    put(w, "cashCats", orDefault(s.cashCats, kCashCats));
    put(w, "cashInCats", orDefault(s.cashInCats, kCashInCats));
    put(w, "categories", db.categories);
    put(w, "clock", app.svc.clockText(app));
    put(w, "dataDirName", app.ed.dataFolderName);
    put(w, "devices", db.devices);
    put(w, "edition", app.ed.edition);
    put(w, "guestReqs", waitingGuestOrders(app));
    put(w, "ingredients", db.ingredients);
    put(w, "items", db.items);
    put(w, "lan", urls);
    put(w, "lanInfo", lan);
  });
  // The first run has no leading comma because it follows the opening brace; each later run gets
  // one to join the per-user member written before it.
  st->beforePerms = "," + members([&](json::Writer& w) {
    putRaw(w, "orderInfo", app.svc.orderInfo(app));
    put(w, "orders", db.orders);
    putRaw(w, "payCfg", app.svc.payCfg(app));
    putRaw(w, "payNow", app.svc.payNow(app));
    put(w, "payOn", app.ed.payroll());
    // Only the count of print jobs goes out, not the jobs.
    put(w, "pendingJobs", static_cast<int64_t>(db.printJobs.size()));
    put(w, "permDefs", app.permDefs);
  });
  st->beforeToday = "," + members([&](json::Writer& w) {
    put(w, "remoteHasNgrok", !s.remote.ngrokToken.empty());
    put(w, "remoteHasToken", !s.remote.token.empty());
    put(w, "remotePort", static_cast<int64_t>(app.remotePort));
    put(w, "roles", db.roles);
    put(w, "settings", withoutSecrets(s));
    put(w, "spa", db.spa);
    put(w, "supName", app.supName);
    put(w, "tables", db.tables);
  });
  st->beforeVoidReqs = "," + members([&](json::Writer& w) {
    put(w, "version", app.dataVersion);
    put(w, "voidPassSet", !db.voidPass.empty());
  });
  List<User> all = List<User>::none();
  for (const auto& x : db.users) all.push_back(withoutHash(x));
  // Encoded once per build and handed unchanged to the answer of every account manager.
  st->allUsers = json::encodeCompact(all);
  return st;
}

// Today's revenue and count: invoices not void, paid within today's business day. Counted
// once per day; after that only the invoices added since are looked at, unless one of them
// changed or went (a void, a restore), which counts the day again.
std::pair<int64_t, int64_t> todayFigures(App& app) {
  // Going back dayCutoff hours picks the business date. With a cutoff of 4, 02:00 on the 10th
  // reads as 22:00 on the 9th, so the day runs from the 9th's start to the 10th's.
  LocalParts p = localParts(app.now().addHours(-app.db.settings.dayCutoff));
  Time start = bizDayStart(app, p.year, p.month, p.day);
  Time end = bizDayStart(app, p.year, p.month, p.day + 1);
  const auto& invs = app.db.invoices;
  App::TodayTally& t = app.todayTally;
  // The tally restarts when the business day moved, the Lazy<Invoice> change counter moved, the
  // vector's storage moved, or there are fewer invoices than were counted.
  if (t.start != start || t.end != end || t.changes != Lazy<Invoice>::changes() || t.where != invs.data() || t.counted > invs.size())
    t = App::TodayTally{start, end, 0, Lazy<Invoice>::changes(), invs.data(), 0, 0};
  // Resuming from counted, each invoice is looked at once per tally.
  for (; t.counted < invs.size(); t.counted++) {
    const auto& k = invs[t.counted].key();
    // Only paid times inside [start, end) count.
    if (k.isVoid || k.paidAt < start || !(k.paidAt < end)) continue;
    t.revenue = satAdd(t.revenue, k.total);  // a damaged file's total caps the figure
    t.count++;
  }
  return {t.revenue, t.count};
}

}  // namespace

// Bumping the generation forces the next statePartsFor to rebuild the shared parts even when
// dataVersion stayed the same.
void stateChanged(App& app) { app.stateGen++; }

StateParts statePartsFor(App& app, const User& u) {
  // The LAN list is read afresh every few seconds; a change of it renews the shared parts.
  std::vector<LanAddr> lan = cachedLanAddrs(app);
  std::string lanText = json::encodeCompact(lan);
  // The local copy keeps these parts alive for this answer even if another call replaces
  // app.stateShared.
  auto cur = app.stateShared;
  // Any difference rebuilds; otherwise every user's answer reuses the same shared parts.
  if (!cur || cur->version != app.dataVersion || cur->gen != app.stateGen || cur->lanText != lanText) {
    cur = buildShared(app, lanText, lan);
    app.stateShared = cur;
  }
  StateParts p;
  p.shared = cur;
  p.me = json::encodeCompact(withoutHash(u));
  p.perms = json::encodeCompact(permsOf(app, u));
  p.ready = json::encodeCompact(readyFor(app, u));
  int64_t revenue = 0, count = 0;
  // Users without report.today get zeros, which keeps the answer's shape.
  if (can(app, &u, "report.today")) std::tie(revenue, count) = todayFigures(app);
  p.today = "{\"count\":" + std::to_string(count) + ",\"revenue\":" + std::to_string(revenue) + "}";
  // Account managers get the cached list of all accounts; others get a one-item list of
  // themselves.
  if (can(app, &u, "user.manage")) {
    p.users = cur->allUsers;
  } else {
    List<User> own = List<User>::none();
    own.push_back(withoutHash(u));
    p.users = json::encodeCompact(own);
  }
  p.voidReqs = app.svc.voidReqsFor(app, u);
  return p;
}

std::string joinState(const StateParts& p) {
  const SharedState& s = *p.shared;
  std::string out;
  // The 96 spare bytes cover the fixed texts appended here: the six comma-and-quoted-key pieces
  // take 54 bytes and the two braces 2, making 56.
  out.reserve(s.beforeMe.size() + s.beforePerms.size() + s.beforeToday.size() + s.beforeVoidReqs.size() +
              p.me.size() + p.perms.size() + p.ready.size() + p.today.size() + p.users.size() + p.voidReqs.size() +
              96);
  // Shared runs and per-user members alternate so the keys stay alphabetical: lanInfo, me,
  // orderInfo … permDefs, perms, ready, remoteHasNgrok … tables, today, users, version,
  // voidPassSet, voidReqs.
  out.push_back('{');
  out.append(s.beforeMe);
  out.append(",\"me\":").append(p.me);
  out.append(s.beforePerms);
  out.append(",\"perms\":").append(p.perms);
  out.append(",\"ready\":").append(p.ready);
  out.append(s.beforeToday);
  out.append(",\"today\":").append(p.today);
  out.append(",\"users\":").append(p.users);
  out.append(s.beforeVoidReqs);
  out.append(",\"voidReqs\":").append(p.voidReqs);
  out.push_back('}');
  return out;
}

std::string stateFor(App& app, const User& u) { return joinState(statePartsFor(app, u)); }

}  // namespace brovi
