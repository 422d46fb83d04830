// The HTTP frame under many devices and misbehaving peers, over raw sockets on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/app.h"
#include "core/http.h"
#include "core/http_server.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using Clock = std::chrono::steady_clock;

int connectTo(const char* ip, int port) {
  bool v6 = std::string(ip).find(':') != std::string::npos;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  sockaddr_storage a{};
  socklen_t len;
  if (v6) {
    auto* s = reinterpret_cast<sockaddr_in6*>(&a);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, ip, &s->sin6_addr);
    len = sizeof *s;
  } else {
    auto* s = reinterpret_cast<sockaddr_in*>(&a);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &s->sin_addr);
    len = sizeof *s;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Whether the server closed the connection (without waiting).
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// A reply read off a raw connection; status 0 when the connection ended first.
struct Reply {
  int status = 0;
  std::string head, body;
};

// Reads one reply from `fd`, keeping what follows it in `rest`.
Reply readReply(int fd, std::string& rest, int timeoutMs = 10000) {
  Reply r;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto fill = [&] {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    rest.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t end;
  while ((end = rest.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return r;
  r.head = rest.substr(0, end);
  size_t len = 0;
  if (auto at = r.head.find("Content-Length: "); at != std::string::npos) len = std::stoul(r.head.substr(at + 16));
  while (rest.size() < end + 4 + len)
    if (!fill()) return r;
  r.body = rest.substr(end + 4, len);
  rest.erase(0, end + 4 + len);
  r.status = std::stoi(r.head.substr(9, 3));
  return r;
}

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

struct Served : testkit::TestApp {
  explicit Served(HttpLimits lim = {}) : TestApp("") {
    loadServer();
    setHttpLimits(lim);
    server = std::make_unique<HttpServer>(handler(*app), false);
    setHttpLimits({});
    EXPECT_TRUE(server->bind("127.0.0.1", 0));
    app->port = server->port();
    server->start();
  }
  ~Served() { server->stop(); }
  int port() const { return server->port(); }
  std::unique_ptr<HttpServer> server;
};

// Every kind of connection a shop's devices keep open at once: tills and phones polling the
// state, screens that went idle after a request, and peers that trickle a header line now and
// then. A browser that arrives while they all hold on is answered at once.
TEST(HttpFrame, ManyDevicesDoNotLockOutANewBrowser) {
  raiseFileLimit();
  HttpLimits lim;
  lim.keepAlive = std::chrono::seconds(120);  // the holders must outlast a slow test machine
  lim.headerTime = std::chrono::seconds(120);
  Served s(lim);
  httplib::Client c("127.0.0.1", s.port());
  std::string token = testkit::login(c, "admin", "pelto");
  ASSERT_FALSE(token.empty());
  std::string pollReq = "GET /api/state?v=" + std::to_string(s.app->dataVersion) + " HTTP/1.1\r\nHost: t\r\nX-Token: " +
                     token + "\r\n\r\n";

  constexpr int kPollers = 300, kIdle = 100, kSlow = 100;
  std::vector<int> pollers, idle, slow;
  for (int i = 0; i < kPollers; i++) pollers.push_back(connectTo("127.0.0.1", s.port()));
  for (int i = 0; i < kIdle; i++) idle.push_back(connectTo("127.0.0.1", s.port()));
  for (int i = 0; i < kSlow; i++) slow.push_back(connectTo("127.0.0.1", s.port()));
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    std::string rest;
    sendAll(fd, get("/api/whoami"));
    ASSERT_EQ(readReply(fd, rest).status, 200);
  }
  for (int fd : slow) {
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /api/whoami HTTP/1.1\r\nHost: t\r\n");
  }

  // One thread drives the pollers (a request, its answer, a pause) and the trickling peers.
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, failed{0};
  std::thread driver([&] {
    std::vector<std::string> rest(kPollers);
    std::vector<int> seen(kPollers, 0);
    for (int round = 0; round < 600 && !stop; round++) {
      for (int i = 0; i < kPollers; i++) sendAll(pollers[i], pollReq);
      for (int i = 0; i < kPollers; i++) {
        Reply r = readReply(pollers[i], rest[i]);
        if (r.status != 200) {
          failed++;
          continue;
        }
        if (seen[i]++ == 0) answered++;
      }
      for (int fd : slow) sendAll(fd, "X-Slow: " + std::to_string(round) + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  auto until = Clock::now() + std::chrono::seconds(60);
  while (answered < kPollers && failed == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answered, kPollers);

  if (answered == kPollers) {
    httplib::Client browser("127.0.0.1", s.port());
    browser.set_connection_timeout(std::chrono::seconds(1));
    browser.set_read_timeout(std::chrono::seconds(1));
    auto page = browser.Get("/api/whoami");
    EXPECT_TRUE(page) << "a new browser waited behind the devices already connected";
    if (page) EXPECT_EQ(page->status, 200);
    int idleClosed = 0, slowClosed = 0;
    for (int fd : idle) idleClosed += closedByServer(fd);
    for (int fd : slow) slowClosed += closedByServer(fd);
    EXPECT_EQ(idleClosed, 0);
    EXPECT_EQ(slowClosed, 0);
  }
  stop = true;
  driver.join();
  EXPECT_EQ(failed, 0);
  for (auto* list : {&pollers, &idle, &slow})
    for (int fd : *list) close(fd);
}

TEST(HttpFrame, HeadersHaveATotalDeadline) {
  HttpLimits lim;
  lim.headerTime = std::chrono::milliseconds(1000);
  Served s(lim);
  int fd = connectTo("127.0.0.1", s.port());
  sendAll(fd, "GET /api/whoami HTTP/1.1\r\nHost: t\r\n");
  // A header line every 100 ms keeps every single read well within its own time.
  int lines = 0;
  while (lines < 100 && !closedByServer(fd)) {
    sendAll(fd, "X-Slow: 1\r\n");
    lines++;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(lines, 100) << "the headers were never cut off";
  close(fd);
  // A request in time is answered as ever.
  int ok = connectTo("127.0.0.1", s.port());
  std::string rest;
  sendAll(ok, get("/api/whoami"));
  EXPECT_EQ(readReply(ok, rest).status, 200);
  close(ok);
}

// A body the route did not read is read through or the connection closes; the request sent
// behind it is never taken from the body's bytes.
TEST(HttpFrame, UnreadBodyNeverPassesForTheNextRequest) {
  Served s;
  auto post = [](const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool keptOpen;
  };
  std::string json8k = "{\"x\":\"" + std::string(8 * 1024, 'a') + "\"}";
  const Case cases[] = {
      {"an unknown path", post("/api/khong-co", json8k), 404, true},
      {"a route that answers without reading", post("/api/logout", json8k), 200, true},
      {"a refusal before reading", post("/api/invoices", json8k), 403, true},
      {"a body over the route's cap", post("/api/login", "{\"x\":\"" + std::string(100 * 1024, 'a') + "\"}"), 400,
       false},
      {"a long body nobody asked for", post("/api/logout", std::string(200 * 1024, 'a')), 200, false},
      {"a body behind a GET", "GET /api/whoami HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'a'),
       200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connectTo("127.0.0.1", s.port());
    sendAll(fd, c.request + get("/api/whoami"));
    std::string rest;
    Reply first = readReply(fd, rest);
    EXPECT_EQ(first.status, c.status);
    Reply next = readReply(fd, rest, 3000);
    if (c.keptOpen) {
      EXPECT_EQ(next.status, 200);
      EXPECT_NE(next.body.find("\"app\""), std::string::npos);
    } else {
      EXPECT_NE(first.head.find("Connection: close"), std::string::npos);
      EXPECT_EQ(next.status, 0);  // closed, never a reply made from the body
    }
    close(fd);
  }
}

TEST(HttpFrame, ListensOnIPv6AndIPv4WithPlainPeerAddresses) {
  std::string seen;
  bool local = false;
  HttpServer server([&](Request& req, Response& res) {
    seen = req.peerIP();
    local = isLocal(req);
    res.set_content("ok", "text/plain");
  }, false);
  ASSERT_TRUE(server.bind("::", 0));
  server.start();
  for (const char* ip : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(ip);
    int fd = connectTo(ip, server.port());
    ASSERT_GE(fd, 0);
    std::string rest;
    sendAll(fd, get("/"));
    EXPECT_EQ(readReply(fd, rest).status, 200);
    EXPECT_EQ(seen, ip);
    EXPECT_TRUE(local);
    close(fd);
  }
  server.stop();
}

}  // namespace
}  // namespace brovi
