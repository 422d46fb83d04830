#include "customers/bills.h"

#include "core/app.h"
#include "sales/invoice_no.h"

namespace brovi {

namespace {
// The fields of a stored shift the payment gate reads.
struct ShiftView {
  int64_t id = 0, userId = 0;
  std::string till;
  bool closed = false;
  static constexpr auto fields() {
    return std::tuple{F("id", &ShiftView::id), F("userId", &ShiftView::userId), F("till", &ShiftView::till),
                      F("closed", &ShiftView::closed)};
  }
};
}  // namespace

int64_t openShiftFor(const App& app, int64_t userId, const std::string& till) {
  for (const auto& raw : app.db.shifts) {
    ShiftView s;
    try {
      json::decode(raw.text, s);
    } catch (const json::DecodeError&) {
      continue;
    }
    if (!s.closed && s.userId == userId && s.till == till) return s.id;
  }
  return 0;
}

std::string orderPayCode(App& app, Order& o, const Time& now) {
  if (o.invNo.empty()) {
    o.invNo = nextInvoiceNo(app, now);
    o.payCode.clear();
  }
  if (o.payCode.empty()) {
    std::string code;
    bool letter = false;
    for (char c : o.invNo) {
      char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (up >= 'A' && up <= 'Z') {
        code.push_back(up);
        letter = true;
      } else if (up >= '0' && up <= '9') {
        code.push_back(up);
      }
    }
    o.payCode = letter ? code : "HD" + code;
  }
  return o.payCode;
}

}  // namespace brovi
