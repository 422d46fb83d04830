// The journal beside the shop's file: see journal.h for what lies on disk and when.
//
// Locks, in the order they are taken: `rewriteMu` (one rewrite at a time), the data lock,
// `fileMu` (writing or replacing "dulieu.json"), then `qmu` (the queue of records) and `jmu`
// (the journal file), never together. The writer thread takes only `qmu` and `jmu`, so a
// rewrite or a replacement may wait for it while holding the locks before them.
#include "core/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/app.h"
#include "core/fsutil.h"
#include "core/journal_diff.h"
#include "core/state.h"

namespace fs = std::filesystem;

namespace brovi {

// ---------- the hash ----------

namespace {
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ULL, kP2 = 0xC2B2AE3D27D4EB4FULL, kP3 = 0x165667B19E3779F9ULL,
                   kP4 = 0x85EBCA77C2B2AE63ULL, kP5 = 0x27D4EB2F165667C5ULL;
// Rotates left by r bits; r must lie in 1..63, since r = 0 would shift by 64, and every call here
// passes a constant in that range.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// One mixing round: scale the word, add it to the accumulator, rotate and scale again. done()
// calls it with a zero accumulator to scramble a lone lane or word.
inline uint64_t mixIn(uint64_t acc, uint64_t w) { return rotl(acc + w * kP2, 31) * kP1; }
// memcpy reads an unaligned word without breaking aliasing rules; the word is taken in host byte
// order, so hash values and the frames that hold them depend on the machine's endianness.
inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

// Four lanes start from different seeds; 0 - kP1 wraps modulo 2^64.
Hash64::Hash64() : v_{kP1 + kP2, kP2, 0, 0 - kP1} {}

// Consumes one 32-byte block, eight bytes into each lane.
void Hash64::block(const unsigned char* p) {
  for (int i = 0; i < 4; i++) v_[i] = mixIn(v_[i], load64(p + 8 * i));
}

// Streams bytes: a partly filled buf_ is topped up first and mixed once it is full, whole blocks
// are then mixed straight from the input, and the rest waits in buf_. Splitting the same bytes
// over several calls therefore gives the same hash as one call.
void Hash64::add(const void* data, size_t n) {
  auto* p = static_cast<const unsigned char*>(data);
  // The total length is folded in by done(), not per block.
  total_ += n;
  if (bufLen_) {
    size_t take = std::min(n, sizeof buf_ - bufLen_);
    std::memcpy(buf_ + bufLen_, p, take);
    bufLen_ += take;
    p += take;
    n -= take;
    // The new bytes did not fill the buffer, so n is zero here and nothing is left to do.
    if (bufLen_ < sizeof buf_) return;
    block(buf_);
    bufLen_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) block(p);
  if (n) {
    std::memcpy(buf_, p, n);
    bufLen_ = n;
  }
}

// Leaves the state untouched, so more add() calls may follow and a later done() covers everything
// added so far. The lanes are folded even when fewer than 32 bytes came in, so an empty input
// hashes the seeds and a zero length.
uint64_t Hash64::done() const {
  uint64_t h = rotl(v_[0], 1) + rotl(v_[1], 7) + rotl(v_[2], 12) + rotl(v_[3], 18);
  for (uint64_t v : v_) h = (h ^ mixIn(0, v)) * kP1 + kP4;
  h += total_;
  const unsigned char* p = buf_;
  size_t n = bufLen_;
  // Buffered tail bytes go in eight at a time, then singly, before the final shifts and
  // multiplications spread every bit over the result.
  for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ mixIn(0, load64(p)), 27) * kP1 + kP4;
  for (; n; p++, n--) h = rotl(h ^ (*p * kP5), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

uint64_t hash64(std::string_view s) {
  Hash64 h;
  h.add(s);
  return h.done();
}

// ---------- raw record ids ----------

namespace journal {
namespace {
// Skips the four JSON whitespace characters from i and gives the first other index, or the size.
size_t skipBlank(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) i++;
  return i;
}
// i is at an opening quote; a backslash skips the character after it, so an escaped quote does not
// end the string. Gives the index just past the closing quote, or npos when the string never
// closes.
size_t skipString(std::string_view t, size_t i) {
  for (i++; i < t.size(); i++) {
    if (t[i] == '\\') i++;
    else if (t[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}
// i must be inside t. Objects and arrays end where the bracket depth returns to zero, with strings
// skipped so brackets inside them do not count; the bracket kinds are not matched against each
// other. Other values run up to the next comma, closing bracket, space or newline.
size_t skipValue(std::string_view t, size_t i) {
  if (t[i] == '"') return skipString(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      if (c == '"') {
        i = skipString(t, i);
        if (i == std::string_view::npos) return i;
        continue;
      }
      if (c == '{' || c == '[') depth++;
      else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      i++;
    }
    return std::string_view::npos;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\n') i++;
  return i;
}
}  // namespace

// Gives the raw text of the top-level "id" value exactly as written, quotes included: for
// {"name":"x","id":"a1"} it returns "a1" with its quotes, so the string "1" and the number 1
// differ. Gives empty for anything that is not an object, for malformed text before the id, and
// when no id is found.
std::string rawId(std::string_view t) {
  size_t i = skipBlank(t, 0);
  if (i >= t.size() || t[i] != '{') return {};
  i = skipBlank(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    size_t ke = skipString(t, i);
    if (ke == std::string_view::npos) return {};
    // The key is compared as written, between its quotes and without unescaping.
    std::string_view key = t.substr(i + 1, ke - i - 2);
    i = skipBlank(t, ke);
    if (i >= t.size() || t[i] != ':') return {};
    i = skipBlank(t, i + 1);
    if (i >= t.size()) return {};
    size_t ve = skipValue(t, i);
    if (ve == std::string_view::npos) return {};
    if (key == "id") return std::string(t.substr(i, ve - i));
    i = skipBlank(t, ve);
    // Anything but a comma, the closing brace included, ends the scan.
    if (i >= t.size() || t[i] != ',') break;
    i = skipBlank(t, i + 1);
  }
  return {};
}

// Compares rows from index k on (both lists must hold at least k rows). Fails when any id is empty
// or repeated, when kept rows change order, or when a new row comes before a kept one. Example:
// old a,b,c and new a,c',d give del [b] and put [k+1, k+2] (c changed, d new); new d,a fails.
bool diffById(ListChange& c, const ListTrack& tr, size_t k) {
  size_t old = tr.rows.size(), n = c.rows.size();
  // The maps hold views of ids owned by tr.rows and c.rows, so neither may change while they are
  // in use.
  std::unordered_map<std::string_view, size_t> oldAt;
  oldAt.reserve(old - k);
  for (size_t i = k; i < old; i++) {
    const std::string& id = tr.rows[i].id;
    if (id.empty() || !oldAt.emplace(id, i).second) return false;
  }
  std::unordered_set<std::string_view> now;
  now.reserve(n - k);
  for (size_t i = k; i < n; i++) {
    const std::string& id = c.rows[i].id;
    if (id.empty() || !now.insert(id).second) return false;
  }
  List<std::string> del;
  std::vector<size_t> stay;
  for (size_t i = k; i < old; i++) {
    if (now.count(tr.rows[i].id)) stay.push_back(i);
    else del.push_back(tr.rows[i].id);
  }
  std::vector<size_t> put;
  size_t next = 0;
  bool added = false;
  for (size_t i = k; i < n; i++) {
    auto it = oldAt.find(c.rows[i].id);
    if (it == oldAt.end()) {
      added = true;
      put.push_back(i);
      continue;
    }
    // Kept rows must appear in their old order, and new rows only after all of them.
    if (added || next >= stay.size() || stay[next] != it->second) return false;  // the order changed
    next++;
    if (!c.rows[i].fp.same(tr.rows[it->second].fp)) put.push_back(i);
  }
  // c is changed only on success, so a false result leaves it as it came in.
  c.op.byId = true;
  c.op.del = std::move(del);
  c.put = std::move(put);
  return true;
}

}  // namespace journal

// ---------- frames ----------

namespace {

using journal::RecordOps;
using journal::Tracks;

constexpr uint32_t kMagic = 0x314A5242;  // "BRJ1"
// Header: magic 4 bytes, payload length 4, generation 8, check 8.
constexpr size_t kHead = 24;

// The monotonic clock measures the pacing intervals; it is not wall time.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The check covers the header fields as well as the payload, so a changed length or generation
// fails it too.
uint64_t frameCheck(uint32_t len, uint64_t gen, std::string_view payload) {
  Hash64 h;
  h.add(&kMagic, 4);
  h.add(&len, 4);
  h.add(&gen, 8);
  h.add(payload);
  return h.done();
}

std::string frame(uint64_t gen, std::string_view payload) {
  std::string f(kHead, '\0');
  auto len = static_cast<uint32_t>(payload.size());
  uint64_t check = frameCheck(len, gen, payload);
  std::memcpy(&f[0], &kMagic, 4);
  std::memcpy(&f[4], &len, 4);
  std::memcpy(&f[8], &gen, 8);
  std::memcpy(&f[16], &check, 8);
  f.append(payload);
  return f;
}

// at and end are offsets of the frame in the scanned buffer; payload views that buffer, which must
// outlive the frame.
struct Frame {
  uint64_t gen = 0;
  size_t at = 0, end = 0;
  std::string_view payload;
};

// at must not exceed the buffer size. The length is checked against the bytes left before the
// payload is taken, and the frame is accepted only when magic, length and check all agree.
bool frameAt(std::string_view buf, size_t at, Frame& f) {
  if (buf.size() - at < kHead) return false;
  uint32_t magic, len;
  uint64_t gen, check;
  std::memcpy(&magic, buf.data() + at, 4);
  std::memcpy(&len, buf.data() + at + 4, 4);
  std::memcpy(&gen, buf.data() + at + 8, 8);
  std::memcpy(&check, buf.data() + at + 16, 8);
  if (magic != kMagic || len > buf.size() - at - kHead) return false;
  std::string_view payload = buf.substr(at + kHead, len);
  if (frameCheck(len, gen, payload) != check) return false;
  f = {gen, at, at + kHead + len, payload};
  return true;
}

enum class ScanEnd { Whole, Torn, Damaged };

// Reads the sound frames from the start; a bad frame with a sound one somewhere after it is
// damage, one without is the torn end of an append.
ScanEnd scanFrames(std::string_view buf, std::vector<Frame>& out, size_t& good) {
  // Example: two sound frames followed by ten stray bytes and no later magic give Torn, with good
  // at the end of the second frame.
  size_t at = 0;
  Frame f;
  while (at < buf.size() && frameAt(buf, at, f)) {
    out.push_back(f);
    at = f.end;
  }
  // good is the end of the last sound frame in the unbroken run from the start.
  good = at;
  if (at == buf.size()) return ScanEnd::Whole;
  std::string_view magic(reinterpret_cast<const char*>(&kMagic), 4);
  // Any sound frame after the first bad one means bytes in the middle went bad, not that an append
  // was cut short.
  for (size_t p = buf.find(magic, at + 1); p != std::string_view::npos; p = buf.find(magic, p + 1))
    if (frameAt(buf, p, f)) return ScanEnd::Damaged;
  return ScanEnd::Torn;
}

// The marker's body: the size and hash of the data file it stands for, described to the json layer
// through fields().
struct MarkerBody {
  int64_t size = 0;
  std::string hash;
  static constexpr auto fields() { return std::tuple{F("size", &MarkerBody::size), F("hash", &MarkerBody::hash)}; }
};

std::string hexOf(uint64_t v) {
  char b[17];
  // Sixteen lowercase hex digits, zero padded.
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// Marker payloads start with 'M', records with 'R' (see openJournal); the rest is compact JSON.
std::string markerPayload(uint64_t size, uint64_t hash) {
  MarkerBody m{static_cast<int64_t>(size), hexOf(hash)};
  return "M" + json::encodeCompact(m);
}

// The leading 'M' is skipped; the caller has checked that it is there. A body that does not decode
// never matches.
bool markerMatches(std::string_view payload, uint64_t size, uint64_t hash) {
  MarkerBody m;
  try {
    json::decode(payload.substr(1), m);
  } catch (const json::DecodeError&) {
    return false;
  }
  return static_cast<uint64_t>(m.size) == size && m.hash == hexOf(hash);
}

// Hashes out with each ref's text inserted at its offset, without building the whole text; refs
// must be in increasing order of offset. Because Hash64 streams, this equals the hash of the
// joined text.
uint64_t hashPieces(const json::Pieces& p) {
  Hash64 h;
  size_t at = 0;
  for (const auto& r : p.refs) {
    h.add(p.out.data() + at, r.at - at);
    h.add(r.text);
    at = r.at;
  }
  h.add(p.out.data() + at, p.out.size() - at);
  return h.done();
}

// pwrite keeps the descriptor's file offset unchanged; short writes continue from where they
// stopped, and EINTR is retried.
bool writeAllAt(int fd, std::string_view data, uint64_t off, std::string& err) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces a file by `data` through its temporary name: written, synced, renamed, folder synced.
bool replaceFile(const fs::path& p, std::string_view data, std::string& err) {
  fs::path tmp = p;
  tmp += ".tmp";
  std::error_code ec;
  if (!writeFileSynced(tmp, data, &err)) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, p, ec);
  if (ec) {
    err = ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  syncFolder(p.parent_path());
  return true;
}

// The day's copy in "SaoLuu", written through a temporary name so that a failed write never
// leaves a truncated copy that blocks the retries of the day. Gives whether the day has its copy.
bool dailyCopy(App& app, const json::Pieces& text, const std::string& today) {
  std::error_code ec;
  fs::path dir = app.dataDir / "SaoLuu";
  fs::create_directories(dir, ec);
  fs::path copy = dir / ("saoluu-" + today + ".json");
  if (fs::exists(copy, ec)) return true;
  fs::path tmp = dir / "saoluu.tmp";
  if (!writePiecesSynced(tmp, text)) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, copy, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("saoluu-", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  // Written as i + 60 < size so that fewer than 60 copies cannot underflow.
  for (size_t i = 0; i + 60 < names.size(); i++) fs::remove(dir / names[i], ec);
  return true;
}

// The journal and sequence of the last record queued by a save on this thread; waitSaved takes
// them and clears them.
thread_local Journal* tWaitJournal = nullptr;
thread_local uint64_t tWaitSeq = 0;

}  // namespace

namespace {
fs::path journalPath(const App& app) { return app.dataDir / "dulieu.journal"; }
}  // namespace

// ---------- the journal ----------

class Journal {
 public:
  // The pacing is copied once, at construction.
  explicit Journal(App& a) : app(a), pace(a.rewritePace) {}
  ~Journal() { stopThreads(); }

  // Both clocks start now, so the quiet and busy intervals count from the start and not from zero.
  void start() {
    lastRewrite = lastSave = nowMs();
    writer = std::thread([this] { writerLoop(); });
    rewriter = std::thread([this] { rewriterLoop(); });
  }

  // The stopping flag makes a second call return at once. The joins happen without qmu, because
  // both threads take it to leave their waits.
  void stopThreads() {
    {
      std::lock_guard<std::mutex> g(qmu);
      if (stopping) return;
      stopping = true;
    }
    qcv.notify_all();
    if (writer.joinable()) writer.join();
    if (rewriter.joinable()) rewriter.join();
    std::lock_guard<std::mutex> g(jmu);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Data lock held.
  bool save() {
    journal::Changes c;
    std::string payload;
    try {
      c = journal::diffDB(app.db, tracks);
      if (c.any) payload = journal::recordPayload(app.db, c);
    } catch (const json::EncodeError& e) {
      app.log->info("Lỗi lưu: {}", e.what());
      return false;
    }
    journal::commit(app.db, tracks, std::move(c));
    // Worked out before qmu is taken, so qmu is held only for the queue's own fields.
    bool copyDue = localDate(app.now()) != app.copyDay;
    std::lock_guard<std::mutex> g(qmu);
    if (copyDue) wantCopy = true;
    if (payload.empty()) return true;
    lastSave = nowMs();
    uint64_t seq = queueLocked(frame(gen, payload));
    lastRecordSeq = seq;
    tWaitJournal = this;
    tWaitSeq = seq;
    return true;
  }

  void waitAttempted(uint64_t seq) {
    std::unique_lock<std::mutex> l(qmu);
    // A sequence above any queued one was never queued (or was dropped with its data), so there is
    // nothing to wait for.
    if (seq > lastSeq) return;
    qcv.wait(l, [&] { return attempted >= seq || stopping; });
  }

  bool dirty() {
    std::lock_guard<std::mutex> g(qmu);
    // True when a record was queued after the last snapshot that reached the file.
    return lastRecordSeq > snapSeq;
  }

  // Writes "dulieu.json" from a snapshot and starts a fresh journal; without the data lock.
  bool rewrite(bool onlyIfDirty) {
    std::lock_guard<std::mutex> rg(rewriteMu);
    json::Pieces pieces;
    uint64_t snap = 0, newGen = 0, ep = 0;
    std::string today;
    bool copy = false;
    {
      std::lock_guard<std::mutex> g(app.mu);
      if (!save()) return false;  // what changed without a save goes first, so the snapshot follows the records
      if (onlyIfDirty && !dirty() && !wantCopyNow()) return true;
      try {
        pieces = encodeDB(app.db);
      } catch (const json::EncodeError& e) {
        app.log->info("Lỗi lưu: {}", e.what());
        return false;
      }
      {
        std::lock_guard<std::mutex> g2(qmu);
        // snap includes the record save() may just have queued; every record up to it is in the
        // pieces.
        snap = lastSeq;
      }
      // Raised under the data lock, so every record queued from here on carries the new generation
      // and loads on top of the new file.
      newGen = ++gen;
      ep = epoch;
      today = localDate(app.now());
      copy = today != app.copyDay;
    }
    bool ok, copied = false;
    {
      std::lock_guard<std::mutex> fg(fileMu);
      if (ep != epoch) return true;  // the data was replaced meanwhile, with a complete file
      ok = writeFile(pieces, snap, newGen, ep);
      if (ok && copy) copied = dailyCopy(app, pieces, today);
    }
    std::lock_guard<std::mutex> g(qmu);
    lastRewrite = nowMs();
    if (ok) snapSeq = std::max(snapSeq, snap);
    // A failed write or a missing copy holds rewrites off for ten seconds.
    if (!ok || (copy && !copied)) retryAt = lastRewrite + 10000;
    if (copied) {
      wantCopy = false;
      pendingCopyDay = today;  // taken into the app under the data lock (`noteCopyDay`)
    }
    return ok;
  }

  // Takes the day of a copy made by a rewrite into the app; data lock held.
  void noteCopyDay() {
    std::lock_guard<std::mutex> g(qmu);
    if (!pendingCopyDay.empty()) app.copyDay = pendingCopyDay;
    pendingCopyDay.clear();
  }

  // Writes the snapshot as the new file of generation `newGen`; `fileMu` held.
  bool writeFile(const json::Pieces& pieces, uint64_t snap, uint64_t newGen, uint64_t ep) {
    fs::path tmp = app.dataFile;
    tmp += ".tmp";
    std::string err;
    std::error_code ec;
    if (!writePiecesSynced(tmp, pieces, &err)) {
      app.log->info("Lỗi lưu: {}", err);
      fs::remove(tmp, ec);
      return false;
    }
    // The journal learns the new file before the file takes its name.
    uint64_t seq;
    {
      std::lock_guard<std::mutex> g(qmu);
      // The marker carries the epoch seen under the data lock, so append drops it if the data was
      // replaced since.
      seq = queueLocked(frame(newGen, markerPayload(pieces.size(), hashPieces(pieces))), ep);
    }
    qcv.notify_all();
    {
      std::unique_lock<std::mutex> l(qmu);
      // The writer has tried the marker; a failure or a stop leaves synced short, and the old file
      // stays in place.
      qcv.wait(l, [&] { return attempted >= seq || stopping; });
      if (synced < seq) {
        fs::remove(tmp, ec);
        return false;
      }
    }
    fs::rename(tmp, app.dataFile, ec);
    if (ec) {
      app.log->info("Lỗi lưu: {}", ec.message());
      fs::remove(tmp, ec);
      return false;
    }
    syncFolder(app.dataDir);
    compact(snap);
    return true;
  }

  // Starts a fresh journal with the records after `snap` (the new file holds the others).
  void compact(uint64_t snap) {
    std::lock_guard<std::mutex> g(jmu);
    if (broken || fd < 0) return;
    uint64_t from = 0;
    for (const auto& [seq, end] : ends)
      if (seq <= snap) from = end;
    std::string tail(static_cast<size_t>(endOff - from), '\0');
    size_t got = 0;
    while (got < tail.size()) {
      ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the old journal stays; it still loads
      got += static_cast<size_t>(n);
    }
    std::string err;
    if (!replaceFile(journalPath(app), tail, err)) {
      app.log->info("Không làm mới được nhật ký lưu: {}", err);
      return;
    }
    // The rename put a new file under the name; the old descriptor still points at the replaced
    // one.
    reopenLocked();
    endOff = tail.size();
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (const auto& [seq, end] : ends)
      if (seq > snap) kept.push_back({seq, end - from});
    ends = std::move(kept);
    bytes = endOff;
  }

  // Opens the journal file for appends; `jmu` held.
  bool reopenLocked() {
    if (fd >= 0) ::close(fd);
    fd = ::open(journalPath(app).c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0;
  }

  // Starts the journal file afresh with the marker of the file on disk; `jmu` held.
  bool freshLocked(std::string& err) {
    if (!replaceFile(journalPath(app), fresh, err) || !reopenLocked()) {
      if (err.empty()) err = std::strerror(errno);
      broken = true;
      return false;
    }
    broken = false;
    endOff = fresh.size();
    ends.clear();
    bytes = endOff;
    return true;
  }

  // qmu held. Sequences only grow; the default epoch means the records of the current data.
  uint64_t queueLocked(std::string bytesOut, uint64_t ep = UINT64_MAX) {
    uint64_t seq = ++lastSeq;
    queue.push_back({seq, ep == UINT64_MAX ? queueEpoch : ep, std::move(bytesOut)});
    qcv.notify_all();
    return seq;
  }

  bool wantCopyNow() {
    std::lock_guard<std::mutex> g(qmu);
    return wantCopy;
  }

  struct Pending {
    uint64_t seq, epoch;
    std::string bytes;
  };

  // Appends a batch at the journal's sound end and syncs it; false leaves the end where it was.
  bool append(const std::deque<Pending>& batch, std::string& err) {
    std::lock_guard<std::mutex> g(jmu);
    if (broken && !freshLocked(err)) return false;
    std::string all;
    std::vector<std::pair<uint64_t, uint64_t>> added;
    for (const auto& r : batch) {
      if (r.epoch != fileEpoch) continue;  // a record of data replaced since
      all += r.bytes;
      // ends gets the offset where each record stops, used by compact.
      added.push_back({r.seq, endOff + all.size()});
    }
    if (all.empty()) return true;
    if (!writeAllAt(fd, all, endOff, err) || ::fdatasync(fd) != 0) {
      if (err.empty()) err = std::strerror(errno);
      if (::ftruncate(fd, static_cast<off_t>(endOff)) != 0) {
        // the next append writes over the unsynced bytes from the same place
      }
      return false;
    }
    endOff += all.size();
    for (auto& a : added) ends.push_back(a);
    bytes = endOff;
    return true;
  }

  // Takes the whole queue as one batch and appends it without qmu. attempted and synced move to
  // the batch's last sequence; on failure the batch's current-epoch records go back to the front
  // in their old order, and the writer waits a second before trying again.
  void writerLoop() {
    std::unique_lock<std::mutex> l(qmu);
    for (;;) {
      qcv.wait(l, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;  // stopping
      std::deque<Pending> batch;
      batch.swap(queue);
      l.unlock();
      std::string err;
      bool ok = append(batch, err);
      l.lock();
      // The batch is never empty: the queue held something when it was swapped out.
      attempted = std::max(attempted, batch.back().seq);
      if (ok) {
        synced = std::max(synced, batch.back().seq);
        if (failing) app.log->info("Đã lưu lại được vào nhật ký lưu");
        failing = false;
      } else {
        if (!failing) app.log->info("Lỗi lưu: {}", err);
        failing = true;
        // Kept for the next append, in front of what came since.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
          if (it->epoch == queueEpoch) queue.push_front(std::move(*it));
      }
      qcv.notify_all();
      if (!ok) {
        if (stopping) return;
        qcv.wait_for(l, std::chrono::seconds(1), [&] { return stopping; });
      }
    }
  }

  // qmu held. Nothing is due within the retry delay, or with no unsnapshotted record and no copy
  // wanted. Otherwise a wanted copy, quietMs since the last save, busyMs since the last rewrite,
  // or a journal larger than maxJournal makes a rewrite due.
  bool rewriteDue(int64_t now) {
    if (now < retryAt) return false;
    bool pendingRecords = lastRecordSeq > snapSeq;
    if (!pendingRecords && !wantCopy) return false;
    return wantCopy || now - lastSave >= pace.quietMs || now - lastRewrite >= pace.busyMs ||
           bytes.load() > pace.maxJournal;
  }

  void rewriterLoop() {
    std::unique_lock<std::mutex> l(qmu);
    while (!stopping) {
      // Polls four times per quiet interval, kept within 5..250 ms: quietMs 1000 gives 250,
      // quietMs 8 gives 2 and thus 5.
      int64_t step = std::clamp<int64_t>(pace.quietMs / 4, 5, 250);
      qcv.wait_for(l, std::chrono::milliseconds(step));
      if (stopping) return;
      if (!rewriteDue(nowMs())) continue;
      // qmu is released first, since rewrite takes the data lock, which comes before qmu in the
      // lock order.
      l.unlock();
      bool ok = rewrite(true);
      {
        std::lock_guard<std::mutex> g(app.mu);
        noteCopyDay();
      }
      l.lock();
      if (!ok) retryAt = std::max(retryAt, nowMs() + 10000);  // logged once per try, not in a loop
    }
  }

  App& app;
  RewritePace pace;
  // These three fields follow the data lock.
  Tracks tracks;     // what the disk holds; data lock
  uint64_t gen = 1;  // the generation new records follow; data lock
  uint64_t epoch = 0;  // raised by each replacement of the data; data lock and fileMu

  std::mutex rewriteMu, fileMu;

  std::mutex qmu;
  std::condition_variable qcv;
  std::deque<Pending> queue;
  // lastSeq is the last sequence handed out; attempted and synced are the highest the writer has
  // tried and written.
  uint64_t lastSeq = 0, attempted = 0, synced = 0;
  // lastRecordSeq is the last data record (markers aside); snapSeq the last covered by a file on
  // disk.
  uint64_t lastRecordSeq = 0, snapSeq = 0;
  // Raised by each replacement; queued records of an older value are dropped.
  uint64_t queueEpoch = 0;
  int64_t lastSave = 0, lastRewrite = 0, retryAt = 0;
  bool stopping = false, failing = false, wantCopy = false;
  std::string pendingCopyDay;

  std::mutex jmu;
  int fd = -1;
  uint64_t endOff = 0;
  // The epoch whose records append still writes.
  uint64_t fileEpoch = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ends;  // (record, where it ends) since the journal began
  bool broken = false;  // the journal file must be started afresh before the next append
  std::string fresh;    // the marker frame of the file on disk
  // Atomic so rewriteDue can read the journal's size without jmu.
  std::atomic<uint64_t> bytes{0};

  std::thread writer, rewriter;
};

// Defined here because delete needs the complete type.
void JournalDeleter::operator()(Journal* j) const { delete j; }

// ---------- the public functions ----------

void setJournalAside(App& app, const char* why) {
  // Does nothing when there is no journal; the aside name adds ".cu-" and a time stamp.
  std::error_code ec;
  fs::path jp = journalPath(app);
  if (!fs::exists(jp, ec)) return;
  fs::path aside = jp;
  aside += ".cu-" + localFileStamp(app.now());
  fs::rename(jp, aside, ec);
  app.log->info("Nhật ký lưu {} ({}), đã đổi tên thành {}", jp.filename().string(), why, aside.filename().string());
}

namespace {

// Applies one record to `db`; throws json::DecodeError when it cannot be read.
void applyPayload(DB& db, std::string_view payload, const std::shared_ptr<std::string>& buf) {
  size_t nl = payload.find('\n');
  if (nl == std::string_view::npos) throw json::DecodeError("bản ghi thiếu phần dữ liệu");
  RecordOps ops;
  json::decode(payload.substr(1, nl - 1), ops);
  std::string_view body = payload.substr(nl + 1);
  DB patch;
  json::LazySource src{buf, buf->data()};
  json::LazySourceScope scope(&src);
  auto fn = [&](json::Value& v) { json::readValue(v, patch); };
  size_t cap = buf->capacity() - static_cast<size_t>(body.data() - buf->data());
  if (!json::parseDocument(body, fn, false, cap)) throw json::DecodeError("văn bản không phải UTF-8 hợp lệ");
  journal::applyRecord(db, patch, ops);
}

// Diffing against empty tracks and committing makes the tracks describe the whole database as it
// is on disk.
void buildTracks(const DB& db, Tracks& t) {
  t = Tracks{};
  journal::Changes c = journal::diffDB(db, t);
  journal::commit(db, t, std::move(c));
}

}  // namespace

// Gives empty on success, otherwise the message to stop with. Applies records from the last marker
// that matches the file's size and hash, keeps or cuts back the journal, then starts the threads.
std::string openJournal(App& app, DB& db, uint64_t size, uint64_t hash) {
  fs::path jp = journalPath(app);
  std::string text, err;
  ReadResult r = readFileStatus(jp, text, &err);
  if (r == ReadResult::Failed)
    return "Không đọc được nhật ký lưu " + jp.string() + ": " + err + ". Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
  auto buf = std::make_shared<std::string>(std::move(text));
  // The lazy parser needs kParsePadding spare bytes past the text.
  if (buf->capacity() < buf->size() + json::kParsePadding) buf->reserve(buf->size() + json::kParsePadding);
  std::vector<Frame> frames;
  size_t good = 0;
  uint64_t gen = 1;
  int match = -1;
  bool applied = false, torn = false;
  if (r == ReadResult::Ok) {
    ScanEnd end = scanFrames(*buf, frames, good);
    if (end == ScanEnd::Damaged)
      return "Nhật ký lưu " + jp.string() + " bị hỏng ở byte " + std::to_string(good) +
             ", trước những bản ghi còn đọc được. Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
    torn = end == ScanEnd::Torn;
    if (torn)
      app.log->info("Bỏ bản ghi cuối ghi dở của nhật ký lưu ({} byte, lúc tắt máy đột ngột)", buf->size() - good);
    // The last matching marker wins.
    for (size_t i = 0; i < frames.size(); i++)
      if (!frames[i].payload.empty() && frames[i].payload[0] == 'M' && markerMatches(frames[i].payload, size, hash))
        match = static_cast<int>(i);
    if (match < 0) {
      // No marker fits the file: a journal with frames is set aside, and a fresh one is made
      // below.
      if (!frames.empty()) setJournalAside(app, "không khớp với dulieu.json");
    } else {
      uint64_t base = frames[static_cast<size_t>(match)].gen;
      for (const auto& f : frames) {
        gen = std::max(gen, f.gen);
        // Records of a lower generation belong to an older file, which the current file already
        // holds.
        if (f.gen < base || f.payload.empty() || f.payload[0] != 'R') continue;
        try {
          applyPayload(db, f.payload, buf);
        } catch (const json::DecodeError& e) {
          return "Nhật ký lưu " + jp.string() + " có bản ghi không đọc được ở byte " + std::to_string(f.at) + " (" +
                 e.what() + "). Phần mềm dừng lại để không ghi đè dữ liệu cũ.";
        }
        applied = true;
      }
    }
  }
  std::unique_ptr<Journal, JournalDeleter> j(new Journal(app));
  j->gen = gen;
  j->fresh = frame(gen, markerPayload(size, hash));
  try {
    buildTracks(db, j->tracks);
  } catch (const json::EncodeError&) {
    // a part that cannot be encoded is written with the first save that can
  }
  {
    std::lock_guard<std::mutex> g(j->jmu);
    if (match >= 0 && j->reopenLocked()) {
      if (torn && (::ftruncate(j->fd, static_cast<off_t>(good)) != 0 || ::fdatasync(j->fd) != 0))
        app.log->info("Không cắt được bản ghi ghi dở của nhật ký lưu: {}", std::strerror(errno));
      j->endOff = good;
      // Sequence 0 comes at or before any snapshot, so the first compaction drops everything
      // loaded here, which the new file will hold.
      j->ends = {{0, good}};
      j->bytes = good;
    } else if (!j->freshLocked(err)) {
      app.log->info("Lỗi lưu: không tạo được nhật ký lưu: {}", err);
    }
  }
  if (applied) j->lastRecordSeq = 1;  // the file is behind its journal: a rewrite follows
  app.journal = std::move(j);
  // Sequence 1 counts as written; with applied records, lastRecordSeq 1 above snapSeq 0 makes the
  // journal dirty.
  app.journal->lastSeq = app.journal->attempted = app.journal->synced = 1;
  app.journal->start();
  return "";
}

bool journalSave(App& app) {
  if (!app.journal) {
    // A database that was never loaded: its first save writes it whole.
    std::string err = replaceData(app, std::move(app.db));
    if (!err.empty()) app.log->info("Lỗi lưu: {}", err);
    return err.empty();
  }
  return app.journal->save();
}

// Writes the whole file directly, drops queued records of the old data, and starts a fresh journal
// with the new file's marker. A journal is made when there is none and started only after the file
// exists.
std::string replaceData(App& app, DB&& db) {
  json::Pieces pieces;
  try {
    pieces = encodeDB(db);
  } catch (const json::EncodeError& e) {
    return e.what();
  }
  uint64_t size = pieces.size(), hash = hashPieces(pieces);
  Journal* j = app.journal.get();
  std::unique_ptr<Journal, JournalDeleter> made;
  if (!j) {
    made.reset(new Journal(app));
    j = made.get();
  }
  std::string err;
  {
    std::unique_lock<std::mutex> fg(j->fileMu);
    fs::path tmp = app.dataFile;
    tmp += ".tmp";
    std::error_code ec;
    if (!writePiecesSynced(tmp, pieces, &err)) {
      fs::remove(tmp, ec);
      return err;
    }
    fs::rename(tmp, app.dataFile, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return ec.message();
    }
    syncFolder(app.dataDir);
    // Records of the old data that are still queued are dropped: the file replaces them.
    {
      std::lock_guard<std::mutex> g(j->qmu);
      j->queue.clear();
      j->queueEpoch++;
      // Waiters on dropped records are released, and nothing counts as dirty.
      j->attempted = j->synced = j->lastSeq;
      j->snapSeq = j->lastRecordSeq = j->lastSeq;
      j->qcv.notify_all();
    }
    // A rewrite caught between its phases sees the epoch change and drops its snapshot.
    j->epoch++;
    j->gen++;
    std::lock_guard<std::mutex> g(j->jmu);
    j->fileEpoch = j->queueEpoch;
    j->fresh = frame(j->gen, markerPayload(size, hash));
    std::string jerr;
    if (!j->freshLocked(jerr)) app.log->info("Lỗi lưu: không tạo được nhật ký lưu: {}", jerr);
  }
  // journalSave passes app.db itself, so then nothing is moved.
  if (&db != &app.db) app.db = std::move(db);
  try {
    buildTracks(app.db, j->tracks);
  } catch (const json::EncodeError&) {
  }
  std::string today = localDate(app.now());
  if (today != app.copyDay && dailyCopy(app, pieces, today)) app.copyDay = today;
  if (made) {
    app.journal = std::move(made);
    app.journal->start();
  }
  return "";
}

// The caller must not hold the data lock, which rewrite takes.
bool bringFileUpToDate(App& app) {
  Journal* j = app.journal.get();
  if (!j) return true;
  if (!j->dirty() && !j->wantCopyNow()) return true;
  bool ok = j->rewrite(true);
  std::lock_guard<std::mutex> g(app.mu);
  j->noteCopyDay();
  return ok;
}

// Waits only for the record of this thread's last save, and only on the same journal; the note is
// cleared, so a second call returns at once.
void waitSaved(App& app) {
  Journal* j = app.journal.get();
  Journal* mine = tWaitJournal;
  uint64_t seq = tWaitSeq;
  tWaitJournal = nullptr;
  tWaitSeq = 0;
  if (j && mine == j && seq) j->waitAttempted(seq);
}

void forgetSaveWait() {
  tWaitJournal = nullptr;
  tWaitSeq = 0;
}

// Threads stop and the descriptor closes before the journal is freed.
void stopJournal(App& app) {
  if (app.journal) app.journal->stopThreads();
  app.journal.reset();
}

}  // namespace brovi
