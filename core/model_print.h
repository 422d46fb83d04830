// Records of printing: kitchen and bill tickets, the kitchens and the cashier's printer,
// the print queue that browsers claim, and the kitchen display queue.
#pragma once

#include "core/json.h"
#include "core/model_orders.h"
#include "core/model_time.h"

namespace brovi {

// One line of a printed ticket. On a kitchen ticket a cancel line takes a quantity back
// from the kitchen, an edit line only changes the note of something already sent.
struct TicketLine {
  std::string unit;      // sales unit (bills and receipts)
  std::string timeInfo;  // timed line: the label of its time charge
  List<TimeSeg> segs;    // timed line: the priced segments worth printing
  std::string name;
  double qty = 0;        // timed line: billed hours
  int64_t price = 0;     // timed line: price per hour
  int64_t amount = 0;    // before the line discount
  int64_t disc = 0;
  double discPct = 0;    // the line discount as a percentage, when it is one
  std::string note;      // options and wishes; on cancel and edit lines the reason or new note
  bool cancel = false;
  bool edit = false;
  std::string size;
  static constexpr auto fields() {
    return std::tuple{O("unit", &TicketLine::unit),     O("timeInfo", &TicketLine::timeInfo),
                      O("segs", &TicketLine::segs),     F("name", &TicketLine::name),
                      F("qty", &TicketLine::qty),       F("price", &TicketLine::price),
                      F("amount", &TicketLine::amount), O("disc", &TicketLine::disc),
                      O("discPct", &TicketLine::discPct), F("note", &TicketLine::note),
                      F("cancel", &TicketLine::cancel), O("edit", &TicketLine::edit),
                      O("size", &TicketLine::size)};
  }
};

// A print-ready document that a browser next to the printer draws: a kitchen ticket, a
// provisional bill, a receipt, a printer test, a shift report or a cash-book slip.
struct Ticket {
  std::string kind;     // "kitchen", "bill", "receipt", "test", "shift", "cash"
  std::string station;  // kitchen id, or "bill" for the cashier's printer
  std::string title;
  std::string table, area, staff;
  Time time;      // receipt: paid at; others: set when queued
  Time openedAt;  // when the order was opened (bill, receipt)
  std::string invoiceNo;
  List<TicketLine> lines;
  int64_t subtotal = 0;
  int64_t discount = 0;  // line discounts plus the order discount
  int64_t vat = 0;
  double vatPct = 0;
  int64_t service = 0;
  double servicePct = 0;
  int64_t sur = 0;  // surcharges
  std::string surName;
  int64_t promo = 0;
  List<PromoHit> promos;   // promotions applied, as the bill's totals carry them
  List<Pay> pays;          // tenders already received or of the invoice
  std::string payCode;     // reference carried by the transfer QR of a provisional bill
  std::string cust;        // member customer: name - phone
  int64_t ptsEarned = 0, ptsUsed = 0, ptsLeft = 0;
  List<VatLine> vatLines;  // VAT per rate; null when the builder has none
  int64_t total = 0;
  std::string method;
  int64_t received = 0;
  int64_t change = 0;
  bool reprint = false;
  int64_t guests = 0;
  std::string paper;      // "58", "80", "A4", "A5"; empty = the station's default
  std::string orderNote;  // the order's own note; the shift note on a shift report
  std::string flow;       // raster sending style forced for a test print
  int64_t copy = 0, copyOf = 0;  // copy number and count when several copies print
  int64_t part = 0, parts = 0;   // piece number and count of a split kitchen ticket
  List<std::string> cards;       // spa: treatment cards left, printed on the receipt
  static constexpr auto fields() {
    return std::tuple{F("kind", &Ticket::kind),           F("station", &Ticket::station),
                      F("title", &Ticket::title),         F("table", &Ticket::table),
                      F("area", &Ticket::area),           F("staff", &Ticket::staff),
                      F("time", &Ticket::time),           F("openedAt", &Ticket::openedAt),
                      F("invoiceNo", &Ticket::invoiceNo), F("lines", &Ticket::lines),
                      F("subtotal", &Ticket::subtotal),   F("discount", &Ticket::discount),
                      F("vat", &Ticket::vat),             F("vatPct", &Ticket::vatPct),
                      F("service", &Ticket::service),     F("servicePct", &Ticket::servicePct),
                      O("sur", &Ticket::sur),             O("surName", &Ticket::surName),
                      O("promo", &Ticket::promo),         O("promos", &Ticket::promos),
                      O("pays", &Ticket::pays),           O("payCode", &Ticket::payCode),
                      O("cust", &Ticket::cust),           O("ptsEarned", &Ticket::ptsEarned),
                      O("ptsUsed", &Ticket::ptsUsed),     O("ptsLeft", &Ticket::ptsLeft),
                      F("vatLines", &Ticket::vatLines),   F("total", &Ticket::total),
                      F("method", &Ticket::method),       F("received", &Ticket::received),
                      F("change", &Ticket::change),       F("reprint", &Ticket::reprint),
                      F("guests", &Ticket::guests),       O("paper", &Ticket::paper),
                      O("orderNote", &Ticket::orderNote), O("flow", &Ticket::flow),
                      O("copy", &Ticket::copy),           O("copyOf", &Ticket::copyOf),
                      O("part", &Ticket::part),           O("parts", &Ticket::parts),
                      O("cards", &Ticket::cards)};
  }
};

// A kitchen, bar or cup-label station and how its printer is reached.
struct Kitchen {
  std::string id, name;
  std::string mode;  // "browser", "lan", "usb", "win", "com", "bt", "sunmi", "off"
  std::string ip;
  int64_t port = 0;
  std::string addr;  // device path, printer name, serial port or Bluetooth address
  int64_t baud = 0;
  std::string flow;  // raster sending style: empty (standard), "thin", "line", "one"
  std::string lang;  // language of its tickets; empty = Vietnamese
  std::string type;  // empty: ticket printer; "label": cup labels
  std::string labelSize;  // "40x30", ...
  double labelGap = 0;    // millimetres between labels
  std::string labelCmd;   // "tspl" or "escpos"
  bool labelPrice = false, labelFlip = false, labelInv = false;
  std::string split;  // empty, "item" (a ticket per line) or "qty" (a ticket per portion)
  int64_t copies = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &Kitchen::id),                 F("name", &Kitchen::name),
                      F("mode", &Kitchen::mode),             F("ip", &Kitchen::ip),
                      F("port", &Kitchen::port),             O("addr", &Kitchen::addr),
                      O("baud", &Kitchen::baud),             O("flow", &Kitchen::flow),
                      O("lang", &Kitchen::lang),             O("type", &Kitchen::type),
                      O("labelSize", &Kitchen::labelSize),   O("labelGap", &Kitchen::labelGap),
                      O("labelCmd", &Kitchen::labelCmd),     O("labelPrice", &Kitchen::labelPrice),
                      O("labelFlip", &Kitchen::labelFlip),   O("labelInv", &Kitchen::labelInv),
                      O("split", &Kitchen::split),           O("copies", &Kitchen::copies)};
  }
};

// The cashier's bill printer.
struct PrinterCfg {
  std::string mode, ip;
  int64_t port = 0;
  std::string addr;
  int64_t baud = 0;
  std::string flow;
  static constexpr auto fields() {
    return std::tuple{F("mode", &PrinterCfg::mode), F("ip", &PrinterCfg::ip),     F("port", &PrinterCfg::port),
                      O("addr", &PrinterCfg::addr), O("baud", &PrinterCfg::baud), O("flow", &PrinterCfg::flow)};
  }
};

// A ticket waiting to be printed by the server machine's browser or by a device that
// prints its own bills.
struct PrintJob {
  int64_t id = 0;
  std::string device;  // empty = the server machine
  Time created;
  Time claimedAt;  // zero = never claimed
  Ticket ticket;
  static constexpr auto fields() {
    return std::tuple{F("id", &PrintJob::id), F("device", &PrintJob::device), F("created", &PrintJob::created),
                      F("claimedAt", &PrintJob::claimedAt), F("ticket", &PrintJob::ticket)};
  }
};

// One dish on a kitchen display card; `done` once the cooks ticked it off.
struct KdsLine {
  std::string name;
  double qty = 0;
  std::string note, size;
  bool cancel = false, edit = false, done = false;
  static constexpr auto fields() {
    return std::tuple{F("name", &KdsLine::name),     F("qty", &KdsLine::qty),   O("note", &KdsLine::note),
                      O("size", &KdsLine::size),     O("cancel", &KdsLine::cancel),
                      O("edit", &KdsLine::edit),     O("done", &KdsLine::done)};
  }
};

// A card on the kitchen display, copied from a kitchen ticket when it was sent.
struct KdsTicket {
  int64_t id = 0;
  Time time;  // when it reached the display
  std::string station;
  std::string table;  // empty = take-away
  std::string area, staff;
  std::string note;  // the order's own note
  List<KdsLine> lines;
  bool done = false;
  Time doneAt;
  std::string doneBy;
  static constexpr auto fields() {
    return std::tuple{F("id", &KdsTicket::id),       F("time", &KdsTicket::time),   F("station", &KdsTicket::station),
                      F("table", &KdsTicket::table), O("area", &KdsTicket::area),   O("staff", &KdsTicket::staff),
                      O("note", &KdsTicket::note),   F("lines", &KdsTicket::lines), O("done", &KdsTicket::done),
                      F("doneAt", &KdsTicket::doneAt), O("doneBy", &KdsTicket::doneBy)};
  }
};

}  // namespace brovi
