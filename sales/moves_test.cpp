// Moving a table, merging two parties, moving items and discounts.
#include <gtest/gtest.h>

#include "core/audit.h"
#include "sales/money.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// Builds an action of the given type whose source is the table from and whose target is the table
// to, the form every move and merge below takes.
Action move(const std::string& type, int64_t from, int64_t to) {
  Action a = act(type, from);
  a.toTableId = to;
  return a;
}

// A moveItems action whose data is a JSON object from a line id, written as text, to the quantity
// to move, as in {"123":2}.
Action moveItems(int64_t from, int64_t to, const std::string& data) {
  Action a = move("order.moveItems", from, to);
  a.data = RawJSON{data};
  return a;
}

// A running timed line billing the table itself, as a timed table's stay has.
OrderLine roomLine(Shop& s, const std::string& name) {
  OrderLine l;
  // A fresh id from the shop's database, so the line never collides with lines the operations
  // create.
  l.id = s.db().newID();
  l.name = name;
  l.price = 60000;
  l.qty = 1;
  // Counted as already sent and given no stations, so no kitchen ticket is ever owed for it.
  l.sent = 1;
  l.timed = true;
  l.room = true;
  // Started 45 minutes before the fixed clock, so it has run for a while by the time a merge stops
  // it.
  l.start = s.fixed.addMinutes(-45);
  l.stations.setEmpty();
  return l;
}

// Each refusal comes back as its sentence prefixed with "!"; the cases cover an empty source, the
// same table as target, an unknown table, an occupied target for a plain move, and the same checks
// for moveItems.
TEST(OrderMove, RefusalsAndAFreeTarget) {
  Shop s;
  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable2, kTraDa));
  struct Case {
    Action action;
    std::string want;
  } cases[] = {
      {move("order.move", kTable3, kTable1), "!Bàn nguồn chưa có món"},
      {move("order.move", kTable1, kTable1), "!Bàn đích không hợp lệ"},
      {move("order.merge", kTable1, 999), "!Bàn đích không hợp lệ"},
      {move("order.move", kTable1, kTable2), "!Bàn đích đang có khách, hãy dùng Gộp bàn"},
      {moveItems(kTable1, kTable1, "{}"), "!Chọn bàn cần chuyển món tới"},
      {moveItems(kTable3, kTable1, "{}"), "!Bàn nguồn chưa có món"},
  };
  // All cases run against one shop, so each one relies on the earlier ones having changed nothing.
  for (auto& c : cases) EXPECT_EQ(s.run(c.action), c.want) << c.action.type;
  // A refused move changes nothing.
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).qty, 2);
  // Table two still holds only its own line, so nothing crossed over.
  EXPECT_EQ(s.order(kTable2)->lines.size(), 1u);

  // A merge onto a free table is a move; the bill keeps everything it held.
  {
    // The test edits the shop's data directly and holds the app's mutex while it does.
    std::lock_guard<std::mutex> g(s.app->mu);
    Order* o = s.order(kTable1);
    // A deposit and an invoice number are put on the source; the merge onto the free garden table
    // must carry both.
    o->paid = List<Pay>(std::vector<Pay>{{"deposit", 100000, "7"}});
    o->invNo = "HD000042";
  }
  EXPECT_EQ(s.run(move("order.merge", kTable1, kGarden1)), "");
  // The source's order is removed, not left behind empty.
  EXPECT_EQ(s.order(kTable1), nullptr);
  ASSERT_NE(s.order(kGarden1), nullptr);
  EXPECT_EQ(s.order(kGarden1)->invNo, "HD000042");
  EXPECT_EQ(s.order(kGarden1)->paid.size(), 1u);

  // Repricing at the target's area price list.
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    PriceList pl;
    pl.id = "pl1";
    pl.name = "Giá sân vườn";
    pl.prices["38"] = 25000;
    s.db().settings.priceLists = List<PriceList>(std::vector<PriceList>{pl});
    // Only the area of table three gets the price list, so only a move into that area with reprice
    // set changes a price.
    s.db().findArea(s.db().findTable(kTable3)->areaId)->priceList = "pl1";
  }
  Action reprice = move("order.move", kGarden1, kTable3);
  // With reprice set, the moved first line takes the 25,000 the list holds.
  reprice.reprice = true;
  EXPECT_EQ(s.run(reprice), "");
  EXPECT_EQ(s.line(kTable3, 0).price, 25000);
}

TEST(OrderMerge, PartiesJoinAndMoneyAlreadyReceivedGoesWithThem) {
  Shop s;
  // Table one's party opens 30 minutes before the fixed clock with 2 guests; table two's opens now
  // with 3.
  Action openA = act("order.open", kTable1);
  openA.guests = 2;
  openA.start = s.fixed.addMinutes(-30);
  Action openB = act("order.open", kTable2);
  openB.guests = 3;
  s.run(openA);
  s.run(openB);
  s.run(add(kTable2, kTraDa));
  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable1, kBoLucLac));
  {
    // The joining bill carries a deposit, a bank receipt with its reference, a booking and a
    // member; the target has its own bank receipt of 10,000.
    std::lock_guard<std::mutex> g(s.app->mu);
    Order* a = s.order(kTable1);
    a->paid = List<Pay>(std::vector<Pay>{{"deposit", 200000, "51"}});
    a->bankIn = 50000;
    a->bankRefs = List<std::string>(std::vector<std::string>{"tx-9"});
    a->bookingId = 51;
    a->customerId = 77;
    s.order(kTable2)->bankIn = 10000;
  }
  // Table one's party joins table two.
  EXPECT_EQ(s.run(move("order.merge", kTable1, kTable2)), "");
  EXPECT_EQ(s.order(kTable1), nullptr);
  const Order* b = s.order(kTable2);
  ASSERT_NE(b, nullptr);
  // Guests add up: 2 + 3.
  EXPECT_EQ(b->guests, 5);
  // The joined bill keeps the opening time of table one's party, 30 minutes before the fixed
  // clock.
  EXPECT_EQ(b->openedAt, s.fixed.addMinutes(-30));
  // The target's own line comes first, then the joiner's Coca and beef lines in the order they
  // were added.
  ASSERT_EQ(b->lines.size(), 3u);
  EXPECT_EQ(b->lines[0].name, "Trà đá");
  EXPECT_EQ(b->lines[1].name, "Coca Cola");
  EXPECT_EQ(paysText(b->paid), "deposit 200000 #51");
  // Bank receipts add up: 50,000 + 10,000.
  EXPECT_EQ(b->bankIn, 60000);
  EXPECT_EQ(b->bankRefs, List<std::string>(std::vector<std::string>{"tx-9"}));
  EXPECT_EQ(b->bookingId, 51);
  EXPECT_EQ(b->customerId, 0);  // the member stays with the bill it was chosen for

  // The joined bill's payment counts the deposit.
  Action pay = act("order.pay", kTable2);
  // Paying with no amount given; a result starting with "!" would be a refusal.
  std::string inv = s.run(pay);
  ASSERT_NE(inv[0], '!') << inv;
  const Invoice& paid = *s.db().invoices.back();
  // Trà đá at 5,000, two Coca at 20,000 and one beef at 145,000 make 190,000.
  EXPECT_EQ(paid.total, 5000 + 40000 + 145000);
  EXPECT_EQ(paysText(paid.pays), "deposit 200000 #51");
  // The 200,000 deposit against the 190,000 bill leaves 10,000 change.
  EXPECT_EQ(paid.change, 10000);
}

TEST(OrderMerge, RoomClocksAndRepricing) {
  Shop s;
  s.run(add(kTable1, kCoca));
  s.run(add(kGarden1, kTraDa));
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    PriceList pl;
    pl.id = "pl1";
    pl.name = "Giá sân vườn";
    pl.prices["38"] = 25000;
    pl.prices["39"] = 7000;
    s.db().settings.priceLists = List<PriceList>(std::vector<PriceList>{pl});
    // Only the garden area uses the new price list.
    s.db().findArea(s.db().findTable(kGarden1)->areaId)->priceList = "pl1";
    s.order(kTable1)->lines.push_back(roomLine(s, "Giờ bàn"));
    s.order(kTable1)->lines.push_back(roomLine(s, "Giờ bàn (VIP)"));
    s.order(kGarden1)->lines.push_back(roomLine(s, "Giờ sân"));
  }
  // The target's clock keeps running; the joining party's stops now, named after its table.
  Action merge = move("order.merge", kTable1, kGarden1);
  merge.reprice = true;
  EXPECT_EQ(s.run(merge), "");
  const auto& lines = s.order(kGarden1)->lines;
  // The garden's two lines come first, then table one's Coca and both of its room lines.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].price, 5000);  // the target's own lines keep their prices
  // The garden's own clock line is still running.
  EXPECT_TRUE(lines[1].end.isZero());
  // The joining Coca is repriced at the garden list's 25,000.
  EXPECT_EQ(lines[2].price, 25000);
  // The first joining room line is renamed after its table and stopped at the fixed clock.
  EXPECT_EQ(lines[3].name, "Giờ bàn (Bàn 1)");
  EXPECT_EQ(lines[3].end, s.fixed);
  // A name that already carries a parenthesis is kept as it was, yet that line still stops.
  EXPECT_EQ(lines[4].name, "Giờ bàn (VIP)");
  EXPECT_EQ(lines[4].end, s.fixed);

  // Into a bill without a clock, the joining party's clock goes on running.
  s.run(add(kTable2, kCoca));
  s.run(add(kTable3, kCoca));
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.order(kTable2)->lines.push_back(roomLine(s, "Giờ bàn"));
  }
  // Table three has no clock line, so table two's clock line arrives still running, after both
  // Coca lines.
  EXPECT_EQ(s.run(move("order.merge", kTable2, kTable3)), "");
  EXPECT_EQ(s.line(kTable3, 2).name, "Giờ bàn");
  EXPECT_TRUE(s.line(kTable3, 2).end.isZero());
}

TEST(OrderMoveItems, QuantitiesSentPartsAndTheKitchen) {
  Shop s;
  s.run(add(kTable1, kBoLucLac, 1));
  s.send(kTable1);
  s.run(add(kTable1, kBoLucLac, 2));  // now 3, the kitchen has 1
  s.run(add(kTable1, kCoca, 1));
  // Ids are read up front because a moved part gets a new id at the target.
  const int64_t beef = s.line(kTable1, 0).id, coca = s.line(kTable1, 1).id;
  // Print jobs so far; only a move that carries quantity the kitchen already has adds one.
  size_t jobs = s.db().printJobs.size();
  // Moving 2 of the 3 beef: the answer counts one line moved and a source that still has items.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + std::to_string(beef) + "\":2}")),
            "{\"moved\":1,\"srcEmpty\":false}");
  const OrderLine& there = s.line(kTable2, 0);
  EXPECT_DOUBLE_EQ(there.qty, 2);
  // The one sent portion goes with the moved quantity, so the target holds 2 with 1 sent and the
  // source keeps 1 unsent.
  EXPECT_DOUBLE_EQ(there.sent, 1);
  EXPECT_NE(there.id, beef);
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).qty, 1);
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).sent, 0);
  // Table two had no order, so the move opens one in the mover's name.
  EXPECT_EQ(s.order(kTable2)->openedBy, s.admin.name);
  // Exactly one ticket tells the kitchen about the sent beef now at table two.
  ASSERT_EQ(s.db().printJobs.size(), jobs + 1);
  const Ticket& t = s.db().printJobs.back().ticket;
  EXPECT_EQ(t.title, "CHUYỂN MÓN Bàn 1 → Bàn 2");
  EXPECT_EQ(t.table, "Bàn 2");
  EXPECT_EQ(t.area, "Tầng 1");
  ASSERT_EQ(t.lines.size(), 1u);
  // Only the sent quantity, 1, appears on the ticket, at the line's price of 145,000.
  EXPECT_DOUBLE_EQ(t.lines[0].qty, 1);
  EXPECT_EQ(t.lines[0].price, 145000);

  // An id that is not on the source table leaves nothing to move, so the request is refused.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"999\":1}")), "!Chọn món và số lượng cần chuyển");
  // A value that cannot be read ends the reading; what came before it counts.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2,
                            "{\"" + std::to_string(beef) + "\":5,\"" + std::to_string(coca) + "\":\"x\"}")),
            "{\"moved\":1,\"srcEmpty\":false}");
  // Moving the last Coca empties the source, which the answer reports and which removes table
  // one's order.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + std::to_string(coca) + "\":1}")),
            "{\"moved\":1,\"srcEmpty\":true}");
  EXPECT_EQ(s.db().printJobs.size(), jobs + 1);  // the later moves carried nothing the kitchen had
  EXPECT_EQ(s.order(kTable1), nullptr);
  EXPECT_EQ(s.order(kTable2)->lines.size(), 3u);  // moved lines are not merged

  // A window of one second either side of the fixed clock holds every move of this test.
  auto audit = readAudit(*s.app, s.fixed.addSeconds(-1), s.fixed.addSeconds(1));
  std::vector<std::string> moves;
  // Only move entries filed under the source table, one per moved line, in the order they
  // happened.
  for (const auto& e : audit)
    if (e.kind == "chuyen_ban" && e.table == "Bàn 1") moves.push_back(e.content);
  // The second entry shows 1 beef though 5 were asked for, since only one was left at table one.
  EXPECT_EQ(moves, (std::vector<std::string>{"Chuyển món Bàn 1 → Bàn 2: 2 Bò lúc lắc",
                                             "Chuyển món Bàn 1 → Bàn 2: 1 Bò lúc lắc",
                                             "Chuyển món Bàn 1 → Bàn 2: 1 Coca Cola"}));
}

// Both tables' trails show a move with the till, the items and their worth; the source's
// printed pre-bill follows the items that left, so paying what stays raises no warning.
TEST(OrderMoveItems, TheTrailAndThePreBillFollowTheMove) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // A till device whose name, not its id, must show in the trail.
    Device till;
    till.id = "quay-1";
    till.name = "Quầy 1";
    s.db().devices.push_back(till);
  }
  s.run(add(kTable1, kBoLucLac, 2));  // 290,000
  s.run(add(kTable1, kCoca, 1));      // 20,000
  ASSERT_EQ(s.run(act("order.bill", kTable1)), "");  // the pre-bill answers nothing, it prints
  // The pre-bill stores on the order the total it printed.
  const int64_t printed = s.order(kTable1)->billTotal;
  ASSERT_GT(printed, 0);
  const int64_t beef = s.line(kTable1, 0).id;
  Action a = moveItems(kTable1, kTable2, "{\"" + std::to_string(beef) + "\":1}");
  a.device = "quay-1";
  ASSERT_EQ(s.run(a), "{\"moved\":1,\"srcEmpty\":false}");
  // The worth of what moved is table two's whole total, since that table held nothing before.
  const int64_t worth = orderTotals(*s.app, *s.order(kTable2), s.fixed).total;
  // The printed pre-bill total drops by what left, so it matches the source's new total.
  EXPECT_EQ(s.order(kTable1)->billTotal, printed - worth);
  EXPECT_EQ(orderTotals(*s.app, *s.order(kTable1), s.fixed).total, printed - worth);

  std::map<std::string, AuditLog> byTable;
  for (const auto& e : readAudit(*s.app, s.fixed.addSeconds(-1), s.fixed.addSeconds(1)))
    if (e.kind == "chuyen_ban") byTable[e.table] = e;
  ASSERT_EQ(byTable.size(), 2u);
  for (const auto& [table, e] : byTable) {
    SCOPED_TRACE(table);
    EXPECT_EQ(e.content, "Chuyển món Bàn 1 → Bàn 2: 1 Bò lúc lắc");
    EXPECT_EQ(e.device, "Quầy 1");
    EXPECT_EQ(e.item, "Bò lúc lắc");
    EXPECT_EQ(e.user, s.admin.name);
  }
  // The source's entry records the worth as negative, the target's as positive.
  EXPECT_EQ(byTable["Bàn 1"].amount, -worth);
  EXPECT_EQ(byTable["Bàn 2"].amount, worth);

  Action pay = act("order.pay", kTable1);
  ASSERT_EQ(s.run(pay).substr(0, 1), "{");
  // No payment entry carries a flag, so paying what stays at table one matched the adjusted
  // pre-bill.
  for (const auto& e : readAudit(*s.app, s.fixed.addSeconds(-1), s.fixed.addSeconds(1)))
    if (e.kind == "thanh_toan") {
      EXPECT_EQ(e.flag, "") << e.content;
    }
}

// Over several requests a line stays within a million and a bill within 1e12 đồng; a refusal
// leaves both bills as they were.
TEST(OrderMoveItems, BillsStayWithinTheirBounds) {
  Shop s;
  for (int i = 0; i < 4; i++) s.run(add(kTable1, kCoca, 240000));  // 4.8e9 đồng each time
  s.run(add(kTable2, kCoca, 1000000));                             // 2e10
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // The kLau item's price is raised to 5,000,000, so each add of 33,000 comes to 1.65e11.
    s.db().findItem(kLau)->price = 5000000;
  }
  for (int i = 0; i < 6; i++) s.run(add(kTable3, kLau, 33000));  // 9.9e11 in all
  // Table two's bill is encoded now to prove at the end that none of the refusals touched it.
  const std::string before2 = json::encodeCompact(*s.order(kTable2));
  const int64_t coca = s.line(kTable1, 0).id;
  // 960,000 + 60,000 of the same line would pass a million.
  EXPECT_EQ(s.run(add(kTable1, kCoca, 60000)), "!Số lượng của một món không được vượt quá 1.000.000");
  // The refused add leaves the line at 960,000.
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).qty, 960000);
  // Another 10,000 at 5,000,000 adds 5e10 to the 9.9e11 bill and passes 1e12.
  EXPECT_EQ(s.run(add(kTable3, kLau, 10000)), "!Tổng hóa đơn không được vượt quá 1.000.000.000.000 đ");
  // All 960,000 Coca, worth 1.92e10, added to the 9.9e11 bill would pass 1e12, so the move is
  // refused.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable3, "{\"" + std::to_string(coca) + "\":960000}")),
            "!Tổng hóa đơn không được vượt quá 1.000.000.000.000 đ");
  EXPECT_DOUBLE_EQ(s.line(kTable1, 0).qty, 960000);
  // Merging the whole of table one is refused on the same sum, and table one keeps its order.
  EXPECT_EQ(s.run(move("order.merge", kTable1, kTable3)), "!Tổng hóa đơn không được vượt quá 1.000.000.000.000 đ");
  EXPECT_NE(s.order(kTable1), nullptr);
  Action setQty = act("order.setQty", kTable3);
  setQty.lineId = s.line(kTable3, 0).id;
  // 1,000,000 of the kLau line alone would come to 5e12.
  setQty.qty = 1000000;
  EXPECT_EQ(s.run(setQty), "!Tổng hóa đơn không được vượt quá 1.000.000.000.000 đ");
  EXPECT_EQ(json::encodeCompact(*s.order(kTable2)), before2);
  EXPECT_EQ(s.run(add(kTable1, kCoca, 40000)), "");  // exactly a million is allowed
}

TEST(OrderMoveItems, KitchenTicketsFollowTheKitchensOrder) {
  Shop s;
  s.run(add(kTable1, kCoca));      // the bar's
  s.run(add(kTable1, kBoLucLac));  // the kitchen's
  // Both lines are sent, so moving them owes each station a ticket.
  s.send(kTable1);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.order(kTable1)->lines.push_back(roomLine(s, "Giờ bàn"));
  }
  const std::string coca = std::to_string(s.line(kTable1, 0).id), beef = std::to_string(s.line(kTable1, 1).id);
  const std::string timed = std::to_string(s.line(kTable1, 2).id);
  const size_t jobs = s.db().printJobs.size(), kds = s.db().kds.size();

  // A timed line never moves.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + timed + "\":1}")), "!Chọn món và số lượng cần chuyển");
  // The refused move leaves all three lines where they were.
  EXPECT_EQ(s.order(kTable1)->lines.size(), 3u);

  // With the timed line mixed in, it is skipped and the other two lines move.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + coca + "\":1,\"" + beef + "\":1,\"" + timed + "\":1}")),
            "{\"moved\":2,\"srcEmpty\":false}");
  // One ticket for each of the two stations.
  ASSERT_EQ(s.db().printJobs.size(), jobs + 2);
  // The bep ticket comes before the bar ticket although Coca was added first.
  EXPECT_EQ(s.db().printJobs[jobs].ticket.station, "bep");
  EXPECT_EQ(s.db().printJobs[jobs].ticket.lines[0].name, "Bò lúc lắc");
  EXPECT_EQ(s.db().printJobs[jobs + 1].ticket.station, "bar");
  EXPECT_EQ(s.db().printJobs[jobs + 1].ticket.lines[0].name, "Coca Cola");
  EXPECT_EQ(s.db().kds.size(), kds);  // the kitchen display is not told

  // With kitchen printing off nothing is queued.
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Kitchen tickets stop printing by themselves.
    s.db().settings.autoPrintKitchen = false;
  }
  // Moving a sent line on to table three now queues no print job.
  EXPECT_EQ(s.run(moveItems(kTable2, kTable3, "{\"" + std::to_string(s.line(kTable2, 0).id) + "\":1}")),
            "{\"moved\":1,\"srcEmpty\":false}");
  EXPECT_EQ(s.db().printJobs.size(), jobs + 2);
}

TEST(OrderMoveItems, AnAmountDiscountIsSharedNotDoubled) {
  Shop s;
  s.run(add(kTable1, kCoca, 3));
  // An amount discount of 5,000 with no line id lands on every line, here the single line of 3
  // Coca.
  Action disc = act("order.linedisc", kTable1);
  disc.discountType = "amt";
  disc.discountValue = 5000;
  s.run(disc);
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // A deposit and a bank receipt on the source, which still exists after the move.
    s.order(kTable1)->paid = List<Pay>(std::vector<Pay>{{"deposit", 20000, "3"}});
    s.order(kTable1)->bankIn = 15000;
  }
  const int64_t id = s.line(kTable1, 0).id;
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + std::to_string(id) + "\":2}")),
            "{\"moved\":1,\"srcEmpty\":false}");
  std::lock_guard<std::mutex> g(s.app->mu);
  // Totals are read under the lock taken on the line above.
  Totals src = orderTotals(*s.app, *s.order(kTable1)), dst = orderTotals(*s.app, *s.order(kTable2));
  // The 5,000 is split between the bills, not copied onto each.
  EXPECT_EQ(src.lineDisc + dst.lineDisc, 5000);
  // The target's share is 5,000 × 2/3 = 3,333.33, kept as 3,333, which leaves 1,667 with the
  // source.
  EXPECT_EQ(dst.lineDisc, 3333);
  // Three Coca at 20,000 less the single 5,000 discount.
  EXPECT_EQ(src.total + dst.total, 60000 - 5000);
  // The money stays with the bill that still exists.
  EXPECT_EQ(s.order(kTable1)->bankIn, 15000);
  EXPECT_TRUE(s.order(kTable2)->paid.empty());
}

TEST(OrderMoveItems, EmptyingTheSourceCarriesItsMoney) {
  Shop s;
  s.run(add(kTable1, kCoca, 1));
  s.run(add(kTable2, kTraDa, 1));
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    Order* a = s.order(kTable1);
    a->paid = List<Pay>(std::vector<Pay>{{"deposit", 20000, "3"}});
    a->bankIn = 15000;
    a->bankRefs = List<std::string>(std::vector<std::string>{"tx-1"});
  }
  const int64_t id = s.line(kTable1, 0).id;
  // Moving the only line empties table one, so its money must go with it.
  EXPECT_EQ(s.run(moveItems(kTable1, kTable2, "{\"" + std::to_string(id) + "\":1}")),
            "{\"moved\":1,\"srcEmpty\":true}");
  const Order* b = s.order(kTable2);
  // The deposit, the bank receipt and its reference all follow to table two.
  EXPECT_EQ(b->paid.size(), 1u);
  EXPECT_EQ(b->bankIn, 15000);
  EXPECT_EQ(b->bankRefs.size(), 1u);
}

TEST(OrderDiscount, BillAndLineDiscounts) {
  Shop s;
  s.run(add(kTable1, kCoca, 2));
  s.run(add(kTable1, kBoLucLac, 1));
  const int64_t coca = s.line(kTable1, 0).id;
  // Builds a discount action for table one; a line id of 0 means every line for a line discount.
  auto disc = [](const std::string& type, const char* kind, double value, int64_t line = 0) {
    Action a = act(type, kTable1);
    a.discountType = kind;
    a.discountValue = value;
    a.lineId = line;
    return a;
  };
  struct Case {
    const char* what;
    Action action;
    std::string want;
    std::string type0, type1;  // line discounts after it
    double value0, value1;
  } cases[] = {
      {"every line, an amount", disc("order.linedisc", "amt", 5000), "", "amt", "amt", 5000, 5000},
      {"zero clears every line", disc("order.linedisc", "amt", 0), "", "", "", 0, 0},
      {"one line, a percent", disc("order.linedisc", "pct", 10, coca), "", "pct", "", 10, 0},
      {"an unknown kind clears", disc("order.linedisc", "xyz", 10, coca), "", "", "", 0, 0},
      {"percent above 100", disc("order.linedisc", "pct", 120), "!Phần trăm giảm giá phải từ 0 đến 100", "", "", 0, 0},
      {"negative amount", disc("order.linedisc", "amt", -1), "!Số tiền giảm không hợp lệ", "", "", 0, 0},
      {"unknown line", disc("order.linedisc", "amt", 10, 999), "!Không tìm thấy món", "", "", 0, 0},
      {"bill percent above 100", disc("order.discount", "pct", 101), "!Phần trăm giảm giá phải từ 0 đến 100", "", "",
       0, 0},
  };
  // Cases run in order on one bill, so each expected state follows from the cases before; every
  // refusal finds the lines already cleared by the unknown-kind case and keeps them that way.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.run(c.action), c.want);
    EXPECT_EQ(s.line(kTable1, 0).discType, c.type0);
    EXPECT_EQ(s.line(kTable1, 1).discType, c.type1);
    EXPECT_EQ(s.line(kTable1, 0).discValue, c.value0);
    EXPECT_EQ(s.line(kTable1, 1).discValue, c.value1);
  }
  // Any kind but a percent is an amount of đồng.
  EXPECT_EQ(s.run(disc("order.discount", "xyz", 10)), "");
  // The unknown kind is stored as it was given.
  EXPECT_EQ(s.order(kTable1)->discountType, "xyz");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    // Two Coca at 20,000 and one beef at 145,000 make 185,000, less the 10 đồng.
    EXPECT_EQ(orderTotals(*s.app, *s.order(kTable1)).total, 185000 - 10);
  }
  // Table two has no order, so a bill discount there is refused.
  EXPECT_EQ(s.run(act("order.discount", kTable2)), "!Bàn chưa có món");
}

}  // namespace
}  // namespace brovi::testing
