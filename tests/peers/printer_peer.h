// A network receipt printer on loopback (TCP, port 9100 style): it takes one job per
// connection, records its bytes, and answers the paper-sensor status request (GS r 1) with
// "paper present", as a real printer does once it has read the job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brovi::testkit {

class PrinterPeer {
 public:
  // Listens on `host` at `port` (0: any free one).
  explicit PrinterPeer(const std::string& host = "127.0.0.1", int port = 0);
  ~PrinterPeer();
  int port() const { return port_; }
  // Takes connections but never reads them (a printer out of paper).
  void stall(bool on) { stall_ = on; }
  // Waits until `n` jobs have ended (up to 10 seconds); the jobs so far.
  std::vector<std::string> waitJobs(size_t n);
  std::vector<std::string> jobs();
  int connections() const { return connections_; }

 private:
  void serve();
  void take(int fd);
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stall_{false}, closing_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> conns_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
};

}  // namespace brovi::testkit
