// The customer display: what a till's second screen shows as the till opens a table and takes
// a payment, and the two routes that set and read it.
#include "host/display.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/http.h"
#include "core/json.h"
#include "sales/orders_testing.h"

namespace brovi {
namespace {

using namespace brovi::testing;

// The members of a display state reply that the tests look at.
struct Shown {
  // The reply's text members; json::decode in Till::shown fills them through fields() below.
  std::string mode, shop, table, code;
  int64_t total = 0;
  struct Line {
    std::string name, note;
    double qty = 0;
    int64_t price = 0, amount = 0;
    bool timed = false;
    // Maps each JSON key of a reply line to its member, the table json::decode reads by.
    static constexpr auto fields() {
      return std::tuple{F("name", &Line::name), F("note", &Line::note), F("qty", &Line::qty),
                        F("price", &Line::price), F("amount", &Line::amount), F("timed", &Line::timed)};
    }
  };
  List<Line> lines;
  // Kept as raw JSON text so a test can compare the thank-you exactly as the reply carried it,
  // member order included.
  RawJSON thanks;
  static constexpr auto fields() {
    return std::tuple{F("mode", &Shown::mode),   F("shop", &Shown::shop),   F("table", &Shown::table),
                      F("code", &Shown::code),   F("total", &Shown::total), F("lines", &Shown::lines),
                      F("thanks", &Shown::thanks)};
  }
};

// An action's result, or "!" and its refusal.
bool done(const std::string& result) { return result.substr(0, 1) != "!"; }

// A shop fixture that drives the display without routes: set parses a body and applies it, shown
// renders the state and decodes it, each while holding app->mu.
struct Till : Shop {
  // A known shop name, so the idle welcome can be checked to carry it.
  Till() : Shop("") { app->db.settings.shopName = "Quán Gió"; }
  void set(const std::string& till, const std::string& body) {
    std::lock_guard<std::mutex> g(app->mu);
    // The time is app->now(), so moving the fixture's fixed clock ages a thank-you without
    // waiting.
    applyDisplaySet(*app, till, readDisplaySet(body), app->now());
  }
  Shown shown(const std::string& till) {
    std::string text;
    {
      std::lock_guard<std::mutex> g(app->mu);
      // Only the render needs the lock; decoding the copied text happens after it is released.
      text = displayStateJSON(*app, till, app->now());
    }
    Shown s;
    json::decode(text, s);
    return s;
  }
};

// The display module registers these six routes in exactly this order.
TEST(DisplayRow, TheDisplayRoutesComeFirstAndTheStockReportLast) {
  App app;
  Routes r;
  displayHandlers(app, r);
  std::vector<std::string> want = {"/api/display/set", "/api/display/state", "/api/display/upload",
                                   "/api/display/images", "/media/", "/api/stockreport"};
  EXPECT_EQ(r.paths(), want);
}

// A member is read only when it has the right type, else it stays empty: a text or fractional
// table id gives 0, a numeric till id gives "", a null or numeric thank-you counts as absent, an
// empty object as present, and a body that is not JSON leaves everything empty.
TEST(DisplaySetBody, MembersThatCannotBeReadStayEmpty) {
  struct Case {
    const char* body;
    std::string d;
    int64_t table;
    bool thanks;
  } cases[] = {
      {R"({"d":"pc-quay","tableId":5,"thanks":null})", "pc-quay", 5, false},
      {R"({"d":"pc-quay","tableId":"5"})", "pc-quay", 0, false},
      {R"({"d":"pc-quay","tableId":2.5})", "pc-quay", 0, false},
      {R"({"d":7,"tableId":5,"thanks":3})", "", 5, false},
      {R"({"d":"pc-quay","tableId":5,"thanks":{}})", "pc-quay", 5, true},
      {R"(not json)", "", 0, false},
  };
  for (const auto& c : cases) {
    DisplaySet s = readDisplaySet(c.body);
    EXPECT_EQ(s.d, c.d) << c.body;
    EXPECT_EQ(s.tableId, c.table) << c.body;
    EXPECT_EQ(s.hasThanks, c.thanks) << c.body;
  }
}

// Only no, total, received, change and method are kept, so the extra script member vanishes;
// amounts that are text or far too large read as 0.
TEST(DisplaySetBody, AThankYouKeepsOnlyItsFiveFieldsWithSaneAmounts) {
  DisplaySet s = readDisplaySet(
      R"({"d":"x","tableId":1,"thanks":{"no":"HD000125","total":185000,"received":"200000","change":1e300,)"
      R"("method":"Tiền mặt","script":"<img src=x onerror=alert(1)>"}})");
  ASSERT_TRUE(s.hasThanks);
  EXPECT_EQ(s.thanks.no, "HD000125");
  EXPECT_EQ(s.thanks.total, 185000);
  EXPECT_EQ(s.thanks.received, 0);  // a text is no amount
  EXPECT_EQ(s.thanks.change, 0);    // beyond any bill
  EXPECT_EQ(s.thanks.method, "Tiền mặt");
}

// One till through a whole visit: the welcome before any set, its table's order, a thank-you that
// survives a move back to the map, then the welcome once kThanksSeconds pass.
TEST(DisplayState, ATillFollowsItsTableThanksForTwelveSecondsThenWelcomes) {
  Till t;
  // Two rice with a note and one coca fill table 1; the expected total of 170000 leaves 170000 -
  // 150000 = 20000 for the coca line.
  ASSERT_TRUE(done(t.run(add(kTable1, kComChien, 2, "ít cay"))));
  ASSERT_TRUE(done(t.run(add(kTable1, kCoca))));

  EXPECT_EQ(t.shown("pc-quay").mode, "idle") << "a till that never set shows the welcome";
  EXPECT_EQ(t.shown("pc-quay").shop, "Quán Gió");

  // The set names the table by id; the reply carries that table's display name, its lines and its
  // total.
  t.set("pc-quay", R"({"d":"pc-quay","tableId":3})");
  Shown s = t.shown("pc-quay");
  ASSERT_EQ(s.mode, "order");
  EXPECT_EQ(s.table, "Bàn 1");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].name, "Cơm chiên bò");
  EXPECT_EQ(s.lines[0].note, "ít cay");
  EXPECT_EQ(s.lines[0].qty, 2);
  EXPECT_EQ(s.lines[0].amount, 150000);
  EXPECT_FALSE(s.lines[0].timed);
  EXPECT_EQ(s.total, 170000);
  // State is kept per till id, so a till that never set still shows the welcome.
  EXPECT_EQ(t.shown("pc-khac").mode, "idle") << "another till's display is its own";

  t.set("pc-quay", R"({"d":"pc-quay","tableId":3,"thanks":{"no":"HD1","total":170000,"received":200000,"change":30000,"method":"Tiền mặt"}})");
  // One second short of kThanksSeconds the thank-you still shows; the one further second below
  // ends it.
  t.fixed = t.fixed.addSeconds(kThanksSeconds - 1);
  s = t.shown("pc-quay");
  ASSERT_EQ(s.mode, "thanks");
  // The thank-you comes back with the five members given, in the order given.
  EXPECT_EQ(s.thanks.text, R"({"no":"HD1","total":170000,"received":200000,"change":30000,"method":"Tiền mặt"})");

  // A set without a thank-you (the till went back to the map) keeps the thank-you showing.
  t.set("pc-quay", R"({"d":"pc-quay","tableId":0})");
  EXPECT_EQ(t.shown("pc-quay").mode, "thanks");

  t.fixed = t.fixed.addSeconds(1);
  EXPECT_EQ(t.shown("pc-quay").mode, "idle") << "twelve seconds on, the welcome returns";
  t.set("pc-quay", R"({"d":"pc-quay","tableId":3})");
  // Expiry ends only the thank-you; the still-open table's order shows again on the next set.
  EXPECT_EQ(t.shown("pc-quay").mode, "order") << "the table still open shows again";

  // Opening table 2 without adding anything leaves an order with no lines, which shows as the
  // welcome rather than an empty list.
  ASSERT_TRUE(done(t.run(act("order.open", kTable2))));
  t.set("pc-quay", R"({"d":"pc-quay","tableId":4})");
  EXPECT_EQ(t.shown("pc-quay").mode, "idle") << "an order without lines shows the welcome";
}

// The first of billLangs picks the language of an item's name; an item without that translation
// falls back to its own name.
TEST(DisplayState, TheItemNameIsInTheDisplaysLanguage) {
  Till t;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    // Shop data is edited under app->mu, like every other access in these tests.
    t.db().findItem(kComChien)->names["en"] = "Fried rice";
    t.db().settings.billLangs = List<std::string>(std::vector<std::string>{"en", "vi"});
  }
  ASSERT_TRUE(done(t.run(add(kTable1, kComChien))));
  ASSERT_TRUE(done(t.run(add(kTable1, kCoca))));
  t.set("pc-quay", R"({"d":"pc-quay","tableId":3})");
  Shown s = t.shown("pc-quay");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].name, "Fried rice");
  EXPECT_EQ(s.lines[1].name, "Coca Cola") << "without a translation the line's own name";
}

// One set more than kMaxTills, each from a different till id, forces exactly one eviction: the
// till that was set longest ago.
TEST(DisplayState, TheTillsTableIsBounded) {
  Till t;
  for (size_t i = 0; i <= DisplayStates::kMaxTills; i++) t.set("dt-" + std::to_string(i), R"({"tableId":3})");
  std::lock_guard<std::mutex> g(t.app->mu);
  EXPECT_EQ(t.app->displays->tills.size(), DisplayStates::kMaxTills);
  EXPECT_FALSE(t.app->displays->tills.count("dt-0")) << "the longest idle till goes first";
  EXPECT_TRUE(t.app->displays->tills.count("dt-256"));
}

// The routes as the frame calls them, also as through the remote-access listener.
struct Routed : Till {
  Routes routes;
  std::string token;
  // Registers the routes and a session token for the admin user, so calls made with login send
  // that token as X-Token.
  Routed() {
    displayHandlers(*app, routes);
    std::lock_guard<std::mutex> g(app->mu);
    token = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
    app->sessions[token] = admin.id;
  }
  // Builds a request the way the HTTP layer would: GET without a body, POST with one, the query
  // text parsed into params, the token header only when logged in, and the remote flag marking the
  // remote-access listener.
  Response call(const std::string& path, const std::string& query, const std::string& body, bool remote,
                bool login = true) {
    httplib::Request raw;
    raw.method = body.empty() ? "GET" : "POST";
    raw.path = path;
    raw.body = body;
    httplib::detail::parse_query_text(query, raw.params);
    if (login) raw.headers.emplace("X-Token", token);
    Request req(raw, nullptr, remote);
    Response res;
    (*routes.find(path))(req, res);
    return res;
  }
};

// Without a token a set is 401; a till id of only spaces is 400 with a refusal text; a mixed-case
// id is accepted and stored lower-cased.
TEST(DisplayRoutes, SettingNeedsALoginAndATill) {
  Routed t;
  EXPECT_EQ(t.call("/api/display/set", "", R"({"d":"pc-quay","tableId":3})", false, false).status, 401);
  Response r = t.call("/api/display/set", "", R"({"d":"   ","tableId":3})", false);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("Thiếu mã máy"), std::string::npos);
  EXPECT_EQ(t.call("/api/display/set", "", R"({"d":"PC-Quay","tableId":3})", false).status, 200);
  std::lock_guard<std::mutex> g(t.app->mu);
  EXPECT_EQ(t.app->displays->tills.at("pc-quay").tableId, 3) << "the till is kept by its cleaned id";
}

// A remote set answers 200 yet leaves the screen unchanged, and a remote read is 403 with no order
// content; a local read needs no login.
TEST(DisplayRoutes, RemoteAccessNeitherDrivesNorReadsTheGuestsScreen) {
  Routed t;
  ASSERT_TRUE(done(t.run(add(kTable1, kCoca))));
  Response r = t.call("/api/display/set", "", R"({"d":"pc-quay","tableId":3})", true);
  EXPECT_EQ(r.status, 200);
  // Position 1 means the body begins with the idle mode right after the opening brace.
  EXPECT_EQ(t.call("/api/display/state", "d=pc-quay", "", false, false).body.find("\"mode\":\"idle\""), 1u)
      << "a set through remote access changes nothing";
  t.call("/api/display/set", "", R"({"d":"pc-quay","tableId":3})", false);
  Response local = t.call("/api/display/state", "d=pc-quay", "", false, false);
  EXPECT_EQ(local.status, 200);
  EXPECT_NE(local.body.find("\"mode\":\"order\""), std::string::npos);
  Response remote = t.call("/api/display/state", "d=pc-quay", "", true, false);
  EXPECT_EQ(remote.status, 403);
  EXPECT_EQ(remote.body.find("Coca"), std::string::npos);
}

// The order's payCode travels in the reply's code member, which stays empty until it is set.
TEST(DisplayState, TheBillsTransferCodeGoesWithTheOrder) {
  Till t;
  ASSERT_TRUE(done(t.run(add(kTable1, kCoca))));
  t.set("pc-quay", R"({"tableId":3})");
  EXPECT_EQ(t.shown("pc-quay").code, "");
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.order(kTable1)->payCode = "HD000125";
  }
  EXPECT_EQ(t.shown("pc-quay").code, "HD000125");
}

}  // namespace
}  // namespace brovi
