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
void addRoomOps(OpTable& t);
void addRateOps(OpTable& t);
void addRelayOps(OpTable& t);
void addMenuOps(OpTable& t);
void addFloorOps(OpTable& t);
void addSettingsOps(OpTable& t);

// True when the account is the only active one of the role "admin".
bool lastAdmin(const App& app, int64_t userId);
void addPriceOps(OpTable& t);

}  // namespace brovi
