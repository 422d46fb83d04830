// Records of billing by time: rate tables, time settings and the parts of a timed line.
#pragma once

#include "core/json.h"

namespace brovi {

// A time-of-day price: "HH:MM" to "HH:MM" (an end before the start runs across midnight).
struct PriceSlot {
  std::string from, to;
  int64_t price = 0;  // per hour
  static constexpr auto fields() {
    return std::tuple{F("from", &PriceSlot::from), F("to", &PriceSlot::to), F("price", &PriceSlot::price)};
  }
};

struct RateDay {
  int64_t price = 0;  // per hour
  List<PriceSlot> slots;
  static constexpr auto fields() { return std::tuple{F("price", &RateDay::price), F("slots", &RateDay::slots)}; }
};

// An hourly rate table of rooms and tables; each timed line keeps its own copy.
struct TimeRate {
  std::string id, name, lineName;
  int64_t blockMin = 0, minMin = 0, firstMin = 0;
  int64_t firstPrice = 0;
  std::map<std::string, RateDay> days;  // "wd", "we", "hol"
  List<int64_t> pkgs;                   // package lengths in minutes
  int64_t minSpend = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &TimeRate::id),         F("name", &TimeRate::name),
                      F("lineName", &TimeRate::lineName), F("blockMin", &TimeRate::blockMin),
                      F("minMin", &TimeRate::minMin), F("firstMin", &TimeRate::firstMin),
                      F("firstPrice", &TimeRate::firstPrice), F("days", &TimeRate::days),
                      F("pkgs", &TimeRate::pkgs),     F("minSpend", &TimeRate::minSpend)};
  }
};

struct TimeHoliday {
  std::string date;  // YYYY-MM-DD
  std::string name;
  static constexpr auto fields() { return std::tuple{F("date", &TimeHoliday::date), F("name", &TimeHoliday::name)}; }
};

// The time-billing settings.
struct TimeCfg {
  List<int64_t> weekend;  // 0 = Sunday … 6 = Saturday
  List<TimeHoliday> holidays;
  int64_t warnMin = 0;
  std::string pkgEnd;  // "stop" or "continue"
  int64_t roundTo = 0;
  bool cleanOn = false;
  bool init = false;
  static constexpr auto fields() {
    return std::tuple{F("weekend", &TimeCfg::weekend), F("holidays", &TimeCfg::holidays),
                      F("warnMin", &TimeCfg::warnMin), F("pkgEnd", &TimeCfg::pkgEnd),
                      F("roundTo", &TimeCfg::roundTo), F("cleanOn", &TimeCfg::cleanOn),
                      F("init", &TimeCfg::init)};
  }
};

// A closed pause of a timed line.
struct Pause {
  Time from, to;
  static constexpr auto fields() { return std::tuple{F("from", &Pause::from), F("to", &Pause::to)}; }
};

// A printed segment of a time charge.
struct TimeSeg {
  std::string from, to;  // clock texts
  int64_t min = 0;
  int64_t price = 0;
  int64_t amount = 0;
  std::string label;  // "Giờ đầu", "Tặng"
  static constexpr auto fields() {
    return std::tuple{F("from", &TimeSeg::from),   F("to", &TimeSeg::to),         F("min", &TimeSeg::min),
                      F("price", &TimeSeg::price), F("amount", &TimeSeg::amount), O("label", &TimeSeg::label)};
  }
};

// One service of a spa package menu item.
struct PkgPart {
  int64_t itemId = 0;
  int64_t sessions = 0;
  static constexpr auto fields() { return std::tuple{F("itemId", &PkgPart::itemId), F("sessions", &PkgPart::sessions)}; }
};

}  // namespace brovi
