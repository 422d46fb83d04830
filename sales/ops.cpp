/*
 * Builds the table from action type to operation once, on first use, from each feature's entries,
 * and returns that same table to every caller.
 */
#include "sales/ops.h"

namespace brovi {

const OpTable& ownOps() {
  static const OpTable table = [] {
    OpTable t;
    addStaffOps(t);
    addOrderOps(t);
    addMoveOps(t);
    addPayOps(t);
    addRoomOps(t);
    addRateOps(t);
    addRelayOps(t);
    addMenuOps(t);
    addFloorOps(t);
    addSettingsOps(t);
    addPriceOps(t);
    return t;
  }();
  return table;
}

}  // namespace brovi
