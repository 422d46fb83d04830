// The cost of billing by time:
//   brovi_bench_time calc N                  times N charges of a 12-hour and of a 1-hour stay on the karaoke
//                                            sample rate with 100 holidays and two pauses, interleaved
//   brovi_bench_time prepare BUSY IDLE       writes two karaoke shops: BUSY with 40 rooms open for 6 hours,
//                                            each with a combo and a change of rate 3 hours ago; IDLE the
//                                            same shop without an open bill; prints an item id and a room id
//   brovi_bench_time http PA PB N ITEM ROOM  times N order.add of ITEM on ROOM through "/api/action" on the
//                                            server at port PA and at port PB, interleaved
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/bench_app.h"
#include "bench/bench_http.h"
#include "core/app.h"
#include "core/db.h"
#include "core/errors.h"
#include "core/fsutil.h"
#include "core/hugepages.h"
#include "core/seed.h"
#include "sales/engine.h"
#include "sales/room_lines.h"
#include "sales/time_rates.h"

namespace fs = std::filesystem;
using namespace brovi;

namespace {

using namespace brovi::bench;

void karaokeApp(App& app, const fs::path& dir) {
  bench::quietApp(app, dir);
  app.initEdition(Edition::make("time"));
}

int calc(int n) {
  App app;
  karaokeApp(app, fs::temp_directory_path());
  Settings& s = app.db.settings;
  s.dayCutoff = 4;
  s.time.roundTo = 1000;
  s.time.weekend = List<int64_t>(std::vector<int64_t>{6, 0});
  s.time.holidays.setEmpty();
  for (int i = 0; i < 100; i++) {
    char d[16];
    std::snprintf(d, sizeof d, "2027-%02d-%02d", 1 + i / 28, 1 + i % 28);
    s.time.holidays.push_back({d, "Lễ"});
  }
  const Time start = fromLocal(2026, 12, 16, 12);
  auto stay = [&](int hours) {
    OrderLine l;
    l.timed = true;
    l.room = true;
    l.rate = sampleRates("karaoke")[0];
    l.start = start;
    l.end = start.addHours(hours);
    l.pauses = List<Pause>(std::vector<Pause>{{start.addMinutes(20), start.addMinutes(25)},
                                              {start.addMinutes(40), start.addMinutes(47)}});
    return l;
  };
  const OrderLine longStay = stay(12), shortStay = stay(1);
  std::vector<double> tl, ts;
  int64_t sink = 0;
  for (int i = 0; i < n; i++) {
    auto a = Clock::now();
    sink += calcTimed(app, longStay, longStay.end).amount;
    tl.push_back(ms(a));
    a = Clock::now();
    sink += calcTimed(app, shortStay, shortStay.end).amount;
    ts.push_back(ms(a));
  }
  std::printf("long_median_us %.2f short_median_us %.2f sink %lld\n", median(tl) * 1000, median(ts) * 1000,
              static_cast<long long>(sink % 7));
  return 0;
}

int prepare(const fs::path& busy, const fs::path& idle) {
  fs::create_directories(busy);
  fs::create_directories(idle);
  Time now = fromLocal(2026, 12, 16, 23);
  App app;
  karaokeApp(app, busy);
  std::lock_guard<std::mutex> g(app.mu);
  if (!load(app).empty()) return 1;
  DB& db = app.db;
  db.settings.shiftOff = true;
  db.settings.autoPrintKitchen = false;
  const int64_t area = db.areas[0].id;
  while (db.tables.size() < 41) {
    Table t = db.tables[0];
    t.id = db.newID();
    t.areaId = area;
    t.name = "Phòng " + std::to_string(db.tables.size() + 1);
    db.tables.push_back(t);
  }
  int64_t combo = 0, beer = db.items[0].id;
  for (const auto& it : db.items)
    if (it.code == "CB2") combo = it.id;
  User admin = db.users[0];
  app.clock = [&now] { return now; };
  auto run = [&](Action a) {
    User u = admin;
    doAction(app, u, a);
  };
  now = now.addHours(-6);
  for (size_t i = 0; i < 40; i++) {
    Action a;
    a.type = "order.open";
    a.tableId = db.tables[i].id;
    run(a);
    a.type = "order.add";
    a.itemId = combo;
    a.qty = 1;
    run(a);
  }
  now = now.addHours(3);
  for (size_t i = 0; i < 40; i++) {
    Action a;
    a.type = "order.rate";
    a.tableId = db.tables[i].id;
    a.note = runningRoom(db.orders[i])->rate->id == "phong-vip" ? "phong-thuong" : "phong-vip";
    run(a);
  }
  save(app);
  const int64_t room = db.tables[40].id;  // a free room for the benchmark's items
  // The idle shop is the same shop with no bill open, written whole into its own folder (the
  // busy shop's journal belongs to the busy folder alone).
  DB idleDb = db;
  idleDb.orders.setEmpty();
  if (!writeFileSynced(idle / "dulieu.json", encodeDB(idleDb).joined())) return 1;
  std::printf("%lld %lld\n", static_cast<long long>(beer), static_cast<long long>(room));
  return 0;
}

int httpAdds(int portA, int portB, int n, const std::string& item, const std::string& room) {
  struct Server {
    httplib::Client c;
    httplib::Headers h;
    explicit Server(int port) : c("127.0.0.1", port) { c.set_read_timeout(60, 0); }
  };
  std::vector<std::unique_ptr<Server>> servers;
  for (int p : {portA, portB}) {
    auto s = std::make_unique<Server>(p);
    s->h = adminLogin(s->c);
    if (s->h.empty()) return 1;
    servers.push_back(std::move(s));
  }
  const std::string body = "{\"type\":\"order.add\",\"tableId\":" + room + ",\"itemId\":" + item + ",\"qty\":1}";
  std::vector<double> t[2];
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 2; k++) {
      auto a = Clock::now();
      auto r = servers[k]->c.Post("/api/action", servers[k]->h, body, "application/json");
      t[k].push_back(ms(a));
      if (!r || r->status != 200) {
        std::fprintf(stderr, "action failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
        return 1;
      }
    }
  std::printf("busy_median_ms %.2f idle_median_ms %.2f\n", median(t[0]), median(t[1]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  preferHugePages(argv);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "calc" && argc > 2) return calc(std::atoi(argv[2]));
  if (mode == "prepare" && argc > 3) return prepare(argv[2], argv[3]);
  if (mode == "http" && argc > 6)
    return httpAdds(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  std::fprintf(stderr, "usage: %s calc N | prepare BUSY IDLE | http PA PB N ITEM ROOM\n", argv[0]);
  return 2;
}
