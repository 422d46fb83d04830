// The kitchen-display queue: which tickets reach it, how it is trimmed, and the route the
// kitchen screens poll and tick off lines through.
#include <gtest/gtest.h>

#include <atomic>

#include "core/app.h"
#include "sales/tickets.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

struct Display : testkit::TestApp {
  // Each case that needs a clean queue builds its own Display. The clock reads sec on every call,
  // so adding to sec moves app->now() forward, for example by 60 seconds. The label-type kitchen
  // "tem" is one that kdsPush turns away.
  Display() : TestApp("") {
    loadServer();
    // sec is atomic because the clock lambda reads it while the test body changes it.
    sec = fromLocal(2026, 3, 14, 19, 0).sec;
    app->clock = [this] { return Time::fromUnix(sec.load()); };
    Kitchen label;
    label.id = "tem";
    label.name = "Tem ly";
    label.type = "label";
    app->db.settings.kitchens.push_back(label);
  }
  std::atomic<int64_t> sec;
  Time now() const { return app->now(); }

  // Each pair is a line's name and its cancel flag, and every line gets qty 2. The table, staff
  // and order note are fixed so that the assertions can compare them with the card.
  static Ticket ticket(const std::string& station, std::vector<std::pair<std::string, bool>> lines,
                       const std::string& kind = "kitchen") {
    Ticket t;
    t.kind = kind;
    t.station = station;
    t.title = "PHIẾU BẾP";
    t.table = "Bàn 1";
    t.staff = "Lan";
    t.orderNote = "Khách quen";
    for (auto& [name, cancel] : lines) {
      TicketLine l;
      l.name = name;
      l.qty = 2;
      l.cancel = cancel;
      t.lines.push_back(l);
    }
    return t;
  }
  // Only the table name changes from push to push. It labels each card, so tables() and q[i].table
  // show where every card sits in the queue.
  void push(const std::string& table) {
    Ticket t = ticket("bep", {{"Phở", false}});
    t.table = table;
    kdsPush(*app, t, now());
  }
  std::vector<std::string> tables() const {
    std::vector<std::string> out;
    for (const auto& t : app->db.kds) out.push_back(t.table);
    return out;
  }
};

TEST(KitchenDisplay, OnlyKitchenTicketsOfTicketStationsArrive) {
  struct Case {
    const char* what;
    Ticket t;
    bool taken;
  } cases[] = {
      {"a kitchen ticket", Display::ticket("bep", {{"Phở", false}, {"Bún", true}}), true},
      {"a bill", Display::ticket("bep", {{"Phở", false}}, "bill"), false},
      {"no lines", Display::ticket("bep", {}), false},
      {"a station that is gone", Display::ticket("cu", {{"Phở", false}}), false},
      {"a label printer", Display::ticket("tem", {{"Trà sữa", false}}), false},
  };
  // These fields are set after the array is built so the test can check that kdsPush copies area,
  // note, size and edit onto the card.
  cases[0].t.area = "Tầng 1";
  cases[0].t.lines[0].note = "ít hành";
  cases[0].t.lines[0].size = "L";
  cases[0].t.lines[0].edit = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Display d;
    // kdsPush bumps kdsVersion only when it adds a card. Every early return leaves both the queue
    // and the version as they were.
    int64_t v = d.app->kdsVersion;
    kdsPush(*d.app, c.t, d.now());
    ASSERT_EQ(d.app->db.kds.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(d.app->kdsVersion, c.taken ? v + 1 : v);
    if (!c.taken) continue;
    const KdsTicket& k = d.app->db.kds[0];
    EXPECT_GT(k.id, 0);
    EXPECT_EQ(k.time, d.now());
    EXPECT_EQ(k.station, "bep");
    EXPECT_EQ(k.table, "Bàn 1");
    EXPECT_EQ(k.staff, "Lan");
    EXPECT_EQ(k.note, "Khách quen");
    EXPECT_EQ(k.area, "Tầng 1");
    ASSERT_EQ(k.lines.size(), 2u);
    EXPECT_EQ(k.lines[0].name, "Phở");
    EXPECT_DOUBLE_EQ(k.lines[0].qty, 2);
    EXPECT_EQ(k.lines[0].note, "ít hành");
    EXPECT_EQ(k.lines[0].size, "L");
    EXPECT_TRUE(k.lines[0].edit);
    EXPECT_TRUE(k.lines[1].cancel);
    EXPECT_FALSE(k.lines[1].done);
  }
}

// Every push ends in kdsPrune. It drops done tickets whose doneAt is 12 hours or more back, then
// puts open tickets first and done ones after them. That is why the 11-hour done ticket always
// sits at the back.
TEST(KitchenDisplay, TheQueueKeeps300OpenAnd150RecentDoneTickets) {
  Display d;
  auto& q = d.app->db.kds;
  d.push("xong 12 giờ 1 giây trước");
  d.push("xong 11 giờ trước");
  q[0].done = true;
  q[0].doneAt = d.now().addHours(-12).addSeconds(-1);
  q[1].done = true;
  q[1].doneAt = d.now().addHours(-11);
  for (int i = 1; i <= 300; i++) d.push("mở " + std::to_string(i));
  // 300 open cards plus the 11-hour done one make 301. The done one from 12 hours and 1 second ago
  // fell out at the first prune.
  ASSERT_EQ(q.size(), 301u);  // the 12-hour-old one went with the pushes
  EXPECT_EQ(q.back().table, "xong 11 giờ trước");
  // A 301st open card is one over kOpenKept, so the front one, "mở 1", is erased. The open cards
  // move down one place, which puts "mở 301" at q[299] with the done card at q[300].
  d.push("mở 301");
  ASSERT_EQ(q.size(), 301u);
  EXPECT_EQ(q.front().table, "mở 2");  // the oldest open ticket gave way
  EXPECT_EQ(q[299].table, "mở 301");
  EXPECT_EQ(q.back().table, "xong 11 giờ trước");

  // Of the done tickets the last 150 by position stay.
  for (auto& t : q) {
    // All 301 cards are now done at the current time. Before this loop q[i] held "mở i+2" and
    // q[300] held the 11-hour card. Keeping the last 150 keeps indices 151 to 300, so the front
    // card is "mở 153".
    t.done = true;
    t.doneAt = d.now();
  }
  kdsPrune(*d.app, d.now());
  ASSERT_EQ(q.size(), 150u);
  EXPECT_EQ(q.front().table, "mở 153");
  EXPECT_EQ(q.back().table, "xong 11 giờ trước");
}

// post() and the first full GET decode their replies into this one struct. The {"same":true} reply
// is only ever compared as text.
struct KdsReply {
  bool same = false;
  int64_t v = 0;
  List<KdsTicket> tickets;
  Time now;
  static constexpr auto fields() {
    return std::tuple{O("same", &KdsReply::same), O("v", &KdsReply::v), O("tickets", &KdsReply::tickets),
                      F("now", &KdsReply::now)};
  }
};

struct KdsRoute : Display {
  KdsRoute() {
    testkit::addUser(*app, "bep1", "kitchen");
    testkit::addUser(*app, "pv1", "waiter");
    // The recorder writes each kdsReady call as "table:positions user", with the positions run
    // together. For example, positions {0,1} become "Bàn 1:01 NV bep1".
    app->svc.kdsReady = [this](App&, const KdsTicket& t, const std::vector<int64_t>& pos, const std::string& user,
                               const Time&) {
      std::string s = t.table + ":";
      for (auto p : pos) s += std::to_string(p);
      ready.push_back(s + " " + user);
    };
    serve();
    auto c = client();
    cook = testkit::login(c, "bep1", "matkhau1");
    waiter = testkit::login(c, "pv1", "matkhau1");
    // The server is already running, and handleKds takes app.mu, so this test takes the same mutex
    // before it changes the queue.
    std::lock_guard<std::mutex> g(app->mu);
    kdsPush(*app, ticket("bep", {{"Phở", false}, {"Bún", true}, {"Chả giò", false}}), now());
    id = app->db.kds[0].id;
  }
  std::string cook, waiter;
  int64_t id = 0;
  std::vector<std::string> ready;
  // post() always sends the cook's token. It expects a 200 and decodes the whole queue that comes
  // back.
  KdsReply post(const std::string& body) {
    auto c = client();
    auto r = c.Post("/api/kds", {{"X-Token", cook}}, body, "application/json");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    KdsReply out;
    json::decodeBody(r->body, out);
    return out;
  }
  std::string op(const std::string& name, int64_t idx = 0) {
    return "{\"op\":\"" + name + "\",\"id\":" + std::to_string(id) + ",\"idx\":" + std::to_string(idx) + "}";
  }
};

TEST(KitchenDisplayRoute, PollsAnswerSameUntilTheQueueChanges) {
  KdsRoute k;
  auto c = k.client();
  // kdsPush has already bumped the version, so v=0 never matches it and the reply is the full
  // queue.
  auto first = c.Get("/api/kds?v=0", {{"X-Token", k.cook}});
  ASSERT_EQ(first->status, 200);
  KdsReply full;
  json::decodeBody(first->body, full);
  EXPECT_EQ(full.v, k.app->kdsVersion);
  ASSERT_EQ(full.tickets.size(), 1u);
  EXPECT_EQ(full.now, k.now());
  auto same = c.Get("/api/kds?v=" + std::to_string(full.v), {{"X-Token", k.cook}});
  EXPECT_EQ(same->body, "{\"same\":true}\n");
  // Any POST, even one that changes nothing, gives a new version and writes the file.
  KdsReply after = k.post("{\"op\":\"nope\",\"id\":" + std::to_string(k.id) + "}");
  EXPECT_EQ(after.v, full.v + 1);
  ASSERT_TRUE(bringFileUpToDate(*k.app));
  EXPECT_NE(testkit::readFile(k.dir / "dulieu.json").find("\"kds\""), std::string::npos);
  EXPECT_NE(c.Get("/api/kds?v=" + std::to_string(full.v), {{"X-Token", k.cook}})->body, "{\"same\":true}\n");
  // A body that is not exactly one object changes nothing.
  for (const char* bad : {"{", "{ not json", "null", "", "[]", R"({"op":"done","id":1} x)"}) {
    auto r = c.Post("/api/kds", {{"X-Token", k.cook}}, bad, "application/json");
    EXPECT_EQ(r->status, 400) << bad;
    EXPECT_EQ(r->body, "{\"error\":\"Dữ liệu không hợp lệ\"}\n") << bad;
    EXPECT_EQ(k.app->kdsVersion, after.v) << bad;
  }

  // Who may look.
  auto noSession = c.Get("/api/kds");
  EXPECT_EQ(noSession->status, 401);
  EXPECT_EQ(noSession->body, "{\"error\":\"Phiên đăng nhập đã hết, vui lòng đăng nhập lại\"}\n");
  // The waiter lacks "kitchen.view", so the answer is 403 before the body is decoded, and the
  // ticket stays open.
  auto noRight = c.Post("/api/kds", {{"X-Token", k.waiter}}, k.op("done"), "application/json");
  EXPECT_EQ(noRight->status, 403);
  EXPECT_EQ(noRight->body, "{\"error\":\"Tài khoản không có quyền xem màn hình bếp\"}\n");
  EXPECT_FALSE(k.app->db.kds[0].done);
  // 70 KiB is more than kKdsBodyCap, which is 64 KiB. req.body gives no value, so the answer is
  // 400.
  auto tooLong = c.Post("/api/kds", {{"X-Token", k.cook}}, std::string(70 * 1024, ' '), "application/json");
  EXPECT_EQ(tooLong->status, 400);
}

TEST(KitchenDisplayRoute, CooksTickOffLinesAndTickets) {
  KdsRoute k;
  // One line done, then the ticket: the feed hears of the line, then of the lines still open.
  KdsReply r = k.post(k.op("line", 2));
  EXPECT_TRUE(r.tickets[0].lines[2].done);
  k.sec += 60;
  r = k.post(k.op("done"));
  EXPECT_TRUE(r.tickets[0].done);
  EXPECT_EQ(r.tickets[0].doneBy, "NV bep1");
  Time firstDone = r.tickets[0].doneAt;
  k.sec += 60;
  // The ticket is already done, so kdsReady is skipped. doneAt and doneBy are still written again,
  // with a time 60 seconds later.
  r = k.post(k.op("done"));  // again: no second notification, a new time
  EXPECT_EQ(r.tickets[0].doneAt, firstDone.addSeconds(60));
  EXPECT_EQ(k.ready, (std::vector<std::string>{"Bàn 1:2 NV bep1", "Bàn 1:01 NV bep1"}));

  // Reopened, every line open again; taking a tick back tells nobody.
  r = k.post(k.op("undo"));
  EXPECT_FALSE(r.tickets[0].done);
  EXPECT_TRUE(r.tickets[0].doneAt.isZero());
  EXPECT_EQ(r.tickets[0].doneBy, "");
  for (const auto& l : r.tickets[0].lines) EXPECT_FALSE(l.done);
  k.ready.clear();
  k.post(k.op("line", 1));  // a cancel line: the feed leaves those out itself
  k.post(k.op("line", 1));
  k.post(k.op("line", 3));  // out of range
  k.post(k.op("line", -1));
  EXPECT_EQ(k.ready, (std::vector<std::string>{"Bàn 1:1 NV bep1"}));
  EXPECT_FALSE(k.app->db.kds[0].lines[1].done);

  // The keys are read in any letter case.
  r = k.post("{\"OP\":\"line\",\"Id\":" + std::to_string(k.id) + ",\"IDX\":0}");
  EXPECT_TRUE(r.tickets[0].lines[0].done);
}

}  // namespace
}  // namespace brovi
