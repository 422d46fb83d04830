// Records of the sale: open bills of the tables and their lines, cancelled items,
// payments and paid invoices.
#pragma once

#include "core/json.h"
#include "core/model_time.h"

namespace brovi {

// One tender of a bill: "cash", "transfer", "card", "debt" or "deposit".
struct Pay {
  std::string method;
  int64_t amount = 0;
  std::string ref;  // a transfer's note and the like
  static constexpr auto fields() {
    return std::tuple{F("method", &Pay::method), F("amount", &Pay::amount), O("ref", &Pay::ref)};
  }
};

// The VAT of one rate on a bill, highest rate first.
struct VatLine {
  double rate = 0;  // percent, above 0
  int64_t base = 0;
  int64_t amount = 0;
  static constexpr auto fields() {
    return std::tuple{F("rate", &VatLine::rate), F("base", &VatLine::base), F("amount", &VatLine::amount)};
  }
};

// A promotion, tier discount ("tier") or points redemption ("redeem") applied to a bill.
struct PromoHit {
  std::string id;
  std::string name;  // shown on the bill
  int64_t amount = 0;
  static constexpr auto fields() {
    return std::tuple{F("id", &PromoHit::id), F("name", &PromoHit::name), F("amount", &PromoHit::amount)};
  }
};

// A line of an open bill. It counts as sent to the kitchen while `sent` is above 0.
struct OrderLine {
  int64_t id = 0;
  int64_t itemId = 0;
  std::string name;   // with " (size)" when the item has sizes
  int64_t price = 0;  // unit price with option extras; per hour on a timed line
  double qty = 0;
  double sent = 0;  // quantity the kitchen already has
  std::string note;
  std::string station;         // single kitchen of older data
  List<std::string> stations;  // kitchens that get this line's tickets
  std::string addedBy;
  bool timed = false;
  Time start, end;  // end is the zero time while a timed line runs
  int64_t blockMin = 0, minMin = 0;
  List<PriceSlot> slots;
  std::string discType;  // "pct" or "amt"
  double discValue = 0;
  std::string size;
  int64_t hol = 0;  // holiday surcharge per unit
  std::string holName;
  bool holLine = false;  // the bill shows the surcharge as its own line
  std::string list;      // price list the price came from
  std::optional<TimeRate> rate;  // the timed line's own copy of its rate
  bool room = false;             // bills the room or table itself
  List<Pause> pauses;
  int64_t pkg = 0;  // time package in minutes
  std::string pkgEnd;
  int64_t freeMin = 0;
  std::string staff;
  std::string where;  // table or room where a room line ran
  int64_t cardId = 0;  // treatment card whose session the line uses
  bool req = false;    // the guest asked for that staff member
  static constexpr auto fields() {
    return std::tuple{F("id", &OrderLine::id),
                      F("itemId", &OrderLine::itemId),
                      F("name", &OrderLine::name),
                      F("price", &OrderLine::price),
                      F("qty", &OrderLine::qty),
                      F("sent", &OrderLine::sent),
                      F("note", &OrderLine::note),
                      O("station", &OrderLine::station),
                      F("stations", &OrderLine::stations),
                      F("addedBy", &OrderLine::addedBy),
                      F("timed", &OrderLine::timed),
                      F("start", &OrderLine::start),
                      F("end", &OrderLine::end),
                      F("blockMin", &OrderLine::blockMin),
                      F("minMin", &OrderLine::minMin),
                      F("slots", &OrderLine::slots),
                      O("discType", &OrderLine::discType),
                      O("discValue", &OrderLine::discValue),
                      O("size", &OrderLine::size),
                      O("hol", &OrderLine::hol),
                      O("holName", &OrderLine::holName),
                      O("holLine", &OrderLine::holLine),
                      O("list", &OrderLine::list),
                      O("rate", &OrderLine::rate),
                      O("room", &OrderLine::room),
                      O("pauses", &OrderLine::pauses),
                      O("pkg", &OrderLine::pkg),
                      O("pkgEnd", &OrderLine::pkgEnd),
                      O("freeMin", &OrderLine::freeMin),
                      O("staff", &OrderLine::staff),
                      O("where", &OrderLine::where),
                      O("cardId", &OrderLine::cardId),
                      O("req", &OrderLine::req)};
  }
};

// The open bill of one table; the table is occupied while it exists.
struct Order {
  int64_t tableId = 0;
  Time openedAt;
  std::string openedBy;
  int64_t guests = 0;
  List<OrderLine> lines;
  std::string discountType;  // "pct" percent, anything else an amount
  double discountValue = 0;
  std::string note;
  int64_t billTotal = 0;  // total of the last printed pre-bill
  int64_t customerId = 0;
  int64_t redeem = 0;  // loyalty points to redeem
  List<std::string> vouchers;
  List<Pay> paid;  // money received before checkout (deposit, bank transfers)
  int64_t bookingId = 0;
  std::string payCode;  // transfer reference of the payment QR
  std::string invNo;    // invoice number reserved at the pre-bill
  int64_t bankIn = 0;   // bank transfers credited and not yet used
  List<std::string> bankRefs;
  static constexpr auto fields() {
    return std::tuple{F("tableId", &Order::tableId),
                      F("openedAt", &Order::openedAt),
                      F("openedBy", &Order::openedBy),
                      F("guests", &Order::guests),
                      F("lines", &Order::lines),
                      F("discountType", &Order::discountType),
                      F("discountValue", &Order::discountValue),
                      F("note", &Order::note),
                      O("billTotal", &Order::billTotal),
                      O("customerId", &Order::customerId),
                      O("redeem", &Order::redeem),
                      O("vouchers", &Order::vouchers),
                      O("paid", &Order::paid),
                      O("bookingId", &Order::bookingId),
                      O("payCode", &Order::payCode),
                      O("invNo", &Order::invNo),
                      O("bankIn", &Order::bankIn),
                      O("bankRefs", &Order::bankRefs)};
  }
};

// An item taken away after the kitchen had it.
struct CancelLog {
  Time time;
  std::string table;
  std::string item;
  double qty = 0;  // taken off what the kitchen had
  std::string user;
  std::string reason;
  struct Key {
    Time time;
  };
  static Key keyOf(const CancelLog& c) { return {c.time}; }
  static constexpr auto fields() {
    return std::tuple{F("time", &CancelLog::time), F("table", &CancelLog::table), F("item", &CancelLog::item),
                      F("qty", &CancelLog::qty),   F("user", &CancelLog::user),   F("reason", &CancelLog::reason)};
  }
};

// A billed line of a paid invoice; a timed line carries hours, hourly price and time charge.
struct InvoiceLine {
  std::string unit;
  std::string timeInfo;  // label of a timed line
  List<TimeSeg> segs;
  int64_t mins = 0;  // billed minutes
  bool room = false;
  std::string staff;
  int64_t comm = 0;  // the staff's commission on this line
  std::string where;
  int64_t itemId = 0;
  int64_t catId = 0;
  std::string catName;
  std::string name;
  int64_t price = 0;
  double qty = 0;
  int64_t amount = 0;
  int64_t disc = 0;
  std::string note;
  int64_t hol = 0;
  bool holLine = false;
  std::optional<int64_t> cost;  // unit cost from the recipe; written as 0 on untimed lines
  // Spa edition.
  int64_t cardId = 0;
  std::string cardNo;
  int64_t val = 0;  // value of the card session
  List<std::string> cards;  // numbers of the cards a package line created
  bool req = false;
  static constexpr auto fields() {
    return std::tuple{O("unit", &InvoiceLine::unit),       O("timeInfo", &InvoiceLine::timeInfo),
                      O("segs", &InvoiceLine::segs),       O("mins", &InvoiceLine::mins),
                      O("room", &InvoiceLine::room),       O("staff", &InvoiceLine::staff),
                      O("comm", &InvoiceLine::comm),       O("where", &InvoiceLine::where),
                      F("itemId", &InvoiceLine::itemId),   F("catId", &InvoiceLine::catId),
                      F("catName", &InvoiceLine::catName), F("name", &InvoiceLine::name),
                      F("price", &InvoiceLine::price),     F("qty", &InvoiceLine::qty),
                      F("amount", &InvoiceLine::amount),   O("disc", &InvoiceLine::disc),
                      F("note", &InvoiceLine::note),       O("hol", &InvoiceLine::hol),
                      O("holLine", &InvoiceLine::holLine), O("cost", &InvoiceLine::cost),
                      O("cardId", &InvoiceLine::cardId),   O("cardNo", &InvoiceLine::cardNo),
                      O("val", &InvoiceLine::val),         O("cards", &InvoiceLine::cards),
                      O("req", &InvoiceLine::req)};
  }
};

// A paid bill. It keeps its number for good; a void only marks it.
struct Invoice {
  int64_t id = 0;
  std::string no;
  std::string tableName, areaName;
  List<InvoiceLine> lines;
  int64_t subtotal = 0;
  int64_t discount = 0;  // line discounts and the order discount together
  int64_t service = 0;
  int64_t shiftId = 0;  // the cashier shift that took the payment
  int64_t sur = 0;      // surcharges
  std::string surName;
  List<VatLine> vatLines;
  int64_t vat = 0;
  int64_t total = 0;
  std::string method;  // the one tender's id, or "mixed"
  List<Pay> pays;
  int64_t promo = 0;
  List<PromoHit> promos;  // promotions applied
  bool split = false;    // pays a part of a bill
  int64_t customerId = 0;
  std::string customerName, customerPhone;
  int64_t pointsEarned = 0, pointsUsed = 0;
  int64_t received = 0;  // all tenders with the cash handed over
  int64_t change = 0;
  std::string cashier;
  Time openedAt, paidAt;
  int64_t guests = 0;  // 0 on a split invoice
  bool isVoid = false;
  std::string voidBy, voidNote;

  // What listings scan without reading the whole invoice.
  struct Key {
    int64_t id = 0;
    Time paidAt;
    int64_t total = 0;
    bool isVoid = false;
    int64_t shiftId = 0;
  };
  static Key keyOf(const Invoice& i) { return {i.id, i.paidAt, i.total, i.isVoid, i.shiftId}; }
  static constexpr auto fields() {
    return std::tuple{F("id", &Invoice::id),
                      F("no", &Invoice::no),
                      F("tableName", &Invoice::tableName),
                      F("areaName", &Invoice::areaName),
                      F("lines", &Invoice::lines),
                      F("subtotal", &Invoice::subtotal),
                      F("discount", &Invoice::discount),
                      F("service", &Invoice::service),
                      O("shiftId", &Invoice::shiftId),
                      O("sur", &Invoice::sur),
                      O("surName", &Invoice::surName),
                      O("vatLines", &Invoice::vatLines),
                      F("vat", &Invoice::vat),
                      F("total", &Invoice::total),
                      F("method", &Invoice::method),
                      O("pays", &Invoice::pays),
                      O("promo", &Invoice::promo),
                      O("promos", &Invoice::promos),
                      O("split", &Invoice::split),
                      O("customerId", &Invoice::customerId),
                      O("customerName", &Invoice::customerName),
                      O("customerPhone", &Invoice::customerPhone),
                      O("pointsEarned", &Invoice::pointsEarned),
                      O("pointsUsed", &Invoice::pointsUsed),
                      F("received", &Invoice::received),
                      F("change", &Invoice::change),
                      F("cashier", &Invoice::cashier),
                      F("openedAt", &Invoice::openedAt),
                      F("paidAt", &Invoice::paidAt),
                      F("guests", &Invoice::guests),
                      F("void", &Invoice::isVoid),
                      O("voidBy", &Invoice::voidBy),
                      O("voidNote", &Invoice::voidNote)};
  }
};

}  // namespace brovi
