// The menu and the stock: categories, items with their sizes and recipes, option groups,
// ingredients and stock movements. A refusal comes before any change.
#include <algorithm>

#include "core/app.h"
#include "core/errors.h"
#include "core/media.h"
#include "core/money_text.h"
#include "core/seed.h"
#include "core/text.h"
#include "sales/ops.h"
#include "sales/ops_util.h"
#include "sales/room_lines.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

const char* const kMinutesBad = "Số phút làm tròn / tối thiểu không hợp lệ";
const char* const kSlotsBad = "Khung giờ phải dạng HH:MM và giá không âm";

// Only a new item's save returns this body. Every other op returns "".
std::string idResult(int64_t id) { return "{\"id\":" + std::to_string(id) + "}"; }

// An edit replaces the stored category whole, sort included, with the cleaned data. An id that is
// not found changes nothing. A new category gets sort equal to the count before it is added, so 3
// existing categories give sort 3.
std::string catSave(App& app, User&, Action& a, const Time&) {
  Category c = decodeData<Category>(a.data);
  if (text::trim(c.name).empty()) throw Refusal("Nhập tên nhóm món");
  c.names = cleanNames(c.names).value_or(std::map<std::string, std::string>{});
  List<std::string> stations = List<std::string>::none();
  // Only station ids that findKitchen knows are kept. The single station field is always cleared.
  for (const auto& s : c.stations)
    if (findKitchen(app, s)) stations.push_back(s);
  c.stations = std::move(stations);
  c.station.clear();
  if (c.vatRate && !percentOK(*c.vatRate)) throw Refusal("Thuế suất không hợp lệ");
  auto& cats = app.db.categories;
  if (c.id != 0) {
    if (Category* stored = byId(cats, c.id)) *stored = std::move(c);
    return "";
  }
  c.id = app.db.newID();
  c.sort = static_cast<int64_t>(cats.size());
  cats.push_back(std::move(c));
  return "";
}

std::string catDelete(App& app, User&, Action& a, const Time&) {
  const auto& items = app.db.items;
  // Deleting is refused while any item's catId still points to the category.
  if (std::any_of(items.begin(), items.end(), [&](const MenuItem& m) { return m.catId == a.id; }))
    throw Refusal("Nhóm còn món, hãy xóa hoặc chuyển món trước");
  eraseFirst(app.db.categories, a.id);
  return "";
}

// Amounts and quantities of an item form within what a shop can mean.
void checkItemNumbers(const MenuItem& m) {
  // These checks run before cleanSizes. So a bad price on a size that cleaning would drop still
  // refuses the whole save.
  bool sizesOK = std::all_of(m.sizes.begin(), m.sizes.end(), [](const ItemSize& s) { return moneyOK(s.price); });
  if (!moneyOK(m.price) || !sizesOK) throw Refusal("Giá không hợp lệ");
  bool recipeOK = std::all_of(m.recipe.begin(), m.recipe.end(), [](const RecipeLine& r) { return qtyOK(r.qty); });
  // The range of commPct is handled in cleanItem. This check only turns away NaN and infinity.
  if (!recipeOK || !moneyOK(m.commAmt) || !std::isfinite(m.commPct)) throw Refusal(kBadDataSentence);
}

void checkSlots(const List<PriceSlot>& slots) {
  for (const auto& s : slots)
    if (s.from.size() != 5 || s.to.size() != 5 || s.price < 0 || !moneyOK(s.price)) throw Refusal(kSlotsBad);
}

// The item's cleaning steps, in order, up to its stock ingredient.
void cleanItem(App& app, MenuItem& m) {
  if (text::trim(m.name).empty()) throw Refusal("Nhập tên món");
  checkItemNumbers(m);
  m.names = cleanNames(m.names).value_or(std::map<std::string, std::string>{});
  m.sizes = cleanSizes(m.sizes).value_or(List<ItemSize>::none());
  // The price of the first cleaned size becomes the item price, and having sizes switches timing
  // off. For example, sizes L 35000 and M 30000 give price 35000.
  if (!m.sizes.empty()) {
    m.price = m.sizes[0].price;
    m.timed = false;
  }
  // This check comes after the sizes, so a price taken from a size is checked too.
  if (m.price < 0) throw Refusal("Giá không hợp lệ");
  if (m.recipe.isNull()) m.recipe.setEmpty();
  if (m.slots.isNull()) m.slots.setEmpty();
  bool timeEd = app.ed.isTime();
  // Outside the time edition these fields are cleared before the freeMin range check. So freeMin
  // 5000 is saved as 0 rather than refused.
  if (!timeEd) {
    m.freeMin = 0;
    m.staffAsk = false;
    m.rate.clear();
  }
  // commPct is kept only when it lies in 0–100 and the item is timed or the edition is spa.
  // Otherwise it becomes 0.
  if (m.commPct < 0 || m.commPct > 100 || (!m.timed && !app.ed.isSpa())) m.commPct = 0;
  app.svc.spaCleanItem(app, m);
  // The range check runs before a timed item's freeMin is zeroed. A timed item sent with an
  // out-of-range freeMin is therefore still refused.
  if (m.freeMin < 0 || m.freeMin > 1440) throw Refusal("Số phút tặng không hợp lệ");
  if (m.timed) {
    m.freeMin = 0;
  } else {
    m.staffAsk = false;
    m.rate.clear();
  }
  // A rate that findRate does not know is dropped, not refused.
  if (!findRate(app, m.rate)) m.rate.clear();
  if (m.timed) {
    if (m.blockMin < 0 || m.blockMin > 240 || m.minMin < 0 || m.minMin > 1440) throw Refusal(kMinutesBad);
    checkSlots(m.slots);
    m.openPrice = false;
    m.stockTrack = false;
  }
}

// A stock-tracked item without a recipe takes one unit of the ingredient of its name, made
// when there is none (without a stock movement).
void stockRecipe(App& app, MenuItem& m) {
  // The loop does not break, so when several ingredient names fold to the same text, the last one
  // wins. A new ingredient gets the trimmed unit, or "cái" if that is blank, and no stock
  // movement.
  if (!m.stockTrack || !m.recipe.empty()) return;
  std::string name = text::trim(m.name);
  const Ingredient* found = nullptr;
  for (const auto& g : app.db.ingredients)
    if (text::equalFold(g.name, name)) found = &g;
  int64_t ingId;
  if (found) {
    ingId = found->id;
  } else {
    Ingredient g;
    g.id = app.db.newID();
    g.name = name;
    std::string unit = text::trim(m.unit);
    g.unit = unit.empty() ? "cái" : unit;
    app.db.ingredients.push_back(g);
    ingId = g.id;
  }
  m.recipe.push_back({ingId, 1});
}

std::string itemSave(App& app, User&, Action& a, const Time&) {
  MenuItem m = decodeData<MenuItem>(a.data);
  cleanItem(app, m);
  if (m.id != 0) {
    // An edit of an item that is gone changes nothing, not even the stock list.
    MenuItem* stored = app.db.findItem(m.id);
    if (!stored) return "";
    stockRecipe(app, m);
    std::string dropPhoto;
    // The stored photo is dropped only when the edit sends an empty image and the stored one is
    // not empty. Any other image sent is replaced by the stored one. The file is removed only
    // after the stored item has been replaced.
    if (m.image != stored->image && m.image.empty()) dropPhoto = stored->image;
    else m.image = stored->image;
    *stored = std::move(m);
    if (!dropPhoto.empty()) removeMedia(app, dropPhoto);
    return "";
  }
  stockRecipe(app, m);
  m.id = app.db.newID();
  // A new item never takes its image from the body.
  m.image.clear();
  int64_t id = m.id;
  app.db.items.push_back(std::move(m));
  return idResult(id);
}

std::string itemDelete(App& app, User&, Action& a, const Time&) {
  // Deleting is refused while any line of any order in app.db.orders names the item.
  for (const auto& o : app.db.orders)
    for (const auto& l : o.lines)
      if (l.itemId == a.id) throw Refusal("Món đang có trong bàn chưa thanh toán");
  eraseFirst(app.db.items, a.id);
  return "";
}

struct SizesData {
  List<int64_t> ids;
  List<ItemSize> sizes;
  std::string mode;
  static constexpr auto fields() {
    return std::tuple{F("ids", &SizesData::ids), F("sizes", &SizesData::sizes), F("mode", &SizesData::mode)};
  }
};

std::string itemSizes(App& app, User&, Action& a, const Time&) {
  SizesData in;
  // A body that does not decode as SizesData, such as "[1]", counts as no ids and so gets the
  // "choose at least one" refusal.
  try {
    in = decodeData<SizesData>(a.data);
  } catch (const Refusal&) {
    in.ids.setEmpty();
  }
  if (in.ids.empty()) throw Refusal("Chọn ít nhất 1 món");
  // All size prices are checked before any item changes, so a refusal leaves every item untouched.
  for (const auto& s : in.sizes)
    if (!moneyOK(s.price)) throw Refusal("Giá không hợp lệ");
  int64_t updated = 0;
  // Missing and timed items are skipped and not counted in "updated".
  for (int64_t id : in.ids) {
    MenuItem* m = app.db.findItem(id);
    if (!m || m->timed) continue;
    if (in.mode == "clear") {
      // "clear" keeps the first size's price as the plain price.
      if (!m->sizes.empty()) m->price = m->sizes[0].price;
      m->sizes = List<ItemSize>::none();
    } else if (in.mode == "delta") {
      // "delta" adds each sent price to the current base price with satAdd. For example, base
      // 30000 plus 5000 gives a size at 35000. Any other mode replaces the sizes with the sent
      // ones.
      int64_t base = m->sizes.empty() ? m->price : m->sizes[0].price;
      List<ItemSize> moved = in.sizes;
      for (auto& s : moved) s.price = satAdd(base, s.price);
      m->sizes = cleanSizes(moved).value_or(List<ItemSize>::none());
    } else {
      m->sizes = cleanSizes(in.sizes).value_or(List<ItemSize>::none());
    }
    if (!m->sizes.empty()) m->price = m->sizes[0].price;
    updated++;
  }
  return "{\"updated\":" + std::to_string(updated) + "}";
}

std::string sizesNames(App& app, User&, Action& a, const Time&) {
  List<std::string> given;
  try {
    given = decodeData<List<std::string>>(a.data);
  } catch (const Refusal&) {
    given.clear();
  }
  List<std::string> names = List<std::string>::none();
  for (const auto& n : given) {
    std::string t = text::trim(n);
    // Names are trimmed and blanks dropped. Only the first 10 kept names are stored, and the rest
    // are ignored.
    if (!t.empty() && names.size() < 10) names.push_back(t);
  }
  if (names.empty()) throw Refusal("Nhập ít nhất 1 tên size");
  app.db.settings.sizeNames = std::move(names);
  return "";
}

// The group's kept choices: trimmed, without blanks and repeats (ignoring case), at most 20.
List<std::string> cleanChoices(const List<std::string>& given) {
  List<std::string> out = List<std::string>::none();
  for (const auto& c : given) {
    std::string t = text::trim(c);
    // The cap of 20 counts kept choices, so blanks and repeats do not use it up.
    if (t.empty() || out.size() >= 20) continue;
    if (std::any_of(out.begin(), out.end(), [&](const std::string& k) { return text::equalFold(k, t); })) continue;
    out.push_back(t);
  }
  return out;
}

// The whole list of groups is replaced at the end. A refusal on any group leaves the stored groups
// unchanged.
std::string optgroupsSave(App& app, User&, Action& a, const Time& now) {
  List<OptGroup> given = decodeData<List<OptGroup>>(a.data);
  // For example, nsec 123456789 gives the stamp "56789".
  std::string stamp = std::to_string(now.nsec % 100000);  // Unix nanoseconds modulo 100,000
  List<OptGroup> out = List<OptGroup>::none();
  for (size_t p = 0; p < given.size(); p++) {
    OptGroup g = std::move(given[p]);
    g.name = text::trim(g.name);
    if (g.name.empty()) continue;
    auto used = [&](const std::string& id) { return byId(out, id) != nullptr; };
    // p counts every given group, skipped blank ones included. A group at position 3 with no id,
    // or with one an earlier kept group took, becomes "g567893".
    if (g.id.empty() || used(g.id)) g.id = "g" + stamp + std::to_string(p);
    g.choices = cleanChoices(g.choices);
    if (g.choices.empty()) throw Refusal("Nhóm \"" + g.name + "\" chưa có lựa chọn nào");
    std::map<std::string, int64_t> prices;
    for (const auto& choice : g.choices)
      for (const auto& [key, amount] : g.prices)  // of several matching keys the first in key order wins
        if (amount >= 1 && amount <= 100000000 && text::equalFold(text::trim(key), choice)) {
          prices.emplace(choice, amount);
        }
    g.prices = std::move(prices);
    // The default is compared trimmed and lower-cased but kept as it was sent. One that matches no
    // choice is cleared.
    std::string def = text::lower(text::trim(g.def));
    bool defKept = std::any_of(g.choices.begin(), g.choices.end(), [&](const std::string& c) { return text::lower(c) == def; });
    if (!defKept) g.def.clear();
    if (g.cats.isNull()) g.cats.setEmpty();
    if (g.items.isNull()) g.items.setEmpty();
    out.push_back(std::move(g));
  }
  app.db.settings.optGroups = std::move(out);
  return "";
}

std::string ingSave(App& app, User& u, Action& a, const Time& now) {
  Ingredient g = decodeData<Ingredient>(a.data);
  if (text::trim(g.name).empty()) throw Refusal("Nhập tên nguyên liệu");
  if (!qtyOK(g.stock) || !qtyOK(g.minStock) || !moneyOK(g.cost)) throw Refusal(kBadDataSentence);
  // An edit copies name, unit, minStock and cost only. Stock changes only through stock movements,
  // and an unknown id changes nothing.
  if (g.id != 0) {
    if (Ingredient* stored = app.db.findIng(g.id)) {
      stored->name = g.name;
      stored->unit = g.unit;
      stored->minStock = g.minStock;
      stored->cost = g.cost;
    }
    return "";
  }
  g.id = app.db.newID();
  app.db.ingredients.push_back(g);
  // A new ingredient with nonzero stock records that stock as a count ("kiemke") movement. Zero
  // stock records no movement.
  if (g.stock != 0) {
    StockMove m;
    m.id = app.db.newID();
    m.time = now;
    m.ingId = g.id;
    m.name = g.name;
    m.type = "kiemke";
    m.qty = g.stock;
    m.note = "Tồn đầu";
    m.user = u.name;
    app.db.stockMoves.push_back(Lazy<StockMove>(std::move(m)));
  }
  return "";
}

std::string ingDelete(App& app, User&, Action& a, const Time&) {
  for (const auto& m : app.db.items)
    for (const auto& r : m.recipe)
      if (r.ingId == a.id) throw Refusal("Nguyên liệu đang dùng trong định lượng món " + m.name);
  eraseFirst(app.db.ingredients, a.id);
  return "";
}

std::string stockMove(App& app, User& u, Action& a, const Time& now) {
  Ingredient* g = app.db.findIng(a.id);
  if (!g) throw Refusal("Không tìm thấy nguyên liệu");
  double change;
  if (a.moveType == "nhap") {
    // !(qty > 0) turns away zero and negative amounts, and NaN as well.
    if (!(a.qty > 0)) throw Refusal("Số lượng nhập phải lớn hơn 0");
    // Only a positive price replaces the ingredient's cost.
    if (a.price > 0) g->cost = a.price;
    change = a.qty;
  } else if (a.moveType == "xuat") {
    if (!(a.qty > 0)) throw Refusal("Số lượng xuất phải lớn hơn 0");
    change = -a.qty;
  } else if (a.moveType == "kiemke") {
    if (a.qty < 0) throw Refusal("Tồn thực tế không hợp lệ");
    // A count sets the stock to the counted amount and records the difference. For example, stock
    // 15 counted as 14 records -1.
    change = a.qty - g->stock;
  } else {
    throw Refusal("Loại phiếu không hợp lệ");
  }
  g->stock += change;
  StockMove m;
  m.id = app.db.newID();
  m.time = now;
  m.ingId = g->id;
  m.name = g->name;
  m.type = a.moveType;
  m.qty = change;
  m.price = a.price;
  m.note = a.note;
  m.user = u.name;
  // A movement is recorded even when the change is 0.
  app.db.stockMoves.push_back(Lazy<StockMove>(std::move(m)));
  return "";
}

}  // namespace

void addMenuOps(OpTable& t) {
  t["cat.save"] = catSave;
  t["cat.delete"] = catDelete;
  t["item.save"] = itemSave;
  t["item.delete"] = itemDelete;
  t["item.sizes"] = itemSizes;
  t["sizes.names"] = sizesNames;
  t["optgroups.save"] = optgroupsSave;
  t["ing.save"] = ingSave;
  t["ing.delete"] = ingDelete;
  t["stock.move"] = stockMove;
}

}  // namespace brovi
