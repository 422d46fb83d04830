// What a load repairs in a file written by hand, by an older program or by a hostile tester:
// numbers the arithmetic cannot take, counters behind the records, and a device list without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "core/app.h"
#include "core/db.h"
#include "core/repair.h"
#include "core/seed.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

struct Today {
  int64_t revenue = 0, count = 0;
  static constexpr auto fields() { return std::tuple{F("revenue", &Today::revenue), F("count", &Today::count)}; }
};
struct StateView {
  Today today;
  Settings settings;
  List<Device> devices;
  static constexpr auto fields() {
    return std::tuple{F("today", &StateView::today), F("settings", &StateView::settings),
                      F("devices", &StateView::devices)};
  }
};

// The server started on `file`, polled once by the admin.
StateView pollAfterLoading(TestApp& t, const std::string& file) {
  testkit::writeFile(t.app->dataFile, file);
  t.loadServer();
  t.serve();
  auto c = t.client();
  std::string token = testkit::login(c, "admin", "pelto");
  auto r = c.Get("/api/state?d=dt-abc123", {{"X-Token", token}});
  EXPECT_TRUE(r && r->status == 200);
  StateView v;
  if (r) json::decode(r->body, v);
  return v;
}

// Two invoices of today at the largest total a file can hold and a cut-off of billions of
// hours: the today figure caps instead of overflowing, and the business day is the calendar day.
TEST(LoadRepairs, HugeTotalsAndCutOffStillGiveTheState) {
  TestApp t("");
  const std::string now = t.app->now().rfc3339(), max = std::to_string(std::numeric_limits<int64_t>::max());
  auto inv = [&](int id) {
    return "{\"id\":" + std::to_string(id) + ",\"no\":\"HD00000" + std::to_string(id) + "\",\"paidAt\":\"" + now +
           "\",\"total\":" + max + "}";
  };
  StateView v = pollAfterLoading(
      t, "{\"settings\":{\"dayCutoff\":" + max + "},\"invoices\":[" + inv(1) + "," + inv(2) + "],\"invoiceSeq\":" + max + "}");
  EXPECT_EQ(v.today.revenue, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(v.today.count, 2);
  EXPECT_EQ(v.settings.dayCutoff, 0);

  DB db;
  std::string text = "{\"settings\":{\"dayCutoff\":-" + max + "},\"invoiceSeq\":-5}";
  decodeDB(std::move(text), db);
  normalize(*t.app, db);
  EXPECT_EQ(db.settings.dayCutoff, 0);
  EXPECT_EQ(db.invoiceSeq, 0);
}

TEST(LoadRepairs, TheIdCounterPassesEveryIdOfTheFile) {
  TestApp t("");
  struct Case {
    const char* name;
    std::string file;
    int64_t atLeast;
  } cases[] = {
      {"areas and tables", R"({"nextId":1,"areas":[{"id":5}],"tables":[{"id":9,"areaId":5}]})", 9},
      {"lines of an open bill", R"({"nextId":3,"tables":[{"id":2}],"orders":[{"tableId":2,"lines":[{"id":77}]}]})", 77},
      {"invoices read lazily", R"({"invoices":[{"id":120,"no":"HD000001","total":5}]})", 120},
      {"records kept as written", R"({"nextId":4,"customers":[{"id":300,"name":"Chị Lan"}],"shifts":[{"id":301}]})", 301},
      {"print jobs and the kitchen display", R"({"printJobs":[{"id":40}],"kds":[{"id":41}]})", 41},
      {"a counter already ahead stays", R"({"nextId":500,"areas":[{"id":5}]})", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DB db;
    std::string text = c.file;
    decodeDB(std::move(text), db);
    normalize(*t.app, db);
    // The administrator the repairs add when there is none takes the next id.
    ASSERT_EQ(db.users.size(), 1u);
    EXPECT_EQ(db.users[0].id, c.atLeast + 1);
    EXPECT_EQ(db.nextId, c.atLeast + 1);
  }
}

Device device(const std::string& id, int64_t seenAt) {
  Device d;
  d.id = id;
  d.name = id;
  d.kind = "phone";
  d.lastSeen = Time::fromUnix(seenAt);
  return d;
}

// A file with 3,000 made-up devices keeps the bound, and the devices the shop set up stay
// whenever they were last seen.
TEST(LoadRepairs, TheDeviceListKeepsItsBoundAndTheShopsDevices) {
  TestApp t("");
  DB db;
  db.devices.setEmpty();
  for (int i = 0; i < 3000; i++) db.devices.push_back(device("dt-" + std::to_string(i), 1700000000 + i));
  db.devices[0].printBill = true;                 // prints its bills
  db.devices[1].mode = "lan";                     // has a printer of its own
  db.devices[2].id = "quay-2";                    // the till of a cashier shift
  Shift till;
  till.id = 1;
  till.till = "quay-2";
  db.shifts = List<Shift>(std::vector<Shift>{till});
  db.devices[3].name = "Máy tính bảng tầng 2";    // named by the shop, seen long ago
  db.devices[4].name = "Trình duyệt";             // the name a browser gives itself
  boundDevices(db);
  ASSERT_EQ(db.devices.size(), kMaxDevices);
  auto has = [&](const std::string& id) {
    return std::any_of(db.devices.begin(), db.devices.end(), [&](const Device& d) { return d.id == id; });
  };
  for (const char* id : {"dt-0", "dt-1", "quay-2", "dt-3"}) EXPECT_TRUE(has(id)) << id;
  EXPECT_FALSE(has("dt-4"));
  EXPECT_TRUE(has("dt-2999"));  // the most recently seen stay
  EXPECT_FALSE(has("dt-2600"));
}

TEST(LoadRepairs, PollsWithMadeUpDeviceIdsDoNotGrowTheList) {
  TestApp t("");
  t.loadServer();
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    Device till = device("pc-quay", 1);
    till.printBill = true;
    t.app->db.devices.push_back(till);
  }
  t.serve();
  auto c = t.client();
  std::string token = testkit::login(c, "admin", "pelto");
  for (size_t i = 0; i < kMaxDevices + 40; i++)
    ASSERT_EQ(c.Get("/api/state?v=1&d=dt-fake" + std::to_string(i), {{"X-Token", token}})->status, 200);
  std::lock_guard<std::mutex> g(t.app->mu);
  EXPECT_EQ(t.app->db.devices.size(), kMaxDevices);
  EXPECT_EQ(t.app->db.devices[0].id, "pc-quay");
  EXPECT_EQ(t.app->db.devices.back().id, "dt-fake" + std::to_string(kMaxDevices + 39));
}

}  // namespace
}  // namespace brovi
