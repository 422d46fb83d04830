// Records of the floor plan: areas, their tables and rooms, and decorations, placed on a
// plan of 1000 × 625 units.
#pragma once

#include "core/json.h"
#include "core/model_time.h"

namespace brovi {

// A counter, wall, door, plant or WC drawn on an area's plan.
struct Decor {
  std::string id;  // "d" and its position when the designer sent none
  std::string label;
  std::string kind;  // "box", "wall", "door", "plant", "wc"
  double x = 0, y = 0, w = 0, h = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &Decor::id), F("label", &Decor::label), F("kind", &Decor::kind),
                      F("x", &Decor::x),   F("y", &Decor::y),         F("w", &Decor::w),
                      F("h", &Decor::h)};
  }
};

// A room of the shop, a floor or a terrace.
struct Area {
  int64_t id = 0;
  std::string name;
  int64_t sort = 0;
  int64_t timedItemId = 0;  // older data; nothing reads it
  bool timed = false;
  std::string priceList;  // id of the area's price list
  std::string rate;       // id of the area's time rate
  // The older per-area hourly price; on load it becomes a time rate.
  std::string timedName;
  int64_t timedPrice = 0;
  int64_t blockMin = 0, minMin = 0;
  List<PriceSlot> slots;
  List<Decor> decor;
  static constexpr auto fields() {
    return std::tuple{F("id", &Area::id),
                      F("name", &Area::name),
                      F("sort", &Area::sort),
                      O("timedItemId", &Area::timedItemId),
                      F("timed", &Area::timed),
                      O("priceList", &Area::priceList),
                      O("rate", &Area::rate),
                      F("timedName", &Area::timedName),
                      F("timedPrice", &Area::timedPrice),
                      F("blockMin", &Area::blockMin),
                      F("minMin", &Area::minMin),
                      F("slots", &Area::slots),
                      F("decor", &Area::decor)};
  }
};

// The wifi switch of a room's power or a billiard table's lamp.
struct Relay {
  std::string type;  // "sonoff", "tasmota", "url"; empty for none
  std::string ip;    // the switch's address on the shop network (sonoff, tasmota)
  int64_t outlet = 0;  // -1 one channel, else the channel 0..8
  std::string onUrl, offUrl;  // kind "url"
  bool autoSwitch = false;     // follows the table's occupancy
  static constexpr auto fields() {
    return std::tuple{F("type", &Relay::type),     F("ip", &Relay::ip),         F("outlet", &Relay::outlet),
                      F("onUrl", &Relay::onUrl),   F("offUrl", &Relay::offUrl), F("auto", &Relay::autoSwitch)};
  }
};

// A table, also a karaoke room or a billiard table.
struct Table {
  int64_t id = 0;
  int64_t areaId = 0;
  std::string name;
  int64_t seats = 0;
  double x = 0, y = 0, w = 0, h = 0;  // top left corner and size on the area's plan
  std::string shape;                  // "square", "round", "rect"
  int64_t timedItemId = 0;            // older data, turned into timedMode on load
  int64_t timedMode = 0;              // < 0 not timed, 0 area's rate, 1 own price, 2 own rate
  std::string rate;
  bool dirty = false;  // waits to be cleaned after a paid visit
  std::optional<Relay> relay;  // the room's wifi switch; none when it has none
  int64_t timedPrice = 0;
  std::string qrKey;      // key of the table's guest-ordering link
  std::string guestSess;  // the current guest-ordering session
  bool placed = false;    // positioned in the designer
  static constexpr auto fields() {
    return std::tuple{F("id", &Table::id),
                      F("areaId", &Table::areaId),
                      F("name", &Table::name),
                      F("seats", &Table::seats),
                      F("x", &Table::x),
                      F("y", &Table::y),
                      F("w", &Table::w),
                      F("h", &Table::h),
                      F("shape", &Table::shape),
                      O("timedItemId", &Table::timedItemId),
                      F("timedMode", &Table::timedMode),
                      O("rate", &Table::rate),
                      O("dirty", &Table::dirty),
                      O("relay", &Table::relay),
                      F("timedPrice", &Table::timedPrice),
                      O("qrKey", &Table::qrKey),
                      O("guestSess", &Table::guestSess),
                      F("placed", &Table::placed)};
  }
};

}  // namespace brovi
