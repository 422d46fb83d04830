// Timed lines of rooms and tables as the order and payment operations use them: the charge of
// a timed line, the rate a table bills with, and the room line of a stay (started when guests
// arrive, split when they move to another rate).
//
// Everything here runs with the data lock held by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// The charge of a timed line at an instant.
struct TimedCalc {
  int64_t mins = 0;    // active minutes: elapsed whole minutes not paused
  int64_t bill = 0;    // billed minutes
  int64_t amount = 0;  // the charge
  double hours = 0;    // billed minutes in hours, two decimals
  int64_t price = 0;   // effective price per hour
  std::string info;    // description of the stay
  bool running = false;
  List<TimeSeg> segs;
  static constexpr auto fields() {
    using C = TimedCalc;
    return std::tuple{F("mins", &C::mins),   F("bill", &C::bill), F("amount", &C::amount),   F("hours", &C::hours),
                      F("price", &C::price), F("info", &C::info), F("running", &C::running), F("segs", &C::segs)};
  }
};

TimedCalc calcTimed(const App& app, const OrderLine& line, const Time& now);
// The day kind of an instant's business day: "hol", "we" or "wd".
std::string dayKind(const App& app, const Time& t);
// The hourly price of the minute beginning at t.
int64_t ratePrice(const App& app, const TimeRate& r, const Time& t);
// Whether t lies inside one of the line's pauses.
bool inPause(const OrderLine& line, const Time& t);
// Paused minutes inside the stay (up to now while the line runs).
int64_t pausedMin(const OrderLine& line, const Time& now);
// Whole minutes of the stay up to its end (or now) less the paused ones; never below 0.
int64_t activeMin(const OrderLine& line, const Time& now);
// The segments worth printing: all of them from two on, a single one only when it has a label.
List<TimeSeg> billSegs(const TimedCalc& c);

// The rate of the settings with that id; null for an empty or unknown id.
const TimeRate* findRate(const App& app, const std::string& id);
// A line's own copy of a rate.
TimeRate cloneRate(const TimeRate& r);
// The rate a table bills with; none when it is not billed by time.
std::optional<TimeRate> tableRate(const App& app, const Table& t);
// Whether two rates count as the same.
bool sameRate(const std::optional<TimeRate>& a, const std::optional<TimeRate>& b);

// Appends a running room line for the table's rate; nothing when the table has no rate.
void addRoomLine(App& app, Order& o, const Table& t, const Time& start, int64_t pkg, const std::string& pkgEnd,
                 const std::string& by);
// The first running room line of the order, or null.
OrderLine* runningRoom(Order& o);
// Ends the running line and, with a rate, continues the stay on a new line at that rate.
void splitRoomLine(App& app, Order& o, OrderLine& line, const std::optional<TimeRate>& rate, const std::string& label,
                   const Time& now, const std::string& by, const std::string& where);
// Ends every running line whose "stop" package is used up; true when one changed.
bool pkgTick(App& app, const Time& now);
// Starts the loop that runs `pkgTick` every 20 seconds under the data lock and saves what it
// changed; once per app, time edition only; it stops with the app.
void startPkgTicker(App& app);

// Checks a rate and tidies it in place; the sentence of the first fault, or "".
std::string cleanRate(TimeRate& r);

}  // namespace brovi
