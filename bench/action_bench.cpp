// The cost of one action on a large shop, beside a bare save of the same database:
//   brovi_bench_action prepare DIR          switches shifts off in DIR/dulieu.json (a copy of the large shop)
//                                           and prints the ids of two items of its menu
//   brovi_bench_action save DIR N           loads and times N bare saves
//   brovi_bench_action http PORT N A B      logs in and times N order.add (of item A) and N order.pay (of a
//                                           bill with A and B) through "/api/action"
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
#include "core/fsutil.h"
#include "core/hugepages.h"
#include "sales/install.h"

namespace fs = std::filesystem;
using namespace brovi;
using brovi::bench::quietApp;

namespace {

using namespace brovi::bench;

void report(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double med = v[v.size() / 2];
  double p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
  std::printf("%s_median_ms %.2f %s_p99_ms %.2f\n", name, med, name, p99);
}

int prepare(const fs::path& dir) {
  App app;
  quietApp(app, dir);
  std::lock_guard<std::mutex> g(app.mu);
  if (!load(app).empty()) return 1;
  app.db.settings.shiftOff = true;
  app.db.settings.autoPrintKitchen = false;
  save(app);
  if (app.db.items.size() < 2) return 1;
  std::printf("%lld %lld\n", static_cast<long long>(app.db.items[0].id), static_cast<long long>(app.db.items[1].id));
  return 0;
}

int bareSaves(const fs::path& dir, int n) {
  App app;
  quietApp(app, dir);
  std::lock_guard<std::mutex> g(app.mu);
  if (!load(app).empty()) return 1;
  save(app);  // the first save after a load writes what it read
  std::vector<double> t;
  for (int i = 0; i < n; i++) {
    auto a = Clock::now();
    save(app);
    t.push_back(ms(a));
  }
  report("save", t);
  return 0;
}

int httpActions(int port, int n, const std::string& itemA, const std::string& itemB) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  httplib::Headers h = adminLogin(c);
  if (h.empty()) return 1;
  auto post = [&](const std::string& body) {
    auto a = Clock::now();
    auto r = c.Post("/api/action", h, body, "application/json");
    double t = ms(a);
    if (!r || r->status != 200) {
      std::fprintf(stderr, "action failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
      std::exit(1);
    }
    return t;
  };
  // The first tables of the sample floor.
  std::vector<double> add, pay;
  for (int i = 0; i < n; i++) {
    int table = 3 + i % 12;
    add.push_back(post("{\"type\":\"order.add\",\"tableId\":" + std::to_string(table) + ",\"itemId\":" + itemA + ",\"qty\":1}"));
  }
  for (int i = 0; i < n; i++) {
    int table = 3 + i % 12;
    post("{\"type\":\"order.add\",\"tableId\":" + std::to_string(table) + ",\"itemId\":" + itemB + ",\"qty\":1}");
    pay.push_back(post("{\"type\":\"order.pay\",\"tableId\":" + std::to_string(table) + ",\"method\":\"cash\"}"));
  }
  report("add", add);
  report("pay", pay);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  preferHugePages(argv);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc > 2) return prepare(argv[2]);
  if (mode == "save" && argc > 3) return bareSaves(argv[2], std::atoi(argv[3]));
  if (mode == "http" && argc > 5) return httpActions(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
  std::fprintf(stderr, "usage: %s prepare DIR | save DIR N | http PORT N ITEM ITEM\n", argv[0]);
  return 2;
}
