// The back office over HTTP on the karaoke sample shop: the owner builds the menu and the stock
// and reads the day's stock report; the designer places a new room; a shift manager adds a
// waiter but no administrator; a settings save that repeats a kitchen id changes nothing; a
// test print becomes a job the server machine claims. And the stock report on its own.
#include <gtest/gtest.h>

#include "core/state.h"
#include "sales/stock_report.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// The envelope every /api/action reply comes in. result stays raw JSON, to be decoded by whichever
// action produced it.
struct Reply {
  bool ok = false;
  RawJSON result;
  std::string error;
  static constexpr auto fields() {
    return std::tuple{F("ok", &Reply::ok), F("result", &Reply::result), F("error", &Reply::error)};
  }
};

struct IdResult {
  int64_t id = 0;
  static constexpr auto fields() { return std::tuple{F("id", &IdResult::id)}; }
};

struct Claimed {
  List<PrintJob> jobs;
  static constexpr auto fields() { return std::tuple{F("jobs", &Claimed::jobs)}; }
};

// Pins the clock to a fixed local time before serving, so stock moves and sales land on the day
// the reports ask for. It then logs in as the administrator.
struct Office : Shop {
  Office() : Shop("time") {
    {
      std::lock_guard<std::mutex> g(app->mu);
      fixed = fromLocal(2026, 3, 14, 15, 0, 0);
    }
    serve();
    http.emplace(client());
    token = testkit::login(*http, "admin", "pelto");
  }
  std::optional<httplib::Client> http;
  std::string token;  // the administrator's session

  // With no HTTP response, this returns a default Reply (not ok, empty error). Otherwise it checks
  // that the status is 200 exactly when ok is set, and 400 when not.
  Reply post(const std::string& token, const std::string& body) {
    auto r = http->Post("/api/action", {{"X-Token", token}}, body, "application/json");
    Reply rep;
    if (!r) return rep;
    json::decode(r->body, rep);
    EXPECT_EQ(r->status, rep.ok ? 200 : 400) << r->body;
    return rep;
  }
  // Expects success. An empty as means the request runs with the administrator's session.
  Reply ok(const std::string& body, const std::string& as = "") {
    Reply r = post(as.empty() ? this->token : as, body);
    EXPECT_TRUE(r.ok) << body << " → " << r.error;
    return r;
  }
  int64_t newId(const std::string& body) {
    IdResult id;
    json::decode(ok(body).result.text, id);
    return id.id;
  }
  // Expects the want status and decodes rows only for 200, so a refused report gives an empty
  // list.
  List<StockRow> report(const std::string& query, const std::string& as = "", int want = 200) {
    auto r = http->Get("/api/stockreport" + query, {{"X-Token", as.empty() ? this->token : as}});
    List<StockRow> rows;
    EXPECT_TRUE(r && r->status == want) << (r ? r->body : "");
    if (r && want == 200) json::decode(r->body, rows);
    return rows;
  }
};

const StockRow* rowOf(const List<StockRow>& rows, int64_t id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(BackOfficeOverHttp, MenuStockAndTheDaysReport) {
  Office s;
  ASSERT_FALSE(s.token.empty());
  int64_t cat = 0;
  s.ok(R"({"type":"cat.save","data":{"name":"Bia","stations":["bar"]}})");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // The category id is taken as the last category in the database after the save.
    cat = s.db().categories.back().id;
  }
  std::string c = std::to_string(cat);
  // An item with sizes takes its first size's price as its own price: 30000.
  int64_t juice = s.newId(R"({"type":"item.save","data":{"name":"Nước ép","catId":)" + c +
                          R"(,"unit":"ly","active":true,"sizes":[{"name":"M","price":30000},{"name":"L","price":35000}]}})");
  // A stock-tracked item with no recipe is given a one-line recipe on a new ingredient of the same
  // name, and the rest of the test uses that ingredient.
  int64_t beer = s.newId(R"({"type":"item.save","data":{"name":"Bia Tiger","catId":)" + c +
                         R"(,"unit":"lon","price":25000,"active":true,"stockTrack":true}})");
  int64_t ing = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_EQ(s.db().findItem(juice)->price, 30000);
    const MenuItem* b = s.db().findItem(beer);
    ASSERT_EQ(b->recipe.size(), 1u);
    ing = b->recipe[0].ingId;
    EXPECT_EQ(s.db().findIng(ing)->name, "Bia Tiger");
  }
  std::string id = std::to_string(ing);
  s.ok(R"({"type":"stock.move","id":)" + id + R"(,"moveType":"nhap","qty":48,"price":15000,"note":"Nhập thùng"})");
  s.ok(R"({"type":"stock.move","id":)" + id + R"(,"moveType":"xuat","qty":2,"note":"Vỡ"})");
  // The count sets the stock to 45. After +48 and −2 the stock was 46, so the adjustment is −1.
  s.ok(R"({"type":"stock.move","id":)" + id + R"(,"moveType":"kiemke","qty":45})");
  EXPECT_EQ(s.post(s.token, R"({"type":"stock.move","id":)" + id + R"(,"moveType":"nhap","qty":0})").error,
            "Số lượng nhập phải lớn hơn 0");
  // A payment on a room sells three cans.
  int64_t room = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().settings.shiftOff = true;
    room = s.db().tables[0].id;
  }
  std::string r = std::to_string(room);
  s.ok(R"({"type":"order.add","tableId":)" + r + R"(,"itemId":)" + std::to_string(beer) + R"(,"qty":3})");
  s.ok(R"({"type":"order.pay","tableId":)" + r + R"(,"method":"cash"})");

  // The day works out to 0 + 48 − 3 − 2 − 1 = 42. Bought and sold value both use the 15000 intake
  // price.
  auto rows = s.report("?from=2026-03-14&to=2026-03-14");
  const StockRow* row = rowOf(rows, ing);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->open, 0);
  EXPECT_EQ(row->in, 48);
  EXPECT_EQ(row->out, 2);
  EXPECT_EQ(row->adjust, -1);
  EXPECT_EQ(row->sold, 3);
  EXPECT_EQ(row->close, 42);
  EXPECT_EQ(row->open + row->in - row->sold - row->out + row->adjust, row->close);
  EXPECT_EQ(row->inVal, 48 * 15000);
  EXPECT_EQ(row->soldVal, 3 * 15000);
  EXPECT_EQ(row->cost, 15000);
  // The day before: nothing moved; today's moves lie after it, so it opens and closes empty.
  auto dayBefore = s.report("?from=2026-03-13&to=2026-03-13");
  const StockRow* before = rowOf(dayBefore, ing);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->close, 0);
  EXPECT_EQ(before->in, 0);
  // Without the permission to see the stock, no report.
  testkit::addUser(*s.app, "phucvu", "waiter");
  std::string waiter = testkit::login(*s.http, "phucvu", "matkhau1");
  s.report("?from=2026-03-14&to=2026-03-14", waiter, 403);
  auto none = s.http->Get("/api/stockreport?from=2026-03-14&to=2026-03-14");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 403);
  EXPECT_EQ(none->body, "{\"error\":\"Bạn không có quyền xem kho\"}\n");
}

TEST(BackOfficeOverHttp, FloorStaffSettingsAndATestPrint) {
  Office s;
  int64_t area = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    area = s.db().areas[0].id;
  }
  std::string a = std::to_string(area);
  int64_t table = s.newId(R"({"type":"table.save","data":{"areaId":)" + a + R"(,"name":"Phòng 9","seats":10}})");
  // Saving the layout marks the table as placed and stores its position, size and shape.
  s.ok(R"({"type":"layout.save","data":{"areaId":)" + a + R"(,"tables":[{"id":)" + std::to_string(table) +
       R"(,"x":120,"y":80,"w":140,"h":90,"shape":"rect"}]}})");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    const Table* t = s.db().findTable(table);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->placed);
    EXPECT_EQ(t->x, 120);
    EXPECT_EQ(t->shape, "rect");
  }
  // A shift manager who may manage accounts adds a waiter, but no administrator.
  s.ok(R"({"type":"roles.save","data":[{"id":"admin","name":"Quản trị"},
      {"id":"cashier","name":"Thu ngân","perms":["order.add","order.pay"]},
      {"id":"waiter","name":"Phục vụ","perms":["order.add","order.send"]},
      {"id":"kitchen","name":"Bếp","perms":["kitchen.view"]},
      {"id":"manager","name":"Quản lý ca","perms":["user.manage","order.add","order.send"]}]})");
  s.ok(R"({"type":"user.save","data":{"username":"ql","name":"Chị Mai","role":"manager","active":true,"password":"mai123"}})");
  std::string mai = testkit::login(*s.http, "ql", "mai123");
  ASSERT_FALSE(mai.empty());
  // The manager may give the waiter role because its permissions are a subset of the manager's
  // own. The admin role is refused, and no such account comes into being.
  s.ok(R"({"type":"user.save","data":{"username":"nam","name":"Anh Nam","role":"waiter","active":true,"password":"nam123"}})", mai);
  // Nam changes his password on one phone; his session on the other ends, this one goes on.
  std::string phone1 = testkit::login(*s.http, "nam", "nam123"), phone2 = testkit::login(*s.http, "nam", "nam123");
  ASSERT_FALSE(phone2.empty());
  // The password change ends the account's other sessions and keeps only the one that made it.
  s.ok(R"({"type":"user.password","data":{"Old":"nam123","New":"nam456"}})", phone1);
  EXPECT_EQ(s.http->Get("/api/state?d=", {{"X-Token", phone2}})->status, 401);
  EXPECT_EQ(s.http->Get("/api/state?d=", {{"X-Token", phone1}})->status, 200);
  EXPECT_EQ(s.post(mai, R"({"type":"user.save","data":{"username":"boss","name":"B","role":"admin","active":true,"password":"x12"}})")
                .error,
            "Không thể giao nhóm quyền có quyền mà bạn không có");
  EXPECT_TRUE(testkit::login(*s.http, "boss", "x12").empty());

  // Settings as the screen has them, with a second kitchen "bep": nothing changes.
  std::string settings;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Starts from the settings as the screen receives them and adds a copy of the first kitchen,
    // which keeps that kitchen's id. The repeated id rejects the whole save, shop name change
    // included.
    Settings st = withoutSecrets(s.db().settings);
    Kitchen k = st.kitchens[0];
    k.name = "Bếp 2";
    st.kitchens.push_back(k);
    st.shopName = "Karaoke Hoa Mai";
    settings = json::encodeCompact(st);
  }
  std::string before;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    before = json::encodeCompact(s.db().settings);
  }
  EXPECT_EQ(s.post(s.token, R"({"type":"settings.save","data":)" + settings + "}").error, "Mã bếp không hợp lệ");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_EQ(json::encodeCompact(s.db().settings), before);
  }
  // A test print of the bill printer waits for the server machine, which claims it.
  s.ok(R"({"type":"print.test","note":"bill"})");
  auto claim = s.http->Get("/api/jobs/claim?d=", {{"X-Token", s.token}});
  ASSERT_TRUE(claim && claim->status == 200) << (claim ? claim->body : "");
  Claimed c;
  json::decode(claim->body, c);
  ASSERT_EQ(c.jobs.size(), 1u);
  EXPECT_EQ(c.jobs[0].ticket.kind, "test");
  EXPECT_EQ(c.jobs[0].ticket.title, "IN THỬ - THU NGÂN");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_FALSE(s.db().printJobs[0].claimedAt.isZero());
  }
}

// The report starts from each ingredient's current stock and undoes the moves made after the range
// and within it, to reach the closing and opening figures.
TEST(StockReport, WorkedBackFromTodaysStock) {
  DB db;
  auto ing = [&](int64_t id, double stock, int64_t cost) {
    Ingredient g;
    g.id = id;
    g.name = "NL " + std::to_string(id);
    g.unit = "kg";
    g.stock = stock;
    g.cost = cost;
    db.ingredients.push_back(g);
  };
  Time day = fromLocal(2026, 3, 14);
  auto move = [&](int64_t ingId, const char* type, double qty, int64_t price, int hour) {
    StockMove m;
    m.id = db.newID();
    m.ingId = ingId;
    m.type = type;
    m.qty = qty;
    m.price = price;
    m.time = day.addHours(hour);
    db.stockMoves.push_back(Lazy<StockMove>(m));
  };
  ing(1, 7, 100);  // no moves
  ing(2, 10, 200);
  ing(3, 20, 300);
  move(2, "ban", -3, 1500, 10);
  // Ingredient 2: current stock 10, minus the later +5, gives a close of 5. Undoing the return
  // (+1) and the sale (−3) gives an open of 7. The return counts as in, with no bought value. The
  // sale gives 3 × 1500 = 4500.
  move(2, "nhap", 5, 2000, 30);   // after the range
  move(2, "hoan", 1, 1500, 11);
  move(3, "kiemke", -2, 0, 9);
  move(3, "xuat", -4, 0, 12);
  // Ingredient 3: no move after the range, so the close is 20. Undoing −2, −4 and +1 gives an open
  // of 25. The kiemke −2 and the la +1 both count as adjustments, so −1 in all.
  move(3, "nhap", 6, 1000, -5);   // before the range
  move(3, "la", 1, 0, 13);
  auto rows = stockReport(db, day, day.addHours(24));
  ASSERT_EQ(rows.size(), 3u);
  auto text = [](const StockRow& r) {
    return std::to_string(static_cast<int>(r.open)) + " +" + std::to_string(static_cast<int>(r.in)) + " -" +
           std::to_string(static_cast<int>(r.sold)) + " -" + std::to_string(static_cast<int>(r.out)) + " ~" +
           std::to_string(static_cast<int>(r.adjust)) + " = " + std::to_string(static_cast<int>(r.close)) + " | " +
           std::to_string(r.inVal) + " " + std::to_string(r.soldVal) + " " + std::to_string(r.cost);
  };
  EXPECT_EQ(text(rows[0]), "7 +0 -0 -0 ~0 = 7 | 0 0 100");
  EXPECT_EQ(text(rows[1]), "7 +1 -3 -0 ~0 = 5 | 0 4500 200");
  EXPECT_EQ(text(rows[2]), "25 +0 -0 -4 ~-1 = 20 | 0 0 300");
  // A range that ends before it starts: every move lies at or after its end.
  rows = stockReport(db, day.addHours(24), day);
  EXPECT_EQ(text(rows[1]), "7 +0 -0 -0 ~0 = 7 | 0 0 200");
}

}  // namespace
}  // namespace brovi::testing
