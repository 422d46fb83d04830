// Saving in proportion to the change: the journal beside the shop's file.
//
// What is on disk, in the data folder:
//   "dulieu.json"     the whole shop in its usual format, complete at every moment (it is only
//                     ever replaced by a rename), but possibly some changes behind;
//   "dulieu.journal"  the changes since that file was written, one framed record per save;
//   "dulieu.json.tmp", "dulieu.journal.tmp"  a rewrite under way (never read).
// The shop's data is the file with the journal's records applied in order. A save (`save`,
// with the data lock held) compares the database with what the disk already holds and queues
// one record of the difference: a whole part for the short parts (settings, the floor, open
// bills), and for a list only its changed records, by id where records have one, else as the
// tail that grew. Untouched records kept as their file text are known untouched without being
// encoded (see `Lazy::changes`). A writer thread appends the queued records and syncs them,
// outside the data lock, all waiting records with one sync; an HTTP answer waits for its own
// record (`waitSaved`), a poll never.
//
// Frames: "BRJ1", payload length (u32), generation (u64), checksum of the three (u64), then the
// payload: 'R' + the record's operations (compact JSON) + "\n" + the changed parts as a
// document shaped like the file, or 'M' + {"size","hash"}: the marker of a file of that
// generation. Records carry the generation of the file they follow.
//
// Rewrites: after a few seconds of quiet, at least once a minute while busy, when the journal
// outgrows its bound, at a day's first copy into "SaoLuu", at a clean stop and whenever
// something wants the file complete (`bringFileUpToDate`). A rewrite takes a snapshot under the
// lock (the file's text as pieces that share the kept record texts, so memory does not double)
// and raises the generation: later records follow the new file. Outside the lock it writes
// "dulieu.json.tmp", syncs it, appends and syncs the new file's marker, renames, syncs the
// folder, and then starts a fresh journal (through its temporary name) with only the records
// after the snapshot. Loading takes the file, finds the last marker that matches it, and applies
// every record of that generation or later: a crash anywhere in this leaves a pair that loads to
// the last synced record, nothing applied twice. A torn last record is dropped; damage before
// a sound record stops the start. A journal that matches no marker belongs to another file
// (one copied in by hand while the program was stopped) and is moved aside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brovi {

struct App;
struct DB;

// A 64-bit hash of bytes given in any number of pieces (the same for any split).
class Hash64 {
 public:
  Hash64();
  void add(const void* data, size_t n);
  void add(std::string_view s) { add(s.data(), s.size()); }
  uint64_t done() const;

 private:
  void block(const unsigned char* p);
  uint64_t v_[4];
  unsigned char buf_[32];
  size_t bufLen_ = 0;
  uint64_t total_ = 0;
};
uint64_t hash64(std::string_view s);

class Journal;
struct JournalDeleter {
  void operator()(Journal* j) const;
};

// Reads the journal that belongs to the file just read (its text had `size` bytes and hash
// `hash`) and applies its records to `db`; starts the journal for the saves that follow.
// Gives a sentence when the journal cannot be read or is damaged before its end (the start
// must stop then). Data lock held.
std::string openJournal(App& app, DB& db, uint64_t size, uint64_t hash);
// Moves a journal that cannot belong to the file being loaded out of the way (kept, never
// deleted). Data lock held.
void setJournalAside(App& app, const char* why);
// Records what changed since the last save and queues it for the disk; false when the data
// could not be encoded (nothing was queued; the changes wait for the next save). Data lock held.
bool journalSave(App& app);
// Replaces the whole data: writes it as the new file and starts an empty journal for it, so no
// record of the old data can be applied to it. The data is taken only once the file is written;
// gives the failure's sentence otherwise. Data lock held.
std::string replaceData(App& app, DB&& db);
// Brings "dulieu.json" up to date with every saved change (a rewrite when the journal holds
// any); false when the rewrite failed (the journal still holds the changes). Call it before
// reading or copying the file, without the data lock.
bool bringFileUpToDate(App& app);
// Waits until the records saved by this thread are on the disk (or their write failed and was
// logged). Without the data lock; the HTTP frame calls it before answering.
void waitSaved(App& app);
// Lets this thread's records be written without waiting for them.
void forgetSaveWait();
// Stops the journal's threads (the records queued are written first). Without the data lock.
void stopJournal(App& app);

// How often rewrites run; tests make them frequent.
struct RewritePace {
  int64_t quietMs = 5000;            // a rewrite after this long without a save
  int64_t busyMs = 60000;            // at least this often while saves go on
  uint64_t maxJournal = 32u << 20;   // a rewrite as soon as the journal is longer
};

}  // namespace brovi
