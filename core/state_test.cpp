// Today's figures in the state: counted once a day, then only the invoices added since, and
// counted again whenever an invoice changed or went.
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/state.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

Lazy<Invoice> paid(int64_t id, const Time& at, int64_t total) {
  Invoice inv;
  inv.id = id;
  inv.no = "HD" + std::to_string(id);
  inv.paidAt = at;
  inv.total = total;
  return Lazy<Invoice>(std::move(inv));
}

TEST(TodayFigures, FollowNewVoidedAndReplacedInvoices) {
  TestApp t("");
  t.loadServer();
  std::lock_guard<std::mutex> g(t.app->mu);
  App& app = *t.app;
  const User& admin = app.db.users[0];
  const Time now = app.now();
  auto today = [&] { return statePartsFor(app, admin).today; };
  auto& invs = app.db.invoices;
  invs.push_back(paid(901, now.addHours(-24 * 3), 70000));  // days ago: not today
  invs.push_back(paid(902, now, 50000));
  EXPECT_EQ(today(), R"({"count":1,"revenue":50000})");

  invs.reserve(invs.size() + 8);  // the list grows in place, so only the new one is looked at
  invs.push_back(paid(903, now, 30000));
  EXPECT_EQ(today(), R"({"count":2,"revenue":80000})");

  invs[invs.size() - 2].edit().isVoid = true;  // 902
  EXPECT_EQ(today(), R"({"count":1,"revenue":30000})");

  invs.pop_back();  // 903 goes (a restore of older data does as much)
  EXPECT_EQ(today(), R"({"count":0,"revenue":0})");

  List<Lazy<Invoice>> other;
  other.push_back(paid(904, now, 12000));
  invs = std::move(other);
  EXPECT_EQ(today(), R"({"count":1,"revenue":12000})");
}

}  // namespace
}  // namespace brovi
