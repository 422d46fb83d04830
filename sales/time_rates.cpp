#include "sales/time_rates.h"

#include "core/app.h"
#include "core/seed.h"

namespace brovi {

namespace {

RateDay day(int64_t price, std::vector<PriceSlot> slots = {}) {
  RateDay d;
  d.price = price;
  d.slots = List<PriceSlot>(std::move(slots));
  return d;
}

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

void seedKaraokeMenu(DB& db) {
  struct Cat {
    const char* name;
    const char* station;  // "" for none
  };
  static const Cat cats[] = {{"Bia - Nước", "bar"}, {"Trái cây - Đồ nhắm", "bep"}, {"Dịch vụ", ""}, {"Combo", "bar"}};
  db.categories.setEmpty();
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

void normalizeTime(const App& app, DB& db) {
  if (!app.ed.isTime()) return;
  Settings& s = db.settings;
  TimeCfg& t = s.time;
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
    if (!a.rate.empty() || !a.timed || a.timedPrice <= 0) continue;
    std::string id = "r" + std::to_string(a.id);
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
      r.days = {{"wd", wd}, {"we", day(0)}, {"hol", day(0)}};
      r.pkgs = List<int64_t>(std::vector<int64_t>{60, 120, 180});
      s.timeRates.push_back(r);
    }
    a.rate = id;
  }
  for (auto& a : db.areas) a.timed = findRate(a.rate) != nullptr;
  for (auto& r : s.timeRates) {
    for (const char* k : {"wd", "we", "hol"}) {
      RateDay& d = r.days[k];
      if (d.slots.isNull()) d.slots.setEmpty();
    }
    if (r.pkgs.isNull()) r.pkgs.setEmpty();
  }
}

}  // namespace brovi
