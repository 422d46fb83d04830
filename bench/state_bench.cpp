// Helpers of the state poll benchmark (bench/run):
//   brovi_bench_state shop DIR        writes a large shop: 300 items, 60 tables, 40 open orders of 10 lines
//   brovi_bench_state const PORT FILE serves FILE's bytes as a constant answer, as a plain server would
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <spdlog/sinks/null_sink.h>

#include "core/app.h"
#include "core/db.h"
#include "core/fsutil.h"
#include "core/http.h"
#include "core/seed.h"
#include "sales/install.h"

namespace fs = std::filesystem;
using namespace brovi;

namespace {

// Builds a time-edition shop from the seed and replaces its tables with 60 rooms and its menu with
// 300 items. It opens orders of 10 random lines on the first 40 rooms. The fixed seed 7 and fixed
// clock make every run write the same file.
void largeShop(const fs::path& dir) {
  App app;
  installSales(app);
  app.initEdition(Edition::make("time"));
  app.log = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  DB db = seed(app);
  normalize(app, db);
  std::mt19937 rng(7);
  db.tables.clear();
  for (int i = 0; i < 60; i++) {
    Table t;
    t.id = db.newID();
    // Rooms rotate through the seeded areas round-robin.
    t.areaId = db.areas[static_cast<size_t>(i % db.areas.size())].id;
    t.name = "Phòng " + std::to_string(i + 1);
    t.seats = 6;
    t.shape = "square";
    // The rooms form a grid 10 wide and 6 deep. Room index 37 is column 7, row 3, at x 685, y 320.
    t.x = 20 + (i % 10) * 95;
    t.y = 20 + (i / 10) * 100;
    t.w = 80;
    t.h = 80;
    db.tables.push_back(t);
  }
  db.items.clear();
  for (int i = 0; i < 300; i++) {
    MenuItem m = sampleItem(db, "M" + std::to_string(i), "Món đặc biệt số " + std::to_string(i),
                            db.categories[static_cast<size_t>(i % db.categories.size())].id, 20000 + (i % 30) * 5000,
                            "phần");
    m.slots.setEmpty();
    db.items.push_back(m);
  }
  // A fixed instant keeps the file identical from run to run.
  Time now = Time::fromUnix(1765000000);
  for (int o = 0; o < 40; o++) {
    Order ord;
    ord.tableId = db.tables[static_cast<size_t>(o)].id;
    ord.openedAt = now;
    ord.openedBy = "Nguyễn Thị Lan";
    ord.guests = 4;
    ord.lines.setEmpty();
    for (int l = 0; l < 10; l++) {
      const MenuItem& m = db.items[rng() % db.items.size()];
      OrderLine line;
      line.id = db.newID();
      line.itemId = m.id;
      line.name = m.name;
      line.price = m.price;
      line.qty = 1 + rng() % 3;
      line.sent = line.qty;
      line.addedBy = ord.openedBy;
      line.stations = List<std::string>(std::vector<std::string>{"bep"});
      ord.lines.push_back(line);
    }
    db.orders.push_back(ord);
  }
  fs::create_directories(dir);
  writeFileSynced(dir / "dulieu.json", encodeDB(db).joined());
  std::printf("large shop written to %s\n", (dir / "dulieu.json").c_str());
}

// The file is read once into `body`. Every request, whatever its path, gets those bytes with
// status 200. It returns 1 when the read or the bind fails.
int constServer(int port, const fs::path& file) {
  std::string body;
  if (!readWholeFile(file, body)) return 1;
  // The same listener settings as the shop server, answering one constant.
  HttpServer server(
      [&body](Request&, Response& res) {
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json; charset=utf-8");
      },
      false);
  if (!server.bind("127.0.0.1", port)) return 1;
  return server.listen() ? 0 : 1;
}

}  // namespace

// The "shop" mode always returns 0. The "const" mode returns only once the listener stops, or 1 on
// a failure.
int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "shop") {
    largeShop(argv[2]);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "const") return constServer(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr, "usage: %s shop DIR | const PORT FILE\n", argv[0]);
  return 2;
}
