// The audit entries actions write: what changed on a table's bill between the snapshot before
// the action and the one after, and one entry for payments, sends, moves, cancellations, menu,
// staff, settings and invoice actions.
#include "core/audit_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/app.h"
#include "core/audit.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// Table ids 3 and 4 are what the expected entries print as "Bàn 1" and "Bàn 2", so every expected
// string below depends on that sample data.
constexpr int64_t kTable1 = 3, kTable2 = 4;  // "Bàn 1", "Bàn 2" of the sample shop

// Every time falls on the same local day, which is why the expected texts print times as "14/03
// HH:MM", or just "HH:MM" for a start.
Time at(int h, int m) { return fromLocal(2026, 3, 14, h, m); }

// Every plain line costs 45000, so an expected amount is the change in quantity times 45000: qty 1
// → 2.5 gives 1.5 × 45000 = 67500.
OrderLine line(int64_t id, const std::string& name, double qty, double sent) {
  OrderLine l;
  l.id = id;
  l.name = name;
  l.qty = qty;
  l.sent = sent;
  l.price = 45000;
  return l;
}

// Timed lines are always one unit and fully sent. Id 100 is named "Phòng VIP" and any other id
// "Phòng thường". An end left as Time{} is a line that is still running, as the resume case treats
// it.
OrderLine timed(int64_t id, Time start, Time end = Time{}, int64_t pkg = 0) {
  OrderLine l = line(id, id == 100 ? "Phòng VIP" : "Phòng thường", 1, 1);
  l.timed = true;
  l.start = start;
  l.end = end;
  l.pkg = pkg;
  return l;
}

// Opens the order on table 1 at 18:00. A non-zero billTotal stands for a printed pre-bill, which
// is what turns on the "sau khi in tạm tính" flags below. The returned reference points into
// db.orders, and callers use it before another order is pushed.
Order& openOrder(DB& db, std::vector<OrderLine> lines, int64_t billTotal = 0) {
  Order o;
  o.tableId = kTable1;
  o.openedAt = at(18, 0);
  o.lines = List<OrderLine>(std::move(lines));
  o.billTotal = billTotal;
  db.orders.push_back(std::move(o));
  return db.orders.back();
}

// Reaches the table-1 order through the first member of findOrder without a check. It is only
// called in change steps, or after openOrder, where an order already exists.
Order& theOrder(DB& db) { return *db.findOrder(kTable1).first; }

// Every action targets table 1. A non-empty note becomes the " · Lý do: …" reason at the end of an
// entry's content.
Action act(const std::string& type, const std::string& note = "") {
  Action a;
  a.type = type;
  a.tableId = kTable1;
  a.note = note;
  return a;
}

// Joins the fields into one string, so a case compares whole entries at once. An empty item or
// flag shows as nothing between two bars.
std::string text(const AuditLog& e) {
  std::ostringstream s;
  s << e.kind << "|" << e.table << "|" << e.item << "|" << e.qty << "|" << e.price << "|" << e.amount << "|"
    << e.content << "|" << e.flag;
  return s.str();
}

// Each case builds its own fixture: the server data is loaded, the clock is pinned to 19:30, and
// VAT and service are off. So a 10% bill discount on 135000 is exactly -13500, and every entry's
// time can be checked.
struct Audit : testkit::TestApp {
  Audit() : TestApp("") {
    loadServer();
    app->clock = [] { return at(19, 30); };
    app->db.settings.vatOn = false;
    app->db.settings.serviceOn = false;
    // The first loaded user writes the entries. run compares each entry's user with this copy's
    // name.
    admin = app->db.users[0];
  }
  User admin;
  // Snapshots the table, lets `change` do what the action did, and gives the entries written.
  std::vector<std::string> run(const Action& a, const std::function<void(DB&)>& change, const std::string& result = "",
                               const User* user = nullptr) {
    OrderSnap before;
    // Only action types that start with "order." are snapshotted; other types pass a default
    // OrderSnap. The snapshot must come before change runs, because the entries are the difference
    // between it and the table afterwards.
    if (a.type.rfind("order.", 0) == 0) before = snapOrder(*app, a.tableId);
    change(app->db);
    auditAfter(*app, user ? user : &admin, result, a, before);
    std::vector<std::string> out;
    // Reads the whole fixed day, so each case sees every entry it wrote. With a fresh fixture per
    // case, it sees only those.
    for (const auto& e : readAudit(*app, at(0, 0), at(23, 59))) {
      EXPECT_EQ(e.time, at(19, 30));
      EXPECT_EQ(e.user, admin.name);
      out.push_back(text(e));
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

// Each case's before step builds the table ahead of the snapshot, and its change step plays what
// the action did. The expected entries are only the difference between the two.
TEST(AuditEntries, ChangesOfTheLinesOfABill) {
  struct Case {
    const char* what;
    Action action;
    // Reductions follow the sent rule. 3 → 1 with 2 sent removes 2 × 45000 = -90000 and is flagged
    // for going below the kitchen's 2. 3 → 2 removes 45000 unflagged, unless a pre-bill was
    // printed.
    std::function<void(DB&)> before, change;
    Lines want;
  } cases[] = {
      {"an item on an empty table opens it",
       act("order.add"),
       [](DB&) {},
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 2, 0)}); },
       {"mo_ban|Bàn 1||0|0|0|Mở bàn|", "them_mon|Bàn 1|Phở bò|2|45000|90000|Thêm món|"}},
      {"more of a line",
       act("order.add"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 1, 1)}); },
       [](DB& db) { theOrder(db).lines[0].qty = 2.5; },
       {"them_mon|Bàn 1|Phở bò|1.5|45000|67500|Tăng số lượng 1 → 2.5|"}},
      {"reduced below what the kitchen has",
       act("order.setQty", "khách đổi ý"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 2)}); },
       [](DB& db) { theOrder(db).lines[0].qty = 1; },
       {"giam_mon|Bàn 1|Phở bò|2|45000|-90000|Giảm số lượng 3 → 1 · Lý do: khách đổi ý|Giảm món đã gửi bếp"}},
      {"reduced to what the kitchen has",
       act("order.setQty"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 2)}); },
       [](DB& db) { theOrder(db).lines[0].qty = 2; },
       {"giam_mon|Bàn 1|Phở bò|1|45000|-45000|Giảm số lượng 3 → 2|"}},
      {"reduced after a pre-bill",
       act("order.setQty"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 2)}, 135000); },
       [](DB& db) { theOrder(db).lines[0].qty = 2; },
       {"giam_mon|Bàn 1|Phở bò|1|45000|-45000|Giảm số lượng 3 → 2|Giảm món sau khi in tạm tính"}},
      {"a line discount where there was none",
       act("order.linedisc"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 1, 0)}); },
       [](DB& db) {
         // No discount before shows as "không giảm", and a pct value prints as "10%". A line
         // discount entry carries no quantity and no amount.
         theOrder(db).lines[0].discType = "pct";
         theOrder(db).lines[0].discValue = 10;
       },
       {"giam_gia_mon|Bàn 1|Phở bò|0|0|0|Giảm giá món: không giảm → 10%|"}},
      {"a larger line discount after a pre-bill",
       act("order.linedisc"),
       [](DB& db) {
         // billTotal 45000 marks a printed pre-bill. Since 12.5% of 45000 is 5625 and the new
         // 20000.7 off is larger, the entry is flagged.
         Order& o = openOrder(db, {line(100, "Phở bò", 1, 0)}, 45000);
         o.lines[0].discType = "pct";
         o.lines[0].discValue = 12.5;
       },
       [](DB& db) {
         // The amount prints as "20.000đ": the .7 is dropped rather than rounded up to 20.001, and
         // thousands are grouped with dots.
         theOrder(db).lines[0].discType = "amt";
         theOrder(db).lines[0].discValue = 20000.7;
       },
       {"giam_gia_mon|Bàn 1|Phở bò|0|0|0|Giảm giá món: 12.5% → 20.000đ|Giảm giá sau khi in tạm tính"}},
      {"price and note",
       act("order.note"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 1, 1)}); },
       [](DB& db) {
         // A price and a note changed together give two entries, the price change first, each with
         // zero quantity and zero amount.
         theOrder(db).lines[0].price = 50000;
         theOrder(db).lines[0].note = "ít hành";
       },
       {"doi_gia|Bàn 1|Phở bò|0|0|0|Đổi giá 45.000 → 50.000|", "ghi_chu|Bàn 1|Phở bò|0|0|0|Ghi chú món: ít hành|"}},
      {"a sent line removed",
       act("order.setQty", "hết món"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 3)}); },
       [](DB& db) { theOrder(db).lines.clear(); },
       {"xoa_mon|Bàn 1|Phở bò|3|45000|-135000|Xóa món khỏi bàn · Lý do: hết món|Xóa món đã gửi bếp"}},
      {"an unsent line removed after a pre-bill",
       act("order.setQty"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 1, 0)}, 45000); },
       [](DB& db) { theOrder(db).lines.clear(); },
       {"xoa_mon|Bàn 1|Phở bò|1|45000|-45000|Xóa món khỏi bàn|Xóa món sau khi in tạm tính"}},
      {"a bill discount after a pre-bill",
       act("order.discount"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 3)}, 135000); },
       [](DB& db) {
         // 10% of the 135000 bill is 13500. It is logged as a negative amount and flagged because
         // the pre-bill was already printed.
         theOrder(db).discountType = "pct";
         theOrder(db).discountValue = 10;
       },
       {"giam_gia|Bàn 1||0|0|-13500|Giảm giá hóa đơn: không giảm → 10%|Giảm giá sau khi in tạm tính"}},
      {"the table's note",
       act("order.note"),
       [](DB& db) { openOrder(db, {}); },
       [](DB& db) { theOrder(db).note = "sinh nhật"; },
       {"ghi_chu|Bàn 1||0|0|0|Ghi chú bàn: sinh nhật|"}},
      {"a timed line started with a package",
       act("order.add"),
       [](DB& db) { openOrder(db, {}); },
       [](DB& db) { theOrder(db).lines.push_back(timed(100, at(19, 5), Time{}, 120)); },
       {"chinh_gio|Bàn 1|Phòng VIP|0|0|0|Bắt đầu tính giờ lúc 19:05, gói 120 phút|"}},
      {"a change of rate starts a new part",
       act("order.rate"),
       [](DB& db) { openOrder(db, {timed(100, at(18, 0))}); },
       [](DB& db) {
         theOrder(db).lines[0].end = at(19, 30);
         theOrder(db).lines.push_back(timed(101, at(19, 30)));
       },
       {"chinh_gio|Bàn 1|Phòng thường|0|0|0|Đổi bảng giá giờ: đoạn giờ mới từ 19:30|"}},
      {"one of two running lines stopped",
       act("order.time"),
       [](DB& db) {
         // Both lines run. Stopping only the first gives it a dated stop entry, and the expected
         // list still holds a generic time entry for the untouched second line.
         openOrder(db, {timed(100, at(18, 0)), timed(101, at(18, 10))});
       },
       [](DB& db) { theOrder(db).lines[0].end = at(19, 30); },
       {"chinh_gio|Bàn 1|Phòng VIP|0|0|0|Dừng giờ lúc 14/03 19:30|",
        "chinh_gio|Bàn 1|Phòng thường|0|0|0|Chỉnh / dừng giờ|"}},
      {"times corrected to bill less",
       act("order.time"),
       [](DB& db) { openOrder(db, {timed(100, at(18, 0), at(19, 30))}); },
       [](DB& db) {
         // Moving the start from 18:00 to 18:20 and the end from 19:30 to 19:00 bills 40 minutes
         // instead of 90. Both changes share one entry, flagged for the earlier end.
         theOrder(db).lines[0].start = at(18, 20);
         theOrder(db).lines[0].end = at(19, 0);
       },
       {"chinh_gio|Bàn 1|Phòng VIP|0|0|0|Giờ vào 14/03 18:00 → 14/03 18:20 · Giờ ra 14/03 19:30 → 14/03 "
        "19:00|Sửa giờ ra sớm hơn (bớt giờ tính tiền)"}},
      {"a later start",
       act("order.time"),
       [](DB& db) { openOrder(db, {timed(100, at(18, 0))}); },
       [](DB& db) { theOrder(db).lines[0].start = at(18, 15); },
       {"chinh_gio|Bàn 1|Phòng VIP|0|0|0|Giờ vào 14/03 18:00 → 14/03 18:15|Sửa giờ vào muộn hơn (bớt giờ tính "
        "tiền)"}},
      {"a package on a stopped line that runs again",
       act("order.pkg"),
       [](DB& db) { openOrder(db, {timed(100, at(18, 0), at(19, 0))}); },
       [](DB& db) {
         // Clearing the end restarts the line. The package going from 0 to 60 minutes joins the
         // same entry after " · ".
         theOrder(db).lines[0].end = Time{};
         theOrder(db).lines[0].pkg = 60;
       },
       {"chinh_gio|Bàn 1|Phòng VIP|0|0|0|Tiếp tục tính giờ · Gói giờ 0 → 60 phút|"}},
      {"items moved to another table are no deletion",
       act("order.moveItems"),
       [](DB& db) {
         // Both lines were sent. The change keeps one of the three Phở bò and drops Trà đá
         // entirely. For moveItems this must write no entry here; the moved-items test checks the
         // chuyen_ban entries that real moves produce.
         openOrder(db, {line(100, "Phở bò", 3, 3), line(101, "Trà đá", 1, 1)});
       },
       [](DB& db) {
         Order& o = theOrder(db);
         o.lines[0].qty = o.lines[0].sent = 1;
         o.lines.erase(o.lines.begin() + 1);
       },
       {}},
      {"a reprint changes no line",
       act("order.reprintKitchen"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 3, 3)}); },
       [](DB&) {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Audit t;
    c.before(t.app->db);
    EXPECT_EQ(t.run(c.action, c.change), c.want);
  }
}

// A paid invoice of 450000 with method "mixed". The comma before fields is already in place, so
// callers must pass at least one field, such as the pays list.
std::string invoiceJSON(const std::string& fields) {
  return R"({"id":9,"no":"HD000001","total":450000,"method":"mixed",)" + fields + "}";
}

TEST(AuditEntries, OneEntryForPaymentsSendsMovesAndCancellations) {
  Action move = act("order.move");
  move.toTableId = kTable2;
  Action merge = act("order.merge");
  merge.toTableId = kTable2;
  // Payment, merge and cancellation leave table 1 with no order, so their change removes every
  // order.
  auto drop = [](DB& db) { db.orders.clear(); };
  struct Case {
    const char* what;
    Action action;
    // Tenders print in order: 200000 cash + 250000 transfer = 450000, which is flagged for being
    // below the 500000 pre-bill. A split payment leaves the table open and carries the "Tách hóa
    // đơn" prefix and its 5000 promotion. An empty method means cash for the whole total. An empty
    // result writes a bare payment of 0.
    std::function<void(DB&)> before, change;
    std::string result;
    Lines want;
  } cases[] = {
      {"a payment below the printed pre-bill",
       act("order.pay"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 10, 10)}, 500000); },
       drop,
       invoiceJSON(R"("pays":[{"method":"cash","amount":200000},{"method":"transfer","amount":250000}])"),
       {"thanh_toan|Bàn 1||0|0|450000|Thanh toán HD000001 · tiền mặt 200.000 + chuyển khoản 250.000|Thu "
        "450.000đ, THẤP HƠN phiếu tạm tính đã in 500.000đ"}},
      {"a split payment with a promotion",
       act("order.pay"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 20, 20)}, 900000); },
       [](DB&) {},
       R"({"no":"HD000002","total":100000,"method":"card","split":true,"promo":5000,)"
       R"("promos":[{"id":"p1","name":"Giờ vàng","amount":5000}]})",
       {"thanh_toan|Bàn 1||0|0|100000|Tách hóa đơn: Thanh toán HD000002 · quẹt thẻ 100.000 · KM 5.000|"}},
      {"a payment without tenders is cash",
       act("order.pay"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 10, 10)}); },
       drop,
       R"({"no":"HD000003","total":450000,"method":""})",
       {"thanh_toan|Bàn 1||0|0|450000|Thanh toán HD000003 · tiền mặt 450.000|"}},
      {"a payment that gave no invoice",
       act("order.pay"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 10, 10)}); },
       [](DB&) {},
       "",
       {"thanh_toan|Bàn 1||0|0|0|Thanh toán|"}},
      {"a pre-bill",
       act("order.bill"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 2, 2)}); },
       [](DB& db) { theOrder(db).billTotal = 90000; },
       "",
       {"in_tam_tinh|Bàn 1||0|0|90000|In phiếu tạm tính|"}},
      {"a send counts the lines the kitchen got",
       act("order.send"),
       [](DB& db) {
         openOrder(db, {line(100, "Phở bò", 2, 0), line(101, "Trà đá", 1, 1), line(102, "Bún", 1, 0)});
       },
       [](DB& db) {
         Order& o = theOrder(db);
         o.lines[0].sent = 2;
         o.lines.erase(o.lines.begin() + 2);  // reduced to nothing and gone
         o.lines.push_back(line(103, "Nem", 1, 1));
       },
       "",
       {"gui_bep|Bàn 1||0|0|0|Gửi bếp / in chế biến (2 món)|"}},
      {"a move",
       move,
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 2, 2)}); },
       [](DB& db) { theOrder(db).tableId = kTable2; },
       "",
       {"chuyen_ban|Bàn 1||0|0|90000|Chuyển Bàn 1 sang Bàn 2|"}},
      {"a merge",
       merge,
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 2, 2)}); },
       drop,
       "",
       {"gop_ban|Bàn 1||0|0|90000|Gộp Bàn 1 sang Bàn 2|"}},
      {"a cancelled table lists its lines in text order",
       act("order.cancel", "khách về"),
       [](DB& db) {
         openOrder(db, {line(100, "Phở bò", 2, 2), line(101, "Bánh mì", 1, 0)});
       },
       drop,
       "",
       {"huy_ban|Bàn 1||0|0|135000|Hủy bàn: 1 x Bánh mì, 2 x Phở bò · Lý do: khách về|Hủy bàn có món đã gửi bếp"}},
      {"a cancelled table after a pre-bill",
       act("order.cancel"),
       [](DB& db) { openOrder(db, {line(100, "Phở bò", 0.5, 0)}, 22500); },
       drop,
       "",
       {"huy_ban|Bàn 1||0|0|22500|Hủy bàn: 0.5 x Phở bò|Hủy bàn sau khi đã in tạm tính"}},
  };
  // Move and merge amounts are the table's 2 × 45000 = 90000. A cancel lists Bánh mì before Phở bò
  // by name, totals 135000, and is flagged because Phở bò was sent. 0.5 × 45000 = 22500 unsent is
  // flagged only for the pre-bill.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Audit t;
    c.before(t.app->db);
    EXPECT_EQ(t.run(c.action, c.change, c.result), c.want);
  }
}

TEST(AuditEntries, MenuStaffSettingsAndInvoices) {
  // One invoice, id 500, is added to the fresh data of every case. A void logs its total negated
  // (-330000) with the reason and a flag; a reprint logs it positive.
  Invoice inv;
  inv.id = 500;
  inv.no = "HD000009";
  inv.tableName = "Bàn 3";
  inv.total = 330000;
  Action voidIt = act("invoice.void", "nhập nhầm");
  voidIt.id = 500;
  Action reprint = act("invoice.reprint");
  reprint.id = 500;
  // Id 501 matches no invoice, so voiding it writes nothing; ing.save likewise expects no entry.
  Action voidNone = act("invoice.void");
  voidNone.id = 501;
  struct Case {
    Action action;
    Lines want;
  } cases[] = {
      {act("item.save"), {"thuc_don|||0|0|0|Thêm / sửa món|"}},
      {act("optgroups.save"), {"thuc_don|||0|0|0|Sửa tùy chọn món (đường, đá...)|"}},
      {act("user.delete"), {"he_thong|||0|0|0|Xóa nhân viên|"}},
      {act("notes.save"), {"he_thong|||0|0|0|Sửa ghi chú nhanh cho bếp: Ít cay, Không hành|"}},
      {voidIt, {"huy_hoa_don|Bàn 3||0|0|-330000|Hủy hóa đơn HD000009 · Lý do: nhập nhầm|Hủy hóa đơn đã thanh toán"}},
      {reprint, {"in_lai|Bàn 3||0|0|330000|In lại hóa đơn HD000009|"}},
      {voidNone, {}},
      {act("ing.save"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.type);
    Audit t;
    t.app->db.invoices.push_back(Lazy<Invoice>(inv));
    // The quick notes are joined with ", " into the notes.save entry.
    t.app->db.settings.quickNotes = List<std::string>(std::vector<std::string>{"Ít cay", "Không hành"});
    EXPECT_EQ(t.run(c.action, [](DB&) {}), c.want);
  }
}

TEST(AuditEntries, ItemsMovedToAnotherTableAreAMoveNotDeletions) {
  Audit t;
  User admin = t.admin;
  auto run = [&](Action a) {
    // Runs real actions through the service while holding app->mu, since the audit functions run
    // with the data lock held. The entries therefore come from doAction's own snapshots, not from
    // the run helper.
    std::lock_guard<std::mutex> g(t.app->mu);
    return t.app->svc.doAction(*t.app, admin, a);
  };
  Action add = act("order.add");
  add.itemId = t.app->db.items[0].id;
  add.qty = 3;
  run(add);
  run(act("order.send"));
  // The line's id is read after the send. The move data maps it to the quantity moved: 2 of the 3,
  // then the last 1.
  int64_t lineId = t.app->db.findOrder(kTable1).first->lines[0].id;
  Action move = act("order.moveItems");
  move.toTableId = kTable2;
  move.data = RawJSON{"{\"" + std::to_string(lineId) + "\":2}"};
  run(move);
  move.data = RawJSON{"{\"" + std::to_string(lineId) + "\":1}"};
  run(move);  // the last of it: the table is left empty
  // Each move is written on both tables' trails.
  std::vector<std::string> kinds;
  for (const auto& e : readAudit(*t.app, at(0, 0), at(23, 59))) {
    kinds.push_back(e.kind + " " + e.table);
    // No entry is flagged, even though sent items left table 1: a move counts neither as a
    // reduction nor as a deletion.
    EXPECT_EQ(e.flag, "") << e.content;
  }
  // The first three entries come in the order written. The four move entries (two moves, each on
  // both tables) are sorted, since their relative order is not relied on.
  std::sort(kinds.begin() + 3, kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"mo_ban Bàn 1", "them_mon Bàn 1", "gui_bep Bàn 1", "chuyen_ban Bàn 1",
                                             "chuyen_ban Bàn 1", "chuyen_ban Bàn 2", "chuyen_ban Bàn 2"}));
}

TEST(AuditEntries, WhoAndWhere) {
  Audit t;
  Device d;
  d.id = "pc-quay";
  d.name = "Quầy thu ngân";
  // A device registered by id is named in entries by its name. Both entries, for opening the table
  // and adding the item, carry "Quầy thu ngân", not "pc-quay".
  t.app->db.devices.push_back(d);
  Action a = act("order.add");
  a.device = "pc-quay";
  t.run(a, [](DB& db) { openOrder(db, {line(100, "Phở bò", 1, 0)}); });
  auto entries = readAudit(*t.app, at(0, 0), at(23, 59));
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_EQ(e.device, "Quầy thu ngân");

  // Without a user nothing is written.
  Audit none;
  // The snapshot is taken before the table has an order, as for a real first add, yet with a null
  // user no entry is written at all.
  OrderSnap before = snapOrder(*none.app, kTable1);
  openOrder(none.app->db, {line(100, "Phở bò", 1, 0)});
  auditAfter(*none.app, nullptr, "", act("order.add"), before);
  EXPECT_TRUE(readAudit(*none.app, at(0, 0), at(23, 59)).empty());
}

// A reason longer than the reports read back must not hide the flagged reduction it explains.
TEST(AuditEntries, AHugeReasonStillLeavesTheFlaggedEntry) {
  Audit t;
  openOrder(t.app->db, {line(100, "Phở bò", 3, 3)});
  // The reason of 1,200,000 characters is cut in the content to its first 500 characters followed
  // by "…", and the flag after it still appears.
  const std::string huge(1200000, '<');
  Lines got = t.run(act("order.setQty", huge), [](DB& db) { theOrder(db).lines[0].qty = 1; });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "giam_mon|Bàn 1|Phở bò|2|45000|-90000|Giảm số lượng 3 → 1 · Lý do: " + std::string(500, '<') +
                        "…|Giảm món đã gửi bếp");
}

}  // namespace
}  // namespace brovi
