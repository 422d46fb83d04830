/*
 * Table-driven tests of the local-only guard. Each GuardCase is turned into an httplib::Request
 * with peer, method, path and headers, wrapped as a Request carrying its remote flag, and passed
 * to localGuard. The test then compares the outcome, the status, the 403 sentence and the
 * cross-origin headers. Two smaller tables check splitHostPort and pagePost on their own.
 */
#include "core/local_guard.h"

#include <gtest/gtest.h>

namespace brovi {
namespace {

// The defaults describe a plain GET from the IPv4 loopback peer with Host localhost:8977 and no
// page header. Each case overrides only what it is about through designated initializers, and
// since passes defaults to false, a case has to claim success explicitly.
struct GuardCase {
  std::string name;
  std::string path = "/api/setup/info";
  std::string method = "GET";
  std::string peer = "127.0.0.1";
  bool remote = false;
  std::string host = "localhost:8977";
  std::string origin, referer;
  LocalOrigins allowed = LocalOrigins::Own;
  bool passes = false;
  // 403 for a refusal, or 204 for an answered preflight.
  int status = 403;       // when it does not pass
  bool corsHeaders = false;
};

Response guard(const GuardCase& c, bool& passed) {
  httplib::Request raw;
  raw.remote_addr = c.peer;
  raw.method = c.method;
  raw.path = c.path;
  // An empty field in a case means the header is not sent at all.
  if (!c.host.empty()) raw.set_header("Host", c.host);
  if (!c.origin.empty()) raw.set_header("Origin", c.origin);
  if (!c.referer.empty()) raw.set_header("Referer", c.referer);
  // c.remote is passed as the third argument, and the "through the remote listener" case expects
  // it to be refused.
  Request req(raw, nullptr, c.remote);
  Response res;
  passed = localGuard(req, res, c.allowed, "Chức năng này chỉ dùng tại quán");
  return res;
}

TEST(LocalGuard, TakesOnlyThisMachineAndItsOwnPages) {
  const auto shop = LocalOrigins::ShopNetwork;
  // Notable cases: a private Origin from another PC still fails because the peer is not this
  // machine. A launcher outside /api/local/ passes on a shop route without cross-origin headers. A
  // preflight from a web site still gets 204 but no headers. An OPTIONS request off /api/local/
  // goes through the normal checks and passes.
  std::vector<GuardCase> cases = {
      {.name = "typed in on this machine", .passes = true},
      {.name = "own page", .origin = "http://localhost:8977", .passes = true},
      {.name = "own page by loopback literal", .host = "127.0.0.1:8977", .origin = "http://127.0.0.1:8977", .passes = true},
      {.name = "own page over IPv6", .peer = "::1", .host = "[::1]:8977", .origin = "http://[::1]:8977", .passes = true},
      {.name = "mapped loopback peer", .peer = "::ffff:127.0.0.1", .passes = true},
      {.name = "host names in any case", .host = "LocalHost:8977", .origin = "http://LOCALHOST:8977", .passes = true},
      {.name = "own page by its Referer", .referer = "http://localhost:8977/setup.html?x=1", .passes = true},
      {.name = "through the remote listener", .remote = true},
      {.name = "another PC", .peer = "192.168.1.20"},
      {.name = "another PC with a private Origin", .peer = "192.168.1.20", .origin = "http://192.168.1.5:8977", .allowed = shop},
      {.name = "a rebound name", .host = "evil.example:8977"},
      {.name = "the LAN address as Host", .host = "192.168.1.5:8977"},
      {.name = "no Host", .host = ""},
      {.name = "another program's page on this machine", .origin = "http://localhost:3000"},
      {.name = "a web site", .origin = "https://evil.example"},
      {.name = "a web site by its Referer", .referer = "https://evil.example/page"},
      {.name = "an opaque page", .origin = "null"},
      {.name = "same host, other scheme", .origin = "https://localhost:8977"},
      {.name = "Origin with a user part", .origin = "http://x@localhost:8977"},
      {.name = "the shop's pages on an own-only route", .origin = "http://192.168.1.5:8977"},
      {.name = "shop page on a shop route", .path = "/api/local/print", .origin = "http://192.168.1.5:8977", .allowed = shop, .passes = true, .corsHeaders = true},
      {.name = "link-local shop page", .path = "/api/local/print", .origin = "http://169.254.3.4:8977", .allowed = shop, .passes = true, .corsHeaders = true},
      {.name = "unique-local shop page", .path = "/api/local/print", .origin = "http://[fd00::5]:8977", .allowed = shop, .passes = true, .corsHeaders = true},
      {.name = "a web site on a shop route", .path = "/api/local/print", .origin = "https://evil.example", .allowed = shop},
      {.name = "a shop page on a launcher gets no CORS", .path = "/api/launch", .origin = "http://10.0.0.2:8977", .allowed = shop, .passes = true},
      {.name = "preflight from a shop page", .path = "/api/local/print", .method = "OPTIONS", .origin = "http://192.168.1.5:8977", .allowed = shop, .status = 204, .corsHeaders = true},
      {.name = "preflight from a web site", .path = "/api/local/print", .method = "OPTIONS", .origin = "https://evil.example", .allowed = shop, .status = 204},
      {.name = "no preflight answer off the print agent", .method = "OPTIONS", .origin = "http://localhost:8977", .passes = true},
  };
  for (const auto& c : cases) {
    bool passed = false;
    Response res = guard(c, passed);
    EXPECT_EQ(passed, c.passes) << c.name;
    if (!c.passes) {
      EXPECT_EQ(res.status, c.status) << c.name;
      // The sentence is looked for only on 403 replies, since a preflight's 204 carries none.
      if (c.status == 403) EXPECT_NE(res.body.find("Chức năng này chỉ dùng tại quán"), std::string::npos) << c.name;
    }
    // The header must be present exactly when expected, and its value must be the case's Origin
    // echoed back.
    EXPECT_EQ(res.has_header("Access-Control-Allow-Origin"), c.corsHeaders) << c.name;
    if (c.corsHeaders) {
      EXPECT_EQ(res.get_header_value("Access-Control-Allow-Origin"), c.origin) << c.name;
      EXPECT_EQ(res.get_header_value("Access-Control-Allow-Private-Network"), "true") << c.name;
    }
  }
}

TEST(LocalGuard, ReadsHostAndPort) {
  struct HP {
    std::string in;
    bool ok;
    std::string host;
    int port;
  };
  // The default port 80 fills in when none is written, including after a bracketed IPv6 host.
  // "[nope]:1" fails because the bracketed text is not an IPv6 literal.
  for (const auto& c : std::vector<HP>{{"localhost", true, "localhost", 80},
                                       {"127.0.0.1:9028", true, "127.0.0.1", 9028},
                                       {"[::1]:8977", true, "::1", 8977},
                                       {"[::1]", true, "::1", 80},
                                       {"[nope]:1", false, "", 0},
                                       {"localhost:", false, "", 0},
                                       {"localhost:99999", false, "", 0},
                                       {"localhost:80x", false, "", 0},
                                       {":80", false, "", 0},
                                       {"", false, "", 0}}) {
    std::string host;
    int port = 0;
    bool ok = splitHostPort(c.in, host, port, 80);
    EXPECT_EQ(ok, c.ok) << c.in;
    if (ok) {
      EXPECT_EQ(host, c.host) << c.in;
      EXPECT_EQ(port, c.port) << c.in;
    }
  }
}

TEST(LocalGuard, ChangesComeOnlyAsJSONPosts) {
  struct PostCase {
    std::string method, type, body;
    bool taken;
  };
  for (const auto& c : std::vector<PostCase>{{"POST", "application/json", "{}", true},
                                             {"POST", "Application/JSON; charset=utf-8", "{}", true},
                                             {"GET", "application/json", "{}", false},
                                             {"POST", "text/plain", "{}", false},
                                             {"POST", "application/x-www-form-urlencoded", "mode=server", false},
                                             {"POST", "", "{}", false},
                                             {"POST", "application/json", std::string(65, 'x'), false}}) {
    httplib::Request raw;
    raw.method = c.method;
    if (!c.type.empty()) raw.set_header("Content-Type", c.type);
    raw.body = c.body;
    Request req(raw, nullptr, false);
    Response res;
    // The cap of 64 makes the 65-byte body the only JSON POST refused.
    auto body = pagePost(req, res, "Chỉ thực hiện trên chính máy này", 64);
    EXPECT_EQ(body.has_value(), c.taken) << c.method << " " << c.type;
    if (!c.taken) EXPECT_EQ(res.status, 403) << c.method << " " << c.type;
  }
}

}  // namespace
}  // namespace brovi
