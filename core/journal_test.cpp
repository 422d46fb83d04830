/*
 * Tests of the journal: each builds a shop large enough that a whole-file save would stand out,
 * changes it, saves with `saveNow`, and then either measures how much the journal grew or loads
 * the folder again in a `Reopened` app and compares the encoded databases. Several tests edit
 * "dulieu.journal" or "dulieu.json" directly between a stop and a reload to stand for a torn
 * append, damage, a crash after the rename, a file copied in by hand, or a failed rewrite.
 */
#include "core/journal.h"
#include "core/journal_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/app.h"
#include "core/db.h"
#include "core/seed.h"
#include "core/state.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TestApp;
using testkit::writeFile;

// The whole database in file form; reloads are judged by comparing these texts.
std::string dump(const DB& db) { return encodeDB(db).joined(); }

// Where two large documents first differ, "" when they are the same: a whole-text EXPECT_EQ
// would have the test framework compute an edit distance over megabytes.
std::string firstDiff(const std::string& got, const std::string& want) {
  if (got == want) return "";
  // Walks to the first differing byte; when one text is a prefix of the other, `i` stops at the
  // shorter length.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  // Shows from 80 bytes before the difference: a mismatch at byte 30 shows from 0, one at byte
  // 1000 from 920, with 200 bytes of each side.
  size_t from = i < 80 ? 0 : i - 80;
  return "at byte " + std::to_string(i) + ": got ..." + got.substr(from, 200) + "... want ..." + want.substr(from, 200) + "...";
}

// An app that loads the data folder of another (stopped) app, as the next start would.
struct Reopened : TestApp {
  explicit Reopened(const fs::path& dir) : TestApp("") {
    app->dataDir = dir;
    app->dataFile = dir / "dulieu.json";
  }
  std::string tryLoad() {
    // `load` expects the data lock held, as a start would hold it.
    std::lock_guard<std::mutex> g(app->mu);
    return load(*app);
  }
};

Invoice invoice(int64_t id, int64_t total) {
  // Every field but the id, number and total is fixed, so invoices differ only in those.
  Invoice inv;
  inv.id = id;
  inv.no = "HD" + std::to_string(id);
  inv.total = total;
  inv.paidAt = fromLocal(2026, 12, 15, 10, 0, 0);
  inv.cashier = "Trần Thu Hà";
  InvoiceLine l;
  l.name = "Cà phê sữa đá";
  l.qty = 2;
  inv.lines.push_back(l);
  return inv;
}

// Saves under the data lock and waits for the record to be on the disk, as an answer does.
void saveNow(App& app) {
  {
    std::lock_guard<std::mutex> g(app.mu);
    save(app);
  }
  // Outside the lock, since `waitSaved` must be called without the data lock.
  waitSaved(app);
}

// What a reload must give: the data with the repairs a load makes (ids and counters raised
// past the invoices the tests add by hand), saved.
std::string settledDump(App& app) {
  {
    std::lock_guard<std::mutex> g(app.mu);
    // Raises ids and counters as a load would; the following save puts those repairs on the disk
    // too, so the dump taken after it is what a reload must give.
    normalize(app, app.db);
  }
  saveNow(app);
  std::lock_guard<std::mutex> g(app.mu);
  return dump(app.db);
}

// `fs::file_size` throws when "dulieu.journal" is missing.
uintmax_t journalSize(const TestApp& t) { return fs::file_size(t.app->dataDir / "dulieu.journal"); }

struct JournalShop : TestApp {
  JournalShop() : TestApp("") {
    app->rewritePace.quietMs = app->rewritePace.busyMs = 3600000;  // rewrites only when asked
    loadServer();
    std::lock_guard<std::mutex> g(app->mu);
    // 2000 invoices and 50 customers make the file far larger than the 1500-byte bound the first
    // test allows one record.
    for (int i = 0; i < 2000; i++) app->db.invoices.push_back(Lazy<Invoice>(invoice(10000 + i, 1000 * i)));
    for (int i = 0; i < 50; i++)
      app->db.customers.push_back(RawJSON{"{\"id\":" + std::to_string(500 + i) + ",\"name\":\"Khách " + std::to_string(i) + "\"}"});
    // Queues the first record without waiting for it; the tests that need it on disk wait or bring
    // the file up to date.
    save(*app);
  }
};

TEST(Journal, EachSaveWritesOnlyWhatChanged) {
  JournalShop t;
  // Afterwards the journal holds only what later saves add, and `fileSize` is the full file.
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  uintmax_t fileSize = fs::file_size(t.app->dataFile);
  struct Case {
    const char* what;
    std::function<void(DB&)> change;
  };
  std::vector<Case> cases = {
      {"an invoice paid", [](DB& db) { db.invoices.push_back(Lazy<Invoice>(invoice(90001, 55000))); }},
      {"an old invoice voided", [](DB& db) { db.invoices[700].edit().isVoid = true; }},
      {"a customer removed", [](DB& db) { db.customers.erase(db.customers.begin() + 20); }},
      {"a customer renamed", [](DB& db) { db.customers[3].text = "{\"id\":503,\"name\":\"Chị Lan\"}"; }},
      {"the id counter", [](DB& db) { db.nextId += 5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uintmax_t before = journalSize(t);
    {
      std::lock_guard<std::mutex> g(t.app->mu);
      c.change(t.app->db);
    }
    saveNow(*t.app);
    // The record of this one change; the cases cover a tail that grew, a record edited in place,
    // one removed by id, a raw text changed and a short part written whole.
    uintmax_t grew = journalSize(t) - before;
    EXPECT_GT(grew, 0u);
    EXPECT_LT(grew, 1500u) << "of a " << fileSize << "-byte file";
  }
  uintmax_t before = journalSize(t);
  saveNow(*t.app);  // nothing changed: nothing written
  EXPECT_EQ(journalSize(t), before);
}

TEST(Journal, FileAndJournalLoadToWhatWasSaved) {
  JournalShop t;
  std::vector<std::function<void(DB&)>> changes = {
      [](DB& db) { db.invoices.push_back(Lazy<Invoice>(invoice(90001, 55000))); },
      [](DB& db) { db.invoices[5].edit().total = 1; },
      [](DB& db) { db.invoices.erase(db.invoices.begin() + 10); },
      [](DB& db) { db.customers.erase(db.customers.begin()); },
      [](DB& db) { db.customers.push_back(RawJSON{"{\"id\":999,\"name\":\"Mới\"}"}); },
      [](DB& db) { db.customers.push_back(RawJSON{"{\"name\":\"Không mã\"}"}); },  // no id: written as a tail
      [](DB& db) { std::swap(db.customers[0], db.customers[1]); },            // order changed
      [](DB& db) { db.settings.shopName = "Quán Mới"; },
      [](DB& db) { db.tables.pop_back(); },
      [](DB& db) { db.cancelLogs.push_back(Lazy<CancelLog>(CancelLog{})); },
      [](DB& db) { db.bookings.setNull(); },
      [](DB& db) { db.bookings.push_back(RawJSON{"{\"id\":1}"}); },
  };
  for (auto& c : changes) {
    {
      std::lock_guard<std::mutex> g(t.app->mu);
      c(t.app->db);
    }
    saveNow(*t.app);
  }
  std::string want = settledDump(*t.app);
  // The queued records are written before the threads stop, so the folder is complete when it is
  // reopened.
  stopJournal(*t.app);
  {
    Reopened r(t.dir.path());
    ASSERT_EQ(r.tryLoad(), "");
    EXPECT_EQ(firstDiff(dump(r.app->db), want), "");
    ASSERT_TRUE(bringFileUpToDate(*r.app));
    EXPECT_EQ(firstDiff(readFile(r.app->dataFile), want), "");  // the file alone is complete
    EXPECT_LT(journalSize(r), 200u);             // and the journal starts afresh
  }
  // Loads the file that the first reopen rewrote, together with its fresh journal.
  Reopened again(t.dir.path());
  ASSERT_EQ(again.tryLoad(), "");
  EXPECT_EQ(firstDiff(dump(again.app->db), want), "");
}

TEST(Journal, TornLastRecordIsDroppedAndDamageBeforeTheEndStopsTheStart) {
  JournalShop t;
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.shopName = "Một";
  }
  saveNow(*t.app);
  // The journal's length holding the rewrite's start and the first record only; used below as the
  // end of the sound part.
  uintmax_t oneRecord = journalSize(t);
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.shopName = "Hai";
  }
  saveNow(*t.app);
  stopJournal(*t.app);
  fs::path jp = t.dir / "dulieu.journal";
  std::string whole = readFile(jp);

  // Seven bytes off the second record's tail, so the load must keep "Một" and drop "Hai".
  writeFile(jp, whole.substr(0, whole.size() - 7));  // the last append was cut short
  {
    Reopened r(t.dir.path());
    ASSERT_EQ(r.tryLoad(), "");
    EXPECT_EQ(r.app->db.settings.shopName, "Một");
    EXPECT_NE(r.logText().find("Bỏ bản ghi cuối ghi dở"), std::string::npos);
    stopJournal(*r.app);
    EXPECT_EQ(fs::file_size(jp), oneRecord);  // cut back to the sound records
  }

  std::string damaged = whole;
  // Flips a byte three before the first record ends; since a sound record follows, this is damage
  // rather than a torn tail.
  damaged[oneRecord - 3] ^= 0x55;  // inside the first record, with a sound one after it
  writeFile(jp, damaged);
  Reopened r(t.dir.path());
  std::string err = r.tryLoad();
  EXPECT_NE(err.find("bị hỏng"), std::string::npos) << err;
  // The load refused, so the database is not marked loaded and the journal is left untouched for
  // inspection.
  EXPECT_FALSE(r.app->dbLoaded);
  EXPECT_EQ(readFile(jp), damaged);  // kept as it was
}

TEST(Journal, ACrashAfterTheRenameAppliesOnlyTheNewerRecords) {
  JournalShop t;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.invoices.push_back(Lazy<Invoice>(invoice(90001, 1)));
  }
  saveNow(*t.app);
  fs::path jp = t.dir / "dulieu.journal";
  // Holds the record adding invoice 90001 under the old generation, which the rewrite also puts
  // into the file.
  std::string before = readFile(jp);  // records the rewrite puts into the file
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.invoices.push_back(Lazy<Invoice>(invoice(90002, 2)));
  }
  saveNow(*t.app);
  std::string want = settledDump(*t.app);
  stopJournal(*t.app);
  // The old journal was never emptied: its records come first, then the new file's marker.
  writeFile(jp, before + readFile(jp));
  Reopened r(t.dir.path());
  ASSERT_EQ(r.tryLoad(), "");
  // The load must pick the last marker matching the file and skip the older records before it;
  // applying them again would give invoice 90001 twice, counted below.
  EXPECT_EQ(firstDiff(dump(r.app->db), want), "");
  size_t n = 0;
  for (const auto& inv : r.app->db.invoices) n += inv.key().id == 90001;
  EXPECT_EQ(n, 1u);
}

TEST(Journal, AFileCopiedInByHandSetsTheJournalAside) {
  JournalShop t;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.shopName = "Trong nhật ký";
  }
  saveNow(*t.app);
  stopJournal(*t.app);
  // A small document whose size and hash match no marker in the journal.
  writeFile(t.app->dataFile, "{\"settings\": {\"shopName\": \"Sửa tay\"}}");
  Reopened r(t.dir.path());
  ASSERT_EQ(r.tryLoad(), "");
  EXPECT_EQ(r.app->db.settings.shopName, "Sửa tay");
  bool aside = false;
  for (const auto& e : fs::directory_iterator(t.dir.path()))
    aside = aside || e.path().filename().string().rfind("dulieu.journal.cu-", 0) == 0;
  EXPECT_TRUE(aside);
}

TEST(Journal, ReplacingTheDataLeavesNoOldRecordToApply) {
  JournalShop t;
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.shopName = "Cũ";
    // This record of "Cũ" is queued before the replacement; the reload below shows it is not
    // applied to the new file.
    save(*t.app);
    DB fresh;
    fresh.settings.shopName = "Phục hồi";
    ASSERT_EQ(replaceData(*t.app, std::move(fresh)), "");
    EXPECT_EQ(t.app->db.settings.shopName, "Phục hồi");
    t.app->db.settings.address = "12 Lý Thái Tổ";
    save(*t.app);
  }
  waitSaved(*t.app);
  stopJournal(*t.app);
  Reopened r(t.dir.path());
  ASSERT_EQ(r.tryLoad(), "");
  EXPECT_EQ(r.app->db.settings.shopName, "Phục hồi");
  EXPECT_EQ(r.app->db.settings.address, "12 Lý Thái Tổ");
  // The replacement had no invoices, so any old record applied would show here.
  EXPECT_TRUE(r.app->db.invoices.empty());
}

TEST(Journal, AFailedRewriteKeepsTheFileAndTheJournal) {
  JournalShop t;
  ASSERT_TRUE(bringFileUpToDate(*t.app));
  std::string before = readFile(t.app->dataFile);
  // A directory at the temporary name makes writing "dulieu.json.tmp" fail.
  fs::create_directories(t.dir / "dulieu.json.tmp" / "x");  // as a full disk would, the write fails
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.shopName = "Vẫn lưu";
  }
  saveNow(*t.app);
  EXPECT_FALSE(bringFileUpToDate(*t.app));
  EXPECT_NE(t.logText().find("Lỗi lưu: "), std::string::npos);
  EXPECT_EQ(readFile(t.app->dataFile), before);
  stopJournal(*t.app);
  // Clears the blocking directory; the reload reads only the file and the journal, which must
  // still hold "Vẫn lưu".
  fs::remove_all(t.dir / "dulieu.json.tmp");
  Reopened r(t.dir.path());
  ASSERT_EQ(r.tryLoad(), "");
  EXPECT_EQ(r.app->db.settings.shopName, "Vẫn lưu");
}

TEST(Journal, RawIdsAreFoundAtTheTopLevelOnly) {
  // A nested "id" is skipped, and a string id is returned with its quotes.
  EXPECT_EQ(journal::rawId("{\"a\":{\"id\":1},\"id\":\"x,y\"}"), "\"x,y\"");
  // An "id" inside a string value is not a key.
  EXPECT_EQ(journal::rawId("{\"note\":\"\\\"id\\\":3\",\"id\":42}"), "42");
  EXPECT_EQ(journal::rawId("{\"name\":\"no id\"}"), "");
  // Anything that is not an object has no id.
  EXPECT_EQ(journal::rawId("[1,2]"), "");
}

}  // namespace
}  // namespace brovi
