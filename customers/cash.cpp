/*
 * Keeps the till's cash book. addCash numbers each voucher from one shared sequence, ties it to
 * the user's open shift unless shifts are off, stores and audits it, and can queue its ticket.
 * Voiding marks a voucher instead of removing it, and is refused once its shift is closed. The
 * reason lists, the void action and the cash book route also live here.
 */
#include "customers/cash.h"

#include <cstdio>

#include "core/app.h"
#include "core/audit.h"
#include "core/bizday.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/text.h"
#include "core/users.h"
#include "customers/shifts.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

struct KindWords {
  const char* prefix;
  const char* word;   // in the audit text
  const char* title;  // of the ticket
};

KindWords wordsOf(const std::string& kind) {
  // Any kind other than "in" or "nop" gets the words of "out".
  if (kind == "in") return {"PT", "thu", "PHIẾU THU"};
  if (kind == "nop") return {"NT", "nộp tiền", "PHIẾU NỘP TIỀN"};
  return {"PC", "chi", "PHIẾU CHI"};
}

std::string voucherNo(const char* prefix, int64_t seq) {
  char buf[40];
  // Six digits with leading zeros after the prefix: sequence 7 with PT gives PT000007; larger
  // numbers just grow longer.
  std::snprintf(buf, sizeof buf, "%s%06lld", prefix, static_cast<long long>(seq));
  return buf;
}

void audit(App& app, const User& u, const std::string& content, const Time& now) {
  AuditLog a;
  a.time = now;
  a.user = u.name;
  a.kind = "ca";
  // Trimming removes the trailing space left when the note is empty.
  a.content = text::trim(content);
  writeAudit(app, {a});
}

struct CatsData {
  List<std::string> out, in;
  static constexpr auto fields() { return std::tuple{F("out", &CatsData::out), F("in", &CatsData::in)}; }
};

std::string cashCats(App& app, Action& a) {
  CatsData d;
  try {
    // Empty data is treated like data that fails to decode, so both end in the same refusal.
    if (a.data.empty()) throw json::DecodeError("no data");
    json::decode(a.data.text, d);
  } catch (const json::DecodeError&) {
    throw Refusal("Dữ liệu không hợp lệ");
  }
  // Each list is cleaned and capped at 30 entries.
  app.db.settings.cashCats = cleanList(d.out, 30);
  app.db.settings.cashInCats = cleanList(d.in, 30);
  return "";
}

std::string cashVoid(App& app, User& u, Action& a, const Time& now) {
  CashMove* m = nullptr;
  // When ids repeat, the last voucher with the id is the one found.
  for (auto& x : app.db.cashMoves)
    if (x.id == a.id) m = &x;
  if (!m) throw Refusal("Không tìm thấy phiếu");
  if (m->isVoid) throw Refusal("Phiếu đã hủy");
  // A voucher with shift id 0, or whose shift is not found, passes this check.
  if (const Shift* s = m->shiftId ? findShift(app, m->shiftId) : nullptr; s && s->closed)
    throw Refusal("Ca của phiếu này đã chốt, không hủy được");
  // Marked void in place, so its number stays taken and the cash book still lists it.
  m->isVoid = true;
  m->voidBy = u.name;
  audit(app, u, "Hủy phiếu " + m->no + " " + fmtMoneyVN(m->amount) + ": " + m->note, now);
  return "";
}

void handleCashbook(App& app, Request& req, Response& res) {
  std::lock_guard<std::mutex> g(app.mu);
  User* u = currentUser(app, req);
  // Either the report permission or the shift permission is enough.
  if (!u || !(can(app, u, "report.view") || can(app, u, "shift.manage")))
    return fail(res, 403, "Bạn không có quyền xem sổ thu chi");
  auto [from, to] = parseRange(app, req);
  List<CashMove> out = List<CashMove>::none();
  // Half-open range: from is included, to is not.
  for (const auto& m : app.db.cashMoves)
    if (!(m.time < from) && m.time < to) out.push_back(m);
  writeJSON(res, 200, out);
}

}  // namespace

const CashMove& addCash(App& app, const User& u, const std::string& kind, int64_t amount, const std::string& reason,
                        const std::string& note, bool print, const Action& a, const Time& now) {
  // A zero or negative amount is refused before anything is written.
  if (amount <= 0) throw Refusal("Nhập số tiền");
  int64_t shiftId = 0;
  // With shifts off, the voucher carries shift id 0.
  if (!app.db.settings.shiftOff) {
    const Shift* s = openShiftFor(app, u.id, tillOf(a.till));
    if (!s) throw Refusal("Chưa mở ca trên máy này");
    shiftId = s->id;
  }
  const KindWords w = wordsOf(kind);
  CashMove m;
  m.id = app.db.newID();
  m.shiftId = shiftId;
  m.time = now;
  m.kind = kind;
  m.amount = amount;
  m.note = text::trim(note);
  m.user = u.name;
  // The sequence is bumped only after every check has passed, so a refusal uses up no number.
  m.no = voucherNo(w.prefix, ++app.db.cashSeq);
  m.cat = text::trim(reason);
  app.db.cashMoves.push_back(m);
  audit(app, u,
        std::string("Phiếu ") + w.word + " " + m.no + " " + fmtMoneyVN(amount) + ": " + m.cat + " " + m.note, now);
  if (print) addJobDev(app, billDevice(app, a.device), cashTicket(m), now);
  // Returns the stored element, not the local copy.
  return app.db.cashMoves.back();
}

std::string shiftCash(App& app, User& u, Action& a, const Time& now) {
  // Any other move type becomes "out".
  const std::string kind = a.moveType == "in" || a.moveType == "nop" ? a.moveType : "out";
  // A reason or a note must be given. The amount comes from received and the reason from method.
  if (text::trim(a.note).empty() && text::trim(a.method).empty())
    throw Refusal("Chọn lý do hoặc nhập nội dung thu / chi (vd tiền đá)");
  return json::encodeCompact(addCash(app, u, kind, a.received, a.method, a.note, a.print, a, now));
}

List<std::string> cleanList(const List<std::string>& in, size_t limit) {
  List<std::string> out = List<std::string>::none();
  std::vector<std::string> seen;
  for (const auto& raw : in) {
    std::string e = text::cutChars(text::trim(raw), 40);
    if (e.empty()) continue;
    std::string low = text::lower(e);
    bool dup = false;
    // Repeats compare lowercased, so of "Ice" and "ice" only the first spelling is kept.
    for (const auto& s : seen) dup = dup || s == low;
    // Once limit entries are kept, later ones are skipped.
    if (dup || out.size() >= limit) continue;
    seen.push_back(low);
    out.push_back(std::move(e));
  }
  return out;
}

Ticket cashTicket(const CashMove& m) {
  Ticket t;
  t.kind = "cash";
  t.station = "bill";
  t.title = wordsOf(m.kind).title;
  t.invoiceNo = m.no;
  t.staff = m.user;
  t.time = m.time;
  TicketLine l;
  l.name = m.cat;
  l.note = m.note;
  l.amount = m.amount;
  // The ticket has one line holding the category, the note and the amount.
  t.lines.setEmpty();
  t.lines.push_back(l);
  return t;
}

std::string v42Action(App& app, User& u, Action& a) {
  if (a.type == "cash.cats") return cashCats(app, a);
  if (a.type == "cash.void") return cashVoid(app, u, a, app.now());
  // Any other type is refused with kNotBuiltYet.
  throw Refusal(kNotBuiltYet);
}

// "/api/purchases" of the same family comes with purchase receipts.
void v42Handlers(App& app, Routes& r) {
  r.add("/api/cashbook", [&app](Request& q, Response& a) { handleCashbook(app, q, a); });
}

}  // namespace brovi
