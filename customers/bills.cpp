/*
 * Derives an order's transfer code from its invoice number, first reserving a number when the
 * order has none. Both are stored on the order, so repeated calls return the same code.
 */
#include "customers/bills.h"

#include "core/app.h"
#include "sales/invoice_no.h"

namespace brovi {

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
    // Only ASCII letters and digits survive, uppercased; "HD" is prefixed when no letter was
    // found.
    o.payCode = letter ? code : "HD" + code;
  }
  return o.payCode;
}

}  // namespace brovi
