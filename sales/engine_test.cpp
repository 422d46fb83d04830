// The gate every action passes before its operation runs.
#include "sales/engine.h"

#include <gtest/gtest.h>

#include <set>

#include "core/app.h"
#include "core/errors.h"
#include "sales/ops.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// The add operation's own refusal when the action names no item, which shows that the action got
// past the gate.
const char* const kNoTableOrItem = "Không tìm thấy bàn hoặc món";

// Loads the sample server data for each test, starting from an empty edition.
struct Engine : testkit::TestApp {
  Engine() : TestApp("") { loadServer(); }
  // Runs an action as a user and gives its refusal sentence ("" when it went through).
  std::string refusal(User& u, Action a) {
    // Holds the app's data lock around `doAction`.
    std::lock_guard<std::mutex> g(app->mu);
    try {
      doAction(*app, u, a);
      return "";
    } catch (const Refusal& r) {
      return r.what();
    }
  }
  User& user(const std::string& name, const std::string& role) { return testkit::addUser(*app, name, role); }
};

// Builds a bare action with only a type and optional source and target tables.
Action act(const std::string& type, int64_t table = 0, int64_t to = 0) {
  Action a;
  a.type = type;
  a.tableId = table;
  a.toTableId = to;
  return a;
}

TEST(ActionGate, TableOfEveryTypeAndPermission) {
  // These counts pin the table's size: 91 types, 40 forwarded and 6 with no permission. Adding a
  // row to `kTypes` means updating them.
  EXPECT_EQ(actionTable().size(), 91u);
  size_t forwarded = 0, open = 0;
  for (const auto& [type, family] : actionTable()) {
    if (!family.empty()) forwarded++;
    if (actionPerm(type)->empty()) open++;
  }
  EXPECT_EQ(forwarded, 40u);
  EXPECT_EQ(open, 6u);
  EXPECT_EQ(*actionPerm("shift.open"), "order.pay");
  EXPECT_EQ(actionPerm("order.fly"), nullptr);
}

TEST(ActionGate, RefusalsInTheirOrder) {
  Engine e;
  User& waiter = e.user("minh", "waiter");
  // A copy of the waiter limited to area 2, so the user stored in the app keeps its own areas.
  User waiterCopy = waiter;
  // Tầng 1 is area 2 with tables 3..14; Sân vườn is area 15 with tables 16..21.
  waiterCopy.areas = List<int64_t>(std::vector<int64_t>{2});
  // The first stored user is used as the administrator.
  User admin = e.app->db.users[0];
  Action remote = act("order.add", 3);
  remote.fromRemote = true;
  Action remoteSettings = act("settings.save");
  remoteSettings.fromRemote = true;
  struct Case {
    const char* name;
    User* user;
    Action action;
    std::string want;
  };
  // The cases follow the gate's order, so each expectation shows which check fires first.
  std::vector<Case> cases = {
      {"unknown type first", &waiterCopy, act("order.fly", 16), "Thao tác không hợp lệ"},
      {"target table outside the served areas", &waiterCopy, act("order.move", 3, 16),
       "Bạn chỉ được phục vụ khu vực được giao, không order được SV 1 (Sân vườn)"},
      // Past the gate the operation itself answers: the action names no item.
      {"own area passes the area check", &waiterCopy, act("order.add", 3), kNoTableOrItem},
      {"an unknown table passes", &waiterCopy, act("order.add", 999), kNoTableOrItem},
      {"no selling through remote access", &admin, remote, "Truy cập từ xa chỉ để xem và quản lý, không bán hàng"},
      {"no settings through remote access", &admin, remoteSettings, "Cài đặt chỉ thay đổi được tại quán"},
      {"permission, with its label", &waiterCopy, act("order.pay", 3), "Bạn không có quyền: Thanh toán"},
      {"forwarded types pass the gate first", &waiterCopy, act("shift.open"), "Bạn không có quyền: Thanh toán"},
      {"a forwarded family not built yet", &admin, act("booking.seat"), kNotBuiltYet},
      {"spa operations outside the spa edition", &admin, act("spa.cfg"), "Chức năng chỉ có ở bản Spa"},
      {"a permission the edition does not have", &admin, act("card.save"), "Bạn không có quyền: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.refusal(*c.user, c.action), c.want);
  }
}

TEST(ActionGate, ReductionsAskForApprovalBeforeTheyRun) {
  Engine e;
  // This stub asks for approval on every call; only the two reduction types consult it.
  e.app->svc.voidNeed = [](App&, const User&, const Action&) -> std::optional<std::string> {
    return std::string("Hủy Bàn 1 (2 món, 90.000 đ)");
  };
  User admin = e.app->db.users[0];
  // The default `voidCheck` refuses with an approval-request marker, so the cancel never runs.
  EXPECT_EQ(e.refusal(admin, act("order.cancel", 3)), "⚠APPROVE|Hủy Bàn 1 (2 món, 90.000 đ)");
  EXPECT_EQ(e.refusal(admin, act("order.add", 3)), kNoTableOrItem);  // only reductions ask
  e.app->svc.voidCheck = [](App& a, const User&, const std::string&, const Action&) {
    // While the check runs, no approver is in force yet.
    EXPECT_EQ(withApprover(a, "x"), "x");
    return std::string("Chị Hoa");
  };
  // Once approved, the operation runs and gives its own refusal because table 3 has no items.
  EXPECT_EQ(e.refusal(admin, act("order.setQty", 3)), "Bàn chưa có món");  // approved, so it ran
  EXPECT_EQ(e.app->approver, "");  // cleared whatever way the operation ended
  e.app->approver = "Chị Hoa";
  EXPECT_EQ(withApprover(*e.app, "Khách đổi ý "), "Khách đổi ý  (QL xác nhận: Chị Hoa)");
}

// Every type the engine runs itself reaches its operation, and a pricing save answers like any
// other change.
TEST(ActionGate, EveryOwnOperationIsDispatched) {
  // Checks dispatch both ways: every own type has an operation, and every operation has exactly
  // one table row.
  const OpTable& ops = ownOps();
  for (const auto& [type, family] : actionTable()) {
    SCOPED_TRACE(type);
    if (family.empty()) {
      EXPECT_TRUE(ops.count(type));
    }
  }
  for (const auto& [type, op] : ops) EXPECT_EQ(actionTable().count(type), 1u) << type;

  Engine e;
  User admin = e.app->db.users[0];
  Action save = act("pricing.save");
  save.data = RawJSON{R"({"priceLists":[{"id":"vip","name":"VIP","prices":{}}],"holidays":[],"areaLists":{}})"};
  EXPECT_EQ(e.refusal(admin, save), "");
  EXPECT_EQ(e.app->db.settings.priceLists.size(), 1u);
  // With no data at all, the save is refused as bad data.
  EXPECT_EQ(e.refusal(admin, act("pricing.save")), "Dữ liệu không hợp lệ");
}

}  // namespace
}  // namespace brovi
