// The printing routes over HTTP: the local agent's guard, the bodies the routes refuse, and
// network prints that reach only the shop's own printers (a printer on loopback here).
#include "host/local_print.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "host/lan_print.h"
#include "tests/peers/printer_peer.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// An encoder of its own, so the bodies do not depend on b64decode. uint8_t casts keep bytes ≥
// 0x80, like '\xf0', from sign-extending. A 1- or 2-byte tail is padded with two or one '='.
std::string b64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(s[i]) << 16 | static_cast<uint8_t>(s[i + 1]) << 8 | static_cast<uint8_t>(s[i + 2]);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
  }
  if (s.size() - i == 1) {
    uint32_t n = static_cast<uint8_t>(s[i]) << 16;
    out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
  } else if (s.size() - i == 2) {
    uint32_t n = static_cast<uint8_t>(s[i]) << 16 | static_cast<uint8_t>(s[i + 1]) << 8;
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
  }
  return out;
}

struct Routes : ::testing::Test {
  testkit::TestApp t{""};
  testkit::PrinterPeer peer;  // the shop's bill printer
  std::optional<httplib::Client> http;
  std::string admin, waiter;
  void SetUp() override {
    t.loadServer();
    // A fixed clock and a sleep that returns at once.
    t.app->printing.monoMs = [] { return int64_t(0); };
    t.app->printing.sleepMs = [](int64_t) {};
    t.app->printing.cupsServer = (t.dir / "no-print-server.sock").string();
    t.app->printing.devRoot = (t.dir / "no-devices").string();  // never this machine's own
    {
      std::lock_guard<std::mutex> g(t.app->mu);
      // The bill printer is "lan" at the peer's loopback port, the one entry shopPrinter accepts
      // without a scan.
      auto& bp = t.app->db.settings.billPrinter;
      bp.mode = "lan";
      bp.ip = "127.0.0.1";
      bp.port = peer.port();
    }
    // A user that the tests expect to lack settings.manage.
    testkit::addUser(*t.app, "phucvu", "waiter");
    t.serve();
    http.emplace(t.client());
    // Two logged-in users: one with settings.manage, one without.
    admin = testkit::login(*http, "admin", "pelto");
    waiter = testkit::login(*http, "phucvu", "matkhau1");
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(waiter.empty());
  }
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers h = {}) {
    return http->Post(path, h, body, "application/json");
  }
  // port −1 means the peer's port. `bytes` is set apart from w and h, so a size mismatch can be
  // sent. Each byte is 0xf0.
  std::string bitmap(int64_t w, int64_t h, size_t bytes, const std::string& ip = "127.0.0.1", int64_t port = -1) {
    return "{\"ip\":\"" + ip + "\",\"port\":" + std::to_string(port < 0 ? peer.port() : port) +
           ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + ",\"bits\":\"" +
           b64(std::string(bytes, '\xf0')) + "\"}";
  }
};

TEST(B64decode, StandardWithPaddingOnly) {
  EXPECT_EQ(b64decode("QUJD"), "ABC");
  EXPECT_EQ(b64decode("QUI="), "AB");
  EXPECT_EQ(b64decode("QQ=="), "A");
  EXPECT_EQ(b64decode(""), "");
  // Covers a wrong length, '=' too early, a triple pad, data after '=', a character outside the
  // alphabet and the URL-safe alphabet.
  for (const char* bad : {"QQ", "QQ=", "Q===", "QU=I", "QUJD!", "QU-_", "QQ==QUJD"}) EXPECT_FALSE(b64decode(bad)) << bad;
}

TEST_F(Routes, TheLocalGuard) {
  // The preflight from a LAN origin gets the CORS answer, including private network access. A
  // foreign origin still gets 204 but no allow-origin.
  auto pre = http->Options("/api/local/print", {{"Origin", "http://192.168.1.5:8968"}});
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 204);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "http://192.168.1.5:8968");
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
  pre = http->Options("/api/local/print", {{"Origin", "https://shop.example.com"}});
  EXPECT_EQ(pre->status, 204);
  EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin"));

  const std::string onlyHere = "{\"error\":\"Chỉ dùng trên chính máy này\"}\n";
  struct Case {
    httplib::Headers h;
    int want;
  } cases[] = {
      {{}, 200},
      {{{"Origin", "http://localhost:8968"}}, 200},
      {{{"Origin", "http://[fe80::1]:8968"}}, 200},
      {{{"Origin", "http://169.254.3.4"}}, 200},
      {{{"Origin", "https://shop.example.com"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Host", "printer.example.com"}}, 403},  // a page of another site that resolves to this machine
      {{{"Host", "localhost:1"}}, 200},
  };
  // Allowed cases get the empty listing, since the fixture points the print server and device root
  // at paths that do not exist.
  for (auto& c : cases) {
    auto r = http->Get("/api/local/printers", c.h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.want) << r->body;
    if (c.want == 403) EXPECT_EQ(r->body, onlyHere);
    else EXPECT_EQ(r->body, "{\"os\":\"linux\",\"win\":[],\"usb\":[],\"com\":[]}\n");
  }
}

TEST_F(Routes, LocalPrintBodies) {
  const std::string bad = "{\"error\":\"Dữ liệu in không hợp lệ\"}\n";
  // Malformed JSON, an array, empty data, non-Base64 data and a fractional baud all end in the
  // same 400.
  for (const char* body : {"{", "[]", "{\"mode\":\"com\",\"addr\":\"ttyUSB0\",\"data\":\"\"}",
                           "{\"mode\":\"com\",\"addr\":\"ttyUSB0\",\"data\":\"not base64!\"}",
                           "{\"mode\":\"com\",\"baud\":1.5,\"data\":\"QUJD\"}"}) {
    auto r = post("/api/local/print", body);
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_EQ(r->body, bad);
  }
  // Keys in another letter case still decode. The request reaches the local print path, whose
  // Refusal gives 502 rather than the decoder's 400.
  auto r = post("/api/local/print", "{\"MODE\":\"com\",\"Addr\":\"ttyUSB9\",\"data\":\"QUJD\"}");
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(r->body, "{\"error\":\"cổng COM không hợp lệ (vd COM5)\"}\n");
}

TEST_F(Routes, ABitmapPrintsAsARasterOnTheBillPrinter) {
  // Width 577 gives 73 bytes a row, and 730 bytes make 10 rows. The job is that raster plus the
  // same three trailing bytes the raw job below ends with.
  auto r = post("/api/rawprint", bitmap(577, 10, 730), {{"X-Token", waiter}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  auto jobs = peer.waitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], escposRaster(73, 10, std::string(730, '\xf0')) + "\x1dr\x01");

  // `raw` wins although `bits` is not valid Base64.
  r = post("/api/rawprint", "{\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(peer.port()) + ",\"raw\":\"" +
                                b64("\x1b@hello") + "\",\"width\":1,\"height\":1,\"bits\":\"x\"}",
           {{"X-Token", waiter}});
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(peer.waitJobs(2).at(1), "\x1b@hello\x1dr\x01");
}

// The cases follow the handler's order of checks. 729 is one byte short of 73×10, 524288 exceeds
// the width bound, and port 70000 is out of range, which is answered like an unknown printer.
TEST_F(Routes, RawPrintRefusals) {
  const std::string tok = waiter;
  struct Case {
    std::string body, token;
    int status;
    std::string error;
  } cases[] = {
      {"{", "", 400, "Dữ liệu in không hợp lệ"},  // the body is read before the session
      {bitmap(8, 1, 1), "", 401, "Chưa đăng nhập"},
      {"{\"ip\":\"no address\",\"raw\":\"QUJD\"}", tok, 400, "Dữ liệu in không hợp lệ"},
      {"{\"ip\":\"127.0.0.1\",\"raw\":\"QUJD=\"}", tok, 400, "Dữ liệu in không hợp lệ"},
      {bitmap(8, 1, 1, "no address"), tok, 400, "Địa chỉ IP máy in không hợp lệ"},
      {bitmap(577, 10, 729), tok, 400, "Ảnh in không hợp lệ"},
      {bitmap(0, 10, 0), tok, 400, "Ảnh in không hợp lệ"},
      {bitmap(8, -1, 0), tok, 400, "Ảnh in không hợp lệ"},
      // 2^59 + 1 bytes a row times 32 rows wraps to 32 bytes in 64 bits.
      {bitmap(int64_t(1) << 62, 32, 32), tok, 400, "Ảnh in không hợp lệ"},
      {bitmap(524288, 1, 65536), tok, 400, "Ảnh in không hợp lệ"},
      {bitmap(8, 1, 1, "127.0.0.1", 1), tok, 403, "Máy in này không có trong cài đặt máy in của cửa hàng"},
      {bitmap(8, 1, 1, "8.8.8.8"), tok, 403, "Máy in này không có trong cài đặt máy in của cửa hàng"},
      {bitmap(8, 1, 1, "127.0.0.1", 70000), tok, 403, "Máy in này không có trong cài đặt máy in của cửa hàng"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    auto r = post("/api/rawprint", c.body, c.token.empty() ? httplib::Headers{} : httplib::Headers{{"X-Token", c.token}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_EQ(r->body, "{\"error\":\"" + c.error + "\"}\n");
  }
  // No refused request opened a connection to the bill printer.
  EXPECT_EQ(peer.connections(), 0);
}

TEST_F(Routes, AnUnconfiguredPortHearsNothing) {
  testkit::PrinterPeer other;
  // A manager alone is not enough: the port is neither configured nor yet found by a scan.
  auto r = post("/api/rawprint", bitmap(8, 1, 1, "127.0.0.1", other.port()), {{"X-Token", admin}});
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(other.connections(), 0);
  // Once a manager's scan found it, the manager may print on it to see which printer it is.
  t.app->printing.scanPort = other.port();
  auto s = http->Get("/api/printers/scan?net=127.0.0", {{"X-Token", admin}});
  ASSERT_EQ(s->status, 200);
  EXPECT_NE(s->body.find("{\"ip\":\"127.0.0.1\",\"port\":" + std::to_string(other.port()) + "}"), std::string::npos)
      << s->body;
  // The scan's own probes may count as connections, so later checks compare against this figure.
  int seen = other.connections();
  // Scan results count only for a manager, so the user without settings.manage is still refused
  // and nothing is sent.
  r = post("/api/rawprint", bitmap(8, 1, 1, "127.0.0.1", other.port()), {{"X-Token", waiter}});
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(other.connections(), seen);
  r = post("/api/rawprint", bitmap(8, 1, 1, "127.0.0.1", other.port()), {{"X-Token", admin}});
  EXPECT_EQ(r->status, 200) << r->body;
  // Waits until the peer holds one job more than the scan left.
  EXPECT_EQ(other.waitJobs(static_cast<size_t>(seen) + 1).size(), static_cast<size_t>(seen) + 1);
}

TEST_F(Routes, ScanAndShortcutNeedTheSettingsPermission) {
  // Without a login the scan is refused like a user without the permission.
  auto r = http->Get("/api/printers/scan");
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "{\"error\":\"Không có quyền\"}\n");
  r = http->Get("/api/printers/scan", {{"X-Token", waiter}});
  EXPECT_EQ(r->status, 403);
  r = post("/api/shortcut", "", {{"X-Token", waiter}});
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "{\"error\":\"Chỉ thực hiện được trên máy thu ngân\"}\n");
  // A manager from a LAN origin is refused, since the shortcut route allows only own origins.
  r = post("/api/shortcut", "", {{"X-Token", admin}, {"Origin", "http://192.168.1.5:" + std::to_string(t.port())}});
  EXPECT_EQ(r->status, 403);
  // The shortcuts land in a home of the test's own.
  testkit::TempDir home;
  std::string keep = std::getenv("HOME") ? std::getenv("HOME") : "";
  // HOME and XDG_DATA_HOME point into a temporary folder so the shortcut lands there. Both are
  // reset right after the request, before any assertion can stop the test.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
  r = post("/api/shortcut", "", {{"X-Token", admin}});
  setenv("HOME", keep.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_TRUE(std::filesystem::exists(home / ("share/applications/" + t.app->ed.appName() + ".desktop")));
}

}  // namespace
}  // namespace brovi
