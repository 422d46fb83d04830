// A wifi switch on loopback for the relay tests: it speaks plain HTTP as Sonoff (a POST to
// "/zeroconf/switch" or "/zeroconf/switches"), Tasmota (a GET of "/cm?cmnd=...") and any
// typed address do, records every request, and answers a chosen status or never.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brovi::testkit {

class SwitchPeer {
 public:
  struct Request {
    std::string method, target, contentType, body;  // target: path and raw query
  };
  SwitchPeer();
  ~SwitchPeer();
  int port() const { return port_; }
  void answer(int status) { status_ = status; }
  void silent(bool never) { silent_ = never; }  // accept and never answer
  // Waits until `n` requests have arrived (up to 10 seconds); the requests so far.
  std::vector<Request> waitFor(size_t n);

 private:
  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> status_{200};
  std::atomic<bool> silent_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  std::vector<Request> got_;
};

}  // namespace brovi::testkit
