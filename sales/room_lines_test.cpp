// Rates, room lines, packages and the sample model on the karaoke sample shop.
#include <gtest/gtest.h>

#include "core/app.h"
#include "sales/orders_testing.h"
#include "sales/room_lines.h"
#include "sales/rooms.h"

namespace brovi::testing {
namespace {

// The karaoke sample shop: rooms on "phong-thuong", VIP rooms on "phong-vip".
struct Karaoke : Shop {
  // Runs under the app lock because it reads and writes the shop data directly. The 24-hour format
  // makes the invoice time text below read 17:30 and 18:40. A sample table or item that is not
  // found leaves its id at 0.
  Karaoke() : Shop("time") {
    std::lock_guard<std::mutex> g(app->mu);
    db().settings.timeFormat = "24";
    for (const auto& t : db().tables) {
      if (t.name == "Phòng 1") room1 = t.id;
      if (t.name == "Phòng 2") room2 = t.id;
      if (t.name == "VIP 1") vip1 = t.id;
    }
    for (const auto& it : db().items)
      if (it.code == "CB2") combo = it.id;
  }
  // Ids of the sample tables, looked up by name, and of the combo item, looked up by its code.
  int64_t room1 = 0, room2 = 0, vip1 = 0, combo = 0;
  // Sets the shop's fixed clock. Every action run after this call sees this time as now, until the
  // next call.
  void at(const Time& t) { fixed = t; }
  // Counts only lines marked as room lines, so with lines [room, combo, room] an index of 1
  // returns the third line. It throws when the order holds fewer than i + 1 room lines.
  OrderLine& roomOf(int64_t table, size_t i = 0) {
    size_t n = 0;
    for (auto& l : order(table)->lines)
      if (l.room && n++ == i) return l;
    throw std::runtime_error("no room line");
  }
  // A stop (running false) takes end as the moment the clock stops. A resume passes running true
  // and leaves end zero. line is the id of the room line, not its position.
  Action timeAct(int64_t table, int64_t line, bool running, const Time& end = {}) {
    Action a = act("order.time", table);
    a.lineId = line;
    a.running = running;
    a.end = end;
    return a;
  }
};

// A pkg of 0 and an empty rule open the table without a package. The rule says what happens when
// the package runs out, such as "stop".
Action openAt(int64_t table, int64_t pkg = 0, const std::string& rule = "") {
  Action a = act("order.open", table);
  a.pkg = pkg;
  a.pkgEnd = rule;
  return a;
}

// Each refused rate is posted after a valid one, so an unchanged settings snapshot shows that the
// valid rate was not saved either.
TEST(RatesSave, RefusalsChangeNothingAndGoneRatesUntimeTheirUsers) {
  Karaoke s;
  const std::string good = R"({"name": "Bida", "days": {"wd": {"price": 60000}}})";
  struct Case {
    const char* what;
    std::string rate;
    const char* want;
  } cases[] = {
      {"no name", R"({"name": "  ", "days": {"wd": {"price": 1}}})", "!Nhập tên bảng giá"},
      {"block too long", R"({"name": "A", "blockMin": 241, "days": {"wd": {"price": 1}}})", "!A: số phút không hợp lệ"},
      {"negative first price", R"({"name": "A", "firstPrice": -1, "days": {"wd": {"price": 1}}})",
       "!A: số phút không hợp lệ"},
      {"a slot of no length", R"({"name": "A", "days": {"wd": {"price": 1, "slots": [{"from": "18:00", "to": "18:00", "price": 5}]}}})",
       "!A: khung giờ 18:00-18:00 không hợp lệ"},
      {"no weekday price", R"({"name": "A", "days": {"we": {"price": 100}}})", "!A: nhập giá / giờ ngày thường"},
  };
  const std::string before = json::encodeCompact(s.db().settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Action a = act("rates.save");
    a.data.text = R"({"rates": [)" + good + "," + c.rate + R"(], "cfg": {}})";
    EXPECT_EQ(s.run(a), c.want);
    EXPECT_EQ(json::encodeCompact(s.db().settings), before);
  }
  Action many = act("rates.save");
  std::string list = good;
  // Fifty copies after the first make 51 rates, one over the limit of 50.
  for (int i = 0; i < 50; i++) list += "," + good;
  many.data.text = R"({"rates": [)" + list + "]}";
  EXPECT_EQ(s.run(many), "!Tối đa 50 bảng giá");

  // Two rates with one id get two ids; "phong-vip" left out makes the VIP area untimed.
  Action a = act("rates.save");
  // The checks below trace the cleaning. Only the 18:00 to 00:00 slot survives, and the packages
  // [0, 30, 2000, 60] keep 30 and 60. Weekday 9 and the date 2026-02-30 are dropped. warnMin 99
  // becomes 5, the unknown package rule becomes "continue" and roundTo 300 becomes 1000.
  a.data.text = R"({"rates": [
    {"id": "phong-thuong", "name": " Thường ", "days": {"wd": {"price": 120000, "slots": [
      {"from": "18:00", "to": "00:00", "price": 160000}, {"from": "", "to": "01:00", "price": 5}, {"from": "1:00", "to": "2:00", "price": 0}]}},
     "pkgs": [0, 30, 2000, 60]},
    {"id": "phong-thuong", "name": "Bản sao", "days": {"wd": {"price": 1000}}}],
    "cfg": {"weekend": [6, 0, 9], "holidays": [{"date": "2026-02-30", "name": "x"}, {"date": "2026-04-30", "name": " Lễ "}],
            "warnMin": 99, "pkgEnd": "dừng", "roundTo": 300}})";
  ASSERT_EQ(s.run(a), "");
  const Settings& st = s.db().settings;
  ASSERT_EQ(st.timeRates.size(), 2u);
  EXPECT_EQ(st.timeRates[0].name, "Thường");
  EXPECT_EQ(st.timeRates[0].days.at("wd").slots.size(), 1u);
  // The single weekday entry comes back as three day entries.
  EXPECT_EQ(st.timeRates[0].days.size(), 3u);
  EXPECT_EQ(json::encodeCompact(st.timeRates[0].pkgs), "[30,60]");
  EXPECT_NE(st.timeRates[1].id, "phong-thuong");
  EXPECT_EQ(json::encodeCompact(st.time.weekend), "[6,0]");
  ASSERT_EQ(st.time.holidays.size(), 1u);
  EXPECT_EQ(st.time.holidays[0].name, "Lễ");
  EXPECT_EQ(st.time.warnMin, 5);
  EXPECT_EQ(st.time.pkgEnd, "continue");
  EXPECT_EQ(st.time.roundTo, 1000);
  EXPECT_TRUE(st.time.init);
  // The VIP areas stop billing time because their rate is not in the saved list.
  for (const auto& ar : s.db().areas) EXPECT_EQ(ar.timed, ar.rate == "phong-thuong") << ar.name;
}

TEST(TableRate, ModesOfATable) {
  Karaoke s;
  std::lock_guard<std::mutex> g(s.app->mu);
  Table t = *s.db().findTable(s.room1);
  // Works on a copy of the table, so each mode is tried without changing the stored table.
  auto rateOf = [&](int64_t mode, int64_t price, const std::string& rate) {
    Table x = t;
    x.timedMode = mode;
    x.timedPrice = price;
    x.rate = rate;
    return tableRate(*s.app, x);
  };
  // Mode 0 takes the area's rate and -1 bills no time. Mode 2 takes the named rate and falls back
  // to the area's when that rate is gone. Mode 1 with no price of its own also falls back.
  EXPECT_EQ(rateOf(0, 0, "")->id, "phong-thuong");
  EXPECT_FALSE(rateOf(-1, 0, ""));
  EXPECT_EQ(rateOf(2, 0, "phong-vip")->id, "phong-vip");
  EXPECT_EQ(rateOf(2, 0, "gone")->id, "phong-thuong");
  EXPECT_EQ(rateOf(1, 0, "")->id, "phong-thuong");
  // Mode 1 with a price builds a rate of its own: no id, the table's name, a weekday price of
  // 90000 and a 60-minute minimum, with the line name taken from the area's rate.
  auto own = rateOf(1, 90000, "");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->id, "");
  EXPECT_EQ(own->name, "Phòng 1");
  EXPECT_EQ(own->lineName, "Giờ hát");  // the area rate's line name, block and packages
  EXPECT_EQ(own->days.at("wd").price, 90000);
  EXPECT_EQ(own->minMin, 60);
  // Two tables on their own price of 60,000 bill alike.
  Table other = t;
  // Only the name differs and both tables use 90000, so sameRate treats the two as one rate.
  other.name = "Phòng 9";
  other.timedMode = 1;
  other.timedPrice = 90000;
  EXPECT_TRUE(sameRate(own, tableRate(*s.app, other)));
  // An empty edition bills no time, so the table gets no rate at all.
  s.app->ed = Edition::make("");
  EXPECT_FALSE(tableRate(*s.app, t));
}

TEST(RoomLines, StopResumeAndPackagesEndingThemselves) {
  Karaoke s;
  const Time t0 = fromLocal(2026, 12, 16, 14);
  s.at(t0);
  // Opens at 14:00 with a 60-minute package that stops the stay when it runs out.
  ASSERT_EQ(s.run(openAt(s.room1, 60, "stop")), "");
  OrderLine& l = s.roomOf(s.room1);
  EXPECT_EQ(l.name, "Giờ hát");
  EXPECT_EQ(l.price, 120000);
  EXPECT_EQ(l.rate->id, "phong-thuong");
  EXPECT_EQ(l.pkg, 60);
  EXPECT_EQ(l.pkgEnd, "stop");
  EXPECT_EQ(l.where, "Phòng 1");
  const int64_t id = l.id;

  // Stopped at 14:20, resumed at 14:30: one pause of 10 minutes.
  s.at(t0.addMinutes(20));
  // The stop at 14:20 and the resume at 14:30 give one pause of 10 minutes.
  ASSERT_EQ(s.run(s.timeAct(s.room1, id, false, t0.addMinutes(20))), "");
  s.at(t0.addMinutes(30));
  ASSERT_EQ(s.run(s.timeAct(s.room1, id, true)), "");
  ASSERT_EQ(s.roomOf(s.room1).pauses.size(), 1u);
  // A stop of 40 seconds adds no pause.
  s.at(t0.addMinutes(40));
  // A stop of 40 seconds is too short to count, so the pause list stays at one.
  ASSERT_EQ(s.run(s.timeAct(s.room1, id, false, t0.addMinutes(40))), "");
  s.at(t0.addMinutes(40).addSeconds(40));
  ASSERT_EQ(s.run(s.timeAct(s.room1, id, true)), "");
  EXPECT_EQ(s.roomOf(s.room1).pauses.size(), 1u);

  // The package ends the stay at 15:10 by itself, never later than the tick that finds it.
  std::lock_guard<std::mutex> g(s.app->mu);
  // The 10-minute pause moves the package end from 15:00 to 15:10, and the 40-second stop adds
  // nothing. A tick at 15:09 does nothing. A tick at 15:10:15 ends the stay and stamps 15:10, not
  // the tick's time. The next tick finds the stay already ended. pkgTick is called directly, so
  // the app lock is taken by hand.
  EXPECT_FALSE(pkgTick(*s.app, t0.addMinutes(69)));
  EXPECT_TRUE(pkgTick(*s.app, t0.addMinutes(70).addSeconds(15)));
  EXPECT_EQ(s.roomOf(s.room1).end, t0.addMinutes(70));
  EXPECT_FALSE(pkgTick(*s.app, t0.addMinutes(71)));
}

TEST(RoomLines, TimeEditsAreCheckedBeforeAnyChange) {
  Karaoke s;
  const Time t0 = fromLocal(2026, 12, 16, 14);
  s.at(t0.addHours(1));
  // Opens at 15:00, an hour after t0.
  ASSERT_EQ(s.run(openAt(s.room1)), "");
  const int64_t id = s.roomOf(s.room1).id;
  // A start of 16:00 lies after now (15:00) and is refused.
  Action late = s.timeAct(s.room1, id, false);
  late.start = t0.addHours(2);
  EXPECT_EQ(s.run(late), "!Giờ vào không được sau thời điểm hiện tại");
  // An end of 14:00 lies before the 15:00 start. After both refusals the end stays zero.
  Action back = s.timeAct(s.room1, id, false, t0);
  EXPECT_EQ(s.run(back), "!Giờ ra phải sau giờ vào");
  EXPECT_TRUE(s.roomOf(s.room1).end.isZero());
  EXPECT_EQ(s.run(s.timeAct(s.room1, 999, false)), "!Không tìm thấy dòng tính giờ");
  EXPECT_EQ(s.run(s.timeAct(s.room2, id, false)), "!Bàn chưa có khách");
  // An end an hour ahead is now; an earlier start moves the opening back.
  Action edit = s.timeAct(s.room1, id, false, t0.addHours(2));
  edit.start = t0;
  ASSERT_EQ(s.run(edit), "");
  EXPECT_EQ(s.roomOf(s.room1).end, s.fixed);
  EXPECT_EQ(s.order(s.room1)->openedAt, t0);
}

TEST(RoomLines, ARateChangeSplitsTheStayForGood) {
  Karaoke s;
  const Time t0 = fromLocal(2026, 12, 16, 19);
  s.at(t0);
  // A 120-minute package opened at 19:00. The rate is switched at 19:45.
  ASSERT_EQ(s.run(openAt(s.room1, 120)), "");
  s.at(t0.addMinutes(45));
  // Naming the rate already in use, or naming no rate, is refused.
  Action same = act("order.rate", s.room1);
  same.note = "phong-thuong";
  EXPECT_EQ(s.run(same), "!Đang dùng bảng giá này");
  same.note = "";
  EXPECT_EQ(s.run(same), "!Chọn bảng giá");
  Action vip = act("order.rate", s.room1);
  vip.note = "phong-vip";
  ASSERT_EQ(s.run(vip), "");
  // The switch ends the first stay at 19:45 with the 45 package minutes it used. A second stay
  // starts then with the remaining 75 (120 - 45) on the VIP rate, which bills no minimum. The
  // ended part's name gains the old rate's name in brackets.
  const OrderLine old = s.roomOf(s.room1, 0), next = s.roomOf(s.room1, 1);
  EXPECT_EQ(old.end, s.fixed);
  EXPECT_EQ(old.pkg, 45);
  EXPECT_EQ(old.name, "Giờ hát (Phòng thường)");
  EXPECT_EQ(next.start, s.fixed);
  EXPECT_EQ(next.pkg, 75);
  EXPECT_EQ(next.minMin, 0);
  EXPECT_EQ(next.rate->minMin, 0);
  EXPECT_EQ(next.rate->id, "phong-vip");
  EXPECT_EQ(next.name, "Giờ hát VIP");

  // The ended part stays final: neither a resume nor a longer package runs it again.
  s.at(t0.addMinutes(50));
  // Both the resume and the package change on the ended part are refused, and its end and package
  // stay as they were.
  EXPECT_EQ(s.run(s.timeAct(s.room1, old.id, true)), "!Đoạn giờ này đã chuyển sang đoạn mới, không chạy tiếp được");
  Action pkg = act("order.pkg", s.room1);
  pkg.lineId = old.id;
  pkg.pkg = 180;
  EXPECT_EQ(s.run(pkg), "!Đoạn giờ này đã chuyển sang đoạn mới, không chạy tiếp được");
  EXPECT_FALSE(s.roomOf(s.room1, 0).end.isZero());
  EXPECT_EQ(s.roomOf(s.room1, 0).pkg, 45);
  // 1441 minutes is refused as an invalid package. Because this same ended line got a different
  // refusal above, the package value is checked before the ended-part check.
  pkg.pkg = 1441;
  EXPECT_EQ(s.run(pkg), "!Gói giờ không hợp lệ");

  // Without a running room line a rate starts one; a table that bills no time cannot.
  ASSERT_EQ(s.run(add(s.room2, s.combo)), "");
  // Adding the combo opened a room line on room 2. It is stopped now, and then the table is set to
  // bill no time.
  ASSERT_EQ(s.run(s.timeAct(s.room2, s.roomOf(s.room2).id, false, s.fixed)), "");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.db().findTable(s.room2)->timedMode = -1;
  }
  // With no rate named, a table that bills no time is refused. Naming a rate starts a second room
  // line on that rate.
  Action none = act("order.rate", s.room2);
  EXPECT_EQ(s.run(none), "!Phòng 2 không tính giờ");
  none.note = "phong-vip";
  ASSERT_EQ(s.run(none), "");
  EXPECT_EQ(s.roomOf(s.room2, 1).rate->id, "phong-vip");
}

TEST(RoomLines, ComboMinutesGoToTheOldestStayFirst) {
  Karaoke s;
  const Time t0 = fromLocal(2026, 12, 16, 14);
  s.at(t0);
  ASSERT_EQ(s.run(openAt(s.room1)), "");
  // Two combos give 240 free minutes to the one running stay.
  ASSERT_EQ(s.run(add(s.room1, s.combo, 2)), "");
  EXPECT_EQ(s.roomOf(s.room1).freeMin, 240);
  s.at(t0.addMinutes(45));
  Action vip = act("order.rate", s.room1);
  vip.note = "phong-vip";
  ASSERT_EQ(s.run(vip), "");
  // The ended stay bills its 60-minute minimum and gets as much; the rest goes on running.
  EXPECT_EQ(s.roomOf(s.room1, 0).freeMin, 60);
  // At 14:45 the first stay has used 45 minutes but bills its 60-minute minimum. It takes 60 of
  // the 240 free minutes, and the VIP stay keeps 180.
  EXPECT_EQ(s.roomOf(s.room1, 1).freeMin, 180);
  // The order's second line is the combo. Setting it to 0 takes every free minute back from both
  // stays.
  Action less = act("order.setQty", s.room1);
  less.lineId = s.line(s.room1, 1).id;
  less.qty = 0;
  ASSERT_EQ(s.run(less), "");
  EXPECT_EQ(s.roomOf(s.room1, 0).freeMin, 0);
  EXPECT_EQ(s.roomOf(s.room1, 1).freeMin, 0);
}

TEST(RoomLines, ARefusedPaymentLeavesTheClocksStoppedAndTellsTheTills) {
  Karaoke s;
  const Time t0 = fromLocal(2026, 12, 16, 17, 30);
  s.at(t0);
  ASSERT_EQ(s.run(openAt(s.room1)), "");
  s.at(t0.addMinutes(70));
  // A refused payment still stops the clock at 18:40 and raises the data version, so tills that
  // watch the version see the change.
  const int64_t version = s.app->dataVersion;
  Action pay = act("order.pay", s.room1);
  pay.method = "cash";
  pay.received = 1000;
  EXPECT_EQ(s.run(pay), "!Tiền khách đưa chưa đủ");
  EXPECT_EQ(s.roomOf(s.room1).end, s.fixed);
  EXPECT_GT(s.app->dataVersion, version);
  // A later attempt bills to the moment of the first.
  s.at(t0.addMinutes(100));
  // Paid at 19:10, the bill still ends at 18:40. The 70 minutes are billed as 75 (1.25 hours),
  // split into two rate segments that sum to 180000.
  pay.received = 0;
  ASSERT_NE(s.run(pay)[0], '!');
  const Invoice& inv = *s.db().invoices.back();
  ASSERT_EQ(inv.lines.size(), 1u);
  EXPECT_EQ(inv.lines[0].amount, 180000);
  EXPECT_EQ(inv.lines[0].timeInfo, "17:30 → 18:40 (1g10p), tính 1g15p");
  EXPECT_EQ(inv.lines[0].segs.size(), 2u);
  EXPECT_DOUBLE_EQ(inv.lines[0].qty, 1.25);
}

TEST(ModelSample, RatesOnceAndAreasByName) {
  struct Case {
    const char* model;
    std::vector<std::string> areas;
    std::vector<std::string> want;
  } cases[] = {
      {"karaoke", {"Tầng 1", "Phòng VIP lầu 2", "Quầy Mang Về"}, {"phong-thuong", "phong-vip", ""}},
      {"bida", {"Khu A", "Khu B", "Khu C"}, {"bida-lo", "bida-phang", "bida-phang"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Each model starts from a fresh shop with no rates and only the listed areas, whose ids start
    // at 500.
    Karaoke s;
    {
      std::lock_guard<std::mutex> g(s.app->mu);
      s.db().settings.timeRates.setEmpty();
      s.db().areas.setEmpty();
      for (size_t i = 0; i < c.areas.size(); i++) {
        Area a;
        a.id = 500 + static_cast<int64_t>(i);
        a.name = c.areas[i];
        s.db().areas.push_back(a);
      }
    }
    // The sample is applied twice, with a rename in between. The second run adds no rate and keeps
    // the rename. Areas get their rate from their names, and an area whose name matches none is
    // left untimed.
    Action a = act("model.sample");
    a.note = c.model;
    ASSERT_EQ(s.run(a), "");
    {
      std::lock_guard<std::mutex> g(s.app->mu);
      s.db().settings.timeRates[1].name = "Sửa";
    }
    ASSERT_EQ(s.run(a), "");
    EXPECT_EQ(s.db().settings.timeRates.size(), 2u);
    EXPECT_EQ(s.db().settings.timeRates[1].name, "Sửa");
    for (size_t i = 0; i < c.areas.size(); i++) {
      EXPECT_EQ(s.db().areas[i].rate, c.want[i]);
      EXPECT_EQ(s.db().areas[i].timed, !c.want[i].empty());
    }
    // A remote request may not apply the sample.
    a.fromRemote = true;
    EXPECT_EQ(s.run(a), "!Cài đặt chỉ thay đổi được tại quán");
  }
}

}  // namespace
}  // namespace brovi::testing
