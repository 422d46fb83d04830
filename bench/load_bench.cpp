// A busy shop: pollers that fetch the state the way the browser does, and tills that take
// orders and payments, at the same time over loopback:
//   brovi_bench_load http PORT SECONDS POLLERS TILLS POLL_MS ITEM
// Each poller asks "/api/state" with the version it holds every POLL_MS, and fetches the whole
// state whenever the version moved; each till adds ITEM three times to one of its tables and
// pays the bill, table after table, one action after the other. Prints the median and p99 of
// polls and of actions; with BENCH_TRACE set, every poll slower than 80 ms and when it began.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_http.h"

namespace {

using namespace brovi::bench;

struct Client {
  httplib::Client http;
  httplib::Headers h;
  explicit Client(int port) : http("127.0.0.1", port) {
    http.set_read_timeout(60, 0);
    h = adminLogin(http);
    if (h.empty()) {
      std::fprintf(stderr, "login failed\n");
      std::exit(1);
    }
  }
};

std::string versionOf(const std::string& body) {
  size_t at = body.find("\"version\":");
  if (at == std::string::npos) return "";
  at += 10;
  size_t end = body.find_first_of(",}", at);
  return body.substr(at, end - at);
}

void report(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) v.push_back(0);
  double med = v[v.size() / 2];
  double p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
  std::printf("%s_median_ms %.2f %s_p99_ms %.2f %s_n %zu ", name, med, name, p99, name, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::string(argv[1]) != "http") {
    std::fprintf(stderr, "usage: %s http PORT SECONDS POLLERS TILLS POLL_MS ITEM\n", argv[0]);
    return 2;
  }
  int port = std::atoi(argv[2]), seconds = std::atoi(argv[3]), pollers = std::atoi(argv[4]);
  int tills = std::atoi(argv[5]), pollMs = std::atoi(argv[6]);
  std::string item = argv[7];
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<double> polls, acts;
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int p = 0; p < pollers; p++) {
    threads.emplace_back([&, p] {
      Client c(port);
      std::string dev = "/api/state?d=dt-bench-p" + std::to_string(p), version;
      std::vector<double> mine;
      auto next = Clock::now();
      while (!stop) {
        std::string path = version.empty() ? dev : dev + "&v=" + version;
        auto a = Clock::now();
        auto r = c.http.Get(path, c.h);
        mine.push_back(ms(a));
        if (std::getenv("BENCH_TRACE") && mine.back() > 80)
          std::fprintf(stderr, "slow poll %.0f ms at %.2f s\n", mine.back(),
                       std::chrono::duration<double>(a - t0).count());
        if (!r || r->status != 200) {
          std::fprintf(stderr, "poll failed\n");
          std::exit(1);
        }
        if (r->body.find("\"same\":true") == std::string::npos) version = versionOf(r->body);
        next += std::chrono::milliseconds(pollMs);
        std::this_thread::sleep_until(next);
      }
      std::lock_guard<std::mutex> g(mu);
      polls.insert(polls.end(), mine.begin(), mine.end());
    });
  }
  for (int t = 0; t < tills; t++) {
    threads.emplace_back([&, t] {
      Client c(port);
      std::vector<double> mine;
      auto act = [&](const std::string& body) {
        auto a = Clock::now();
        auto r = c.http.Post("/api/action", c.h, body, "application/json");
        mine.push_back(ms(a));
        if (!r || r->status != 200) {
          std::fprintf(stderr, "action failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no answer");
          std::exit(1);
        }
      };
      // Each till has six tables of its own on the sample floor.
      for (int i = 0; !stop; i++) {
        std::string table = std::to_string(3 + t * 6 + (i / 4) % 6);
        if (i % 4 == 3)
          act("{\"type\":\"order.pay\",\"tableId\":" + table + ",\"method\":\"cash\"}");
        else
          act("{\"type\":\"order.add\",\"tableId\":" + table + ",\"itemId\":" + item + ",\"qty\":1}");
      }
      std::lock_guard<std::mutex> g(mu);
      acts.insert(acts.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& th : threads) th.join();
  report("poll", polls);
  report("action", acts);
  std::printf("\n");
  return 0;
}
