// The room line of a stay: started when guests arrive at a timed room or table, split when the
// rate changes or the guests move to another rate, stopped and resumed with pauses, and sold
// packages of minutes that stop the clock by themselves or keep billing.
#include "sales/room_lines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "core/app.h"
#include "core/errors.h"
#include "core/text.h"
#include "sales/ops.h"
#include "sales/orders.h"
#include "sales/rooms.h"

namespace brovi {

namespace {

// Package length limit in minutes (one day): orderPkg refuses anything beyond it, while roomLine
// quietly turns an out-of-range package into 0.
constexpr int64_t kMaxPkg = 1440;

// The weekday price, 0 when the rate has no "wd" day; it is the line's shown price and what
// sameRate compares for rates without an id.
int64_t weekdayPrice(const TimeRate& r) {
  auto it = r.days.find("wd");
  return it == r.days.end() ? 0 : it->second.price;
}

// A running room line on `rate` for the stay beginning at `start`.
OrderLine roomLine(App& app, const TimeRate& rate, const Time& start, int64_t pkg, const std::string& rule,
                   const std::string& by, const std::string& where) {
  // The line keeps its own copy of the rate, so later edits to the settings' rates do not change a
  // running stay.
  OrderLine l;
  l.id = app.db.newID();
  // A blank or all-space line name on the rate falls back to a name chosen by the shop model.
  if (!text::trim(rate.lineName).empty()) l.name = rate.lineName;
  else l.name = app.db.settings.model == "bida" ? "Giờ chơi" : "Giờ hát";
  l.price = weekdayPrice(rate);
  l.qty = 1;
  l.sent = 1;
  l.timed = true;
  l.room = true;
  l.start = start;
  l.rate = cloneRate(rate);
  l.blockMin = rate.blockMin;
  l.minMin = rate.minMin;
  l.slots.setEmpty();
  l.stations.setEmpty();
  // A package is kept only within 0 to kMaxPkg, and the end rule only when a package remains.
  l.pkg = pkg >= 0 && pkg <= kMaxPkg ? pkg : 0;
  if (l.pkg > 0) l.pkgEnd = rule;
  l.addedBy = by;
  l.where = where;
  return l;
}

// A stop that lasted more than a minute becomes a pause, so resuming does not bill the gap.
void pauseGap(OrderLine& l, const Time& now) {
  // 59,999,999,999 ns means a full minute or more: stopped at 18:00:00 and resumed at 18:00:45
  // records no pause, so those 45 seconds are billed, while resuming at 18:02 adds the pause 18:00
  // to 18:02. It reads l.end, so it must run before the end is cleared.
  if (Time::nanosBetween(l.end, now) > 59'999'999'999LL) l.pauses.push_back(Pause{l.end, now});
}

// Only timed lines match; a line of that id that is not timed is refused like a missing one.
OrderLine& timedLine(Order& o, int64_t lineId) {
  for (auto& l : o.lines)
    if (l.timed && l.id == lineId) return l;
  throw Refusal("Không tìm thấy dòng tính giờ");
}

// A stay that was split goes on in its later line: this one may run again only while every
// other room line of the order has ended and none began after `start`.
void checkResumable(const Order& o, const OrderLine& line, const Time& start) {
  // Example: line A split at 18:00 into line B; A cannot run again while B still runs, nor once B,
  // having begun after A's start, has ended.
  for (const auto& x : o.lines) {
    if (&x == &line || !x.timed || !x.room) continue;
    if (x.end.isZero() || x.start > start)
      throw Refusal("Đoạn giờ này đã chuyển sang đoạn mới, không chạy tiếp được");
  }
}

std::string orderPkg(App& app, User&, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có khách");
  OrderLine& l = timedLine(o, a.lineId);
  if (a.pkg < 0 || a.pkg > kMaxPkg) throw Refusal("Gói giờ không hợp lệ");
  // Worked out before the package is replaced: an ended line given a package longer than its
  // active minutes (say 60 against 50 used) starts running again.
  const bool resume = a.pkg > 0 && !l.end.isZero() && activeMin(l, now) < a.pkg;
  if (resume && l.room) checkResumable(o, l, l.start);
  l.pkg = a.pkg;
  l.pkgEnd.clear();
  // Any rule other than "stop" becomes "continue"; a package of 0 leaves no rule.
  if (a.pkg > 0) l.pkgEnd = a.pkgEnd == "stop" ? "stop" : "continue";
  if (resume) {
    pauseGap(l, now);
    l.end = Time{};
  }
  return "";
}

std::string orderRate(App& app, User& u, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có khách");
  std::optional<TimeRate> rate;
  // The rate id travels in `note`; an empty or unknown id gives no rate.
  if (const TimeRate* r = findRate(app, a.note)) rate = *r;
  if (OrderLine* run = runningRoom(o)) {
    if (!rate) throw Refusal("Chọn bảng giá");
    if (sameRate(rate, run->rate)) throw Refusal("Đang dùng bảng giá này");
    // The ended line is labeled with its rate's name, or "giá cũ" when it has none.
    const std::string label = run->rate && !run->rate->name.empty() ? run->rate->name : "giá cũ";
    splitRoomLine(app, o, *run, rate, label, now, u.name, run->where);
    return "";
  }
  const Table* t = app.db.findTable(a.tableId);
  if (!t) throw Refusal("Không tìm thấy bàn");
  // A copy of the table set to mode 2 with the chosen rate makes tableRate pick that rate; with no
  // rate the table's own set-up decides.
  Table on = *t;
  if (rate) {
    on.timedMode = 2;
    on.rate = rate->id;
  }
  const size_t before = o.lines.size();
  addRoomLine(app, o, on, now, 0, "", u.name);
  // An unchanged line count means addRoomLine found no rate for the table.
  if (o.lines.size() == before) throw Refusal(t->name + " không tính giờ");
  return "";
}

std::string orderTime(App& app, User&, Action& a, const Time& now) {
  Order& o = orderOf(app, a.tableId, "Bàn chưa có khách");
  OrderLine& l = timedLine(o, a.lineId);
  // A start up to one minute in the future is allowed; a requested end beyond that is clamped to
  // now.
  const Time soon = now.addSeconds(60);
  Time start = l.start;
  if (!a.start.isZero()) {
    if (a.start > soon) throw Refusal("Giờ vào không được sau thời điểm hiện tại");
    start = a.start;
  }
  if (a.running && l.room && !l.end.isZero()) checkResumable(o, l, start);
  Time end = l.end;
  if (!a.running && !a.end.isZero()) end = a.end > soon ? now : a.end;
  if (!a.running && !end.isZero() && end < start) throw Refusal("Giờ ra phải sau giờ vào");
  l.start = start;
  if (start < o.openedAt) o.openedAt = start;
  if (a.running) {
    // The "edit" operation records no pause, so the stopped time is billed as if the line had run
    // throughout.
    if (a.op != "edit" && !l.end.isZero()) pauseGap(l, now);
    l.end = Time{};
  } else {
    l.end = end;
  }
  return "";
}

}  // namespace

// The pointer points into the settings' rate list and is only good while that list is unchanged.
const TimeRate* findRate(const App& app, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const auto& r : app.db.settings.timeRates)
    if (r.id == id) return &r;
  return nullptr;
}

TimeRate cloneRate(const TimeRate& r) { return r; }  // the day map and lists are values

// A negative timedMode means not timed. With several areas of the table's id, the last one's rate
// wins.
std::optional<TimeRate> tableRate(const App& app, const Table& t) {
  if (!app.ed.isTime() || t.timedMode < 0) return std::nullopt;
  const TimeRate* areaRate = nullptr;
  for (const auto& a : app.db.areas)
    if (a.id == t.areaId) areaRate = findRate(app, a.rate);
  auto orArea = [&]() -> std::optional<TimeRate> {
    if (areaRate) return *areaRate;
    return std::nullopt;
  };
  // Mode 1 bills the table's own hourly price in 15 minute blocks, with no price on weekend and
  // holiday days; an area rate, when present, lends its line name, blocks, minimum and packages
  // but not its price. A price of 0 or less falls back to the area rate.
  if (t.timedMode == 1) {
    if (t.timedPrice <= 0) return orArea();
    TimeRate r;
    r.name = t.name;
    r.lineName = "Tiền giờ";
    r.blockMin = 15;
    RateDay wd;
    wd.price = t.timedPrice;
    wd.slots.setEmpty();
    RateDay none;
    none.slots.setEmpty();
    r.days = {{"wd", wd}, {"we", none}, {"hol", none}};
    r.pkgs.setEmpty();
    if (areaRate) {
      r.lineName = areaRate->lineName;
      r.blockMin = areaRate->blockMin;
      r.minMin = areaRate->minMin;
      r.pkgs = areaRate->pkgs;
    }
    return r;
  }
  if (t.timedMode == 2) {
    if (const TimeRate* own = findRate(app, t.rate)) return *own;
  }
  // Mode 2 with an unknown id and every other mode use the area rate, or none.
  return orArea();
}

bool sameRate(const std::optional<TimeRate>& a, const std::optional<TimeRate>& b) {
  // Two absent rates are the same and one absent differs; when either has an id the ids decide,
  // otherwise the weekday prices, so two mode-1 tables at one price match.
  if (!a || !b) return !a && !b;
  if (!a->id.empty() || !b->id.empty()) return a->id == b->id;
  return weekdayPrice(*a) == weekdayPrice(*b);
}

void addRoomLine(App& app, Order& o, const Table& t, const Time& start, int64_t pkg, const std::string& pkgEnd,
                 const std::string& by) {
  std::optional<TimeRate> rate = tableRate(app, t);
  if (!rate) return;
  std::string rule = pkgEnd;
  // A rule other than "stop" or "continue" is replaced by the shop's default.
  if (rule != "stop" && rule != "continue") rule = app.db.settings.time.pkgEnd == "stop" ? "stop" : "continue";
  o.lines.push_back(roomLine(app, *rate, start, pkg, rule, by, t.name));
}

OrderLine* runningRoom(Order& o) {
  for (auto& l : o.lines)
    if (l.timed && l.room && l.end.isZero()) return &l;
  return nullptr;
}

void splitRoomLine(App& app, Order& o, OrderLine& line, const std::optional<TimeRate>& rate, const std::string& label,
                   const Time& now, const std::string& by, const std::string& whereArg) {
  // The line must not be used after the append below, which may move it.
  const std::string where = whereArg;  // may name the line itself, which the append below moves
  const int64_t used = activeMin(line, now);
  int64_t restPkg = 0;
  std::string restRule;
  // The unused part of a package moves to the new line: 60 minutes with 25 used leaves 25 here and
  // 35 on the new line with the same rule; with none used this line keeps neither package nor
  // rule.
  if (line.pkg > 0 && used < line.pkg) {
    restPkg = line.pkg - used;
    restRule = line.pkgEnd;
    line.pkg = used;
    if (used == 0) line.pkgEnd.clear();
  }
  line.end = now;
  // The label is added only once, while the name has no parenthesis yet.
  if (!label.empty() && line.name.find('(') == std::string::npos) line.name += " (" + label + ")";
  if (!rate) return;
  // A continuation is not charged a second minimum or first period; block rounding stays.
  TimeRate cont = cloneRate(*rate);
  cont.minMin = 0;
  cont.firstMin = 0;
  cont.firstPrice = 0;
  OrderLine next = roomLine(app, cont, now, restPkg, restRule, by, where);
  next.minMin = 0;
  o.lines.push_back(std::move(next));
}

// The pool is each item's free minutes times its quantity, cut to whole minutes: 30 minutes at
// quantity 2 gives 60.
void syncFree(App& app, Order& o) {
  int64_t pool = 0;
  for (const auto& l : o.lines) {
    if (l.timed) continue;
    const MenuItem* it = app.db.findItem(l.itemId);
    if (it && it->freeMin > 0) pool += static_cast<int64_t>(static_cast<double>(it->freeMin) * l.qty);
  }
  std::vector<OrderLine*> rooms;
  for (auto& l : o.lines)
    if (l.timed && l.room) rooms.push_back(&l);
  if (rooms.empty()) return;
  // Earliest stays are served first; the stable sort keeps line order for equal starts. Every line
  // is reset to 0 first, so running this again gives the same share.
  std::stable_sort(rooms.begin(), rooms.end(), [](const OrderLine* a, const OrderLine* b) { return a->start < b->start; });
  const Time now = app.now();
  for (OrderLine* l : rooms) {
    l->freeMin = 0;
    if (pool <= 0) continue;
    int64_t take = pool;
    // A running line takes all that is left; an ended one takes at most its billed minutes.
    if (!l->end.isZero()) take = std::min(pool, calcTimed(app, *l, now).bill);
    l->freeMin = take;
    pool -= take;
  }
}

// Covers every running timed line with a used-up "stop" package, room line or not.
bool pkgTick(App& app, const Time& now) {
  bool changed = false;
  for (auto& o : app.db.orders)
    for (auto& l : o.lines) {
      if (!l.timed || !l.end.isZero() || l.pkg <= 0 || l.pkgEnd != "stop" || activeMin(l, now) < l.pkg) continue;
      // The instant the package ran out counting pauses: start 17:00, 10 minutes paused, 60 minute
      // package gives 18:10, never later than now.
      Time end = l.start.addMinutes(pausedMin(l, now) + l.pkg);
      l.end = std::min(end, now);
      changed = true;
    }
  return changed;
}

// call_once gives one loop per app. The predicate is always false, so each 20 second wait or stop
// request returns to the body, which checks for a stop first; each tick then takes the data lock,
// does nothing until the data has loaded, and saves only when a line ended.
void startPkgTicker(App& app) {
  if (!app.ed.isTime()) return;
  std::call_once(app.tickerOnce, [&app] {
    app.loops.emplace_back([&app](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock<std::mutex> lk(m);
      while (!cv.wait_for(lk, stop, std::chrono::seconds(20), [] { return false; })) {
        if (stop.stop_requested()) return;
        std::lock_guard<std::mutex> g(app.mu);
        if (app.dbLoaded && pkgTick(app, app.now())) save(app);
      }
    });
  });
}

// Registers the timed-line operations under the action types routes look up.
void addRoomOps(OpTable& t) {
  t["order.pkg"] = orderPkg;
  t["order.rate"] = orderRate;
  t["order.time"] = orderTime;
}

}  // namespace brovi
