/*
 * Builds the first data of a new shop and brings every loaded file into the shape the rest of the
 * program reads. `seed` fills settings, one administrator, a floor plan and a sample menu, taking
 * each id from `db.newID()` in the order it builds them. `normalize` runs a fixed sequence of
 * numbered steps. Most of them fill only what is null, empty or zero, while a few (language,
 * printer map, model, legacy station and timed-item fields) overwrite on every load. The order
 * matters: kitchens exist before stations fall back to them, and the id counter is raised before
 * the administrator takes an id. The `clean*` helpers filter lists that a user sends in.
 */
#include "core/seed.h"

#include <algorithm>

#include "core/app.h"
#include "core/perms.h"
#include "core/repair.h"
#include "core/text.h"

namespace brovi {

// The caller chooses the id. The password is the build's default, hashed with `hashPass` as login
// hashes what is typed, so the two compare equal.
User adminAccount(const App& app, int64_t id) {
  User u;
  u.id = id;
  u.username = "admin";
  u.name = "Quản lý";
  u.role = "admin";
  u.passHash = app.hashPass(app.build.defaultPassword);
  u.active = true;
  return u;
}

namespace {

// Port 9100 is kept even in browser mode, so switching the kitchen to a network printer starts
// from that port.
Kitchen browserKitchen(std::string id, std::string name) {
  Kitchen k;
  k.id = std::move(id);
  k.name = std::move(name);
  k.mode = "browser";
  k.port = 9100;
  return k;
}

PrinterCfg browserPrinter() {
  PrinterCfg p;
  p.mode = "browser";
  p.port = 9100;
  return p;
}

struct AreaPlan {
  const char* name;
  const char* prefix;
  int tables;
};

// Replaces any areas and tables. Ids interleave: an area takes its id first and its tables take
// the following ones, so with the restaurant plan area ids are n, n+13 and n+20.
void seedFloor(App& app, DB& db) {
  static const AreaPlan restaurant[] = {{"Tầng 1", "Bàn ", 12}, {"Sân vườn", "SV ", 6}, {"Mang về", "Mang về ", 4}};
  static const AreaPlan rooms[] = {{"Phòng thường", "Phòng ", 8}, {"Phòng VIP", "VIP ", 3}};
  bool timeEd = app.ed.isTime();
  List<TimeRate> samples;
  if (timeEd) {
    samples = app.svc.sampleRates("karaoke");
    // The settings take the sample rates only when they hold none, but areas below always link to
    // the sample ids.
    if (db.settings.timeRates.empty()) db.settings.timeRates = samples;
  }
  const AreaPlan* plan = timeEd ? rooms : restaurant;
  // The count must match the chosen array: two room areas, three restaurant areas.
  int n = timeEd ? 2 : 3;
  db.areas.setEmpty();
  db.tables.setEmpty();
  for (int i = 0; i < n; i++) {
    Area a;
    a.id = db.newID();
    a.name = plan[i].name;
    a.sort = i;
    a.slots.setEmpty();
    if (timeEd) {
      a.timed = true;
      // Area i links to the i-th sample rate. An area past the end of the samples gets no rate.
      if (static_cast<size_t>(i) < samples.size()) a.rate = samples[static_cast<size_t>(i)].id;
    }
    db.areas.push_back(a);
    for (int k = 1; k <= plan[i].tables; k++) {
      Table t;
      t.id = db.newID();
      t.areaId = a.id;
      // A prefix plus a one-based number, e.g. "SV " and 3 give "SV 3".
      t.name = std::string(plan[i].prefix) + std::to_string(k);
      t.seats = 4;
      db.tables.push_back(t);
    }
  }
}

void seedMenu(DB& db) {
  struct Cat {
    const char* name;
    const char* station;
  };
  static const Cat cats[] = {{"Món chính", "bep"}, {"Món khai vị", "bep"}, {"Đồ uống", "bar"}};
  db.categories.setEmpty();
  // Station ids "bep" and "bar" match the two kitchens that `seed` sets up, and the loop index
  // becomes the sort order.
  for (int i = 0; i < 3; i++) db.categories.push_back(sampleCategory(db, cats[i].name, {cats[i].station}, i));
  struct Ing {
    const char* name;
    const char* unit;
    double stock, minStock;
    int64_t cost;
  };
  static const Ing ings[] = {{"Thịt bò", "kg", 10, 2, 250000}, {"Gạo", "kg", 50, 10, 20000}, {"Coca lon", "lon", 48, 12, 8000}};
  db.ingredients.setEmpty();
  for (const auto& g : ings) {
    Ingredient x;
    x.id = db.newID();
    x.name = g.name;
    x.unit = g.unit;
    x.stock = g.stock;
    x.minStock = g.minStock;
    x.cost = g.cost;
    db.ingredients.push_back(x);
  }
  struct Item {
    const char* code;
    const char* name;
    int cat;
    int64_t price;
    const char* unit;
    std::vector<std::pair<int, double>> recipe;  // ingredient index, quantity
    std::vector<std::pair<const char*, int64_t>> sizes;
  };
  // `cat` indexes `cats` and recipe entries index `ings`, so reordering either table silently
  // moves items to other categories or ingredients. For example, "Cơm chiên bò" uses 0.1 of "Thịt
  // bò" and 0.15 of "Gạo".
  static const Item items[] = {
      {"BL", "Bò lúc lắc", 0, 145000, "đĩa", {{0, 0.2}}, {}},
      {"CBR", "Cơm chiên bò", 0, 75000, "đĩa", {{0, 0.1}, {1, 0.15}}, {}},
      {"LT", "Lẩu thái", 0, 250000, "nồi", {}, {}},
      {"GC", "Gỏi cuốn", 1, 45000, "phần", {}, {}},
      {"KK", "Khoai tây chiên", 1, 40000, "phần", {}, {}},
      {"CC", "Coca Cola", 2, 20000, "lon", {{2, 1}}, {}},
      {"TD", "Trà đá", 2, 5000, "ly", {}, {}},
      {"CF", "Cà phê sữa", 2, 25000, "ly", {}, {{"M", 25000}, {"L", 30000}, {"XL", 35000}}},
      {"TS", "Trà sữa trân châu", 2, 15000, "ly", {}, {{"M", 15000}, {"L", 20000}, {"XL", 25000}}},
  };
  db.items.setEmpty();
  for (const auto& it : items) {
    MenuItem m = sampleItem(db, it.code, it.name, db.categories[static_cast<size_t>(it.cat)].id, it.price, it.unit);
    for (const auto& [ing, qty] : it.recipe) m.recipe.push_back({db.ingredients[static_cast<size_t>(ing)].id, qty});
    for (const auto& [name, price] : it.sizes) m.sizes.push_back({name, price});
    db.items.push_back(m);
  }
}

// A null list stays distinct from an empty one elsewhere, so this only turns null into empty and
// leaves any stored elements alone.
template <class T>
void emptyIfNull(List<T>& l) {
  if (l.isNull()) l.setEmpty();
}

List<std::string> texts(std::vector<std::string> v) { return List<std::string>(std::move(v)); }

OptGroup optGroup(const char* id, const char* name, std::vector<std::string> choices, const List<int64_t>& cats) {
  OptGroup g;
  g.id = id;
  g.name = name;
  g.choices = texts(std::move(choices));
  g.cats = cats;
  g.items.setEmpty();
  return g;
}

// Stations of a category or line without a list: from the older single station.
void stationsFromLegacy(List<std::string>& stations, std::string& station, const List<Kitchen>& kitchens) {
  if (stations.isNull()) {
    if (station == "none") stations.setEmpty();
    else if (!station.empty()) stations = texts({station});
    else if (!kitchens.empty()) stations = texts({kitchens[0].id});
    else stations.setEmpty();
  }
  // Cleared in every case, even when a list already existed, so the older field is not kept
  // alongside the list.
  station.clear();
}

}  // namespace

Category sampleCategory(DB& db, const std::string& name, std::vector<std::string> stations, int64_t sort) {
  Category c;
  c.id = db.newID();
  c.name = name;
  c.stations = List<std::string>(std::move(stations));
  c.sort = sort;
  return c;
}

MenuItem sampleItem(DB& db, const std::string& code, const std::string& name, int64_t catId, int64_t price,
                    const std::string& unit) {
  MenuItem m;
  m.id = db.newID();
  m.code = code;
  m.name = name;
  m.catId = catId;
  m.price = price;
  m.unit = unit;
  m.active = true;
  m.recipe.setEmpty();
  return m;
}

// In the spa edition the service may supply the whole data. If it returns nothing, the general
// seed below is used.
DB seed(App& app) {
  if (app.ed.isSpa()) {
    if (auto spa = app.svc.seedSpa(app)) return std::move(*spa);
  }
  DB db;
  Settings& s = db.settings;
  s.shopName = "TÊN QUÁN CỦA BẠN";
  s.address = "Địa chỉ cửa hàng";
  s.phone = "0900 000 000";
  s.footer = "Cảm ơn quý khách - Hẹn gặp lại!";
  s.paper = 80;
  s.autoPrintKitchen = true;
  s.printOnPay = true;
  s.billPrinter = browserPrinter();
  s.kitchens = List<Kitchen>(std::vector<Kitchen>{browserKitchen("bep", "Bếp"), browserKitchen("bar", "Bar")});
  // The administrator takes the first id, before any area, table or menu id.
  db.users = List<User>(std::vector<User>{adminAccount(app, db.newID())});
  seedFloor(app, db);
  seedMenu(db);
  if (app.ed.isTime()) app.svc.seedKaraokeMenu(app, db);
  return db;
}

// Steps are numbered in the trailing comments. Later steps depend on earlier ones, e.g. 3 on 1, 12
// and 13 on 8, and 33 on the id counter being raised.
void normalize(App& app, DB& db) {
  Settings& s = db.settings;
  auto known = [](const std::string& c) { return std::find(kLangCodes.begin(), kLangCodes.end(), c) != kLangCodes.end(); };
  if (!known(s.lang)) s.lang = "vi";                                    // 1
  emptyIfNull(s.langs);                                                 // 2
  if (s.billLangs.empty()) s.billLangs = texts({s.lang});               // 3
  if (s.optGroups.isNull()) {                                           // 4
    // Only categories whose lowered name contains "uống" get the sugar and ice groups.
    List<int64_t> drinks = List<int64_t>::none();
    for (const auto& c : db.categories)
      if (text::contains(text::lower(c.name), "uống")) drinks.push_back(c.id);
    s.optGroups = List<OptGroup>(std::vector<OptGroup>{
        optGroup("duong", "Đường", {"30% đường", "50% đường", "70% đường", "100% đường"}, drinks),
        optGroup("da", "Đá", {"Không đá", "50% đá", "100% đá"}, drinks)});
  }
  if (s.sizeNames.isNull()) s.sizeNames = texts({"M", "L", "XL"});      // 5
  if (s.quickNotes.isNull())                                            // 6
    s.quickNotes = texts({"Ít cay", "Không cay", "Cay nhiều", "Không hành", "Ít đá", "Không đá", "Ít ngọt", "Mang về",
                          "Làm nhanh"});
  // A keep of zero is read as no backup settings at all, and the whole config is replaced with
  // these defaults.
  if (s.backup.keep == 0) {                                             // 7
    BackupCfg b;
    b.hour = 21;
    b.keep = 30;
    b.media = true;
    b.smtpHost = kDefaultSmtpHost;
    b.smtpPort = 587;
    b.zaloRemind = true;
    s.backup = b;
  }
  if (s.kitchens.isNull()) {                                            // 8
    // Only a file without the older printer map gets browser printers for everything; a map
    // kept empty keeps the bill printer the file has.
    std::map<std::string, PrinterCfg> old =
        s.printers ? *s.printers
                   : std::map<std::string, PrinterCfg>{
                         {"bill", browserPrinter()}, {"bep", browserPrinter()}, {"bar", browserPrinter()}};
    s.kitchens.setEmpty();
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"bep", "Bếp"}, {"bar", "Bar"}}) {
      Kitchen k;
      k.id = id;
      k.name = name;
      auto it = old.find(id);
      if (it != old.end()) {
        k.mode = it->second.mode;
        k.ip = it->second.ip;
        k.port = it->second.port;
      } else {
        k.mode = "browser";
        k.port = 9100;
      }
      s.kitchens.push_back(k);
    }
    // The bill printer is taken from the old map only here, on the load that first builds the
    // kitchens.
    if (auto it = old.find("bill"); it != old.end()) s.billPrinter = it->second;
  }
  // Dropped on every load, after step 8 has read it, so it is never written back.
  s.printers.reset();                                                   // 9
  app.svc.spaNormalize(app, db);                                        // 10
  app.svc.payNormalize(app, db);
  if (s.billPrinter.mode.empty()) s.billPrinter = browserPrinter();    // 11
  // The fallback to the first kitchen relies on step 8 having filled the kitchens.
  for (auto& c : db.categories) stationsFromLegacy(c.stations, c.station, s.kitchens);  // 12
  for (auto& o : db.orders)                                                             // 13
    for (auto& l : o.lines) stationsFromLegacy(l.stations, l.station, s.kitchens);
  if (db.roles.isNull()) db.roles = defaultRoles(app.ed);              // 14
  emptyIfNull(db.devices);                                              // 15
  emptyIfNull(s.displayImages);                                         // 16
  if (s.displayInterval < 1) s.displayInterval = 6;                     // 17
  if (s.vatMode.empty()) {                                              // 18
    s.vatMode = "add";
    // `vatOn` is taken from the stored percent before the default applies, so a file with 0% ends
    // with VAT off at 8%.
    s.vatOn = s.vatPercent > 0;
    if (s.vatPercent == 0) s.vatPercent = 8;
  }
  if (s.timeFormat.empty()) {                                           // 19
    s.timeFormat = "auto";
    s.showItemImages = true;
  }
  if (s.invoiceDigits == 0) {                                           // 20
    s.invoicePrefix = "HD";
    s.invoiceDigits = 6;
    s.invoiceReset = "none";
    s.invoiceStart = 1;
  }
  for (auto& it : db.items) emptyIfNull(it.slots);                     // 21
  for (auto& r : db.roles) {                                            // 22
    emptyIfNull(r.perms);
    // Any role with id "admin" is marked system, even one the file says is not.
    if (r.id == "admin") r.system = true;
  }
  auto hasRole = [&](const char* id) {
    return std::any_of(db.roles.begin(), db.roles.end(), [&](const Role& r) { return r.id == id; });
  };
  if (app.ed.isSpa()) {                                                 // 23
    s.kdsInit = true;
  } else if (!s.kdsInit) {
    s.kdsInit = true;
    if (!hasRole("kitchen")) {
      Role k;
      k.id = "kitchen";
      k.name = "Bếp / Bar";
      k.perms = texts({"kitchen.view"});
      db.roles.push_back(k);
    }
  }
  if (!hasRole("admin")) {                                              // 24
    Role a;
    a.id = "admin";
    a.name = "Quản trị";
    a.perms.setEmpty();
    a.system = true;
    // Inserted at the front so the admin role is listed first.
    db.roles.insert(db.roles.begin(), a);
  }
  for (auto& a : db.areas) emptyIfNull(a.decor);                        // 25
  for (auto& a : db.areas) {                                            // 26
    // A legacy timed item is copied only when it still exists and the area is not already timed.
    // The id is cleared either way, so this runs at most once per area.
    if (a.timedItemId > 0) {
      const MenuItem* it = db.findItem(a.timedItemId);
      if (it && !a.timed) {
        a.timed = true;
        a.timedName = it->name;
        a.timedPrice = it->price;
        a.blockMin = it->blockMin;
        a.minMin = it->minMin;
        a.slots = it->slots;
      }
    }
    a.timedItemId = 0;
    emptyIfNull(a.slots);
  }
  for (auto& t : db.tables) {                                           // 27
    if (t.shape.empty()) t.shape = "square";
    // A positive id that finds its item sets mode 1 with that price, a positive id with no item
    // changes nothing, and a negative id sets mode -1.
    if (t.timedItemId > 0) {
      if (const MenuItem* it = db.findItem(t.timedItemId)) {
        t.timedMode = 1;
        t.timedPrice = it->price;
      }
    } else if (t.timedItemId < 0) {
      t.timedMode = -1;
    }
    t.timedItemId = 0;
  }
  // Outside the time edition the model is always "fnb". Inside it, anything other than "karaoke"
  // or "bida" becomes "karaoke".
  if (!app.ed.isTime()) s.model = "fnb";                                // 28
  else if (s.model != "karaoke" && s.model != "bida") s.model = "karaoke";
  app.svc.normalizeTime(app, db);                                       // 29
  emptyIfNull(db.users);                                                // 30
  emptyIfNull(db.areas);
  emptyIfNull(db.tables);
  emptyIfNull(db.categories);
  emptyIfNull(db.items);
  emptyIfNull(db.ingredients);
  emptyIfNull(db.orders);
  emptyIfNull(db.invoices);
  emptyIfNull(db.stockMoves);
  emptyIfNull(db.cancelLogs);
  emptyIfNull(db.printJobs);
  if (s.paper != 58 && s.paper != 80) s.paper = 80;                     // 31
  for (auto& it : db.items) emptyIfNull(it.recipe);                     // 32
  for (auto& o : db.orders) emptyIfNull(o.lines);
  // Counters and numbers of a file written by hand or by an older program, before the
  // administrator below takes an id.
  boundStoredNumbers(db);
  // Must come before the administrator below and before invoice numbers are normalized, so no new
  // id can repeat one already in the file.
  raiseNextId(db);
  app.svc.normalizeInvoiceNo(app, db);
  // Runs after step 15, so the device list is never null here.
  boundDevices(db);
  // Takes the id just past the raised counter, e.g. a file whose largest id is 9 gets an
  // administrator with id 10.
  if (db.users.empty()) db.users.push_back(adminAccount(app, db.newID()));  // 33
}

// Names are trimmed and cut to 20 characters before the case-insensitive duplicate check, so "m"
// after "M " is dropped. Negative prices and any size past the tenth are skipped, and if nothing
// is left the result is nullopt.
std::optional<List<ItemSize>> cleanSizes(const List<ItemSize>& sizes) {
  List<ItemSize> out = List<ItemSize>::none();
  std::vector<std::string> seen;
  for (const auto& sz : sizes) {
    std::string name = text::trim(sz.name);
    if (text::charCount(name) > 20) name = text::cutChars(name, 20);
    std::string low = text::lower(name);
    if (name.empty() || sz.price < 0 || out.size() >= 10 ||
        std::find(seen.begin(), seen.end(), low) != seen.end())
      continue;
    seen.push_back(low);
    out.push_back({name, sz.price});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Keeps known codes in their first order without repeats, and stops at `max`. With a max of 0 the
// result is an empty list built from `none()`.
List<std::string> cleanLangs(const List<std::string>& langs, size_t max) {
  List<std::string> out = List<std::string>::none();
  for (const auto& l : langs) {
    if (out.size() >= max) break;
    if (std::find(kLangCodes.begin(), kLangCodes.end(), l) == kLangCodes.end()) continue;
    if (std::find(out.begin(), out.end(), l) != out.end()) continue;
    out.push_back(l);
  }
  return out;
}

// Vietnamese is the base name, so "vi" entries and unknown codes are dropped, as are values that
// are blank after trimming. If nothing is left the result is nullopt.
std::optional<std::map<std::string, std::string>> cleanNames(const std::map<std::string, std::string>& names) {
  std::map<std::string, std::string> out;
  for (const auto& [code, value] : names) {
    if (code == "vi" || std::find(kLangCodes.begin(), kLangCodes.end(), code) == kLangCodes.end()) continue;
    std::string v = text::trim(value);
    if (!v.empty()) out[code] = v;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace brovi
