// Pair keys of the chain-manager app (their hash, their life, who they log in as), the spans of
// the sales summary on an injected clock, the summary and pair-list routes, and the app itself
// (a loopback client of our own) pairing with the real server.
#include "host/pairing.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/audit.h"
#include "core/http.h"
#include "core/users.h"
#include "tests/peers/chain_client.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

struct NoRequest {
  httplib::Request raw;
  Request req{raw, nullptr, false};
  NoRequest() { raw.remote_addr = "192.168.1.40"; }
};

// The expected hash uses the test build's salt. Changing the hash or how it is built would leave
// every stored key unmatched.
TEST(PairHash, IsPinnedForTheLifeOfTheData) {
  TestApp t("time");
  EXPECT_EQ(pairHash(*t.app, "pk_" + std::string(48, '0')),
            "2e8d27e360729b49b8bfb693b2e27496a4eb28eb8728b8fed8ecd00094f48519");
}

// The clock returns `now`, so a test moves time by assigning to it.
struct Keys : ::testing::Test {
  TestApp t{"time"};
  Time now = Time::fromUnix(1773100800);
  NoRequest q;
  void SetUp() override {
    t.app->clock = [this] { return now; };
    t.loadServer();
  }
  App& app() { return *t.app; }
  User& admin() { return app().db.users[0]; }
};

// 45 accented letters are cut to 40 characters. The device id of 63 bytes plus a two-byte letter
// is 65 bytes, and cutting at 64 would split the letter, so 63 remain. The third key's device
// matches the first's, so the first key stops working.
TEST_F(Keys, AKeyIsMadeStoredByItsHashAndReplacedByItsDevice) {
  std::lock_guard<std::mutex> g(app().mu);
  std::string phone = "  ";
  for (int i = 0; i < 45; i++) phone += "ệ";  // 45 accented characters, blanks around them
  phone += " ";
  std::string k1 = newPairKey(app(), admin(), phone, std::string(63, 'd') + "đ", q.req);
  ASSERT_EQ(k1.size(), 51u);
  EXPECT_EQ(k1.rfind("pk_", 0), 0u);
  EXPECT_EQ(k1.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  const PairKey& s = app().db.pairKeys.back();
  std::string forty;
  for (int i = 0; i < 40; i++) forty += "ệ";
  EXPECT_EQ(s.name, forty);  // characters, not bytes
  EXPECT_EQ(s.dev, std::string(63, 'd'));                    // cut before the two-byte letter
  EXPECT_EQ(s.hash, pairHash(app(), k1));
  EXPECT_EQ(s.userId, admin().id);
  EXPECT_EQ(s.created, now);
  EXPECT_EQ(s.lastUsed, now);

  EXPECT_EQ(newPairKey(app(), admin(), " ", "", q.req).size(), 51u);
  EXPECT_EQ(app().db.pairKeys.back().name, "Điện thoại");
  std::string k3 = newPairKey(app(), admin(), "Máy mới", std::string(63, 'd') + "đ", q.req);
  ASSERT_EQ(app().db.pairKeys.size(), 2u);  // the same device's old key is gone
  EXPECT_EQ(pairUser(app(), k1, q.req), 0);
  EXPECT_EQ(pairUser(app(), k3, q.req), admin().id);
}

TEST_F(Keys, TheFiftyFirstKeyPushesOutTheOldest) {
  std::lock_guard<std::mutex> g(app().mu);
  std::string first = newPairKey(app(), admin(), "1", "dev-1", q.req);
  std::string second = newPairKey(app(), admin(), "2", "", q.req);
  for (int i = 3; i <= 50; i++) newPairKey(app(), admin(), std::to_string(i), "dev-" + std::to_string(i), q.req);
  EXPECT_EQ(pairUser(app(), first, q.req), admin().id);
  newPairKey(app(), admin(), "51", "dev-51", q.req);
  ASSERT_EQ(app().db.pairKeys.size(), 50u);
  EXPECT_EQ(app().db.pairKeys.front().name, "2");
  EXPECT_EQ(pairUser(app(), first, q.req), 0);
  EXPECT_EQ(pairUser(app(), second, q.req), admin().id);
}

TEST_F(Keys, AKeyActsOnlyAsItsAccountAndStampsItsUseOnceAMinute) {
  std::lock_guard<std::mutex> g(app().mu);
  std::string k = newPairKey(app(), admin(), "A", "a", q.req);
  now = now.addSeconds(30);
  EXPECT_EQ(pairUser(app(), k, q.req), admin().id);
  // Only 30 seconds since creation, which is not more than 60, so the stamp is unchanged.
  EXPECT_EQ(app().db.pairKeys[0].lastUsed, now.addSeconds(-30));  // used a moment ago: not stamped
  EXPECT_EQ(app().db.pairKeys[0].lastIp, "");
  now = now.addSeconds(31);
  EXPECT_EQ(pairUser(app(), k, q.req), admin().id);
  // 61 seconds since the last stamp: both time and address are updated.
  EXPECT_EQ(app().db.pairKeys[0].lastUsed, now);
  EXPECT_EQ(app().db.pairKeys[0].lastIp, "192.168.1.40");
  EXPECT_EQ(pairUser(app(), "pk_" + std::string(48, 'f'), q.req), 0);
  // A key missing its last character matches nothing.
  EXPECT_EQ(pairUser(app(), k.substr(0, 50), q.req), 0);

  admin().mustChange = true;  // reset: no key from before may choose the new password
  EXPECT_EQ(pairUser(app(), k, q.req), 0);
  admin().mustChange = false;
  admin().active = false;
  EXPECT_EQ(pairUser(app(), k, q.req), 0);
  admin().active = true;
  app().db.pairKeys[0].userId = 999999;  // the account is gone
  EXPECT_EQ(pairUser(app(), k, q.req), 0);
  app().db.pairKeys[0].userId = admin().id;
  EXPECT_EQ(pairUser(app(), k, q.req), admin().id);
  // The cached id still exists, but its hash differs, so the cache entry is refused.
  app().db.pairKeys[0].hash = pairHash(app(), "pk_other");  // other data under the same id
  EXPECT_EQ(pairUser(app(), k, q.req), 0);
}

// The "nam" case shows an unknown range word gives today's span, compared with all of yesterday.
// The last case starts at 02:00 on Mar 1 with a cut-off of 4, so the business day is Feb 28. The
// week then runs Feb 22 to Feb 28, with bounds at 04:00.
TEST_F(Keys, SpansOfTheSummary) {
  struct C {
    const char* r;
    int cutoff;
    Time now;
    Time from, to, prevFrom, prevTo;
    const char *fromDay, *lastDay, *today;
  };
  auto L = [](int y, int m, int d, int h = 0) { return fromLocal(y, m, d, h); };
  const Time mid = L(2026, 3, 10, 15);
  for (const auto& c : std::vector<C>{
           {"", 0, mid, L(2026, 3, 10), L(2026, 3, 11), L(2026, 3, 9), L(2026, 3, 9, 15), "2026-03-10", "2026-03-10", "2026-03-10"},
           {"today", 0, mid, L(2026, 3, 10), L(2026, 3, 11), L(2026, 3, 9), L(2026, 3, 9, 15), "2026-03-10", "2026-03-10", "2026-03-10"},
           {"yday", 0, mid, L(2026, 3, 9), L(2026, 3, 10), L(2026, 3, 8), L(2026, 3, 9), "2026-03-09", "2026-03-09", "2026-03-10"},
           {"week", 0, mid, L(2026, 3, 4), L(2026, 3, 11), L(2026, 2, 25), L(2026, 3, 4), "2026-03-04", "2026-03-10", "2026-03-10"},
           {"month", 0, mid, L(2026, 3, 1), L(2026, 3, 11), L(2026, 2, 1), L(2026, 2, 11), "2026-03-01", "2026-03-10", "2026-03-10"},
           {"month", 0, L(2026, 3, 30, 9), L(2026, 3, 1), L(2026, 3, 31), L(2026, 2, 1), L(2026, 3, 1), "2026-03-01", "2026-03-30", "2026-03-30"},
           {"month", 0, L(2026, 1, 5, 9), L(2026, 1, 1), L(2026, 1, 6), L(2025, 12, 1), L(2025, 12, 6), "2026-01-01", "2026-01-05", "2026-01-05"},
           {"nam", 0, mid, L(2026, 3, 10), L(2026, 3, 11), L(2026, 3, 9), L(2026, 3, 10), "2026-03-10", "2026-03-10", "2026-03-10"},
           // Before the cut-off the business day is still yesterday's.
           {"", 4, L(2026, 3, 10, 2), L(2026, 3, 9, 4), L(2026, 3, 10, 4), L(2026, 3, 8, 4), L(2026, 3, 9, 2), "2026-03-09", "2026-03-09", "2026-03-09"},
           {"week", 4, L(2026, 3, 1, 2), L(2026, 2, 22, 4), L(2026, 3, 1, 4), L(2026, 2, 15, 4), L(2026, 2, 22, 4), "2026-02-22", "2026-02-28", "2026-02-28"},
       }) {
    std::lock_guard<std::mutex> g(app().mu);
    app().db.settings.dayCutoff = c.cutoff;
    ChainSpans s = chainSpans(app(), c.r, c.now);
    // The range word and instant label each failure.
    std::string what = std::string(c.r) + " at " + c.now.rfc3339();
    EXPECT_EQ(s.from, c.from) << what;
    EXPECT_EQ(s.to, c.to) << what;
    EXPECT_EQ(s.prevFrom, c.prevFrom) << what;
    EXPECT_EQ(s.prevTo, c.prevTo) << what;
    EXPECT_EQ(s.fromDay, c.fromDay) << what;
    EXPECT_EQ(s.lastDay, c.lastDay) << what;
    EXPECT_EQ(s.today, c.today) << what;
  }
}

// The summary as the app reads it.
struct SummaryReply {
  struct Item {
    std::string name;
    double qty = 0;
    int64_t amt = 0;
    static constexpr auto fields() { return std::tuple{F("name", &Item::name), F("qty", &Item::qty), F("amt", &Item::amt)}; }
  };
  std::string shop, app, version, user, from, to, today;
  int64_t revenue = 0, count = 0, voids = 0, discount = 0, guests = 0, prev = 0, open = 0, openAmount = 0, tables = 0;
  std::map<std::string, int64_t> byMethod;
  List<Item> top;
  Time at;
  static constexpr auto fields() {
    using S = SummaryReply;
    return std::tuple{F("shop", &S::shop),         F("app", &S::app),         F("version", &S::version),
                      F("user", &S::user),         F("from", &S::from),       F("to", &S::to),
                      F("today", &S::today),       F("revenue", &S::revenue), F("count", &S::count),
                      F("voids", &S::voids),       F("discount", &S::discount), F("guests", &S::guests),
                      F("byMethod", &S::byMethod), F("prev", &S::prev),       F("open", &S::open),
                      F("openAmount", &S::openAmount), F("tables", &S::tables), F("top", &S::top),
                      F("at", &S::at)};
  }
};

Invoice invoice(int64_t id, const Time& at, int64_t total) {
  Invoice inv;
  inv.id = id;
  inv.no = "HD" + std::to_string(id);
  inv.paidAt = at;
  inv.total = total;
  return inv;
}
InvoiceLine line(const std::string& name, double qty, int64_t amount, int64_t disc = 0) {
  InvoiceLine l;
  l.name = name;
  l.qty = qty;
  l.amount = amount;
  l.disc = disc;
  return l;
}

// Starts the server on the fixed afternoon and gives the admin a known password, so session() can
// log in.
struct Served : Keys {
  void SetUp() override {
    Keys::SetUp();
    now = fromLocal(2026, 3, 10, 15);
    t.serve();
    std::lock_guard<std::mutex> g(app().mu);
    admin().passHash = app().hashPass("matkhau1");
  }
  std::string session(const std::string& user = "admin") {
    auto c = t.client();
    return testkit::login(c, user, "matkhau1");
  }
};

// Revenue is 100000 + 30000. The void 999 counts only as one void, and top shows its "Bia"
// nowhere. prev takes 70000 from 14:00 yesterday but not 1000 from 16:00, which is after now less
// 24 hours. The week from Mar 4 adds both of yesterday's invoices but not Mar 2's.
TEST_F(Served, SummaryCountsTheSpansInvoicesAndOpenBills) {
  {
    std::lock_guard<std::mutex> g(app().mu);
    auto& invs = app().db.invoices;
    auto at = [](int d, int h) { return fromLocal(2026, 3, d, h); };
    invs.push_back(Lazy<Invoice>(invoice(901, at(2, 10), 5)));       // before the week
    invs.push_back(Lazy<Invoice>(invoice(902, at(9, 14), 70000)));   // yesterday before this hour
    invs.push_back(Lazy<Invoice>(invoice(903, at(9, 16), 1000)));    // yesterday after this hour
    Invoice two = invoice(904, at(10, 10), 100000);
    two.pays = {Pay{"cash", 60000, ""}, Pay{"transfer", 40000, ""}};
    two.discount = 5000;
    two.guests = 2;
    two.lines = {line("Cà phê", 2, 60000), line("Trà đào", 1, 45000, 5000)};
    invs.push_back(Lazy<Invoice>(two));
    Invoice gone = invoice(905, at(10, 11), 999);
    gone.isVoid = true;
    gone.lines = {line("Bia", 10, 999)};
    invs.push_back(Lazy<Invoice>(gone));
    Invoice plain = invoice(906, at(10, 12), 30000);
    plain.lines = {line("Trà đào", 1, 30000)};
    invs.push_back(Lazy<Invoice>(plain));
    app().db.orders.clear();
    Order open;
    open.tableId = app().db.tables.at(0).id;
    OrderLine ol;
    ol.id = app().db.newID();
    ol.name = "Cà phê";
    ol.price = 25000;
    ol.qty = 2;
    open.lines = {ol};
    app().db.orders.push_back(open);
    Order empty;
    empty.tableId = app().db.tables.at(1).id;
    app().db.orders.push_back(empty);
  }
  std::string token = session();
  auto r = t.client().Get("/api/chain/summary", {{"X-Token", token}});
  ASSERT_EQ(r->status, 200) << r->body;
  SummaryReply s;
  json::decode(r->body, s);
  EXPECT_EQ(s.app, "brovi-karaoke-bida");
  EXPECT_EQ(s.version, "4.4.1");
  EXPECT_EQ(s.from, "2026-03-10");
  EXPECT_EQ(s.to, "2026-03-10");
  EXPECT_EQ(s.revenue, 130000);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.voids, 1);
  EXPECT_EQ(s.discount, 5000);
  EXPECT_EQ(s.guests, 2);
  EXPECT_EQ(s.byMethod, (std::map<std::string, int64_t>{{"cash", 90000}, {"transfer", 40000}}));
  EXPECT_EQ(s.prev, 70000);
  ASSERT_EQ(s.top.size(), 2u);
  EXPECT_EQ(s.top[0].name, "Trà đào");
  EXPECT_EQ(s.top[0].qty, 2);
  EXPECT_EQ(s.top[0].amt, 70000);
  EXPECT_EQ(s.top[1].name, "Cà phê");
  // The order without lines is not open.
  EXPECT_EQ(s.open, 1);
  {
    std::lock_guard<std::mutex> g(app().mu);
    EXPECT_EQ(s.openAmount, app().svc.orderTotal(app(), app().db.orders[0], now));
    EXPECT_EQ(s.tables, static_cast<int64_t>(app().db.tables.size()));
  }
  EXPECT_EQ(s.at, now);

  r = t.client().Get("/api/chain/summary?r=week", {{"X-Token", token}});
  json::decode(r->body, s);
  EXPECT_EQ(s.from, "2026-03-04");
  EXPECT_EQ(s.revenue, 70000 + 1000 + 130000);

  // No token gives 401. A waiter is logged in but lacks report.view, so gets 403 with its message.
  EXPECT_EQ(t.client().Get("/api/chain/summary")->status, 401);
  testkit::addUser(app(), "phucvu", "waiter");
  auto w = t.client().Get("/api/chain/summary", {{"X-Token", session("phucvu")}});
  EXPECT_EQ(w->status, 403);
  EXPECT_NE(w->body.find("Tài khoản không có quyền xem báo cáo"), std::string::npos);
}

// The second key belongs to an account removed right after, so the list shows "?" for it. A name
// with markup is escaped by the JSON writer, and the audit keeps it as typed.
TEST_F(Served, PairListShowsAndRevokesKeysInTheShop) {
  int64_t firstId = 0;
  {
    std::lock_guard<std::mutex> g(app().mu);
    newPairKey(app(), admin(), "Điện thoại <b>chủ</b>", "a", q.req);
    firstId = app().db.pairKeys.back().id;
    User& gone = app().db.users.emplace_back();
    gone.id = 777777;
    newPairKey(app(), gone, "Máy cũ", "b", q.req);
    app().db.users.pop_back();
  }
  std::string token = session();
  auto cl = t.client();
  auto list = cl.Get("/api/remote/pairs", {{"X-Token", token}});
  ASSERT_EQ(list->status, 200);
  EXPECT_NE(list->body.find(R"("name":"Điện thoại \u003cb\u003echủ\u003c/b\u003e","user":"Quản lý")"), std::string::npos)
      << list->body;
  EXPECT_NE(list->body.find(R"("name":"Máy cũ","user":"?")"), std::string::npos);
  EXPECT_NE(list->body.find(R"("lastIp":"")"), std::string::npos);
  EXPECT_EQ(list->body.find("hash"), std::string::npos);

  int64_t version = app().dataVersion;
  // An unknown id and an undecodable body both return the unchanged list.
  for (const char* body : {R"({"id":424242})", "not json"}) {
    auto same = cl.Post("/api/remote/pairs", {{"X-Token", token}}, body, "application/json");
    EXPECT_EQ(same->body, list->body);
  }
  EXPECT_GT(app().dataVersion, version);  // saved even when nothing matched

  auto after = cl.Post("/api/remote/pairs", {{"X-Token", token}}, "{\"id\":" + std::to_string(firstId) + "}",
                       "application/json");
  EXPECT_EQ(after->body.find("chủ"), std::string::npos);
  EXPECT_NE(after->body.find("Máy cũ"), std::string::npos);
  auto audit = readAudit(app(), now.addHours(-1), now.addHours(1));
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back().kind, "dang_nhap");
  EXPECT_EQ(audit.back().content, "Thu hồi kết nối app Quản lý chuỗi: Điện thoại <b>chủ</b>");

  // A cashier lacks settings.manage.
  testkit::addUser(app(), "thungan", "cashier");
  auto refused = cl.Get("/api/remote/pairs", {{"X-Token", session("thungan")}});
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body, "{\"error\":\"Không có quyền\"}\n");
}

// The phone client pairs over loopback. Preflights answer 204 with open CORS headers, and a wrong
// password gives 401 and no key. The key then works on any route a session does, and no reply
// carries the key or its hash. Once it is revoked, the next summary is 401. The data file holds
// only the hash, never the key.
TEST_F(Served, TheChainManagerAppPairsReadsAndIsRevoked) {
  testkit::ChainClient phone("127.0.0.1", t.port());
  auto pre = phone.preflight("/api/chain/summary");
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(pre.headers["Access-Control-Allow-Headers"], "Content-Type, X-Token, ngrok-skip-browser-warning");
  EXPECT_EQ(pre.headers["Access-Control-Allow-Methods"], "GET, POST, OPTIONS");
  EXPECT_EQ(pre.headers["Access-Control-Max-Age"], "86400");
  EXPECT_EQ(phone.preflight("/api/login").status, 204);

  EXPECT_EQ(phone.pair("admin", "sai-mat-khau", "iPhone", "dev-1"), "");
  EXPECT_EQ(phone.last.status, 401);
  std::string key = phone.pair("admin", "matkhau1", "iPhone của chủ", "dev-1");
  ASSERT_EQ(key.size(), 51u) << phone.last.body;
  EXPECT_EQ(phone.shop, app().db.settings.shopName);

  auto s = phone.summary("today");
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.headers["Access-Control-Allow-Origin"], "*");
  EXPECT_NE(s.body.find(R"("user":"Quản lý")"), std::string::npos);
  auto cl = t.client();
  auto st = cl.Get("/api/state", {{"X-Token", key}});
  EXPECT_EQ(st->status, 200);  // a pair key works wherever a session does
  EXPECT_EQ(st->body.find(key), std::string::npos);
  EXPECT_EQ(st->body.find(app().db.pairKeys[0].hash), std::string::npos);

  std::string token = session();
  auto list = cl.Get("/api/remote/pairs", {{"X-Token", token}});
  EXPECT_NE(list->body.find("iPhone của chủ"), std::string::npos);
  int64_t id = app().db.pairKeys.back().id;
  cl.Post("/api/remote/pairs", {{"X-Token", token}}, "{\"id\":" + std::to_string(id) + "}", "application/json");
  EXPECT_EQ(phone.summary("today").status, 401);
  EXPECT_EQ(testkit::readFile(app().dataFile).find(key), std::string::npos);
}

}  // namespace
}  // namespace brovi
