// What the benchmarks over loopback share: timing, medians and the admin's login.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace brovi::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Logs in as the sample admin; the headers that carry the session, or none when refused.
inline httplib::Headers adminLogin(httplib::Client& c) {
  auto r = c.Post("/api/login", R"({"username":"admin","password":"pelto"})", "application/json");
  if (!r || r->status != 200) return {};
  return {{"X-Token", r->body.substr(r->body.find("\"token\":\"") + 9, 32)}};
}

}  // namespace brovi::bench
