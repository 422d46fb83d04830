// Records of cash control: cashier shifts with their totals, and the cash moves of a shift.
#pragma once

#include <map>

#include "core/json.h"

namespace brovi {

// The totals of a shift: its invoices by tender, its voids and its cash moves.
struct ShiftSum {
  int64_t count = 0;  // valid invoices
  int64_t revenue = 0;
  int64_t cash = 0;  // cash and any tender not named below
  int64_t transfer = 0, card = 0, debt = 0, deposit = 0;
  int64_t promo = 0, disc = 0;
  int64_t voids = 0, voidAmt = 0;
  int64_t cashIn = 0, cashOut = 0, cashNop = 0;
  int64_t cancels = 0;  // item cancels logged by the cashier during the shift
  static constexpr auto fields() {
    using S = ShiftSum;
    return std::tuple{F("count", &S::count),     F("revenue", &S::revenue), F("cash", &S::cash),
                      F("transfer", &S::transfer), F("card", &S::card),     O("debt", &S::debt),
                      O("deposit", &S::deposit), O("promo", &S::promo),     F("disc", &S::disc),
                      F("voids", &S::voids),     F("voidAmt", &S::voidAmt), F("cashIn", &S::cashIn),
                      F("cashOut", &S::cashOut), O("cashNop", &S::cashNop), F("cancels", &S::cancels)};
  }
};

// One cashier's period of work at one till. The totals are stored at the close, at the same
// level as the other fields; while the shift is open they are computed live.
struct Shift {
  int64_t id = 0;
  int64_t userId = 0;
  std::string user;  // the cashier's display name at opening
  std::string till;
  std::string tillName;
  Time openAt;
  int64_t openCash = 0;
  bool closed = false;
  Time closeAt;  // zero before the first close
  std::string closedBy;
  int64_t counted = 0;
  std::map<std::string, int64_t> denoms;  // "500000" -> notes counted
  int64_t leave = 0;                      // left in the till for the next shift
  int64_t handed = 0;                     // handed to the owner
  int64_t expected = 0;
  int64_t diff = 0;  // counted - expected
  std::string note;
  // The stored totals (see ShiftSum).
  int64_t count = 0, revenue = 0, cash = 0, transfer = 0, card = 0, debt = 0, deposit = 0, promo = 0, disc = 0;
  int64_t voids = 0, voidAmt = 0, cashIn = 0, cashOut = 0, cashNop = 0, cancels = 0;

  ShiftSum stored() const {
    return {count, revenue, cash, transfer, card, debt, deposit, promo, disc, voids, voidAmt, cashIn, cashOut, cashNop,
            cancels};
  }
  void store(const ShiftSum& s) {
    count = s.count, revenue = s.revenue, cash = s.cash, transfer = s.transfer, card = s.card, debt = s.debt;
    deposit = s.deposit, promo = s.promo, disc = s.disc, voids = s.voids, voidAmt = s.voidAmt;
    cashIn = s.cashIn, cashOut = s.cashOut, cashNop = s.cashNop, cancels = s.cancels;
  }

  static constexpr auto fields() {
    using S = Shift;
    return std::tuple{F("id", &S::id),           F("userId", &S::userId),   F("user", &S::user),
                      F("till", &S::till),       F("tillName", &S::tillName), F("openAt", &S::openAt),
                      F("openCash", &S::openCash), F("closed", &S::closed), F("closeAt", &S::closeAt),
                      O("closedBy", &S::closedBy), F("counted", &S::counted), O("denoms", &S::denoms),
                      F("leave", &S::leave),     F("handed", &S::handed),   F("expected", &S::expected),
                      F("diff", &S::diff),       O("note", &S::note),       F("count", &S::count),
                      F("revenue", &S::revenue), F("cash", &S::cash),       F("transfer", &S::transfer),
                      F("card", &S::card),       O("debt", &S::debt),       O("deposit", &S::deposit),
                      O("promo", &S::promo),     F("disc", &S::disc),       F("voids", &S::voids),
                      F("voidAmt", &S::voidAmt), F("cashIn", &S::cashIn),   F("cashOut", &S::cashOut),
                      O("cashNop", &S::cashNop), F("cancels", &S::cancels)};
  }
};

// Cash put into a till ("in"), taken out for an expense ("out") or handed to the owner
// ("nop"). Cancelled moves stay in the list and count in no total.
struct CashMove {
  int64_t id = 0;
  int64_t shiftId = 0;  // 0 when shifts are switched off
  Time time;
  std::string kind;
  int64_t amount = 0;
  std::string note;
  std::string user;
  std::string no;   // voucher number; only numbered vouchers have one
  std::string cat;  // the reason chosen
  bool isVoid = false;
  std::string voidBy;
  static constexpr auto fields() {
    using C = CashMove;
    return std::tuple{F("id", &C::id),     F("shiftId", &C::shiftId), F("time", &C::time),
                      F("kind", &C::kind), F("amount", &C::amount),   F("note", &C::note),
                      F("user", &C::user), O("no", &C::no),           O("cat", &C::cat),
                      O("void", &C::isVoid), O("voidBy", &C::voidBy)};
  }
};

}  // namespace brovi
