// The remote-access listener on a port of the test's own: what it refuses, what it marks, the
// caller's address behind each tunnel, and the login throttle's keys.
#include "host/remote.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/app.h"
#include "core/http.h"
#include "core/users.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

// Each path in the first list must count as local-only and each in the second must not; the pairs
// show a prefix match rather than a whole-path one: "/in-bao-cao?x=1" keeps its query and
// "/api/backupx" still matches, while "/m" without its slash and "/api/bank/poll" beside the
// refused "/api/bank/test" pass.
TEST(RemoteGuard, LocalOnlyPrefixes) {
  for (const char* p : {"/api/setup/info", "/setup.html", "/mo-man-hinh-khach", "/in-bao-cao?x=1", "/api/shortcut",
                        "/api/jobs/claim", "/api/rawprint", "/api/local/print", "/api/pwreset/ask", "/api/menu/import",
                        "/api/restore", "/api/backup/status", "/api/backupx", "/api/remote/status", "/api/data/wipe",
                        "/api/initdata", "/api/guest/menu", "/m/", "/api/bank/test"})
    EXPECT_TRUE(localOnlyPath(p)) << p;
  for (const char* p : {"/", "/api/state", "/api/login", "/api/action", "/api/setup", "/m", "/api/bank/poll", "/index.html"})
    EXPECT_FALSE(localOnlyPath(p)) << p;
}

TEST(ClientAddress, ComesFromTheTunnelInUseNeverFromTheCaller) {
  TestApp t("time");
  struct C {
    TunnelMode mode;
    bool remote;
    std::string cf, xff, ip, key;
  };
  for (const auto& c : std::vector<C>{
           {TunnelMode::Quick, true, "203.0.113.7", "10.0.0.1", "203.0.113.7", "remote 203.0.113.7"},
           {TunnelMode::Token, true, "203.0.113.7", "", "203.0.113.7", "remote 203.0.113.7"},
           {TunnelMode::Quick, true, "", "127.0.0.1", "127.0.0.1", "remote "},
           {TunnelMode::Ngrok, true, "127.0.0.1", "127.0.0.1, 198.51.100.4", "198.51.100.4", "remote 198.51.100.4"},
           {TunnelMode::Ngrok, true, "", "", "127.0.0.1", "remote "},
           {TunnelMode::Quick, false, "203.0.113.7", "10.0.0.1", "127.0.0.1", "127.0.0.1"},
       }) {
    t.app->remoteMode = c.mode;
    httplib::Request raw;
    // Every row has the same loopback socket peer, so only the headers, the mode and the remote
    // flag can change the results.
    raw.remote_addr = "127.0.0.1";
    if (!c.cf.empty()) raw.set_header("Cf-Connecting-Ip", c.cf);
    if (!c.xff.empty()) raw.set_header("X-Forwarded-For", c.xff);
    Request req(raw, nullptr, c.remote);
    EXPECT_EQ(clientIP(*t.app, req), c.ip) << c.cf << " | " << c.xff;
    EXPECT_EQ(throttleKey(*t.app, req), c.key) << c.cf << " | " << c.xff;
  }
  // noteRemoteMode maps the text "ngrok" to Ngrok, and an empty text back to Quick.
  noteRemoteMode(*t.app, "ngrok");
  EXPECT_EQ(t.app->remoteMode.load(), TunnelMode::Ngrok);
  noteRemoteMode(*t.app, "");
  EXPECT_EQ(t.app->remoteMode.load(), TunnelMode::Quick);
}

// Starts the shop's own server, sets mainHandler to handler(app), then opens the remote listener
// on a free port; the ASSERT ends the test when serveRemote left remoteServer unset.
struct Listener : ::testing::Test {
  TestApp t{"time"};
  void SetUp() override {
    t.loadServer();
    t.serve();
    t.app->mainHandler = handler(*t.app);
    t.app->remotePort = testkit::freePort();
    serveRemote(*t.app);
    ASSERT_TRUE(t.app->remoteServer);
  }
  httplib::Client remote() {
    httplib::Client c("127.0.0.1", t.app->remotePort);
    c.set_read_timeout(10, 0);
    return c;
  }
};

TEST_F(Listener, RefusesTheShopsOwnPathsAndMarksTheRest) {
  auto c = remote();
  // A query after "/m/" and the percent-encoded letter in "/api/%73etup/info" still get the
  // refusal, so the check applies to the decoded path.
  for (const char* p : {"/api/setup/info", "/setup.html", "/m/?ban=3", "/api/jobs/claim", "/api/backup/status",
                        "/api/%73etup/info", "/api/remote/status"}) {
    auto r = c.Get(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 403) << p;
    EXPECT_EQ(r->body, "{\"error\":\"Chức năng này chỉ dùng tại quán\"}\n") << p;
  }
  // A path that passes reaches the normal handler (401 without a login), and only the remote
  // listener adds X-Frame-Options and Referrer-Policy; the same request on the shop's port carries
  // neither.
  auto state = c.Get("/api/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 401);
  EXPECT_EQ(state->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_EQ(state->get_header_value("Referrer-Policy"), "no-referrer");
  auto shop = t.client().Get("/api/state");
  ASSERT_TRUE(shop);
  EXPECT_FALSE(shop->has_header("X-Frame-Options"));
  EXPECT_FALSE(shop->has_header("Referrer-Policy"));

  // Once the app is in client mode the remote listener answers 503 instead of passing requests on.
  t.app->runMode = RunMode::Client;
  auto notReady = c.Get("/api/state");
  ASSERT_TRUE(notReady);
  EXPECT_EQ(notReady->status, 503);
  EXPECT_EQ(notReady->body, "{\"error\":\"Máy chủ chưa sẵn sàng\"}\n");
}

TEST_F(Listener, RemoteFailuresNeverLockOutTheShop) {
  auto c = remote();
  const std::string wrong = R"({"username":"admin","password":"sai-roi"})";
  // Nine wrong logins, each with a different first X-Forwarded-For entry and loopback last; the
  // ninth is refused with 429, so all nine fall under one throttle key, and the shop's own port,
  // keyed by its local address, still logs in afterwards.
  for (int i = 0; i < 9; i++) {
    httplib::Headers h = {{"X-Forwarded-For", "198.51.100." + std::to_string(i) + ", 127.0.0.1"}};
    auto r = c.Post("/api/login", h, wrong, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, i < 8 ? 401 : 429) << i;
  }
  auto shop = t.client();
  EXPECT_FALSE(testkit::login(shop, "admin", "pelto").empty());
}

TEST_F(Listener, StatusAndRestartAskForTheManagerOnTheServerItself) {
  auto c = t.client();
  auto none = c.Get("/api/remote/status");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 403);
  EXPECT_EQ(none->body, "{\"error\":\"Bạn không có quyền\"}\n");
  std::string token = testkit::login(c, "admin", "pelto");
  httplib::Headers h = {{"X-Token", token}};
  auto st = c.Get("/api/remote/status", h);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->body, "{\"status\":\"off\",\"url\":\"\",\"error\":\"\",\"progress\":0,\"port\":" +
                          std::to_string(t.app->remotePort) + "}\n");

  int restarts = 0;
  // The tunnel start is replaced by a counter: a GET and a POST with a foreign Origin both get the
  // refusal and leave it at zero, and only the same-origin POST with the token starts it, once.
  t.app->svc.startTunnel = [&restarts](App&) { restarts++; };
  const std::string refused = "{\"error\":\"Chỉ bật/tắt được trên máy chủ tại quán\"}\n";
  auto link = c.Get("/api/remote/restart", h);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->body, refused);
  httplib::Headers foreign = {{"X-Token", token}, {"Origin", "https://evil.example"}};
  auto forged = c.Post("/api/remote/restart", foreign, "{}", "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->body, refused);
  EXPECT_EQ(restarts, 0);
  auto ok = c.Post("/api/remote/restart", h, "{}", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "{\"ok\":true}\n");
  EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace brovi
