/*
 * A fake printer on a local TCP port: serve accepts connections on its own thread and starts one
 * take thread per connection. Each connection's bytes become one job, recorded once the sender
 * closes or the peer shuts down, and waitJobs blocks until enough jobs arrive.
 */
#include "tests/peers/printer_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace brovi::testkit {

PrinterPeer::PrinterPeer(const std::string& host, int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0)
    throw std::runtime_error("printer peer: cannot listen on " + host);
  socklen_t len = sizeof a;
  // Reads back the port actually bound, which is the one the system picked when port 0 was asked.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PrinterPeer::~PrinterPeer() {
  // The 100 ms poll timeouts let serve and take notice closing_; serve is joined first because it
  // alone adds to conns_.
  closing_ = true;
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  for (auto& t : conns_) t.join();
  ::close(fd_);
}

void PrinterPeer::serve() {
  while (!closing_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    connections_++;
    conns_.emplace_back([this, c] { take(c); });
  }
}

void PrinterPeer::take(int fd) {
  std::string got;
  char buf[65536];
  while (!closing_) {
    // While stalled nothing is read, so data piles up in the socket buffers as with a stuck
    // printer.
    if (stall_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    // A job ending in this three-byte request gets a single zero byte back; MSG_NOSIGNAL avoids
    // SIGPIPE if the sender already left.
    if (got.size() >= 3 && got.compare(got.size() - 3, 3, "\x1dr\x01") == 0) {
      char paperPresent = 0;
      (void)!send(fd, &paperPresent, 1, MSG_NOSIGNAL);
    }
  }
  ::close(fd);
  std::lock_guard<std::mutex> g(mu_);
  // A connection that sent nothing still adds an empty job.
  jobs_.push_back(std::move(got));
  cv_.notify_all();
}

std::vector<std::string> PrinterPeer::waitJobs(size_t n) {
  std::unique_lock<std::mutex> lk(mu_);
  // After ten seconds it returns what it has, possibly fewer than n jobs.
  cv_.wait_for(lk, std::chrono::seconds(10), [&] { return jobs_.size() >= n; });
  return jobs_;
}

std::vector<std::string> PrinterPeer::jobs() {
  std::lock_guard<std::mutex> g(mu_);
  return jobs_;
}

}  // namespace brovi::testkit
