// Logging in, the state poll and the action route, over HTTP on loopback.
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/db.h"
#include "core/json_depth.h"
#include "core/state.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::login;
using testkit::TestApp;

// Gives `levels` opening brackets followed by as many closing ones, a JSON array nested `levels`
// deep; for example, `nested(2)` is "[[]]" and `nested(0)` is "".
std::string nested(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
}

// A test shop of the "time" edition by default, loaded and serving. `get` sends the token in the
// `X-Token` header, and `act` posts a JSON body to `/api/action` the same way.
struct Shop : TestApp {
  explicit Shop(const std::string& edition = "time") : TestApp(edition) {
    loadServer();
    serve();
  }
  httplib::Result get(const std::string& path, const std::string& token) {
    auto c = client();
    return c.Get(path, {{"X-Token", token}});
  }
  httplib::Result act(const std::string& token, const std::string& body) {
    auto c = client();
    return c.Post("/api/action", {{"X-Token", token}}, body, "application/json");
  }
};

// A successful login gives a 32-character token. The username is matched after trimming blanks and
// ignoring letter case.
TEST(Login, AdminWithTheDefaultPassword) {
  Shop s;
  auto c = s.client();
  EXPECT_EQ(login(c, "admin", "pelto").size(), 32u);
  EXPECT_EQ(login(c, "  Admin ", "pelto").size(), 32u);  // typed with capitals and blanks
  auto wrong = c.Post("/api/login", R"({"username":"admin","password":"sai"})", "application/json");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->body, "{\"error\":\"Sai tên đăng nhập hoặc mật khẩu\"}\n");
  // A body that is not JSON is refused with 400 before any account is looked at.
  auto junk = c.Post("/api/login", "{nope", "application/json");
  EXPECT_EQ(junk->status, 400);
  EXPECT_EQ(junk->body, "{\"error\":\"Dữ liệu không hợp lệ\"}\n");
  // A 100000-character username is refused as bad data (400), not as a wrong login (401).
  auto huge = c.Post("/api/login", "{\"username\":\"" + std::string(100000, 'a') + "\"}", "application/json");
  EXPECT_EQ(huge->status, 400);
  // Key names match ignoring case.
  auto upper = c.Post("/api/login", R"({"UserName":"admin","PASSWORD":"pelto"})", "application/json");
  EXPECT_EQ(upper->status, 200);
}

TEST(Login, NinthWrongTryWithinFifteenMinutesIsBlocked) {
  Shop s;
  Time now = s.app->now();
  // The clock reads `now` by reference, so moving `now` below moves the server's time without
  // waiting.
  s.app->clock = [&now] { return now; };
  auto c = s.client();
  for (int i = 1; i <= 8; i++) {
    auto r = c.Post("/api/login", R"({"username":"admin","password":"x"})", "application/json");
    EXPECT_EQ(r->status, 401) << i;
  }
  // The ninth try is blocked with 429 even though its password is right.
  auto blocked = c.Post("/api/login", R"({"username":"admin","password":"pelto"})", "application/json");
  EXPECT_EQ(blocked->status, 429);
  EXPECT_EQ(blocked->body, "{\"error\":\"Nhập sai quá nhiều lần, vui lòng thử lại sau 15 phút\"}\n");
  // Fifteen minutes and one second after the last failure, logging in works again.
  now = now.addMinutes(15).addSeconds(1);
  EXPECT_FALSE(login(c, "admin", "pelto").empty());
}

// A cashier added by `testkit::addUser` logs in with "matkhau1". Locking the account makes its
// live token answer 401 and a new login answer 403. Unlocking makes the same token work again, so
// the session itself is kept while the account is locked.
TEST(Login, LockedAccountAndItsSessions) {
  Shop s;
  testkit::addUser(*s.app, "lan", "cashier");
  auto c = s.client();
  std::string token = login(c, "lan", "matkhau1");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(s.get("/api/state", token)->status, 200);
  {
    // The data lock is held because the server's threads read `db` at the same time.
    // `users.back()` is the account just added.
    std::lock_guard<std::mutex> g(s.app->mu);
    s.app->db.users.back().active = false;
  }
  auto st = s.get("/api/state", token);
  EXPECT_EQ(st->status, 401);
  EXPECT_EQ(st->body, "{\"error\":\"Phiên đăng nhập đã hết, vui lòng đăng nhập lại\"}\n");
  auto r = c.Post("/api/login", R"({"username":"lan","password":"matkhau1"})", "application/json");
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "{\"error\":\"Tài khoản đã bị khóa\"}\n");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    s.app->db.users.back().active = true;
  }
  EXPECT_EQ(s.get("/api/state", token)->status, 200);
}

// A token in the query is accepted on its own, and a valid header wins over a wrong query token.
// Logout through the query answers `ok` but leaves the session alive; only the header form ends
// it.
TEST(Login, TokenFromHeaderThenQueryAndLogout) {
  Shop s;
  auto c = s.client();
  std::string token = login(c, "admin", "pelto");
  EXPECT_EQ(c.Get("/api/state?token=" + token)->status, 200);
  EXPECT_EQ(c.Get("/api/state?token=nope", {{"X-Token", token}})->status, 200);
  EXPECT_EQ(c.Get("/api/logout?token=" + token)->body, "{\"ok\":true}\n");
  EXPECT_EQ(s.get("/api/state", token)->status, 200);  // the query form does not log out
  EXPECT_EQ(c.Get("/api/logout", {{"X-Token", token}})->body, "{\"ok\":true}\n");
  EXPECT_EQ(s.get("/api/state", token)->status, 401);
}

// The top-level keys of a state answer.
std::vector<std::string> keysOf(const std::string& json) {
  // Values are decoded as `RawJSON` so only the top level is read. The map gives the keys sorted,
  // with duplicates collapsed.
  std::map<std::string, RawJSON> m;
  json::decode(json, m);
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

TEST(StatePoll, FullStateThenUnchanged) {
  Shop s;
  std::string token = [&] {
    auto c = s.client();
    return login(c, "admin", "pelto");
  }();
  // A poll without `v` gets the full state, which has 45 top-level keys.
  auto full = s.get("/api/state?d=dt-abc123", token);
  ASSERT_EQ(full->status, 200);
  auto keys = keysOf(full->body);
  EXPECT_EQ(keys.size(), 45u);
  for (const char* k : {"perms", "roles", "permDefs", "clock", "edition", "appName", "settings", "users", "orders",
                        "today", "orderInfo", "payCfg", "voidReqs", "cashCats"})
    EXPECT_TRUE(std::count(keys.begin(), keys.end(), k)) << k;
  EXPECT_NE(full->body.find("\"edition\":\"time\""), std::string::npos);
  EXPECT_NE(full->body.find("\"payCfg\":null"), std::string::npos);
  EXPECT_NE(full->body.find("\"orderInfo\":{}"), std::string::npos);
  EXPECT_EQ(full->body.find("passHash"), std::string::npos);
  std::string v = std::to_string(s.app->dataVersion);
  // With `v` equal to the current data version, the answer shrinks to the pending job count and
  // `same`.
  auto same = s.get("/api/state?d=dt-abc123&v=" + v, token);
  EXPECT_EQ(same->body, "{\"pendingJobs\":0,\"same\":true}\n");
  // The version with a leading "0" is not taken as the same version, so the full state comes back.
  auto leadingZero = s.get("/api/state?d=dt-abc123&v=0" + v, token);
  EXPECT_EQ(keysOf(leadingZero->body).size(), 45u);
}

// Each secret setting is left out of the state, and a matching `Has` flag reports only that it is
// set.
TEST(StatePoll, SecretsNeverLeaveTheServer) {
  Shop s;
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    auto& st = s.app->db.settings;
    st.bankAuto.token = "bank-secret-1";
    st.remote.token = "tunnel-secret-2";
    st.remote.ngrokToken = "ngrok-secret-3";
    st.backup.smtpPass = "mail-secret-4";
    st.backup.password = "file-secret-5";
  }
  auto c = s.client();
  auto body = s.get("/api/state", login(c, "admin", "pelto"))->body;
  for (const char* secret : {"bank-secret-1", "tunnel-secret-2", "ngrok-secret-3", "mail-secret-4", "file-secret-5"})
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  for (const char* flag : {"\"bankHasToken\":true", "\"remoteHasToken\":true", "\"remoteHasNgrok\":true",
                           "\"bkHasSmtp\":true", "\"bkHasPw\":true"})
    EXPECT_NE(body.find(flag), std::string::npos) << flag;
}

// A cashier's state lists one account, its own, and its permissions begin with "order.add". The
// admin's state lists every account, including the cashier.
TEST(StatePoll, CashierSeesOnlyItsOwnAccount) {
  Shop s;
  testkit::addUser(*s.app, "lan", "cashier");
  auto c = s.client();
  auto body = s.get("/api/state", login(c, "lan", "matkhau1"))->body;
  EXPECT_NE(body.find("\"users\":[{\"id\""), std::string::npos);
  EXPECT_EQ(body.find("\"username\":\"admin\""), std::string::npos);
  EXPECT_NE(body.find("\"perms\":[\"order.add\""), std::string::npos);
  auto admin = s.get("/api/state", login(c, "admin", "pelto"))->body;
  EXPECT_NE(admin.find("\"username\":\"lan\""), std::string::npos);
}

TEST(DeviceRegistry, NewDeviceIsSavedAtOnce) {
  Shop s;
  auto c = s.client();
  std::string token = login(c, "admin", "pelto");
  int64_t v = s.app->dataVersion;
  // The device id is URL-decoded to " PC-Quầy 1 " before it is cleaned. A device not seen before
  // is saved at once, raising the data version even though `v` was current, so that poll answers
  // with the full state.
  auto r = s.get("/api/state?d=%20PC-Qu%E1%BA%A7y%201%20&v=" + std::to_string(v), token);
  EXPECT_GT(s.app->dataVersion, v);
  EXPECT_EQ(keysOf(r->body).size(), 45u);  // the poll that saved answers with the new state
  EXPECT_NE(r->body.find("\"id\":\"pc-qu-y-1\",\"name\":\"qu-y-1\",\"kind\":\"pc\""), std::string::npos);
  // A "dt-" id with a `dn` name is stored under that name, with kind "phone" and the caller's
  // loopback address.
  s.get("/api/state?d=dt-x9y8z7&dn=Qu%E1%BA%A7y%201", token);
  std::lock_guard<std::mutex> g(s.app->mu);
  ASSERT_EQ(s.app->db.devices.size(), 2u);
  EXPECT_EQ(s.app->db.devices[1].name, "Quầy 1");
  EXPECT_EQ(s.app->db.devices[1].kind, "phone");
  EXPECT_EQ(s.app->db.devices[1].addr, "127.0.0.1");
}

TEST(DeviceRegistry, CleanID) {
  struct Case {
    std::string in, want;
  };
  // Cleaning trims the blanks, lower-cases the text and turns each space, and the three UTF-8
  // bytes of "ầ", into a single "-"; an 80-character id is cut to 60, and an empty id stays empty.
  const Case cases[] = {{" PC-Quầy 1 ", "pc-qu-y-1"}, {"dt-ABC", "dt-abc"}, {std::string(80, 'a'), std::string(60, 'a')},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(cleanID(c.in), c.want) << c.in;
}

TEST(ActionRoute, Refusals) {
  Shop s;
  auto c = s.client();
  std::string token = login(c, "admin", "pelto");
  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // Cases in order: an unknown type; a language outside the known codes; a quantity of 1e9; a
  // quantity given as text; a spa operation on the time edition; truncated JSON; a million
  // unclosed brackets; data nested a million deep; data nested `kBodyDepth` deep, which with the
  // action's own level passes the bound; two objects in one body; `null`; and an empty body.
  const Case cases[] = {
      {R"({"type":"order.fly"})", 400, "Thao tác không hợp lệ"},
      {R"({"type":"user.lang","note":"fr"})", 400, "Ngôn ngữ không hợp lệ"},
      {R"({"type":"order.add","tableId":3,"qty":1e9})", 400, "Dữ liệu không hợp lệ"},
      {R"({"type":"order.add","qty":"many"})", 400, "Dữ liệu không hợp lệ"},
      {R"({"type":"spa.cfg"})", 400, "Chức năng chỉ có ở bản Spa"},
      {"[1,2", 400, "Dữ liệu không hợp lệ"},
      {std::string(1000000, '['), 400, "Dữ liệu không hợp lệ"},
      {R"({"type":"user.lang","data":)" + nested(1000000) + "}", 400, "Dữ liệu không hợp lệ"},
      {R"({"type":"user.lang","data":)" + nested(json::kBodyDepth) + "}", 400, "Dữ liệu không hợp lệ"},
      {R"({"type":"user.lang","note":"en"} {"type":"user.lang","note":"ja"})", 400, "Dữ liệu không hợp lệ"},
      {"null", 400, "Dữ liệu không hợp lệ"},
      {"", 400, "Dữ liệu không hợp lệ"},
  };
  int64_t v = s.app->dataVersion;
  for (const auto& k : cases) {
    auto r = s.act(token, k.body);
    ASSERT_TRUE(r) << k.body.substr(0, 60);
    EXPECT_EQ(r->status, k.status) << k.body.substr(0, 60);
    EXPECT_EQ(r->body, "{\"error\":\"" + k.error + "\"}\n") << k.body.substr(0, 60);
  }
  // No refused action raised the data version.
  EXPECT_EQ(s.app->dataVersion, v);  // nothing was saved
  // A body of just over 5 MiB (`5 << 20` is 5242880 bytes of note) is refused with 400.
  auto big = s.act(token, "{\"type\":\"user.lang\",\"note\":\"" + std::string(5 << 20, 'x') + "\"}");
  EXPECT_EQ(big->status, 400);
  // An unknown token gets 401 before the action is read.
  EXPECT_EQ(s.act("nope", R"({"type":"user.lang","note":"en"})")->status, 401);
}

// An approval request keeps the whole action, which puts a body's value deepest in the file:
// a body at the bound must be saved and read back at the next start.
TEST(ActionRoute, BodyAtTheDepthBoundIsKeptThroughARestart) {
  Shop s;
  // The engine is replaced by one that stores the whole action as an approval request, so the
  // body's data ends up in the saved file.
  s.app->svc.doAction = [](App& app, User&, Action& a) {
    VoidReq r;
    r.id = app.db.newID();
    r.act = a;
    app.db.voidReqs.push_back(r);
    return std::string();
  };
  auto c = s.client();
  std::string token = login(c, "admin", "pelto");
  // Data one level below the bound plus the action's own level puts the body exactly at
  // `kBodyDepth`.
  std::string data = nested(json::kBodyDepth - 1);  // the action itself is one level
  auto r = s.act(token, R"({"type":"keep","data":)" + data + "}");
  ASSERT_EQ(r->status, 200);
  // A second app is pointed at the same data folder and file and loads them, standing in for a
  // restart. The log must not carry the damaged-data message.
  TestApp again("time");
  again.app->dataDir = s.app->dataDir;
  again.app->dataFile = s.app->dataFile;
  again.loadServer();
  ASSERT_EQ(again.app->db.voidReqs.size(), 1u);
  EXPECT_EQ(again.app->db.voidReqs[0].act.data.text, data);
  EXPECT_EQ(again.logText().find("Dữ liệu bị lỗi"), std::string::npos);
}

TEST(ActionRoute, LanguageOfTheAccountIsSavedAndAnswered) {
  Shop s;
  auto c = s.client();
  std::string token = login(c, "admin", "pelto");
  int64_t v = s.app->dataVersion;
  auto r = s.act(token, R"({"type":"user.lang","note":"en","device":"dt-abc123"})");
  ASSERT_EQ(r->status, 200);
  // A successful action answers `ok`, a null result (the language action gives none) and the new
  // state with the caller's `me` record.
  EXPECT_EQ(r->body.rfind("{\"ok\":true,\"result\":null,\"state\":{", 0), 0u);
  EXPECT_NE(r->body.find("\"me\":{\"id\":1,\"username\":\"admin\""), std::string::npos);
  EXPECT_NE(r->body.find("\"lang\":\"en\""), std::string::npos);
  // Exactly one save happened: the data version rose by one.
  EXPECT_EQ(s.app->dataVersion, v + 1);
  // The data file is rewritten before it is read. The file is indented JSON, hence the space after
  // the colon.
  ASSERT_TRUE(bringFileUpToDate(*s.app));
  EXPECT_NE(testkit::readFile(s.app->dataFile).find("\"lang\": \"en\""), std::string::npos);
}

}  // namespace
}  // namespace brovi
