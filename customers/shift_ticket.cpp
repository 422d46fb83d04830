// The shift report: revenue by tender, the cash that should be and was in the till, the note
// count and the shift's cash moves, from the figures the close stored.
#include "core/app.h"
#include "core/money_text.h"
#include "core/text.h"
#include "customers/shifts.h"

namespace brovi {

namespace {

// The note field carries a row code. "" is a money row, "h" a heading, "n" a count whose figure is
// in qty, and "m" a cash move.
TicketLine row(const std::string& name, int64_t amount, const char* code = "") {
  TicketLine l;
  l.name = name;
  l.amount = amount;
  l.note = code;
  return l;
}
TicketLine heading(const std::string& name) { return row(name, 0, "h"); }
TicketLine countRow(const std::string& name, int64_t n) {
  TicketLine l = row(name, 0, "n");
  l.qty = static_cast<double>(n);
  return l;
}

}  // namespace

// The report is built from the figures the close stored on the shift, plus the app's cash moves
// for this shift. The table field carries the cashier's name, the area the till name, and the
// staff the person closing or reprinting.
Ticket shiftTicket(const App& app, const Shift& s, const std::string& closer) {
  Ticket t;
  t.kind = "shift";
  t.station = "bill";
  t.title = "PHIẾU CHỐT CA";
  t.table = s.user;
  t.area = s.tillName;
  t.staff = closer;
  t.time = s.closeAt;
  t.openedAt = s.openAt;
  t.orderNote = s.note;
  t.lines.setEmpty();
  auto& L = t.lines;
  L.push_back(heading("DOANH THU"));
  L.push_back(countRow("Số hóa đơn", s.count));
  // Cash, transfer and card rows always appear, even at 0. Debt, deposit, discount, promotion,
  // voids and cancels appear only when above zero.
  L.push_back(row("Tiền mặt", s.cash));
  L.push_back(row("Chuyển khoản", s.transfer));
  L.push_back(row("Quẹt thẻ", s.card));
  if (s.debt > 0) L.push_back(row("Ghi nợ", s.debt));
  if (s.deposit > 0) L.push_back(row("Trừ tiền cọc", s.deposit));
  L.push_back(row("Tổng doanh thu", s.revenue));
  if (s.disc > 0) L.push_back(row("Giảm giá", s.disc));
  if (s.promo > 0) L.push_back(row("Khuyến mãi", s.promo));
  if (s.voids > 0) L.push_back(row("Hủy hóa đơn (" + std::to_string(s.voids) + ")", s.voidAmt));
  if (s.cancels > 0) L.push_back(countRow("Hủy món (lượt)", s.cancels));
  L.push_back(heading("TIỀN MẶT TRONG KÉT"));
  L.push_back(row("Tiền đầu ca", s.openCash));
  L.push_back(row("+ Thu tiền mặt", s.cash));
  if (s.cashIn > 0) L.push_back(row("+ Phiếu thu", s.cashIn));
  // Outflows print as negatives through satSub(0, x). For example, a 20,000 payout shows as
  // -20000.
  if (s.cashOut > 0) L.push_back(row("- Phiếu chi", satSub(0, s.cashOut)));
  if (s.cashNop > 0) L.push_back(row("- Đã nộp trong ca", satSub(0, s.cashNop)));
  L.push_back(row("= Phải có", s.expected));
  L.push_back(row("Thực đếm", s.counted));
  L.push_back(row("CHÊNH LỆCH", s.diff));
  L.push_back(row("Để lại két", s.leave));
  L.push_back(row("Nộp chủ", s.handed));
  // The note count appears only when the close was made by notes. It walks kDenoms, so rows run
  // largest first, and it skips absent or non-positive counts. For example, {"500000":2} gives
  // "500.000 x 2" with 1,000,000.
  if (!s.denoms.empty()) {
    L.push_back(heading("ĐẾM TIỀN"));
    for (int64_t v : kDenoms) {
      auto it = s.denoms.find(std::to_string(v));
      if (it == s.denoms.end() || it->second <= 0) continue;
      L.push_back(row(fmtMoneyVN(v) + " x " + std::to_string(it->second), satMul(v, it->second)));
    }
  }
  // The heading is pushed once, before the first matching move. A shift without any move that is
  // not voided gets no cash-move section.
  bool first = true;
  for (const auto& m : app.db.cashMoves) {
    if (m.shiftId != s.id || m.isVoid) continue;
    if (first) L.push_back(heading("THU / CHI TRONG CA"));
    first = false;
    // Only "in" counts as income and prints positive. "nop" and every other kind print as negative
    // amounts.
    const char* word = m.kind == "in" ? "Thu" : m.kind == "nop" ? "Nộp" : "Chi";
    // The inner trim drops the trailing space when the note is empty. For example, category "Tiền
    // đá" with no note gives "Chi: Tiền đá".
    const std::string name = text::trim(std::string(word) + ": " + text::trim(m.cat + " " + m.note));
    L.push_back(row(name, m.kind == "in" ? m.amount : satSub(0, m.amount), "m"));
  }
  return t;
}

}  // namespace brovi
