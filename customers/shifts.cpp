/*
 * Runs cashier shifts: shiftAction dispatches open, close, cash, move, reopen and print, and
 * "/api/shift" and "/api/shifts" show shift state. Live totals come from shiftSum, which scans
 * invoices, cash moves and cancel logs from a day before the shift opened. A close stores those
 * totals on the shift, so later views and the report read the stored figures. A random till key is
 * handed out on open and on move, and only its hash is kept in tillKeys; holding it lets another
 * user on the same till close or view the shift. Actions change app.db, write audit entries, and
 * return the shift's JSON or throw a Refusal; the two handlers take app.mu themselves.
 */
#include "customers/shifts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/app.h"
#include "core/audit.h"
#include "core/bizday.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/perms.h"
#include "core/text.h"
#include "core/users.h"
#include "customers/cash.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

// The bound applies to both the typed count and the amount left in the till. The test's
// 2,000,000,000,000 is refused as invalid data.
constexpr int64_t kMoneyMax = 1000000000000;  // a trillion đồng
// Note counts above this are dropped, not refused. A count of 100,000 thousand-notes simply
// vanishes from the total.
constexpr int64_t kMaxNotes = 99999;

// Records are appended as they happen, so what belongs to a shift lies after the point where
// its opening time is reached. The search starts a day early, so a clock set back by some hours
// while the shift ran loses nothing.
template <class L, class TimeOf>
size_t firstFrom(const L& list, const Time& t, TimeOf timeOf) {
  // The binary search assumes the records dated before `from` form a prefix of the list. It
  // returns the index of the first record at or after `from`, and callers still filter each record
  // by shift.
  const Time from = t.addHours(-24);
  auto it = std::partition_point(list.begin(), list.end(), [&](const auto& r) { return timeOf(r) < from; });
  return static_cast<size_t>(it - list.begin());
}

// Any method other than card, debt, deposit or transfer is added to cash, including unknown names.
void addTender(ShiftSum& r, const std::string& method, int64_t amount) {
  int64_t* to = method == "card"       ? &r.card
                : method == "debt"     ? &r.debt
                : method == "deposit"  ? &r.deposit
                : method == "transfer" ? &r.transfer
                                       : &r.cash;
  *to = satAdd(*to, amount);
}

// An invoice without tenders books its whole total under its method, or under cash when the method
// is empty; 80,000 with "card" adds 80,000 to card. With tenders, only their amounts count, so a
// 30,000 bill paid as 10,000 debt and 20,000 deposit adds exactly those.
void addInvoice(ShiftSum& r, const Invoice& inv) {
  r.count++;
  r.revenue = satAdd(r.revenue, inv.total);
  r.disc = satAdd(r.disc, inv.discount);
  r.promo = satAdd(r.promo, inv.promo);
  if (inv.pays.empty()) return addTender(r, inv.method.empty() ? "cash" : inv.method, inv.total);
  for (const auto& p : inv.pays) addTender(r, p.method, p.amount);
}

void audit(App& app, const User& u, const std::string& content, const Time& now) {
  AuditLog a;
  a.time = now;
  a.user = u.name;
  a.kind = "ca";
  a.content = content;
  writeAudit(app, {a});
}

// Pads to two digits for the audit text. For example, 5 gives "05" and 12 gives "12".
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// ---------- the till key ----------
// The till id is whatever a browser says, and the state lists every device id. So taking over
// another cashier's shift, or reading its figures, from "the same till" needs more than the
// id: the browser that opened the till's latest shift was given a key, and only the hash of
// that key is kept.

std::string keyHash(const std::string& key) { return hashPass("brovi-till", key); }

// An empty till or key never holds. Otherwise the hash of the sent key is compared with the hash
// stored for the till.
bool holdsTill(const App& app, const std::string& till, const std::string& key) {
  if (till.empty() || key.empty()) return false;
  auto it = app.db.tillKeys.find(till);
  return it != app.db.tillKeys.end() && sameHash(it->second, keyHash(key));
}

// A new key for the till, handed to the browser in the action's result.
std::string issueTillKey(App& app, const std::string& till) {
  // This replaces any earlier hash for the till, so a browser still holding the old key no longer
  // holds the till.
  std::string key = newSessionToken();
  app.db.tillKeys[till] = keyHash(key);
  return key;
}

// Splices "tillKey" into the compact object by dropping its closing brace and adding it back
// after. This needs encodeCompact of a Shift to end in "}". An empty key returns the shift JSON
// unchanged.
std::string withKey(const Shift& s, const std::string& key) {
  std::string out = json::encodeCompact(s);
  if (key.empty()) return out;
  out.pop_back();
  out += ",\"tillKey\":";
  json::Writer w(out, 0);
  w.string(key);
  out += "}";
  return out;
}

// ---------- the close ----------

struct CloseData {
  // Counts are read as doubles. readClose keeps only whole values from 1 to kMaxNotes and ignores
  // the rest.
  std::map<std::string, double> denoms;
  int64_t counted = 0;
  int64_t leave = 0;
  std::string note;
  bool print = false;
  static constexpr auto fields() {
    return std::tuple{F("denoms", &CloseData::denoms), F("counted", &CloseData::counted),
                      F("leave", &CloseData::leave), F("note", &CloseData::note), F("print", &CloseData::print)};
  }
};

// What a close is asked to record, read and checked before anything changes.
struct CloseAsk {
  int64_t counted = 0, leave = 0;
  // This is true whenever any denomination key was sent, even if all of them are then dropped. The
  // typed total is then ignored, so {"7":3} alone counts 0.
  bool byNotes = false;
  std::map<std::string, int64_t> denoms;
  std::string note;
  bool print = false;
};

// Every decode failure, including absent data, becomes the same "invalid data" refusal. Nothing is
// changed before this returns.
CloseAsk readClose(const Action& a) {
  CloseData d;
  try {
    if (a.data.empty()) throw json::DecodeError("no data");
    json::decode(a.data.text, d);
  } catch (const json::DecodeError&) {
    throw Refusal("Dữ liệu không hợp lệ");
  }
  // The bound is checked on the typed total even when notes are given.
  if (std::llabs(d.counted) > kMoneyMax || std::llabs(d.leave) > kMoneyMax) throw Refusal("Dữ liệu không hợp lệ");
  CloseAsk c;
  c.leave = d.leave;
  c.note = text::trim(d.note);
  c.print = d.print;
  c.byNotes = !d.denoms.empty();
  if (!c.byNotes) {
    c.counted = d.counted;
  } else {
    for (int64_t v : kDenoms) {
      auto it = d.denoms.find(std::to_string(v));
      if (it == d.denoms.end()) continue;
      const double n = it->second;
      // The negated test also drops NaN. Keys outside kDenoms, such as "7", are never looked at.
      if (!(n >= 1 && n <= kMaxNotes) || n != std::floor(n)) continue;
      c.denoms[it->first] = static_cast<int64_t>(n);
      c.counted += v * static_cast<int64_t>(n);  // at most 10 × 500,000 × 99,999: no overflow
    }
  }
  // A negative count and leaving more than was counted share one message. Both 100 counted with
  // 101 left, and a count of -1, give it.
  if (c.counted < 0 || c.leave < 0 || c.leave > c.counted)
    throw Refusal("Tiền để lại két không được lớn hơn tiền đếm");
  return c;
}

// A warning threshold below 1 falls back to 50,000.
int64_t warnOf(const Settings& s) { return s.shiftWarn < 1 ? 50000 : s.shiftWarn; }

// A repeat matches only when the same user closed with the same count, leave and trimmed note. A
// repeat by total skips the note comparison, since a close by total stored none.
bool sameClose(const Shift& s, const User& u, const CloseAsk& c) {
  return s.closed && s.closedBy == u.name && s.counted == c.counted && s.leave == c.leave && s.note == c.note &&
         (!c.byNotes || s.denoms == c.denoms);
}

void queueShiftTicket(App& app, const Shift& s, const User& u, bool reprint, const Action& a, const Time& now) {
  Ticket t = shiftTicket(app, s, u.name);
  t.reprint = reprint;
  addJobDev(app, billDevice(app, a.device), t, now);
}

// The owner may close, as may a browser on the shift's till that holds its key, or a user with
// "shift.manage".
std::string shiftClose(App& app, User& u, Action& a, const Time& now) {
  Shift* s = findShift(app, a.id);
  if (!s) throw Refusal("Ca không tồn tại hoặc đã chốt");
  const std::string till = tillOf(a.till);
  const bool mayClose = s->userId == u.id || (till == s->till && holdsTill(app, till, a.tillKey)) ||
                        can(app, &u, "shift.manage");
  if (s->closed) {
    // The same close sent again, after an answer that never arrived or a save that failed,
    // gives the close already made; it is not recorded or printed twice.
    if (mayClose && !a.data.empty()) {
      try {
        // A repeat with different figures, or data that fails to read, falls through to the
        // "closed" refusal. The Refusal from readClose is swallowed on purpose.
        if (sameClose(*s, u, readClose(a))) return json::encodeCompact(*s);
      } catch (const Refusal&) {
      }
    }
    throw Refusal("Ca không tồn tại hoặc đã chốt");
  }
  // The permission check comes after the closed check, so an outsider asking about a closed shift
  // sees only "closed".
  if (!mayClose) throw Refusal("Chỉ chốt được ca của mình (hoặc nhận ca trên cùng máy)");
  // All reading and checking happens before the first change below, so any refusal leaves the
  // shift untouched and draws no id.
  const CloseAsk c = readClose(a);
  const ShiftSum sum = shiftSum(app, *s, now);
  const int64_t expected = expectedCash(*s, sum);
  const int64_t diff = satSub(c.counted, expected);
  const int64_t w = warnOf(app.db.settings);
  // The threshold applies both ways. With 1,000,000 expected and a threshold of 50,000, a count of
  // 950,000 (short by 50,000) or 1,050,000 is refused, while 950,001 passes. A non-empty note
  // lifts the check.
  if ((diff >= w || satSub(expected, c.counted) >= w) && c.note.empty()) {
    // A blind cashier is refused without being told the amount.
    if (app.db.settings.shiftBlind && !can(app, &u, "shift.manage"))
      throw Refusal("Tiền đếm lệch nhiều so với sổ sách: đếm lại, hoặc ghi lý do rồi chốt ca");
    throw Refusal("Chênh lệch " + fmtMoneyVN(diff) + " đ: nhập lý do trước khi chốt ca");
  }
  // store(sum) freezes the totals. After this, shiftView, the shift list and shiftTicket read
  // these stored figures instead of recomputing.
  s->store(sum);
  s->closed = true;
  s->closeAt = now;
  s->closedBy = u.name;
  s->counted = c.counted;
  s->leave = c.leave;
  // This cannot overflow: both values are within kMoneyMax and leave never exceeds counted.
  s->handed = c.counted - c.leave;
  s->expected = expected;
  s->diff = diff;
  s->note = c.note;
  // A count by total alone leaves no note count behind, so the report never shows two counts.
  s->denoms = c.denoms;
  audit(app, u,
        "Chốt ca" + (s->userId == u.id ? std::string() : " (chốt hộ " + s->user + ")") + ": phải có " +
            fmtMoneyVN(expected) + ", đếm " + fmtMoneyVN(c.counted) + ", chênh " + fmtMoneyVN(diff) + ", để lại " +
            fmtMoneyVN(c.leave) + ", nộp " + fmtMoneyVN(s->handed),
        now);
  // The ticket is queued only after every field is set, because shiftTicket reads the stored
  // figures.
  if (c.print) queueShiftTicket(app, *s, u, false, a, now);
  return json::encodeCompact(*s);
}

// ---------- open, move, reopen, print ----------

Shift* firstOpenOn(App& app, const std::string& till) {
  // Returns the first open shift on the till in list order, whoever owns it.
  for (auto& s : app.db.shifts)
    if (!s.closed && s.till == till) return &s;
  return nullptr;
}

// The checks run in order: the user's own open shift here is returned, another user's open shift
// here is refused, the user's open shift elsewhere is refused, and only then is a negative opening
// cash refused.
std::string shiftOpen(App& app, User& u, Action& a, const Time& now) {
  const std::string till = tillOf(a.till);
  if (till.empty()) throw Refusal("Thiếu mã máy");
  // A browser already holding the key gets no new one, so its key stays valid. Any other browser
  // gets a fresh key, which invalidates the old one.
  if (Shift* mine = openShiftFor(app, u.id, till))
    return withKey(*mine, holdsTill(app, till, a.tillKey) ? "" : issueTillKey(app, till));
  if (Shift* other = firstOpenOn(app, till))
    throw Refusal("Máy này đang trong ca của " + other->user + ". Bấm \"Nhận ca\" để chốt ca đó trước");
  for (const auto& s : app.db.shifts)
    if (!s.closed && s.userId == u.id)
      throw Refusal("Bạn đang mở ca ở máy \"" + s.tillName + "\". Chốt ca đó trước (hoặc nhờ quản lý chốt hộ)");
  if (a.received < 0) throw Refusal("Tiền đầu ca không hợp lệ");
  Shift s;
  s.id = app.db.newID();
  s.userId = u.id;
  s.user = u.name;
  s.till = till;
  // The note carries the till's display name and falls back to the till id.
  s.tillName = text::trim(a.note);
  if (s.tillName.empty()) s.tillName = till;
  s.openAt = now;
  s.openCash = a.received;
  app.db.shifts.push_back(s);
  audit(app, u, "Mở ca tại " + s.tillName + ", tiền đầu ca " + fmtMoneyVN(s.openCash), now);
  return withKey(s, issueTillKey(app, till));
}

// Moves the user's first open shift from another till onto this one. A shift already on this till
// is skipped, so a repeat move answers "nothing to move". Another user's open shift here refuses
// the move.
std::string shiftMove(App& app, User& u, Action& a, const Time& now) {
  const std::string till = tillOf(a.till);
  if (till.empty()) throw Refusal("Thiếu mã máy");
  if (Shift* other = firstOpenOn(app, till); other && other->userId != u.id)
    throw Refusal("Máy này đang trong ca của " + other->user);
  for (auto& s : app.db.shifts) {
    if (s.closed || s.userId != u.id || s.till == till) continue;
    const std::string from = s.tillName;
    s.till = till;
    // A blank name keeps the old till name.
    if (std::string name = text::trim(a.note); !name.empty()) s.tillName = name;
    audit(app, u, "Chuyển ca từ máy " + from + " sang " + s.tillName, now);
    // The destination till gets a fresh key, so the moving browser holds it.
    return withKey(s, issueTillKey(app, till));
  }
  throw Refusal("Không có ca nào để chuyển");
}

std::string shiftReopen(App& app, User& u, Action& a, const Time& now) {
  if (!can(app, &u, "shift.manage")) {
    // The refusal names the permission by its label, or ends bare when the label is missing.
    auto label = app.permNames.find("shift.manage");
    throw Refusal("Bạn không có quyền: " + (label == app.permNames.end() ? std::string() : label->second));
  }
  Shift* s = findShift(app, a.id);
  if (!s || !s->closed) throw Refusal("Ca chưa chốt");
  // The till must have no open shift, so reopening never leaves two open shifts on one till.
  if (Shift* other = firstOpenOn(app, s->till))
    throw Refusal("Máy này đang có ca của " + other->user + " - chốt ca đó trước");
  // Only the closed flag and the closer are cleared. The stored totals and count stay until the
  // next close overwrites them, while views recompute live totals because the shift is open again.
  s->closed = false;
  s->closedBy.clear();
  // The audit names the shift by its local opening time. For example, the 5th of March at 8:07
  // gives "(05/03 08:07)".
  const LocalParts p = localParts(s->openAt);
  audit(app, u,
        "Mở lại ca của " + s->user + " (" + two(p.day) + "/" + two(p.month) + " " + two(p.hour) + ":" +
            two(p.minute) + ")",
        now);
  return json::encodeCompact(*s);
}

// Queues a reprint of a closed shift's report and returns an empty result.
std::string shiftPrint(App& app, User& u, Action& a, const Time& now) {
  Shift* s = findShift(app, a.id);
  if (!s || !s->closed) throw Refusal("Ca chưa chốt");
  if (s->userId != u.id && !can(app, &u, "shift.manage")) throw Refusal("Không có quyền");
  queueShiftTicket(app, *s, u, true, a, now);
  return "";
}

// ---------- the routes ----------

bool blindFor(const App& app, const User& u) {
  return app.db.settings.shiftBlind && !can(app, &u, "shift.manage");
}

// Keeps the invoice count, cash in and cash out. Every money total, the cash handed over included,
// stays zero.
ShiftSum blinded(const ShiftSum& s) {
  ShiftSum b;
  b.count = s.count;
  b.cashIn = s.cashIn;
  b.cashOut = s.cashOut;
  return b;
}

// Voided moves are included here. shiftSum skips them.
List<CashMove> movesOf(const App& app, const Shift& s) {
  List<CashMove> out = List<CashMove>::none();
  const auto& moves = app.db.cashMoves;
  for (size_t i = firstFrom(moves, s.openAt, [](const CashMove& m) -> const Time& { return m.time; });
       i < moves.size(); i++)
    if (moves[i].shiftId == s.id) out.push_back(moves[i]);
  return out;
}

// The shift, its totals (stored once closed), the expected cash and its cash moves. A blind
// cashier's own open shift shows neither the money totals nor the expected cash.
RawJSON shiftView(const App& app, const User& u, const Shift& s, const Time& now) {
  const ShiftSum sum = s.closed ? s.stored() : shiftSum(app, s, now);
  // Hiding applies only to the viewer's own open shift. Closed shifts and other people's shifts
  // show in full.
  const bool blind = !s.closed && s.userId == u.id && blindFor(app, u);
  Obj o;
  o.set("shift", s).set("sum", blind ? blinded(sum) : sum);
  if (!blind) o.set("expected", expectedCash(s, sum));
  o.set("moves", movesOf(app, s));
  return RawJSON{o.done()};
}

// Builds the shift screen from: the on, warn and blind settings; the user's shift on this till or
// another user's open one there; the user's open shift on another till; the cash the till's last
// close left; an optional shift asked for by id; and the user's last closed shift.
void handleShift(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  if (!u) return fail(res, 401, "Chưa đăng nhập");
  const Time now = app.now();
  const Settings& st = app.db.settings;
  const std::string till = tillOf(req.query("till"));
  // Holding is decided from the "X-Till-Key" header, not from the till named in the query.
  const bool holder = holdsTill(app, till, req.header("X-Till-Key"));
  Obj o;
  o.set("on", !st.shiftOff).set("warn", warnOf(st)).set("blind", st.shiftBlind);
  if (const Shift* mine = openShiftFor(app, u->id, till)) {
    o.set("mine", shiftView(app, *u, *mine, now));
  } else if (const Shift* other = till.empty() ? nullptr : firstOpenOn(app, till)) {
    Obj x;
    x.set("id", other->id).set("user", other->user).set("openAt", other->openAt).set("openCash", other->openCash);
    o.set("other", RawJSON{x.done()});
  }
  const Shift* elsewhere = nullptr;
  for (const auto& s : app.db.shifts)
    if (!s.closed && s.userId == u->id && s.till != till) elsewhere = &s;
  if (elsewhere) o.set("elsewhere", elsewhere->tillName);
  auto [leave, leaveBy] = tillLeave(app, till);
  o.set("leave", leave).set("leaveBy", leaveBy);
  if (req.hasQuery("id")) {
    const std::string id = req.query("id");
    for (const auto& s : app.db.shifts) {
      // The id is compared as text, so a malformed id matches no shift.
      if (std::to_string(s.id) != id) continue;
      // Another cashier's shift on this till only for the browser that holds the till.
      if (s.userId == u->id || (s.till == till && holder) || can(app, u, "shift.manage"))
        o.set("view", shiftView(app, *u, s, now));
      break;
    }
  }
  const Shift* last = nullptr;
  for (const auto& s : app.db.shifts)
    if (s.closed && s.userId == u->id && (!last || last->closeAt < s.closeAt)) last = &s;
  if (last) {
    Obj x;
    x.set("id", last->id).set("closeAt", last->closeAt);
    o.set("last", RawJSON{x.done()});
  }
  writeObj(res, 200, o);
}

void handleShifts(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  // A missing login gets 403 here, not 401.
  if (!u || !(can(app, u, "report.view") || can(app, u, "shift.manage"))) return fail(res, 403, "Không có quyền");
  auto [from, to] = parseRange(app, req);
  const Time now = app.now();
  // Blind mode hides an open shift's money from cashiers, who may hold the report right too.
  const bool blind = blindFor(app, *u);
  List<Shift> out = List<Shift>::none();
  for (const auto& s : app.db.shifts) {
    // The range is half-open on the opening time: from ≤ openAt < to.
    if (s.openAt < from || !(s.openAt < to)) continue;
    out.push_back(s);
    // Closed shifts keep their stored figures. An open one gets live totals stored on its copy in
    // the list, never on the database.
    if (s.closed) continue;
    const ShiftSum sum = shiftSum(app, s, now);
    out.back().store(blind ? blinded(sum) : sum);
    out.back().expected = blind ? 0 : expectedCash(s, sum);
  }
  // A stable sort keeps list order among shifts that opened at the same moment.
  std::stable_sort(out.begin(), out.end(), [](const Shift& a, const Shift& b) { return a.openAt < b.openAt; });
  writeJSON(res, 200, out);
}

}  // namespace

std::string tillOf(const std::string& sent) { return text::trim(sent); }

Shift* openShiftFor(App& app, int64_t userId, const std::string& till) {
  for (auto& s : app.db.shifts)
    if (!s.closed && s.userId == userId && s.till == till) return &s;
  return nullptr;
}

const Shift* openShiftFor(const App& app, int64_t userId, const std::string& till) {
  return openShiftFor(const_cast<App&>(app), userId, till);
}

Shift* findShift(App& app, int64_t id) {
  for (auto& s : app.db.shifts)
    if (s.id == id) return &s;
  return nullptr;
}

// Invoices and cash moves are picked by shift id. Cancels are picked by the shift's user name and
// time, since cancel logs carry no shift.
ShiftSum shiftSum(const App& app, const Shift& s, const Time& now) {
  ShiftSum r;
  const auto& invs = app.db.invoices;
  for (size_t i = firstFrom(invs, s.openAt, [](const Lazy<Invoice>& x) -> const Time& { return x.key().paidAt; });
       i < invs.size(); i++) {
    const auto& k = invs[i].key();
    if (k.shiftId != s.id) continue;
    // A voided invoice adds to the void count and amount only, never to revenue, discount or
    // tenders.
    if (k.isVoid) {
      r.voids++;
      r.voidAmt = satAdd(r.voidAmt, k.total);
      continue;
    }
    addInvoice(r, *invs[i]);
    invs[i].forget();  // the totals keep nothing of the invoices they read
  }
  for (const auto& m : movesOf(app, s)) {
    if (m.isVoid) continue;
    // "in" counts as cash in and "nop" as handed over; every other kind counts as cash out.
    int64_t* to = m.kind == "in" ? &r.cashIn : m.kind == "nop" ? &r.cashNop : &r.cashOut;
    *to = satAdd(*to, m.amount);
  }
  const Time end = s.closed ? s.closeAt : now;
  const auto& logs = app.db.cancelLogs;
  for (size_t i = firstFrom(logs, s.openAt, [](const Lazy<CancelLog>& x) -> const Time& { return x.key().time; });
       i < logs.size(); i++) {
    const Time& t = logs[i].key().time;
    // Both ends are inclusive. The end is the close time, or `now` while the shift is open. A log
    // ten hours before the opening is skipped.
    if (t < s.openAt || end < t) continue;
    if (logs[i]->user == s.user) r.cancels++;
    logs[i].forget();
  }
  return r;
}

int64_t expectedCash(const Shift& s, const ShiftSum& sum) {
  // The arithmetic saturates. For example, 500,000 opening + 100,000 cash + 100,000 in − 20,000
  // out − 300,000 handed over gives 380,000.
  return satSub(satSub(satAdd(satAdd(s.openCash, sum.cash), sum.cashIn), sum.cashOut), sum.cashNop);
}

// A till with no closed shift gives 0 and an empty name.
std::pair<int64_t, std::string> tillLeave(const App& app, const std::string& till) {
  const Shift* best = nullptr;
  for (const auto& s : app.db.shifts)
    if (s.closed && s.till == till && (!best || best->closeAt < s.closeAt)) best = &s;
  if (!best) return {0, ""};
  return {best->leave, best->user};
}

// Unknown action types are refused.
std::string shiftAction(App& app, User& u, Action& a) {
  const Time now = app.now();
  if (a.type == "shift.open") return shiftOpen(app, u, a, now);
  if (a.type == "shift.close") return shiftClose(app, u, a, now);
  if (a.type == "shift.cash") return shiftCash(app, u, a, now);
  if (a.type == "shift.move") return shiftMove(app, u, a, now);
  if (a.type == "shift.reopen") return shiftReopen(app, u, a, now);
  if (a.type == "shift.print") return shiftPrint(app, u, a, now);
  throw Refusal("Thao tác không hợp lệ");
}

// The handlers capture the app by reference, so the app must outlive the routes.
void shiftHandlers(App& app, Routes& r) {
  r.add("/api/shift", [&app](Request& q, Response& a) { handleShift(app, q, a); });
  r.add("/api/shifts", [&app](Request& q, Response& a) { handleShifts(app, q, a); });
}

}  // namespace brovi
