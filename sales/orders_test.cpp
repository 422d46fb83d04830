// Table service: opening tables, adding items, quantities, notes, cancelling, kitchen sends,
// pre-bills and kitchen reprints.
#include <gtest/gtest.h>

#include "core/audit.h"
#include "sales/orders.h"
#include "sales/orders_testing.h"
#include "sales/staff_names.h"

namespace brovi::testing {
namespace {

TEST(OrderAdd, LinesMergeAndArePricedBySizeOptionsAndTypedPrice) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    for (auto& grp : s.db().settings.optGroups)
      if (grp.id == "duong") grp.prices["50% đường"] = 5000;
    s.db().findItem(kLau)->openPrice = true;
  }
  Action typed = add(kTable1, kLau);
  typed.price = 300000;
  struct Step {
    const char* what;
    Action action;
    std::string want;  // "" or "!" and the refusal
  } steps[] = {
      {"quantity 0 adds one", add(kTable1, kCoca, 0), ""},
      {"same item, note and price: one line", add(kTable1, kCoca, 2), ""},
      {"another note: another line", add(kTable1, kCoca, 1, "  Ít đá "), ""},
      {"several sizes need one", add(kTable1, kCaPhe), "!Chọn size cho Cà phê sữa"},
      {"an unknown size", add(kTable1, kCaPhe, 1, "", "XXL"), "!Chọn size cho Cà phê sữa"},
      {"size ignoring case", add(kTable1, kCaPhe, 1, "", "l"), ""},
      {"a priced option", add(kTable1, kTraSua, 2, "50% đường", "M"), ""},
      {"open price without a price", add(kTable1, kLau), "!Nhập giá bán cho Lẩu thái"},
      {"open price", typed, ""},
      {"unknown item", add(kTable1, 999), "!Không tìm thấy bàn hoặc món"},
      {"another item", add(kTable1, kTraDa), ""},
  };
  for (auto& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(s.run(st.action), st.want);
  }
  struct Want {
    std::string name;
    int64_t price;
    double qty;
    std::string note, size;
  } want[] = {{"Coca Cola", 20000, 3, "", ""},
              {"Coca Cola", 20000, 1, "Ít đá", ""},
              {"Cà phê sữa (L)", 30000, 1, "", "L"},
              {"Trà sữa trân châu (M)", 20000, 2, "50% đường", "M"},
              {"Lẩu thái", 300000, 1, "", ""},
              {"Trà đá", 5000, 1, "", ""}};
  const Order* o = s.order(kTable1);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->lines.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    SCOPED_TRACE(want[i].name);
    const OrderLine& l = o->lines[i];
    EXPECT_EQ(l.name, want[i].name);
    EXPECT_EQ(l.price, want[i].price);
    EXPECT_DOUBLE_EQ(l.qty, want[i].qty);
    EXPECT_EQ(l.note, want[i].note);
    EXPECT_EQ(l.size, want[i].size);
    EXPECT_EQ(l.sent, 0);
    EXPECT_EQ(l.addedBy, s.admin.name);
  }
  EXPECT_EQ(o->lines[0].stations, List<std::string>(std::vector<std::string>{"bar"}));
  EXPECT_EQ(o->openedBy, s.admin.name);
}

TEST(OrderAdd, TimedServiceOnlyInKaraokeAndTheOpenedTableStays) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().findItem(kTraDa)->timed = true;
  }
  EXPECT_EQ(s.run(add(kTable2, kTraDa)), "!Món tính giờ chỉ dùng ở mô hình Karaoke / Bida");
  ASSERT_NE(s.order(kTable2), nullptr);  // no rollback: the table was opened by the add
  EXPECT_TRUE(s.order(kTable2)->lines.empty());
}

TEST(OrderAdd, SpaStaffNames) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" Lan , mai,LAN, -, , Hoa, Cúc, Đào", "Lan, mai, Hoa, Cúc"},
      {"-", ""},
      {"", ""},
      {std::string(45, 'a') + ",Ánh", std::string(40, 'a') + ", Ánh"},
      {"Ánh,ánh", "Ánh"},
  };
  for (const auto& c : cases) EXPECT_EQ(spaStaffName(c.in), c.want) << c.in;
}

TEST(OrderOpen, OpeningTimeGuestsAndBusyTable) {
  Shop s;
  Action soon = act("order.open", kTable1);
  soon.start = s.fixed.addSeconds(30);
  soon.guests = 4;
  soon.note = " sinh nhật ";
  Action late = act("order.open", kTable2);
  late.start = s.fixed.addMinutes(2);
  EXPECT_EQ(s.run(late), "!Giờ vào không được sau thời điểm hiện tại");
  EXPECT_EQ(s.run(soon), "");
  EXPECT_EQ(s.run(soon), "!Bàn 1 đang có khách");
  EXPECT_EQ(s.run(act("order.open", 999)), "!Không tìm thấy bàn");
  const Order* o = s.order(kTable1);
  EXPECT_EQ(o->openedAt, s.fixed.addSeconds(30));
  EXPECT_EQ(o->guests, 4);
  EXPECT_EQ(o->note, " sinh nhật ");
  Action guests = act("order.guests", kTable1);
  guests.guests = 6;
  EXPECT_EQ(s.run(guests), "");
  EXPECT_EQ(s.order(kTable1)->guests, 6);
  EXPECT_EQ(s.run(act("order.guests", kTable2)), "!Bàn chưa có món");

  // Closing: only an empty order, and a free table is no error.
  EXPECT_EQ(s.run(act("order.close", kTable1)), "");
  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.run(act("order.close", kTable1)), "");
  s.run(add(kTable1, kCoca));
  EXPECT_EQ(s.run(act("order.close", kTable1)), "!Bàn còn món, dùng Hủy bàn hoặc Thanh toán");

  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().findTable(kTable3)->dirty = true;
  }
  EXPECT_EQ(s.run(act("table.clean", kTable3)), "");
  EXPECT_FALSE(s.db().findTable(kTable3)->dirty);
  EXPECT_EQ(s.run(act("table.clean", 999)), "!Không tìm thấy bàn");
}

// The kitchen tickets queued since `from`, as "title|qty name|note|c/e" texts.
std::vector<std::string> ticketsSince(Shop& s, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < s.db().printJobs.size(); i++) {
    const Ticket& t = s.db().printJobs[i].ticket;
    for (const auto& l : t.lines)
      out.push_back(t.title + "|" + qtyText(l.qty) + " " + l.name + "|" + l.note + "|" + (l.cancel ? "c" : "") +
                    (l.edit ? "e" : ""));
  }
  return out;
}

TEST(OrderSetQty, ReducingWhatTheKitchenHasNeedsTheRightOrAManager) {
  Shop s;
  User waiter = s.user("minh", "waiter");
  User cashier = s.user("lan", "cashier");
  s.run(add(kTable1, kBoLucLac, 3));
  s.run(add(kTable1, kCoca, 2));
  s.send(kTable1);
  s.run(add(kTable1, kTraDa, 1));
  const int64_t beef = s.line(kTable1, 0).id, coca = s.line(kTable1, 1).id, tea = s.line(kTable1, 2).id;
  auto setQty = [](int64_t line, double q, const std::string& note = "") {
    Action a = act("order.setQty", kTable1);
    a.lineId = line;
    a.qty = q;
    a.note = note;
    return a;
  };
  size_t jobs = s.db().printJobs.size();
  EXPECT_EQ(s.run(waiter, setQty(beef, 1)), "!Món đã gửi bếp. Bạn không có quyền giảm / hủy món đã gửi bếp");
  EXPECT_EQ(s.run(waiter, setQty(beef, 5)), "");  // more is fine; it waits for the next send
  EXPECT_EQ(s.run(waiter, setQty(tea, 0)), "");    // never sent: simply gone
  EXPECT_EQ(s.run(setQty(999, 1)), "!Không tìm thấy món trong bàn");
  EXPECT_EQ(s.run(act("order.setQty", kTable2)), "!Bàn chưa có món");
  EXPECT_EQ(s.db().cancelLogs.size(), 0u);

  EXPECT_EQ(s.run(cashier, setQty(beef, 1, "Khách đổi ý")), "");
  OrderLine& l = s.line(kTable1, 0);
  EXPECT_DOUBLE_EQ(l.qty, 1);
  EXPECT_DOUBLE_EQ(l.sent, 1);
  ASSERT_EQ(s.db().cancelLogs.size(), 1u);
  const CancelLog& c = *s.db().cancelLogs[0];
  EXPECT_EQ(c.table, "Bàn 1");
  EXPECT_EQ(c.item, "Bò lúc lắc");
  EXPECT_DOUBLE_EQ(c.qty, 2);
  EXPECT_EQ(c.user, cashier.name);
  EXPECT_EQ(c.reason, "Khách đổi ý");
  EXPECT_EQ(c.time, s.fixed);
  EXPECT_EQ(ticketsSince(s, jobs), std::vector<std::string>{"PHIẾU BẾP|2 Bò lúc lắc|Khách đổi ý|c"});

  // A manager's approval lets the waiter take the coca off; the reason names the manager.
  s.app->svc.voidNeed = [](App&, const User&, const Action& a) -> std::optional<std::string> {
    return a.type == "order.setQty" ? std::optional<std::string>("Giảm") : std::nullopt;
  };
  s.app->svc.voidCheck = [](App&, const User&, const std::string&, const Action&) { return std::string("Chị Hoa"); };
  EXPECT_EQ(s.run(waiter, setQty(coca, 0, "Hết hàng")), "");
  ASSERT_EQ(s.order(kTable1)->lines.size(), 1u);
  EXPECT_EQ(s.db().cancelLogs.back()->reason, "Hết hàng (QL xác nhận: Chị Hoa)");
  EXPECT_DOUBLE_EQ(s.db().cancelLogs.back()->qty, 2);
}

TEST(OrderNote, OptionPricesFollowTheNoteAndTheKitchenHearsOfChanges) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    for (auto& grp : s.db().settings.optGroups)
      if (grp.id == "duong") grp.prices["50% đường"] = 5000;
  }
  s.run(add(kTable1, kTraSua, 2, "50% đường", "M"));
  s.send(kTable1);
  const int64_t id = s.line(kTable1, 0).id;
  auto note = [&](int64_t line, const std::string& text) {
    Action a = act("order.note", kTable1);
    a.lineId = line;
    a.note = text;
    return a;
  };
  size_t jobs = s.db().printJobs.size();
  EXPECT_EQ(s.run(note(id, " 50% đường ")), "");  // the same note after trimming: no ticket
  EXPECT_EQ(ticketsSince(s, jobs).size(), 0u);
  EXPECT_EQ(s.run(note(id, "")), "");
  EXPECT_EQ(s.line(kTable1, 0).price, 15000);
  EXPECT_EQ(s.run(note(id, "50% đường, ít đá")), "");
  EXPECT_EQ(s.line(kTable1, 0).price, 20000);
  EXPECT_EQ(ticketsSince(s, jobs),
            (std::vector<std::string>{"PHIẾU BAR|2 Trà sữa trân châu (M)|(bỏ ghi chú cũ: 50% đường)|e",
                                      "PHIẾU BAR|2 Trà sữa trân châu (M)|50% đường, ít đá|e"}));
  EXPECT_EQ(s.run(note(999, "x")), "!Không tìm thấy món");
  EXPECT_EQ(s.run(note(0, " gọi món sau ")), "");
  EXPECT_EQ(s.order(kTable1)->note, " gọi món sau ");
}

TEST(OrderCancel, SentItemsNeedTheRightAndAreLogged) {
  Shop s;
  User waiter = s.user("minh", "waiter");
  s.run(add(kTable1, kCoca, 2));
  Action cancel = act("order.cancel", kTable1);
  cancel.note = "khách đi";
  EXPECT_EQ(s.run(waiter, cancel), "");  // nothing sent: no right needed, no log
  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.db().cancelLogs.size(), 0u);

  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable1, kBoLucLac, 1));
  s.send(kTable1);
  s.run(add(kTable1, kTraDa, 1));
  EXPECT_EQ(s.run(waiter, cancel), "!Bàn có món đã gửi bếp. Bạn không có quyền hủy món đã gửi bếp");
  size_t jobs = s.db().printJobs.size();
  EXPECT_EQ(s.run(cancel), "");
  EXPECT_EQ(s.order(kTable1), nullptr);
  ASSERT_EQ(s.db().cancelLogs.size(), 2u);
  EXPECT_EQ(s.db().cancelLogs[0]->reason, "Hủy bàn: khách đi");
  EXPECT_EQ(s.db().cancelLogs[1]->item, "Bò lúc lắc");
  auto t = ticketsSince(s, jobs);
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (std::vector<std::string>{"PHIẾU BAR|2 Coca Cola||c", "PHIẾU BẾP|1 Bò lúc lắc||c"}));
  EXPECT_EQ(s.run(cancel), "!Bàn chưa có món");
}

TEST(OrderSend, SendBillAndReprint) {
  Shop s;
  EXPECT_EQ(s.run(act("order.send", kTable1)), "!Bàn chưa có món");
  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable1, kBoLucLac, 1));
  EXPECT_EQ(s.run(act("order.send", kTable1)), "{\"sent\":2}");
  EXPECT_EQ(s.run(act("order.send", kTable1)), "!Không có món mới để gửi bếp");
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).sent, 2);

  Action bill = act("order.bill", kTable1);
  bill.paper = "A5";
  bill.device = "dt-abc123";
  size_t jobs = s.db().printJobs.size();
  EXPECT_EQ(s.run(bill), "");
  EXPECT_EQ(s.order(kTable1)->billTotal, 185000);
  ASSERT_EQ(s.db().printJobs.size(), jobs + 1);
  const Ticket& pre = s.db().printJobs.back().ticket;
  EXPECT_EQ(pre.kind, "bill");
  EXPECT_EQ(pre.paper, "A5");
  EXPECT_EQ(pre.total, 185000);
  bill.paper = "A3";
  EXPECT_EQ(s.run(bill), "");
  EXPECT_EQ(s.db().printJobs.back().ticket.paper, "");

  Action again = act("order.reprintKitchen", kTable1);
  EXPECT_EQ(s.run(again), "!Chưa bật In lại chế biến (Cài đặt › Máy in & Bếp)");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().settings.reprintKitchen = true;
  }
  again.data = RawJSON{"{\"" + std::to_string(s.line(kTable1, 1).id) + "\":1}"};
  EXPECT_EQ(s.run(again), "{\"printed\":1}");
  again.data = RawJSON{"{\"999\":1}"};
  EXPECT_EQ(s.run(again), "!Chưa có món nào đã gửi bếp để in lại");
  again.data = RawJSON{};
  EXPECT_EQ(s.run(again), "{\"printed\":2}");
  auto audit = readAudit(*s.app, s.fixed.addSeconds(-1), s.fixed.addSeconds(1));
  std::vector<std::string> reprints;
  for (const auto& e : audit)
    if (e.kind == "in_lai") reprints.push_back(e.content);
  EXPECT_EQ(reprints, (std::vector<std::string>{"In lại phiếu chế biến Bàn 1: 1 món", "In lại phiếu chế biến Bàn 1: 2 món"}));
}

}  // namespace
}  // namespace brovi::testing
