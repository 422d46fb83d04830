// Categories, items, sizes, option groups, ingredients and stock movements on the sample shop.
#include <gtest/gtest.h>

#include "core/media.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// s.run returns the op's result, or "!" followed by the refusal text.
struct Case {
  const char* name;
  std::string data;
  std::string want;  // result, or "!" and the refusal
};

// The cases run in order on one Shop, whose sample data starts with three categories.
TEST(MenuOps, CategorySave) {
  Shop s;
  std::vector<Case> cases = {
      {"blank name", R"({"name":"  "})", "!Nhập tên nhóm món"},
      {"VAT above 100", R"({"name":"Bia","vatRate":101})", "!Thuế suất không hợp lệ"},
      {"unreadable", R"({"name":5})", "!Dữ liệu không hợp lệ"},
      {"new", R"({"name":"Bia","vatRate":10,"stations":["bar","khong-co","bep"],"station":"bar","sort":99,
                 "names":{"en":" Beer ","vi":"x"}})", ""},
      {"edit of a category that is gone", R"({"id":999,"name":"Mất"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.run(withData("cat.save", c.data)), c.want);
  }
  // The edit of the missing category added nothing, so the new category "Bia" is still the last
  // one.
  const Category& bia = s.db().categories.back();
  EXPECT_EQ(s.db().categories.size(), 4u);
  EXPECT_EQ(bia.name, "Bia");
  EXPECT_EQ(bia.sort, 3);  // after the three it found, whatever was sent
  EXPECT_EQ(bia.stations, List<std::string>(std::vector<std::string>{"bar", "bep"}));
  EXPECT_EQ(bia.station, "");
  EXPECT_EQ(bia.names, (std::map<std::string, std::string>{{"en", "Beer"}}));
  // An edit takes every field as sent, its sort too.
  std::string edit = R"({"id":)" + std::to_string(bia.id) + R"(,"name":"Bia lon","sort":7})";
  EXPECT_EQ(s.run(withData("cat.save", edit)), "");
  EXPECT_EQ(s.db().categories.back().sort, 7);
  // The edit sent no vatRate or stations, and the whole category is replaced, so both come back
  // empty.
  EXPECT_FALSE(s.db().categories.back().vatRate.has_value());
  EXPECT_TRUE(s.db().categories.back().stations.empty());
  // The first sample category still has items, so deleting it is refused.
  EXPECT_EQ(s.run(withData("cat.delete", "", s.db().categories[0].id)), "!Nhóm còn món, hãy xóa hoặc chuyển món trước");
  EXPECT_EQ(s.run(withData("cat.delete", "", bia.id)), "");
  EXPECT_EQ(s.db().categories.size(), 3u);
}

// Each case gets a fresh Shop of its own edition. check runs only when the save succeeds and
// returns the new id.
TEST(MenuOps, ItemCleaning) {
  struct ItemCase {
    const char* name;
    const char* edition;
    std::string data;
    std::string want;
    std::function<void(const MenuItem&)> check;
  };
  std::vector<ItemCase> cases = {
      {"sizes set the price and end timing", "time",
       R"({"name":"Cà phê","price":1,"timed":true,"sizes":[{"name":" L ","price":35000},{"name":"M","price":30000},{"name":"l","price":1}]})",
       "", [](const MenuItem& m) {
         EXPECT_EQ(m.price, 35000);
         EXPECT_FALSE(m.timed);
         ASSERT_EQ(m.sizes.size(), 2u);
         EXPECT_EQ(m.sizes[0].name, "L");
       }},
      {"a timed item sells no open price and tracks no stock", "time",
       R"({"name":"Giờ hát","price":100000,"timed":true,"openPrice":true,"stockTrack":true,"freeMin":30,"staffAsk":true})",
       "", [](const MenuItem& m) {
         EXPECT_FALSE(m.openPrice);
         EXPECT_FALSE(m.stockTrack);
         EXPECT_EQ(m.freeMin, 0);
         EXPECT_TRUE(m.staffAsk);
         EXPECT_TRUE(m.recipe.empty());
         EXPECT_FALSE(m.recipe.isNull());
         EXPECT_FALSE(m.slots.isNull());
       }},
      {"an untimed item asks for no staff and has no rate", "time",
       R"({"name":"Bia","price":20000,"staffAsk":true,"rate":"r1","freeMin":1440,"commPct":30})", "",
       [](const MenuItem& m) {
         EXPECT_FALSE(m.staffAsk);
         EXPECT_EQ(m.rate, "");
         EXPECT_EQ(m.freeMin, 1440);
         EXPECT_EQ(m.commPct, 0);
       }},
      {"commission on a timed item", "time", R"({"name":"Bi-a","price":60000,"timed":true,"commPct":30})", "",
       [](const MenuItem& m) { EXPECT_EQ(m.commPct, 30); }},
      {"no combo minutes outside the time edition", "", R"({"name":"Bia","price":20000,"freeMin":5000})", "",
       [](const MenuItem& m) { EXPECT_EQ(m.freeMin, 0); }},
      {"commission outside the spa on an untimed item", "", R"({"name":"Bia","commPct":30})", "",
       [](const MenuItem& m) { EXPECT_EQ(m.commPct, 0); }},
      {"blank name", "", R"({"name":" "})", "!Nhập tên món", nullptr},
      {"negative price", "", R"({"name":"Bia","price":-1})", "!Giá không hợp lệ", nullptr},
      {"price beyond a trillion", "", R"({"name":"Bia","price":1000000000001})", "!Giá không hợp lệ", nullptr},
      {"recipe quantity beyond a million", "", R"({"name":"Bia","recipe":[{"ingId":30,"qty":2e6}]})",
       "!Dữ liệu không hợp lệ", nullptr},
      {"combo minutes", "time", R"({"name":"Bia","freeMin":1441})", "!Số phút tặng không hợp lệ", nullptr},
      {"negative combo minutes", "time", R"({"name":"Bia","freeMin":-1})", "!Số phút tặng không hợp lệ", nullptr},
      {"rounding block", "time", R"({"name":"Giờ","timed":true,"blockMin":241})",
       "!Số phút làm tròn / tối thiểu không hợp lệ", nullptr},
      {"a block of 240 passes", "time", R"({"name":"Giờ","timed":true,"blockMin":240,"minMin":1440})", "", nullptr},
      {"a slot of four bytes", "time", R"({"name":"Giờ","timed":true,"slots":[{"from":"9:00","to":"12:00","price":1}]})",
       "!Khung giờ phải dạng HH:MM và giá không âm", nullptr},
      {"only the length of a slot is checked", "time",
       R"({"name":"Giờ","timed":true,"slots":[{"from":"25:99","to":"12:00","price":0}]})", "", nullptr},
      {"image from the body is never taken", "", R"({"name":"Bia","image":"../../dulieu.json"})", "",
       [](const MenuItem& m) { EXPECT_EQ(m.image, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shop s(c.edition);
    size_t items = s.db().items.size();
    std::string got = s.run(withData("item.save", c.data));
    // A refused save must leave the item count as it was.
    if (c.want.empty()) {
      ASSERT_EQ(got, "{\"id\":" + std::to_string(s.db().items.back().id) + "}");
      if (c.check) c.check(s.db().items.back());
    } else {
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(s.db().items.size(), items);
    }
  }
}

// The item's name and unit are trimmed into a new ingredient. The item then takes one unit of that
// ingredient per sale.
TEST(MenuOps, StockTrackedDrinkGetsItsIngredientOnce) {
  Shop s;
  size_t ings = s.db().ingredients.size();
  ASSERT_EQ(s.run(withData("item.save", R"({"name":" Bia Tiger ","unit":" lon ","price":25000,"stockTrack":true})")).substr(0, 6),
            "{\"id\":");
  MenuItem item = s.db().items.back();
  ASSERT_EQ(s.db().ingredients.size(), ings + 1);
  const Ingredient& g = s.db().ingredients.back();
  EXPECT_EQ(g.name, "Bia Tiger");
  EXPECT_EQ(g.unit, "lon");
  ASSERT_EQ(item.recipe.size(), 1u);
  EXPECT_EQ(item.recipe[0].ingId, g.id);
  EXPECT_EQ(item.recipe[0].qty, 1);
  size_t moves = s.db().stockMoves.size();
  // Saved again without a recipe, it finds the same ingredient (ignoring case).
  std::string again = R"({"id":)" + std::to_string(item.id) + R"(,"name":"BIA TIGER","stockTrack":true})";
  EXPECT_EQ(s.run(withData("item.save", again)), "");
  EXPECT_EQ(s.db().ingredients.size(), ings + 1);
  EXPECT_EQ(s.db().findItem(item.id)->recipe[0].ingId, g.id);
  EXPECT_EQ(s.db().stockMoves.size(), moves);
  // An item with no unit counts in pieces; an edit of an item that is gone makes nothing.
  EXPECT_EQ(s.run(withData("item.save", R"({"id":9999,"name":"Nước suối","stockTrack":true})")), "");
  EXPECT_EQ(s.db().ingredients.size(), ings + 1);
  // With no unit sent, the ingredient counts in "cái".
  s.run(withData("item.save", R"({"name":"Nước suối","stockTrack":true})"));
  EXPECT_EQ(s.db().ingredients.back().unit, "cái");
}

TEST(MenuOps, PhotoLeavesOnlyWithASaveThatEmptiesIt) {
  Shop s;
  std::filesystem::create_directories(mediaDir(*s.app));
  auto photo = mediaDir(*s.app) / "anh-1.jpg";
  testkit::writeFile(photo, "jpg");
  auto outside = s.dir / "giu.jpg";
  testkit::writeFile(outside, "jpg");
  MenuItem* m = s.db().findItem(kCoca);
  m->image = "anh-1.jpg";
  std::string base = R"({"id":)" + std::to_string(kCoca) + R"(,"name":"Coca","price":20000)";
  // A save that names a different image keeps the stored one.
  EXPECT_EQ(s.run(withData("item.save", base + R"(,"image":"khac.jpg"})")), "");
  EXPECT_EQ(s.db().findItem(kCoca)->image, "anh-1.jpg");
  // cleanItem refuses the negative price before anything is stored, so the photo file survives.
  EXPECT_EQ(s.run(withData("item.save", base + R"(,"price":-5,"image":""})")), "!Giá không hợp lệ");
  EXPECT_TRUE(std::filesystem::exists(photo));
  EXPECT_EQ(s.run(withData("item.save", base + R"(,"image":""})")), "");
  EXPECT_EQ(s.db().findItem(kCoca)->image, "");
  EXPECT_FALSE(std::filesystem::exists(photo));
  // A stored name that climbs out of the media folder deletes only inside it.
  s.db().findItem(kCoca)->image = "../giu.jpg";
  EXPECT_EQ(s.run(withData("item.save", base + R"(,"image":""})")), "");
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(MenuOps, ItemDeleteAndBulkSizes) {
  Shop s;
  // This puts the beef dish on an unpaid table, so deleting the item must be refused.
  ASSERT_EQ(s.run(add(kTable1, kBoLucLac)).substr(0, 1), "");
  int64_t onBill = kBoLucLac;
  EXPECT_EQ(s.run(withData("item.delete", "", onBill)), "!Món đang có trong bàn chưa thanh toán");
  EXPECT_NE(s.db().findItem(onBill), nullptr);
  // A plain item of 30,000 without sizes, a timed one, and an id that is gone.
  s.run(withData("item.save", R"({"name":"Sinh tố","price":30000})"));
  int64_t plain = s.db().items.back().id;
  s.run(withData("item.save", R"({"name":"Giờ","price":100000,"timed":true})"));
  int64_t timed = s.db().items.back().id;
  std::string ids = std::to_string(plain) + "," + std::to_string(timed) + ",99999";
  // The plain item's base is 30000, so +5000 gives 35000. The timed item and id 99999 are skipped,
  // so "updated" is 1.
  EXPECT_EQ(s.run(withData("item.sizes", R"({"ids":[)" + ids + R"(],"sizes":[{"name":"L","price":5000}],"mode":"delta"})")),
            "{\"updated\":1}");
  const MenuItem* p = s.db().findItem(plain);
  ASSERT_EQ(p->sizes.size(), 1u);
  EXPECT_EQ(p->sizes[0].price, 35000);
  EXPECT_EQ(p->price, 35000);
  EXPECT_TRUE(s.db().findItem(timed)->sizes.empty());
  // Clearing the sizes keeps the first size's 35000 as the plain price.
  EXPECT_EQ(s.run(withData("item.sizes", R"({"ids":[)" + std::to_string(plain) + R"(],"mode":"clear"})")),
            "{\"updated\":1}");
  EXPECT_TRUE(s.db().findItem(plain)->sizes.empty());
  EXPECT_EQ(s.db().findItem(plain)->price, 35000);
  EXPECT_EQ(s.run(withData("item.sizes", R"({"ids":[]})")), "!Chọn ít nhất 1 món");
  // "[1]" is not an object, so it reads as no ids.
  EXPECT_EQ(s.run(withData("item.sizes", "[1]")), "!Chọn ít nhất 1 món");
  EXPECT_EQ(s.run(withData("item.delete", "", plain)), "");
  EXPECT_EQ(s.db().findItem(plain), nullptr);
  // " S " is trimmed and "" dropped. Of the eleven names left, the first ten, S through 7XL, are
  // kept.
  EXPECT_EQ(s.run(withData("sizes.names", R"([" S ","","M","L","XL","2XL","3XL","4XL","5XL","6XL","7XL","8XL"])")), "");
  EXPECT_EQ(s.db().settings.sizeNames.size(), 10u);
  EXPECT_EQ(s.db().settings.sizeNames[0], "S");
  EXPECT_EQ(s.run(withData("sizes.names", R"([" "])")), "!Nhập ít nhất 1 tên size");
  EXPECT_EQ(s.run(withData("sizes.names", "{}")), "!Nhập ít nhất 1 tên size");
}

TEST(MenuOps, OptionGroups) {
  Shop s;
  // The fixed time's nanoseconds make the stamp "56789".
  s.fixed = Time::fromUnix(1765000000, 123456789);
  std::string before = json::encodeCompact(s.db().settings.optGroups);
  // The second group has only a blank choice, so the whole save is refused and the stored groups
  // stay as they were.
  EXPECT_EQ(s.run(withData("optgroups.save", R"([{"name":"Đá","choices":["Ít"]},{"name":"Topping","choices":[" "]}])")),
            "!Nhóm \"Topping\" chưa có lựa chọn nào");
  EXPECT_EQ(json::encodeCompact(s.db().settings.optGroups), before);
  EXPECT_EQ(s.run(withData("optgroups.save", "{}")), "!Dữ liệu không hợp lệ");
  std::string data = R"([
    {"name":" Đá ","choices":["Ít","ít"," "],"def":" ÍT ","prices":{" ít ":5000,"Nhiều":5000}},
    {"name":"   ","choices":["x"]},
    {"id":"g1","name":"Topping","choices":["Trân châu","Thạch"],"def":"Kem","prices":{"Thạch":0,"Trân châu":200000000}},
    {"id":"g1","name":"Size","choices":["M"],"required":true,"cats":[27]}])";
  ASSERT_EQ(s.run(withData("optgroups.save", data)), "");
  const auto& g = s.db().settings.optGroups;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].id, "g567890");  // nanoseconds modulo 100,000, then the position 0
  EXPECT_EQ(g[0].name, "Đá");
  EXPECT_EQ(g[0].choices, List<std::string>(std::vector<std::string>{"Ít"}));
  EXPECT_EQ(g[0].def, " ÍT ");
  EXPECT_EQ(g[0].prices, (std::map<std::string, int64_t>{{"Ít", 5000}}));
  EXPECT_TRUE(g[0].cats.empty() && !g[0].cats.isNull());
  EXPECT_EQ(g[1].id, "g1");
  EXPECT_EQ(g[1].def, "");
  EXPECT_TRUE(g[1].prices.empty());
  EXPECT_EQ(g[2].id, "g567893");  // a repeated id is made anew
  EXPECT_TRUE(g[2].required);
}

TEST(MenuOps, IngredientsAndStockMoves) {
  Shop s;
  size_t moves = s.db().stockMoves.size();
  EXPECT_EQ(s.run(withData("ing.save", R"({"name":" "})")), "!Nhập tên nguyên liệu");
  // A stock of 2e6 fails qtyOK, so nothing is saved.
  EXPECT_EQ(s.run(withData("ing.save", R"({"name":"Đường","stock":2e6})")), "!Dữ liệu không hợp lệ");
  EXPECT_EQ(s.run(withData("ing.save", R"({"name":"Đường","unit":"kg","stock":0})")), "");
  EXPECT_EQ(s.db().stockMoves.size(), moves);
  EXPECT_EQ(s.run(withData("ing.save", R"({"name":"Sữa","unit":"hộp","stock":12,"cost":30000})")), "");
  ASSERT_EQ(s.db().stockMoves.size(), moves + 1);
  const StockMove& open = *s.db().stockMoves.back();
  int64_t milk = s.db().ingredients.back().id;
  EXPECT_EQ(open.type, "kiemke");
  EXPECT_EQ(open.qty, 12);
  EXPECT_EQ(open.note, "Tồn đầu");
  EXPECT_EQ(open.user, s.admin.name);
  // An edit keeps the stock, which only movements change.
  EXPECT_EQ(s.run(withData("ing.save", R"({"id":)" + std::to_string(milk) + R"(,"name":"Sữa tươi","stock":99,"cost":31000})")), "");
  EXPECT_EQ(s.db().findIng(milk)->stock, 12);
  EXPECT_EQ(s.db().findIng(milk)->name, "Sữa tươi");

  struct MoveCase {
    const char* type;
    double qty;
    int64_t price;
    std::string want;
    double stock;  // afterwards
    double change;
  };
  // The cases share one ingredient in order. Its stock goes 12, then 17 after the delivery, 15
  // after the issue, then 14 after the count (a change of -1), and the second count changes
  // nothing.
  std::vector<MoveCase> cases = {
      {"nhap", 0, 0, "!Số lượng nhập phải lớn hơn 0", 12, 0},
      {"xuat", -1, 0, "!Số lượng xuất phải lớn hơn 0", 12, 0},
      {"kiemke", -1, 0, "!Tồn thực tế không hợp lệ", 12, 0},
      {"ban", 1, 0, "!Loại phiếu không hợp lệ", 12, 0},
      {"nhap", 5, 32000, "", 17, 5},
      {"xuat", 2, 0, "", 15, -2},
      {"kiemke", 14, 0, "", 14, -1},
      {"kiemke", 14, 0, "", 14, 0},  // a count of the booked stock still makes a movement
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.qty));
    size_t n = s.db().stockMoves.size();
    Action a = act("stock.move");
    a.id = milk;
    a.moveType = c.type;
    a.qty = c.qty;
    a.price = c.price;
    a.note = "NCC Vinamilk";
    EXPECT_EQ(s.run(a), c.want);
    EXPECT_EQ(s.db().findIng(milk)->stock, c.stock);
    if (!c.want.empty()) {
      EXPECT_EQ(s.db().stockMoves.size(), n);
      continue;
    }
    ASSERT_EQ(s.db().stockMoves.size(), n + 1);
    const StockMove& m = *s.db().stockMoves.back();
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.qty, c.change);
    EXPECT_EQ(m.name, "Sữa tươi");
    EXPECT_EQ(m.note, "NCC Vinamilk");
  }
  // Only the delivery sent a positive price, so 32000 became the cost.
  EXPECT_EQ(s.db().findIng(milk)->cost, 32000);
  Action unknown = act("stock.move");
  unknown.id = 99999;
  unknown.moveType = "nhap";
  EXPECT_EQ(s.run(unknown), "!Không tìm thấy nguyên liệu");
  // The beef is still in a recipe, so deleting it is refused and the item is named in the refusal.
  EXPECT_EQ(s.run(withData("ing.delete", "", kBeef)), "!Nguyên liệu đang dùng trong định lượng món Bò lúc lắc");
  EXPECT_EQ(s.run(withData("ing.delete", "", milk)), "");
  EXPECT_EQ(s.db().findIng(milk), nullptr);
}

}  // namespace
}  // namespace brovi::testing
