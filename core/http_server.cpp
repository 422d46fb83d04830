// The listener under the route table. cpp-httplib parses requests and writes replies; the
// connections are ours: each gets a worker of its own (workers grow with the connections, so
// hundreds of polling tills and idle phones never lock out a new browser), a request's headers
// must arrive within a total time, an idle connection closes after a few seconds, and a body a
// route left unread is read through or the connection closed after the reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>

#include "core/http_server.h"

#include "core/http.h"

namespace brovi {

namespace {

using Clock = std::chrono::steady_clock;

// The connection served on this thread, so a route's wrapper can ask to close it.
struct Conn {
  bool closeAfter = false;
};
thread_local Conn* tlsConn = nullptr;

// Waits for `events` on `fd` until `deadline`; false on timeout or failure. A hang-up counts as
// ready: the read that follows sees the end.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0 && Clock::now() >= deadline) return false;
  }
}

// An address in plain form: IPv4 peers of a dual-stack socket without their "::ffff:" prefix.
std::string plainAddr(const sockaddr_storage& a, int& port) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* s = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &s->sin_addr, buf, sizeof buf);
    port = ntohs(s->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* s = reinterpret_cast<const sockaddr_in6*>(&a);
    if (IN6_IS_ADDR_V4MAPPED(&s->sin6_addr)) inet_ntop(AF_INET, &s->sin6_addr.s6_addr[12], buf, sizeof buf);
    else inet_ntop(AF_INET6, &s->sin6_addr, buf, sizeof buf);
    port = ntohs(s->sin6_port);
  }
  return buf;
}

// One connection's bytes, buffered across its requests so that a request sent right behind
// another is kept.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(int fd, const HttpLimits& lim) : fd_(fd), lim_(lim) {}

  // Waits for the next request up to the keep-alive time; its headers then have their deadline.
  bool nextRequest() {
    if (off_ == len_ && !waitFor(fd_, POLLIN, Clock::now() + lim_.keepAlive)) return false;
    headerDeadline_ = Clock::now() + lim_.headerTime;
    inHeaders_ = true;
    return true;
  }
  void headersRead() { inHeaders_ = false; }
  // A read timed out or failed: the connection is out of step.
  bool broken() const { return broken_; }

  bool is_readable() const override { return off_ < len_ || waitFor(fd_, POLLIN, readDeadline()); }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, Clock::now() + lim_.writeTime); }
  ssize_t read(char* ptr, size_t size) override {
    if (off_ == len_) {
      if (!waitFor(fd_, POLLIN, readDeadline())) {
        broken_ = true;
        return -1;
      }
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        broken_ = true;
        return n;
      }
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t k = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, k);
    off_ += k;
    return static_cast<ssize_t>(k);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = plainAddr(a, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = plainAddr(a, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  Clock::time_point readDeadline() const {
    auto t = Clock::now() + lim_.readTime;
    return inHeaders_ ? std::min(t, headerDeadline_) : t;
  }
  int fd_;
  const HttpLimits& lim_;
  char buf_[16384];
  size_t off_ = 0, len_ = 0;
  bool inHeaders_ = false, broken_ = false;
  Clock::time_point headerDeadline_;
};

// Closes a connection whose peer may still be sending a body we did not read. Its bytes are read
// off for a moment first: closing on unread bytes resets the connection, and the peer could
// lose the reply before it.
void drainAndClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  auto until = Clock::now() + std::chrono::seconds(2);
  char buf[16384];
  size_t total = 0;
  while (total < (size_t(8) << 20) && waitFor(fd, POLLIN, until)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
}

// The open connections, so that a stop wakes every worker waiting on one.
class ConnSet {
 public:
  bool add(int fd) {
    std::lock_guard<std::mutex> g(mu_);
    if (closing_) return false;
    fds_.insert(fd);
    return true;
  }
  // Before the descriptor is closed, so a stop never touches a reused one.
  void remove(int fd) {
    std::lock_guard<std::mutex> g(mu_);
    fds_.erase(fd);
  }
  void shutdownAll() {
    std::lock_guard<std::mutex> g(mu_);
    closing_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  void reopen() {
    std::lock_guard<std::mutex> g(mu_);
    closing_ = false;
  }

 private:
  std::mutex mu_;
  std::set<int> fds_;
  bool closing_ = false;
};

// Workers that grow with the connections (one each, up to `max`) and leave after a while idle.
class GrowingPool : public httplib::TaskQueue {
 public:
  GrowingPool(ConnSet& conns, size_t max) : conns_(conns), max_(max) {}

  void enqueue(std::function<void()> fn) override {
    std::list<std::thread> ended;
    {
      std::lock_guard<std::mutex> g(mu_);
      jobs_.push_back(std::move(fn));
      ended.swap(ended_);
      if (idle_ >= jobs_.size()) {
        cv_.notify_one();
      } else if (threads_.size() < max_) {
        auto it = threads_.emplace(threads_.end());
        *it = std::thread([this, it] { work(it); });
      }
    }
    for (auto& t : ended) t.join();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    conns_.shutdownAll();
    cv_.notify_all();
    for (;;) {
      std::list<std::thread> all;
      {
        std::lock_guard<std::mutex> g(mu_);
        all.splice(all.end(), threads_);
        all.splice(all.end(), ended_);
      }
      if (all.empty()) break;
      for (auto& t : all) t.join();
    }
  }

 private:
  void work(std::list<std::thread>::iterator self) {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      idle_++;
      bool woken = cv_.wait_for(l, std::chrono::seconds(30), [this] { return !jobs_.empty() || stop_; });
      idle_--;
      if (!jobs_.empty()) {
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        l.unlock();
        fn();
        l.lock();
        continue;
      }
      if (stop_) return;  // shutdown joins it
      if (!woken) {
        ended_.splice(ended_.end(), threads_, self);  // the next enqueue joins it
        return;
      }
    }
  }

  ConnSet& conns_;
  size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::function<void()>> jobs_;
  std::list<std::thread> threads_, ended_;
  size_t idle_ = 0;
  bool stop_ = false;
};

}  // namespace

// cpp-httplib's server with our connection handling in place of its own.
class FrameServer : public httplib::Server {
 public:
  explicit FrameServer(const HttpLimits& lim) : lim_(lim) {
    new_task_queue = [this] {
      conns_.reopen();
      return new GrowingPool(conns_, lim_.maxWorkers);
    };
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(lim.keepAlive).count());
    set_keep_alive_max_count(lim.maxRequests);
  }
  // Lets hundreds of devices connect at once (the library listens with a backlog of five).
  void widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool ok = false;
    if (conns_.add(sock)) {
      Conn conn;
      tlsConn = &conn;
      ConnStream strm(sock, lim_);
      for (size_t n = 1; n <= lim_.maxRequests && is_running() && strm.nextRequest(); n++) {
        bool closed = false;
        ok = process_request(strm, n == lim_.maxRequests, closed, [&](httplib::Request&) { strm.headersRead(); });
        if (!ok || closed || conn.closeAfter || strm.broken()) break;
      }
      tlsConn = nullptr;
      if (conn.closeAfter && !strm.broken()) drainAndClose(sock);
      conns_.remove(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  HttpLimits lim_;
  ConnSet conns_;
};

namespace {
std::mutex limitsMu;
HttpLimits limits;
}  // namespace

void setHttpLimits(const HttpLimits& lim) {
  std::lock_guard<std::mutex> g(limitsMu);
  limits = lim;
}

HttpLimits httpLimits() {
  std::lock_guard<std::mutex> g(limitsMu);
  return limits;
}

bool bindAll(HttpServer& server, int port) { return server.bind("::", port) || server.bind("0.0.0.0", port); }

void closeAfterReply(Response& res) {
  res.set_header("Connection", "close");
  if (tlsConn) tlsConn->closeAfter = true;
}

void raiseFileLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

namespace {
// A body the route did not ask for: read through when short, else the connection closes.
constexpr size_t kDrainCap = 64 * 1024;

bool sentBody(const httplib::Request& r) {
  return r.has_header("Transfer-Encoding") ||
         (r.has_header("Content-Length") && r.get_header_value("Content-Length") != "0");
}
}  // namespace

HttpServer::HttpServer(Handler h, bool remote) : handler_(std::move(h)), remote_(remote) {
  HttpLimits lim = httpLimits();
  svr_ = std::make_unique<FrameServer>(lim);
  // Only SO_REUSEADDR: with port sharing a second instance would bind the same port and two
  // databases would serve one shop. An IPv6 socket also takes IPv4 peers.
  svr_->set_socket_options([](socket_t sock) {
    int yes = 1, no = 0, family = 0;
    socklen_t len = sizeof family;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (getsockopt(sock, SOL_SOCKET, SO_DOMAIN, &family, &len) == 0 && family == AF_INET6)
      setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  });
  svr_->set_tcp_nodelay(true);
  svr_->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(lim.readTime).count(), 0);
  svr_->set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(lim.writeTime).count(), 0);
  svr_->set_payload_max_length(size_t(1) << 30);  // a backstop; every route caps its own body
  auto plain = [this](const httplib::Request& r, httplib::Response& res) {
    Request req(r, nullptr, remote_);
    handler_(req, res);
    // The library reads no body for these methods; one sent anyway would pass for the next request.
    if (sentBody(r)) closeAfterReply(res);
  };
  auto withBody = [this](const httplib::Request& r, httplib::Response& res, const httplib::ContentReader& reader) {
    Request req(r, &reader, remote_);
    handler_(req, res);
    // What the route left of the body is read through (the route's own reading is kept); a
    // body cut short or too long to read leaves the connection out of step.
    if (!req.body(kDrainCap)) closeAfterReply(res);
  };
  svr_->Get(".*", plain);
  svr_->Options(".*", plain);
  svr_->Post(".*", withBody);
  svr_->Put(".*", withBody);
  svr_->Patch(".*", withBody);
  svr_->Delete(".*", withBody);
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    port_ = svr_->bind_to_any_port(host.c_str());
    if (port_ <= 0) return false;
  } else {
    if (!svr_->bind_to_port(host.c_str(), port)) return false;
    port_ = port;
  }
  static_cast<FrameServer*>(svr_.get())->widenBacklog();
  return true;
}

bool HttpServer::listen() { return svr_->listen_after_bind(); }

void HttpServer::start() {
  thread_ = std::thread([this] { svr_->listen_after_bind(); });
  while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::stop() {
  if (svr_) svr_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brovi
