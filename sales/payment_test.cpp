// Checkout: the tender rules, full and split payments, invoices, stock, voids and reprints.
#include "sales/payment.h"

#include <gtest/gtest.h>

#include <limits>

#include "sales/money.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// Wraps a brace list of tenders in the List type that orders and actions hold, so each row can
// spell its tenders inline.
List<Pay> pays(std::vector<Pay> v) { return List<Pay>(std::move(v)); }

// Each row gives buildPays a bill with its advance payments and customer, and an action with its
// tenders, or a single method and received sum when it sends none. The row then checks the tenders
// settled, the money received and the change, or else the refusal thrown.
TEST(BuildPays, TenderRules) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Customer 77 is the only one on file, so the debt row with 77 passes and the row with 5 is
    // refused like a table without a member.
    s.db().customers.push_back(RawJSON{R"({"id":77,"name":"Chị Mai","phone":"0901234567"})"});
  }
  // Two tenders of this size sum past the int64 range. In the last two rows the total stops there,
  // so the transfers still exceed the bill and the cash row gets received kMax and change kMax
  // less 185000.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    // The amount this payment has to cover.
    int64_t due;
    // False marks a split: the rows show it ignores the bill's advance payments and takes deposit
    // only up to depositHeld, so 60000 of 200000 passes while 250000 is refused.
    bool full;
    // In the deposit-and-cash row, the 100000 advance covers part of 185000 and the 100000
    // received becomes cash 85000, giving received 200000 and change 15000. A deposit of 200000
    // alone keeps its full value and leaves 15000 as change.
    List<Pay> prepaid;     // the bill's advance payments
    List<Pay> sent;        // the action's pays
    std::string method;    // without pays
    int64_t received;      // without pays
    int64_t customer;
    int64_t depositHeld;   // deposits of the order not yet counted
    std::string want;      // tenders, or "!" and the refusal
    // These are read only when the row expects tenders. In the methods row, transfers of 50000,
    // 50000 and 0 give transfer 100000 with ref b, because the zero one is dropped. Cash 60000 is
    // cut to 50000, received sums to 160000 and change is 10000.
    int64_t wantReceived, wantChange;
  } cases[] = {
      {"cash handed over", 185000, true, {}, {}, "", 200000, 0, 0, "cash 185000", 200000, 15000},
      {"cash short", 185000, true, {}, {}, "cash", 100000, 0, 0, "!Tiền khách đưa chưa đủ", 0, 0},
      {"one transfer tender", 185000, true, {}, {}, "transfer", 500000, 0, 0, "transfer 185000", 185000, 0},
      {"tenders short", 185000, true, {}, pays({{"transfer", 100000, ""}, {"cash", 50000, ""}}), "", 0, 0, 0,
       "!Chưa đủ tiền: còn thiếu 35.000", 0, 0},
      {"transfer above the bill", 185000, true, {}, pays({{"transfer", 200000, ""}}), "", 0, 0, 0,
       "!Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán", 0, 0},
      {"a deposit above the bill", 185000, true, pays({{"deposit", 200000, "9"}}), {}, "", 0, 0, 0,
       "deposit 200000 #9", 200000, 15000},
      {"a deposit's excess with cash", 185000, true, pays({{"deposit", 200000, "9"}}), pays({{"cash", 10000, ""}}), "",
       0, 0, 0, "!Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán", 0, 0},
      {"a deposit and the rest in cash", 185000, true, pays({{"deposit", 100000, "9"}}), {}, "", 100000, 0, 0,
       "deposit 100000 #9, cash 85000", 200000, 15000},
      {"a bill of 0", 0, true, {}, {}, "", 0, 0, 0, "cash 0", 0, 0},
      {"two cash tenders", 150000, true, {}, pays({{"cash", 100000, ""}, {"cash", 100000, ""}}), "", 0, 0, 0,
       "cash 150000", 200000, 50000},
      {"methods in first order, the last ref", 150000, true, {},
       pays({{"transfer", 50000, "a"}, {"cash", 60000, ""}, {"transfer", 50000, "b"}, {"transfer", 0, "c"}}), "", 0,
       0, 0, "transfer 100000 #b, cash 50000", 160000, 10000},
      {"debt needs a member", 100000, true, {}, pays({{"debt", 100000, ""}}), "", 0, 0, 0,
       "!Ghi nợ cần chọn khách hàng (SĐT) cho bàn", 0, 0},
      {"debt of an unknown member", 100000, true, {}, pays({{"debt", 100000, ""}}), "", 0, 5, 0,
       "!Ghi nợ cần chọn khách hàng (SĐT) cho bàn", 0, 0},
      {"debt of a member", 100000, true, {}, pays({{"debt", 100000, ""}}), "", 0, 77, 0, "debt 100000", 100000, 0},
      {"a debt of 0 is ignored", 100000, true, {}, pays({{"debt", 0, ""}, {"cash", 100000, ""}}), "", 0, 0, 0,
       "cash 100000", 100000, 0},
      {"unknown tender", 100000, true, {}, pays({{"vang", 100000, ""}}), "", 0, 0, 0,
       "!Hình thức thanh toán không hợp lệ", 0, 0},
      {"negative amount", 100000, true, {}, pays({{"cash", -1, ""}}), "", 0, 0, 0, "!Số tiền không hợp lệ", 0, 0},
      // A deposit is money the bill holds, not a figure the till sends.
      {"a deposit the bill never got", 185000, true, {}, pays({{"deposit", 10000000, ""}}), "", 0, 0, 0,
       "!Số tiền không hợp lệ", 0, 0},
      {"the deposit counted twice", 185000, true, pays({{"deposit", 100000, "9"}}),
       pays({{"deposit", 100000, ""}, {"cash", 0, ""}}), "", 0, 0, 0, "!Số tiền không hợp lệ", 0,
       0},
      {"one deposit tender without one", 185000, true, {}, {}, "deposit", 0, 0, 0,
       "!Số tiền không hợp lệ", 0, 0},
      {"a split uses part of the deposit", 100000, false, {}, pays({{"deposit", 60000, ""}, {"cash", 40000, ""}}), "",
       0, 0, 200000, "deposit 60000, cash 40000", 100000, 0},
      {"a split asks more deposit than the bill holds", 300000, false, {}, pays({{"deposit", 250000, ""}}), "", 0,
       0, 200000, "!Số tiền không hợp lệ", 0, 0},
      {"a split ignores the advance payments", 100000, false, pays({{"deposit", 200000, "9"}}), {}, "", 0, 0, 0,
       "cash 100000", 100000, 0},
      // Sums stop at the int64 range instead of wrapping round to a small figure.
      {"sums that would wrap", 185000, true, {}, pays({{"transfer", kMax, ""}, {"transfer", kMax, ""}}), "", 0, 0, 0,
       "!Tổng chuyển khoản / thẻ / nợ vượt quá số tiền cần thanh toán", 0, 0},
      {"cash that would wrap", 185000, true, {}, pays({{"cash", kMax, ""}, {"cash", kMax, ""}}), "", 0, 0, 0,
       "cash 185000", kMax, kMax - 185000},
  };
  // Each row gets a fresh order, so advance payments and customers never carry over between rows;
  // the shop and its customer list are shared.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Order bill;
    bill.paid = c.prepaid;
    bill.customerId = c.customer;
    Action a = act("order.pay", kTable1);
    a.pays = c.sent;
    a.method = c.method;
    a.received = c.received;
    // buildPays runs with the shop's mutex held, the same lock every direct data access in these
    // tests takes. The lock is released at the end of each row.
    std::lock_guard<std::mutex> g(s.app->mu);
    try {
      PayOutcome out = buildPays(*s.app, bill, c.due, c.full, a, c.depositHeld);
      EXPECT_EQ(paysText(out.pays), c.want);
      EXPECT_EQ(out.received, c.wantReceived);
      EXPECT_EQ(out.change, c.wantChange);
    } catch (const Refusal& r) {
      // The refusal is matched with the ! put back, so an accepting row that throws, or a refusing
      // row that returns tenders, fails on the text.
      EXPECT_EQ(std::string("!") + r.what(), c.want);
    }
  }
}

// An order on table 1: 3 Bò lúc lắc and 2 Coca Cola, sent to the kitchen (475,000).
void twoLines(Shop& s) {
  // Index 0 of the order is the beef and index 1 the cocas, and the later tests pick lines by
  // these indexes. The beef is 3 × 145000 = 435000 and the two cocas are 40000.
  s.run(add(kTable1, kBoLucLac, 3));
  s.run(add(kTable1, kCoca, 2));
  // Sending marks the lines as sent; the split test checks that the beef left behind keeps its
  // sent count.
  s.send(kTable1);
}

// Builds a pay action with no tenders and no method, only received. The full payments below accept
// the default 0, while a nonzero sum under the bill, such as 1 or 100, is refused as short.
Action payCash(int64_t table, int64_t received = 0) {
  Action a = act("order.pay", table);
  a.received = received;
  return a;
}

TEST(OrderPay, FullPaymentMakesTheInvoiceTakesStockAndFreesTheTable) {
  Shop s;
  User cashier = s.user("lan", "cashier");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Prefix HD with six digits makes the first number HD000001.
    s.db().settings.invoicePrefix = "HD";
    s.db().settings.invoiceDigits = 6;
    // Booking 51 is linked to the order below and must turn done; booking 52 is not linked and
    // stays seated.
    s.db().bookings.push_back(RawJSON{R"({"id":51,"status":"seated","name":"Anh Tú"})"});
    s.db().bookings.push_back(RawJSON{R"({"id":52,"status":"seated"})"});
    // Of these three requests only the finished call on table 3 is expected to go.
    s.db().guestReqs.push_back(RawJSON{R"({"kind":"order","tableId":3,"status":"wait"})"});
    s.db().guestReqs.push_back(RawJSON{R"({"kind":"call","tableId":3,"status":"done"})"});
    s.db().guestReqs.push_back(RawJSON{R"({"kind":"call","tableId":4,"status":"done"})"});
    // The table's guest session must be cleared once the bill is paid.
    s.db().findTable(kTable1)->guestSess = "g123";
  }
  Action open = act("order.open", kTable1);
  open.guests = 3;
  s.run(open);
  twoLines(s);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // The booking is linked straight on the open order, after the lines exist and with the lock
    // held.
    s.order(kTable1)->bookingId = 51;
  }
  Action pay = payCash(kTable1, 500000);
  // Printing on paper 80 asks for a receipt job, which must not be marked as a reprint.
  pay.print = true;
  pay.paper = "80";
  std::string result = s.run(cashier, pay);
  // A result starting with ! is a refusal; on success the result is the invoice encoded as compact
  // JSON.
  ASSERT_NE(result[0], '!') << result;
  ASSERT_EQ(s.db().invoices.size(), 1u);
  const Invoice& inv = *s.db().invoices[0];
  EXPECT_EQ(result, json::encodeCompact(inv));
  EXPECT_EQ(inv.no, "HD000001");
  EXPECT_EQ(inv.tableName, "Bàn 1");
  EXPECT_EQ(inv.areaName, "Tầng 1");
  EXPECT_EQ(inv.subtotal, 475000);
  EXPECT_EQ(inv.total, 475000);
  EXPECT_EQ(inv.method, "cash");
  EXPECT_EQ(paysText(inv.pays), "cash 475000");
  EXPECT_EQ(inv.received, 500000);
  // Change is the 500000 received less the 475000 total.
  EXPECT_EQ(inv.change, 25000);
  EXPECT_EQ(inv.cashier, cashier.name);
  EXPECT_EQ(inv.paidAt, s.fixed);
  EXPECT_EQ(inv.guests, 3);
  EXPECT_FALSE(inv.split);
  ASSERT_EQ(inv.lines.size(), 2u);
  const InvoiceLine& beef = inv.lines[0];
  EXPECT_EQ(beef.name, "Bò lúc lắc");
  EXPECT_EQ(beef.unit, "đĩa");
  EXPECT_EQ(beef.catName, "Món chính");
  EXPECT_EQ(beef.amount, 435000);
  EXPECT_EQ(beef.cost, 50000);  // 0.2 kg at 250,000
  EXPECT_EQ(inv.lines[1].cost, 8000);

  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.db().findTable(kTable1)->guestSess, "");
  EXPECT_EQ(s.db().bookings[0].text, R"({"id":51,"status":"done","name":"Anh Tú"})");
  EXPECT_EQ(s.db().bookings[1].text, R"({"id":52,"status":"seated"})");
  ASSERT_EQ(s.db().guestReqs.size(), 2u);  // the waiting order and the other table's call stay
  // Three portions at 0.2 kg take 0.6 kg of beef from the 10 on hand. The first stock move records
  // this as -0.6 at the price 250000, noted with the invoice number and the dish.
  EXPECT_DOUBLE_EQ(s.db().findIng(kBeef)->stock, 10 - 0.6);
  ASSERT_EQ(s.db().stockMoves.size(), 2u);
  const StockMove& m = *s.db().stockMoves[0];
  EXPECT_EQ(m.type, "ban");
  EXPECT_DOUBLE_EQ(m.qty, -0.6);
  EXPECT_EQ(m.note, "HD000001 - Bò lúc lắc");
  EXPECT_EQ(m.price, 250000);
  EXPECT_EQ(m.user, cashier.name);
  const Ticket& receipt = s.db().printJobs.back().ticket;
  EXPECT_EQ(receipt.kind, "receipt");
  EXPECT_EQ(receipt.paper, "80");
  EXPECT_FALSE(receipt.reprint);
}

TEST(OrderPay, RefusalsLeaveTheBillOpenAndTakeNoNumber) {
  Shop s;
  twoLines(s);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // With shiftOff false, a payment needs an open cashier shift on its till.
    s.db().settings.shiftOff = false;
  }
  // Builds a cash payment sent from till dt-quay1, the only till the stub below gives a shift.
  auto onTill = [](int64_t table, int64_t received) {
    Action a = payCash(table, received);
    a.till = "dt-quay1";
    return a;
  };
  const std::string noShift = "!Chưa mở ca thu ngân trên máy này. Bấm \"Mở ca\" (nhập tiền đầu ca) rồi thanh toán";
  EXPECT_EQ(s.run(onTill(kTable1, 0)), noShift);
  // The stub returns shift 88 only for dt-quay1 and 0 otherwise, so a payment with no till is
  // still refused for the missing shift.
  s.app->svc.openShiftFor = [](App&, int64_t, const std::string& till) -> int64_t { return till == "dt-quay1" ? 88 : 0; };
  EXPECT_EQ(s.run(payCash(kTable1)), noShift);  // no till, no shift
  // The shift check passes here, so the short cash is what gets refused.
  EXPECT_EQ(s.run(onTill(kTable1, 100)), "!Tiền khách đưa chưa đủ");
  EXPECT_EQ(s.run(onTill(kTable2, 0)), "!Bàn chưa có món");
  // After four refusals the order is still open, no invoice exists and invoiceSeq is still 0, so a
  // refusal takes no invoice number.
  ASSERT_NE(s.order(kTable1), nullptr);
  EXPECT_EQ(s.db().invoices.size(), 0u);
  EXPECT_EQ(s.db().invoiceSeq, 0);

  std::string ok = s.run(onTill(kTable1, 500000));
  ASSERT_NE(ok[0], '!') << ok;
  // The invoice carries the shift the stub returned.
  EXPECT_EQ(s.db().invoices.back()->shiftId, 88);

  // An order whose lines were all taken back is cleared at the payment.
  s.run(add(kTable2, kCoca));
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // With its only line at quantity 0 the order has nothing to pay; the payment is refused and
    // the empty order is removed.
    s.order(kTable2)->lines[0].qty = 0;
  }
  EXPECT_EQ(s.run(onTill(kTable2, 0)), "!Bàn không còn món");
  EXPECT_EQ(s.order(kTable2), nullptr);
}

TEST(OrderPay, SplitPaysPartAndTheRestStaysOnTheBill) {
  Shop s;
  twoLines(s);
  // An amount discount of 5000 on the coca line, which a split shares out in proportion to the
  // quantity taken.
  Action disc = act("order.linedisc", kTable1);
  disc.discountType = "amt";
  disc.discountValue = 5000;
  disc.lineId = s.line(kTable1, 1).id;  // on the two cocas
  s.run(disc);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    Order* o = s.order(kTable1);
    // Sets a reserved invoice number and a 100000 deposit under ref 51; billTotal is expected to
    // be 0 once a part is paid.
    o->billTotal = 470000;
    o->invNo = "HD000777";
    o->paid = pays({{"deposit", 100000, "51"}});
  }
  const int64_t beef = s.line(kTable1, 0).id, coca = s.line(kTable1, 1).id;
  // Builds a split pay action that maps a line id, as decimal text, to a quantity.
  auto split = [&](std::map<std::string, double> m) {
    Action a = payCash(kTable1);
    a.split = std::move(m);
    return a;
  };
  // An unknown line id and a zero quantity select nothing, so the split is refused.
  EXPECT_EQ(s.run(split({{"999", 1}, {std::to_string(beef), 0}})), "!Chọn món cần tách");
  // Two beefs and one coca come to 290000 + 20000 less half of the 5000 discount, 307500. That is
  // covered by 40000 of deposit and 267500 of the 270000 cash, so received is 310000 and change
  // 2500.
  Action part = split({{std::to_string(beef), 2}, {std::to_string(coca), 1}});
  part.pays = pays({{"deposit", 40000, ""}, {"cash", 270000, ""}});
  std::string r = s.run(part);
  ASSERT_NE(r[0], '!') << r;
  // A copy, so its fields stay readable after the second payment adds another invoice.
  const Invoice first = *s.db().invoices.back();
  EXPECT_TRUE(first.split);
  EXPECT_EQ(first.guests, 0);
  EXPECT_NE(first.no, "HD000777");  // a part takes a number of its own
  ASSERT_EQ(first.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(first.lines[0].qty, 2);
  EXPECT_EQ(first.lines[1].disc, 2500);  // half the cocas carry half their discount
  EXPECT_EQ(first.total, 290000 + 20000 - 2500);
  EXPECT_EQ(paysText(first.pays), "deposit 40000, cash 267500");
  EXPECT_EQ(first.received, 310000);
  EXPECT_EQ(first.change, 2500);

  const Order* rest = s.order(kTable1);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->billTotal, 0);
  // Left on the bill are one beef still counted as sent and one coca carrying the other 2500 of
  // discount. Using 40000 of the deposit leaves 60000 under ref 51.
  EXPECT_DOUBLE_EQ(rest->lines[0].qty, 1);
  EXPECT_DOUBLE_EQ(rest->lines[0].sent, 1);
  EXPECT_DOUBLE_EQ(rest->lines[1].qty, 1);
  EXPECT_DOUBLE_EQ(rest->lines[1].discValue, 2500);
  EXPECT_EQ(paysText(rest->paid), "deposit 60000 #51");  // what the part used is gone from the bill

  // Choosing everything that is left is the full payment: it uses the reserved number.
  r = s.run(split({{std::to_string(beef), 1}, {std::to_string(coca), 5}}));
  // Five cocas are asked for where one is left. The expectations show the whole remaining line
  // taken: 162500, paid by the remaining 60000 deposit and 102500 in cash.
  ASSERT_NE(r[0], '!') << r;
  const Invoice& last = *s.db().invoices.back();
  EXPECT_FALSE(last.split);
  EXPECT_EQ(last.no, "HD000777");
  EXPECT_EQ(last.lines[1].disc, 2500);
  EXPECT_EQ(last.total, 145000 + 20000 - 2500);
  EXPECT_EQ(paysText(last.pays), "deposit 60000 #51, cash 102500");
  EXPECT_EQ(s.order(kTable1), nullptr);
  // Both parts together give the discount once.
  EXPECT_EQ(first.discount + last.discount, 5000);
}

TEST(OrderPay, ASplitOfAlmostAWholeLinePaysTheLine) {
  // Quantities from the till's number pad can land a hair below what the line holds; the part
  // then pays the whole line rather than leaving an unpayable sliver on the table.
  struct Case {
    const char* what;
    double beef, coca;
    // True when every line is chosen almost whole: nothing stays, the invoice is not a split and
    // the table is freed.
    bool tableFree;
  } cases[] = {{"one line almost whole", 2.99995, 0, false}, {"every line almost whole", 2.99995, 1.99995, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shop s;
    twoLines(s);
    const int64_t beef = s.line(kTable1, 0).id, coca = s.line(kTable1, 1).id;
    Action a = payCash(kTable1);
    a.split = {{std::to_string(beef), c.beef}, {std::to_string(coca), c.coca}};
    std::string r = s.run(a);
    ASSERT_NE(r[0], '!') << r;
    const Invoice& inv = *s.db().invoices.back();
    EXPECT_DOUBLE_EQ(inv.lines[0].qty, 3);
    EXPECT_EQ(inv.lines[0].amount, 3 * 145000);
    EXPECT_EQ(inv.split, !c.tableFree);
    const Order* rest = s.order(kTable1);
    EXPECT_EQ(rest == nullptr, c.tableFree);
    // With only the beef taken, the coca line alone stays open, under its own id.
    if (rest) {
      ASSERT_EQ(rest->lines.size(), 1u);
      EXPECT_EQ(rest->lines[0].id, coca);
    }
  }
}

TEST(OrderPay, TimedLinesAreNotSplit) {
  Shop s;
  s.run(add(kTable1, kCoca));
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // A timed room line that started 90 minutes before the fixed test clock, pushed straight onto
    // the order.
    OrderLine t;
    t.id = s.db().newID();
    t.itemId = kLau;
    t.name = "Giờ hát";
    t.price = 120000;
    t.qty = 1;
    t.sent = 1;
    t.timed = true;
    t.room = true;
    t.start = s.fixed.addMinutes(-90);
    s.order(kTable1)->lines.push_back(t);
  }
  Action a = payCash(kTable1);
  // Index 1 is the timed line, and choosing it for a split is refused.
  a.split = {{std::to_string(s.line(kTable1, 1).id), 1}};
  EXPECT_EQ(s.run(a), "!Tiền giờ không tách được: thanh toán phần còn lại của bàn");
  // A refused full payment leaves the room's clock stopped at the attempt.
  EXPECT_EQ(s.run(payCash(kTable1, 1)), "!Tiền khách đưa chưa đủ");
  EXPECT_EQ(s.line(kTable1, 1).end, s.fixed);
  // With the default received of 0 the full payment goes through, and the invoice holds both
  // lines.
  std::string r = s.run(payCash(kTable1));
  ASSERT_NE(r[0], '!') << r;
  const Invoice& inv = *s.db().invoices.back();
  ASSERT_EQ(inv.lines.size(), 2u);
  // The room line takes its item's category name and carries no cost.
  EXPECT_EQ(inv.lines[1].catName, "Món chính");
  EXPECT_TRUE(inv.lines[1].room);
  EXPECT_FALSE(inv.lines[1].cost.has_value());
}

TEST(InvoiceVoid, StockComesBackOnceAndReprints) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Gives the coffee a recipe of 0.02 of ingredient kBeef + 1 per unit, so two cups take 0.04.
    s.db().findItem(kCaPhe)->recipe = List<RecipeLine>(std::vector<RecipeLine>{{kBeef + 1, 0.02}});
  }
  s.run(add(kTable1, kCaPhe, 2, "", "M"));
  std::string r = s.run(payCash(kTable1));
  ASSERT_NE(r[0], '!') << r;
  const int64_t id = s.db().invoices.back().key().id;
  // Stock after the sale, so the void can be checked to add back exactly 0.04.
  const double rice = s.db().findIng(kBeef + 1)->stock;
  Action v = act("invoice.void");
  v.id = id;
  v.note = "Nhầm bàn";
  // A void returns an empty string, and voiding again is refused, so stock comes back only once.
  EXPECT_EQ(s.run(v), "");
  EXPECT_EQ(s.run(v), "!Hóa đơn đã hủy trước đó");
  v.id = 999;
  EXPECT_EQ(s.run(v), "!Không tìm thấy hóa đơn");
  const Invoice& inv = *s.db().invoices.back();
  EXPECT_TRUE(inv.isVoid);
  EXPECT_EQ(inv.voidBy, s.admin.name);
  EXPECT_EQ(inv.voidNote, "Nhầm bàn");
  EXPECT_DOUBLE_EQ(s.db().findIng(kBeef + 1)->stock, rice + 0.04);
  const StockMove& back = *s.db().stockMoves.back();
  EXPECT_EQ(back.type, "hoan");
  EXPECT_DOUBLE_EQ(back.qty, 0.04);
  EXPECT_EQ(back.note, "Hủy " + inv.no);

  // Reprinting works on the voided invoice; the job is flagged as a reprint and uses the paper
  // asked for.
  Action again = act("invoice.reprint");
  again.id = id;
  again.paper = "A4";
  EXPECT_EQ(s.run(again), "");  // void invoices print too
  const Ticket& t = s.db().printJobs.back().ticket;
  EXPECT_TRUE(t.reprint);
  EXPECT_EQ(t.paper, "A4");
  again.id = 999;
  EXPECT_EQ(s.run(again), "!Không tìm thấy hóa đơn");
}

}  // namespace
}  // namespace brovi::testing
