// The program killed at random moments while tills add items and the file is rewritten: the
// data loads every time and holds every answered action exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/app.h"
#include "core/db.h"
#include "core/journal.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

struct Loaded : testkit::TestApp {
  explicit Loaded(const fs::path& dir) : TestApp("time") {
    app->dataDir = dir;
    app->dataFile = dir / "dulieu.json";
  }
};

// The quantity of `item` on table `table` as the data folder loads.
double loadedQty(const fs::path& dir, int64_t table, int64_t* item) {
  Loaded l(dir);
  std::lock_guard<std::mutex> g(l.app->mu);
  std::string err = load(*l.app);
  EXPECT_EQ(err, "");
  if (!err.empty()) return -1;
  if (*item == 0) *item = l.app->db.items.at(0).id;
  double qty = 0;
  const Order* order = l.app->db.findOrder(table).first;
  if (order)
    for (const auto& line : order->lines)
      if (line.itemId == *item) qty += line.qty;
  return qty;
}

TEST(JournalCrash, KilledAtAnyMomentLosesNoAnsweredActionAndAppliesNoneTwice) {
  testkit::TempDir dir;
  setenv("BROVI_REWRITE_MS", "15", 1);  // rewrites all the time, so kills land in them too
  std::mt19937 rng(std::random_device{}());
  const int64_t table = 3;
  int64_t item = 0;
  double acked = loadedQty(dir.path(), table, &item);  // also makes the shop
  ASSERT_GE(acked, 0);
  auto until = steady_clock::now() + seconds(25);
  int rounds = 0;
  while (steady_clock::now() < until || rounds < 5) {
    int port = testkit::freePort();
    testkit::Program p({"-nowindow", "-server", "-data", dir.path().string(), "-port",
                        std::to_string(port)});
    ASSERT_TRUE(p.waitReady(port)) << p.output();
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    std::string token = testkit::login(c, "admin", "pelto");
    ASSERT_FALSE(token.empty());
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::thread till([&] {
      httplib::Client tc("127.0.0.1", port);
      tc.set_read_timeout(5, 0);
      std::string body = "{\"type\":\"order.add\",\"tableId\":" + std::to_string(table) +
                         ",\"itemId\":" + std::to_string(item) + ",\"qty\":1}";
      while (!stop) {
        auto r = tc.Post("/api/action", {{"X-Token", token}}, body, "application/json");
        if (!r) break;  // killed
        if (r->status == 200) answered++;
      }
    });
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(20, 400)(rng)));
    p.kill();
    stop = true;
    till.join();
    double now = loadedQty(dir.path(), table, &item);
    // The action in flight at the kill may or may not have reached the disk.
    EXPECT_GE(now, acked + answered) << "round " << rounds;
    EXPECT_LE(now, acked + answered + 1) << "round " << rounds;
    if (HasFailure()) break;
    acked = now;
    rounds++;
  }
  unsetenv("BROVI_REWRITE_MS");
  EXPECT_GE(rounds, 5);
}

}  // namespace
}  // namespace brovi
