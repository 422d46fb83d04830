// The rooms' wifi switches: set-up checks, the commands a switch on loopback receives, and a
// whole visit over HTTP on the karaoke sample shop (switch on at opening, off at payment, the
// room waiting to be cleaned), with the time charge of the paid bill.
#include <gtest/gtest.h>

#include "sales/orders_testing.h"
#include "sales/relays.h"
#include "tests/peers/switch_peer.h"

namespace brovi::testing {
namespace {

// Builds a relay with only its type, address and channel set; the default channel of -1 is the
// single-channel form, which relaySend sends as the plain "switch" body for a Sonoff and as plain
// "Power" for a Tasmota.
Relay relay(const std::string& type, const std::string& ip, int64_t outlet = -1) {
  Relay r;
  r.type = type;
  r.ip = ip;
  r.outlet = outlet;
  return r;
}

TEST(CleanRelay, AddressesThatCannotSendTheServerElsewhere) {
  const std::string badIP = "Nhập địa chỉ IP của công tắc, vd 192.168.1.50";
  Relay url = relay("url", "");
  url.onUrl = " http://10.0.0.5/on ";
  url.offUrl = "ftp://10.0.0.5/off";
  // Copied before any cleanRelay call, so its on address still carries the spaces checked further
  // down.
  Relay goodUrl = url;
  goodUrl.offUrl = "https://10.0.0.5/off";
  struct Case {
    Relay r;
    std::string want;
  } cases[] = {
      {relay("", "anything/at all"), ""},
      {relay("sonoff", " 192.168.1.50 "), ""},
      {relay("tasmota", "den-ban-1.local", 8), ""},
      {relay("sonoff", "localhost"), ""},
      {relay("sonoff", ""), badIP},
      {relay("sonoff", "192.168.1.50/x"), badIP},
      {relay("sonoff", "admin@192.168.1.50"), badIP},
      {relay("tasmota", "192.168.1.50:8080"), badIP},
      {relay("tasmota", "a b"), badIP},
      {relay("sonoff", "192.168.1.50", 9), "Kênh không hợp lệ"},
      {relay("sonoff", "192.168.1.50", -2), "Kênh không hợp lệ"},
      {url, "Địa chỉ bật / tắt phải bắt đầu bằng http:// hoặc https://"},
      {goodUrl, ""},
      {relay("hue", "192.168.1.50"), "Loại điều khiển không hợp lệ"},
  };
  // The loop cleans the copies held in `cases`, so `url` and `goodUrl` themselves stay untrimmed
  // until the explicit call below.
  for (auto& c : cases) {
    SCOPED_TRACE(c.r.type + " " + c.r.ip);
    EXPECT_EQ(cleanRelay(c.r), c.want);
  }
  EXPECT_EQ(goodUrl.onUrl, " http://10.0.0.5/on ");
  // The result is ignored here; the call matters only because it trims the fields in place.
  cleanRelay(goodUrl);
  EXPECT_EQ(goodUrl.onUrl, "http://10.0.0.5/on");
}

TEST(RelaySend, TheCommandsASwitchReceives) {
  testkit::SwitchPeer peer;
  testkit::TestApp t("time");
  RelayPorts ports;
  ports.sonoff = ports.tasmota = peer.port();
  Relay url = relay("url", "");
  url.onUrl = "http://127.0.0.1:" + std::to_string(peer.port()) + "/bat?k=1";
  url.offUrl = "http://127.0.0.1:" + std::to_string(peer.port()) + "/tat";
  struct Case {
    Relay r;
    bool on;
    std::string method, target, body;
  } cases[] = {
      {relay("sonoff", "127.0.0.1"), true, "POST", "/zeroconf/switch", R"({"deviceid":"","data":{"switch":"on"}})"},
      {relay("sonoff", "127.0.0.1", 2), false, "POST", "/zeroconf/switches",
       R"({"deviceid":"","data":{"switches":[{"switch":"off","outlet":2}]}})"},
      {relay("tasmota", "127.0.0.1", 0), true, "GET", "/cm?cmnd=Power%20On", ""},
      {relay("tasmota", "127.0.0.1", -1), false, "GET", "/cm?cmnd=Power%20Off", ""},
      {relay("tasmota", "127.0.0.1", 3), true, "GET", "/cm?cmnd=Power3%20On", ""},
      {url, true, "GET", "/bat?k=1", ""},
      {url, false, "GET", "/tat", ""},
  };
  // n counts the requests sent so far; waitFor(++n) waits until the peer holds n of them, so the
  // last record is the command just sent.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(relaySend(c.on, c.r, ports, *t.app->log), "");
    auto got = peer.waitFor(++n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(got.back().method, c.method);
    EXPECT_EQ(got.back().target, c.target);
    EXPECT_EQ(got.back().body, c.body);
    // Only a command with a body is a POST, and only then does relaySend add the JSON content
    // type.
    if (c.method == "POST") EXPECT_EQ(got.back().contentType, "application/json");
  }
  // The peer now answers every request with this status; any status of 300 or more comes back as
  // the error sentence with its number.
  peer.answer(500);
  EXPECT_EQ(relaySend(true, relay("sonoff", "127.0.0.1"), ports, *t.app->log), "Công tắc trả lỗi 500");
  peer.answer(302);  // a redirect is not followed
  EXPECT_EQ(relaySend(true, relay("sonoff", "127.0.0.1"), ports, *t.app->log), "Công tắc trả lỗi 302");
  // An empty type is refused before any request is made, so the peer's count does not change.
  EXPECT_EQ(relaySend(true, relay("", "127.0.0.1"), ports, *t.app->log), "Chưa cài điều khiển đèn");

  // A closed port is a switch that is off; one that never answers is given up after 4 seconds.
  RelayPorts closed;
  // Nothing listens on a free port. The sentence joins the address and the on address, and with an
  // empty on address it names only the address; the failure is also logged with type and address.
  closed.sonoff = testkit::freePort();
  const std::string off = "Không kết nối được công tắc (127.0.0.1): kiểm tra công tắc đã bật, cùng mạng wifi";
  EXPECT_EQ(relaySend(true, relay("sonoff", "127.0.0.1"), closed, *t.app->log), off);
  EXPECT_NE(t.logText().find("Điều khiển đèn lỗi: sonoff 127.0.0.1"), std::string::npos);
  // A silent peer accepts but never answers, so curl's 4 second limit ends the call; the 6 second
  // bound leaves slack.
  peer.silent(true);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(relaySend(true, relay("sonoff", "127.0.0.1"), ports, *t.app->log), off);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(6));
}

// The answer of /api/action; when no response arrives at all, `ok` stays false and `error` empty.
struct Reply {
  bool ok = false;
  std::string error;
  static constexpr auto fields() { return std::tuple{F("ok", &Reply::ok), F("error", &Reply::error)}; }
};

// The karaoke sample shop served over HTTP with the admin logged in.
struct Served : Shop {
  // Settings are changed under the data lock before the server starts, so no request sees them
  // half set; cleanOn makes a paid room get the cleaning mark, and the Sonoff port is aimed at the
  // peer.
  Served() : Shop("time") {
    {
      std::lock_guard<std::mutex> g(app->mu);
      db().settings.timeFormat = "24";
      db().settings.time.cleanOn = true;
      for (const auto& t : db().tables)
        if (t.name == "Phòng 1") room = t.id;
      app->relayPorts.sonoff = peer.port();
    }
    serve();
    http.emplace(client());
    token = testkit::login(*http, "admin", "pelto");
  }
  testkit::SwitchPeer peer;
  int64_t room = 0;
  std::optional<httplib::Client> http;
  std::string token;
  // The body is built by concatenation: `fields` must already be valid JSON members, and an empty
  // one sends the type alone.
  Reply post(const std::string& type, const std::string& fields) {
    std::string body = R"({"type":")" + type + "\"" + (fields.empty() ? "" : "," + fields) + "}";
    auto r = http->Post("/api/action", {{"X-Token", token}}, body, "application/json");
    Reply rep;
    if (r) json::decode(r->body, rep);
    return rep;
  }
  std::string room1() { return "\"tableId\":" + std::to_string(room); }
};

// The peer's request count tracks every command: one from relay.test, one when guests arrive, none
// for an added item, one at payment, one for the next guests.
TEST(RoomVisitOverHTTP, TheSwitchFollowsTheGuestsAndThePaidRoomWaitsForCleaning) {
  Served s;
  const Time t0 = fromLocal(2026, 12, 16, 17, 30);
  s.fixed = t0;
  const std::string sonoff = R"("data":{"type":"sonoff","ip":"127.0.0.1","outlet":-1,"auto":true})";
  EXPECT_EQ(s.post("relay.save", s.room1() + R"(,"data":{"type":"sonoff","ip":"127.0.0.1:81"})").error,
            "Nhập địa chỉ IP của công tắc, vd 192.168.1.50");
  ASSERT_TRUE(s.post("relay.save", s.room1() + "," + sonoff).ok);
  EXPECT_TRUE(s.post("relay.test", s.room1() + R"(,"running":true)").ok);
  EXPECT_EQ(s.peer.waitFor(1).size(), 1u);

  // A bad rate changes nothing.
  EXPECT_EQ(s.post("rates.save", R"("data":{"rates":[{"name":"X","days":{"wd":{"price":0}}}]})").error,
            "X: nhập giá / giờ ngày thường");
  EXPECT_EQ(s.db().settings.timeRates.size(), 2u);

  ASSERT_TRUE(s.post("order.open", s.room1()).ok);
  auto got = s.peer.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].body, R"({"deviceid":"","data":{"switch":"on"}})");
  ASSERT_TRUE(s.post("order.add", s.room1() + ",\"itemId\":" + std::to_string(s.db().items[0].id)).ok);

  // Moving the fixed clock 70 minutes on makes the room line stop at that instant.
  s.fixed = t0.addMinutes(70);
  int64_t line = 0;
  for (const auto& l : s.order(s.room)->lines)
    if (l.room) line = l.id;
  ASSERT_TRUE(s.post("order.time", s.room1() + ",\"lineId\":" + std::to_string(line) +
                                       ",\"end\":\"" + s.fixed.rfc3339() + "\"").ok);
  ASSERT_TRUE(s.post("order.pay", s.room1() + R"(,"method":"cash")").ok);
  got = s.peer.waitFor(3);
  ASSERT_EQ(got.size(), 3u);  // adding an item sent nothing
  EXPECT_EQ(got[2].body, R"({"deviceid":"","data":{"switch":"off"}})");
  {
    std::lock_guard<std::mutex> g(s.app->mu);
    EXPECT_TRUE(s.db().findTable(s.room)->dirty);
    const Invoice& inv = *s.db().invoices.back();
    const InvoiceLine& time = inv.lines[0];
    // The 70 minutes are billed as 75, which is 1.25 hours, split into two segments.
    EXPECT_DOUBLE_EQ(time.qty, 1.25);
    EXPECT_EQ(time.amount, 180000);
    EXPECT_EQ(time.segs.size(), 2u);
    EXPECT_EQ(time.timeInfo, "17:30 → 18:40 (1g10p), tính 1g15p");
  }
  // The next guests clear the mark and switch on again; the switch's failures reach only "relay.test".
  ASSERT_TRUE(s.post("order.open", s.room1()).ok);
  EXPECT_FALSE(s.db().findTable(s.room)->dirty);
  EXPECT_EQ(s.peer.waitFor(4).size(), 4u);
  // Automatic commands only log their failures; relay.test runs its command after the lock is
  // released and returns its sentence as the error.
  s.peer.answer(503);
  EXPECT_EQ(s.post("relay.test", s.room1() + R"(,"running":false)").error, "Công tắc trả lỗi 503");
  // An empty type removes the relay, so the next test is refused.
  ASSERT_TRUE(s.post("relay.save", s.room1() + R"(,"data":{"type":""})").ok);
  EXPECT_FALSE(s.db().findTable(s.room)->relay);
  EXPECT_EQ(s.post("relay.test", s.room1()).error, "Chưa cài điều khiển đèn");
}

}  // namespace
}  // namespace brovi::testing
