/*
 * Serves every GET and POST path on a loopback port chosen at bind time, with one handler that
 * records each request under mu_ and wakes waitFor. The destructor sets closing_ under the lock
 * and notifies before stopping the server, so silent handlers are released first.
 */
#include "tests/peers/switch_peer.h"

#include <chrono>

namespace brovi::testkit {

SwitchPeer::SwitchPeer() {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lk(mu_);
    got_.push_back({req.method, req.target, req.get_header_value("Content-Type"), req.body});
    cv_.notify_all();
    if (silent_) {
      cv_.wait_for(lk, std::chrono::seconds(10), [this] { return closing_; });
      return;
    }
    res.status = status_;
    res.set_content("{\"error\":0}", "application/json");
  };
  svr_.Get(".*", handle);
  svr_.Post(".*", handle);
  port_ = svr_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { svr_.listen_after_bind(); });
}

SwitchPeer::~SwitchPeer() {
  {
    std::lock_guard<std::mutex> g(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  svr_.stop();
  thread_.join();
}

std::vector<SwitchPeer::Request> SwitchPeer::waitFor(size_t n) {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait_for(lk, std::chrono::seconds(10), [&] { return got_.size() >= n; });
  // Gives every request so far, which may be fewer than n after the timeout.
  return got_;
}

}  // namespace brovi::testkit
