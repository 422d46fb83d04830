// The charge of a timed line. Every minute of a stay is priced at its day kind and clock slot,
// but the walk goes by stretches: between two price changes (a slot edge, the business day's
// turn, a pause) every minute costs the same, so a stay costs a few steps per day however long
// it is, and the charge is the exact sum of its minutes, rounded once.
#include <algorithm>
#include <limits>

#include "core/app.h"
#include "sales/invoice_no.h"
#include "sales/money.h"
#include "sales/room_lines.h"

namespace brovi {

namespace {

using i128 = __int128;
constexpr int64_t kMinNs = 60'000'000'000LL;
constexpr int kDayMin = 1440;

i128 nanosBetween(const Time& a, const Time& b) {
  return static_cast<i128>(b.sec - a.sec) * 1'000'000'000 + (b.nsec - a.nsec);
}

int64_t sat(i128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// num / den rounded half away from zero; den above 0.
int64_t roundDiv(i128 num, i128 den) {
  if (num >= 0) return sat((2 * num + den) / (2 * den));
  return sat(-((-2 * num + den) / (2 * den)));
}

// Whole minutes from a to b, 0 when b is not after a.
int64_t wholeMinutes(const Time& a, const Time& b) {
  i128 d = nanosBetween(a, b);
  return d <= 0 ? 0 : sat(d / kMinNs);
}

// The first minute index whose minute begins at or after t, within 0..n.
int64_t firstMinuteFrom(const Time& start, const Time& t, int64_t n) {
  i128 d = nanosBetween(start, t);
  if (d <= 0) return 0;
  i128 k = (d + kMinNs - 1) / kMinNs;
  return k > n ? n : static_cast<int64_t>(k);
}

Time plusMinutes(const Time& t, int64_t m) {
  Time r = t;
  r.sec += m * 60;
  return r;
}

const RateDay* dayOf(const TimeRate& r, const char* key) {
  auto it = r.days.find(key);
  return it == r.days.end() ? nullptr : &it->second;
}

const List<PriceSlot>& noSlots() {
  static const List<PriceSlot> none = List<PriceSlot>::none();
  return none;
}

// The facts of the time settings one computation reads many times.
struct DayRules {
  int64_t cutoffH = 0;
  std::vector<int64_t> holidays;  // day numbers, sorted
  unsigned weekend = 0;           // bit per weekday
  explicit DayRules(const App& app) {
    const Settings& s = app.db.settings;
    cutoffH = s.dayCutoff;
    for (const auto& h : s.time.holidays) {
      int y, m, d;
      if (parseDate(h.date, y, m, d)) holidays.push_back(daysFromCivil(y, m, d));
    }
    std::sort(holidays.begin(), holidays.end());
    for (int64_t w : s.time.weekend)
      if (w >= 0 && w <= 6) weekend |= 1u << w;
  }
  // The business day's kind and the zone offset of the shifted instant.
  const char* kind(const Time& t, int* offset = nullptr) const {
    LocalParts p = localParts(t.addHours(-cutoffH));
    if (offset) *offset = p.offset;
    int64_t day = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
    if (std::binary_search(holidays.begin(), holidays.end(), day)) return "hol";
    if (weekend & (1u << p.weekday)) return "we";
    return "wd";
  }
};

// The hourly price of a minute of the day on a day kind: an empty holiday column falls back to
// the weekend one, an empty weekend column to the weekday one; a column with slots but no
// price uses the weekday price outside its slots.
int64_t priceOn(const TimeRate& r, std::string_view kind, int minute) {
  const RateDay* wd = dayOf(r, "wd");
  const int64_t wdPrice = wd ? wd->price : 0;
  auto column = [&](const char* key) -> const RateDay* {
    const RateDay* d = dayOf(r, key);
    return d && (d->price > 0 || !d->slots.empty()) ? d : nullptr;
  };
  const RateDay* d = nullptr;
  if (kind == "hol") d = column("hol");
  if (!d && (kind == "hol" || kind == "we")) d = column("we");
  if (d) return slotPrice(d->price > 0 ? d->price : wdPrice, d->slots, minute);
  return slotPrice(wdPrice, wd ? wd->slots : noSlots(), minute);
}

// The minutes of the day at which a price may change: midnight, the business day's turn and
// every slot edge of the rate.
std::vector<int> priceEdges(const TimeRate& r, int64_t cutoffH) {
  std::vector<int> e{0, static_cast<int>(((cutoffH % 24) * 60 + kDayMin) % kDayMin)};
  for (const auto& [k, d] : r.days)
    for (const auto& s : d.slots)
      for (int m : {hm(s.from), hm(s.to)})
        if (m >= 0 && m < kDayMin) e.push_back(m);
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  return e;
}

// Minutes from `minute` of the day to the next edge, 1..1440.
int64_t toNextEdge(const std::vector<int>& edges, int minute) {
  auto it = std::upper_bound(edges.begin(), edges.end(), minute);
  return it == edges.end() ? edges.front() + kDayMin - minute : *it - minute;
}

// Kept minutes start + idx … start + idx + count − 1, all at one hourly price.
struct Run {
  int64_t idx = 0, count = 0, price = 0;
};

// The kept minutes of the stay [0, n) in stretches of one price.
std::vector<Run> keptRuns(const TimeRate& rate, const DayRules& rules, const OrderLine& l, const Time& start,
                          int64_t n) {
  std::vector<std::pair<int64_t, int64_t>> skip;  // minute indexes inside pauses
  for (const auto& p : l.pauses) {
    if (!(p.from < p.to)) continue;
    int64_t a = firstMinuteFrom(start, p.from, n), b = firstMinuteFrom(start, p.to, n);
    if (a < b) skip.emplace_back(a, b);
  }
  std::sort(skip.begin(), skip.end());
  const std::vector<int> edges = priceEdges(rate, rules.cutoffH);
  std::vector<Run> runs;
  size_t si = 0;
  for (int64_t i = 0; i < n;) {
    while (si < skip.size() && skip[si].second <= i) si++;
    if (si < skip.size() && skip[si].first <= i) {
      i = skip[si].second;
      continue;
    }
    const int64_t stop = si < skip.size() ? std::min(n, skip[si].first) : n;
    const Time t = plusMinutes(start, i);
    const LocalParts lp = localParts(t);
    int shifted = 0;
    const char* kind = rules.kind(t, &shifted);
    int64_t len = std::min(stop - i, toNextEdge(edges, lp.hour * 60 + lp.minute));
    if (len > 1) {
      // Across a change of the zone offset the clock does not run minute by minute.
      const Time last = plusMinutes(start, i + len - 1);
      int lastShifted = 0;
      rules.kind(last, &lastShifted);
      if (localParts(last).offset != lp.offset || lastShifted != shifted) len = 1;
    }
    const int64_t price = priceOn(rate, kind, lp.hour * 60 + lp.minute);
    if (!runs.empty() && runs.back().price == price && runs.back().idx + runs.back().count == i) runs.back().count += len;
    else runs.push_back({i, len, price});
    i += len;
  }
  return runs;
}

// The rate a line bills with: its own copy, or one made from the line for older lines and
// timed items without a rate.
TimeRate lineRate(const OrderLine& l) {
  if (l.rate) return *l.rate;
  TimeRate r;
  RateDay wd;
  wd.price = l.price;
  wd.slots = l.slots;
  r.days["wd"] = wd;
  r.blockMin = l.blockMin;
  r.minMin = l.minMin;
  return r;
}

// Where billed minutes lie on the clock: the kept minutes, then one after another past the last.
struct Clock {
  const std::vector<Run>& runs;
  std::vector<int64_t> before;  // kept minutes before each run
  Time start;
  int64_t mins = 0;
  Clock(const std::vector<Run>& r, const Time& s) : runs(r), start(s) {
    for (const auto& x : runs) {
      before.push_back(mins);
      mins += x.count;
    }
  }
  Time at(int64_t k) const {
    if (k < mins) {
      size_t i = static_cast<size_t>(std::upper_bound(before.begin(), before.end(), k) - before.begin()) - 1;
      return plusMinutes(start, runs[i].idx + (k - before[i]));
    }
    const Time last = mins > 0 ? at(mins - 1) : plusMinutes(start, -1);
    return plusMinutes(last, k - mins + 1);
  }
};

struct SegSum {
  TimeSeg seg;
  int64_t s = 0, e = 0;  // billed minutes s … e−1
  i128 num = 0;          // amount × den
};

}  // namespace

std::string dayKind(const App& app, const Time& t) { return DayRules(app).kind(t); }

int64_t ratePrice(const App& app, const TimeRate& r, const Time& t) {
  LocalParts p = localParts(t);
  return priceOn(r, dayKind(app, t), p.hour * 60 + p.minute);
}

bool inPause(const OrderLine& l, const Time& t) {
  for (const auto& p : l.pauses)
    if (p.from <= t && t < p.to) return true;
  return false;
}

int64_t pausedMin(const OrderLine& l, const Time& now) {
  const Time end = l.end.isZero() ? now : l.end;
  i128 ns = 0;
  for (const auto& p : l.pauses) {
    // Only the part of a pause inside the stay counts: an edited start can leave one outside.
    const Time from = std::max(p.from, l.start), to = std::min(p.to, end);
    if (from < to) ns += nanosBetween(from, to);
  }
  return sat(ns / kMinNs);
}

int64_t activeMin(const OrderLine& l, const Time& now) {
  const Time end = l.end.isZero() ? now : l.end;
  if (end < l.start) return 0;
  return std::max<int64_t>(0, wholeMinutes(l.start, end) - pausedMin(l, now));
}

TimedCalc calcTimed(const App& app, const OrderLine& l, const Time& now) {
  TimedCalc c;
  c.running = l.end.isZero();
  const Time start = l.start;
  Time end = c.running ? now : l.end;
  if (end < start) end = start;
  const TimeRate rate = lineRate(l);
  const DayRules rules(app);
  const int64_t n = wholeMinutes(start, end);
  const std::vector<Run> runs = keptRuns(rate, rules, l, start, n);
  const Clock clock(runs, start);
  c.mins = clock.mins;

  int64_t b = c.mins;
  if (rate.blockMin > 1 && b % rate.blockMin != 0) b = rate.blockMin * (b / rate.blockMin + 1);
  if (b < rate.minMin) b = rate.minMin;
  const bool first = rate.firstPrice >= 1 && rate.firstMin >= 1;
  if (first && b < rate.firstMin) b = rate.firstMin;
  if (l.pkg > 0 && b < l.pkg) b = l.pkg;
  c.bill = b;

  const int64_t startPrice = ratePrice(app, rate, start);
  const int64_t lastPrice = runs.empty() ? startPrice : runs.back().price;
  // Every minute's amount over one denominator: p/60, or firstPrice/firstMin in the first period.
  const i128 den = first ? 60 * static_cast<i128>(rate.firstMin) : 60;
  const int64_t firstP = first ? roundDiv(static_cast<i128>(rate.firstPrice) * 60, rate.firstMin) : 0;
  std::vector<SegSum> segs;
  i128 sum = 0;
  size_t ri = 0;
  int64_t off = 0;
  for (int64_t k = 0; k < b;) {
    int64_t p = ri < runs.size() ? runs[ri].price : lastPrice;
    int64_t len = ri < runs.size() ? runs[ri].count - off : b - k;
    len = std::min(len, b - k);
    std::string label;
    i128 per = static_cast<i128>(p) * (first ? rate.firstMin : 1);
    if (first && k < rate.firstMin) {
      len = std::min(len, rate.firstMin - k);
      label = "Giờ đầu";
      p = firstP;
      per = static_cast<i128>(rate.firstPrice) * 60;
    }
    if (k < l.freeMin) {
      len = std::min(len, l.freeMin - k);
      label = "Tặng";
      per = 0;
    }
    if (segs.empty() || segs.back().seg.price != p || segs.back().seg.label != label) {
      SegSum s;
      s.seg.price = p;
      s.seg.label = label;
      s.s = s.e = k;
      segs.push_back(std::move(s));
    }
    segs.back().e += len;
    segs.back().num += per * len;
    sum += per * len;
    k += len;
    if (ri < runs.size()) {
      off += len;
      if (off == runs[ri].count) {
        ri++;
        off = 0;
      }
    }
  }
  c.segs.setEmpty();
  for (auto& s : segs) {
    s.seg.from = fmtClock(app, clock.at(s.s));
    s.seg.to = fmtClock(app, plusMinutes(clock.at(s.e - 1), 1));
    s.seg.min = s.e - s.s;
    s.seg.amount = roundDiv(s.num, den);
    c.segs.push_back(std::move(s.seg));
  }

  const int64_t step = app.db.settings.time.roundTo >= 1 ? app.db.settings.time.roundTo : 1000;
  c.amount = sat(static_cast<i128>(step) * roundDiv(sum, den * step));
  c.hours = static_cast<double>(roundDiv(static_cast<i128>(b) * 100, 60)) / 100;
  c.price = b >= 1 ? roundDiv(static_cast<i128>(c.amount) * 60, b) : startPrice;

  std::string info = fmtClock(app, start) + " → " + (c.running ? "đang chạy" : fmtClock(app, end)) + " (" +
                     fmtDur(c.mins) + ")";
  const int64_t paused = pausedMin(l, end);
  if (paused > 0) info += ", dừng " + fmtDur(paused);
  if (l.pkg > 0) info += ", gói " + fmtDur(l.pkg);
  if (l.freeMin > 0) info += ", tặng " + fmtDur(l.freeMin);
  if (b != c.mins) info += ", tính " + fmtDur(b);
  c.info = l.staff.empty() ? info : l.staff + ": " + info;
  return c;
}

List<TimeSeg> billSegs(const TimedCalc& c) {
  if (c.segs.size() >= 2 || (c.segs.size() == 1 && !c.segs[0].label.empty())) return c.segs;
  return List<TimeSeg>::none();
}

int64_t calcTimedAmount(const App& app, const OrderLine& line, const Time& now) {
  return calcTimed(app, line, now).amount;
}

}  // namespace brovi
