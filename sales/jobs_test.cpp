// The print-job queue: copies and pieces, the one-hour drop, the device that prints a bill, and
// the claim and confirm routes that printing browsers use.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/app.h"
#include "core/http.h"
#include "sales/tickets.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// A loaded test app with a hand-driven clock and one kitchen station "bep". Because there is only
// one station, kitchens[0] in the tests is always this one.
struct Queue : testkit::TestApp {
  Queue() : TestApp("") {
    loadServer();
    // The clock starts at a fixed local evening and moves only through later(). Leases and the
    // one-hour drop can then be tested to the second without waiting.
    sec = fromLocal(2026, 3, 14, 19, 0).sec;
    // sec is atomic so the running HTTP server can read the clock while the test thread advances
    // it.
    app->clock = [this] { return Time::fromUnix(sec.load()); };
    Kitchen k;
    k.id = "bep";
    k.name = "Bếp";
    k.mode = "browser";
    app->db.settings.kitchens = List<Kitchen>(std::vector<Kitchen>{k});
  }
  std::atomic<int64_t> sec;
  Time now() const { return app->now(); }
  void later(int64_t seconds) { sec += seconds; }

  // Each ticket carries one line with one item. The station defaults to "bill", which is not the
  // id of a kitchen, so a non-kitchen ticket is never split.
  static Ticket ticket(const std::string& kind, const std::string& title = "", const std::string& station = "bill") {
    Ticket t;
    t.kind = kind;
    t.station = station;
    t.title = title;
    TicketLine l;
    l.name = "Phở bò";
    l.qty = 1;
    t.lines.push_back(l);
    return t;
  }
  // printBill decides both whether the device may claim and confirm jobs and whether billDevice
  // hands it a bill.
  Device& device(const std::string& id, bool printBill) {
    Device d;
    d.id = id;
    d.name = "Máy " + id;
    d.printBill = printBill;
    app->db.devices.push_back(d);
    return app->db.devices.back();
  }
  // "copy/copyOf" of every job in queue order.
  std::vector<std::string> copies() const {
    // For example, "1:2/2" is the second of two copies of piece 1. "0:0/0" is a single unsplit
    // ticket, because addJobDev sets copy numbers only when there is more than one copy.
    std::vector<std::string> out;
    for (const auto& j : app->db.printJobs)
      out.push_back(std::to_string(j.ticket.part) + ":" + std::to_string(j.ticket.copy) + "/" +
                    std::to_string(j.ticket.copyOf));
    return out;
  }
};

TEST(PrintQueue, CopiesPerKindOfTicket) {
  // Traces: preBillCopies 0 clamps to 1, so no copy numbers are set; 9 clamps to 5; a kitchen
  // count of -4 clamps to 1. A label station is never split and keeps one copy. A "test" ticket
  // uses none of the three counts.
  struct Case {
    const char* what;
    std::string kind;
    bool reprint;
    int64_t preBill, bill, kitchenCopies;
    std::string kitchenType;
    std::vector<std::string> want;  // part:copy/copyOf per job
  } cases[] = {
      {"provisional bill, copies unset", "bill", false, 0, 3, 0, "", {"0:0/0"}},
      {"provisional bill, 9 copies print 5", "bill", false, 9, 0, 0, "", {"0:1/5", "0:2/5", "0:3/5", "0:4/5", "0:5/5"}},
      {"receipt", "receipt", false, 1, 2, 0, "", {"0:1/2", "0:2/2"}},
      {"a reprinted receipt prints once", "receipt", true, 1, 3, 0, "", {"0:0/0"}},
      {"kitchen copies", "kitchen", false, 3, 3, 2, "", {"0:1/2", "0:2/2"}},
      {"a negative count prints once", "kitchen", false, 0, 0, -4, "", {"0:0/0"}},
      {"a label station prints once", "kitchen", false, 0, 0, 3, "label", {"0:0/0"}},
      {"a test prints once", "test", false, 4, 4, 4, "", {"0:0/0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q;
    auto& s = q.app->db.settings;
    s.preBillCopies = c.preBill;
    s.billCopies = c.bill;
    s.kitchens[0].copies = c.kitchenCopies;
    s.kitchens[0].type = c.kitchenType;
    // Only kitchen tickets name "bep", so only they reach findKitchen's station and its copies and
    // type.
    Ticket t = Queue::ticket(c.kind, "", c.kind == "kitchen" ? "bep" : "bill");
    t.reprint = c.reprint;
    addJobDev(*q.app, "dt-abc123", t, q.now());
    EXPECT_EQ(q.copies(), c.want);
    for (const auto& j : q.app->db.printJobs) {
      EXPECT_EQ(j.device, "dt-abc123");
      EXPECT_EQ(j.created, q.now());
      EXPECT_TRUE(j.claimedAt.isZero());
      EXPECT_EQ(j.ticket.time, q.now());  // a ticket without a time takes the moment it was queued
    }
  }
}

// Splitting by item turns three lines into pieces 1 to 3. Each piece is queued with both of its
// copies before the next piece, and newID gives all six jobs distinct ids.
TEST(PrintQueue, KitchenPiecesEachWithAllTheirCopies) {
  Queue q;
  q.app->db.settings.kitchens[0].split = "item";
  q.app->db.settings.kitchens[0].copies = 2;
  Ticket t = Queue::ticket("kitchen", "PHIẾU BẾP", "bep");
  t.lines.push_back(t.lines[0]);
  t.lines.push_back(t.lines[0]);
  t.time = q.now().addMinutes(-3);  // a ticket's own time stays
  addJob(*q.app, t, q.now());
  EXPECT_EQ(q.copies(), (std::vector<std::string>{"1:1/2", "1:2/2", "2:1/2", "2:2/2", "3:1/2", "3:2/2"}));
  EXPECT_EQ(q.app->db.printJobs[0].device, "");
  EXPECT_EQ(q.app->db.printJobs[0].ticket.time, q.now().addMinutes(-3));
  std::set<int64_t> ids;
  for (const auto& j : q.app->db.printJobs) ids.insert(j.id);
  EXPECT_EQ(ids.size(), 6u);
}

// The first job is queued at 19:00 and the second at 19:59. At 20:00 the first is exactly an hour
// old, and it is dropped only when the third job is queued. The log names it by its title, while
// the 59-minute-old job stays unnamed.
TEST(PrintQueue, JobsAnHourOldLeaveWhenTheNextIsQueued) {
  Queue q;
  addJob(*q.app, Queue::ticket("test", "cũ"), q.now());
  q.later(59 * 60);
  addJob(*q.app, Queue::ticket("test", "59 phút"), q.now());
  ASSERT_EQ(q.app->db.printJobs.size(), 2u);
  q.later(60);  // the first is an hour old now, but stays until something is queued
  ASSERT_EQ(q.app->db.printJobs.size(), 2u);
  addJob(*q.app, Queue::ticket("test", "mới"), q.now());
  ASSERT_EQ(q.app->db.printJobs.size(), 2u);
  EXPECT_EQ(q.app->db.printJobs[0].ticket.title, "59 phút");
  EXPECT_EQ(q.app->db.printJobs[1].ticket.title, "mới");
  EXPECT_NE(q.logText().find("Bỏ phiếu in quá 1 giờ chưa in: #"), std::string::npos) << q.logText();
  EXPECT_NE(q.logText().find("\"cũ\""), std::string::npos);
  EXPECT_EQ(q.logText().find("59 phút"), std::string::npos);
}

// Only a known device that prints its own bills is returned; a phone without printBill, an unknown
// id and an empty id all give "".
TEST(PrintQueue, TheDeviceThatPrintsABill) {
  Queue q;
  q.device("pc-quay", true);
  q.device("dt-phone1", false);
  struct Case {
    std::string asked, want;
  } cases[] = {{"pc-quay", "pc-quay"}, {"dt-phone1", ""}, {"dt-unknown", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(billDevice(*q.app, c.asked), c.want);
  }
  EXPECT_EQ(findDevice(*q.app, ""), nullptr);
  ASSERT_NE(findDevice(*q.app, "dt-phone1"), nullptr);
}

// Decodes the claim reply: the leased jobs, the settings with secrets blanked, and the device or
// null.
struct ClaimReply {
  List<PrintJob> jobs;
  Settings settings;
  std::optional<Device> device;
  static constexpr auto fields() {
    return std::tuple{F("jobs", &ClaimReply::jobs), F("settings", &ClaimReply::settings),
                      F("device", &ClaimReply::device)};
  }
};

// Starts the HTTP server and logs in as admin; every request sends the token in X-Token.
struct PrintRoutes : Queue {
  PrintRoutes() {
    serve();
    auto c = client();
    token = testkit::login(c, "admin", "pelto");
  }
  std::string token;
  ClaimReply claim(const std::string& d = "") {
    auto c = client();
    // The test client connects from this machine, so the claim counts as the server machine's.
    // With d set, it also counts as that device's claim.
    auto r = c.Get("/api/jobs/claim?d=" + d, {{"X-Token", token}});
    EXPECT_TRUE(r);
    // On a failed request the failure is recorded above, and an empty reply is returned so the
    // test can continue.
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    ClaimReply out;
    json::decodeBody(r->body, out);
    return out;
  }
  std::vector<std::string> titles(const ClaimReply& r) {
    std::vector<std::string> out;
    for (const auto& j : r.jobs) out.push_back(j.ticket.title);
    return out;
  }
  void queue(const std::string& device, const std::string& title) {
    // The server is running and its handlers change the same queue, so queuing takes the data lock
    // as handlers do.
    std::lock_guard<std::mutex> g(app->mu);
    addJobDev(*app, device, ticket("test", title), now());
  }
  // A request from another machine on the shop network, straight to the route.
  std::pair<int, std::string> fromLan(const std::string& path, const std::string& d, const std::string& body = "") {
    // The remote address is on the shop network, so isLocal is false. The handler is then called
    // directly from a fresh route table, with no HTTP in between.
    httplib::Request raw;
    raw.remote_addr = "192.168.1.20";
    raw.headers.emplace("X-Token", token);
    raw.params.emplace("d", d);
    raw.body = body;
    Request req(raw, nullptr, false);
    Response res;
    Routes r;
    app->svc.routes.jobs(*app, r);
    (*r.find(path))(req, res);
    return {res.status, res.body};
  }
};

// Trace: A and B are claimed at 0s and C at 30s. At 90s A and B are still leased, because the
// lease check is "at most 90 seconds". At 91s they return. C returns at 121s, 91 seconds after its
// own claim.
TEST(PrintRoutes, AClaimLeasesJobsForNinetySeconds) {
  PrintRoutes p;
  p.queue("", "A");
  p.queue("", "B");
  EXPECT_EQ(p.titles(p.claim()), (std::vector<std::string>{"A", "B"}));
  p.later(30);
  p.queue("", "C");
  EXPECT_EQ(p.titles(p.claim()), (std::vector<std::string>{"C"}));  // A and B are leased
  p.later(60);  // exactly 90 seconds: still leased
  EXPECT_TRUE(p.claim().jobs.empty());
  p.later(1);  // 91 seconds after the first claim: A and B come back, C is still leased
  ClaimReply again = p.claim();
  EXPECT_EQ(p.titles(again), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(again.jobs[0].claimedAt, p.now());
  p.later(30);
  EXPECT_EQ(p.titles(p.claim()), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(p.claim().jobs.empty());
}

// A claim from this machine naming pc-quay gets the server machine's job and pc-quay's job, but
// not pc-bar's. The later claim without d gets nothing: the server job is still leased, and no
// device is named.
TEST(PrintRoutes, ThisMachineClaimsItsOwnJobsAndThoseOfTheDeviceItNames) {
  PrintRoutes p;
  {
    std::lock_guard<std::mutex> g(p.app->mu);
    p.device("pc-quay", true);
    p.device("pc-bar", true);
    // The secrets are set only so the reply can show that withoutSecrets blanks them.
    p.app->db.settings.backup.password = "bí mật";
    p.app->db.settings.bankAuto.token = "tok-123";
  }
  p.queue("", "máy chủ");
  p.queue("pc-quay", "quầy");
  p.queue("pc-bar", "bar");
  ClaimReply r = p.claim("pc-quay");
  EXPECT_EQ(p.titles(r), (std::vector<std::string>{"máy chủ", "quầy"}));
  ASSERT_TRUE(r.device);
  EXPECT_EQ(r.device->name, "Máy pc-quay");
  EXPECT_EQ(r.settings.kitchens.size(), 1u);
  EXPECT_EQ(r.settings.backup.password, "");  // secrets stay on the server
  EXPECT_EQ(r.settings.bankAuto.token, "");
  ClaimReply none = p.claim();
  EXPECT_FALSE(none.device);
  EXPECT_TRUE(none.jobs.empty());
}

TEST(PrintRoutes, WhoMayClaimAndConfirm) {
  PrintRoutes p;
  {
    std::lock_guard<std::mutex> g(p.app->mu);
    p.device("pc-quay", true);
    p.device("dt-phone1", false);
  }
  p.queue("", "máy chủ");
  p.queue("pc-quay", "quầy");
  auto c = p.client();
  // Without a session, the claim fails with 403 because it checks the session and the printer in
  // one step. The confirm fails with 401 because it checks the session before reading the body.
  auto noSession = c.Get("/api/jobs/claim");
  EXPECT_EQ(noSession->status, 403);
  EXPECT_EQ(noSession->body, "{\"error\":\"Máy này không nhận lệnh in\"}\n");
  auto doneNoSession = c.Post("/api/jobs/done", "{\"ID\":1}", "application/json");
  EXPECT_EQ(doneNoSession->status, 401);
  EXPECT_EQ(doneNoSession->body, "{\"error\":\"Chưa đăng nhập\"}\n");

  // Another machine needs to be a device that prints its own bills, and gets only its jobs.
  struct Case {
    std::string d;
    int status;
    bool gotQuay;
  } cases[] = {{"", 403, false}, {"dt-phone1", 403, false}, {"dt-unknown", 403, false}, {"pc-quay", 200, true}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.d);
    auto [status, body] = p.fromLan("/api/jobs/claim", cs.d);
    EXPECT_EQ(status, cs.status);
    EXPECT_EQ(body.find("máy chủ"), std::string::npos);
    EXPECT_EQ(body.find("quầy") != std::string::npos, cs.gotQuay);
  }
  // The LAN claim leased pc-quay's job, and a local claim without d owns only jobs with no device.
  // So only the server job comes back.
  EXPECT_EQ(p.titles(p.claim()), (std::vector<std::string>{"máy chủ"}));

  // Another machine confirms the jobs of devices, never those of the server machine.
  auto idOf = [&](const std::string& device) {
    for (const auto& j : p.app->db.printJobs)
      if (j.device == device) return std::to_string(j.id);
    return std::string("0");
  };
  // pc-quay from the LAN is not local, so it cannot own the server machine's job. The phone fails
  // the printBill check, and only pc-quay confirming its own job removes it.
  EXPECT_EQ(p.fromLan("/api/jobs/done", "pc-quay", "{\"ID\":" + idOf("") + "}").first, 403);
  EXPECT_EQ(p.fromLan("/api/jobs/done", "dt-phone1", "{\"ID\":" + idOf("pc-quay") + "}").first, 403);
  EXPECT_EQ(p.fromLan("/api/jobs/done", "pc-quay", "{\"ID\":" + idOf("pc-quay") + "}").first, 200);
  ASSERT_EQ(p.app->db.printJobs.size(), 1u);
  EXPECT_EQ(p.app->db.printJobs[0].device, "");
}

// Over HTTP from this machine: a job queued for the cashier's till is removed only when the till
// confirms it; the server machine confirms its own jobs, not the till's.
TEST(PrintRoutes, OnlyThePrinterAJobIsHandedToConfirmsIt) {
  // The cases run in order against one queue, so left counts the jobs remaining after each confirm
  // so far.
  PrintRoutes p;
  {
    std::lock_guard<std::mutex> g(p.app->mu);
    p.device("pc-quay", true);
    p.device("dt-phone1", false);
  }
  p.queue("", "bếp");
  p.queue("pc-quay", "hóa đơn");
  const std::string kitchenJob = std::to_string(p.app->db.printJobs[0].id);
  const std::string tillJob = std::to_string(p.app->db.printJobs[1].id);
  auto c = p.client();
  httplib::Headers h{{"X-Token", p.token}};
  struct Case {
    const char* what;
    std::string query, id;
    int status;
    std::string body;
    size_t left;
  } cases[] = {
      {"the server machine and the till's job", "", tillJob, 403, "{\"error\":\"Lệnh in này thuộc máy khác\"}\n", 2},
      {"a phone and the till's job", "?d=dt-phone1", tillJob, 403, "{\"error\":\"Lệnh in này thuộc máy khác\"}\n", 2},
      {"the till and its own job", "?d=pc-quay", tillJob, 200, "{\"ok\":true}\n", 1},
      {"the server machine and its own job", "", kitchenJob, 200, "{\"ok\":true}\n", 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    auto r = c.Post("/api/jobs/done" + cs.query, h, "{\"ID\":" + cs.id + "}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status);
    EXPECT_EQ(r->body, cs.body);
    EXPECT_EQ(p.app->db.printJobs.size(), cs.left);
  }
}

// The cases run in order against one queue. After A is removed by the first case, confirming it
// again still returns 200, since a missing job is no error. A body over the 64 KiB cap is refused
// like unreadable JSON.
TEST(PrintRoutes, AConfirmedJobLeavesTheQueueAndTheFile) {
  PrintRoutes p;
  p.queue("", "A");
  p.queue("", "B");
  int64_t idA = p.app->db.printJobs[0].id;
  auto c = p.client();
  httplib::Headers h{{"X-Token", p.token}};
  struct Case {
    const char* what;
    std::string body;
    int status;
    size_t left;
  } cases[] = {
      {"the key in any letter case", "{\"id\":" + std::to_string(idA) + "}", 200, 1},
      {"twice", "{\"ID\":" + std::to_string(idA) + "}", 200, 1},
      {"not JSON", "xin chào", 400, 1},
      {"an object cut short", "{", 400, 1},
      {"text after the object", "{\"ID\":" + std::to_string(idA + 1) + "} x", 400, 1},
      {"null", "null", 400, 1},
      {"an id of the wrong type", "{\"ID\":\"" + std::to_string(idA + 1) + "\"}", 400, 1},
      {"too long", "{\"ID\":1,\"x\":\"" + std::string(70 * 1024, 'x') + "\"}", 400, 1},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    auto r = c.Post("/api/jobs/done", h, cs.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, cs.status);
    EXPECT_EQ(r->body, cs.status == 200 ? "{\"ok\":true}\n" : "{\"error\":\"Dữ liệu không hợp lệ\"}\n");
    EXPECT_EQ(p.app->db.printJobs.size(), cs.left);
  }
  // Brings the file up to date and decodes it, to check that the confirm's save reached the disk
  // with only B left.
  DB onDisk;
  ASSERT_TRUE(bringFileUpToDate(*p.app));
  decodeDB(testkit::readFile(p.dir / "dulieu.json"), onDisk);
  ASSERT_EQ(onDisk.printJobs.size(), 1u);
  EXPECT_EQ(onDisk.printJobs[0].ticket.title, "B");
}

}  // namespace
}  // namespace brovi
