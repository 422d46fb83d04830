/*
 * Tests of the request layer, mostly end to end: each test builds its own TestApp, calls
 * loadServer where routes are needed, calls serve, and checks real replies from t.client().
 * Nothing is shared between tests, so mode or config changes made in one test never leak into
 * another. The last tests call fail, lanAddrs, isLoopbackIP and isLocal directly, with no
 * listener.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/app.h"
#include "core/db.h"
#include "core/embedded_web.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

// The tills bill running rooms by the server's clock, which every API reply tells.
TEST(JsonReplies, CarryTheServersTime) {
  TestApp t("");
  t.serve();
  auto c = t.client();
  auto r = c.Get("/api/whoami");
  ASSERT_TRUE(r);
  const std::string date = r->get_header_value("Date");
  // strptime reads the header as an RFC 1123 date and timegm takes it as UTC, so `at` can be
  // compared with time(nullptr) directly.
  std::tm tm{};
  ASSERT_NE(strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << date;
  const std::time_t at = timegm(&tm);
  // Five seconds either way covers the request round trip and the Date header's one-second
  // resolution.
  EXPECT_LE(std::llabs(static_cast<long long>(at - std::time(nullptr))), 5) << date;
}

TEST(ModeGate, SetupAndClientAnswerOnlyTheirOwnRoutes) {
  // Each mode gets a fresh TestApp, so runMode is set before serve and the gate sees it from the
  // first request.
  for (RunMode m : {RunMode::Setup, RunMode::Client}) {
    TestApp t("");
    t.app->runMode = m;
    t.serve();
    auto c = t.client();
    auto st = c.Get("/api/state");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->status, 503);
    // The whole body is compared byte for byte, trailing newline included.
    EXPECT_EQ(st->body, "{\"error\":\"Máy này chưa phải máy chủ\"}\n");
    EXPECT_EQ(st->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(st->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(c.Get("/api/whoami")->status, 200);
    // Setup and local routes pass the gate (they answer 404 until they are registered).
    EXPECT_NE(c.Get("/api/setup/info")->status, 503);
    EXPECT_NE(c.Get("/api/local/printers")->status, 503);
    // The page entry points redirect to the setup page, while the assets it needs (style.css,
    // setup.html) are still served with 200.
    for (const char* p : {"/", "/index.html"}) {
      auto r = c.Get(p);
      EXPECT_EQ(r->status, 302) << p;
      EXPECT_EQ(r->get_header_value("Location"), "/setup.html");
    }
    EXPECT_EQ(c.Get("/style.css")->status, 200);
    EXPECT_EQ(c.Get("/setup.html")->status, 200);
  }
}

TEST(ChainAccess, PreflightIsAnsweredBeforeTheGate) {
  TestApp t("");
  t.serve();  // setup mode: the gate would refuse /api/login
  auto c = t.client();
  // The preflight gets 204 with the CORS headers, even though the gate would refuse a GET or POST
  // to the same path in this mode.
  auto r = c.Options("/api/login");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "Content-Type, X-Token, ngrok-skip-browser-warning");
  EXPECT_EQ(r->get_header_value("Access-Control-Max-Age"), "86400");
  EXPECT_EQ(c.Get("/api/chain/summary")->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  // An empty value from get_header_value means the header is absent: plain API routes carry no
  // CORS headers.
  EXPECT_EQ(c.Get("/api/state")->get_header_value("Access-Control-Allow-Origin"), "");
}

TEST(StaticClient, ServesOnlyTheEmbeddedFiles) {
  TestApp t("");
  t.loadServer();
  t.serve();
  auto c = t.client();
  auto home = c.Get("/");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_EQ(home->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(home->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(home->body.find("<div id=\"app\">"), std::string::npos);
  EXPECT_EQ(c.Get("/style.css")->get_header_value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(c.Get("/m/")->status, 200);
  auto m = c.Get("/m");
  EXPECT_EQ(m->status, 301);
  EXPECT_EQ(m->get_header_value("Location"), "/m/");
  auto idx = c.Get("/m/index.html");
  EXPECT_EQ(idx->status, 301);
  EXPECT_EQ(idx->get_header_value("Location"), "/m/");
  auto list = c.Get("/lang/");
  EXPECT_EQ(list->status, 200);
  EXPECT_NE(list->body.find("<a href=\"en.json\">en.json</a>"), std::string::npos);
  // Missing files, paths climbing out with "..", and paths that exist on disk but are not embedded
  // all get 404.
  for (const char* p : {"/nosuch.js", "/../CMakeLists.txt", "/lang/../index.html", "/CMakeLists.txt", "/etc/passwd"})
    EXPECT_EQ(c.Get(p)->status, 404) << p;
}

TEST(StaticClient, ByteRangesForFilesOnly) {
  TestApp t("");
  t.loadServer();
  t.serve();
  auto c = t.client();
  auto whole = c.Get("/style.css");
  auto r = c.Get("/style.css", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->body, whole->body.substr(0, 4));
  // An API reply ignores Range: it answers 200 with more than the four requested bytes.
  auto api = c.Get("/api/connect-info", {{"Range", "bytes=0-3"}});
  EXPECT_EQ(api->status, 200);
  EXPECT_GT(api->body.size(), 4u);
}

// The scripts come compressed the way the browser asks, from a copy made once: each answer
// decodes to the embedded file, a partial request still gets the plain bytes, and a browser
// that holds the file is told so instead of getting it again.
TEST(StaticClient, CompressedOnceAndRevalidatedByTag) {
  TestApp t("");
  t.loadServer();
  t.serve();
  auto c = t.client();
  const web::EmbeddedFile* f = web::kFiles;
  while (f->path && std::string(f->path) != "app.js") f++;
  ASSERT_TRUE(f->path);
  const std::string file(reinterpret_cast<const char*>(f->data), f->size);
  for (const char* enc : {"br", "gzip", "gzip, deflate, br"}) {
    // Two rounds per encoding, so the second answer comes from the copy already made and must
    // still decode to the same bytes.
    for (int round = 0; round < 2; round++) {
      auto r = c.Get("/app.js", {{"Accept-Encoding", enc}});
      ASSERT_TRUE(r) << enc;
      EXPECT_EQ(r->status, 200) << enc;
      // br wins whenever the browser lists it: "gzip, deflate, br" expects br, and plain "gzip"
      // expects gzip.
      EXPECT_EQ(r->get_header_value("Content-Encoding"), std::string(enc).find("br") != std::string::npos ? "br" : "gzip") << enc;
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
      EXPECT_TRUE(r->body == file) << enc << " round " << round;
    }
  }
  // A range request is served from the uncompressed file: 206 with bytes 0 to 9 of the original,
  // even though br was offered.
  auto part = c.Get("/app.js", {{"Accept-Encoding", "br"}, {"Range", "bytes=0-9"}});
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, file.substr(0, 10));
  // The PNG carries no Content-Encoding even though br was offered.
  auto png = c.Get("/logo.png", {{"Accept-Encoding", "br"}});
  EXPECT_EQ(png->get_header_value("Content-Encoding"), "");

  // A browser holding the file asks with its tag and is told it has not changed.
  const std::string tag = c.Get("/app.js")->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_NE(png->get_header_value("ETag"), tag);
  auto same = c.Get("/app.js", {{"If-None-Match", tag}});
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  // A tag that does not match gets the full file with 200, not 304.
  EXPECT_EQ(c.Get("/app.js", {{"If-None-Match", "\"0000000000000000\""}})->status, 200);
}

TEST(Replies, TextsEscapeMarkupCharacters) {
  httplib::Response res;
  fail(res, 400, "Bàn <1> & \"2\"");
  EXPECT_EQ(res.body, "{\"error\":\"Bàn \\u003c1\\u003e \\u0026 \\\"2\\\"\"}\n");
  EXPECT_EQ(res.status, 400);
}

TEST(ConnectInfo, ReportsTheDefaultPasswordUntilItIsChanged) {
  TestApp t("time");
  t.loadServer();
  t.serve();
  auto c = t.client();
  auto r = c.Get("/api/connect-info");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("\"defaultPw\":true"), std::string::npos);
  EXPECT_NE(r->body.find("\"app\":\"Phần mềm Karaoke - Bida\""), std::string::npos);
  EXPECT_NE(r->body.find("\"brand\":\"Brovi\""), std::string::npos);
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    // The hash is changed under the app mutex; the next connect-info must then report defaultPw
    // false.
    t.app->db.users[0].passHash = t.app->hashPass("mật khẩu mới");
  }
  EXPECT_NE(c.Get("/api/connect-info")->body.find("\"defaultPw\":false"), std::string::npos);
}

TEST(Whoami, OpenPageForALauncherOnThisMachine) {
  TestApp t("");
  t.loadServer();
  t.serve();
  auto c = t.client();
  auto plain = c.Get("/api/whoami");
  // The "open" field appears only when asked with open=1, and its target depends on the run mode.
  EXPECT_EQ(plain->body.find("\"open\""), std::string::npos);
  EXPECT_NE(c.Get("/api/whoami?open=1")->body.find("\"open\":\"/\""), std::string::npos);
  t.app->runMode = RunMode::Setup;
  EXPECT_NE(c.Get("/api/whoami?open=1")->body.find("\"open\":\"/setup.html\""), std::string::npos);
  t.app->runMode = RunMode::Client;
  t.app->config.server = "http://192.168.1.10:8968";
  // In Client mode with a configured server address, the launcher is sent to the setup page with a
  // query flag.
  EXPECT_NE(c.Get("/api/whoami?open=1")->body.find("\"open\":\"/setup.html?loi=1\""), std::string::npos);
}

TEST(LanAddresses, MainAddressFirstVirtualLast) {
  TestApp t("");
  t.app->port = 8968;
  t.app->outboundIP = [] { return std::string("192.168.1.20"); };
  t.app->listInterfaces = [] {
    return std::vector<NetIf>{{"lo", true, true, {"127.0.0.1"}},
                              {"VPN Client", true, false, {"10.8.0.2"}},
                              {"Ethernet", true, false, {"192.168.56.1", "fe80::1"}},
                              {"Wi-Fi", true, false, {"169.254.3.3", "::ffff:192.168.1.20"}},
                              {"Down", false, false, {"192.168.9.9"}}};
  };
  auto l = lanAddrs(*t.app);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].ip, "192.168.1.20");
  EXPECT_TRUE(l[0].main);
  EXPECT_EQ(l[0].url, "http://192.168.1.20:8968");
  EXPECT_EQ(l[1].ip, "192.168.56.1");
  EXPECT_EQ(l[2].name, "VPN Client");
}

TEST(LanAddresses, FallsBackToTheOutboundAddressWhenItIsPrivate) {
  TestApp t("");
  t.app->port = 8978;
  t.app->outboundIP = [] { return std::string("10.0.0.5"); };
  auto l = lanAddrs(*t.app);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].name, "wlan");
  EXPECT_EQ(l[0].url, "http://10.0.0.5:8978");
  t.app->outboundIP = [] { return std::string("203.0.113.9"); };
  EXPECT_TRUE(lanAddrs(*t.app).empty());
}

TEST(RequestOrigin, LoopbackOnlyAndNeverThroughTheRemoteListener) {
  // Any 127.x.x.x address, ::1 and the IPv4-mapped form count as loopback; an empty address does
  // not.
  for (auto [ip, local] : std::vector<std::pair<std::string, bool>>{
           {"127.0.0.1", true}, {"127.8.0.1", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
           {"192.168.1.5", false}, {"", false}}) {
    EXPECT_EQ(isLoopbackIP(ip), local) << ip;
  }
  httplib::Request raw;
  raw.remote_addr = "127.0.0.1";
  EXPECT_TRUE(isLocal(Request(raw, nullptr, false)));
  // The third Request argument marks the remote listener: there even a loopback peer is not local.
  EXPECT_FALSE(isLocal(Request(raw, nullptr, true)));
}

}  // namespace
}  // namespace brovi
