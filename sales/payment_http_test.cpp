// A whole visit over HTTP on the sample restaurant: a table with two items and options goes to
// the kitchen, whose tickets the server machine claims and confirms and the kitchen display
// lists; the cashier's till pays one coffee apart with its receipt printed on the till, then the
// rest in cash and by transfer; one invoice is voided and its stock comes back; every step shows
// in the audit trail.
#include <gtest/gtest.h>

#include "sales/orders.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

struct Reply {
  bool ok = false;
  std::optional<Invoice> result;
  std::string error;
  static constexpr auto fields() {
    return std::tuple{F("ok", &Reply::ok), F("result", &Reply::result), F("error", &Reply::error)};
  }
};

struct Listing {
  List<Invoice> invoices;
  static constexpr auto fields() { return std::tuple{F("invoices", &Listing::invoices)}; }
};

struct Claimed {
  List<PrintJob> jobs;
  static constexpr auto fields() { return std::tuple{F("jobs", &Claimed::jobs)}; }
};

struct KdsQueue {
  int64_t v = 0;
  List<KdsTicket> tickets;
  static constexpr auto fields() { return std::tuple{F("v", &KdsQueue::v), F("tickets", &KdsQueue::tickets)}; }
};

constexpr const char* kTill = "quay-1";  // the cashier's till, which prints its own receipts

// The shop's server with the admin logged in at the till "Quầy 1", on 14 March 2026 at noon.
struct Visit : Shop {
  Visit() {
    {
      std::lock_guard<std::mutex> g(app->mu);
      fixed = fromLocal(2026, 3, 14, 12, 0, 0);
      Settings& st = db().settings;
      st.invoicePrefix = "HD{YY}{MM}-";
      st.invoiceDigits = 3;
      st.invoiceReset = "month";
      for (auto& grp : st.optGroups)
        if (grp.id == "duong") grp.prices["50% đường"] = 5000;
    }
    serve();
    http.emplace(client());
    token = testkit::login(*http, "admin", "pelto");
    // The till makes itself known with its first poll; the owner lets it print bills.
    http->Get("/api/state?d=quay-1&dn=Qu%E1%BA%A7y%201", {{"X-Token", token}});
    std::lock_guard<std::mutex> g(app->mu);
    for (auto& d : db().devices)
      if (d.id == kTill) d.printBill = true;
  }
  std::optional<httplib::Client> http;  // made once the server listens
  std::string token;

  template <class T>
  T get(const std::string& path) {
    T out;
    auto r = http->Get(path, {{"X-Token", token}});
    EXPECT_TRUE(r && r->status == 200) << path << (r ? " → " + r->body : "");
    if (r) json::decode(r->body, out);
    return out;
  }
  // Posts an action from the till; `fields` are the members after its type.
  Reply post(const std::string& type, const std::string& fields) {
    std::string body = R"({"type":")" + type + R"(","device":")" + kTill + "\"";
    if (!fields.empty()) body += "," + fields;
    body += "}";
    auto r = http->Post("/api/action", {{"X-Token", token}}, body, "application/json");
    Reply rep;
    if (!r) return rep;
    json::decode(r->body, rep);
    EXPECT_EQ(r->status, rep.ok ? 200 : 400) << r->body;
    return rep;
  }
  Reply ok(const std::string& type, const std::string& fields = "") {
    Reply r = post(type, fields);
    EXPECT_TRUE(r.ok) << type << " " << fields << " → " << r.error;
    return r;
  }
  // Confirms a job as the device it was handed to ("" is the server machine).
  void done(int64_t jobId, const std::string& device = "") {
    auto r = http->Post("/api/jobs/done?d=" + device, {{"X-Token", token}},
                       "{\"ID\":" + std::to_string(jobId) + "}", "application/json");
    EXPECT_TRUE(r && r->status == 200 && r->body == "{\"ok\":true}\n");
  }
};

// A print job as "device: kind station table invoice-number".
std::string jobText(const PrintJob& j) {
  const Ticket& t = j.ticket;
  return j.device + ": " + t.kind + " " + t.station + " " + t.table + (t.invoiceNo.empty() ? "" : " " + t.invoiceNo);
}

std::string kdsText(const KdsTicket& t) {
  std::string out = t.station + " " + t.table + " " + t.area + ":";
  for (const auto& l : t.lines) out += " " + qtyText(l.qty) + " " + l.name + " [" + l.size + "] (" + l.note + ")";
  return out + (t.done ? " xong" : "");
}

std::string auditText(const AuditLog& e) {
  std::string out = e.kind + " | " + e.table + " | " + e.content;
  if (!e.item.empty()) out += " | " + e.item + " " + qtyText(e.qty) + " × " + std::to_string(e.price);
  if (e.amount) out += " | " + std::to_string(e.amount);
  if (!e.flag.empty()) out += " | ! " + e.flag;
  return out;
}

TEST(CheckoutOverHttp, SplitThenCashAndTransferThenVoid) {
  Visit s;
  ASSERT_FALSE(s.token.empty());
  s.ok("order.open", R"("tableId":3,"guests":2)");
  s.ok("order.add", R"("tableId":3,"itemId":40,"qty":2,"size":"L","note":"50% đường, Ít đá")");
  s.ok("order.add", R"("tableId":3,"itemId":33,"qty":1,"note":"Ít cay")");
  s.ok("order.send", R"("tableId":3)");
  EXPECT_EQ(s.post("order.send", R"("tableId":3)").error, "Không có món mới để gửi bếp");
  int64_t coffee = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    ASSERT_NE(s.order(3), nullptr);
    coffee = s.line(3, 0).id;
    EXPECT_EQ(s.line(3, 0).price, 35000);  // size L and the priced sugar choice
    EXPECT_DOUBLE_EQ(s.line(3, 1).sent, 1);
  }

  // One ticket per station: the server machine prints them, the kitchen display shows them.
  Claimed kitchen = s.get<Claimed>("/api/jobs/claim?d=");
  std::vector<std::string> jobs;
  for (const auto& j : kitchen.jobs) jobs.push_back(jobText(j));
  EXPECT_EQ(jobs, (std::vector<std::string>{": kitchen bep Bàn 1", ": kitchen bar Bàn 1"}));
  EXPECT_TRUE(s.get<Claimed>("/api/jobs/claim?d=").jobs.empty());  // leased to the first claim
  for (const auto& j : kitchen.jobs) s.done(j.id);
  KdsQueue shown = s.get<KdsQueue>("/api/kds?v=0");
  ASSERT_EQ(shown.tickets.size(), 2u);
  EXPECT_EQ(kdsText(shown.tickets[0]), "bep Bàn 1 Tầng 1: 1 Bò lúc lắc [] (Ít cay)");
  EXPECT_EQ(kdsText(shown.tickets[1]), "bar Bàn 1 Tầng 1: 2 Cà phê sữa (L) [L] (50% đường, Ít đá)");
  auto finished = s.http->Post("/api/kds", {{"X-Token", s.token}},
                              R"({"op":"done","id":)" + std::to_string(shown.tickets[1].id) + "}", "application/json");
  ASSERT_TRUE(finished && finished->status == 200);
  KdsQueue after;
  json::decode(finished->body, after);
  ASSERT_EQ(after.tickets.size(), 2u);
  EXPECT_FALSE(after.tickets[0].done);
  EXPECT_TRUE(after.tickets[1].done);
  EXPECT_EQ(after.tickets[1].doneBy, s.admin.name);

  // One coffee paid apart, its receipt printed on the till.
  const std::string number = "HD2603-";
  Reply part = s.ok("order.pay", R"("tableId":3,"split":{")" + std::to_string(coffee) +
                                     R"(":1},"pays":[{"method":"cash","amount":50000}],"print":true,"paper":"")");
  ASSERT_TRUE(part.result);
  EXPECT_EQ(part.result->no, number + "001");
  EXPECT_TRUE(part.result->split);
  EXPECT_EQ(part.result->total, 35000);
  EXPECT_EQ(part.result->change, 15000);
  Claimed receipt = s.get<Claimed>(std::string("/api/jobs/claim?d=") + kTill);
  ASSERT_EQ(receipt.jobs.size(), 1u);
  EXPECT_EQ(jobText(receipt.jobs[0]), "quay-1: receipt bill Bàn 1 " + number + "001");
  s.done(receipt.jobs[0].id, kTill);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.fixed = s.fixed.addSeconds(91);  // every lease has run out: only unconfirmed jobs would come back
  }
  EXPECT_TRUE(s.get<Claimed>(std::string("/api/jobs/claim?d=") + kTill).jobs.empty());

  // The rest in cash and by transfer, after a transfer above the bill was refused.
  EXPECT_EQ(s.post("order.pay", R"("tableId":3,"pays":[{"method":"transfer","amount":500000}])").error,
            "Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán");
  Reply rest = s.ok("order.pay", R"("tableId":3,"pays":[{"method":"cash","amount":100000},)"
                                 R"({"method":"transfer","amount":80000,"ref":"CK Ban 1"}])");
  ASSERT_TRUE(rest.result);
  EXPECT_EQ(rest.result->no, number + "002");
  EXPECT_FALSE(rest.result->split);
  EXPECT_EQ(rest.result->total, 35000 + 145000);
  EXPECT_EQ(rest.result->method, "mixed");
  EXPECT_EQ(paysText(rest.result->pays), "cash 100000, transfer 80000 #CK Ban 1");
  EXPECT_EQ(rest.result->guests, 2);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_EQ(s.order(3), nullptr);
    EXPECT_DOUBLE_EQ(s.db().findIng(kBeef)->stock, 9.8);
  }

  const std::string restId = std::to_string(rest.result->id);
  s.ok("invoice.void", R"("id":)" + restId + R"(,"note":"Khách trả lại")");
  EXPECT_EQ(s.post("invoice.void", R"("id":)" + restId).error, "Hóa đơn đã hủy trước đó");
  Listing l = s.get<Listing>("/api/invoices");
  ASSERT_EQ(l.invoices.size(), 2u);
  EXPECT_FALSE(l.invoices[0].isVoid);
  EXPECT_TRUE(l.invoices[1].isVoid);
  EXPECT_EQ(l.invoices[1].voidNote, "Khách trả lại");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_DOUBLE_EQ(s.db().findIng(kBeef)->stock, 10);  // once, though the void was sent twice
    EXPECT_EQ(s.db().stockMoves.back()->type, "hoan");
  }

  // The trail names the till and every step that went through; refusals leave nothing.
  std::vector<std::string> trail;
  for (const auto& e : s.get<List<AuditLog>>("/api/audit?from=2026-03-14&to=2026-03-14")) {
    if (e.kind == "dang_nhap") continue;
    EXPECT_EQ(e.user, s.admin.name);
    EXPECT_EQ(e.device, "Quầy 1") << e.content;
    trail.push_back(auditText(e));
  }
  EXPECT_EQ(trail, (std::vector<std::string>{
                       "mo_ban | Bàn 1 | Mở bàn",
                       "them_mon | Bàn 1 | Thêm món | Cà phê sữa (L) 2 × 35000 | 70000",
                       "them_mon | Bàn 1 | Thêm món | Bò lúc lắc 1 × 145000 | 145000",
                       "gui_bep | Bàn 1 | Gửi bếp / in chế biến (2 món)",
                       "thanh_toan | Bàn 1 | Tách hóa đơn: Thanh toán HD2603-001 · tiền mặt 35.000 | 35000",
                       "thanh_toan | Bàn 1 | Thanh toán HD2603-002 · tiền mặt 100.000 + chuyển khoản 80.000 | 180000",
                       "huy_hoa_don | Bàn 1 | Hủy hóa đơn HD2603-002 · Lý do: Khách trả lại | -180000"
                       " | ! Hủy hóa đơn đã thanh toán",
                   }));
}

}  // namespace
}  // namespace brovi::testing
