// Kitchen tickets of a send and a reprint, the pieces a kitchen ticket prints as, the
// provisional bill and the receipt.
#include "sales/tickets.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "sales/money.h"
#include "sales/room_lines.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

constexpr int64_t kTable1 = 3;  // "Bàn 1" in "Tầng 1" of the sample shop

// A fresh shop for each test, with the clock stopped at one instant and exactly two kitchens,
// "bep" before "bar". That order is the order sendKitchen and reprintKitchen queue their tickets
// in.
struct Kitchens : testkit::TestApp {
  Kitchens() : TestApp("") {
    loadServer();
    now = fromLocal(2026, 3, 14, 19, 30);
    // Code that reads the app's clock sees the same instant that the tests pass explicitly as
    // `now`.
    app->clock = [this] { return now; };
    // Replacing the kitchen list makes every other station id, such as "da-xoa" below, unknown to
    // findKitchen, so it is left off every ticket.
    app->db.settings.kitchens = List<Kitchen>(std::vector<Kitchen>{kitchen("bep", "Bếp nướng"), kitchen("bar", "Bar")});
  }
  Time now;
  static Kitchen kitchen(const std::string& id, const std::string& name) {
    Kitchen k;
    k.id = id;
    k.name = name;
    k.mode = "browser";
    return k;
  }
  // Every line costs 50000 and goes to "bep" unless told otherwise; the bill amounts below follow
  // from that, e.g. 3 × 50000 = 150000.
  static OrderLine line(int64_t id, const std::string& name, double qty, double sent,
                        std::vector<std::string> stations = {"bep"}) {
    OrderLine l;
    l.id = id;
    l.name = name;
    l.qty = qty;
    l.sent = sent;
    l.price = 50000;
    l.stations = List<std::string>(std::move(stations));
    return l;
  }
  // The order is stored in db.orders and the stored one is returned, so code that looks the open
  // order up by its table, as billTicket does, finds this same order.
  Order& order(std::vector<OrderLine> lines) {
    Order o;
    o.tableId = kTable1;
    o.openedAt = now.addMinutes(-40);
    o.note = "Khách quen";
    o.lines = List<OrderLine>(std::move(lines));
    app->db.orders.push_back(std::move(o));
    return app->db.orders.back();
  }
  // The tickets of the print-job queue in queue order; a send without printing adds nothing here.
  std::vector<Ticket> queued() const {
    std::vector<Ticket> out;
    for (const auto& j : app->db.printJobs) out.push_back(j.ticket);
    return out;
  }
};

// catStations keeps the category's own station order and drops ids that are no kitchen. A category
// with only the older single station, or an unknown category id, gives an empty list.
TEST(KitchenNames, StationsTitlesAndNames) {
  Kitchens k;
  Category c;
  c.id = 990;
  c.station = "bep";  // the older single station is not read
  c.stations = List<std::string>(std::vector<std::string>{"bar", "da-xoa", "bep"});
  Category old;
  old.id = 991;
  old.station = "bep";
  k.app->db.categories.push_back(c);
  k.app->db.categories.push_back(old);
  EXPECT_EQ(catStations(*k.app, 990), (List<std::string>(std::vector<std::string>{"bar", "bep"})));
  EXPECT_TRUE(catStations(*k.app, 991).empty());
  EXPECT_TRUE(catStations(*k.app, 123456).empty());
  EXPECT_EQ(kitchenTitle(*k.app, "bep"), "PHIẾU BẾP NƯỚNG");
  // An id that is no kitchen gets the generic title; stationName's fallback also covers ids like
  // "bill" that were never kitchens.
  EXPECT_EQ(kitchenTitle(*k.app, "da-xoa"), "PHIẾU BẾP");
  EXPECT_EQ(stationName(*k.app, "bar"), "Bar");
  EXPECT_EQ(stationName(*k.app, "bill"), "Thu ngân");

  // An order whose table is gone still goes to the kitchen, without a place.
  Order& o = k.order({Kitchens::line(7, "Bò nướng", 1, 0)});
  // No table has this id, so tablePlace gives two empty names.
  o.tableId = 987654;
  EXPECT_EQ(sendKitchen(*k.app, o, "Lan", true, k.now), 1);
  auto q = k.queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].table, "");
  EXPECT_EQ(q[0].area, "");
}

// ticketQty is |qty − sent| and cancel means qty < sent. For example, "reduced from 3 to 1" gives
// d = 1 − 3 = −2, so the kitchen line is 2 marked cancel.
TEST(KitchenSend, EveryChangeSinceTheLastSend) {
  struct Case {
    const char* what;
    double qty, sent;
    bool timed;
    int count;
    double ticketQty;  // 0: no kitchen line
    bool cancel;
    bool lineStays;
  } cases[] = {
      {"new portions", 2, 0, false, 1, 2, false, true},
      {"more of a sent line", 3, 1, false, 1, 2, false, true},
      {"reduced from 3 to 1", 1, 3, false, 1, 2, true, true},
      {"reduced to nothing: cancelled, then off the bill", 0, 3, false, 1, 3, true, false},
      {"unchanged", 2, 2, false, 0, 0, false, true},
      {"below the tolerance", 2, 2 - 1e-10, false, 0, 0, false, true},
      {"a timed line never goes to a kitchen", 1, 0, true, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case, so both queues start empty.
    Kitchens k;
    OrderLine l = Kitchens::line(7, "Bò nướng", c.qty, c.sent);
    l.timed = c.timed;
    Order& o = k.order({l});
    EXPECT_EQ(sendKitchen(*k.app, o, "Lan", true, k.now), c.count);
    // A line whose quantity reaches 0 is erased after its cancellation is sent, so only the
    // "reduced to nothing" case loses it.
    ASSERT_EQ(o.lines.size(), c.lineStays ? 1u : 0u);
    // After a send the line's sent quantity equals its quantity, so the next send sees no change.
    if (c.lineStays && c.count) EXPECT_DOUBLE_EQ(o.lines[0].sent, c.qty);
    auto q = k.queued();
    if (c.ticketQty == 0) {
      EXPECT_TRUE(q.empty());
      // kdsPush runs once per ticket, so with no ticket the display queue also stays empty.
      EXPECT_TRUE(k.app->db.kds.empty());
      continue;
    }
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(q[0].lines.size(), 1u);
    EXPECT_DOUBLE_EQ(q[0].lines[0].qty, c.ticketQty);
    EXPECT_EQ(q[0].lines[0].cancel, c.cancel);
    ASSERT_EQ(k.app->db.kds.size(), 1u);
    EXPECT_EQ(k.app->db.kds[0].lines[0].cancel, c.cancel);
  }
}

TEST(KitchenSend, TicketsPerStationInTheShopsKitchenOrder) {
  Kitchens k;
  // The first line goes to the bar before the kitchen, and one line names a station that is gone.
  Order& o = k.order({Kitchens::line(7, "Trà đào", 2, 0, {"bar", "bep"}), Kitchens::line(8, "Bò nướng", 1, 0),
                      Kitchens::line(9, "Món cũ", 1, 0, {"da-xoa"})});
  o.lines[1].note = "Ít cay";
  o.lines[1].size = "L";
  EXPECT_EQ(sendKitchen(*k.app, o, "Lan", true, k.now), 3);  // the line without kitchen counts too
  auto q = k.queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].station, "bep");
  EXPECT_EQ(q[0].title, "PHIẾU BẾP NƯỚNG");
  EXPECT_EQ(q[0].table, "Bàn 1");
  EXPECT_EQ(q[0].area, "Tầng 1");
  EXPECT_EQ(q[0].staff, "Lan");
  EXPECT_EQ(q[0].orderNote, "Khách quen");
  // The ticket's time is set when it is queued, to the `now` given to the send.
  EXPECT_EQ(q[0].time, k.now);
  ASSERT_EQ(q[0].lines.size(), 2u);
  EXPECT_EQ(q[0].lines[0].name, "Trà đào");
  EXPECT_EQ(q[0].lines[1].note, "Ít cay");
  EXPECT_EQ(q[0].lines[1].size, "L");
  EXPECT_EQ(q[0].lines[1].price, 50000);
  EXPECT_EQ(q[1].station, "bar");
  ASSERT_EQ(q[1].lines.size(), 1u);
  EXPECT_EQ(q[1].lines[0].name, "Trà đào");
  ASSERT_EQ(k.app->db.kds.size(), 2u);
  EXPECT_EQ(k.app->db.kds[0].station, "bep");
  EXPECT_EQ(o.lines[2].sent, 1);  // marked sent although no kitchen got it

  // Nothing new: nothing goes out. Without printing the display still gets the change.
  EXPECT_EQ(sendKitchen(*k.app, o, "Lan", true, k.now), 0);
  o.lines[1].qty = 2;
  // With print false only addJobDev is skipped: the print queue stays at 2 tickets while the
  // display gets a third.
  EXPECT_EQ(sendKitchen(*k.app, o, "Lan", false, k.now), 1);
  EXPECT_EQ(k.queued().size(), 2u);
  EXPECT_EQ(k.app->db.kds.size(), 3u);
}

TEST(KitchenReprint, PicksChooseLinesAndLowerQuantities) {
  struct Case {
    const char* what;
    std::map<std::string, double> picks;
    int count;
    std::vector<double> qtys;  // on the kitchen's ticket, in line order
  } cases[] = {
      {"no picks: everything sent", {}, 2, {3, 1}},
      {"a pick below what was sent", {{"17", 1}}, 1, {1}},
      {"a pick above what was sent", {{"17", 9}}, 1, {3}},
      {"picks at 0 and for unknown lines", {{"17", 0}, {"99", 2}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Kitchens k;
    Order& o = k.order({Kitchens::line(17, "Bò nướng", 3, 3), Kitchens::line(18, "Cơm chiên", 1, 1),
                        Kitchens::line(19, "Chưa gửi", 2, 0)});
    EXPECT_EQ(reprintKitchen(*k.app, o, c.picks, "Lan", k.now), c.count);
    // A reprint never changes what counts as sent.
    EXPECT_DOUBLE_EQ(o.lines[0].sent, 3);
    // The display queue stays empty because reprints go only to the print queue.
    EXPECT_TRUE(k.app->db.kds.empty());  // the display has these dishes already
    auto q = k.queued();
    if (c.qtys.empty()) {
      EXPECT_TRUE(q.empty());
      continue;
    }
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].title, "PHIẾU BẾP NƯỚNG (IN LẠI)");
    EXPECT_TRUE(q[0].reprint);
    ASSERT_EQ(q[0].lines.size(), c.qtys.size());
    for (size_t i = 0; i < c.qtys.size(); i++) EXPECT_DOUBLE_EQ(q[0].lines[i].qty, c.qtys[i]);
  }
}

// splitKitchen with split "qty" cuts each whole quantity from 2 to 50 into pieces of 1. Any other
// non-empty split value prints one piece per line. A ticket that ends up with one line comes back
// unchanged.
TEST(KitchenTicket, SplitPerLineOrPerPortion) {
  auto ticket = [](std::vector<std::pair<double, bool>> lines) {
    Ticket t;
    t.kind = "kitchen";
    t.station = "bep";
    for (auto [q, cancel] : lines) {
      TicketLine l;
      l.name = "Món";
      l.qty = q;
      l.cancel = cancel;
      t.lines.push_back(l);
    }
    return t;
  };
  struct Case {
    const char* what;
    std::string split, type;
    std::vector<std::pair<double, bool>> lines;
    std::vector<double> pieces;  // qty of each piece; one entry without parts: the ticket itself
  } cases[] = {
      {"four portions", "qty", "", {{4, false}}, {1, 1, 1, 1}},
      {"a fraction stays whole", "qty", "", {{2.5, false}}, {2.5}},
      {"more than 50 stays whole", "qty", "", {{60, false}}, {60}},
      {"a cancel line is never cut", "qty", "", {{3, true}}, {3}},
      {"fifty portions", "qty", "", {{50, false}}, std::vector<double>(50, 1)},
      {"fifty-one stays whole", "qty", "", {{51, false}}, {51}},
      {"portions and lines together", "qty", "", {{2, false}, {0.5, false}}, {1, 1, 0.5}},
      {"one ticket per line", "item", "", {{2, false}, {1, false}, {3, true}}, {2, 1, 3}},
      {"a single line is no piece", "item", "", {{2, false}}, {2}},
      {"no split", "", "", {{4, false}}, {4}},
      {"label printers print whole", "qty", "label", {{4, false}}, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Kitchens k;
    Kitchen kit = Kitchens::kitchen("bep", "Bếp");
    kit.split = c.split;
    kit.type = c.type;
    Ticket t = ticket(c.lines);
    auto out = splitKitchen(*k.app, kit, t);
    ASSERT_EQ(out.size(), c.pieces.size());
    for (size_t i = 0; i < out.size(); i++) {
      // A single result is the input ticket itself: part stays 0 and all its lines are kept.
      if (c.pieces.size() == 1) {
        EXPECT_EQ(out[i].part, 0);
        EXPECT_EQ(out[i].lines.size(), t.lines.size());
        continue;
      }
      ASSERT_EQ(out[i].lines.size(), 1u);
      EXPECT_DOUBLE_EQ(out[i].lines[0].qty, c.pieces[i]);
      // Pieces are numbered from 1 and each carries the total count in parts.
      EXPECT_EQ(out[i].part, static_cast<int64_t>(i + 1));
      EXPECT_EQ(out[i].parts, static_cast<int64_t>(c.pieces.size()));
    }
  }
  // A note change is never cut into portions either.
  Kitchens k;
  Kitchen kit = Kitchens::kitchen("bep", "Bếp");
  kit.split = "qty";
  Ticket t = ticket({{3, false}});
  // With edit set, the 3 portions are not cut, and the one remaining line means the ticket is
  // returned whole with parts 0.
  t.lines[0].edit = true;
  auto out = splitKitchen(*k.app, kit, t);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].lines[0].qty, 3);
  EXPECT_EQ(out[0].parts, 0);
}

TEST(BillTicket, LinesTotalsAndTheReservedNumber) {
  Kitchens k;
  auto& db = k.app->db;
  MenuItem* item = nullptr;
  for (auto& it : db.items)
    if (!it.timed) {
      item = &it;
      break;
    }
  ASSERT_NE(item, nullptr);
  item->unit = "đĩa";
  OrderLine a = Kitchens::line(7, "Bò nướng", 3, 3);
  a.itemId = item->id;
  a.discType = "pct";
  a.discValue = 10;
  OrderLine gone = Kitchens::line(8, "Món đã xóa", 0.5, 0);
  gone.itemId = 999999;
  Order& o = k.order({a, gone});
  o.guests = 4;
  o.customerId = 77;
  o.paid = List<Pay>(std::vector<Pay>{{"deposit", 100000, ""}});
  // Customers are kept as raw JSON here: findMember decodes each record and returns the one with
  // id 77, passing over id 76.
  db.customers.push_back(RawJSON{R"({"id":76,"name":"Khác","phone":"0900000000","points":1})"});
  db.customers.push_back(RawJSON{R"({"id":77,"name":"Chị Mai","phone":"0912345678","points":120})"});
  db.settings.vatPercent = 8;
  db.settings.servicePct = 5;
  // With a bank account, a "bill" ticket reserves the invoice number on the stored order. With
  // bankAuto on, it also starts the bank watch for the table.
  db.settings.bankAcc = "0123456789";
  db.settings.bankAuto.on = true;
  int reserved = 0, watched = 0;
  k.app->svc.orderPayCode = [&](App&, Order& ord, const Time&) {
    if (ord.invNo.empty()) {
      ord.invNo = "HD000042";
      ord.payCode = "HD000042";
      reserved++;
    }
    return ord.payCode;
  };
  k.app->svc.bankWatch = [&](App&, int64_t table, const Time&) {
    EXPECT_EQ(table, kTable1);
    watched++;
  };

  Ticket t = billTicket(*k.app, o, "bill", "Lan", k.now);
  EXPECT_EQ(t.title, "PHIẾU TẠM TÍNH");
  EXPECT_EQ(t.station, "bill");
  EXPECT_EQ(t.table, "Bàn 1");
  EXPECT_EQ(t.guests, 4);
  EXPECT_EQ(t.openedAt, o.openedAt);
  EXPECT_TRUE(t.time.isZero());  // set when queued
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0].unit, "đĩa");
  // 3 × 50000 = 150000, and 10% of it is the 15000 discount.
  EXPECT_EQ(t.lines[0].amount, 150000);
  EXPECT_EQ(t.lines[0].disc, 15000);
  EXPECT_DOUBLE_EQ(t.lines[0].discPct, 10);
  EXPECT_EQ(t.lines[0].size, "");  // sizes stay off a bill
  EXPECT_EQ(t.lines[1].unit, "");
  // 0.5 × 50000 = 25000, rounded from the double product.
  EXPECT_EQ(t.lines[1].amount, 25000);
  // The totals are computed at the same `now` as the bill, so they must match field for field.
  Totals tot = orderTotals(*k.app, o, k.now);
  EXPECT_EQ(t.subtotal, tot.subtotal);
  EXPECT_EQ(t.discount, tot.discount);
  EXPECT_EQ(t.total, tot.total);
  EXPECT_DOUBLE_EQ(t.vatPct, 8);
  EXPECT_DOUBLE_EQ(t.servicePct, 5);
  ASSERT_EQ(t.pays.size(), 1u);
  EXPECT_EQ(t.invoiceNo, "HD000042");
  EXPECT_EQ(t.payCode, "HD000042");
  EXPECT_EQ(t.cust, "Chị Mai - 0912345678");
  EXPECT_EQ(t.ptsLeft, 120);

  // Printed again: the same number, reserved only once.
  Ticket again = billTicket(*k.app, o, "bill", "Lan", k.now);
  EXPECT_EQ(again.invoiceNo, "HD000042");
  EXPECT_EQ(reserved, 1);
  // The number is already set, so no second reservation is made, but the bank watch starts on
  // every bill printed.
  EXPECT_EQ(watched, 2);

  // Without a bank account nothing is reserved; a customer who is gone shows nothing.
  db.settings.bankAcc.clear();
  db.customers.clear();
  o.invNo.clear();
  Ticket plain = billTicket(*k.app, o, "bill", "Lan", k.now);
  EXPECT_EQ(plain.invoiceNo, "");
  EXPECT_EQ(plain.cust, "");
  EXPECT_EQ(reserved, 1);
}

TEST(BillTicket, TimedLinesAsTheTimeRulesPriceThem) {
  Kitchens k;
  // A timed line with no stations whose start lies 150 minutes before `now`.
  OrderLine room = Kitchens::line(7, "Phòng VIP", 2.5, 0, {});
  room.timed = true;
  room.room = true;
  room.price = 120000;
  room.start = k.now.addMinutes(-150);
  room.itemId = k.app->db.items.empty() ? 0 : k.app->db.items[0].id;
  Order& o = k.order({room});
  Ticket t = billTicket(*k.app, o, "bill", "Lan", k.now);
  ASSERT_EQ(t.lines.size(), 1u);
  // The bill shows what the receipt of the same moment will: billed hours, hourly price,
  // charge, label and the segments worth printing.
  TimedCalc tc = calcTimed(*k.app, o.lines[0], k.now);
  const TicketLine& l = t.lines[0];
  EXPECT_DOUBLE_EQ(l.qty, tc.hours);
  EXPECT_EQ(l.price, tc.price);
  EXPECT_EQ(l.amount, tc.amount);
  EXPECT_EQ(l.timeInfo, tc.info);
  // The segment lists are compared through their compact JSON form.
  EXPECT_EQ(json::encodeCompact(l.segs), json::encodeCompact(billSegs(tc)));
  // The menu unit is only looked up for untimed lines.
  EXPECT_EQ(l.unit, "");  // no sales unit on a time charge
  EXPECT_EQ(l.name, "Phòng VIP");
}

// Amounts, names and lines come from the stored invoice. Only the VAT and service percentages are
// read from today's settings.
TEST(ReceiptTicket, FromTheInvoiceWithTodaysPercentages) {
  Kitchens k;
  k.app->db.settings.vatPercent = 10;
  Invoice inv;
  inv.no = "HD000007";
  inv.tableName = "Bàn 2";
  inv.cashier = "Thu ngân Hoa";
  inv.paidAt = k.now.addMinutes(-5);
  inv.total = 330000;
  inv.customerId = 5;
  inv.customerName = "Anh Tú";
  inv.customerPhone = "0987654321";
  inv.pointsEarned = 33;
  InvoiceLine l;
  l.unit = "ly";
  l.name = "Cà phê";
  l.qty = 2;
  l.price = 25000;
  l.amount = 50000;
  l.disc = 5000;
  inv.lines.push_back(l);
  Ticket t = invoiceTicket(*k.app, inv, true);
  EXPECT_EQ(t.kind, "receipt");
  EXPECT_EQ(t.title, "HÓA ĐƠN THANH TOÁN");
  EXPECT_TRUE(t.reprint);
  EXPECT_EQ(t.time, inv.paidAt);
  EXPECT_EQ(t.staff, "Thu ngân Hoa");
  EXPECT_DOUBLE_EQ(t.vatPct, 10);
  EXPECT_EQ(t.cust, "Anh Tú - 0987654321");
  // The customer's name and phone come from the invoice itself, so they still print although
  // findMember finds no record.
  EXPECT_EQ(t.ptsLeft, 0);  // the customer is no longer in the shop's list
  EXPECT_EQ(t.ptsEarned, 33);
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0].unit, "ly");
  EXPECT_EQ(t.lines[0].disc, 5000);
  // invoiceTicket copies vatLines only when the invoice has some; otherwise the field keeps its
  // default, which encodes as null.
  EXPECT_NE(json::encodeCompact(t).find("\"vatLines\":null"), std::string::npos);  // none on this invoice
}

}  // namespace
}  // namespace brovi
