// The cash book: numbered cash vouchers of the open shift, their reasons and cancelling, the
// voucher ticket and "/api/cashbook". Everything here runs with the data lock held.
#pragma once

#include <string>

#include "core/db.h"

namespace brovi {

struct App;
class Routes;

// Writes one numbered voucher ("in", "out" or "nop") into the caller's open shift on the
// action's till, audits it and, when asked, queues its ticket for the action's device. Used by
// the cash vouchers and by purchases paid from the till. Throws `Refusal` before changing
// anything.
const CashMove& addCash(App& app, const User& u, const std::string& kind, int64_t amount, const std::string& reason,
                        const std::string& note, bool print, const Action& a, const Time& now);
// "shift.cash": a voucher typed by the cashier.
std::string shiftCash(App& app, User& u, Action& a, const Time& now);
// A reason list: trimmed, cut to 40 characters, without empty entries or repeats ignoring
// case, at most `limit` entries.
List<std::string> cleanList(const List<std::string>& in, size_t limit);
// The ticket of a voucher.
Ticket cashTicket(const CashMove& m);
// "cash.cats", "cash.void"; the other types of the family are not built yet.
std::string v42Action(App& app, User& u, Action& a);
// "/api/cashbook".
void v42Handlers(App& app, Routes& r);

}  // namespace brovi
