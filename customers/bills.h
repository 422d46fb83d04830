// What payment asks of the cashier shifts and bank transfers, on the shop data.
#pragma once

#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// The id of the user's open shift on the till, 0 when there is none.
int64_t openShiftFor(const App& app, int64_t userId, const std::string& till);
// Reserves the order's invoice number and transfer code when missing; gives the code.
std::string orderPayCode(App& app, Order& o, const Time& now);

}  // namespace brovi
