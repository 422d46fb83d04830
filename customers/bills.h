// What payment asks of bank transfers, on the shop data.
#pragma once

#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// Reserves the order's invoice number and transfer code when missing; gives the code.
std::string orderPayCode(App& app, Order& o, const Time& now);

}  // namespace brovi
