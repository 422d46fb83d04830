// The payment screen's questions over HTTP: the totals of a split part, and the bill's reserved
// invoice number and transfer code.
#include <gtest/gtest.h>

#include "sales/money.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// Turns on a 10% service charge under the data lock before the server starts. The split preview
// test then has a nonzero service line to check.
struct PayShop : Shop {
  PayShop() {
    {
      std::lock_guard<std::mutex> g(app->mu);
      db().settings.serviceOn = true;
      db().settings.servicePct = 10;
    }
    serve();
    http.emplace(client());
    token = testkit::login(*http, "admin", "pelto");
  }
  std::optional<httplib::Client> http;
  std::string token;
  // Sends the body as JSON with the token in the "X-Token" header. The refusal cases pass an empty
  // token to reach the 401 answer.
  httplib::Result post(const std::string& path, const std::string& body, const std::string& tok) {
    return http->Post(path, {{"X-Token", tok}}, body, "application/json");
  }
};

// Puts 3 of item 33 and 2 of item 35 on table 3, then previews a split of 1 from the first line
// and 9 from the second. The 9 is capped at the 2 the second line holds.
TEST(PayRoutes, PreviewGivesTheSplitPartsTotalsAndChangesNothing) {
  PayShop s;
  Action add = act("order.add", 3);
  add.itemId = 33;
  add.qty = 3;
  ASSERT_NE(s.run(add).substr(0, 1), "!");
  add.itemId = 35;
  add.qty = 2;
  ASSERT_NE(s.run(add).substr(0, 1), "!");
  // The line ids and the order's JSON are read under the data lock so they match what the route
  // sees.
  int64_t first = 0, second = 0;
  std::string before;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    first = s.line(3, 0).id;
    second = s.line(3, 1).id;
    before = json::encodeCompact(*s.order(3));
  }
  // One of the three of the first line, and more of the second than it has (capped).
  auto r = s.post("/api/order/preview",
                  R"({"tableId":3,"split":{")" + std::to_string(first) + R"(":1,")" + std::to_string(second) + R"(":9}})",
                  s.token);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  int64_t want = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    Order part;
    part.tableId = 3;
    // The expected part is built by hand: one of the first line and the whole second line, which
    // is what the cap turns 9 into. Its totals come from orderTotals, independent of the route.
    part.lines.push_back(s.line(3, 0));
    part.lines.back().qty = 1;
    part.lines.push_back(s.line(3, 1));
    const Totals t = orderTotals(*s.app, part, s.fixed);
    want = t.total;
    EXPECT_GT(t.service, 0);
    // The preview must leave the table's order exactly as it was before the request.
    EXPECT_EQ(json::encodeCompact(*s.order(3)), before);
  }
  // Matching with the trailing comma keeps the total from matching the front of a longer number.
  EXPECT_NE(r->body.find("\"total\":" + std::to_string(want) + ","), std::string::npos) << r->body;
  // "promos" must be an empty list because the shop has no promotion set up.
  for (const char* key : {"\"sub\":", "\"disc\":", "\"promo\":", "\"promos\":[]", "\"vat\":", "\"svc\":", "\"sur\":"})
    EXPECT_NE(r->body.find(key), std::string::npos) << key << " in " << r->body;
}

TEST(PayRoutes, PreviewRefusals) {
  PayShop s;
  s.user("pv", "waiter");
  const std::string waiterToken = testkit::login(*s.http, "pv", "matkhau1");
  struct Case {
    std::string token, body;
    int status;
    std::string sentence;
  };
  // These cases run before table 3 has any line, so an admin's request with a split is refused as
  // "table has no items", not as "choose items".
  const std::vector<Case> cases = {
      {"", R"({"tableId":3,"split":{}})", 401, "Chưa đăng nhập"},
      {waiterToken, R"({"tableId":3,"split":{}})", 403, "Không có quyền"},
      {s.token, R"({"tableId":3,"split":{"1":1}})", 404, "Bàn chưa có món"},
      {s.token, R"({"tableId":"ba"})", 400, "Dữ liệu không hợp lệ"},
  };
  for (const auto& c : cases) {
    auto r = s.post("/api/order/preview", c.body, c.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_NE(r->body.find(c.sentence), std::string::npos) << r->body;
  }
  Action add = act("order.add", 3);
  add.itemId = 33;
  add.qty = 1;
  ASSERT_NE(s.run(add).substr(0, 1), "!");
  // With a line on the table, a split naming only an id that no line has selects nothing and gets
  // 400.
  auto none = s.post("/api/order/preview", R"({"tableId":3,"split":{"999":1}})", s.token);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 400);
  EXPECT_NE(none->body.find("Chọn món cần tách"), std::string::npos) << none->body;
}

// An empty table answers only the "on" flag. A request without a token gets 401. Two calls on a
// table with a line give identical bodies, so the number and code are reserved on the first call
// and reused on the second.
TEST(PayRoutes, WatchReservesTheNumberAndCodeOnceWithBankAutomationOff) {
  PayShop s;
  auto empty = s.http->Get("/api/bank/watch?t=3", {{"X-Token", s.token}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, "{\"on\":false}\n");
  EXPECT_EQ(s.http->Get("/api/bank/watch?t=3")->status, 401);
  Action add = act("order.add", 3);
  add.itemId = 33;
  add.qty = 1;
  ASSERT_NE(s.run(add).substr(0, 1), "!");
  auto a = s.http->Get("/api/bank/watch?t=3", {{"X-Token", s.token}});
  auto b = s.http->Get("/api/bank/watch?t=3", {{"X-Token", s.token}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, b->body);
  std::lock_guard<std::mutex> g(s.app->mu);
  const Order* o = s.order(3);
  ASSERT_FALSE(o->invNo.empty());
  // "on" is false because bank automation is off. The code and number must be the ones now stored
  // on the order.
  EXPECT_EQ(a->body, "{\"on\":false,\"code\":\"" + o->payCode + "\",\"no\":\"" + o->invNo + "\"}\n");
}

}  // namespace
}  // namespace brovi::testing
