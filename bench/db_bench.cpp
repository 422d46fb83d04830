// Speed and memory of the shop database file on a large shop: 100,000 paid invoices of five
// lines with their stock moves.
//
//   brovi_bench_db gen DIR        writes DIR/dulieu.json
//   brovi_bench_db load DIR       loads it in this fresh process; prints time and memory
//   brovi_bench_db save DIR       loads, then times saves beside a plain write of the same bytes
//   brovi_bench_db snap DIR       loads, then times the snapshot a rewrite takes under the data lock
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/bench_app.h"
#include "core/app.h"
#include "core/db.h"
#include "core/fsutil.h"
#include "core/hugepages.h"
#include "core/seed.h"
#include "sales/install.h"

namespace fs = std::filesystem;
using namespace brovi;
using brovi::bench::quietApp;

namespace {

// Wall time elapsed since `a` on the steady clock, in seconds as a double, so short saves keep
// their fractions.
double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Scans this process's status file for the first line that starts with `key` (rfind at position 0
// is a prefix test). It returns the number after the key, which the kernel gives in kB. It returns
// 0 when no line matches or the file can't be read.
long statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Word pools the generator draws from at random. Three of the seven notes are empty, so about
// three lines in seven carry no note.
const char* kFamily[] = {"Nguyễn", "Trần", "Lê", "Phạm", "Hoàng", "Vũ", "Đặng", "Bùi"};
const char* kGiven[] = {"Thị Lan", "Văn Hùng", "Minh Châu", "Thu Hà", "Quốc Bảo", "Ngọc Ánh"};
const char* kDish[] = {"Phở bò tái", "Bún chả Hà Nội", "Cơm tấm sườn bì", "Bánh xèo miền Tây", "Gỏi cuốn tôm thịt",
                       "Lẩu thái hải sản", "Cá kho tộ", "Canh chua cá lóc", "Bò lúc lắc", "Gà nướng muối ớt",
                       "Cà phê sữa đá", "Trà đào cam sả", "Sinh tố bơ", "Nước mía", "Bia Sài Gòn", "Trà đá"};
const char* kNote[] = {"", "", "", "Ít cay", "Không hành", "Ít đá", "Mang về"};

// The generator seeds a shop and replaces its stock list and menu. It then appends 100,000 paid
// invoices with a stock move for each recipe ingredient of each line, and writes the whole
// database in one synced write. The fixed seed 42 makes every run produce the same file.
void generate(const fs::path& dir) {
  App app;
  quietApp(app, dir);
  DB& db = app.db;
  db = seed(app);
  normalize(app, db);
  std::mt19937 rng(42);
  // The element count comes from sizeof, so pick works only on true arrays, not on pointers.
  auto pick = [&](auto& arr) { return arr[rng() % (sizeof(arr) / sizeof(arr[0]))]; };
  // A larger menu and stock list.
  db.items.clear();
  db.ingredients.clear();
  for (int i = 0; i < 40; i++) {
    Ingredient g;
    g.id = db.newID();
    g.name = std::string("Nguyên liệu ") + pick(kDish) + " " + std::to_string(i);
    g.unit = i % 2 ? "kg" : "lít";
    g.stock = 1000;
    g.cost = 20000 + i * 1000;
    db.ingredients.push_back(g);
  }
  for (int i = 0; i < 120; i++) {
    MenuItem m;
    m.id = db.newID();
    m.code = "M" + std::to_string(i);
    m.name = std::string(pick(kDish)) + " " + std::to_string(i);
    // Items rotate over the first three categories, so the seed must have at least three.
    m.catId = db.categories[static_cast<size_t>(i % 3)].id;
    m.price = 25000 + (i % 20) * 5000;
    m.unit = "phần";
    m.active = true;
    m.recipe.setEmpty();
    // Three items in five get a recipe, and the odd ones among them get a second ingredient. For
    // example, item 1 uses ingredients 1 and 8, item 2 only ingredient 2, and item 4 none.
    if (i % 5 < 3) {
      m.recipe.push_back({db.ingredients[static_cast<size_t>(i % 40)].id, 0.15});
      if (i % 2) m.recipe.push_back({db.ingredients[static_cast<size_t>((i + 7) % 40)].id, 0.05});
    }
    db.items.push_back(m);
  }
  // Each invoice opens when the previous one was paid and lasts 180 to 479 seconds. At about 330 s
  // each, the 100,000 invoices span roughly a year.
  Time t = fromLocal(2025, 1, 1, 10, 0, 0);
  for (int n = 1; n <= 100000; n++) {
    Invoice inv;
    inv.id = db.newID();
    char no[16];
    std::snprintf(no, sizeof no, "HD%06d", n);
    inv.no = no;
    const Table& tb = db.tables[rng() % db.tables.size()];
    inv.tableName = tb.name;
    inv.areaName = db.findArea(tb.areaId)->name;
    inv.openedAt = t;
    t = t.addSeconds(180 + rng() % 300);
    inv.paidAt = t;
    inv.cashier = std::string(pick(kFamily)) + " " + pick(kGiven);
    inv.guests = 1 + rng() % 6;
    int64_t sub = 0;
    for (int k = 0; k < 5; k++) {
      const MenuItem& m = db.items[rng() % db.items.size()];
      InvoiceLine l;
      l.itemId = m.id;
      l.catId = m.catId;
      l.catName = db.categories[static_cast<size_t>((m.catId - db.categories[0].id) % 3)].name;
      l.name = m.name;
      l.price = m.price;
      l.qty = 1 + rng() % 3;
      l.amount = static_cast<int64_t>(l.price * l.qty);
      l.note = pick(kNote);
      l.cost = 12000;
      sub += l.amount;
      inv.lines.push_back(l);
      // One move per ingredient per line, with the stock going down. For example, 0.15 per portion
      // with a quantity of 3 gives -0.45.
      for (const auto& r : m.recipe) {
        StockMove mv;
        mv.id = db.newID();
        mv.time = inv.paidAt;
        mv.ingId = r.ingId;
        mv.name = db.findIng(r.ingId)->name;
        mv.type = "ban";
        mv.qty = -r.qty * l.qty;
        mv.note = "Bán " + inv.no;
        mv.user = inv.cashier;
        db.stockMoves.push_back(Lazy<StockMove>(mv));
      }
    }
    inv.subtotal = sub;
    // The VAT is 8% rounded half up in integers. A subtotal of 106 gives (848+50)/100 = 8, and 107
    // gives (856+50)/100 = 9.
    int64_t vat = (sub * 8 + 50) / 100;
    inv.vatLines.push_back({8, sub, vat});
    inv.vat = vat;
    inv.total = sub + vat;
    // Every fourth invoice is split into two tenders, and the transfer takes the odd unit: a total
    // of 1001 gives 500 cash and 501 transfer. Invoice 12 is mixed, 3 is transfer and 5 is cash.
    if (n % 4 == 0) {
      inv.method = "mixed";
      inv.pays.push_back({"cash", inv.total / 2, ""});
      inv.pays.push_back({"transfer", inv.total - inv.total / 2, ""});
    } else {
      inv.method = n % 3 ? "cash" : "transfer";
      inv.pays.push_back({inv.method, inv.total, ""});
    }
    inv.received = inv.total;
    db.invoices.push_back(Lazy<Invoice>(std::move(inv)));
  }
  db.firstRun = false;
  // The pieces are joined into one string so the size printed is exactly the size written.
  std::string text = encodeDB(db).joined();
  writeFileSynced(app.dataFile, text);
  std::printf("generated %s: %.1f MB, %zu invoices, %zu stock moves\n", app.dataFile.c_str(), text.size() / 1e6,
              db.invoices.size(), db.stockMoves.size());
}

void loadBench(const fs::path& dir) {
  // The baseline is read before the App exists, so the difference from it is what the loaded shop
  // costs.
  long before = statusKB("VmRSS:");
  App app;
  quietApp(app, dir);
  auto t0 = std::chrono::steady_clock::now();
  std::string err;
  {
    std::lock_guard<std::mutex> g(app.mu);
    err = load(app);
  }
  double dt = seconds(t0);
  if (!err.empty()) {
    std::printf("load failed: %s\n", err.c_str());
    return;
  }
  // VmHWM is the peak resident size, which captures memory used during the load and freed
  // afterwards.
  long rss = statusKB("VmRSS:"), hwm = statusKB("VmHWM:");
  std::printf("load_s %.3f rss_kb %ld peak_kb %ld base_kb %ld invoices %zu\n", dt, rss, hwm, before,
              app.db.invoices.size());
}

// The baseline write: the same bytes with the same sync, without encoding.
double plainWrite(const fs::path& file, const std::string& text) {
  auto t0 = std::chrono::steady_clock::now();
  writeFileSynced(file, text);
  return seconds(t0);
}

// Loads the shop in DIR into `app` (data lock held); false, said, when it cannot.
bool loadShop(App& app, const fs::path& dir) {
  quietApp(app, dir);
  if (auto err = load(app); !err.empty()) {
    std::printf("load failed: %s\n", err.c_str());
    return false;
  }
  return true;
}

// The lock is held for the whole run, as `loadShop` expects. The first save is timed apart from
// the rest. Each later save follows a copy of the last invoice with a fresh id, so the shop must
// hold at least one invoice.
void saveBench(const fs::path& dir) {
  App app;
  std::lock_guard<std::mutex> g(app.mu);
  if (!loadShop(app, dir)) return;
  auto t0 = std::chrono::steady_clock::now();
  save(app);
  double first = seconds(t0);
  // Typical saves: each after one more paid invoice.
  std::vector<double> steady;
  for (int i = 0; i < 5; i++) {
    Invoice inv = *app.db.invoices.back();
    inv.id = app.db.newID();
    app.db.invoices.push_back(Lazy<Invoice>(inv));
    auto t1 = std::chrono::steady_clock::now();
    save(app);
    steady.push_back(seconds(t1));
  }
  std::sort(steady.begin(), steady.end());
  std::string text;
  // The file just saved is read back, so the plain writes use byte for byte what save wrote.
  readWholeFile(app.dataFile, text);
  std::vector<double> plain;
  for (int i = 0; i < 5; i++) plain.push_back(plainWrite(dir / "plain.json", text));
  std::sort(plain.begin(), plain.end());
  fs::remove(dir / "plain.json");
  // Of five sorted timings, index 2 is the median.
  std::printf("save_first_s %.3f save_s %.3f plain_s %.3f bytes %zu\n", first, steady[2], plain[2], text.size());
}

// The snapshot a rewrite takes under the data lock (the file's text as pieces of the kept
// record texts), five times.
void snapBench(const fs::path& dir) {
  // Times `encodeDB` alone, without joining or writing; the median of five is printed.
  App app;
  std::lock_guard<std::mutex> g(app.mu);
  if (!loadShop(app, dir)) return;
  std::vector<double> t;
  for (int i = 0; i < 5; i++) {
    auto t0 = std::chrono::steady_clock::now();
    json::Pieces p = encodeDB(app.db);
    t.push_back(seconds(t0));
  }
  std::sort(t.begin(), t.end());
  std::printf("snap_s %.3f\n", t[2]);
}

}  // namespace

int main(int argc, char** argv) {
  preferHugePages(argv);  // as the program does
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s gen|load|save|snap DIR\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  fs::path dir = argv[2];
  // The folder is created before the mode is checked, so "gen" can write into a new path; an
  // unknown mode still leaves the folder behind and returns 2.
  fs::create_directories(dir);
  if (mode == "gen") generate(dir);
  else if (mode == "load") loadBench(dir);
  else if (mode == "save") saveBench(dir);
  else if (mode == "snap") snapBench(dir);
  else return 2;
  return 0;
}
