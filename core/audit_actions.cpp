// The audit entries of actions. The engine snapshots the table's order before an action; after
// it succeeded, a second snapshot is compared with the first and the differences are written in
// the shop's words: lines added, reduced, removed, repriced, discounted or annotated, time
// changes of timed lines, bill discounts, and one entry for payments, pre-bills, kitchen sends,
// moves, merges, cancellations, menu, staff and settings changes, voids and reprints. Reductions
// after the kitchen got the dishes or after a pre-bill was printed carry a warning flag, and so
// does a payment below the printed pre-bill; the reports list those as suspicious.
#include "core/audit_actions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/app.h"
#include "core/audit.h"
#include "core/money_text.h"
#include "core/text.h"

namespace brovi {

namespace {

// Tolerance for fractional quantities, so rounding noise in a double is not reported as an added
// or reduced amount.
constexpr double kQtyEps = 1e-9;

// "HH:MM" of a point in time, local.
std::string hhmm(const Time& t) {
  LocalParts p = localParts(t);
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d", p.hour, p.minute);
  return b;
}

// "dd/mm HH:MM" local, or "đang chạy" for a time never set.
std::string clockText(const Time& t) {
  if (t.isZero()) return "đang chạy";
  LocalParts p = localParts(t);
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d %02d:%02d", p.day, p.month, p.hour, p.minute);
  return b;
}

// The printed name of a tender; empty for an id the payment does not know.
std::string payMethodName(const std::string& id) {
  auto it = payMethods().find(id);
  return it == payMethods().end() ? "" : it->second;
}

// With no order the snapshot keeps only the table name, with exists false and no lines. The total
// is priced at the given time, so timed lines are counted at the moment the entry carries.
OrderSnap snapAt(App& app, int64_t tableId, const Time& now) {
  OrderSnap s;
  if (const Table* t = app.db.findTable(tableId)) s.tableName = t->name;
  auto [o, idx] = app.db.findOrder(tableId);
  if (!o) return s;
  s.exists = true;
  for (const auto& l : o->lines)
    s.lines[l.id] =
        LineSnap{l.name, l.qty, l.sent, l.price, l.discType, l.discValue, l.note, l.timed, l.start, l.end, l.pkg};
  s.discountType = o->discountType;
  s.discountValue = o->discountValue;
  s.billTotal = o->billTotal;
  s.total = app.svc.orderTotal(app, *o, now);
  s.note = o->note;
  return s;
}

// A typed note goes into the sentence cut short: an entry longer than the reports read back
// would drop out of the trail, warning flag and all.
constexpr size_t kNoteChars = 500;
// Counts characters, not bytes, so a 501-character note becomes its first 500 characters plus an
// ellipsis.
std::string typed(const std::string& note) {
  if (text::charCount(note) <= kNoteChars) return note;
  return text::cutChars(note, kNoteChars) + "…";
}

std::string reason(const Action& a) { return a.note.empty() ? "" : " · Lý do: " + typed(a.note); }

// Walks the invoices from the back, so the last record with the id is the one found.
const Invoice* invoiceById(const App& app, int64_t id) {
  const auto& list = app.db.invoices;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->key().id == id) return &it->value();
  return nullptr;
}

// Everything one call writes: one time, one user, one device.
struct Entries {
  AuditLog base;
  std::vector<AuditLog> out;
  // Each entry starts as a copy of base, so it shares one time, user and device. The returned
  // reference is only valid until the next add, because the vector may move its elements; callers
  // fill the fields before adding again.
  AuditLog& add(const std::string& kind, const std::string& content, const std::string& table) {
    AuditLog e = base;
    e.kind = kind;
    e.content = content;
    e.table = table;
    out.push_back(std::move(e));
    return out.back();
  }
};

void paymentEntry(Entries& es, const std::string& result, const OrderSnap& before, const std::string& table) {
  Invoice inv;
  // Only a result that starts with a brace and decodes as an invoice gets the detailed entry.
  // Anything else gets a plain entry with no amount.
  bool isInvoice = !result.empty() && result.front() == '{';
  if (isInvoice) {
    try {
      json::decode(result, inv);
    } catch (const json::DecodeError&) {
      isInvoice = false;
    }
  }
  if (!isInvoice) {
    es.add("thanh_toan", "Thanh toán", table);
    return;
  }
  std::vector<Pay> tenders(inv.pays.begin(), inv.pays.end());
  // An invoice with no tender list counts as one tender of its method, cash when the method is
  // empty, for the whole total.
  if (tenders.empty()) tenders.push_back(Pay{inv.method.empty() ? "cash" : inv.method, inv.total, ""});
  std::string paid;
  for (size_t i = 0; i < tenders.size(); i++) {
    if (i) paid += " + ";
    // A tender whose method is unknown shows only its amount.
    paid += text::lower(payMethodName(tenders[i].method)) + " " + moneyVN(tenders[i].amount);
  }
  std::string content = "Thanh toán " + inv.no + " · " + paid;
  if (inv.split) content = "Tách hóa đơn: " + content;
  if (!inv.promos.empty()) content += " · KM " + moneyVN(inv.promo);
  AuditLog& e = es.add("thanh_toan", content, table);
  e.amount = inv.total;
  // The flag needs a printed pre-bill and a lower payment, e.g. a 500,000 pre-bill paid at
  // 450,000. Split invoices are exempt, since each part is naturally below the whole pre-bill.
  if (before.billTotal > 0 && inv.total < before.billTotal && !inv.split)
    e.flag = "Thu " + moneyVN(inv.total) + "đ, THẤP HƠN phiếu tạm tính đã in " + moneyVN(before.billTotal) + "đ";
}

void cancelEntry(Entries& es, const Action& a, const OrderSnap& before) {
  std::vector<std::string> items;
  bool sent = false;
  for (const auto& [id, l] : before.lines) {
    items.push_back(qtyText(l.qty) + " x " + l.name);
    if (l.sent > 0) sent = true;
  }
  // Sorted by text, so the list does not depend on the order of line ids.
  std::sort(items.begin(), items.end());
  std::string list;
  for (size_t i = 0; i < items.size(); i++) list += (i ? ", " : "") + items[i];
  AuditLog& e = es.add("huy_ban", "Hủy bàn: " + list + reason(a), before.tableName);
  e.amount = before.total;
  // A line sent to the kitchen outranks a printed pre-bill: only one flag is kept.
  if (sent)
    e.flag = "Hủy bàn có món đã gửi bếp";
  else if (before.billTotal > 0)
    e.flag = "Hủy bàn sau khi đã in tạm tính";
}

// The time changes of a timed line that was on the bill before and after.
void timedChange(Entries& es, const Action& a, const LineSnap& b, const LineSnap& l, const std::string& table) {
  std::vector<std::string> parts;
  if (b.start != l.start) parts.push_back("Giờ vào " + clockText(b.start) + " → " + clockText(l.start));
  if (b.end != l.end) {
    if (!l.end.isZero()) {
      // The line had no end and the action gave none, so the line was stopped at the current time.
      // Otherwise an existing out time was edited.
      if (b.end.isZero() && a.end.isZero())
        parts.push_back("Dừng giờ lúc " + clockText(l.end));
      else
        parts.push_back("Giờ ra " + clockText(b.end) + " → " + clockText(l.end));
    } else {
      parts.push_back("Tiếp tục tính giờ");
    }
  }
  if (b.pkg != l.pkg) parts.push_back("Gói giờ " + std::to_string(b.pkg) + " → " + std::to_string(l.pkg) + " phút");
  std::string content;
  for (size_t i = 0; i < parts.size(); i++) content += (i ? " · " : "") + parts[i];
  // Used when the action changed nothing this function compares.
  if (content.empty()) content = "Chỉnh / dừng giờ";
  AuditLog& e = es.add("chinh_gio", content, table);
  e.item = l.name;
  // An earlier out time or a later start both shorten the billed time. The out-time check wins
  // when both hold.
  if (!b.end.isZero() && !l.end.isZero() && l.end < b.end)
    e.flag = "Sửa giờ ra sớm hơn (bớt giờ tính tiền)";
  else if (l.start > b.start)
    e.flag = "Sửa giờ vào muộn hơn (bớt giờ tính tiền)";
}

// A discount as text: "không giảm", "12.5%" or "20.000đ" (an amount cut to whole đồng).
std::string discText(const std::string& type, double value) {
  if (type.empty() || value == 0) return "không giảm";
  if (type == "pct") return qtyText(value) + "%";
  // Truncates, maps NaN and infinity to 0, and clamps to the int64 range, e.g. 1e30 becomes the
  // int64 maximum.
  double whole = std::trunc(value);
  int64_t amount = !std::isfinite(whole)             ? 0
                   : whole >= 9223372036854775807.0  ? std::numeric_limits<int64_t>::max()
                   : whole <= -9223372036854775808.0 ? std::numeric_limits<int64_t>::min()
                                                     : static_cast<int64_t>(whole);
  return moneyVN(amount) + "đ";
}

void lineChanges(Entries& es, const Action& a, const OrderSnap& before, const OrderSnap& after,
                 const std::string& table) {
  // An order that did not exist before the action means the table was opened by it.
  if (!before.exists && after.exists) es.add("mo_ban", "Mở bàn", table);
  // A nonzero billTotal before the action means a pre-bill had already been printed.
  bool printed = before.billTotal > 0;
  for (const auto& [id, l] : after.lines) {
    auto found = before.lines.find(id);
    if (found == before.lines.end()) {
      if (l.timed) {
        std::string content =
            (a.type == "order.rate" ? "Đổi bảng giá giờ: đoạn giờ mới từ " : "Bắt đầu tính giờ lúc ") + hhmm(l.start);
        if (l.pkg > 0) content += ", gói " + std::to_string(l.pkg) + " phút";
        es.add("chinh_gio", content, table).item = l.name;
      } else {
        AuditLog& e = es.add("them_mon", "Thêm món", table);
        e.item = l.name;
        e.qty = l.qty;
        e.price = l.price;
        // Rounded price times quantity, e.g. 25,000 at 1.5 gives 37,500.
        e.amount = round(static_cast<double>(l.price) * l.qty);
      }
      continue;
    }
    const LineSnap& b = found->second;
    if (l.timed) {
      // Timed lines report only time and package actions. A quantity change on a timed line writes
      // nothing, though the price, discount and note checks below still run.
      if (a.type == "order.time" || a.type == "order.pkg") timedChange(es, a, b, l, table);
    } else if (l.qty > b.qty + kQtyEps) {
      double up = l.qty - b.qty;
      AuditLog& e = es.add("them_mon", "Tăng số lượng " + qtyText(b.qty) + " → " + qtyText(l.qty), table);
      e.item = l.name;
      e.qty = up;
      e.price = l.price;
      e.amount = round(up * static_cast<double>(l.price));
    } else if (l.qty < b.qty - kQtyEps) {
      double down = b.qty - l.qty;
      AuditLog& e = es.add("giam_mon", "Giảm số lượng " + qtyText(b.qty) + " → " + qtyText(l.qty) + reason(a), table);
      e.item = l.name;
      e.qty = down;
      e.price = l.price;
      e.amount = -round(down * static_cast<double>(l.price));
      // Flags only when the new quantity falls below what the kitchen already got. For example,
      // with 3 sent, going from 5 to 2 is flagged, while 5 to 3 can only get the pre-bill flag.
      if (b.sent > l.qty + kQtyEps)
        e.flag = "Giảm món đã gửi bếp";
      else if (printed)
        e.flag = "Giảm món sau khi in tạm tính";
    }
    if (b.price != l.price)
      es.add("doi_gia", "Đổi giá " + moneyVN(b.price) + " → " + moneyVN(l.price), table).item = l.name;
    if (b.discType != l.discType || b.discValue != l.discValue) {
      AuditLog& e = es.add(
          "giam_gia_mon",
          "Giảm giá món: " + discText(b.discType, b.discValue) + " → " + discText(l.discType, l.discValue), table);
      e.item = l.name;
      // Compares raw values, so a change of discount type with a larger number is flagged too.
      if (printed && l.discValue > b.discValue) e.flag = "Giảm giá sau khi in tạm tính";
    }
    if (b.note != l.note) es.add("ghi_chu", "Ghi chú món: " + typed(l.note), table).item = l.name;
  }
  for (const auto& [id, b] : before.lines) {
    if (after.lines.count(id)) continue;
    AuditLog& e = es.add("xoa_mon", "Xóa món khỏi bàn" + reason(a), table);
    e.item = b.name;
    e.qty = b.qty;
    e.price = b.price;
    e.amount = -round(static_cast<double>(b.price) * b.qty);
    // Any quantity sent to the kitchen flags the removal, whatever the line's size.
    if (b.sent > 0)
      e.flag = "Xóa món đã gửi bếp";
    else if (printed)
      e.flag = "Xóa món sau khi in tạm tính";
  }
  if (before.discountType != after.discountType || before.discountValue != after.discountValue) {
    AuditLog& e = es.add("giam_gia",
                         "Giảm giá hóa đơn: " + discText(before.discountType, before.discountValue) + " → " +
                             discText(after.discountType, after.discountValue),
                         table);
    // The difference of whole totals, negative when the discount grows. It also includes any other
    // change made by the same action.
    e.amount = after.total - before.total;
    if (printed && after.total < before.total) e.flag = "Giảm giá sau khi in tạm tính";
  }
  // Only a table-level note action (lineId 0) writes a table note entry. Line notes are handled
  // above.
  if (a.type == "order.note" && a.lineId == 0 && before.note != after.note)
    es.add("ghi_chu", "Ghi chú bàn: " + typed(after.note), table);
}

// Menu, staff, settings and invoice actions: one entry each.
void otherEntry(App& app, Entries& es, const Action& a) {
  // Actions that always write one fixed entry: the kind code and its sentence.
  static const std::pair<const char*, std::pair<const char*, const char*>> kPlain[] = {
      {"item.save", {"thuc_don", "Thêm / sửa món"}},
      {"item.delete", {"thuc_don", "Xóa món"}},
      {"cat.save", {"thuc_don", "Thêm / sửa nhóm món"}},
      {"cat.delete", {"thuc_don", "Xóa nhóm món"}},
      {"item.sizes", {"thuc_don", "Gán size hàng loạt"}},
      {"optgroups.save", {"thuc_don", "Sửa tùy chọn món (đường, đá...)"}},
      {"user.save", {"he_thong", "Thêm / sửa nhân viên"}},
      {"user.delete", {"he_thong", "Xóa nhân viên"}},
      {"settings.save", {"he_thong", "Lưu cài đặt"}},
  };
  for (const auto& [type, entry] : kPlain)
    if (a.type == type) {
      es.add(entry.first, entry.second, "");
      return;
    }
  if (a.type == "notes.save") {
    std::string notes;
    // Lists the quick notes as they stand after the save.
    const auto& q = app.db.settings.quickNotes;
    for (size_t i = 0; i < q.size(); i++) notes += (i ? ", " : "") + q[i];
    es.add("he_thong", "Sửa ghi chú nhanh cho bếp: " + notes, "");
    return;
  }
  // Any other action type writes no entry.
  if (a.type != "invoice.void" && a.type != "invoice.reprint") return;
  const Invoice* inv = invoiceById(app, a.id);
  // An invoice id not found writes no entry.
  if (!inv) return;
  if (a.type == "invoice.void") {
    AuditLog& e = es.add("huy_hoa_don", "Hủy hóa đơn " + inv->no + " · Lý do: " + typed(a.note), inv->tableName);
    e.amount = -inv->total;
    // Every void is flagged, and its amount is the invoice total with a minus sign.
    e.flag = "Hủy hóa đơn đã thanh toán";
  } else {
    es.add("in_lai", "In lại hóa đơn " + inv->no, inv->tableName).amount = inv->total;
  }
}

}  // namespace

std::string deviceName(const App& app, const std::string& id) {
  // An empty id, or one that matches no device, gives an empty name.
  if (id.empty()) return "";
  for (const auto& d : app.db.devices)
    if (d.id == id) return d.name;
  return "";
}

OrderSnap snapOrder(App& app, int64_t tableId) { return snapAt(app, tableId, app.now()); }

void auditAfter(App& app, const User* user, const std::string& result, const Action& a, const OrderSnap& before) {
  // Without a user nothing is written.
  if (!user) return;
  Time now = app.now();
  Entries es;
  es.base.time = now;
  es.base.user = user->name;
  es.base.device = deviceName(app, a.device);
  const std::string& t = a.type;
  if (t.rfind("order.", 0) == 0) {
    OrderSnap after = snapAt(app, a.tableId, now);
    // Falls back to the name taken before the action when the table can no longer be found.
    const std::string& table = after.tableName.empty() ? before.tableName : after.tableName;
    if (t == "order.pay") {
      paymentEntry(es, result, before, table);
    } else if (t == "order.bill") {
      es.add("in_tam_tinh", "In phiếu tạm tính", table).amount = after.total;
    } else if (t == "order.send") {
      int n = 0;
      for (const auto& [id, l] : after.lines) {
        auto b = before.lines.find(id);
        // Counts lines whose sent quantity changed. A new line counts when any of it was sent.
        if (b == before.lines.end() ? l.sent > 0 : b->second.sent != l.sent) n++;
      }
      es.add("gui_bep", "Gửi bếp / in chế biến (" + std::to_string(n) + " món)", table);
    } else if (t == "order.move" || t == "order.merge") {
      bool move = t == "order.move";
      const Table* to = app.db.findTable(a.toTableId);
      // The entry sits on the source table, and its amount is the total moved or merged.
      es.add(move ? "chuyen_ban" : "gop_ban",
             std::string(move ? "Chuyển" : "Gộp") + " " + before.tableName + " sang " + (to ? to->name : ""),
             before.tableName)
          .amount = before.total;
    } else if (t == "order.cancel") {
      cancelEntry(es, a, before);
    } else if (t == "order.moveItems") {
      // Items moved to another table are a move, not reductions: the move writes its own
      // entry naming both tables and what went across, so nothing here reads as a deletion.
    } else {
      lineChanges(es, a, before, after, table);
    }
  } else {
    otherEntry(app, es, a);
  }
  // When no entry was produced, writeAudit returns without touching the folder.
  writeAudit(app, std::move(es.out));
}

}  // namespace brovi
