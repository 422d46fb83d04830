// Cashier shifts and the cash book: the live totals, the close and its checks, voucher
// numbers, reason lists, the report rows, and over HTTP the hand-over on one till, the views of
// "/api/shift", the blind shift list, the cash book and a close whose save failed.
#include <gtest/gtest.h>

#include <limits>

#include "core/journal.h"
#include "core/money_text.h"
#include "customers/cash.h"
#include "customers/shifts.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// Two cashiers with shifts switched on. The helpers send actions from till "quay-1" unless told
// otherwise.
struct Till : Shop {
  User cashier, second;
  Till() {
    cashier = user("lan", "cashier");
    second = user("minh", "cashier");
    db().settings.shiftOff = false;
  }
  Action on(Action a, const char* till = "quay-1") {
    a.till = till;
    return a;
  }
  std::string open(const User& u, int64_t cash, const char* till = "quay-1") {
    Action a = on(act("shift.open"), till);
    a.received = cash;
    // Every open names the till "Quầy 1", which the refusal messages and the report quote.
    a.note = "Quầy 1";
    return run(u, a);
  }
  std::string close(const User& u, int64_t id, const std::string& data, const char* till = "quay-1") {
    Action a = on(act("shift.close"), till);
    a.id = id;
    a.data = RawJSON{data};
    return run(u, a);
  }
  // The cash-move kind travels in moveType, the amount in received and the reason in method.
  std::string voucher(const User& u, const char* kind, int64_t amount, const char* reason, const char* note = "") {
    Action a = on(act("shift.cash"));
    a.moveType = kind;
    a.received = amount;
    a.method = reason;
    a.note = note;
    return run(u, a);
  }
  // A paid invoice of the shift, as payment stores it.
  void invoice(int64_t shift, int64_t total, List<Pay> pays, const std::string& method = "", bool isVoid = false) {
    Invoice inv;
    inv.id = db().newID();
    inv.shiftId = shift;
    inv.total = total;
    inv.pays = pays;
    inv.method = method;
    inv.discount = 1000;
    inv.isVoid = isVoid;
    inv.paidAt = fixed;
    db().invoices.push_back(Lazy<Invoice>(inv));
  }
  Shift& shift(size_t i = 0) { return db().shifts.at(i); }
};

// Revenue counts three invoices: 150,000 + 80,000 + 30,000 = 260,000. The voided 99,000 counts
// only as a void, another shift's invoice counts nowhere, and the voided 5,000 payout is left out.
// Discount is 3 × 1,000.
TEST(Shifts, LiveTotalsCountInvoicesByTenderMovesAndCancels) {
  Till t;
  ASSERT_EQ(t.open(t.cashier, 500000)[0], '{');
  const int64_t id = t.shift().id;
  t.invoice(id, 150000, {{"cash", 100000, ""}, {"transfer", 50000, ""}});
  t.invoice(id, 80000, {}, "card");  // no tenders: the method for the whole total
  t.invoice(id, 30000, {{"debt", 10000, ""}, {"deposit", 20000, ""}, {"voucherX", 0, ""}});
  t.invoice(id, 99000, {{"cash", 99000, ""}}, "", true);
  t.invoice(id + 1000, 70000, {{"cash", 70000, ""}});  // another shift's
  ASSERT_EQ(t.voucher(t.cashier, "in", 100000, "Bổ sung tiền lẻ")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "out", 20000, "Tiền đá")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "nop", 300000, "Nộp tiền")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "out", 5000, "Gas")[0], '{');
  Action v = act("cash.void");
  v.id = t.db().cashMoves.back().id;
  ASSERT_EQ(t.run(v), "");
  // One log is 1 minute after the opening by Lan, one is 600 minutes before it, and one is by
  // Minh. Only the first counts.
  for (auto [who, when] : std::vector<std::pair<const char*, int>>{{"Lan", 1}, {"Lan", -600}, {"Minh", 2}}) {
    CancelLog c;
    c.user = who;
    c.time = t.fixed.addMinutes(when);
    t.db().cancelLogs.push_back(Lazy<CancelLog>(c));
  }
  std::lock_guard<std::mutex> g(t.app->mu);
  Shift s = t.shift();
  // The copy is renamed to "Lan" because cancels are matched by the shift's user name.
  s.user = "Lan";
  const ShiftSum sum = shiftSum(*t.app, s, t.fixed.addMinutes(5));
  EXPECT_EQ(json::encodeCompact(sum),
            R"({"count":3,"revenue":260000,"cash":100000,"transfer":50000,"card":80000,"debt":10000,"deposit":20000,)"
            R"("disc":3000,"voids":1,"voidAmt":99000,"cashIn":100000,"cashOut":20000,"cashNop":300000,"cancels":1})");
  EXPECT_EQ(expectedCash(s, sum), 500000 + 100000 + 100000 - 20000 - 300000);
}

TEST(Shifts, TheCloseCountsChecksAndStoresOnce) {
  struct Case {
    const char* name;
    std::string data;
    std::string want;  // "!" + refusal, or "counted/leave/diff/denoms"
  };
  // Expected cash is the opening 1,000,000; the threshold the default 50,000.
  const std::vector<Case> cases = {
      {"notes beyond 99,999 are ignored", R"({"denoms":{"500000":2,"1000":100000,"7":3},"leave":0})",
       "1000000/0/0/{\"500000\":2}"},
      {"a typed total", R"({"denoms":{},"counted":750000,"leave":500000,"note":"thối nhầm"})", "750000/500000/-250000/{}"},
      {"just under the threshold", R"({"counted":950001,"leave":0})", "950001/0/-49999/{}"},
      {"short by the threshold", R"({"counted":950000})", "!Chênh lệch -50.000 đ: nhập lý do trước khi chốt ca"},
      {"over by the threshold", R"({"counted":1050000})", "!Chênh lệch 50.000 đ: nhập lý do trước khi chốt ca"},
      {"a reason lets it close", R"({"counted":1050000,"note":"  khách gửi  "})", "1050000/0/50000/{}"},
      {"leave above the count", R"({"counted":100,"leave":101})", "!Tiền để lại két không được lớn hơn tiền đếm"},
      {"a negative count", R"({"counted":-1})", "!Tiền để lại két không được lớn hơn tiền đếm"},
      {"beyond the money bound", R"({"counted":2000000000000,"note":"x"})", "!Dữ liệu không hợp lệ"},
      {"not the close object", R"([1])", "!Dữ liệu không hợp lệ"},
      {"no data", "", "!Dữ liệu không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Till t;
    ASSERT_EQ(t.open(t.cashier, 1000000)[0], '{');
    // The snapshot and nextId show that a refused close changes nothing and draws no id.
    const Shift before = t.shift();
    const int64_t next = t.db().nextId;
    std::string got = t.close(t.cashier, before.id, c.data);
    if (c.want[0] == '!') {
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(json::encodeCompact(t.shift()), json::encodeCompact(before)) << "a refused close changes nothing";
      EXPECT_EQ(t.db().nextId, next);
      continue;
    }
    const Shift& s = t.shift();
    EXPECT_EQ(std::to_string(s.counted) + "/" + std::to_string(s.leave) + "/" + std::to_string(s.diff) + "/" +
                  json::encodeCompact(s.denoms),
              c.want);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.handed, s.counted - s.leave);
    EXPECT_EQ(s.expected, 1000000);
    EXPECT_EQ(s.closedBy, "NV lan");
    // The same close sent again gives the close already made and records nothing new.
    const size_t jobs = t.db().printJobs.size();
    // The identical close returns the same JSON and queues no print job. A close with different
    // data is refused.
    EXPECT_EQ(t.close(t.cashier, s.id, c.data), json::encodeCompact(s));
    EXPECT_EQ(t.db().printJobs.size(), jobs);
    EXPECT_EQ(t.close(t.cashier, s.id, R"({"counted":1})"), "!Ca không tồn tại hoặc đã chốt");
  }
}

// In blind mode, a count of 0 against 100,000 is refused without the amount. The second cashier on
// another till without the key is refused. A close by 2 × 50,000 notes passes. Reopening needs
// "shift.manage", which the cashier lacks and the default runner has.
TEST(Shifts, BlindRefusalReopenAndReCloseByTotal) {
  Till t;
  t.db().settings.shiftBlind = true;
  ASSERT_EQ(t.open(t.cashier, 100000)[0], '{');
  const int64_t id = t.shift().id;
  EXPECT_EQ(t.close(t.cashier, id, R"({"counted":0})"),
            "!Tiền đếm lệch nhiều so với sổ sách: đếm lại, hoặc ghi lý do rồi chốt ca");
  EXPECT_EQ(t.close(t.second, id, R"({"counted":100000})", "quay-2"),
            "!Chỉ chốt được ca của mình (hoặc nhận ca trên cùng máy)");
  ASSERT_EQ(t.close(t.cashier, id, R"({"denoms":{"50000":2},"leave":100000})")[0], '{');
  EXPECT_EQ(t.shift().denoms.size(), 1u);
  Action re = act("shift.reopen");
  re.id = id;
  EXPECT_EQ(t.run(t.cashier, re), "!Bạn không có quyền: Quản lý ca: xem tiền mọi ca, chốt hộ, mở lại ca đã chốt");
  ASSERT_EQ(t.run(re)[0], '{');
  EXPECT_EQ(t.run(re), "!Ca chưa chốt");
  ASSERT_EQ(t.close(t.cashier, id, R"({"counted":100000,"leave":0})")[0], '{');
  EXPECT_TRUE(t.shift().denoms.empty()) << "a re-close by total keeps no old note count";
}

// The opening order is checked step by step: blank till, negative cash, a key in the first answer,
// another cashier refused on the same till, and the same cashier refused on a second till. Then
// the shift moves to "quay-2".
TEST(Shifts, OpenMoveAndLeave) {
  Till t;
  EXPECT_EQ(t.open(t.cashier, 0, " "), "!Thiếu mã máy");
  EXPECT_EQ(t.open(t.cashier, -1), "!Tiền đầu ca không hợp lệ");
  const std::string first = t.open(t.cashier, 200000);
  ASSERT_EQ(first.substr(0, 6), "{\"id\":");
  EXPECT_NE(first.find("\"tillKey\":"), std::string::npos);
  EXPECT_EQ(t.db().shifts.size(), 1u);
  EXPECT_EQ(t.open(t.second, 0), "!Máy này đang trong ca của NV lan. Bấm \"Nhận ca\" để chốt ca đó trước");
  EXPECT_EQ(t.open(t.cashier, 0, "quay-2"),
            "!Bạn đang mở ca ở máy \"Quầy 1\". Chốt ca đó trước (hoặc nhờ quản lý chốt hộ)");
  Action mv = t.on(act("shift.move"), "quay-2");
  mv.note = "Quầy 2";
  ASSERT_EQ(t.run(t.cashier, mv)[0], '{');
  EXPECT_EQ(t.shift().till, "quay-2");
  EXPECT_EQ(t.shift().tillName, "Quầy 2");
  EXPECT_EQ(t.run(t.cashier, mv), "!Không có ca nào để chuyển");
  EXPECT_EQ(t.run(t.second, mv), "!Máy này đang trong ca của NV lan");
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    EXPECT_EQ(tillLeave(*t.app, "quay-2"), (std::pair<int64_t, std::string>{0, ""}));
  }
  // 1,500,000 counted against 200,000 expected is far over the threshold, so the note "ok" is
  // needed for the close to pass.
  ASSERT_EQ(t.close(t.cashier, t.shift().id, R"({"counted":1500000,"leave":1500000,"note":"ok"})", "quay-2")[0], '{');
  std::lock_guard<std::mutex> g(t.app->mu);
  EXPECT_EQ(tillLeave(*t.app, "quay-2"), (std::pair<int64_t, std::string>{1500000, "NV lan"}));
}

// Refused vouchers draw no number, which is why cashSeq stays 0. The "transfer" kind is stored as
// "out". Numbers share one sequence across the PC, PT and NT prefixes.
TEST(CashBook, VoucherNumbersReasonsAndCancels) {
  Till t;
  EXPECT_EQ(t.voucher(t.cashier, "out", 20000, "Tiền đá"), "!Chưa mở ca trên máy này");
  ASSERT_EQ(t.open(t.cashier, 0)[0], '{');
  EXPECT_EQ(t.voucher(t.cashier, "out", 0, "", " "), "!Chọn lý do hoặc nhập nội dung thu / chi (vd tiền đá)");
  EXPECT_EQ(t.voucher(t.cashier, "out", 0, "Tiền đá"), "!Nhập số tiền");
  EXPECT_EQ(t.db().cashSeq, 0);
  ASSERT_EQ(t.voucher(t.cashier, "transfer", 20000, " Tiền đá ")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "in", 50000, "", "tiền lẻ")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "nop", 70000, "Nộp tiền")[0], '{');
  std::vector<std::string> got;
  for (const auto& m : t.db().cashMoves) got.push_back(m.no + " " + m.kind + " " + m.cat + "|" + m.note);
  EXPECT_EQ(got, (std::vector<std::string>{"PC000001 out Tiền đá|", "PT000002 in |tiền lẻ", "NT000003 nop Nộp tiền|"}));
  EXPECT_EQ(t.db().cashMoves[0].shiftId, t.shift().id);
  Action v = act("cash.void");
  v.id = t.db().cashMoves[0].id;
  EXPECT_EQ(t.run(t.cashier, v), "!Bạn không có quyền: Quản lý ca: xem tiền mọi ca, chốt hộ, mở lại ca đã chốt");
  ASSERT_EQ(t.run(v), "");
  EXPECT_EQ(t.run(v), "!Phiếu đã hủy");
  v.id = 1;
  EXPECT_EQ(t.run(v), "!Không tìm thấy phiếu");
  ASSERT_EQ(t.close(t.cashier, t.shift().id, R"({"counted":-20000,"note":"x"})"),
            "!Tiền để lại két không được lớn hơn tiền đếm");
  // Once the shift is closed, its vouchers can no longer be voided.
  ASSERT_EQ(t.close(t.cashier, t.shift().id, R"({"counted":0,"note":"x"})")[0], '{');
  v.id = t.db().cashMoves[1].id;
  EXPECT_EQ(t.run(v), "!Ca của phiếu này đã chốt, không hủy được");
  // With shifts off a voucher belongs to no shift and can be cancelled.
  t.db().settings.shiftOff = true;
  ASSERT_EQ(t.voucher(t.cashier, "out", 1000, "Gas")[0], '{');
  EXPECT_EQ(t.db().cashMoves.back().shiftId, 0);
  EXPECT_EQ(t.db().cashMoves.back().no, "PC000004");
  v.id = t.db().cashMoves.back().id;
  EXPECT_EQ(t.run(v), "");
}

// Names are trimmed, empty ones dropped, and repeats dropped ignoring case, Vietnamese letters
// included. Each name is cut to 40 characters, so 44 "a" plus "ạ" becomes 40 "a", and the list is
// capped at the limit.
TEST(CashBook, ReasonListsAreCleaned) {
  struct Case {
    const char* name;
    List<std::string> in;
    size_t limit;
    List<std::string> want;
  };
  List<std::string> many;
  for (int i = 0; i < 35; i++) many.push_back("Lý do " + std::to_string(i));
  const std::string long45 = std::string(44, 'a') + "ạ";
  const std::vector<Case> cases = {
      {"blanks, case repeats and empties", {" Gas ", "gas", "", "Điện nước"}, 30, {"Gas", "Điện nước"}},
      {"cut to 40 characters", {long45}, 30, {std::string(40, 'a')}},
      {"repeats ignoring Vietnamese case", {"Tiền Đá", "tiền đá"}, 30, {"Tiền Đá"}},
      {"at most the limit", many, 30, List<std::string>(std::vector<std::string>(many.begin(), many.begin() + 30))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<const std::vector<std::string>&>(cleanList(c.in, c.limit)),
              static_cast<const std::vector<std::string>&>(c.want));
  }
  Till t;
  Action a = act("cash.cats");
  a.data = RawJSON{R"({"out":[" Gas ","gas",""],"in":["Thu khác"]})"};
  ASSERT_EQ(t.run(a), "");
  EXPECT_EQ(t.db().settings.cashCats, (List<std::string>{"Gas"}));
  EXPECT_EQ(t.db().settings.cashInCats, (List<std::string>{"Thu khác"}));
  // A value that is not an object is refused and leaves both reason lists as they were.
  a.data = RawJSON{R"("x")"};
  EXPECT_EQ(t.run(a), "!Dữ liệu không hợp lệ");
}

// Expected is 1,000,000 + 100,000 cash + 5,000 in − 20,000 out (the 1,000 payout is voided) =
// 1,085,000. Counted is 2 × 500,000 + 3 × 20,000 + 5,000 = 1,065,000. Handed over is 1,065,000 −
// 500,000 = 565,000.
TEST(ShiftReport, RowsFromTheStoredClose) {
  Till t;
  ASSERT_EQ(t.open(t.cashier, 1000000)[0], '{');
  const int64_t id = t.shift().id;
  t.invoice(id, 150000, {{"cash", 100000, ""}, {"transfer", 50000, ""}});
  ASSERT_EQ(t.voucher(t.cashier, "out", 20000, "Tiền đá")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "in", 5000, "Thu khác", "bán thùng")[0], '{');
  ASSERT_EQ(t.voucher(t.cashier, "out", 1000, "Gas")[0], '{');
  Action v = act("cash.void");
  v.id = t.db().cashMoves.back().id;
  ASSERT_EQ(t.run(v), "");
  // Expected 1,085,000; counted 1,065,000: short by 20,000.
  ASSERT_EQ(t.close(t.cashier, id, R"({"denoms":{"500000":2,"20000":3,"5000":1},"leave":500000,"print":true})")[0], '{');
  std::lock_guard<std::mutex> g(t.app->mu);
  const Ticket tk = shiftTicket(*t.app, t.shift(), "Chị Hoa");
  std::string rows;
  // Each row is printed as its code, name and figure. Counts show their quantity, headings no
  // figure, and other rows their amount.
  for (const auto& l : tk.lines)
    rows += (l.note.empty() ? "" : l.note + " ") + l.name + " " +
            (l.note == "n" ? qtyText(l.qty) : l.note == "h" ? "" : std::to_string(l.amount)) + "\n";
  EXPECT_EQ(rows,
            "h DOANH THU \nn Số hóa đơn 1\nTiền mặt 100000\nChuyển khoản 50000\nQuẹt thẻ 0\nTổng doanh thu 150000\n"
            "Giảm giá 1000\nh TIỀN MẶT TRONG KÉT \nTiền đầu ca 1000000\n+ Thu tiền mặt 100000\n+ Phiếu thu 5000\n"
            "- Phiếu chi -20000\n= Phải có 1085000\nThực đếm 1065000\nCHÊNH LỆCH -20000\nĐể lại két 500000\n"
            "Nộp chủ 565000\nh ĐẾM TIỀN \n500.000 x 2 1000000\n20.000 x 3 60000\n5.000 x 1 5000\n"
            "h THU / CHI TRONG CA \nm Chi: Tiền đá -20000\nm Thu: Thu khác bán thùng 5000\n");
  // The cashier's name sits in the table field, the till name in the area, and the person passed
  // in as closer in the staff field.
  EXPECT_EQ(tk.kind + "|" + tk.title + "|" + tk.table + "|" + tk.area + "|" + tk.staff, "shift|PHIẾU CHỐT CA|NV lan|Quầy 1|Chị Hoa");
  // The close queued the report for the server machine, after the two vouchers it printed none of.
  ASSERT_FALSE(t.db().printJobs.empty());
  EXPECT_EQ(t.db().printJobs.back().ticket.kind, "shift");
  // The income voucher's ticket puts the category in the line name and the note in the line note.
  const Ticket cash = cashTicket(t.db().cashMoves[1]);
  EXPECT_EQ(cash.title + "|" + cash.invoiceNo + "|" + cash.lines[0].name + "|" + cash.lines[0].note + "|" +
                std::to_string(cash.lines[0].amount),
            "PHIẾU THU|PT000002|Thu khác|bán thùng|5000");
}


// Over HTTP on loopback: what "/api/shift" and "/api/shifts" show to whom, and a close whose
// save failed.
struct Counter : Till {
  // Starts the server on loopback and logs in both cashiers over HTTP.
  Counter() {
    serve();
    http.emplace(client());
    lan = testkit::login(*http, "lan", "matkhau1");
    minh = testkit::login(*http, "minh", "matkhau1");
  }
  std::optional<httplib::Client> http;
  std::string lan, minh;
  httplib::Result post(const std::string& token, const std::string& body) {
    return http->Post("/api/action", {{"X-Token", token}}, body, "application/json");
  }
  // The till key is sent on every request, empty when not given. The result is the status and
  // body, or "no answer".
  std::string get(const std::string& token, const std::string& path, const std::string& key = "") {
    auto r = http->Get(path, {{"X-Token", token}, {"X-Till-Key", key}});
    return r ? std::to_string(r->status) + " " + r->body : "no answer";
  }
};

// Takes a string value up to the next quote, which is enough for keys and tokens without escapes.
// A missing key gives "".
std::string field(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  at += key.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

TEST(ShiftsOverHttp, TheTillKeyTheBlindListAndAFailedSave) {
  Counter c;
  auto r = c.post(c.lan, R"({"type":"shift.open","till":"quay-1","received":200000,"note":"Quầy 1"})");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  const std::string key = field(r->body, "tillKey");
  // The issued key is 32 characters long.
  ASSERT_EQ(key.size(), 32u);
  const std::string id = std::to_string(c.shift().id);
  const std::string view = "/api/shift?till=quay-1&id=" + id;
  // Naming the till is not enough to read another cashier's shift; the till's key is.
  EXPECT_EQ(c.get(c.minh, view).find("\"view\""), std::string::npos);
  EXPECT_NE(c.get(c.minh, view, key).find("\"view\":{\"shift\""), std::string::npos);
  EXPECT_EQ(c.get("", view).substr(0, 3), "401");
  // Blind: the cashier's own view and the shift list hide the expected cash.
  c.db().settings.shiftBlind = true;
  const std::string mine = c.get(c.lan, view);
  EXPECT_EQ(mine.find("\"expected\":200000"), std::string::npos) << mine;
  EXPECT_NE(mine.find("\"sum\":{\"count\":0,\"revenue\":0,\"cash\":0"), std::string::npos) << mine;
  const std::string list = c.get(c.lan, "/api/shifts");
  EXPECT_EQ(list.substr(0, 4), "200 ");
  // The shift list shows the open shift with an expected cash of 0 to a blind cashier.
  EXPECT_NE(list.find("\"expected\":0,"), std::string::npos) << list;
  EXPECT_NE(c.get(c.lan, "/api/cashbook").substr(0, 4), "403 ");
  EXPECT_EQ(c.get("", "/api/shifts").substr(0, 4), "403 ");
  EXPECT_EQ(c.get("", "/api/cashbook"), "403 {\"error\":\"Bạn không có quyền xem sổ thu chi\"}\n");
  c.db().settings.shiftBlind = false;
  // The next cashier on the browser holding the key takes the shift over.
  const std::string close = R"({"type":"shift.close","till":"quay-1","id":)" + id +
                            R"(,"data":{"counted":200000,"leave":200000},"tillKey":")";
  // A wrong key gives the same refusal as no key.
  r = c.post(c.minh, close + "wrong\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"error\":\"Chỉ chốt được ca của mình (hoặc nhận ca trên cùng máy)\"}\n");
  // The change cannot be saved (a setting no file can hold): the close is not shown as done;
  // sent again once the data can be saved it answers the close already made, recorded once.
  c.db().settings.vatPercent = std::numeric_limits<double>::quiet_NaN();
  r = c.post(c.minh, close + key + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "{\"error\":\"Chưa lưu được ca vừa chốt, bấm chốt ca lại\"}\n");
  c.db().settings.vatPercent = 8;
  r = c.post(c.minh, close + key + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // After the successful retry the data file is brought up to date and must record Minh as the
  // closer.
  ASSERT_TRUE(bringFileUpToDate(*c.app));
  EXPECT_EQ(c.shift().closedBy, "NV minh");
  EXPECT_NE(testkit::readFile(c.app->dataFile).find("\"closedBy\": \"NV minh\""), std::string::npos);
}

}  // namespace
}  // namespace brovi::testing
