// The live totals of an open shift on the large shop, beside decoding its invoices by hand:
//   brovi_bench_shift prepare DIR N     opens a shift of the admin on the till "bench" in
//                                       DIR/dulieu.json (a copy of the large shop) holding its
//                                       last N paid invoices, and writes the file whole
//   brovi_bench_shift http PORT DIR N   N requests of "/api/shift" to the server, and in this
//                                       process N passes that decode the shift's invoices from
//                                       DIR (a copy of the server's file) and sum their totals
//                                       and tenders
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
#include "core/hugepages.h"
#include "core/journal.h"
#include "core/json.h"

namespace fs = std::filesystem;
using namespace brovi;
using brovi::bench::quietApp;
using namespace brovi::bench;

namespace {

int prepare(const fs::path& dir, size_t n) {
  App app;
  quietApp(app, dir);
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!load(app).empty()) return 1;
    auto& invs = app.db.invoices;
    if (invs.size() < n) return 1;
    const User* admin = nullptr;
    for (const auto& u : app.db.users)
      if (u.username == "admin") admin = &u;
    if (!admin) return 1;
    app.db.settings.shiftOff = false;
    app.db.settings.shiftBlind = false;
    Shift s;
    s.id = app.db.newID();
    s.userId = admin->id;
    s.user = admin->name;
    s.till = s.tillName = "bench";
    s.openAt = invs[invs.size() - n].key().paidAt;
    s.openCash = 500000;
    for (size_t i = invs.size() - n; i < invs.size(); i++) invs[i].edit().shiftId = s.id;
    app.db.shifts.push_back(s);
    save(app);
  }
  return bringFileUpToDate(app) ? 0 : 1;
}

// The pass the live totals are held against: every invoice of the shift decoded from its text,
// its total, discount and tenders added up.
struct Sums {
  int64_t count = 0, revenue = 0, disc = 0, tenders = 0;
};

Sums decodePass(const std::vector<const Lazy<Invoice>*>& invs) {
  Sums r;
  for (const auto* lz : invs) {
    Invoice inv;
    json::decode(lz->keptText().view(), inv);
    r.count++;
    r.revenue += inv.total;
    r.disc += inv.discount;
    if (inv.pays.empty()) r.tenders += inv.total;
    for (const auto& p : inv.pays) r.tenders += p.amount;
  }
  return r;
}

int run(int port, const fs::path& dir, int n) {
  App app;
  quietApp(app, dir);
  app.rewritePace.quietMs = app.rewritePace.busyMs = 1LL << 40;  // this copy never writes
  int64_t shiftId = 0;
  std::vector<const Lazy<Invoice>*> mine;
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!load(app).empty()) return 1;
    for (const auto& s : app.db.shifts)
      if (!s.closed && s.till == "bench") shiftId = s.id;
    for (const auto& lz : app.db.invoices)
      if (shiftId && lz.key().shiftId == shiftId && lz.keptText().valid()) mine.push_back(&lz);
  }
  if (mine.empty()) return 1;
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  httplib::Headers h = adminLogin(c);
  if (h.empty()) return 1;
  std::vector<double> live, pass;
  Sums sums;
  // Interleaved, so both see the same machine.
  for (int i = 0; i < n; i++) {
    auto a = Clock::now();
    auto r = c.Get("/api/shift?till=bench", h);
    live.push_back(ms(a));
    if (!r || r->status != 200 || r->body.find("\"mine\"") == std::string::npos) {
      std::fprintf(stderr, "/api/shift: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
      return 1;
    }
    a = Clock::now();
    sums = decodePass(mine);
    pass.push_back(ms(a));
  }
  std::printf("shift_ms %.3f pass_ms %.3f invoices %lld\n", median(live), median(pass),
              static_cast<long long>(sums.count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  preferHugePages(argv);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc > 3) return prepare(argv[2], static_cast<size_t>(std::atoll(argv[3])));
  if (mode == "http" && argc > 4) return run(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: %s prepare DIR N | http PORT DIR N\n", argv[0]);
  return 2;
}
