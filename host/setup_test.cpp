// First start: typed server addresses, the server check against loopback peers, and the setup
// routes as this machine's own page and as other callers use them.
#include "host/setup.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/app.h"
#include "core/startup.h"
#include "host/discovery.h"
#include "host/shell.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

TEST(NormServer, TypedAddressesBecomeHostAndPort) {
  TestApp t("time");
  struct C {
    std::string typed, addr, error;
  };
  for (const auto& c : std::vector<C>{
           {"192.168.1.10", "http://192.168.1.10:8978", ""},
           {" 192.168.1.10:8968 ", "http://192.168.1.10:8968", ""},
           {"[fe80::1]:9000", "http://[fe80::1]:9000", ""},
           {"https://quan.local/thu?x=1#y", "http://quan.local:8978", ""},
           {"http://nv:mk@10.0.0.2:8000/x", "http://10.0.0.2:8000", ""},
           {"may-chu:", "http://may-chu:8978", ""},
           {"http://:8978", "", "Địa chỉ máy chủ không hợp lệ"},
           {"10.0.0.2:abc", "", "Địa chỉ máy chủ không hợp lệ"},
           {"10.0.0.2:70000", "", "Địa chỉ máy chủ không hợp lệ"},
           {"may chu", "", "Địa chỉ máy chủ không hợp lệ"},
           {"[nope]:1", "", "Địa chỉ máy chủ không hợp lệ"},
           {"   ", "", "Chưa nhập địa chỉ máy chủ"},
       }) {
    std::string err;
    EXPECT_EQ(normServer(*t.app, c.typed, err), c.addr) << c.typed;
    EXPECT_EQ(err, c.error) << c.typed;
  }
}

// A server on loopback that answers "/api/whoami" with a chosen body.
struct WhoPeer {
  httplib::Server svr;
  std::thread th;
  int port = 0;
  std::string body;
  int delayMs = 0;
  // Binds a free loopback port and listens on a thread of its own; the destructor stops the server
  // before joining that thread, since the listen call returns only after stop.
  explicit WhoPeer(std::string b) : body(std::move(b)) {
    svr.Get("/api/whoami", [this](const httplib::Request&, httplib::Response& r) {
      // delayMs is read on each request, so a test can set it after the peer is already listening.
      if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      r.set_content(body, "application/json");
    });
    port = svr.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { svr.listen_after_bind(); });
  }
  ~WhoPeer() {
    svr.stop();
    th.join();
  }
  std::string addr() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(CheckServer, AcceptsOnlyAServerOfThisEdition) {
  TestApp t("time");
  // Each row's tail is what follows the address in the expected sentence, empty for an accepted
  // server.
  const std::string notServer = " không phải máy chủ Phần mềm Karaoke - Bida", client = " là máy con, hãy chọn máy chủ";
  struct C {
    std::string body, tail;
  };
  // A missing mode is accepted and "setup" counts as a client; a non-JSON page, a number value
  // ("port":8978) and a body padded past 5000 bytes all give the not-a-server sentence rather than
  // the unreachable one.
  for (const auto& c : std::vector<C>{
           {R"({"app":"brovi-karaoke-bida","mode":"server","version":"4.4.1"})", ""},
           {R"({"app":"brovi-karaoke-bida"})", ""},
           {R"({"app":"brovi-karaoke-bida","mode":"client"})", client},
           {R"({"app":"brovi-karaoke-bida","mode":"setup"})", client},
           {R"({"app":"brovi-nhahang","mode":"server"})", notServer},
           {"<html>router</html>", notServer},
           {R"({"app":"brovi-karaoke-bida","port":8978})", notServer},
           {R"({"app":"brovi-karaoke-bida","pad":")" + std::string(5000, 'x') + "\"}", notServer},
       }) {
    WhoPeer p(c.body);
    std::string err = checkServer(*t.app, p.addr());
    EXPECT_EQ(err, c.tail.empty() ? "" : p.addr() + c.tail) << c.body.substr(0, 80);
  }
  // A free port with nothing listening gives the unreachable sentence.
  int closed = testkit::freePort();
  std::string addr = "http://127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(checkServer(*t.app, addr), "Không kết nối được " + addr + ". Kiểm tra máy chủ đã bật phần mềm và cùng mạng.");
  WhoPeer slow(R"({"app":"brovi-karaoke-bida"})");
  // 3500 ms is past the 2.5-second budget, so a slow but real server also reads as unreachable.
  slow.delayMs = 3500;
  EXPECT_EQ(checkServer(*t.app, slow.addr()).rfind("Không kết nối được ", 0), 0u);
}

struct SetupRoutes : ::testing::Test {
  TestApp t{"time"};
  void SetUp() override {
    // The server choice starts the backup scheduler on a thread of its own that would outlive
    // the test's app: taken as started already.
    std::call_once(t.app->backupOnce, [] {});
    // Only serve(), with no loadServer: the app stays in setup mode with no data file, as the
    // tests below expect.
    t.serve();
  }
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers h = {},
                       const std::string& type = "application/json") {
    auto c = t.client();
    return c.Post(path, h, body, type);
  }
  // The config file that the setup choice saves into the test's folder.
  std::string config() { return testkit::readFile(t.dir / "cauhinh.json"); }
};

TEST_F(SetupRoutes, InfoTellsTheFirstStartWhatItNeeds) {
  auto c = t.client();
  auto r = c.Get("/api/setup/info");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // A first start reports setup mode, no data and no LAN addresses, and because there is no data
  // the firstLogin field is included.
  EXPECT_EQ(r->body, "{\"mode\":\"setup\",\"server\":\"\",\"hasData\":false,\"lan\":[],\"app\":\"Phần mềm Karaoke - Bida\","
                     "\"version\":\"4.4.1\",\"firstLogin\":\"admin / pelto\"}\n");
}

TEST_F(SetupRoutes, OnlyThisMachinesOwnPageChangesAnything) {
  const std::string refused = "{\"error\":\"Chỉ thực hiện trên chính máy này\"}\n";
  std::string own = "http://127.0.0.1:" + std::to_string(t.port());
  struct C {
    std::string what;
    httplib::Result r;
  };
  // Each case comes from a caller other than this machine's own page: a foreign or other-port
  // Origin, a form or text/plain body, a Host naming another machine, or a GET link, including a
  // foreign look at the info.
  std::vector<C> cases;
  cases.push_back({"a web site's page", post("/api/setup/choose", R"({"mode":"server"})", {{"Origin", "https://evil.example"}})});
  cases.push_back({"another program's page", post("/api/setup/choose", R"({"mode":"server"})", {{"Origin", "http://localhost:3000"}})});
  cases.push_back({"a form", post("/api/setup/choose", "mode=server", {{"Origin", own}}, "application/x-www-form-urlencoded")});
  cases.push_back({"a plain text body", post("/api/setup/firewall", "{}", {}, "text/plain")});
  cases.push_back({"a rebound host name", post("/api/setup/choose", R"({"mode":"server"})", {{"Host", "evil.example:" + std::to_string(t.port())}})});
  {
    auto c = t.client();
    cases.push_back({"a link", c.Get("/api/setup/choose?mode=server")});
    cases.push_back({"a page's look at the info", c.Get("/api/setup/info", {{"Origin", "https://evil.example"}})});
  }
  for (auto& c : cases) {
    ASSERT_TRUE(c.r) << c.what;
    EXPECT_EQ(c.r->status, 403) << c.what;
    EXPECT_EQ(c.r->body, refused) << c.what;
  }
  // None of the refused requests applied anything: still setup mode, and neither the config nor
  // the data file exists.
  EXPECT_EQ(t.app->runMode.load(), RunMode::Setup);
  EXPECT_FALSE(std::filesystem::exists(t.dir / "cauhinh.json"));
  EXPECT_FALSE(std::filesystem::exists(t.app->dataFile));
}

TEST_F(SetupRoutes, ChoosingAClientSavesItsServer) {
  // A capitalised "Server", an empty body, cut-off JSON and an unknown mode all get the
  // invalid-mode answer; unreadable bodies end there because they decode to an empty choice.
  for (std::string body : {R"({"mode":"Server"})", "", "{", R"({"mode":"spa"})"}) {
    auto r = post("/api/setup/choose", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_EQ(r->body, "{\"error\":\"Chế độ không hợp lệ\"}\n") << body;
  }
  // This program's own port on loopback is refused by the same-machine check before any request
  // goes out to it.
  auto self = post("/api/setup/choose", R"({"mode":"client","server":"127.0.0.1:)" + std::to_string(t.port()) + "\"}");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->status, 400);
  EXPECT_NE(self->body.find("Địa chỉ này là chính máy này"), std::string::npos);

  WhoPeer server(R"({"app":"brovi-karaoke-bida","mode":"server"})");
  auto c = t.client();
  auto check = c.Get("/api/setup/check?url=127.0.0.1:" + std::to_string(server.port));
  ASSERT_TRUE(check);
  EXPECT_EQ(check->body, "{\"url\":\"" + server.addr() + "\"}\n");

  // The key is written "MODE" and still chooses the client, unlike the value "Server" refused
  // above.
  auto r = post("/api/setup/choose", R"({"MODE":"client","server":"127.0.0.1:)" + std::to_string(server.port) + "\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // The client's window carries this PC's device parameters ("&" as the JSON writer escapes it).
  EXPECT_EQ(r->body, "{\"go\":\"" + server.addr() + "/?maycon=" + std::to_string(t.port()) + "\\u0026thietbi=" +
                         devID() + "\\u0026tbn=" + queryEscape(hostName()) + "\"}\n");
  EXPECT_EQ(t.app->runMode.load(), RunMode::Client);
  EXPECT_EQ(config(), "{\n \"mode\": \"client\",\n \"server\": \"" + server.addr() +
                          "\",\n \"customerDisplay\": false,\n \"showConsole\": false\n}");
  // No temporary file is left beside the saved config.
  EXPECT_FALSE(std::filesystem::exists(t.dir / "cauhinh.json.tmp"));
}

TEST_F(SetupRoutes, ChoosingTheServerLoadsTheShopAndOpensTheGate) {
  auto c = t.client();
  // Before the server choice the shop's state is not served yet (503).
  auto before = c.Get("/api/state");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 503);
  // A JSON post with no Origin header passes the guard here, unlike the text/plain body refused in
  // the other test.
  auto fw = post("/api/setup/firewall", "{}");
  ASSERT_TRUE(fw);
  EXPECT_EQ(fw->body, "{\"ok\":true}\n");
  std::string own = "http://127.0.0.1:" + std::to_string(t.port());
  auto r = post("/api/setup/choose", R"({"mode":"server"})", {{"Origin", own}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"go\":\"/\"}\n");
  EXPECT_EQ(t.app->runMode.load(), RunMode::Server);
  // The choice loaded the data, saved server mode with an empty server address, and now lets
  // /api/state through to its login check.
  EXPECT_TRUE(t.app->dbLoaded);
  EXPECT_NE(config().find("\"mode\": \"server\",\n \"server\": \"\""), std::string::npos);
  auto after = c.Get("/api/state");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);  // past the gate, asking for a login
}

}  // namespace
}  // namespace brovi
