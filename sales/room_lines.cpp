// Placeholders until billing by the minute is built: a timed line costs its hourly price once,
// no table has a rate, so no room line is ever started or split. The lookups that need no
// billing rules (a rate by id, the running room line, the same-rate test) are already real.
#include "sales/room_lines.h"

#include "core/app.h"
#include "sales/money.h"

namespace brovi {

TimedCalc calcTimed(const App& app, const OrderLine& line, const Time& now) {
  TimedCalc c;
  c.amount = calcTimedAmount(app, line, now);
  c.price = line.price;
  c.hours = 1;
  c.running = line.end.isZero();
  c.segs.setEmpty();
  return c;
}

List<TimeSeg> billSegs(const TimedCalc& c) {
  if (c.segs.size() >= 2 || (c.segs.size() == 1 && !c.segs[0].label.empty())) return c.segs;
  return List<TimeSeg>::none();
}

const TimeRate* findRate(const App& app, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const auto& r : app.db.settings.timeRates)
    if (r.id == id) return &r;
  return nullptr;
}

TimeRate cloneRate(const TimeRate& r) { return r; }

std::optional<TimeRate> tableRate(const App&, const Table&) { return std::nullopt; }

bool sameRate(const std::optional<TimeRate>& a, const std::optional<TimeRate>& b) {
  if (!a || !b) return !a && !b;
  if (!a->id.empty() || !b->id.empty()) return a->id == b->id;
  auto wd = [](const TimeRate& r) {
    auto it = r.days.find("wd");
    return it == r.days.end() ? int64_t{0} : it->second.price;
  };
  return wd(*a) == wd(*b);
}

void addRoomLine(App&, Order&, const Table&, const Time&, int64_t, const std::string&, const std::string&) {}

OrderLine* runningRoom(Order& o) {
  for (auto& l : o.lines)
    if (l.timed && l.room && l.end.isZero()) return &l;
  return nullptr;
}

void splitRoomLine(App&, Order&, OrderLine&, const std::optional<TimeRate>&, const std::string&, const Time&,
                   const std::string&, const std::string&) {}

}  // namespace brovi
