// The short view of a member customer that every screen shows, and the extras of each open
// bill in the state: its promotions and total, and its member. The caller holds the data lock.
#pragma once

#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// True when the stored birthday ("05-17" or "1990-05-17") falls on the local day of `now`.
bool isBirthday(const std::string& birthday, const Time& now);
// The member's short record as JSON text: id, name, phone, points, debt, spent, visits, the tier
// reached by spending (whether or not the loyalty programme is on) and `bday` on the birthday.
// Empty text when the stored record cannot be read.
std::string custBrief(const App& app, const RawJSON& customer, const Time& now);
// Table id → {promo, promos, total, cust} for the open orders that have any of them, as JSON.
std::string orderInfo(App& app);

}  // namespace brovi
