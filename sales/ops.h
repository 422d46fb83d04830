// The engine's own operations, by action type. Each feature of the sales engine adds its
// operations here; a type without an entry refuses as not built yet.
#pragma once

#include <map>
#include <string>

#include "sales/engine.h"

namespace brovi {

using OpTable = std::map<std::string, OwnOp>;

const OpTable& ownOps();
void addStaffOps(OpTable& t);
void addOrderOps(OpTable& t);
void addMoveOps(OpTable& t);
void addPayOps(OpTable& t);
void addPriceOps(OpTable& t);

}  // namespace brovi
