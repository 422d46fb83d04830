// The floor plan: areas, their tables and rooms, and the designer's save of one area's plan
// of 1000 × 625 units. A refusal comes before any change.
#include <algorithm>

#include "core/app.h"
#include "core/errors.h"
#include "core/text.h"
#include "sales/ops.h"
#include "sales/ops_util.h"
#include "sales/room_lines.h"

namespace brovi {

namespace {

// The designer's plan size in units; table and decor positions are clamped inside it.
constexpr double kPlanW = 1000, kPlanH = 625;

// Any other shape is replaced with "square" on a new table and ignored by the designer's save.
bool knownShape(const std::string& s) { return s == "round" || s == "rect" || s == "square"; }

// A table's size and place as the designer keeps them: 30 to 400 units, inside the plan.
void clampTable(Table& t) {
  // The size is clamped first and the position then uses the clamped size. For example, `x` 990
  // with `w` 500 becomes `w` 400 and `x` 600.
  t.w = clampTo(t.w, 30, 400);
  t.h = clampTo(t.h, 30, 400);
  t.x = clampTo(t.x, 0, kPlanW - t.w);
  t.y = clampTo(t.y, 0, kPlanH - t.h);
}

// Rounding minutes must be 0–240 and minimum minutes 0–1440. Each slot needs five-character clock
// strings and a price that is non-negative and within the money range.
void checkTimedFields(const List<PriceSlot>& slots, int64_t blockMin, int64_t minMin) {
  if (blockMin < 0 || blockMin > 240 || minMin < 0 || minMin > 1440)
    throw Refusal("Số phút làm tròn / tối thiểu không hợp lệ");
  for (const auto& s : slots)
    if (s.from.size() != 5 || s.to.size() != 5 || s.price < 0 || !moneyOK(s.price))
      throw Refusal("Khung giờ phải dạng HH:MM và giá không âm");
}

// Validates everything before changing anything, so a refusal leaves the areas untouched.
std::string areaSave(App& app, User&, Action& a, const Time&) {
  Area ar = decodeData<Area>(a.data);
  if (text::trim(ar.name).empty()) throw Refusal("Nhập tên khu vực");
  if (!moneyOK(ar.timedPrice)) throw Refusal(kBadDataSentence);
  bool timeEd = app.ed.isTime();
  if (timeEd) {
    if (!ar.rate.empty() && !findRate(app, ar.rate)) throw Refusal("Bảng giá giờ không tồn tại");
    // In the time edition, `timed` follows only from whether a rate is set; the `timed` flag the
    // form sends is ignored.
    ar.timed = !ar.rate.empty();
  } else if (ar.timed && ar.timedPrice < 1) {
    throw Refusal("Nhập giá tiền giờ cho khu vực");
  }
  checkTimedFields(ar.slots, ar.blockMin, ar.minMin);
  // A missing slot list is stored as an empty list.
  if (ar.slots.isNull()) ar.slots.setEmpty();
  auto& areas = app.db.areas;
  // An edit copies only the form's fields, so `decor` and `priceList` are kept; the rate changes
  // only in the time edition.
  if (ar.id != 0) {
    Area* stored = byId(areas, ar.id);
    // Saving an unknown id is accepted and changes nothing.
    if (!stored) return "";
    stored->name = ar.name;
    stored->sort = ar.sort;
    stored->timed = ar.timed;
    stored->timedName = ar.timedName;
    stored->timedPrice = ar.timedPrice;
    stored->blockMin = ar.blockMin;
    stored->minMin = ar.minMin;
    stored->slots = ar.slots;
    if (timeEd) stored->rate = ar.rate;
    return "";
  }
  ar.id = app.db.newID();
  // A new area goes last in the order and starts with no decor, whatever `sort` or `decor` the
  // data gave.
  ar.sort = static_cast<int64_t>(areas.size());
  ar.decor.setEmpty();
  areas.push_back(std::move(ar));
  return "";
}

std::string areaDelete(App& app, User&, Action& a, const Time&) {
  const auto& tables = app.db.tables;
  // An area can be deleted only once no table refers to it. An unknown id passes and deletes
  // nothing.
  if (std::any_of(tables.begin(), tables.end(), [&](const Table& t) { return t.areaId == a.id; }))
    throw Refusal("Khu vực còn bàn, hãy xóa hoặc chuyển bàn trước");
  eraseFirst(app.db.areas, a.id);
  return "";
}

// A new table takes what the table form sets; its relay, guest-ordering keys and cleaning
// mark come only from their own operations.
Table newTable(const Table& given) {
  Table t;
  t.areaId = given.areaId;
  t.name = given.name;
  t.seats = given.seats;
  t.x = given.x;
  t.y = given.y;
  t.w = given.w;
  t.h = given.h;
  clampTable(t);
  t.shape = knownShape(given.shape) ? given.shape : "square";
  t.timedMode = given.timedMode;
  t.rate = given.rate;
  t.timedPrice = given.timedPrice;
  t.placed = given.placed;
  return t;
}

// A new table is built through `newTable`. An edit changes only its name, area, seats and timing
// fields; place, size and shape belong to `layoutSave`.
std::string tableSave(App& app, User&, Action& a, const Time&) {
  Table t = decodeData<Table>(a.data);
  if (text::trim(t.name).empty()) throw Refusal("Nhập tên bàn");
  // Seats, price and geometry are range-checked even on an edit, where the geometry is not stored.
  if (!qtyOK(static_cast<double>(t.seats)) || !moneyOK(t.timedPrice) || !qtyOK(t.x) || !qtyOK(t.y) ||
      !qtyOK(t.w) || !qtyOK(t.h))
    throw Refusal(kBadDataSentence);
  if (t.shape.empty()) t.shape = "square";
  // A table with its own rate (mode 2) must name a rate that exists, both when it is new and when
  // it is edited.
  if (t.timedMode == 2 && !findRate(app, t.rate)) throw Refusal("Chọn bảng giá giờ cho bàn");
  if (t.id == 0) {
    Table fresh = newTable(t);
    fresh.id = app.db.newID();
    app.db.tables.push_back(fresh);
    // Only a new table returns its id, as `{"id":N}`.
    return "{\"id\":" + std::to_string(fresh.id) + "}";
  }
  Table* stored = app.db.findTable(t.id);
  if (!stored) return "";
  // The own-price check applies only on an edit; a new table in mode 1 with no price is accepted.
  if (t.timedMode == 1 && t.timedPrice < 1) throw Refusal("Nhập giá tiền giờ riêng cho bàn");
  // Any mode other than 2 drops the rate, so only a table with its own rate keeps one.
  if (t.timedMode != 2) t.rate.clear();
  // A table moved to another area loses its place and waits for the designer.
  if (t.areaId != stored->areaId) stored->placed = false;
  stored->name = t.name;
  stored->areaId = t.areaId;
  stored->seats = t.seats;
  stored->timedMode = t.timedMode;
  stored->timedPrice = t.timedPrice;
  stored->rate = t.rate;
  return "";
}

std::string tableDelete(App& app, User&, Action& a, const Time&) {
  // Refused while an order is open on the table.
  if (app.db.findOrder(a.id).first) throw Refusal("Bàn đang có khách, không thể xóa");
  eraseFirst(app.db.tables, a.id);
  return "";
}

// The designer's save for one area: its tables' geometry and the whole decor list.
struct LayoutData {
  int64_t areaId = 0;
  List<Table> tables;
  List<Decor> decor;
  static constexpr auto fields() {
    return std::tuple{F("areaId", &LayoutData::areaId), F("tables", &LayoutData::tables),
                      F("decor", &LayoutData::decor)};
  }
};

std::string layoutSave(App& app, User&, Action& a, const Time&) {
  LayoutData in = decodeData<LayoutData>(a.data);
  Area* area = nullptr;
  for (auto& ar : app.db.areas)
    if (ar.id == in.areaId) area = &ar;  // of several with that id, the last
  if (!area) throw Refusal("Không tìm thấy khu vực");
  // All seats are checked before any table is touched, so a bad count leaves the layout unchanged.
  for (const auto& t : in.tables)
    if (!qtyOK(static_cast<double>(t.seats))) throw Refusal(kBadDataSentence);
  for (const auto& g : in.tables) {
    Table* t = app.db.findTable(g.id);
    // Unknown ids and tables of other areas are skipped silently.
    if (!t || t->areaId != in.areaId) continue;
    t->w = g.w;
    t->h = g.h;
    t->x = g.x;
    t->y = g.y;
    clampTable(*t);
    if (knownShape(g.shape)) t->shape = g.shape;
    // A blank name keeps the stored name, and a negative seat count keeps the stored count.
    if (std::string name = text::trim(g.name); !name.empty()) t->name = name;
    if (g.seats >= 0) t->seats = g.seats;
    // Every table sent in the save becomes placed; tables left out keep their old state.
    t->placed = true;
  }
  List<Decor> decor = List<Decor>::none();
  for (size_t n = 1; n <= in.decor.size(); n++) {
    Decor d = in.decor[n - 1];
    // A missing id takes "d" plus the 1-based position, so an unnamed second item gets "d2".
    if (d.id.empty()) d.id = "d" + std::to_string(n);
    // Decor may be as small as 10 units and as large as the plan. For example, `w` 5 and `h` 700
    // at `y` 9 become 10, 625 and `y` 0.
    d.w = clampTo(d.w, 10, kPlanW);
    d.h = clampTo(d.h, 10, kPlanH);
    d.x = clampTo(d.x, 0, kPlanW - d.w);
    d.y = clampTo(d.y, 0, kPlanH - d.h);
    decor.push_back(std::move(d));
  }
  // The decor list replaces the old one entirely, so items left out of the save are dropped.
  area->decor = std::move(decor);
  return "";
}

}  // namespace

// Registers the floor-plan operations in the engine's table of own operations.
void addFloorOps(OpTable& t) {
  t["area.save"] = areaSave;
  t["area.delete"] = areaDelete;
  t["table.save"] = tableSave;
  t["table.delete"] = tableDelete;
  t["layout.save"] = layoutSave;
}

}  // namespace brovi
