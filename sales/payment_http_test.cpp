// A whole visit over HTTP on the sample restaurant: a table with two items and options goes to
// the kitchen, pays one coffee apart, then the rest in cash and by transfer, and one invoice is
// voided.
#include <gtest/gtest.h>

#include "sales/invoice_no.h"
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

TEST(CheckoutOverHttp, SplitThenCashAndTransferThenVoid) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    Settings& st = s.db().settings;
    st.invoicePrefix = "HD{YY}{MM}-";
    st.invoiceDigits = 3;
    st.invoiceReset = "month";
    for (auto& grp : st.optGroups)
      if (grp.id == "duong") grp.prices["50% đường"] = 5000;
  }
  s.serve();
  auto c = s.client();
  const std::string token = testkit::login(c, "admin", "pelto");
  ASSERT_FALSE(token.empty());
  auto post = [&](const std::string& body) {
    auto r = c.Post("/api/action", {{"X-Token", token}}, body, "application/json");
    Reply rep;
    if (!r) return rep;
    json::decode(r->body, rep);
    EXPECT_EQ(r->status, rep.ok ? 200 : 400) << r->body;
    return rep;
  };
  auto ok = [&](const std::string& body) {
    Reply r = post(body);
    EXPECT_TRUE(r.ok) << body << " → " << r.error;
    return r;
  };
  ok(R"({"type":"order.open","tableId":3,"guests":2})");
  ok(R"({"type":"order.add","tableId":3,"itemId":40,"qty":2,"size":"L","note":"50% đường, Ít đá"})");
  ok(R"({"type":"order.add","tableId":3,"itemId":33,"qty":1,"note":"Ít cay"})");
  ok(R"({"type":"order.send","tableId":3})");
  EXPECT_EQ(post(R"({"type":"order.send","tableId":3})").error, "Không có món mới để gửi bếp");
  int64_t coffee = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    ASSERT_NE(s.order(3), nullptr);
    coffee = s.line(3, 0).id;
    EXPECT_EQ(s.line(3, 0).price, 35000);
    EXPECT_DOUBLE_EQ(s.line(3, 1).sent, 1);
  }

  const std::string number = expandPrefix("HD{YY}{MM}-", s.fixed);
  Reply part = ok(R"({"type":"order.pay","tableId":3,"split":{")" + std::to_string(coffee) +
                  R"(":1},"pays":[{"method":"cash","amount":50000}],"print":true,"paper":""})");
  ASSERT_TRUE(part.result);
  EXPECT_EQ(part.result->no, number + "001");
  EXPECT_TRUE(part.result->split);
  EXPECT_EQ(part.result->total, 35000);
  EXPECT_EQ(part.result->change, 15000);

  Reply refused = post(R"({"type":"order.pay","tableId":3,"pays":[{"method":"transfer","amount":500000}]})");
  EXPECT_EQ(refused.error, "Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán");
  Reply rest = ok(R"({"type":"order.pay","tableId":3,"pays":[{"method":"cash","amount":100000},)"
                  R"({"method":"transfer","amount":80000,"ref":"CK Ban 1"}]})");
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

  ok(R"({"type":"invoice.void","id":)" + std::to_string(rest.result->id) + R"(,"note":"Khách trả lại"})");
  EXPECT_EQ(post(R"({"type":"invoice.void","id":)" + std::to_string(rest.result->id) + "}").error,
            "Hóa đơn đã hủy trước đó");
  auto listed = c.Get("/api/invoices", {{"X-Token", token}});
  ASSERT_TRUE(listed);
  Listing l;
  json::decode(listed->body, l);
  ASSERT_EQ(l.invoices.size(), 2u);
  EXPECT_FALSE(l.invoices[0].isVoid);
  EXPECT_TRUE(l.invoices[1].isVoid);
  EXPECT_EQ(l.invoices[1].voidNote, "Khách trả lại");
  std::lock_guard<std::mutex> g(s.app->mu);
  EXPECT_DOUBLE_EQ(s.db().findIng(kBeef)->stock, 10);
  EXPECT_EQ(s.db().stockMoves.back()->type, "hoan");
}

}  // namespace
}  // namespace brovi::testing
