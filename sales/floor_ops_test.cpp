// Areas, tables and the designer's save on the sample shops.
#include <gtest/gtest.h>

#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// Area ids in the restaurant sample that the tests use.
constexpr int64_t kGround = 2, kGarden = 15;  // areas "Tầng 1" and "Sân vườn" of the restaurant

TEST(FloorOps, AreaSave) {
  struct Case {
    const char* name;
    const char* edition;
    std::string data;
    std::string want;
  };
  // A leading "!" in the expected result marks a refusal; "" means the save went through.
  std::vector<Case> cases = {
      {"blank name", "", R"({"name":" "})", "!Nhập tên khu vực"},
      {"timed without a price", "", R"({"name":"Bi-a","timed":true})", "!Nhập giá tiền giờ cho khu vực"},
      {"unknown rate", "time", R"({"name":"VIP","rate":"khong-co"})", "!Bảng giá giờ không tồn tại"},
      {"minimum minutes", "", R"({"name":"Sân","minMin":1441})", "!Số phút làm tròn / tối thiểu không hợp lệ"},
      {"a bad slot, also untimed", "", R"({"name":"Sân","slots":[{"from":"09:00","to":"12:00","price":-1}]})",
       "!Khung giờ phải dạng HH:MM và giá không âm"},
      {"price beyond a trillion", "", R"({"name":"Sân","timed":true,"timedPrice":2000000000000})",
       "!Dữ liệu không hợp lệ"},
      {"new", "", R"({"name":"Tầng 2","sort":50,"decor":[{"id":"x"}],"timed":true,"timedPrice":50000})", ""},
      {"time edition: no rate, not timed", "time", R"({"name":"Sảnh","timed":true,"rate":""})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh shop in its edition, so earlier cases do not affect it.
    Shop s(c.edition);
    size_t n = s.db().areas.size();
    EXPECT_EQ(s.run(withData("area.save", c.data)), c.want);
    if (!c.want.empty()) {
      // A refused save adds no area.
      EXPECT_EQ(s.db().areas.size(), n);
      continue;
    }
    const Area& a = s.db().areas.back();
    // The new area's `sort` equals the earlier count, not the 50 the data asked for, and its decor
    // is empty, not the item given.
    EXPECT_EQ(a.sort, static_cast<int64_t>(n));
    EXPECT_TRUE(a.decor.empty() && !a.decor.isNull());
    EXPECT_FALSE(a.slots.isNull());
    // Only outside the time edition does the form's `timed` hold; in the time edition, an empty
    // rate means untimed.
    EXPECT_EQ(a.timed, std::string(c.edition).empty());
  }
  Shop s;
  s.db().areas[0].priceList = "bg1";
  // This edit of area 2 also sends a price list and a rate; neither should be taken.
  EXPECT_EQ(s.run(withData("area.save", R"({"id":2,"name":"Tầng trệt","sort":4,"priceList":"x","rate":"r"})")), "");
  const Area& a = s.db().areas[0];
  EXPECT_EQ(a.name, "Tầng trệt");
  EXPECT_EQ(a.sort, 4);
  EXPECT_EQ(a.priceList, "bg1");  // kept: only the price lists set it
  EXPECT_EQ(a.rate, "");           // outside the time edition an edit leaves the rate
  // An unknown id is accepted silently.
  EXPECT_EQ(s.run(withData("area.save", R"({"id":999,"name":"Mất"})")), "");
  // Area 2 still has tables, so deleting it is refused.
  EXPECT_EQ(s.run(withData("area.delete", "", kGround)), "!Khu vực còn bàn, hãy xóa hoặc chuyển bàn trước");
  EXPECT_EQ(s.run(withData("area.save", R"({"name":"Trống"})")), "");
  EXPECT_EQ(s.run(withData("area.delete", "", s.db().areas.back().id)), "");
  // Adding an empty area and then deleting it leaves the count where it started.
  EXPECT_EQ(s.db().areas.size(), 3u);
}

TEST(FloorOps, NewTableTakesOnlyWhatTheFormSets) {
  Shop s;
  // Apart from the form fields, this data also sets the cleaning mark, the guest keys and a relay,
  // all of which the new table must ignore.
  std::string data = R"({"areaId":2,"name":"Bàn 13","seats":6,"x":990,"y":-5,"w":500,"h":10,"shape":"oval",
    "timedMode":-1,"placed":true,"dirty":true,"qrKey":"abc","guestSess":"s1",
    "relay":{"kind":"url","on":"http://10.0.0.9/on"}})";
  std::string got = s.run(withData("table.save", data));
  const Table& t = s.db().tables.back();
  EXPECT_EQ(got, "{\"id\":" + std::to_string(t.id) + "}");
  EXPECT_EQ(t.name, "Bàn 13");
  EXPECT_EQ(t.seats, 6);
  // The size is clamped first: `w` 500 to 400 and `h` 10 to 30. Then the position: `x` 990 to
  // 1000−400=600 and `y` −5 to 0.
  EXPECT_EQ(t.w, 400);
  EXPECT_EQ(t.h, 30);
  EXPECT_EQ(t.x, 600);
  EXPECT_EQ(t.y, 0);
  // The unknown shape "oval" falls back to "square".
  EXPECT_EQ(t.shape, "square");
  EXPECT_TRUE(t.placed);
  EXPECT_FALSE(t.dirty);
  EXPECT_EQ(t.qrKey, "");
  EXPECT_EQ(t.guestSess, "");
  EXPECT_FALSE(t.relay.has_value());
  EXPECT_EQ(s.run(withData("table.save", R"({"name":"Bàn 14","areaId":2,"shape":"round"})")).substr(0, 6), "{\"id\":");
  EXPECT_EQ(s.db().tables.back().shape, "round");
  // A table saved without `placed` starts unplaced.
  EXPECT_FALSE(s.db().tables.back().placed);
}

TEST(FloorOps, TableEditAndDelete) {
  Shop s;
  Table& t = *s.db().findTable(kTable1);
  t.placed = true;
  t.x = 100;
  t.shape = "round";
  struct Case {
    const char* name;
    std::string data;
    std::string want;
    bool placed;
  };
  // Every case edits table 3, which is `kTable1`.
  std::string id = R"({"id":3,)";
  // The cases run in turn on one shop. The refused cases keep the table placed; only the move into
  // area 15 clears `placed`.
  std::vector<Case> cases = {
      {"blank name", id + R"("name":" "})", "!Nhập tên bàn", true},
      {"own rate that is gone", id + R"("name":"B1","timedMode":2,"rate":"x"})", "!Chọn bảng giá giờ cho bàn", true},
      {"own price missing", id + R"("name":"B1","timedMode":1,"areaId":15})", "!Nhập giá tiền giờ riêng cho bàn", true},
      {"only the name", id + R"("name":"Bàn VIP","areaId":2,"x":500,"shape":"rect","seats":8})", "", true},
      {"into another area", id + R"("name":"Bàn VIP","areaId":15,"seats":8,"timedMode":1,"timedPrice":40000,"rate":"r"})", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.run(withData("table.save", c.data)), c.want);
    EXPECT_EQ(s.db().findTable(kTable1)->placed, c.placed);
  }
  const Table& e = *s.db().findTable(kTable1);
  EXPECT_EQ(e.name, "Bàn VIP");
  EXPECT_EQ(e.areaId, kGarden);
  EXPECT_EQ(e.seats, 8);
  EXPECT_EQ(e.timedMode, 1);
  EXPECT_EQ(e.timedPrice, 40000);
  // Mode 1 drops the rate that was sent.
  EXPECT_EQ(e.rate, "");  // only an own rate keeps one
  // The edit sent `x` 500 and "rect", but it never touches place or shape.
  EXPECT_EQ(e.x, 100);    // place and shape are the designer's
  EXPECT_EQ(e.shape, "round");
  // A new table with its own price and none given is taken; editing it so is refused.
  EXPECT_EQ(s.run(withData("table.save", R"({"name":"X","areaId":2,"timedMode":1})")).substr(0, 6), "{\"id\":");
  EXPECT_EQ(s.run(withData("table.save", R"({"id":999,"name":"Mất","timedMode":1})")), "");
  // Opens an order on table 2 so that deleting it is refused.
  ASSERT_EQ(s.run(add(kTable2, kCoca)), "");
  EXPECT_EQ(s.run(withData("table.delete", "", kTable2)), "!Bàn đang có khách, không thể xóa");
  EXPECT_EQ(s.run(withData("table.delete", "", kTable3)), "");
  EXPECT_EQ(s.db().findTable(kTable3), nullptr);
}

TEST(FloorOps, DesignerSaveClampsAndPlaces) {
  Shop s;
  // Table 16 belongs to the garden area and id 999 does not exist; the save skips both.
  std::string data = R"({"areaId":2,"tables":[
      {"id":3,"x":990,"y":600,"w":20,"h":500,"shape":"oval","name":"   ","seats":-1},
      {"id":4,"x":10,"y":20,"w":100,"h":80,"shape":"rect","name":" Bàn dài ","seats":10},
      {"id":16,"x":1,"y":1,"w":50,"h":50},{"id":999}],
    "decor":[{"id":"q","kind":"wall","w":5,"h":700,"x":-3,"y":9},{"label":"Quầy","kind":"box"},
             {"kind":"plant","w":2000,"x":300}]})";
  Table garden = *s.db().findTable(kGarden1);
  EXPECT_EQ(s.run(withData("layout.save", data)), "");
  const Table& a = *s.db().findTable(kTable1);
  // The size is clamped first: `w` 20 to 30 and `h` 500 to 400. Then the position: `x` 990 to 970
  // and `y` 600 to 625−400=225.
  EXPECT_EQ(a.w, 30);
  EXPECT_EQ(a.h, 400);
  EXPECT_EQ(a.x, 970);
  EXPECT_EQ(a.y, 225);
  EXPECT_EQ(a.shape, "square");
  // A blank name and seats of −1 keep the stored name "Bàn 1" and the stored 4 seats.
  EXPECT_EQ(a.name, "Bàn 1");
  EXPECT_EQ(a.seats, 4);
  EXPECT_TRUE(a.placed);
  const Table& b = *s.db().findTable(kTable2);
  EXPECT_EQ(b.shape, "rect");
  EXPECT_EQ(b.name, "Bàn dài");
  EXPECT_EQ(b.seats, 10);
  EXPECT_FALSE(s.db().findTable(kTable3)->placed);  // not in the list: where it was
  EXPECT_EQ(s.db().findTable(kGarden1)->x, garden.x);  // another area's table is left alone
  EXPECT_FALSE(s.db().findTable(kGarden1)->placed);
  const auto& d = s.db().findArea(kGround)->decor;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].id, "q");
  // `w` 5 is raised to 10 and `h` 700 lowered to 625, so `y` 9 is pulled to 0.
  EXPECT_EQ(d[0].w, 10);
  EXPECT_EQ(d[0].h, 625);
  EXPECT_EQ(d[0].x, 0);
  EXPECT_EQ(d[0].y, 0);
  EXPECT_EQ(d[1].id, "d2");
  EXPECT_EQ(d[1].label, "Quầy");
  EXPECT_EQ(d[2].id, "d3");
  // `w` 2000 is cut to 1000, so `x` 300 must become 0.
  EXPECT_EQ(d[2].w, 1000);
  EXPECT_EQ(d[2].x, 0);
  EXPECT_EQ(s.run(withData("layout.save", R"({"areaId":999})")), "!Không tìm thấy khu vực");
  // The oversized seat count is refused before anything changes, so the decor saved earlier is
  // still there.
  EXPECT_EQ(s.run(withData("layout.save", R"({"areaId":2,"tables":[{"id":3,"seats":5000000}]})")),
            "!Dữ liệu không hợp lệ");
  EXPECT_EQ(s.db().findArea(kGround)->decor.size(), 3u);
}

}  // namespace
}  // namespace brovi::testing
