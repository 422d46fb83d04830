/*
 * Issues, resolves and revokes the pair keys of the chain-manager phone app, and serves that app's
 * sales summary. newPairKey keeps only a salted hash of each random "pk_" key in app.db.pairKeys.
 * When it adds a key, it drops any key with the same device id, then the oldest keys beyond 50.
 * storedKey finds the key a token names through app.pairSeen, a token to (id, hash) map that
 * spares a hash on repeat requests. pairUser turns that key into an account id. chainSpans turns
 * the range word into business-day bounds, and summary tallies the invoices in them under app.mu.
 * pairs lists the keys or revokes one by id, then saves and audits.
 */
#include "host/pairing.h"

#include <algorithm>
#include <map>

#include "core/app.h"
#include "core/audit.h"
#include "core/bizday.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/perms.h"
#include "core/text.h"
#include "core/users.h"
#include "host/crypto.h"

namespace brovi {

namespace {

// Most keys kept at once. A new key beyond this pushes out the oldest.
constexpr size_t kMaxKeys = 50;
// The phone name is cut to 40 characters, and the device id to 64 bytes, cut before any split
// letter.
constexpr size_t kNameChars = 40, kDevBytes = 64;
// A revoke body larger than this is not read into memory.
constexpr size_t kPairsBodyCap = 4096;

// One best seller of the summary.
struct ChainItem {
  // One line name's totals over the span. qty is a double because line quantities are.
  std::string name;
  double qty = 0;
  int64_t amt = 0;
  static constexpr auto fields() {
    return std::tuple{F("name", &ChainItem::name), F("qty", &ChainItem::qty), F("amt", &ChainItem::amt)};
  }
};

// One row of the paired-phone list.
struct PairRow {
  // The listed fields of a key. The hash is left out, so the list never shows it.
  int64_t id = 0;
  std::string name, user;
  Time created, lastUsed;
  std::string lastIp;
  static constexpr auto fields() {
    return std::tuple{F("id", &PairRow::id),          F("name", &PairRow::name),
                      F("user", &PairRow::user),      F("created", &PairRow::created),
                      F("lastUsed", &PairRow::lastUsed), F("lastIp", &PairRow::lastIp)};
  }
};

// The key to revoke. It stays 0 when the body is missing or is not valid JSON.
struct RevokeBody {
  int64_t id = 0;
  static constexpr auto fields() { return std::tuple{F("id", &RevokeBody::id)}; }
};

// Linear search of the accounts. nullptr when the key's account no longer exists.
const User* accountOf(const App& app, int64_t id) {
  for (const auto& u : app.db.users)
    if (u.id == id) return &u;
  return nullptr;
}

// A calendar date as days since the epoch and back, so spans cross months and years plainly.
struct Day {
  int64_t n;
  static Day of(int y, int m, int d) { return {daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))}; }
  Day plus(int64_t k) const { return {n + k}; }
  void parts(int& y, int& m, int& d) const {
    int64_t yy;
    unsigned mm, dd;
    civilFromDays(n, yy, mm, dd);
    y = static_cast<int>(yy);
    m = static_cast<int>(mm);
    d = static_cast<int>(dd);
  }
  std::string text() const {
    int y, m, d;
    parts(y, m, d);
    char b[16];
    // YYYY-MM-DD, which the summary sends as fromDay, lastDay and today.
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
  }
};

// The instant the business day of `day` starts. With a cut-off of 4, the tests show it is 04:00 of
// that date.
Time startOf(const App& app, Day day) {
  int y, m, d;
  day.parts(y, m, d);
  return bizDayStart(app, y, m, d);
}

// Invoices are appended as they are paid, so those of a span lie after the point where its
// start is reached. The search starts a day early, so a clock set back by some hours loses none.
size_t firstPaidFrom(const List<Lazy<Invoice>>& list, const Time& t) {
  // partition_point needs every invoice paid before `from` to come ahead of the rest. The
  // paid-in-order append gives this. The result is the index of the first invoice paid at or after
  // `from`.
  const Time from = t.addHours(-24);
  auto it = std::partition_point(list.begin(), list.end(), [&](const Lazy<Invoice>& r) { return r.key().paidAt < from; });
  return static_cast<size_t>(it - list.begin());
}

// Half-open: `from` is inside and `to` is not, so adjacent spans never count one invoice twice.
bool inSpan(const Time& t, const Time& from, const Time& to) { return !(t < from) && t < to; }

// Money totals use satAdd, so a huge sum stops at the limit instead of wrapping.
struct Tally {
  int64_t revenue = 0, count = 0, voids = 0, discount = 0, guests = 0, prev = 0;
  std::map<std::string, int64_t> byMethod;
  std::map<std::string, ChainItem> items;

  void add(const Invoice& inv) {
    count++;
    revenue = satAdd(revenue, inv.total);
    discount = satAdd(discount, inv.discount);
    guests = satAdd(guests, inv.guests);
    // An invoice without split payments puts its whole total under its method, or under "cash"
    // when none is recorded. In the tests, 30000 with no method plus a 60000 cash payment gives
    // cash 90000.
    if (inv.pays.empty()) {
      auto& m = byMethod[inv.method.empty() ? "cash" : inv.method];
      m = satAdd(m, inv.total);
    }
    for (const auto& p : inv.pays) byMethod[p.method] = satAdd(byMethod[p.method], p.amount);
    for (const auto& l : inv.lines) {
      ChainItem& it = items[l.name];
      it.name = l.name;
      it.qty += l.qty;
      // A line's amount counts net of its line discount: 45000 − 5000 = 40000.
      it.amt = satAdd(it.amt, satAdd(l.amount, -l.disc));
    }
  }
  List<ChainItem> top() const {
    List<ChainItem> out;
    for (const auto& [name, it] : items) out.push_back(it);
    // The map iterates by name, and the stable sort keeps that name order for equal amounts. The
    // five largest come first.
    std::stable_sort(out.begin(), out.end(), [](const ChainItem& a, const ChainItem& b) { return a.amt > b.amt; });
    if (out.size() > 5) out.erase(out.begin() + 5, out.end());
    return out;
  }
};

// Needs a logged-in account (401) with report.view (403). The scan starts at the earlier of the
// two spans' starts so one pass serves both. Void invoices count only as voids in the current span
// and never in prev.
void summary(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!u) return fail(res, 401, "Cần đăng nhập lại");
  if (!can(app, u, "report.view")) return fail(res, 403, "Tài khoản không có quyền xem báo cáo");
  Time now = app.now();
  ChainSpans s = chainSpans(app, req.query("r"), now);
  Tally t;
  const auto& invs = app.db.invoices;
  for (size_t i = firstPaidFrom(invs, std::min(s.from, s.prevFrom)); i < invs.size(); i++) {
    const auto& rec = invs[i];
    const auto& k = rec.key();
    // Checked before the current-span test, because "today" compares with a span that can end
    // inside yesterday.
    if (!k.isVoid && inSpan(k.paidAt, s.prevFrom, s.prevTo)) t.prev = satAdd(t.prev, k.total);
    if (!inSpan(k.paidAt, s.from, s.to)) continue;
    if (k.isVoid) {
      t.voids++;
      continue;
    }
    bool wasRead = rec.isRead();
    t.add(*rec);
    // Only records that were not already loaded are dropped again, so ones read by other code stay
    // in memory.
    if (!wasRead) rec.forget();  // the summary does not keep the records it read
  }
  int64_t open = 0, openAmount = 0;
  for (const auto& o : app.db.orders) {
    // Orders without lines are skipped, so an empty table's order is not counted as open.
    if (o.lines.empty()) continue;
    open++;
    openAmount = satAdd(openAmount, app.svc.orderTotal(app, o, now));
  }
  // "to" carries the inclusive last day, not the exclusive bound.
  Obj o;
  o.set("shop", app.db.settings.shopName)
      .set("app", app.ed.appID)
      .set("version", kVersion)
      .set("user", u->name)
      .set("from", s.fromDay)
      .set("to", s.lastDay)
      .set("today", s.today)
      .set("revenue", t.revenue)
      .set("count", t.count)
      .set("voids", t.voids)
      .set("discount", t.discount)
      .set("guests", t.guests)
      .set("byMethod", t.byMethod)
      .set("prev", t.prev)
      .set("open", open)
      .set("openAmount", openAmount)
      .set("tables", static_cast<int64_t>(app.db.tables.size()))
      .set("top", t.top())
      .set("at", now);
  writeObj(res, 200, o);
}

List<PairRow> pairRows(const App& app) {
  List<PairRow> rows;
  for (const auto& k : app.db.pairKeys) {
    const User* acc = accountOf(app, k.userId);
    // "?" stands for an account that has since been removed.
    rows.push_back(PairRow{k.id, k.name, acc ? acc->name : "?", k.created, k.lastUsed, k.lastIp});
  }
  return rows;
}

// Needs settings.manage. A POST revokes every key with the given id. Both GET and POST answer with
// the list as it then stands.
void pairs(App& app, Request& req, Response& res) {
  // Read before the lock, so a slow upload holds nobody up.
  std::optional<std::string> body;
  if (req.method() == "POST") body = req.body(kPairsBodyCap);
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!can(app, u, "settings.manage")) return fail(res, 403, "Không có quyền");
  if (req.method() == "POST") {
    RevokeBody in;
    try {
      // A missing or undecodable body leaves id 0.
      if (body) json::decodeBody(*body, in);
    } catch (const json::DecodeError&) {
      in.id = 0;
    }
    std::vector<std::string> gone;
    auto& keys = app.db.pairKeys;
    // Every key with the id is removed, not just the first.
    for (auto it = keys.begin(); it != keys.end();) {
      if (it->id == in.id) {
        gone.push_back(it->name);
        it = keys.erase(it);
      } else {
        ++it;
      }
    }
    // Saved even when no key matched.
    save(app);
    std::vector<AuditLog> entries;
    // One audit entry per removed key, named by its phone name.
    for (const auto& name : gone) {
      AuditLog a;
      a.time = app.now();
      a.user = u->name;
      a.kind = "dang_nhap";
      a.content = "Thu hồi kết nối app Quản lý chuỗi: " + name;
      entries.push_back(std::move(a));
    }
    if (!entries.empty()) writeAudit(app, std::move(entries));
  }
  writeJSON(res, 200, pairRows(app));
}

}  // namespace

std::string pairHash(const App& app, const std::string& key) { return hashPass(app.build.pairSalt, key); }

// 24 random bytes give 48 hex characters, so a key is 51 characters with "pk_". Only its hash is
// stored. A blank name becomes "Điện thoại", and an empty device id replaces no other key.
std::string newPairKey(App& app, const User& u, const std::string& phone, const std::string& dev, const Request&) {
  auto raw = randomBytes(24);
  std::string key = "pk_" + hexLower(raw.data(), raw.size());
  std::string name = text::cutChars(text::trim(phone), kNameChars);
  if (name.empty()) name = "Điện thoại";
  std::string device = text::cutBytes(dev, kDevBytes);
  auto& keys = app.db.pairKeys;
  if (!device.empty())
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const PairKey& k) { return k.dev == device; }), keys.end());
  PairKey k;
  k.id = app.db.newID();
  k.name = name;
  k.dev = device;
  k.userId = u.id;
  k.hash = pairHash(app, key);
  k.created = k.lastUsed = app.now();
  keys.push_back(std::move(k));
  // The list is in creation order, so the 51st key erases exactly the first one.
  if (keys.size() > kMaxKeys) keys.erase(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(keys.size() - kMaxKeys));
  return key;
}

namespace {
// 200 cached tokens, four per possible key.
constexpr size_t kSeenMax = 4 * kMaxKeys;

// A cached token is accepted only if a key with its id still has its hash. Otherwise the entry is
// dropped and nullptr is returned without hashing. An unknown token costs one hash and a scan.
// When the cache is full it is cleared entirely before the new entry goes in.
PairKey* storedKey(App& app, const std::string& token) {
  auto& keys = app.db.pairKeys;
  if (auto it = app.pairSeen.find(token); it != app.pairSeen.end()) {
    for (auto& k : keys)
      if (k.id == it->second.first && sameHash(k.hash, it->second.second)) return &k;
    app.pairSeen.erase(it);  // revoked, replaced, pushed out, or other data restored
    return nullptr;
  }
  std::string hash = pairHash(app, token);
  for (auto& k : keys)
    if (sameHash(k.hash, hash)) {
      if (app.pairSeen.size() >= kSeenMax) app.pairSeen.clear();
      app.pairSeen[token] = {k.id, k.hash};
      return &k;
    }
  return nullptr;
}
}  // namespace

// A stored key alone is not enough: its account must exist, be active and have no forced password
// change. lastUsed and lastIp change only after more than 60 seconds, so a use 30 seconds later
// leaves them as they were.
int64_t pairUser(App& app, const std::string& token, const Request& req) {
  if (PairKey* found = storedKey(app, token)) {
    PairKey& k = *found;
    const User* acc = accountOf(app, k.userId);
    // A key acts only as its account, and not while a reset password waits to be replaced: a
    // phone paired before the reset must not choose the new password.
    if (!acc || !acc->active || acc->mustChange) return 0;
    Time now = app.now();
    if (now.secondsSince(k.lastUsed) > 60) {
      k.lastUsed = now;
      k.lastIp = clientIP(app, req);
    }
    return k.userId;
  }
  return 0;
}

// The business day is the local date of `now` less the cut-off hours, so 02:00 with a cut-off of 4
// is still yesterday. "yday", "week" and "month" each set their own comparison span. "today" or
// empty compares with yesterday up to this time. Any other word gives today's span, compared with
// all of yesterday.
ChainSpans chainSpans(const App& app, const std::string& r, const Time& now) {
  LocalParts p = localParts(now.addHours(-app.db.settings.dayCutoff));
  Day today = Day::of(p.year, p.month, p.day);
  Day from = today, last = today, prevFrom = today.plus(-1);
  Time prevTo = startOf(app, today);
  if (r.empty() || r == "today") {
    prevTo = now.addHours(-24);
  } else if (r == "yday") {
    from = last = today.plus(-1);
    prevFrom = today.plus(-2);
    prevTo = startOf(app, today.plus(-1));
  } else if (r == "week") {
    from = today.plus(-6);
    prevFrom = today.plus(-13);
    prevTo = startOf(app, from);
  } else if (r == "month") {
    from = Day::of(p.year, p.month, 1);
    int py = p.month == 1 ? p.year - 1 : p.year, pm = p.month == 1 ? 12 : p.month - 1;
    prevFrom = Day::of(py, pm, 1);
    // As many days as this month has had, but never past the previous month's end.
    prevTo = startOf(app, Day{std::min(prevFrom.n + p.day, from.n)});
  }
  ChainSpans s;
  s.from = startOf(app, from);
  s.to = startOf(app, last.plus(1));
  s.prevFrom = startOf(app, prevFrom);
  s.prevTo = prevTo;
  s.fromDay = from.text();
  s.lastDay = last.text();
  s.today = today.text();
  return s;
}

// Each handler captures the app by reference, so the app must outlive the routes.
void chainHandlers(App& app, Routes& r) {
  r.add("/api/chain/summary", [&app](Request& q, Response& a) { summary(app, q, a); });
  r.add("/api/remote/pairs", [&app](Request& q, Response& a) { pairs(app, q, a); });
}

}  // namespace brovi
