// The charge of timed lines: the cases shared with the browser, and the cost of long stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/app.h"
#include "sales/room_lines.h"
#include "sales/time_rates.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

struct Want {
  int64_t mins = 0, bill = 0, amount = 0;
  double hours = 0;
  int64_t price = 0;
  std::string info;
  bool running = false;
  List<TimeSeg> segs, billSegs;
  int64_t activeMin = 0, pausedMin = 0;
  static constexpr auto fields() {
    return std::tuple{F("mins", &Want::mins),     F("bill", &Want::bill),         F("amount", &Want::amount),
                      F("hours", &Want::hours),   F("price", &Want::price),       F("info", &Want::info),
                      F("running", &Want::running), F("segs", &Want::segs),      F("billSegs", &Want::billSegs),
                      F("activeMin", &Want::activeMin), F("pausedMin", &Want::pausedMin)};
  }
};

struct TimedCase {
  std::string name, zone, clock;
  TimeCfg time;
  int64_t cutoff = 0;
  std::optional<TimeRate> rate;
  Time openedAt;
  OrderLine line;
  Time now;
  Want want;
  static constexpr auto fields() {
    using C = TimedCase;
    return std::tuple{F("name", &C::name),   F("zone", &C::zone),         F("clock", &C::clock),
                      F("time", &C::time),   F("cutoff", &C::cutoff),     F("rate", &C::rate),
                      F("openedAt", &C::openedAt), F("line", &C::line),   F("now", &C::now),
                      F("want", &C::want)};
  }
};

struct TimedFile {
  List<TimedCase> cases;
  static constexpr auto fields() { return std::tuple{F("cases", &TimedFile::cases)}; }
};

// Runs the body in another time zone and comes back to the shop's.
struct Zone {
  explicit Zone(const std::string& z) {
    setenv("TZ", z.c_str(), 1);
    tzset();
  }
  ~Zone() {
    setenv("TZ", "Asia/Ho_Chi_Minh", 1);
    tzset();
  }
};

TEST(CalcTimed, ChargesSharedWithTheBrowser) {
  TimedFile f;
  json::decode(testkit::readFile(std::string(BROVI_FIXTURES) + "/timed.json"), f);
  // Guards against a missing or cut fixture, which would let the loop pass with nothing checked.
  ASSERT_GE(f.cases.size(), 20u);
  for (const auto& c : f.cases) {
    SCOPED_TRACE(c.name);
    Zone z(c.zone);
    // A fresh app per case, so settings and orders of one case never reach the next.
    testkit::TestApp t("time");
    App& app = *t.app;
    app.db.settings.time = c.time;
    app.db.settings.dayCutoff = c.cutoff;
    app.db.settings.timeFormat = c.clock;
    Order o;
    o.openedAt = c.openedAt;
    o.lines.push_back(c.line);
    // The line is made timed and given the case's rate, whatever the fixture line holds.
    o.lines[0].timed = true;
    o.lines[0].rate = c.rate;
    app.db.orders.push_back(o);
    normalizeTime(app, app.db);  // a zero start becomes the order's opening
    // Read back from the database, since normalizeTime changes the stored copy and not o.
    const OrderLine& l = app.db.orders[0].lines[0];
    TimedCalc got = calcTimed(app, l, c.now);
    Want w;
    w.mins = got.mins;
    w.bill = got.bill;
    w.amount = got.amount;
    w.hours = got.hours;
    w.price = got.price;
    w.info = got.info;
    w.running = got.running;
    w.segs = got.segs;
    w.billSegs = billSegs(got);
    // A null segment list is made empty so it compares equal to the fixture's empty list.
    if (w.billSegs.isNull()) w.billSegs.setEmpty();
    w.activeMin = activeMin(l, c.now);
    w.pausedMin = pausedMin(l, c.now);
    // Comparing whole encodings shows every differing field of a case at once.
    EXPECT_EQ(json::encodeCompact(w), json::encodeCompact(c.want));
  }
}

// A start typed years back costs a few steps per day, and still bills every minute.
TEST(CalcTimed, AYearLongStayBillsEveryMinute) {
  testkit::TestApp t("time");
  App& app = *t.app;
  // Rounding to 1 keeps the amount exact: 525600 minutes at 60000 per hour gives 365 × 24 × 60000
  // = 525600000.
  app.db.settings.time.roundTo = 1;
  OrderLine l;
  l.timed = true;
  l.price = 60000;
  l.start = fromLocal(2025, 12, 16, 20);
  // No 29 February falls between these dates, so the stay is 365 days.
  l.end = fromLocal(2026, 12, 16, 20);
  TimedCalc c = calcTimed(app, l, l.end);
  EXPECT_EQ(c.mins, 365 * 1440);
  EXPECT_EQ(c.amount, 365 * 24 * 60000LL);
  // With no rate and no slots the whole year stays one segment.
  EXPECT_EQ(c.segs.size(), 1u);
}

TEST(TimeHelpers, DayKindFollowsTheBusinessDay) {
  testkit::TestApp t("time");
  App& app = *t.app;
  // Hours before 04:00 count toward the previous business day; days 6 and 0 make Saturday and
  // Sunday the weekend.
  app.db.settings.dayCutoff = 4;
  app.db.settings.time.weekend = List<int64_t>(std::vector<int64_t>{6, 0});
  app.db.settings.time.holidays = List<TimeHoliday>(std::vector<TimeHoliday>{{"2026-12-24", "Noel"}});
  EXPECT_EQ(dayKind(app, fromLocal(2026, 12, 19, 3)), "wd");   // Saturday 03:00 is still Friday
  EXPECT_EQ(dayKind(app, fromLocal(2026, 12, 19, 4)), "we");
  EXPECT_EQ(dayKind(app, fromLocal(2026, 12, 25, 2)), "hol");  // the holiday's night
  // At 04:00 the business day is Friday 25 December, which is neither weekend nor holiday.
  EXPECT_EQ(dayKind(app, fromLocal(2026, 12, 25, 4)), "wd");
  OrderLine l;
  l.start = fromLocal(2026, 12, 16, 20);
  l.pauses = List<Pause>(std::vector<Pause>{{fromLocal(2026, 12, 16, 20, 5), fromLocal(2026, 12, 16, 20, 10)}});
  // A pause covers its start minute but not its end minute.
  EXPECT_TRUE(inPause(l, fromLocal(2026, 12, 16, 20, 5)));
  EXPECT_FALSE(inPause(l, fromLocal(2026, 12, 16, 20, 10)));
  EXPECT_EQ(activeMin(l, fromLocal(2026, 12, 16, 19)), 0);  // before the start
}

}  // namespace
}  // namespace brovi
