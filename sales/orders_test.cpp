// Table service: opening tables, adding items, quantities, notes, cancelling, kitchen sends,
// pre-bills and kitchen reprints.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/audit.h"
#include "sales/orders.h"
#include "sales/orders_testing.h"
#include "sales/prices.h"
#include "sales/staff_names.h"

namespace brovi::testing {
namespace {

// Each step runs in order against the same table, so later steps see the lines earlier ones made;
// a wanted "" means success and "!" starts the expected refusal. Lines merge only when item, size,
// note and price all match: quantity 0 becomes 1, then adding 2 more gives the single Coca line of
// 3, while the trimmed note "Ít đá" starts a second line.
TEST(OrderAdd, LinesMergeAndArePricedBySizeOptionsAndTypedPrice) {
  Shop s;
  {
    // The shop's data is shared with the app, so test setup edits it under the same mutex the
    // operations expect their callers to hold.
    std::lock_guard<std::mutex> g(s.app->mu);
    // Pricing the "50% đường" option at 5000 lets the bill show option prices: the size-M milk tea
    // comes out at 20000 with that note, against 15000 without it, as the note test below shows.
    for (auto& grp : s.db().settings.optGroups)
      if (grp.id == "duong") grp.prices["50% đường"] = 5000;
    // An open-price item refuses an add that carries no typed price, so the typed action is needed
    // for the line to exist.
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
  // Because the steps share one table, a failing step is reported with its name rather than its
  // index.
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
  // Refused steps add nothing, so the eleven steps leave six lines, in the order they were first
  // added.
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
    // Nothing has been sent to the kitchen yet, so every line's sent quantity is still zero.
    EXPECT_EQ(l.sent, 0);
    EXPECT_EQ(l.addedBy, s.admin.name);
  }
  // Coca Cola goes to the "bar" station only; the station list is what routes its kitchen tickets.
  EXPECT_EQ(o->lines[0].stations, List<std::string>(std::vector<std::string>{"bar"}));
  EXPECT_EQ(o->openedBy, s.admin.name);
}

// Timed service is refused outside the karaoke / billiards model, but the add opens the table
// before that check.
TEST(OrderAdd, TimedServiceOnlyInKaraokeAndTheOpenedTableStays) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().findItem(kTraDa)->timed = true;
  }
  EXPECT_EQ(s.run(add(kTable2, kTraDa)), "!Món tính giờ chỉ dùng ở mô hình Karaoke / Bida");
  // The open order stays with no lines after the refusal.
  ASSERT_NE(s.order(kTable2), nullptr);  // no rollback: the table was opened by the add
  EXPECT_TRUE(s.order(kTable2)->lines.empty());
}

TEST(OrderAdd, SpaStaffNames) {
  // Staff names are trimmed, "-" and empty names are dropped, and repeats are removed ignoring
  // case (keeping the first spelling). Only the first four distinct names survive: "Đào" is the
  // fifth and is dropped. A name longer than 40 characters is cut to 40, so 45 'a's give 40 'a's.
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

// An opening time 30 seconds ahead is accepted while two minutes ahead is refused. The late try
// runs first on table 2 and leaves it free, which is why the guests change on table 2 later finds
// no order. The order's note is kept untrimmed.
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
  // Changing the guest count needs an open order; a free table is refused.
  Action guests = act("order.guests", kTable1);
  guests.guests = 6;
  EXPECT_EQ(s.run(guests), "");
  EXPECT_EQ(s.order(kTable1)->guests, 6);
  EXPECT_EQ(s.run(act("order.guests", kTable2)), "!Bàn chưa có món");

  // Closing: only an empty order, and a free table is no error.
  EXPECT_EQ(s.run(act("order.close", kTable1)), "");
  // Closing an empty order removes it; closing again on the now free table is a no-op, and an
  // order with lines must be cancelled or paid instead.
  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.run(act("order.close", kTable1)), "");
  s.run(add(kTable1, kCoca));
  EXPECT_EQ(s.run(act("order.close", kTable1)), "!Bàn còn món, dùng Hủy bàn hoặc Thanh toán");

  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // The dirty flag is set directly so that table.clean has something to reset; an unknown table
    // is refused.
    s.db().findTable(kTable3)->dirty = true;
  }
  EXPECT_EQ(s.run(act("table.clean", kTable3)), "");
  EXPECT_FALSE(s.db().findTable(kTable3)->dirty);
  EXPECT_EQ(s.run(act("table.clean", 999)), "!Không tìm thấy bàn");
}

// The kitchen tickets queued since `from`, as "title|qty name|note|c/e" texts.
std::vector<std::string> ticketsSince(Shop& s, size_t from) {
  // Only print jobs are read, not display tickets, starting at an index recorded before the
  // action. Each line becomes, for example, "PHIẾU BẾP|2 Bò lúc lắc|Khách đổi ý|c", where the last
  // field holds "c" for a cancel and "e" for an edit.
  std::vector<std::string> out;
  for (size_t i = from; i < s.db().printJobs.size(); i++) {
    const Ticket& t = s.db().printJobs[i].ticket;
    for (const auto& l : t.lines)
      out.push_back(t.title + "|" + qtyText(l.qty) + " " + l.name + "|" + l.note + "|" + (l.cancel ? "c" : "") +
                    (l.edit ? "e" : ""));
  }
  return out;
}

// The beef (3) and the Coca (2) are sent; the iced tea (1) is not. A waiter may raise a sent line
// but not cut into what the kitchen already has.
TEST(OrderSetQty, ReducingWhatTheKitchenHasNeedsTheRightOrAManager) {
  Shop s;
  User waiter = s.user("minh", "waiter");
  User cashier = s.user("lan", "cashier");
  s.run(add(kTable1, kBoLucLac, 3));
  s.run(add(kTable1, kCoca, 2));
  s.send(kTable1);
  s.run(add(kTable1, kTraDa, 1));
  // The ids are read once the lines exist; the index is the order of adding.
  const int64_t beef = s.line(kTable1, 0).id, coca = s.line(kTable1, 1).id, tea = s.line(kTable1, 2).id;
  auto setQty = [](int64_t line, double q, const std::string& note = "") {
    Action a = act("order.setQty", kTable1);
    a.lineId = line;
    a.qty = q;
    a.note = note;
    return a;
  };
  // Print jobs are counted here so that ticketsSince shows only tickets made by the steps below.
  size_t jobs = s.db().printJobs.size();
  EXPECT_EQ(s.run(waiter, setQty(beef, 1)), "!Món đã gửi bếp. Bạn không có quyền giảm / hủy món đã gửi bếp");
  EXPECT_EQ(s.run(waiter, setQty(beef, 5)), "");  // more is fine; it waits for the next send
  // A line never sent is simply removed, with no cancel log and no ticket.
  EXPECT_EQ(s.run(waiter, setQty(tea, 0)), "");    // never sent: simply gone
  EXPECT_EQ(s.run(setQty(999, 1)), "!Không tìm thấy món trong bàn");
  EXPECT_EQ(s.run(act("order.setQty", kTable2)), "!Bàn chưa có món");
  // No step so far reduced anything the kitchen had, so no cancel was logged.
  EXPECT_EQ(s.db().cancelLogs.size(), 0u);

  // The beef stands at 5 with 3 sent. Cutting it to 1 logs 2: the unsent 2 just vanish, and 3 sent
  // minus 1 kept is 2. Sent drops to 1 to match.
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
  // One cancel ticket goes to the beef's kitchen station, and the reason is used as its note.
  EXPECT_EQ(ticketsSince(s, jobs), std::vector<std::string>{"PHIẾU BẾP|2 Bò lúc lắc|Khách đổi ý|c"});

  // A manager's approval lets the waiter take the coca off; the reason names the manager.
  s.app->svc.voidNeed = [](App&, const User&, const Action& a) -> std::optional<std::string> {
    return a.type == "order.setQty" ? std::optional<std::string>("Giảm") : std::nullopt;
  };
  s.app->svc.voidCheck = [](App&, const User&, const std::string&, const Action&) { return std::string("Chị Hoa"); };
  EXPECT_EQ(s.run(waiter, setQty(coca, 0, "Hết hàng")), "");
  ASSERT_EQ(s.order(kTable1)->lines.size(), 1u);
  // Cutting the sent Coca from 2 to 0 removes its line and logs the full 2.
  EXPECT_EQ(s.db().cancelLogs.back()->reason, "Hết hàng (QL xác nhận: Chị Hoa)");
  EXPECT_DOUBLE_EQ(s.db().cancelLogs.back()->qty, 2);
}

// The line is sent first, so each later note change has to tell the kitchen.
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
  // A note equal to the current one after trimming changes nothing and prints nothing.
  EXPECT_EQ(s.run(note(id, " 50% đường ")), "");  // the same note after trimming: no ticket
  EXPECT_EQ(ticketsSince(s, jobs).size(), 0u);
  // Clearing the note drops the priced option, so 20000 falls to 15000. The new note brings back
  // 5000 for "50% đường", while "ít đá" adds nothing.
  EXPECT_EQ(s.run(note(id, "")), "");
  EXPECT_EQ(s.line(kTable1, 0).price, 15000);
  EXPECT_EQ(s.run(note(id, "50% đường, ít đá")), "");
  EXPECT_EQ(s.line(kTable1, 0).price, 20000);
  // Each change prints one edit ticket. Clearing the note names the old note it drops, and setting
  // a note carries the new text.
  EXPECT_EQ(ticketsSince(s, jobs),
            (std::vector<std::string>{"PHIẾU BAR|2 Trà sữa trân châu (M)|(bỏ ghi chú cũ: 50% đường)|e",
                                      "PHIẾU BAR|2 Trà sữa trân châu (M)|50% đường, ít đá|e"}));
  EXPECT_EQ(s.run(note(999, "x")), "!Không tìm thấy món");
  // Line id 0 means the order's own note, which is stored untrimmed.
  EXPECT_EQ(s.run(note(0, " gọi món sau ")), "");
  EXPECT_EQ(s.order(kTable1)->note, " gọi món sau ");
}

// A table with nothing sent is cancelled by anyone, with no log. Once anything is sent, a waiter
// without the right is refused even though the iced tea was never sent.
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
  // Only the sent lines are logged (Coca and beef, not the iced tea), and each reason starts with
  // "Hủy bàn: ".
  EXPECT_EQ(s.run(cancel), "");
  EXPECT_EQ(s.order(kTable1), nullptr);
  ASSERT_EQ(s.db().cancelLogs.size(), 2u);
  EXPECT_EQ(s.db().cancelLogs[0]->reason, "Hủy bàn: khách đi");
  EXPECT_EQ(s.db().cancelLogs[1]->item, "Bò lúc lắc");
  auto t = ticketsSince(s, jobs);
  // Cancel tickets go one per station; they are sorted before comparing so that the order in which
  // stations are visited does not matter.
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (std::vector<std::string>{"PHIẾU BAR|2 Coca Cola||c", "PHIẾU BẾP|1 Bò lúc lắc||c"}));
  // After the cancel the table has no order, so a second cancel is refused.
  EXPECT_EQ(s.run(cancel), "!Bàn chưa có món");

  // With a manager's approval the waiter may cancel; the log names the manager.
  s.run(add(kTable1, kCoca, 1));
  s.send(kTable1);
  // With voidNeed and voidCheck set, the waiter's cancel of a sent table passes, and the log names
  // the approving manager.
  s.app->svc.voidNeed = [](App&, const User&, const Action& a) -> std::optional<std::string> {
    return a.type == "order.cancel" ? std::optional<std::string>("Hủy bàn") : std::nullopt;
  };
  s.app->svc.voidCheck = [](App&, const User&, const std::string&, const Action&) { return std::string("Chị Hoa"); };
  EXPECT_EQ(s.run(waiter, cancel), "");
  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.db().cancelLogs.back()->reason, "Hủy bàn: khách đi (QL xác nhận: Chị Hoa)");
}

TEST(OrderSend, SendBillAndReprint) {
  Shop s;
  // Send answers with the number of lines it sent, and refuses when no line has anything new.
  EXPECT_EQ(s.run(act("order.send", kTable1)), "!Bàn chưa có món");
  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable1, kBoLucLac, 1));
  EXPECT_EQ(s.run(act("order.send", kTable1)), "{\"sent\":2}");
  EXPECT_EQ(s.run(act("order.send", kTable1)), "!Không có món mới để gửi bếp");
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).sent, 2);

  // The pre-bill stores its total on the order and queues one "bill" print job. "A5" is a known
  // paper; "A3" is not, so it falls back to the station default "".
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

  // Kitchen reprints are refused until the setting is on.
  Action again = act("order.reprintKitchen", kTable1);
  EXPECT_EQ(s.run(again), "!Chưa bật In lại chế biến (Cài đặt › Máy in & Bếp)");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().settings.reprintKitchen = true;
  }
  // data maps line ids to quantities. The beef id reprints one line; an id that matches no sent
  // line reprints nothing and is refused; empty data reprints every sent line, here 2.
  again.data = RawJSON{"{\"" + std::to_string(s.line(kTable1, 1).id) + "\":1}"};
  EXPECT_EQ(s.run(again), "{\"printed\":1}");
  again.data = RawJSON{"{\"999\":1}"};
  EXPECT_EQ(s.run(again), "!Chưa có món nào đã gửi bếp để in lại");
  again.data = RawJSON{};
  EXPECT_EQ(s.run(again), "{\"printed\":2}");
  // Actions are stamped with the fixed clock, so a window of one second either side catches every
  // audit entry. Only the two successful reprints appear, each with its line count.
  auto audit = readAudit(*s.app, s.fixed.addSeconds(-1), s.fixed.addSeconds(1));
  std::vector<std::string> reprints;
  for (const auto& e : audit)
    if (e.kind == "in_lai") reprints.push_back(e.content);
  EXPECT_EQ(reprints, (std::vector<std::string>{"In lại phiếu chế biến Bàn 1: 1 món", "In lại phiếu chế biến Bàn 1: 2 món"}));
}

// Items of the sample shop looked up by name (the karaoke menu has no fixed ids).
MenuItem& itemNamed(Shop& s, const std::string& name) {
  // The item is found by name and throws when it is missing, so a renamed sample item fails the
  // test loudly.
  for (auto& m : s.db().items)
    if (m.name == name) return m;
  throw std::runtime_error("no item " + name);
}

// With a single size, an add with no size takes it, but naming another size is still refused.
// Table 1's area uses price list pl1, so its Coca costs 25000 and the line records "pl1", while a
// garden table in another area keeps the menu's 20000.
TEST(OrderAdd, TheOnlySizeAndTheTablesPriceList) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().findItem(kComChien)->sizes = List<ItemSize>(std::vector<ItemSize>{{"Lớn", 80000}});
    PriceList pl;
    pl.id = "pl1";
    pl.name = "Tầng 1";
    pl.prices[priceKey(kCoca, "")] = 25000;
    s.db().settings.priceLists = List<PriceList>(std::vector<PriceList>{pl});
    s.db().findArea(s.db().findTable(kTable1)->areaId)->priceList = "pl1";
  }
  EXPECT_EQ(s.run(add(kTable1, kComChien, 1, "", "Nhỏ")), "!Chọn size cho Cơm chiên bò");
  EXPECT_EQ(s.run(add(kTable1, kComChien)), "");
  EXPECT_EQ(s.run(add(kTable1, kCoca)), "");
  EXPECT_EQ(s.run(add(kGarden1, kCoca)), "");
  EXPECT_EQ(s.line(kTable1, 0).name, "Cơm chiên bò (Lớn)");
  EXPECT_EQ(s.line(kTable1, 0).price, 80000);
  EXPECT_EQ(s.line(kTable1, 1).price, 25000);
  EXPECT_EQ(s.line(kTable1, 1).list, "pl1");
  EXPECT_EQ(s.line(kGarden1, 0).price, 20000);  // another area, the menu price
  EXPECT_EQ(s.line(kGarden1, 0).list, "");
}

// The karaoke sample shop opens the room an hour back, and the room's own timed line starts with
// the order.
TEST(OrderAdd, TimedServicesRunOncePerStaffMemberAndKeepTheirRate) {
  Shop s("time");
  User waiter = s.user("minh", "waiter");
  // The ids are found by name under the lock; the karaoke menu has no fixed ids.
  int64_t room = 0, staffItem = 0, beerItem = 0;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    for (const auto& t : s.db().tables)
      if (t.name == "Phòng 1") room = t.id;
    // This item asks for staff and has no rate, so its line takes its price and 15-minute block
    // from the default rate.
    staffItem = itemNamed(s, "Nhân viên phục vụ").id;  // asks for staff, no rate
    MenuItem& beer = itemNamed(s, "Bia Tiger lon");
    beer.timed = true;
    beer.rate = "phong-vip";
    beerItem = beer.id;
  }
  // A zero start leaves the start to the operation, and quantity 0 means one, as for any add.
  auto timed = [&](int64_t item, const std::string& staff, Time start = {}, int64_t pkg = 0, double qty = 0) {
    Action a = add(room, item, qty);
    a.staff = staff;
    a.start = start;
    a.pkg = pkg;
    return a;
  };
  Action open = act("order.open", room);
  open.start = s.fixed.addHours(-1);
  ASSERT_EQ(s.run(open), "");
  struct Step {
    const char* what;
    Action action;
    std::string want;
  } steps[] = {
      {"staff is asked for", timed(staffItem, " "), "!Chọn nhân viên phục vụ cho Nhân viên phục vụ"},
      {"a start before the opening", timed(staffItem, " Lan ", s.fixed.addHours(-2)), ""},
      {"the same staff ignoring case", timed(staffItem, "LAN"), "!LAN đang tính giờ Nhân viên phục vụ ở bàn này"},
      {"a start too late is now; a package", timed(staffItem, "Hoa", s.fixed.addMinutes(2), 120), ""},
      {"by rate", timed(beerItem, ""), ""},
      {"already running", timed(beerItem, ""), "!Bia Tiger lon đang tính giờ ở bàn này"},
      {"a quantity asks for another", timed(beerItem, "", s.fixed.addSeconds(30), 0, 2), ""},
  };
  for (auto& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(s.run(st.action), st.want);
  }
  // The room's own running line comes first: it opened with the order.
  const Order* o = s.order(room);
  ASSERT_EQ(o->lines.size(), 5u);
  // The room line comes first because it was created by the opening itself.
  EXPECT_TRUE(o->lines[0].timed && o->lines[0].room);
  EXPECT_EQ(o->lines[0].start, s.fixed.addHours(-1));
  struct Want {
    std::string staff;
    Time start;
    int64_t price, blockMin, pkg;
    std::string rateId;
  } want[] = {{"Lan", s.fixed.addHours(-1), 150000, 15, 0, ""},
              {"Hoa", s.fixed, 150000, 15, 120, ""},
              {"", s.fixed, 250000, 15, 0, "phong-vip"},
              {"", s.fixed.addSeconds(30), 250000, 15, 0, "phong-vip"}};
  for (size_t i = 0; i < std::size(want); i++) {
    SCOPED_TRACE(i);
    const OrderLine& l = o->lines[i + 1];
    EXPECT_TRUE(l.timed);
    EXPECT_EQ(l.staff, want[i].staff);
    EXPECT_EQ(l.start, want[i].start);
    EXPECT_TRUE(l.end.isZero());
    EXPECT_DOUBLE_EQ(l.qty, 1);
    // Timed lines count as sent at once, and their station list is empty rather than null, so no
    // kitchen is sent anything.
    EXPECT_DOUBLE_EQ(l.sent, 1);
    EXPECT_TRUE(l.stations.empty() && !l.stations.isNull());
    EXPECT_EQ(l.price, want[i].price);
    EXPECT_EQ(l.blockMin, want[i].blockMin);
    EXPECT_EQ(l.pkg, want[i].pkg);
    // A package of 120 sets the package end to "continue"; without a package it stays empty.
    EXPECT_EQ(l.pkgEnd, want[i].pkg ? "continue" : "");
    ASSERT_TRUE(l.rate);
    EXPECT_EQ(l.rate->id, want[i].rateId);
    EXPECT_EQ(l.rate->days.at("wd").price, want[i].price);
  }

  // A running line is stopped elsewhere; taking it off needs the right, and leaves no log.
  const int64_t lan = o->lines[1].id;
  Action one = act("order.setQty", room);
  one.lineId = lan;
  one.qty = 1;
  Action zero = one;
  zero.qty = 0;
  const size_t jobs = s.db().printJobs.size(), shown = s.db().kds.size();
  // A running line cannot be set to another quantity. Removing it needs the timing right, which
  // the waiter lacks. The admin's removal writes no cancel log and sends no ticket.
  EXPECT_EQ(s.run(one), "!Món tính giờ: dùng nút Dừng / Chỉnh giờ");
  EXPECT_EQ(s.run(waiter, zero), "!Bạn không có quyền: Chỉnh giờ vào/ra, dừng, hủy tính giờ (karaoke, bida)");
  EXPECT_EQ(s.run(zero), "");
  EXPECT_EQ(s.order(room)->lines.size(), 4u);
  EXPECT_EQ(s.db().cancelLogs.size(), 0u);

  // Every running line counts as sent when the table is cancelled; the kitchens hear nothing.
  EXPECT_EQ(s.run(waiter, act("order.cancel", room)), "!Bàn có món đã gửi bếp. Bạn không có quyền hủy món đã gửi bếp");
  EXPECT_EQ(s.run(act("order.cancel", room)), "");
  EXPECT_EQ(s.db().cancelLogs.size(), 4u);
  EXPECT_DOUBLE_EQ(s.db().cancelLogs[0]->qty, 1);
  EXPECT_EQ(s.db().printJobs.size(), jobs);
  EXPECT_EQ(s.db().kds.size(), shown);
}

// In the spa model with needStaff, each service needs a therapist, while the iced tea, now a
// product, does not.
TEST(OrderAdd, SpaServicesNeedATherapistAndCardLinesStayOneSession) {
  Shop s("spa");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().spa.needStaff = true;
    s.db().findItem(kTraDa)->kind = "product";
  }
  auto served = [](int64_t item, const std::string& staff, bool req = false) {
    Action a = add(kTable1, item);
    a.staff = staff;
    a.req = req;
    return a;
  };
  struct Step {
    const char* what;
    Action action;
    std::string want;
  } steps[] = {
      {"a service without therapist", served(kCoca, ""), "!Chọn kỹ thuật viên (KTV) làm Coca Cola"},
      {"names nobody", served(kCoca, " - "), "!Chọn kỹ thuật viên (KTV) làm Coca Cola"},
      {"no therapist on purpose", served(kCoca, "-", true), ""},
      {"a product", served(kTraDa, ""), ""},
      {"two therapists", served(kCoca, "Lan,  mai", true), ""},
      {"the same therapists", served(kCoca, "Lan, mai"), ""},
  };
  for (auto& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(s.run(st.action), st.want);
  }
  const Order* o = s.order(kTable1);
  ASSERT_EQ(o->lines.size(), 3u);
  EXPECT_EQ(o->lines[0].staff, "");
  EXPECT_FALSE(o->lines[0].req);  // asked for nobody
  EXPECT_EQ(o->lines[2].staff, "Lan, mai");
  EXPECT_TRUE(o->lines[2].req);
  EXPECT_DOUBLE_EQ(o->lines[2].qty, 2);

  // A line that uses a treatment card is one session and takes no more of the same.
  Action more = act("order.setQty", kTable1);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.line(kTable1, 2).cardId = 77;
    s.line(kTable1, 2).qty = 1;
    more.lineId = s.line(kTable1, 2).id;
  }
  more.qty = 2;
  // A card line refuses a larger quantity, and a matching add starts a new line instead of merging
  // into it.
  EXPECT_EQ(s.run(more), "!Mỗi dòng liệu trình là 1 buổi. Bấm \"Dùng liệu trình\" để thêm buổi");
  EXPECT_EQ(s.run(served(kCoca, "Lan, mai")), "");
  EXPECT_EQ(s.order(kTable1)->lines.size(), 4u);
  EXPECT_DOUBLE_EQ(s.line(kTable1, 2).qty, 1);
}

// With auto print off, a reduction and a note change still reach the kitchen display, but queue no
// print job.
TEST(OrderSetQty, SmallKitchenTicketsReachTheDisplayAndPrintOnlyWhenAsked) {
  Shop s;
  User cashier = s.user("lan", "cashier");
  s.run(add(kTable1, kBoLucLac, 2, "Ít cay"));
  s.send(kTable1);
  const int64_t id = s.line(kTable1, 0).id;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().settings.autoPrintKitchen = false;
  }
  const size_t jobs = s.db().printJobs.size(), shown = s.db().kds.size();
  Action less = act("order.setQty", kTable1);
  less.lineId = id;
  less.qty = 1;
  less.note = "Khách đổi ý";
  Action note = act("order.note", kTable1);
  note.lineId = id;
  note.note = "Không cay";
  EXPECT_EQ(s.run(cashier, less), "");
  EXPECT_EQ(s.run(cashier, note), "");
  EXPECT_EQ(s.db().printJobs.size(), jobs);
  ASSERT_EQ(s.db().kds.size(), shown + 2);
  struct Want {
    double qty;
    std::string note;
    bool cancel, edit;
  } want[] = {{1, "Khách đổi ý", true, false}, {1, "Không cay", false, true}};
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const KdsTicket& k = s.db().kds[shown + i];
    EXPECT_EQ(k.station, "bep");
    EXPECT_EQ(k.table, "Bàn 1");
    EXPECT_EQ(k.area, "Tầng 1");
    EXPECT_EQ(k.staff, cashier.name);
    ASSERT_EQ(k.lines.size(), 1u);
    EXPECT_EQ(k.lines[0].name, "Bò lúc lắc");
    EXPECT_DOUBLE_EQ(k.lines[0].qty, want[i].qty);
    EXPECT_EQ(k.lines[0].note, want[i].note);
    EXPECT_EQ(k.lines[0].cancel, want[i].cancel);
    EXPECT_EQ(k.lines[0].edit, want[i].edit);
  }
}

// This mirrors the reply JSON so json::decode can fill it; fields() pairs each key with its
// member.
struct Reply {
  bool ok = false;
  RawJSON result;
  std::string error;
  static constexpr auto fields() {
    return std::tuple{F("ok", &Reply::ok), F("result", &Reply::result), F("error", &Reply::error)};
  }
};

// Each HTTP case expects 200 with the result text (or none), or 400 with the refusal text, which
// carries no "!".
TEST(TableServiceOverHttp, RepliesCarryTheResultOrTheRefusal) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().settings.reprintKitchen = true;
  }
  s.serve();
  auto c = s.client();
  const std::string token = testkit::login(c, "admin", "pelto");
  ASSERT_FALSE(token.empty());
  struct Case {
    std::string body;
    int status;
    std::string result, error;
  } cases[] = {
      {R"({"type":"order.add","tableId":3,"itemId":38,"qty":2})", 200, "", ""},
      {R"({"type":"order.send","tableId":3})", 200, R"({"sent":1})", ""},
      {R"({"type":"order.send","tableId":3})", 400, "", "Không có món mới để gửi bếp"},
      {R"({"type":"order.close","tableId":3})", 400, "", "Bàn còn món, dùng Hủy bàn hoặc Thanh toán"},
      {R"({"type":"order.reprintKitchen","tableId":3,"data":null})", 200, R"({"printed":1})", ""},
      {R"({"type":"order.bill","tableId":3,"paper":"80"})", 200, "", ""},
      {R"({"type":"order.add","tableId":3,"itemId":38,"qty":1e300})", 400, "", "Dữ liệu không hợp lệ"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    auto r = c.Post("/api/action", {{"X-Token", token}}, k.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    Reply rep;
    json::decode(r->body, rep);
    EXPECT_EQ(rep.result.empty() ? "" : rep.result.text, k.result);
    EXPECT_EQ(rep.error, k.error);
  }
  // The server threads may still hold the app, so the data is read under its mutex. The bill total
  // is 2 × 20000.
  std::lock_guard<std::mutex> g(s.app->mu);
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).qty, 2);
  EXPECT_EQ(s.order(kTable1)->billTotal, 40000);
}

// The state is fetched first so that a shared state exists when the action runs.
TEST(TableServiceOverHttp, AnActionWhoseSaveFailsStillAnswersWithTheBillAsItIsNow) {
  Shop s;
  s.serve();
  auto c = s.client();
  const std::string token = testkit::login(c, "admin", "pelto");
  ASSERT_TRUE(c.Get("/api/state", {{"X-Token", token}}));  // the shared state is built and kept
  // A directory placed at the data file's ".tmp" path blocks the write, yet the action still
  // answers 200 with the bill, including table 3.
  std::filesystem::path blocker = s.app->dataFile;
  blocker += ".tmp";
  std::filesystem::create_directories(blocker);  // the save cannot write its file
  auto r = c.Post("/api/action", {{"X-Token", token}}, R"({"type":"order.add","tableId":3,"itemId":38})",
                  "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("\"tableId\":3"), std::string::npos) << "the answer shows the bill the waiter just opened";
}

}  // namespace
}  // namespace brovi::testing
