#include "sales/ops.h"

namespace brovi {

const OpTable& ownOps() {
  static const OpTable table = [] {
    OpTable t;
    addStaffOps(t);
    addOrderOps(t);
    addMoveOps(t);
    addPayOps(t);
    addPriceOps(t);
    return t;
  }();
  return table;
}

}  // namespace brovi
