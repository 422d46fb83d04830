// The audit trail, the business day and the listings of invoices and stock moves.
#include "core/audit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/app.h"
#include "core/bizday.h"
#include "core/db.h"
#include "tests/testkit.h"

namespace fs = std::filesystem;

namespace brovi {
namespace {

using testkit::readFile;
using testkit::TestApp;
using testkit::writeFile;

// Each helper entry is an item-add by one fixed user; only the time and content vary.
AuditLog entry(Time t, const std::string& content) {
  AuditLog a;
  a.time = t;
  a.user = "Thu ngân Lan";
  a.kind = "them_mon";
  a.content = content;
  return a;
}

std::vector<std::string> contents(const std::vector<AuditLog>& l) {
  std::vector<std::string> out;
  for (const auto& e : l) out.push_back(e.content);
  return out;
}

// Entries go to NhatKy/luuvet-YYYY-MM.jsonl by their local month: 31 January 23:00 lands in
// January's file and 1 February 01:00 in February's.
TEST(AuditFiles, OneFilePerMonthOneLinePerEntry) {
  TestApp t("");
  writeAudit(*t.app, {entry(fromLocal(2026, 1, 31, 23, 0), "a <1>"), entry(fromLocal(2026, 2, 1, 1, 0), "b")});
  std::string jan = readFile(t.dir / "NhatKy" / "luuvet-2026-01.jsonl");
  EXPECT_NE(jan.find("\"content\":\"a \\u003c1\\u003e\""), std::string::npos);
  EXPECT_EQ(jan.back(), '\n');
  EXPECT_EQ(std::count(jan.begin(), jan.end(), '\n'), 1);
  EXPECT_TRUE(fs::exists(t.dir / "NhatKy" / "luuvet-2026-02.jsonl"));
  // An entry without a time gets the current time.
  Time now = fromLocal(2026, 3, 5, 9, 0);
  t.app->clock = [now] { return now; };
  writeAudit(*t.app, {entry(Time{}, "c")});
  EXPECT_EQ(contents(readAudit(*t.app, fromLocal(2026, 3, 1), fromLocal(2026, 4, 1))), std::vector<std::string>{"c"});
}

TEST(AuditFiles, ReadingSkipsWhatCannotBeAnEntry) {
  TestApp t("");
  fs::create_directories(t.dir / "NhatKy");
  std::string line = json::encodeCompact(entry(fromLocal(2026, 5, 2, 10, 0), "sau"));
  std::string early = json::encodeCompact(entry(fromLocal(2026, 5, 1, 10, 0), "trước"));
  // 2 << 20 makes a content of 2,097,152 characters. Reading skips that line and the "not json"
  // line without losing the entries after them.
  std::string huge = "{\"content\":\"" + std::string(2 << 20, 'x') + "\"}";
  writeFile(t.dir / "NhatKy" / "luuvet-2026-05.jsonl", line + "\nnot json\n" + huge + "\n" + early + "\n");
  auto got = readAudit(*t.app, fromLocal(2026, 5, 1), fromLocal(2026, 6, 1));
  // The long line does not hide the rest of the month, and entries come oldest first.
  EXPECT_EQ(contents(got), (std::vector<std::string>{"trước", "sau"}));
  // A month with no file reads as empty.
  EXPECT_TRUE(readAudit(*t.app, fromLocal(2026, 7, 1), fromLocal(2026, 8, 1)).empty());
}

TEST(AuditFiles, DeletingARange) {
  TestApp t("");
  writeAudit(*t.app, {entry(fromLocal(2026, 1, 10, 10, 0), "jan"), entry(fromLocal(2026, 2, 10, 10, 0), "feb1"),
                      entry(fromLocal(2026, 2, 20, 10, 0), "feb2")});
  writeFile(t.dir / "NhatKy" / "ghichu.txt", "dòng một\n\nkhông phải json\n");
  // Deleting 1 January to 15 February removes the whole January file and, from February, only feb1
  // of the 10th; feb2 of the 20th stays.
  deleteAudit(*t.app, fromLocal(2026, 1, 1), fromLocal(2026, 2, 15));
  EXPECT_FALSE(fs::exists(t.dir / "NhatKy" / "luuvet-2026-01.jsonl"));
  EXPECT_EQ(contents(readAudit(*t.app, fromLocal(2026, 1, 1), fromLocal(2026, 3, 1))),
            std::vector<std::string>{"feb2"});
  EXPECT_EQ(readFile(t.dir / "NhatKy" / "ghichu.txt"), "dòng một\nkhông phải json\n");
}

TEST(BusinessDay, CutOffHours) {
  TestApp t("");
  t.app->db.settings.dayCutoff = 4;
  // With a cut-off of 4, 03:59 on 2 March still belongs to 1 March. The day flips at 04:00, which
  // is also where bizDayStart puts 2 March.
  EXPECT_EQ(bizDay(*t.app, fromLocal(2026, 3, 2, 3, 59)), "2026-03-01");
  EXPECT_EQ(bizDay(*t.app, fromLocal(2026, 3, 2, 4, 0)), "2026-03-02");
  EXPECT_EQ(bizDayStart(*t.app, 2026, 3, 2), fromLocal(2026, 3, 2, 4, 0));
}

TEST(BusinessDay, ReportRanges) {
  TestApp t("");
  t.app->db.settings.dayCutoff = 3;
  t.app->clock = [] { return fromLocal(2024, 5, 10, 1, 30); };  // still the 9th's business day
  struct Case {
    std::string query;
    Time from, to;
  };
  // Without a valid from, the range is today's business day: the 9th from 03:00 to the 10th at
  // 03:00. Month 13 falls back the same way. The end is the day after to, so 29 February 2024 ends
  // at 1 March 03:00 and 31 December at 1 January 2025 03:00.
  const Case cases[] = {
      {"from=2024-05-01&to=2024-05-01", fromLocal(2024, 5, 1, 3), fromLocal(2024, 5, 2, 3)},
      {"", fromLocal(2024, 5, 9, 3), fromLocal(2024, 5, 10, 3)},
      {"from=2024-13-01", fromLocal(2024, 5, 9, 3), fromLocal(2024, 5, 10, 3)},
      {"from=2024-02-28&to=2024-02-29", fromLocal(2024, 2, 28, 3), fromLocal(2024, 3, 1, 3)},
      {"from=2024-05-01&to=2024-12-31", fromLocal(2024, 5, 1, 3), fromLocal(2025, 1, 1, 3)},
  };
  for (const auto& c : cases) {
    // The query string is parsed straight into a bare request, so parseRange runs without a
    // server.
    httplib::Request raw;
    httplib::detail::parse_query_text(c.query, raw.params);
    Request req(raw, nullptr, false);
    auto [from, to] = parseRange(*t.app, req);
    EXPECT_EQ(from.rfc3339(), c.from.rfc3339()) << c.query;
    EXPECT_EQ(to.rfc3339(), c.to.rfc3339()) << c.query;
  }
}

// Sets up three invoices at noon on 1–3 May 2024 with totals 10000, 20000 and 30000, the second
// one void. It adds a stock move at each of those times and one cancellation on 2 May, all saved
// before the server starts.
struct ListedShop : TestApp {
  std::string admin, cashier;
  ListedShop() : TestApp("") {
    loadServer();
    {
      std::lock_guard<std::mutex> g(app->mu);
      for (int d : {1, 2, 3}) {
        Invoice inv;
        inv.id = 900 + d;
        inv.no = "HD00000" + std::to_string(d);
        inv.total = 10000 * d;
        inv.paidAt = fromLocal(2024, 5, d, 12, 0);
        inv.isVoid = d == 2;
        app->db.invoices.push_back(Lazy<Invoice>(inv));
        StockMove m;
        m.id = 800 + d;
        m.time = inv.paidAt;
        m.type = "ban";
        app->db.stockMoves.push_back(Lazy<StockMove>(m));
      }
      CancelLog c;
      c.time = fromLocal(2024, 5, 2, 13, 0);
      c.item = "Trà đá";
      app->db.cancelLogs.push_back(Lazy<CancelLog>(c));
      save(*app);
    }
    testkit::addUser(*app, "minh", "waiter");
    serve();
    auto c = client();
    admin = testkit::login(c, "admin", "pelto");
    cashier = testkit::login(c, "minh", "matkhau1");
  }
};

TEST(Listings, InvoicesAndCancelsOfARange) {
  ListedShop s;
  auto c = s.client();
  auto r = c.Get("/api/invoices?from=2024-05-02&to=2024-05-03", {{"X-Token", s.admin}});
  ASSERT_EQ(r->status, 200);
  // The range 2–3 May leaves out the invoice of 1 May and includes the void one of 2 May; the
  // cancellation of 2 May is listed under cancels.
  EXPECT_EQ(r->body.find("HD000001"), std::string::npos);
  EXPECT_NE(r->body.find("HD000002"), std::string::npos);  // a void invoice is listed too
  EXPECT_NE(r->body.find("HD000003"), std::string::npos);
  EXPECT_NE(r->body.find("\"cancels\":[{"), std::string::npos);
  auto none = c.Get("/api/invoices?from=2023-01-01&to=2023-01-01", {{"X-Token", s.admin}});
  // A range with nothing in it still returns both keys, as empty arrays.
  EXPECT_EQ(none->body, "{\"cancels\":[],\"invoices\":[]}\n");
  auto moves = c.Get("/api/stockmoves?from=2024-05-03&to=2024-05-03", {{"X-Token", s.admin}});
  // Stock moves use the same range: only 803, of 3 May, falls inside it.
  EXPECT_NE(moves->body.find("\"id\":803"), std::string::npos);
  EXPECT_EQ(moves->body.find("\"id\":802"), std::string::npos);
}

TEST(Listings, PermissionEvenWithoutASession) {
  ListedShop s;
  auto c = s.client();
  struct Case {
    std::string path, token, error;
  };
  const Case cases[] = {
      {"/api/invoices", s.cashier, "Bạn không có quyền xem báo cáo"},
      {"/api/invoices", "", "Bạn không có quyền xem báo cáo"},
      {"/api/stockmoves", s.cashier, "Bạn không có quyền xem kho"},
      {"/api/audit?from=2024-05-01&to=2024-05-01", "", "Bạn không có quyền xem báo cáo"},
  };
  // Each denied request answers 403 with a JSON error, whether the token is a waiter's or missing.
  for (const auto& k : cases) {
    auto r = c.Get(k.path, {{"X-Token", k.token}});
    EXPECT_EQ(r->status, 403) << k.path;
    EXPECT_EQ(r->body, "{\"error\":\"" + k.error + "\"}\n");
  }
  // An unpadded month such as 2024-5-1 is refused as an invalid date, even for the admin.
  EXPECT_EQ(c.Get("/api/audit?from=2024-5-1&to=2024-05-01", {{"X-Token", s.admin}})->body,
            "{\"error\":\"Ngày không hợp lệ\"}\n");
}

TEST(AuditRoute, ListsTheLoginsOfTheDay) {
  ListedShop s;
  auto c = s.client();
  // The wrong-password attempt is logged with a flag, next to the successful logins made while
  // setting up the fixture; both name the loopback address.
  c.Post("/api/login", R"({"username":"admin","password":"sai"})", "application/json");
  std::string today = localDate(s.app->now());
  auto r = c.Get("/api/audit?from=" + today + "&to=" + today, {{"X-Token", s.admin}});
  ASSERT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("\"content\":\"Đăng nhập tại quán (127.0.0.1)\""), std::string::npos);
  EXPECT_NE(r->body.find("\"content\":\"Đăng nhập SAI mật khẩu (127.0.0.1)\",\"flag\":\"Đăng nhập sai\""),
            std::string::npos);
  EXPECT_NE(r->body.find("\"user\":\"Quản lý\""), std::string::npos);
}

}  // namespace
}  // namespace brovi
