/*
 * Holds the database's lookups, its JSON encoding and decoding, and the start-up load. `load`
 * reads the data file and takes one of three paths. A missing file becomes a new sample shop
 * through `newShop`. A file that `decodeDB` rejects is renamed aside and replaced the same way. A
 * good file is passed with its size and hash to `openJournal` before it takes the place of
 * `app.db`. `decodeDB` keeps the text in a shared buffer so lazily read records can point into it.
 * `save` hands the changes to the journal and moves `dataVersion` on only when that succeeds.
 */
#include "core/db.h"

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/state.h"
#include "core/fsutil.h"
#include "core/journal.h"
#include "core/seed.h"
#include "core/users.h"

namespace fs = std::filesystem;

namespace brovi {

// A linear scan. With duplicate ids the first match wins.
Table* DB::findTable(int64_t id) {
  for (auto& t : tables)
    if (t.id == id) return &t;
  return nullptr;
}

// The index is the order's position in `orders`. The -1 comes paired with null when no order has
// this table id.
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
  // Growing and then shrinking leaves the capacity at least n plus the parser's padding while the
  // size stays n. `capacity()` passed below tells the parser how much room it may read into.
  size_t n = text->size();
  text->resize(n + json::kParsePadding);
  text->resize(n);
  // The scope makes `src` the source that lazily read records take spans from during this parse.
  // The shared pointer keeps the text alive after return.
  json::LazySource src{text, text->data()};
  json::LazySourceScope scope(&src);
  auto fn = [&](json::Value& v) { json::readValue(v, db); };
  return json::parseDocument(*text, fn, false, text->capacity());
}
}  // namespace

void decodeDB(std::string&& text, DB& db) {
  auto buf = std::make_shared<std::string>(std::move(text));
  // The first try uses the text as it came. Only when it fails is the partly filled `db` reset, so
  // the second parse starts empty.
  if (decodeKept(buf, db)) return;
  db = DB{};
  auto fixed = std::make_shared<std::string>(json::repairText(*buf));
  // Once `db` is reset nothing points into the original buffer, so it is released before the
  // repaired copy is parsed.
  buf.reset();
  if (!decodeKept(fixed, db)) throw json::DecodeError("văn bản không phải UTF-8 hợp lệ");
}

namespace {

// A new sample shop replaces whatever data there was, with a file and an empty journal.
std::string newShop(App& app, bool firstRun) {
  DB db = seed(app);
  normalize(app, db);
  db.firstRun = firstRun;
  // Seeded, then given the same repairs a read file gets, then written as the whole data by
  // `replaceData`.
  std::string err = replaceData(app, std::move(db));
  if (!err.empty())
    return "Không ghi được file dữ liệu " + app.dataFile.string() + ": " + err + ". Phần mềm dừng lại.";
  // The version moves on only after the write succeeded.
  app.dataVersion++;
  return "";
}

}  // namespace

// A save that fails keeps the version, so the state built before the change must be forgotten:
// the answer to the action shows what memory now holds.
bool save(App& app) {
  if (!journalSave(app)) {
    stateChanged(app);
    return false;
  }
  app.dataVersion++;
  return true;
}

std::string load(App& app) {
  std::string text, err;
  // Failed stops the start and leaves the file untouched. Missing builds a first-run shop.
  // Anything else is decoded.
  ReadResult r = readFileStatus(app.dataFile, text, &err);
  if (r == ReadResult::Failed)
    return "Không đọc được file dữ liệu " + app.dataFile.string() + ": " + err +
           ". Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
  if (r == ReadResult::Missing) {
    setJournalAside(app, "không còn dulieu.json");
    std::string e = newShop(app, true);
    if (!e.empty()) return e;
  } else {
    // Size and hash are taken before `decodeDB` moves the text away.
    uint64_t size = text.size(), hash = hash64(text);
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
      // Without the rename nothing is written, since a new shop would overwrite the damaged file.
      if (ec)
        return "Dữ liệu bị lỗi (" + bad + ") nhưng không đổi tên được file " + app.dataFile.string() + ": " +
               ec.message() + ". Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
      app.log->info("Dữ liệu bị lỗi, đã đổi tên file cũ và tạo dữ liệu mới: {}", bad);
      setJournalAside(app, "của file dữ liệu bị lỗi");
      // Unlike the missing-file path, the new shop is not marked as a first run.
      std::string e = newShop(app, false);
      if (!e.empty()) return e;
    } else {
      std::string e = openJournal(app, db, size, hash);
      if (!e.empty()) return e;
      app.db = std::move(db);
      normalize(app, app.db);  // repairs reach the disk with the next save
    }
  }
  // Only reached on success; every early return leaves `dbLoaded` false.
  app.dbLoaded = true;
  noteRemoteMode(app, app.db.settings.remote.mode);
  app.svc.startPackageTicker(app);
  return "";
}

}  // namespace brovi
