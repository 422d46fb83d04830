// The support reset of a forgotten password: the code texts, the unlock code under a test key,
// and the two routes with their tries, expiry, devices and what a reset leaves behind.
#include "host/pwreset.h"

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/audit.h"
#include "core/http.h"
#include "core/text.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

// Lower-case hex of bytes, used to compare decoded bytes as text.
std::string hex(const std::vector<unsigned char>& b) {
  static const char h[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) s += {h[c >> 4], h[c & 15]};
  return s;
}
// Expects an even-length hex text; std::stoi throws on anything else.
std::vector<unsigned char> unhex(const std::string& s) {
  std::vector<unsigned char> b;
  for (size_t i = 0; i < s.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// Each case is encoded and decoded back. "02112233445566" is the 7-byte shape of a request code
// and gives 12 characters; "ffffffffff" is 40 bits and gives 8 'Z' with no padding.
TEST(Base32, EncodesBytesAsCrockfordText) {
  struct C {
    std::string hex, text;
  };
  for (const auto& c : std::vector<C>{{"", ""},
                                      {"00", "00"},
                                      {"66", "CR"},
                                      {"666f", "CSQG"},
                                      {"ffffffffff", "ZZZZZZZZ"},
                                      {"02112233445566", "088J4CT4ANK0"}}) {
    auto b = unhex(c.hex);
    EXPECT_EQ(b32enc(b.data(), b.size()), c.text) << c.hex;
    B32 d = b32dec(c.text);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(hex(d.bytes), c.hex) << c.text;
  }
}

TEST(Base32, DecoderForgivesWhatPeopleTypeAndNamesABadCharacter) {
  struct C {
    std::string typed, hex, error;
  };
  // "ILil" reads as 1111, which is 20 bits: 00001000 01000010 gives 0x08 0x42, and the last 4 bits
  // are dropped. "đ" is upper-cased before it is named in the error.
  for (const auto& c : std::vector<C>{
           {"088j-4ct4-ank0", "02112233445566", ""},
           {" 088J 4CT4\tANK0\r\n", "02112233445566", ""},
           {"o88J4CT4ANKO", "02112233445566", ""},  // O read as 0
           {"ILil", "0842", ""},                   // I and L read as 1; 4 bits left over dropped
           {"CSQ", "66", ""},                      // 15 bits: one byte, the rest dropped
           {"088U", "", "ký tự không hợp lệ: U"},
           {"08*8", "", "ký tự không hợp lệ: *"},
           {"08đ", "", "ký tự không hợp lệ: Đ"},
       }) {
    B32 d = b32dec(c.typed);
    EXPECT_EQ(d.error, c.error) << c.typed;
    EXPECT_EQ(hex(d.bytes), c.hex) << c.typed;
  }
}

// Covers an exact split, a short last piece, empty text and text shorter than one piece.
TEST(Groups, CutsTheTextIntoDashedPieces) {
  EXPECT_EQ(groups("088J4CT4ANK0", 4), "088J-4CT4-ANK0");
  EXPECT_EQ(groups("ABCDEFGHJ", 4), "ABCD-EFGH-J");
  EXPECT_EQ(groups("", 4), "");
  EXPECT_EQ(groups("AB", 4), "AB");
}

// Key bytes 0 to 31, the same key kTestKeyFile writes in hex.
SupportKey testKey() {
  SupportKey k;
  for (int i = 0; i < 32; i++) k.key.push_back(static_cast<unsigned char>(i));
  k.prefix = "BRVtst";
  return k;
}
const char* const kTestKeyFile =
    R"({"key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "prefix": "BRVtst"})";

TEST(UnlockCode, IsFixedByTheKeyThePrefixAndTheFirstSixBytes) {
  struct C {
    std::string request, unlock;
  };
  for (const auto& c : std::vector<C>{{"021122334455", "69MT84BD"},
                                      {"02112233445599", "69MT84BD"},  // the check byte is not part of it
                                      {"010000000000", "VSE3AK4W"},
                                      {"03deadbeef01", "QK45YW3Y"}}) {
    auto b = unhex(c.request);
    EXPECT_EQ(pwUnlockFor(testKey(), b.data(), b.size()), c.unlock) << c.request;
  }
  // Any app id other than the two listed gets tag 1.
  EXPECT_EQ(editionTag("brovi-karaoke-bida"), 2);
  EXPECT_EQ(editionTag("brovi-spa"), 3);
  EXPECT_EQ(editionTag("brovi-spa-luong"), 1);
  EXPECT_EQ(editionTag("brovi-nhahang"), 1);
}

TEST(SupportKeyFile, OnlyAWellFormedFileGivesAKey) {
  TestApp t("time");
  EXPECT_FALSE(readSupportKey(*t.app));  // no file
  // Each of these is refused: empty or broken JSON, a short key, a non-hex 'g', a 3-character
  // prefix, and no prefix. "BRVtsđ" is 7 bytes because đ takes two in UTF-8, so it fails the
  // length test.
  for (const char* bad : {
           "", "{", "[]", R"({"key": "00", "prefix": "BRVtst"})",
           R"({"key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1g", "prefix": "BRVtst"})",
           R"({"key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "prefix": "BRV"})",
           R"({"key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "prefix": "BRVtsđ"})",
           R"({"key": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"})"}) {
    testkit::writeFile(t.dir / "hotro.json", bad);
    EXPECT_FALSE(readSupportKey(*t.app)) << bad;
  }
  testkit::writeFile(t.dir / "hotro.json", kTestKeyFile);
  auto k = readSupportKey(*t.app);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->key, testKey().key);
  EXPECT_EQ(k->prefix, "BRVtst");
}

// Status 0 means the client got no answer.
struct Answer {
  int status = 0;
  std::string body;
};

// Which value a key of a flat JSON answer holds ("" when none).
std::string field(const std::string& body, const std::string& key) {
  auto at = body.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  at += key.size() + 4;
  return body.substr(at, body.find('"', at) - at);
}

// The clock returns `now`, so a test moves time by assigning it. `frame` serves requests whose
// peer address and remote flag the test picks. The support file is written after the server
// starts.
struct PwResetRoutes : ::testing::Test {
  TestApp t{"time"};
  Time now = Time::fromUnix(1773100800);  // 2026-03-10 07:00 in the shop
  Handler frame;
  void SetUp() override {
    t.app->clock = [this] { return now; };
    t.loadServer();
    t.serve();
    frame = handler(*t.app);
    testkit::writeFile(t.dir / "hotro.json", kTestKeyFile);
  }
  // A request over HTTP from this PC.
  Answer post(const std::string& path, const std::string& body) {
    auto r = t.client().Post(path, body, "application/json");
    if (!r) return {};
    return {r->status, r->body};
  }
  // A request from another device of the shop, as the frame gets it.
  Answer from(const std::string& peer, const std::string& path, const std::string& body, bool remote = false) {
    httplib::Request raw;
    raw.method = "POST";
    raw.path = path;
    raw.body = body;
    raw.remote_addr = peer;
    raw.set_header("Content-Type", "application/json");
    Request req(raw, nullptr, remote);
    httplib::Response res;
    frame(req, res);
    return {res.status, res.body};
  }
  // Plays support's side: decodes the shown request code and computes its answer under the test
  // key.
  static std::string unlockFor(const std::string& requestCode) {
    B32 b = b32dec(requestCode);
    return pwUnlockFor(testKey(), b.bytes.data(), b.bytes.size());
  }
  // Returns a copy of the first user, the admin account the test app starts with.
  User admin() {
    std::lock_guard<std::mutex> g(t.app->mu);
    return t.app->db.users[0];
  }
};

TEST_F(PwResetRoutes, RequestCodeNamesAnActiveAccount) {
  // Upper-case key, spaced name: the reply still names "admin".
  auto a = post("/api/pwreset/request", R"({"USERNAME": "  ADMIN "})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(field(a.body, "user"), "admin");
  std::string code = field(a.body, "code");
  ASSERT_EQ(code.size(), 14u);
  EXPECT_EQ(code[4], '-');
  EXPECT_EQ(code[9], '-');
  // Tag 2 is 00000010, so the first 5 bits give '0'. The second character is 010 plus two random
  // bits, 8 to 11, which is one of "89AB".
  EXPECT_EQ(code[0], '0');                                     // the tag is below 8
  EXPECT_NE(std::string("89AB").find(code[1]), std::string::npos);  // tag 2: the time edition
  B32 b = b32dec(code);
  ASSERT_EQ(b.bytes.size(), 7u);
  EXPECT_EQ(b.bytes[0], 2);

  User& locked = testkit::addUser(*t.app, "thu", "cashier");
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.users.back().active = false;
  }
  (void)locked;
  // An inactive account and an unknown name get the same 404, with the quoted name escaped in the
  // JSON.
  for (const char* name : {"thu", "khong-co"}) {
    auto r = post("/api/pwreset/request", std::string(R"({"username":")") + name + "\"}");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, std::string(R"({"error":"Không có tài khoản đang hoạt động tên \")") + name + "\\\"\"}\n");
  }
  // Marked remote, the request is refused before anything else.
  EXPECT_EQ(from("127.0.0.1", "/api/pwreset/request", R"({"username":"admin"})", true).status, 403);
}

TEST_F(PwResetRoutes, WrongCodesCountDownThenTheRequestIsCancelled) {
  std::string before = admin().passHash;
  std::string code = field(post("/api/pwreset/request", R"({"username":"admin"})").body, "code");
  // The try with "not a code!" cannot be decoded and still uses a try.
  for (int left = 4; left >= 1; left--) {
    auto a = post("/api/pwreset/confirm", left == 2 ? R"({"code":"not a code!"})" : R"({"code":"0000-0000"})");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "{\"error\":\"Mã mở khóa không đúng (còn " + std::to_string(left) + " lần thử)\"}\n");
  }
  auto fifth = post("/api/pwreset/confirm", R"({"code":"0000-0000"})");
  EXPECT_EQ(fifth.body, "{\"error\":\"Sai mã quá 5 lần - mã yêu cầu đã bị hủy, hãy tạo mã mới\"}\n");
  // After the fifth failure the request is gone, so even the right code gets the expiry sentence.
  auto late = post("/api/pwreset/confirm", "{\"code\":\"" + unlockFor(code) + "\"}");
  EXPECT_EQ(late.status, 400);
  EXPECT_NE(late.body.find("Mã yêu cầu đã hết hạn"), std::string::npos);
  EXPECT_EQ(admin().passHash, before);
  EXPECT_FALSE(admin().mustChange);
}

TEST_F(PwResetRoutes, TheRightCodeResetsTheAccountOnce) {
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.users[0].passHash = t.app->hashPass("cu-123456");
  }
  auto cl = t.client();
  std::string old = testkit::login(cl, "admin", "cu-123456");
  ASSERT_FALSE(old.empty());
  // Eight bad logins leave this PC throttled, which a successful reset must lift.
  for (int i = 0; i < 8; i++) testkit::login(cl, "admin", "sai");  // this PC's logins are throttled now
  EXPECT_TRUE(t.app->loginThrottle.blocked("127.0.0.1", now.sec));

  std::string code = field(post("/api/pwreset/request", R"({"username":"admin"})").body, "code");
  std::string unlock = unlockFor(code);
  // Lower case, spaces and a dash, sent under the key "Code", must still match.
  std::string typed = " " + text::lower(unlock.substr(0, 4)) + " - " + text::lower(unlock.substr(4)) + " ";
  // 5 hours is within the 6-hour life.
  now = now.addHours(5);
  auto ok = post("/api/pwreset/confirm", "{\"Code\":\"" + typed + "\"}");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, "{\"user\":\"admin\"}\n");

  User a = admin();
  EXPECT_EQ(a.passHash, t.app->hashPass(t.app->build.defaultPassword));
  EXPECT_TRUE(a.mustChange);
  EXPECT_EQ(a.resetAt, now);
  EXPECT_FALSE(t.app->loginThrottle.blocked("127.0.0.1", now.sec));
  auto st = cl.Get("/api/state", {{"X-Token", old}});
  EXPECT_EQ(st->status, 401);  // the session from before the reset is gone
  // The request was erased, so the same unlock code is now refused.
  EXPECT_EQ(post("/api/pwreset/confirm", "{\"code\":\"" + unlock + "\"}").status, 400);  // works once

  auto audit = readAudit(*t.app, now.addHours(-1), now.addHours(1));
  bool found = false;
  for (const auto& e : audit)
    if (e.kind == "he_thong" && e.flag == "Reset mật khẩu" && e.user == "admin" &&
        e.content == "Reset mật khẩu về mặc định bằng mã mở khóa")
      found = true;
  EXPECT_TRUE(found);
  std::string log = t.logText();
  EXPECT_NE(log.find("Đặt lại mật khẩu tài khoản admin bằng mã của nhà cung cấp"), std::string::npos);
  // "000102030405" is the start of the test key's hex. None of these may appear in the log or the
  // data file.
  for (const std::string& secret : {unlock, code, std::string("000102030405")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(testkit::readFile(t.app->dataFile).find(secret), std::string::npos) << secret;
  }

  // Until the new password is set, the default one opens the account on this PC only.
  std::string login = R"({"username":"admin","password":")" + t.app->build.defaultPassword + "\"}";
  // The default password opens the account only from the device that confirmed, as the reset
  // recorded it.
  auto other = from("192.168.1.23", "/api/login", login);
  EXPECT_EQ(other.status, 403);
  EXPECT_NE(other.body.find("máy đã đặt lại"), std::string::npos);
  EXPECT_EQ(from("127.0.0.1", "/api/login", login, true).status, 403);  // nor from afar
  EXPECT_EQ(from("127.0.0.1", "/api/login", login).status, 200);
}

TEST_F(PwResetRoutes, ARequestExpiresAfterSixHours) {
  std::string code = field(post("/api/pwreset/request", R"({"username":"admin"})").body, "code");
  // 6 hours and 1 second is over kLifeSec, and the check is strict.
  now = now.addHours(6).addSeconds(1);
  auto a = post("/api/pwreset/confirm", "{\"code\":\"" + unlockFor(code) + "\"}");
  EXPECT_EQ(a.body, "{\"error\":\"Mã yêu cầu đã hết hạn - bấm \\\"Tạo mã yêu cầu\\\" lại\"}\n");
  EXPECT_FALSE(admin().mustChange);
}

TEST_F(PwResetRoutes, WithoutTheSupportFileNothingIsPending) {
  // First a missing file, then a malformed key: requests are refused with 503 and nothing is
  // pending to confirm.
  for (const char* file : {"", R"({"key":"abc","prefix":"BRVtst"})"}) {
    if (*file) testkit::writeFile(t.dir / "hotro.json", file);
    else std::filesystem::remove(t.dir / "hotro.json");
    auto a = post("/api/pwreset/request", R"({"username":"admin"})");
    EXPECT_EQ(a.status, 503);
    EXPECT_NE(a.body.find("hãy gọi nhà cung cấp phần mềm"), std::string::npos);
    EXPECT_NE(post("/api/pwreset/confirm", R"({"code":"0000-0000"})").body.find("hết hạn"), std::string::npos);
  }
}

TEST_F(PwResetRoutes, EachDeviceHasItsOwnRequestAndABoundOnThem) {
  const std::string ask = R"({"username":"admin"})";
  std::string mine = field(from("192.168.1.10", "/api/pwreset/request", ask).body, "code");
  std::string guest = field(from("192.168.1.66", "/api/pwreset/request", ask).body, "code");
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(guest.empty());
  // The guest's request replaced nothing, and the owner's code does not open the guest's.
  auto wrongDevice = from("192.168.1.66", "/api/pwreset/confirm", "{\"code\":\"" + unlockFor(mine) + "\"}");
  EXPECT_NE(wrongDevice.body.find("còn 4 lần thử"), std::string::npos);
  // Together with its first request these make 5, the per-device limit.
  for (int i = 0; i < 4; i++) EXPECT_EQ(from("192.168.1.66", "/api/pwreset/request", ask).status, 200);
  auto sixth = from("192.168.1.66", "/api/pwreset/request", ask);
  EXPECT_EQ(sixth.status, 429);
  EXPECT_NE(sixth.body.find("thử lại sau 1 giờ"), std::string::npos);
  // The server PC is never counted.
  for (int i = 0; i < 8; i++) EXPECT_EQ(post("/api/pwreset/request", ask).status, 200);  // the server PC
  // An hour later every earlier time is exactly an hour old and is dropped.
  now = now.addHours(1);
  EXPECT_EQ(from("192.168.1.66", "/api/pwreset/request", ask).status, 200);

  // All devices together are bounded too.
  int refused = 0;
  // Only the .66 request from the new hour is counted, so 29 more devices are let through. Devices
  // 30 to 40 are refused, 11 in all.
  for (int i = 0; i < 40; i++)
    if (from("10.0.0." + std::to_string(i + 1), "/api/pwreset/request", ask).status == 429) refused++;
  EXPECT_GT(refused, 0);
  // The shared cap does not apply to the server PC.
  EXPECT_EQ(post("/api/pwreset/request", ask).status, 200);

  // The owner's request from an hour earlier is still pending and was replaced by no other device.
  auto ok = from("192.168.1.10", "/api/pwreset/confirm", "{\"code\":\"" + unlockFor(mine) + "\"}");
  EXPECT_EQ(ok.status, 200) << ok.body;
}

// The account is deactivated between request and confirm; the confirm refuses with its name and
// changes nothing.
TEST_F(PwResetRoutes, AnAccountLockedSinceTheRequestIsLeftAsItWas) {
  User& u = testkit::addUser(*t.app, "lan", "cashier");
  int64_t id = u.id;
  std::string code = field(post("/api/pwreset/request", R"({"username":"lan"})").body, "code");
  std::string before;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    for (auto& x : t.app->db.users)
      if (x.id == id) {
        x.active = false;
        before = x.passHash;
      }
  }
  auto a = post("/api/pwreset/confirm", "{\"code\":\"" + unlockFor(code) + "\"}");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.body.find("Không có tài khoản đang hoạt động tên \\\"lan\\\""), std::string::npos);
  std::lock_guard<std::mutex> g(t.app->mu);
  for (auto& x : t.app->db.users)
    if (x.id == id) {
      EXPECT_EQ(x.passHash, before);
      EXPECT_FALSE(x.mustChange);
    }
}

}  // namespace
}  // namespace brovi
