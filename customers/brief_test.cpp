// The member's short view and the extras the state sends with each open bill.
#include "customers/brief.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

TEST(CustomerBrief, BirthdaysByMonthAndDay) {
  // 9:30 local time on 17 May; isBirthday compares the local month and day.
  const Time may17 = fromLocal(2026, 5, 17, 9, 30);
  // Single-digit months or days and short strings fail, because the check goes by fixed lengths
  // and positions.
  struct Case {
    const char* birthday;
    bool want;
  } cases[] = {{"05-17", true},      {"1990-05-17", true}, {"1990-05-17T00:00", true}, {"5-17", false},
               {"05-18", false},     {"", false},          {"1990-5-17", false},       {"1990-05-1", false}};
  for (const auto& c : cases) EXPECT_EQ(isBirthday(c.birthday, may17), c.want) << c.birthday;
}

TEST(CustomerBrief, TierReachedBySpendingAndTheBirthdayFlag) {
  testkit::TestApp t("");
  t.loadServer();
  auto& tiers = t.app->db.settings.loyalty.tiers;
  // Two tiers share 5000000; spending 6000000 reaches both, and the first listed, Vàng at 5%, is
  // the one shown.
  tiers = List<Tier>(std::vector<Tier>{{"Bạc", 1000000, 3}, {"Vàng", 5000000, 5}, {"Vàng 2", 5000000, 7}});
  const Time now = fromLocal(2026, 5, 17, 9, 30);
  // The note is not part of the view and is dropped; birthday 05-17 matches the day, giving bday.
  RawJSON gold{R"({"id":7,"name":"Chị Lan","phone":"0901234567","points":120,"debt":50000,)"
               R"("spent":6000000,"visits":9,"birthday":"05-17","note":"VIP"})"};
  EXPECT_EQ(custBrief(*t.app, gold, now),
            R"({"id":7,"name":"Chị Lan","phone":"0901234567","points":120,"debt":50000,"spent":6000000,)"
            R"("visits":9,"tier":"Vàng","tierPct":5,"bday":true})");
  // Missing numbers come out as 0, and spending 0 reaches no tier.
  RawJSON fresh{R"({"id":8,"name":"Anh Nam","phone":"0912"})"};
  EXPECT_EQ(custBrief(*t.app, fresh, now),
            R"({"id":8,"name":"Anh Nam","phone":"0912","points":0,"debt":0,"spent":0,"visits":0})");
  // A non-numeric id fails decoding, so the brief is empty.
  EXPECT_EQ(custBrief(*t.app, RawJSON{R"({"id":"x"})"}, now), "");
}

TEST(OrderInfo, OnlyBillsWithAMemberVouchersOrShopPromotions) {
  testkit::TestApp t("");
  t.loadServer();
  App& app = *t.app;
  auto openBill = [&](int64_t table, int64_t customer) {
    Order o;
    o.tableId = table;
    o.customerId = customer;
    OrderLine l;
    l.id = 900 + table;
    l.itemId = 38;
    l.name = "Coca";
    l.price = 20000;
    l.qty = 2;
    o.lines = List<OrderLine>(std::vector<OrderLine>{l});
    app.db.orders.push_back(o);
  };
  // Table 3 has no member and, with no promotions yet, does not appear.
  openBill(3, 0);
  openBill(4, 7);
  // Table 4 names a member who is no longer in the register: priced, without the member.
  EXPECT_EQ(orderInfo(app), R"({"4":{"promo":0,"promos":[],"total":40000}})");

  // Once customer 7 is in the register, table 4 gets its brief under cust.
  app.db.customers.push_back(RawJSON{R"({"id":7,"name":"Chị Lan","phone":"0901"})"});
  EXPECT_EQ(orderInfo(app),
            R"({"4":{"promo":0,"promos":[],"total":40000,)"
            R"("cust":{"id":7,"name":"Chị Lan","phone":"0901","points":0,"debt":0,"spent":0,"visits":0}}})");

  app.db.customers.clear();
  // Any promotion, even one switched off, prices every open bill, so table 3 appears too with
  // total 2 × 20000.
  app.db.settings.promos.push_back(RawJSON{R"({"id":1,"name":"Giờ vàng","on":false})"});
  EXPECT_EQ(orderInfo(app), R"({"3":{"promo":0,"promos":[],"total":40000},"4":{"promo":0,"promos":[],"total":40000}})");
}

}  // namespace
}  // namespace brovi
