// The stock report beside the stock-move listing on the large shop of the database benchmark,
// over HTTP on loopback, with the server's resident memory before and after:
//   brovi_bench_stock http PORT PID N    N requests of each kind; prints medians and memory
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_http.h"

namespace {

using namespace brovi::bench;

long rssKB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

int run(int port, int pid, int n) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(300, 0);
  httplib::Headers h = adminLogin(c);
  if (h.empty()) return 1;
  size_t bytes = 0;
  auto timed = [&](const std::string& path) {
    auto a = Clock::now();
    auto r = c.Get(path, h);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    if (!r || r->status != 200) {
      std::fprintf(stderr, "%s failed\n", path.c_str());
      std::exit(1);
    }
    bytes = r->body.size();
    return ms;
  };
  const std::string whole = "?from=2024-01-01&to=2027-12-31", day = "?from=2025-06-01&to=2025-06-01";
  timed("/api/stockreport" + day);  // the session and the first reply
  long before = rssKB(pid);
  std::vector<double> list, report, oneDay;
  size_t listBytes = 0;
  for (int i = 0; i < n; i++) {
    list.push_back(timed("/api/stockmoves" + whole));
    listBytes = bytes;
    report.push_back(timed("/api/stockreport" + whole));
    oneDay.push_back(timed("/api/stockreport" + day));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long after = rssKB(pid);
  std::printf("list_ms %.2f report_ms %.2f day_ms %.2f list_mb %.1f rss_before_kb %ld rss_after_kb %ld\n",
              median(list), median(report), median(oneDay), listBytes / 1e6, before, after);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::string(argv[1]) == "http") return run(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: %s http PORT PID N\n", argv[0]);
  return 2;
}
