// Cashier shifts: one cashier's period of work at one till, the payment gate, the live totals,
// the cash proposed for the next shift, the shift actions, the shift report ticket and the
// routes "/api/shift" and "/api/shifts". Everything here runs with the data lock held.
#pragma once

#include <string>
#include <utility>

#include "core/db.h"

namespace brovi {

struct App;
class Routes;

// The denominations a till is counted in, largest first.
inline constexpr int64_t kDenoms[] = {500000, 200000, 100000, 50000, 20000, 10000, 5000, 2000, 1000, 500};

// The till an action comes from, without surrounding white space; the payment gate and the
// shift actions compare tills in this one form.
std::string tillOf(const std::string& sent);

// The user's first open shift on the till, or null.
Shift* openShiftFor(App& app, int64_t userId, const std::string& till);
const Shift* openShiftFor(const App& app, int64_t userId, const std::string& till);
Shift* findShift(App& app, int64_t id);

// The live totals of a shift at `now`: its invoices, its cash moves not cancelled and the
// item cancels its cashier logged while it ran.
ShiftSum shiftSum(const App& app, const Shift& s, const Time& now);
// Opening cash plus cash taken plus cash put in, less cash taken out and handed over.
int64_t expectedCash(const Shift& s, const ShiftSum& sum);
// The cash the latest closed shift of the till left in it, and who left it.
std::pair<int64_t, std::string> tillLeave(const App& app, const std::string& till);
// The report of a closed shift, from its stored figures, closed or reprinted by `closer`.
Ticket shiftTicket(const App& app, const Shift& s, const std::string& closer);

// Every action type beginning "shift.".
std::string shiftAction(App& app, User& u, Action& a);
// "/api/shift" and "/api/shifts".
void shiftHandlers(App& app, Routes& r);

}  // namespace brovi
