/*
 * Sample rates and a karaoke sample menu for new shops, the repairs normalizeTime applies to time
 * settings, rates, areas and timed lines, and the two operations that save rates and apply a
 * sample model. cleanRate trims and clamps one rate in place and returns an error message or "".
 * ratesSave runs it on every incoming rate before it touches the database, then replaces all rates
 * and the time settings and unlinks areas, tables and items whose rate is gone. modelSample adds
 * the sample rates and assigns them to areas that have none.
 */
#include "sales/time_rates.h"

#include <set>

#include "core/app.h"
#include "core/errors.h"
#include "core/seed.h"
#include "core/text.h"
#include "sales/invoice_no.h"
#include "sales/ops.h"
#include "sales/room_lines.h"

namespace brovi {

namespace {

RateDay day(int64_t price, std::vector<PriceSlot> slots = {}) {
  RateDay d;
  d.price = price;
  d.slots = List<PriceSlot>(std::move(slots));
  return d;
}

// Builds a rate whose three day columns are keyed "wd", "we" and "hol"; block and min are minute
// counts.
TimeRate rate(const char* id, const char* name, const char* lineName, int64_t block, int64_t min, RateDay wd, RateDay we,
              RateDay hol, std::vector<int64_t> pkgs) {
  TimeRate r;
  r.id = id;
  r.name = name;
  r.lineName = lineName;
  r.blockMin = block;
  r.minMin = min;
  r.days = {{"wd", std::move(wd)}, {"we", std::move(we)}, {"hol", std::move(hol)}};
  r.pkgs = List<int64_t>(std::move(pkgs));
  return r;
}

}  // namespace

// Any model other than "bida" gets the karaoke rooms; modelSample indexes the result at 0 and 1,
// so both lists must keep two entries.
List<TimeRate> sampleRates(const std::string& model) {
  if (model == "bida") {
    return List<TimeRate>(std::vector<TimeRate>{
        rate("bida-lo", "Bida lỗ", "Giờ chơi", 5, 30, day(50000, {{"17:00", "00:00", 60000}}),
             day(60000, {{"17:00", "00:00", 70000}}), day(80000), {60, 120}),
        rate("bida-phang", "Bida phăng (3 băng)", "Giờ chơi", 5, 30, day(70000), day(80000), day(100000), {60, 120}),
    });
  }
  return List<TimeRate>(std::vector<TimeRate>{
      rate("phong-thuong", "Phòng thường", "Giờ hát", 15, 60, day(120000, {{"18:00", "00:00", 160000}}),
           day(150000, {{"18:00", "00:00", 190000}}), day(200000), {60, 120, 180}),
      rate("phong-vip", "Phòng VIP", "Giờ hát VIP", 15, 60, day(250000, {{"18:00", "00:00", 320000}}),
           day(300000, {{"18:00", "00:00", 380000}}), day(400000), {60, 120, 180}),
  });
}

// Replaces the categories, items and ingredients; each item's cat indexes the categories built
// just before, so the two arrays must keep their order.
void seedKaraokeMenu(DB& db) {
  struct Cat {
    const char* name;
    const char* station;  // "" for none
  };
  static const Cat cats[] = {{"Bia - Nước", "bar"}, {"Trái cây - Đồ nhắm", "bep"}, {"Dịch vụ", ""}, {"Combo", "bar"}};
  db.categories.setEmpty();
  // 4 is the size of cats.
  for (int i = 0; i < 4; i++) {
    std::vector<std::string> stations;
    if (*cats[i].station) stations.push_back(cats[i].station);
    db.categories.push_back(sampleCategory(db, cats[i].name, std::move(stations), i));
  }
  struct Item {
    const char* code;
    const char* name;
    int cat;
    int64_t price;
    const char* unit;
  };
  static const Item items[] = {
      {"TG", "Bia Tiger lon", 0, 30000, "lon"},          {"HN", "Bia Heineken lon", 0, 35000, "lon"},
      {"NS", "Nước suối", 0, 15000, "chai"},             {"NN", "Nước ngọt", 0, 20000, "lon"},
      {"TC", "Đĩa trái cây", 1, 150000, "đĩa"},          {"KM", "Khô mực nướng", 1, 180000, "đĩa"},
      {"DP", "Đậu phộng", 1, 30000, "đĩa"},              {"NV", "Nhân viên phục vụ", 2, 150000, "giờ"},
      {"CB2", "Combo 2 giờ hát + 1 két Tiger", 3, 900000, "combo"},
  };
  db.items.setEmpty();
  for (const auto& it : items) {
    MenuItem m = sampleItem(db, it.code, it.name, db.categories[static_cast<size_t>(it.cat)].id, it.price, it.unit);
    m.slots.setEmpty();
    // NV is billed by time in 15-minute blocks with at least 60 minutes, and CB2 carries 120 free
    // minutes.
    if (std::string(it.code) == "NV") {
      m.timed = true;
      m.staffAsk = true;
      m.blockMin = 15;
      m.minMin = 60;
    } else if (std::string(it.code) == "CB2") {
      m.freeMin = 120;
    }
    db.items.push_back(m);
  }
  db.ingredients.setEmpty();
}

// Does nothing outside the time edition; it can run on each load, and ids already present are
// reused, so running it twice adds nothing.
void normalizeTime(const App& app, DB& db) {
  if (!app.ed.isTime()) return;
  Settings& s = db.settings;
  TimeCfg& t = s.time;
  // Defaults are applied only while init is unset, so settings already chosen are never
  // overwritten; cleanTimeCfg sets init too.
  if (!t.init) {
    t.weekend = List<int64_t>(std::vector<int64_t>{6, 0});
    t.warnMin = 5;
    t.pkgEnd = "continue";
    t.roundTo = 1000;
    t.init = true;
  }
  if (t.weekend.isNull()) t.weekend.setEmpty();
  if (t.holidays.isNull()) t.holidays.setEmpty();
  if (s.timeRates.isNull()) s.timeRates.setEmpty();
  auto findRate = [&](const std::string& id) -> const TimeRate* {
    if (id.empty()) return nullptr;
    for (const auto& r : s.timeRates)
      if (r.id == id) return &r;
    return nullptr;
  };
  // Older files kept an hourly price on the area itself.
  for (auto& a : db.areas) {
    // Only a timed area with a positive price and no linked rate is converted; for area 7 the rate
    // gets the id "r7".
    if (!a.rate.empty() || !a.timed || a.timedPrice <= 0) continue;
    std::string id = "r" + std::to_string(a.id);
    // When "r7" already exists the area is linked to it without a second copy.
    if (!findRate(id)) {
      TimeRate r;
      r.id = id;
      r.name = a.name;
      r.lineName = a.timedName;
      r.blockMin = a.blockMin;
      r.minMin = a.minMin;
      RateDay wd;
      wd.price = a.timedPrice;
      wd.slots = a.slots;
      if (wd.slots.isNull()) wd.slots.setEmpty();
      // Only the weekday column gets the area's price and slots; weekend and holiday columns get
      // price 0.
      r.days = {{"wd", wd}, {"we", day(0)}, {"hol", day(0)}};
      r.pkgs = List<int64_t>(std::vector<int64_t>{60, 120, 180});
      s.timeRates.push_back(r);
    }
    a.rate = id;
  }
  // An area is timed exactly when it names a rate that exists, so a link to a missing rate stops
  // its billing.
  for (auto& a : db.areas) a.timed = findRate(a.rate) != nullptr;
  for (auto& r : s.timeRates) {
    for (const char* k : {"wd", "we", "hol"}) {
      // operator[] also creates a missing day column, so all three keys exist afterwards.
      RateDay& d = r.days[k];
      if (d.slots.isNull()) d.slots.setEmpty();
    }
    if (r.pkgs.isNull()) r.pkgs.setEmpty();
  }
  // A timed line of older data without a start began when its bill was opened; counted from
  // the year one it would bill two thousand years.
  for (auto& o : db.orders)
    for (auto& l : o.lines)
      if (l.timed && l.start.isZero()) l.start = o.openedAt;
}

// Returns the first problem found as a message, or "" once the rate is fit to save.
std::string cleanRate(TimeRate& r) {
  r.name = text::trim(r.name);
  r.lineName = text::trim(r.lineName);
  if (r.name.empty()) return "Nhập tên bảng giá";
  if (r.minSpend < 0) r.minSpend = 0;
  auto outside = [](int64_t v, int64_t hi) { return v < 0 || v > hi; };
  // Block minutes must lie in 0–240, minimum and first minutes in 0–1440, and the first price must
  // not be negative.
  if (outside(r.blockMin, 240) || outside(r.minMin, 1440) || outside(r.firstMin, 1440) || r.firstPrice < 0)
    return r.name + ": số phút không hợp lệ";
  // Rebuilt from scratch, so any day key other than the three is discarded and a missing one
  // starts from default values.
  std::map<std::string, RateDay> days;
  for (const char* k : {"wd", "we", "hol"}) {
    RateDay d;
    auto it = r.days.find(k);
    if (it != r.days.end()) d = it->second;
    List<PriceSlot> kept;
    kept.setEmpty();
    for (const auto& sl : d.slots) {
      // Slots with an empty bound or a price of 0 or less, and any past the twelfth kept, are
      // dropped silently.
      if (sl.from.empty() || sl.to.empty() || sl.price <= 0 || kept.size() >= 12) continue;
      // A slot whose from and to give the same hm value is refused outright instead of dropped.
      if (hm(sl.from) == hm(sl.to)) return r.name + ": khung giờ " + sl.from + "-" + sl.to + " không hợp lệ";
      kept.push_back(sl);
    }
    d.slots = std::move(kept);
    if (d.price < 0) d.price = 0;
    days[k] = std::move(d);
  }
  r.days = std::move(days);
  // A weekday price is required, while weekend and holiday prices may stay 0.
  if (r.days["wd"].price == 0) return r.name + ": nhập giá / giờ ngày thường";
  List<int64_t> pkgs;
  pkgs.setEmpty();
  // Packages outside 1–1440 minutes are dropped and at most eight are kept, so {0, 60, 2000}
  // becomes {60}.
  for (int64_t p : r.pkgs)
    if (p >= 1 && p <= 1440 && pkgs.size() < 8) pkgs.push_back(p);
  r.pkgs = std::move(pkgs);
  return "";
}

namespace {

struct RatesBody {
  List<TimeRate> rates;
  TimeCfg cfg;
  static constexpr auto fields() { return std::tuple{F("rates", &RatesBody::rates), F("cfg", &RatesBody::cfg)}; }
};

// Weekend days outside 0–6 and holidays with an unreadable date are dropped, at most 100 holidays
// are kept, and warnMin, pkgEnd and roundTo fall back to 5, "continue" and 1000.
void cleanTimeCfg(TimeCfg& c) {
  List<int64_t> weekend;
  weekend.setEmpty();
  for (int64_t d : c.weekend)
    if (d >= 0 && d <= 6) weekend.push_back(d);
  c.weekend = std::move(weekend);
  List<TimeHoliday> hols;
  hols.setEmpty();
  for (auto h : c.holidays) {
    int y, m, d;
    if (hols.size() >= 100 || !parseDate(h.date, y, m, d)) continue;
    h.name = text::trim(h.name);
    hols.push_back(std::move(h));
  }
  c.holidays = std::move(hols);
  if (c.warnMin < 0 || c.warnMin > 60) c.warnMin = 5;
  if (c.pkgEnd != "stop") c.pkgEnd = "continue";
  static const std::set<int64_t> steps{1, 100, 500, 1000, 5000, 10000};
  if (!steps.count(c.roundTo)) c.roundTo = 1000;
  c.init = true;
}

// Every check runs on the decoded body before the database changes, so a refusal leaves the stored
// rates and settings as they were.
std::string ratesSave(App& app, User&, Action& a, const Time&) {
  RatesBody body;
  try {
    json::decode(a.data.text, body);
  } catch (const json::DecodeError& e) {
    throw Refusal(e.what());
  }
  for (auto& r : body.rates)
    if (std::string err = cleanRate(r); !err.empty()) throw Refusal(err);
  if (body.rates.size() > 50) throw Refusal("Tối đa 50 bảng giá");
  std::set<std::string> ids;
  for (auto& r : body.rates) {
    // A rate with an empty or repeated id gets a new "r" id, so ids holds each saved id exactly
    // once.
    if (r.id.empty() || ids.count(r.id)) r.id = "r" + std::to_string(app.db.newID());
    ids.insert(r.id);
  }
  cleanTimeCfg(body.cfg);
  DB& db = app.db;
  if (body.rates.isNull()) body.rates.setEmpty();
  db.settings.timeRates = std::move(body.rates);
  db.settings.time = std::move(body.cfg);
  // What named a rate that is gone bills no more by it.
  for (auto& ar : db.areas) {
    if (!ids.count(ar.rate)) ar.rate.clear();
    ar.timed = !ar.rate.empty();
  }
  // A table in timedMode 2 whose rate is gone goes back to mode 0; items only lose the rate name.
  for (auto& t : db.tables)
    if (t.timedMode == 2 && !ids.count(t.rate)) {
      t.timedMode = 0;
      t.rate.clear();
    }
  for (auto& it : db.items)
    if (!it.rate.empty() && !ids.count(it.rate)) it.rate.clear();
  return "";
}

// a.note picks the model; a sample rate is added only when its id is not present yet.
std::string modelSample(App& app, User&, Action& a, const Time&) {
  DB& db = app.db;
  const List<TimeRate> samples = sampleRates(a.note);
  for (const auto& r : samples)
    if (!findRate(app, r.id)) db.settings.timeRates.push_back(r);
  const bool bida = a.note == "bida";
  int given = 0;
  for (auto& ar : db.areas) {
    const std::string name = text::lower(ar.name);
    // Areas that already have a rate, or whose name contains "mang về", are left alone.
    if (!ar.rate.empty() || text::contains(name, "mang về")) continue;
    // VIP-named areas get the second sample; under billiards every area after the first one given
    // does too, so "Bàn 1" and "Bàn 2" get bida-lo and bida-phang.
    const bool second = text::contains(name, "vip") || (bida && given > 0);
    ar.rate = samples[second ? 1 : 0].id;
    ar.timed = true;
    given++;
  }
  return "";
}

}  // namespace

void addRateOps(OpTable& t) {
  t["rates.save"] = ratesSave;
  t["model.sample"] = modelSample;
}

}  // namespace brovi
