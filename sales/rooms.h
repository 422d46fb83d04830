// Rooms and tables billed by time: after every action the room lines follow the orders, and
// tables whose occupancy changed switch their relays and cleaning marks.
#pragma once

#include <set>
#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// Shares the free minutes of the order's combo items out over its room lines, oldest stay
// first (time edition).
void syncFree(App& app, Order& o);
// Handles the tables whose occupancy the action changed.
void tableChanged(App& app, const std::set<int64_t>& before, const std::set<int64_t>& after, const std::string& type);

}  // namespace brovi
