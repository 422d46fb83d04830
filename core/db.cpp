#include "core/db.h"

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/state.h"
#include "core/fsutil.h"
#include "core/seed.h"

namespace fs = std::filesystem;

namespace brovi {

Table* DB::findTable(int64_t id) {
  for (auto& t : tables)
    if (t.id == id) return &t;
  return nullptr;
}

std::pair<Order*, int> DB::findOrder(int64_t tableId) {
  for (size_t i = 0; i < orders.size(); i++)
    if (orders[i].tableId == tableId) return {&orders[i], static_cast<int>(i)};
  return {nullptr, -1};
}

MenuItem* DB::findItem(int64_t id) {
  for (auto& it : items)
    if (it.id == id) return &it;
  return nullptr;
}

Ingredient* DB::findIng(int64_t id) {
  for (auto& g : ingredients)
    if (g.id == id) return &g;
  return nullptr;
}

Area* DB::findArea(int64_t id) {
  for (auto& a : areas)
    if (a.id == id) return &a;
  return nullptr;
}

json::Pieces encodeDB(const DB& db) {
  json::Pieces p;
  json::Writer w(p.out, 1);
  w.referencePieces(&p.refs);
  json::writeValue(w, db);
  return p;
}

namespace {
// Reads `text` into `db` with the lazily read records keeping spans of it.
bool decodeKept(std::shared_ptr<std::string> text, DB& db) {
  size_t n = text->size();
  text->resize(n + json::kParsePadding);
  text->resize(n);
  json::LazySource src{text, text->data()};
  json::LazySourceScope scope(&src);
  auto fn = [&](json::Value& v) { json::readValue(v, db); };
  return json::parseDocument(*text, fn, false, text->capacity());
}
}  // namespace

void decodeDB(std::string&& text, DB& db) {
  auto buf = std::make_shared<std::string>(std::move(text));
  if (decodeKept(buf, db)) return;
  db = DB{};
  auto fixed = std::make_shared<std::string>(json::repairText(*buf));
  buf.reset();
  if (!decodeKept(fixed, db)) throw json::DecodeError("văn bản không phải UTF-8 hợp lệ");
}

namespace {

void newShop(App& app, bool firstRun) {
  app.db = seed(app);
  normalize(app, app.db);
  app.db.firstRun = firstRun;
  save(app);
}

// The day's copy in "SaoLuu", written through a temporary name so that a failed write never
// leaves a truncated copy that blocks the retries of the day.
void dailyCopy(App& app, const json::Pieces& text) {
  std::string today = localDate(app.now());
  if (today == app.copyDay) return;
  std::error_code ec;
  fs::path dir = app.dataDir / "SaoLuu";
  fs::create_directories(dir, ec);
  fs::path copy = dir / ("saoluu-" + today + ".json");
  if (fs::exists(copy, ec)) {
    app.copyDay = today;
    return;
  }
  fs::path tmp = dir / "saoluu.tmp";
  if (!writePiecesSynced(tmp, text)) {
    fs::remove(tmp, ec);
    return;
  }
  fs::rename(tmp, copy, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return;
  }
  app.copyDay = today;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("saoluu-", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + 60 < names.size(); i++) fs::remove(dir / names[i], ec);
}

}  // namespace

// A save that fails keeps the version, so the state built before the change must be forgotten:
// the answer to the action shows what memory now holds.
bool save(App& app) {
  json::Pieces text;
  try {
    text = encodeDB(app.db);
  } catch (const json::EncodeError& e) {
    app.log->info("Lỗi lưu: {}", e.what());
    stateChanged(app);
    return false;
  }
  fs::path tmp = app.dataFile;
  tmp += ".tmp";
  std::string err;
  if (!writePiecesSynced(tmp, text, &err)) {
    app.log->info("Lỗi lưu: {}", err);
    stateChanged(app);
    return false;
  }
  std::error_code ec;
  fs::rename(tmp, app.dataFile, ec);
  if (ec) app.log->info("Lỗi lưu: {}", ec.message());
  else syncFolder(app.dataDir);
  app.dataVersion++;
  dailyCopy(app, text);
  return !ec;
}

std::string load(App& app) {
  std::string text, err;
  ReadResult r = readFileStatus(app.dataFile, text, &err);
  if (r == ReadResult::Failed)
    return "Không đọc được file dữ liệu " + app.dataFile.string() + ": " + err +
           ". Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
  if (r == ReadResult::Missing) {
    newShop(app, true);
  } else {
    DB db;
    std::string bad;
    try {
      decodeDB(std::move(text), db);
    } catch (const json::DecodeError& e) {
      bad = e.what();
    }
    if (!bad.empty()) {
      fs::path aside = app.dataFile;
      aside += ".loi-" + localFileStamp(app.now());
      std::error_code ec;
      fs::rename(app.dataFile, aside, ec);
      if (ec)
        return "Dữ liệu bị lỗi (" + bad + ") nhưng không đổi tên được file " + app.dataFile.string() + ": " +
               ec.message() + ". Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
      app.log->info("Dữ liệu bị lỗi, đã đổi tên file cũ và tạo dữ liệu mới: {}", bad);
      newShop(app, false);
    } else {
      app.db = std::move(db);
      normalize(app, app.db);
    }
  }
  app.dbLoaded = true;
  app.svc.startPackageTicker(app);
  return "";
}

}  // namespace brovi
