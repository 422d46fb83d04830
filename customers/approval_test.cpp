// Manager approval of reductions, the cashier-shift gate of payments and the transfer code.
#include "customers/approval.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/errors.h"
#include "customers/bills.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

struct Bill : testkit::TestApp {
  User waiter, manager;
  Bill() : TestApp("") {
    loadServer();
    waiter = testkit::addUser(*app, "minh", "waiter");
    manager = testkit::addUser(*app, "hoa", "admin");
    app->db.settings.voidApprove = true;
    Order o;
    o.tableId = 3;  // "Bàn 1"
    o.lines.setEmpty();
    OrderLine sent;
    sent.id = 500;
    sent.itemId = 33;
    sent.name = "Bò lúc lắc";
    sent.price = 145000;
    sent.qty = 2;
    sent.sent = 2;
    // Copied from the sent line, so itemId 33 carries over while id, name, price, qty and sent are
    // changed.
    OrderLine fresh = sent;
    fresh.id = 501;
    fresh.name = "Trà đá";
    fresh.price = 5000;
    fresh.qty = 1.5;
    fresh.sent = 0;
    o.lines.push_back(sent);
    o.lines.push_back(fresh);
    app->db.orders.push_back(o);
  }
  // Turns both outcomes into one string, "approver: name" or the refusal text, so each case is a
  // single comparison.
  std::string check(const User& u, const Action& a) {
    try {
      return "approver: " + voidCheck(*app, u, "mô tả", a);
    } catch (const Refusal& r) {
      return r.what();
    }
  }
};

Action setQty(int64_t line, double qty) {
  Action a;
  a.type = "order.setQty";
  a.tableId = 3;
  a.lineId = line;
  a.qty = qty;
  return a;
}

TEST(Approval, WhichReductionsNeedIt) {
  Bill b;
  Action cancel;
  cancel.type = "order.cancel";
  cancel.tableId = 3;
  struct Case {
    const char* name;
    Action a;
    bool voidAll;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"below what the kitchen has", setQty(500, 1), false, "Giảm Bò lúc lắc: 2 → 1 · Bàn 1"},
      {"removing a sent line", setQty(500, -3), false, "Xóa món Bò lúc lắc (2) · Bàn 1"},
      {"more is never asked", setQty(500, 3), false, std::nullopt},
      {"an unsent line is free", setQty(501, 1), false, std::nullopt},
      {"unless every line is covered", setQty(501, 0.5), true, "Giảm Trà đá: 1,5 → 0,5 · Bàn 1"},
      {"cancel with sent lines", cancel, false, "Hủy Bàn 1 (2 món, 297.500 đ)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // voidAll is set for each case because the same fixture serves the whole loop.
    b.app->db.settings.voidAll = c.voidAll;
    EXPECT_EQ(voidNeed(*b.app, b.waiter, c.a), c.want);
  }
  EXPECT_EQ(voidNeed(*b.app, b.manager, setQty(500, 1)), std::nullopt);  // approvers need no approval
  // With approval off, even the waiter's reduction needs nothing.
  b.app->db.settings.voidApprove = false;
  EXPECT_EQ(voidNeed(*b.app, b.waiter, setQty(500, 1)), std::nullopt);
}

TEST(Approval, WhatCountsAsApproval) {
  Bill b;
  Action a = setQty(500, 1);
  // With no password and no request id, the refusal carries the marker and the description passed
  // by check.
  EXPECT_EQ(b.check(b.waiter, a), "⚠APPROVE|mô tả");
  a.approve = "  matkhau1 ";  // the manager's own password, typed at the waiter's till
  // The surrounding spaces are trimmed before hashing, so the padded password still matches.
  EXPECT_EQ(b.check(b.waiter, a), "approver: NV hoa");
  a.approve = "sai";
  EXPECT_EQ(b.check(b.waiter, a), "Mật khẩu xác nhận không đúng");
  // Once a shop void password is stored, it is tried before any user, and the approver reads as
  // that password.
  b.app->db.voidPass = b.app->hashPass("1234");
  a.approve = "1234";
  EXPECT_EQ(b.check(b.waiter, a), "approver: mật khẩu xóa món");

  // An approved request raised by the waiter for the same action; the replay passes only its id,
  // with no typed password.
  VoidReq r;
  r.id = 900;
  r.userId = b.waiter.id;
  r.act = setQty(500, 1);
  r.status = "ok";
  r.by = "Chị Hoa";
  b.app->db.voidReqs.push_back(r);
  Action replay = setQty(500, 1);
  replay.approveId = 900;
  EXPECT_EQ(b.check(b.waiter, replay), "approver: Chị Hoa");
  EXPECT_TRUE(b.app->db.voidReqs[0].used);
  EXPECT_EQ(b.check(b.waiter, replay), "Yêu cầu chưa được duyệt hoặc đã dùng");  // used once only
}

TEST(Approval, RequestsAUserSees) {
  Bill b;
  Time now = b.app->now();
  // Adds a request with the given status, aged by the given minutes, whose action carries a note.
  auto req = [&](int64_t id, int64_t user, const char* status, int minutesAgo) {
    VoidReq r;
    r.id = id;
    r.userId = user;
    r.status = status;
    r.time = now.addMinutes(-minutesAgo);
    r.act = setQty(500, 1);
    r.act.note = "khách đổi ý";
    b.app->db.voidReqs.push_back(r);
  };
  req(1, b.waiter.id, "wait", 5);
  req(2, b.manager.id, "ok", 10);
  req(3, b.waiter.id, "wait", 180);  // too old
  std::string forManager = voidReqsFor(*b.app, b.manager);
  // The trailing comma keeps "id":1 from matching a longer id such as 10.
  EXPECT_NE(forManager.find("\"id\":1,"), std::string::npos);
  // The manager sees request 2 because it is their own, although it is not waiting.
  EXPECT_NE(forManager.find("\"id\":2,"), std::string::npos);
  EXPECT_EQ(forManager.find("\"id\":3,"), std::string::npos);
  EXPECT_EQ(forManager.find("khách đổi ý"), std::string::npos);  // only type, table and line of the action
  std::string forWaiter = voidReqsFor(*b.app, b.waiter);
  EXPECT_NE(forWaiter.find("\"id\":1,"), std::string::npos);
  // The waiter does not see the manager's approved request.
  EXPECT_EQ(forWaiter.find("\"id\":2,"), std::string::npos);
}

TEST(Payments, OpenShiftOfTheTill) {
  Bill b;
  auto shift = [](int64_t id, int64_t user, const char* till, bool closed) {
    Shift s;
    s.id = id, s.userId = user, s.till = till, s.closed = closed;
    return s;
  };
  // Shift 70 is closed, so user 5's open shift on dt-a is 71.
  b.app->db.shifts = {shift(70, 5, "dt-a", true), shift(71, 5, "dt-a", false), shift(72, 6, "dt-b", false)};
  auto gate = [&](int64_t user, const char* till) { return b.app->svc.openShiftFor(*b.app, user, till); };
  EXPECT_EQ(gate(5, "dt-a"), 71);
  EXPECT_EQ(gate(5, " dt-a "), 71);  // the till compared as the shift actions compare it
  // A user's open shift on another till does not count; 0 means no shift.
  EXPECT_EQ(gate(5, "dt-b"), 0);
  EXPECT_EQ(gate(6, "dt-b"), 72);
  // A blank till matches no shift.
  EXPECT_EQ(gate(6, "  "), 0);
}

TEST(Payments, TransferCodeFromTheReservedNumber) {
  Bill b;
  Order& o = b.app->db.orders[0];
  Time now = b.app->now();
  // The first call reserves the invoice number on the order and derives the code from it.
  EXPECT_EQ(orderPayCode(*b.app, o, now), "HD000001");
  EXPECT_EQ(o.invNo, "HD000001");
  EXPECT_EQ(orderPayCode(*b.app, o, now), "HD000001");  // reserved once
  Order other;
  other.invNo = "2026/0042";  // digits only: "HD" goes in front
  // The "/" is dropped and, with no letter in the number, "HD" goes in front.
  EXPECT_EQ(orderPayCode(*b.app, other, now), "HD20260042");
}

}  // namespace
}  // namespace brovi
