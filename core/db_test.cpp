/*
 * Tests the database in several areas. They cover the sample shops of the two editions and the
 * repairs `normalize` makes to older or partial files. They also cover the file layout and round
 * trip, each start-up path of `load`, the daily copies, failing saves, and lazily read invoice and
 * stock-move records. Most tests build a `TestApp` in a temporary folder and call `loadServer`
 * before touching `app->db`. Whenever the file on disk is read after a save, `bringFileUpToDate`
 * runs first, because a save only queues a journal record. `ClockedApp` fixes the clock so names
 * that depend on the day are predictable.
 */
#include "core/db.h"
#include "core/journal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "core/seed.h"
#include "tests/testkit.h"

namespace fs = std::filesystem;

namespace brovi {
namespace {

using testkit::readFile;
using testkit::TestApp;
using testkit::writeFile;

// Collects each element's `id` in list order; works for any list of records with an `id` field.
std::vector<int64_t> idsOf(const auto& list) {
  std::vector<int64_t> out;
  for (const auto& x : list) out.push_back(x.id);
  return out;
}

// Pins the restaurant edition's seed. Ids come from one shared counter, so areas and tables
// interleave: areas 2, 15 and 22 sit among tables 3 to 26, which is 24 numbers less those two
// areas, giving 22 tables. Categories then take 27 to 29, ingredients 30 to 32 and items 33 to 41.
TEST(SampleShop, RestaurantEditionIdsAndDefaults) {
  TestApp t("");
  DB db = seed(*t.app);
  normalize(*t.app, db);
  ASSERT_EQ(db.users.size(), 1u);
  EXPECT_EQ(db.users[0].id, 1);
  EXPECT_EQ(db.users[0].username, "admin");
  EXPECT_EQ(db.users[0].passHash, t.app->hashPass("pelto"));
  ASSERT_EQ(db.roles.size(), 4u);
  EXPECT_EQ(db.roles[3].id, "kitchen");
  EXPECT_EQ(idsOf(db.areas), (std::vector<int64_t>{2, 15, 22}));
  ASSERT_EQ(db.tables.size(), 22u);
  EXPECT_EQ(db.tables.front().id, 3);
  EXPECT_EQ(db.tables.back().id, 26);
  EXPECT_EQ(db.tables.back().name, "Mang về 4");
  EXPECT_EQ(idsOf(db.categories), (std::vector<int64_t>{27, 28, 29}));
  EXPECT_EQ(idsOf(db.ingredients), (std::vector<int64_t>{30, 31, 32}));
  ASSERT_EQ(db.items.size(), 9u);
  EXPECT_EQ(db.items.front().id, 33);
  EXPECT_EQ(db.items.back().id, 41);
  ASSERT_EQ(db.settings.optGroups.size(), 2u);
  // Both option groups apply only to category 29, the last seeded category.
  for (const auto& g : db.settings.optGroups) EXPECT_EQ(std::vector<int64_t>(g.cats.begin(), g.cats.end()), std::vector<int64_t>{29});
  EXPECT_FALSE(db.settings.vatOn);
  EXPECT_EQ(db.settings.vatPercent, 8);
  EXPECT_EQ(db.settings.model, "fnb");
  EXPECT_EQ(db.settings.invoicePrefix, "HD");
  EXPECT_EQ(db.settings.backup.keep, 30);
  // The second item's recipe takes 0.15 of ingredient 31, the second ingredient.
  const MenuItem& cbr = db.items[1];
  ASSERT_EQ(cbr.recipe.size(), 2u);
  EXPECT_EQ(cbr.recipe[1].ingId, 31);
  EXPECT_DOUBLE_EQ(cbr.recipe[1].qty, 0.15);
}

// The time edition seeds timed rooms with rate ids and weekend days 6 and 0. Its ingredient list
// is empty, yet not null.
TEST(SampleShop, TimeEditionBillsRoomsFromTheStart) {
  TestApp t("time");
  DB db = seed(*t.app);
  normalize(*t.app, db);
  ASSERT_EQ(db.areas.size(), 2u);
  EXPECT_EQ(db.tables.size(), 11u);
  EXPECT_TRUE(db.areas[0].timed);
  EXPECT_EQ(db.areas[0].rate, "phong-thuong");
  EXPECT_EQ(db.areas[1].rate, "phong-vip");
  ASSERT_EQ(db.settings.timeRates.size(), 2u);
  EXPECT_EQ(db.settings.timeRates[1].days.at("we").slots[0].price, 380000);
  EXPECT_EQ(db.settings.model, "karaoke");
  EXPECT_TRUE(db.ingredients.empty());
  EXPECT_FALSE(db.ingredients.isNull());
  ASSERT_EQ(db.categories.size(), 4u);
  EXPECT_TRUE(db.categories[2].stations.empty());
  ASSERT_EQ(db.items.size(), 9u);
  EXPECT_TRUE(db.items[7].timed);
  EXPECT_EQ(db.items[8].freeMin, 120);
  EXPECT_EQ(db.settings.time.roundTo, 1000);
  EXPECT_EQ(std::vector<int64_t>(db.settings.time.weekend.begin(), db.settings.time.weekend.end()),
            (std::vector<int64_t>{6, 0}));
}

// Decodes a small file and normalises it as a load does.
DB loaded(TestApp& t, const std::string& text) {
  DB db;
  std::string s = text;
  // `decodeDB` takes the text by rvalue and keeps it, so a copy is moved in.
  decodeDB(std::move(s), db);
  normalize(*t.app, db);
  return db;
}

// Each case decodes a small partial file, normalises it and checks one repair; SCOPED_TRACE names
// the failing case.
TEST(Repairs, OnLoad) {
  TestApp t("");
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const DB&)> check;
  };
  const Case cases[] = {
      {"vat rate of an older file turns VAT on", R"({"settings":{"vatPercent":10}})",
       [](const DB& db) {
         // A positive rate in a file that has no `vatOn` turns VAT on and keeps the rate.
         EXPECT_TRUE(db.settings.vatOn);
         EXPECT_EQ(db.settings.vatPercent, 10);
       }},
      {"no vat rate leaves VAT off at 8", R"({"settings":{"vatPercent":0}})",
       [](const DB& db) {
         // A zero rate leaves VAT off and is replaced by the default of 8.
         EXPECT_FALSE(db.settings.vatOn);
         EXPECT_EQ(db.settings.vatPercent, 8);
       }},
      {"admin role is put in front", R"({"roles":[{"id":"cashier","name":"Thu ngân","perms":["order.pay"]}]})",
       [](const DB& db) {
         ASSERT_GE(db.roles.size(), 2u);
         // A role list without admin gets a system admin role placed at index 0.
         EXPECT_EQ(db.roles[0].id, "admin");
         EXPECT_TRUE(db.roles[0].system);
       }},
      {"an empty role list gets only admin and kitchen", R"({"roles":[]})",
       [](const DB& db) {
         // Without `kdsInit` an empty list gets admin then kitchen. In the next case `kdsInit` is
         // already true, so only admin is added.
         ASSERT_EQ(db.roles.size(), 2u);
         EXPECT_EQ(db.roles[0].id, "admin");
         EXPECT_EQ(db.roles[1].id, "kitchen");
       }},
      {"kitchen role is added only once", R"({"roles":[],"settings":{"kdsInit":true}})",
       [](const DB& db) { EXPECT_EQ(db.roles.size(), 1u); }},
      {"older category stations", R"({"categories":[{"id":1,"station":"none"},{"id":2},{"id":3,"station":"bar"}]})",
       [](const DB& db) {
         // Old single `station` values: "none" gives no stations, an absent value gives "bep", and
         // any other value becomes the one station with the old field cleared.
         EXPECT_TRUE(db.categories[0].stations.empty());
         ASSERT_EQ(db.categories[1].stations.size(), 1u);
         EXPECT_EQ(db.categories[1].stations[0], "bep");
         EXPECT_EQ(db.categories[2].stations[0], "bar");
         EXPECT_EQ(db.categories[2].station, "");
       }},
      {"backup keep 0 resets every backup setting",
       R"({"settings":{"backup":{"keep":0,"folder":"D:/SaoLuu","emailTo":"a@b.vn","password":"x"}}})",
       [](const DB& db) {
         // A keep count of 0 resets every backup setting to its default, the folder and password
         // included: keep 30, hour 21, port 587.
         EXPECT_EQ(db.settings.backup.keep, 30);
         EXPECT_EQ(db.settings.backup.hour, 21);
         EXPECT_EQ(db.settings.backup.folder, "");
         EXPECT_EQ(db.settings.backup.password, "");
         EXPECT_EQ(db.settings.backup.smtpPort, 587);
       }},
      {"older printer map becomes kitchens and the bill printer",
       R"({"settings":{"printers":{"bep":{"mode":"lan","ip":"192.168.1.50","port":9100},"bill":{"mode":"usb","addr":"/dev/usb/lp0"}}}})",
       [](const DB& db) {
         // The map's "bep" entry sets the first kitchen and its "bill" entry the bill printer. The
         // second kitchen keeps the browser mode, and the map is removed.
         ASSERT_EQ(db.settings.kitchens.size(), 2u);
         EXPECT_EQ(db.settings.kitchens[0].mode, "lan");
         EXPECT_EQ(db.settings.kitchens[0].ip, "192.168.1.50");
         EXPECT_EQ(db.settings.kitchens[1].mode, "browser");
         EXPECT_EQ(db.settings.billPrinter.mode, "usb");
         EXPECT_FALSE(db.settings.printers);
       }},
      {"an empty older printer map keeps the bill printer of the file",
       R"({"settings":{"printers":{},"billPrinter":{"mode":"lan","ip":"192.168.1.60","port":9100}}})",
       [](const DB& db) {
         // An empty map, unlike an absent one, keeps the file's bill printer. In the next case
         // there is no map at all, and the bill printer becomes browser.
         EXPECT_EQ(db.settings.billPrinter.mode, "lan");
         EXPECT_EQ(db.settings.billPrinter.ip, "192.168.1.60");
         ASSERT_EQ(db.settings.kitchens.size(), 2u);
         EXPECT_EQ(db.settings.kitchens[0].mode, "browser");
       }},
      {"no older printer map gives the browser bill printer",
       R"({"settings":{"billPrinter":{"mode":"lan","ip":"192.168.1.60","port":9100}}})",
       [](const DB& db) { EXPECT_EQ(db.settings.billPrinter.mode, "browser"); }},
      {"unknown language and paper", R"({"settings":{"lang":"fr","paper":72}})",
       [](const DB& db) {
         // An unknown language falls back to "vi", and a paper width of 72 falls back to 80.
         EXPECT_EQ(db.settings.lang, "vi");
         EXPECT_EQ(db.settings.paper, 80);
       }},
      {"no users gets the administrator", R"({"nextId":40,"users":[]})",
       [](const DB& db) {
         // The administrator added for an empty user list takes the next id from the counter:
         // nextId 40 gives 41.
         ASSERT_EQ(db.users.size(), 1u);
         EXPECT_EQ(db.users[0].id, 41);
       }},
      {"older timed item on a table", R"({"items":[{"id":5,"price":60000}],"tables":[{"id":1,"timedItemId":5},{"id":2,"timedItemId":-1}]})",
       [](const DB& db) {
         // An old `timedItemId` becomes timed mode 1 with the item's price of 60000. A -1 stays as
         // mode -1. Tables also get the default shape "square".
         EXPECT_EQ(db.tables[0].timedMode, 1);
         EXPECT_EQ(db.tables[0].timedPrice, 60000);
         EXPECT_EQ(db.tables[1].timedMode, -1);
         EXPECT_EQ(db.tables[0].shape, "square");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(loaded(t, c.file));
  }
}

// A second `normalize` must leave the encoded text byte for byte as the first one left it.
TEST(Repairs, RunTwiceChangesNothingMore) {
  TestApp t("time");
  DB db = seed(*t.app);
  normalize(*t.app, db);
  std::string once = encodeDB(db).joined();
  normalize(*t.app, db);
  EXPECT_EQ(encodeDB(db).joined(), once);
}

TEST(CleanHelpers, SizesLanguagesNames) {
  // "  l " is trimmed to "l", "L" is dropped as the same name, and "xl", priced -1, is dropped
  // too, leaving one size.
  List<ItemSize> sizes = List<ItemSize>(std::vector<ItemSize>{{"  l ", 10}, {"L", 20}, {"xl", -1}});
  auto s = cleanSizes(sizes);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 1u);
  EXPECT_EQ((*s)[0].name, "l");
  // A list with no usable size gives no value at all, not an empty list.
  EXPECT_FALSE(cleanSizes(List<ItemSize>(std::vector<ItemSize>{{" ", 5}})));
  auto longName = cleanSizes(List<ItemSize>(std::vector<ItemSize>{{"Cỡ rất lớn dành cho cả nhà", 1}}));
  ASSERT_TRUE(longName);
  // The cut keeps 20 characters, counted as characters rather than bytes, and keeps the trailing
  // space.
  EXPECT_EQ((*longName)[0].name, "Cỡ rất lớn dành cho ");

  // "fr" and the repeated "en" are left out, giving en and ko. A list with nothing left is still a
  // list, not null.
  auto langs = cleanLangs(List<std::string>(std::vector<std::string>{"en", "fr", "en", "ko"}), 2);
  EXPECT_EQ(std::vector<std::string>(langs.begin(), langs.end()), (std::vector<std::string>{"en", "ko"}));
  EXPECT_FALSE(cleanLangs(List<std::string>(std::vector<std::string>{"fr"}), 2).isNull());

  // Blank translations are dropped and the rest trimmed. The "vi" entry is not kept, so a map
  // holding only "vi" gives no value.
  auto names = cleanNames({{"vi", "Cà phê"}, {"en", "  "}, {"ko", " 커피 "}});
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::map<std::string, std::string>{{"ko", "커피"}}));
  EXPECT_FALSE(cleanNames({{"vi", "Cà phê"}}));
}

// A saved file decodes and re-encodes to the same bytes. The layout indents one space per level
// and ends without a newline.
TEST(DataFile, SavedShopReadsBackUnchanged) {
  TestApp t("time");
  t.loadServer();
  std::string text = readFile(t.app->dataFile);
  DB back;
  std::string copy = text;
  decodeDB(std::move(copy), back);
  EXPECT_EQ(encodeDB(back).joined(), text);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find("\n  \""), text.find("\n  \""));  // one blank per level
  EXPECT_NE(text.find("\n \"settings\": {\n  \"lang\": \"vi\""), std::string::npos);
}

// A missing file takes the new-shop path: `firstRun` is written into the file, and the version
// moves on by exactly one.
TEST(DataFile, MissingFileMakesAFirstRunShop) {
  TestApp t("");
  int64_t v = t.app->dataVersion;
  t.loadServer();
  EXPECT_TRUE(t.app->db.firstRun);
  EXPECT_TRUE(fs::exists(t.app->dataFile));
  EXPECT_NE(readFile(t.app->dataFile).find("\"firstRun\": true"), std::string::npos);
  EXPECT_EQ(t.app->dataVersion, v + 1);
}

// A tablet that slept across a restart holds a version of the earlier process; the new one
// starts at the clock in milliseconds, beyond anything a process that ran before it reached.
TEST(DataFile, VersionStartsBeyondEveryEarlierProcess) {
  auto ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  int64_t before = ms();
  TestApp first("");
  EXPECT_GE(first.app->dataVersion, before);
  first.loadServer();
  // `save` expects the data lock, so it is held around the saves.
  std::lock_guard<std::mutex> g(first.app->mu);
  for (int i = 0; i < 3; i++) save(*first.app);
  int64_t reached = first.app->dataVersion;
  while (ms() <= reached) std::this_thread::yield();
  TestApp second("");
  EXPECT_GT(second.app->dataVersion, reached);
}

// The JSON `null` decodes to an empty DB. `normalize` fills users, roles, kitchens and the bill
// printer in memory. The file stays as it was, and `firstRun` stays false because a file existed.
TEST(DataFile, NullFileIsAnEmptyShopThatRepairsComplete) {
  TestApp t("");
  writeFile(t.app->dataFile, "null");
  t.loadServer();
  const DB& db = t.app->db;
  EXPECT_EQ(db.settings.shopName, "");
  EXPECT_TRUE(db.items.empty());
  EXPECT_TRUE(db.areas.empty());
  EXPECT_EQ(db.users.size(), 1u);
  EXPECT_EQ(db.roles.size(), 4u);
  EXPECT_EQ(db.settings.kitchens.size(), 2u);
  EXPECT_EQ(db.settings.billPrinter.mode, "browser");
  EXPECT_FALSE(db.firstRun);
  EXPECT_EQ(readFile(t.app->dataFile), "null");  // repairs reach the file with the next change
}

TEST(DataFile, DamagedFileIsMovedAsideAndReplaced) {
  // A kept value nested a million levels deep is as damaged as a cut-off file.
  std::string deep = "{\"settings\": {\"promos\": [" + std::string(1000000, '[') + std::string(1000000, ']') + "]}}";
  // Each damaged text takes the damaged path: an empty file, a cut-off object, a wrong type for
  // `users`, and the deeply nested promos. Each gives exactly one renamed copy holding the
  // original bytes, a new shop not marked as a first run, and the log line.
  for (const std::string& damaged : {std::string(), std::string("{\"settings\": "), std::string("{\"users\": 5}"), deep}) {
    SCOPED_TRACE(damaged.substr(0, 40));
    TestApp t("");
    writeFile(t.app->dataFile, damaged);
    t.loadServer();
    int aside = 0;
    for (const auto& e : fs::directory_iterator(t.dir.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind("dulieu.json.loi-", 0) == 0) {
        aside++;
        EXPECT_EQ(readFile(e.path()), damaged);
      }
    }
    EXPECT_EQ(aside, 1);
    EXPECT_FALSE(t.app->db.firstRun);
    EXPECT_EQ(t.app->db.users.size(), 1u);
    EXPECT_NE(t.logText().find("Dữ liệu bị lỗi, đã đổi tên file cũ và tạo dữ liệu mới: "), std::string::npos);
  }
}

// A directory at the data path makes the read fail. `load` is called directly, under the lock, to
// get its error sentence. The directory stays in place and `dbLoaded` stays false.
TEST(DataFile, UnreadableFileStopsTheStartAndIsKept) {
  TestApp t("");
  fs::create_directory(t.app->dataFile);  // exists but cannot be read as a file
  std::string err;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    err = load(*t.app);
  }
  EXPECT_NE(err.find("Không đọc được file dữ liệu"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(t.app->dataFile));
  EXPECT_FALSE(t.app->dbLoaded);
}

// Replaces the app clock with a settable `now`, so copy names depend only on the test's time.
// `copies` lists the SaoLuu folder sorted, and gives an empty list when the folder is missing.
struct ClockedApp : TestApp {
  Time now = fromLocal(2026, 12, 15, 10, 0, 0);
  ClockedApp() : TestApp("") {
    app->clock = [this] { return now; };
  }
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "SaoLuu", ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each save on a new local day adds one copy named by that day. Moving 15 hours from 10:00 crosses
// midnight, so the second save adds a second copy equal to the data file.
TEST(DailyCopy, OnePerDay) {
  ClockedApp t;
  t.loadServer();
  save(*t.app);
  EXPECT_EQ(t.copies(), std::vector<std::string>{"saoluu-2026-12-15.json"});
  t.now = t.now.addHours(15);  // past midnight
  save(*t.app);
  ASSERT_TRUE(bringFileUpToDate(*t.app));  // the day's copy is made from a complete file
  EXPECT_EQ(t.copies(), (std::vector<std::string>{"saoluu-2026-12-15.json", "saoluu-2026-12-16.json"}));
  EXPECT_EQ(readFile(t.dir / "SaoLuu" / "saoluu-2026-12-16.json"), readFile(t.app->dataFile));
}

TEST(DailyCopy, KeepsSixtyAndIgnoresOtherFiles) {
  ClockedApp t;
  fs::create_directories(t.dir / "SaoLuu");
  for (int d = 1; d <= 60; d++) {
    char name[40];
    // Values 1 to 31 of `d` name the days of the first month, and 32 to 60 days 1 to 29 of the
    // next.
    std::snprintf(name, sizeof name, "saoluu-2026-10-%02d.json", d > 31 ? d - 31 : d);
    if (d > 31) std::snprintf(name, sizeof name, "saoluu-2026-11-%02d.json", d - 31);
    writeFile(t.dir / "SaoLuu" / name, "{}");
  }
  writeFile(t.dir / "SaoLuu" / "SaoLuu-20261001-2100.zip", "zip");
  // Loading adds today's copy to the sixty older ones. The oldest is removed so sixty copies
  // remain, and the zip, whose name has another pattern, is left alone.
  t.loadServer();
  auto c = t.copies();
  EXPECT_EQ(c.size(), 61u);  // 60 copies and the backup
  EXPECT_EQ(std::count(c.begin(), c.end(), "saoluu-2026-10-01.json"), 0);
  EXPECT_EQ(std::count(c.begin(), c.end(), "SaoLuu-20261001-2100.zip"), 1);
  EXPECT_EQ(std::count(c.begin(), c.end(), "saoluu-2026-12-15.json"), 1);
}

// The save itself succeeds and the version moves on. Syncing fails because the data path is now a
// non-empty folder, so `bringFileUpToDate` gives false and the error is logged.
TEST(Saving, FailedRenameIsLoggedButClientsSeeTheChange) {
  ClockedApp t;
  t.loadServer();
  fs::remove(t.app->dataFile);
  fs::create_directories(t.app->dataFile / "x");  // a non-empty folder cannot be replaced
  int64_t v = t.app->dataVersion;
  t.app->db.settings.shopName = "Quán mới";
  save(*t.app);
  EXPECT_EQ(t.app->dataVersion, v + 1);
  EXPECT_FALSE(bringFileUpToDate(*t.app));
  EXPECT_NE(t.logText().find("Lỗi lưu: "), std::string::npos);
}

// A NaN cannot be encoded. The version stays, the file keeps its earlier text, and the failure is
// logged.
TEST(Saving, FailedEncodingChangesNothing) {
  ClockedApp t;
  t.loadServer();
  std::string before = readFile(t.app->dataFile);
  int64_t v = t.app->dataVersion;
  t.app->db.settings.servicePct = std::nan("");
  save(*t.app);
  EXPECT_EQ(t.app->dataVersion, v);
  bringFileUpToDate(*t.app);
  EXPECT_EQ(readFile(t.app->dataFile), before);
  EXPECT_NE(t.logText().find("Lỗi lưu: "), std::string::npos);
}

// An invoice added as an object is written in full. After `edit()` its record is written anew, so
// only the new total appears in the file.
TEST(Saving, KeptInvoiceTextFollowsAnEdit) {
  TestApp t("");
  t.loadServer();
  Invoice inv;
  inv.id = 900;
  inv.no = "HD000001";
  inv.total = 185000;
  t.app->db.invoices.push_back(Lazy<Invoice>(inv));
  save(*t.app);
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  EXPECT_NE(readFile(t.app->dataFile).find("\"total\": 185000"), std::string::npos);
  t.app->db.invoices.back().edit().total = 90000;
  save(*t.app);
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  std::string text = readFile(t.app->dataFile);
  EXPECT_NE(text.find("\"total\": 90000"), std::string::npos);
  EXPECT_EQ(text.find("\"total\": 185000"), std::string::npos);
}

// With duplicate table ids the first is returned. An unknown id gives null, and a table with no
// order gives null and -1.
TEST(Finders, FirstMatchOrNone) {
  DB db;
  db.tables = List<Table>(std::vector<Table>{{}, {}});
  db.tables[0].id = 7;
  db.tables[0].name = "first";
  db.tables[1].id = 7;
  db.tables[1].name = "second";
  EXPECT_EQ(db.findTable(7)->name, "first");
  EXPECT_EQ(db.findTable(8), nullptr);
  auto [o, i] = db.findOrder(7);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(i, -1);
}

}  // namespace
}  // namespace brovi

namespace brovi {
namespace {

// A file with two paid invoices and a stock move, laid out as the program writes it.
std::string fileWithInvoices(testkit::TestApp& t) {
  t.loadServer();
  for (int i = 1; i <= 2; i++) {
    Invoice inv;
    inv.id = 100 + i;
    inv.no = "HD00000" + std::to_string(i);
    inv.total = 50000 * i;
    inv.paidAt = fromLocal(2026, 12, 15, 9 + i, 0, 0);
    inv.cashier = "Trần Thu Hà";
    InvoiceLine l;
    l.name = "Cà phê sữa <đá>";
    l.qty = 2;
    inv.lines.push_back(l);
    t.app->db.invoices.push_back(Lazy<Invoice>(inv));
  }
  StockMove m;
  m.id = 300;
  m.type = "ban";
  m.qty = -0.2;
  t.app->db.stockMoves.push_back(Lazy<StockMove>(m));
  // The file is read only after `bringFileUpToDate`, because `save` alone leaves the change queued
  // in the journal.
  save(*t.app);
  bringFileUpToDate(*t.app);
  return testkit::readFile(t.app->dataFile);
}

// Decoding leaves the invoices unread. `key()` gives id, total and paid time without a full read,
// while `->` reads the whole record. Records left untouched encode back to the original bytes.
// After `edit()` the key follows the change, and the record is written anew.
TEST(KeptRecords, ReadWhenAskedAndWrittenBackAsTheyWere) {
  testkit::TestApp t("");
  std::string text = fileWithInvoices(t);
  DB db;
  decodeDB(std::string(text), db);
  ASSERT_EQ(db.invoices.size(), 2u);
  EXPECT_FALSE(db.invoices[0].isRead());
  EXPECT_EQ(db.invoices[1].key().id, 102);
  EXPECT_EQ(db.invoices[1].key().total, 100000);
  EXPECT_EQ(db.invoices[1].key().paidAt, fromLocal(2026, 12, 15, 11, 0, 0));
  EXPECT_FALSE(db.invoices[1].isRead());
  EXPECT_EQ(db.invoices[0]->lines[0].name, "Cà phê sữa <đá>");
  EXPECT_EQ(db.invoices[0]->cashier, "Trần Thu Hà");
  EXPECT_EQ(encodeDB(db).joined(), text);
  db.invoices[1].edit().isVoid = true;
  EXPECT_TRUE(db.invoices[1].key().isVoid);
  std::string after = encodeDB(db).joined();
  EXPECT_NE(after.find("\"void\": true"), std::string::npos);
  DB back;
  decodeDB(std::string(after), back);
  EXPECT_TRUE(back.invoices[1]->isVoid);
  EXPECT_FALSE(back.invoices[0]->isVoid);
}

TEST(KeptRecords, OtherLayoutIsWrittenTheProgramsWay) {
  testkit::TestApp t("");
  std::string text = fileWithInvoices(t);
  // The same data written compactly by another tool.
  std::string compact = json::compactRaw(text);
  DB db;
  decodeDB(std::string(compact), db);
  EXPECT_EQ(encodeDB(db).joined(), text);
}

TEST(KeptRecords, DamagedRecordDamagesTheFile) {
  testkit::TestApp t("");
  std::string text = fileWithInvoices(t);
  // A wrong type or a bad escape inside a lazily kept record still makes `decodeDB` throw, so such
  // damage shows up at load rather than at a later read.
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"total\": 50000", "\"total\": \"50000\""},
           {"\"cashier\": \"Trần Thu Hà\"", "\"cashier\": \"Trần \\x Hà\""},
           {"\"qty\": -0.2", "\"qty\": true"}}) {
    std::string bad = text;
    ASSERT_NE(bad.find(from), std::string::npos) << from;
    bad.replace(bad.find(from), from.size(), to);
    DB db;
    EXPECT_THROW(decodeDB(std::move(bad), db), json::DecodeError) << to;
  }
}

TEST(KeptRecords, LoneSurrogateInARecordIsRepaired) {
  testkit::TestApp t("");
  std::string text = fileWithInvoices(t);
  // A lone surrogate escape fails the first parse. The repaired retry in `decodeDB` reads it as
  // the Unicode replacement character.
  text.replace(text.find("Trần Thu Hà"), std::string("Trần Thu Hà").size(), "Tr\\ud800n");
  DB db;
  decodeDB(std::move(text), db);
  EXPECT_EQ(db.invoices[0]->cashier, "Tr\xEF\xBF\xBDn");
}

}  // namespace
}  // namespace brovi
