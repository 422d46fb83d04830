/*
 * Wires the customers feature into the app by assigning its functions to the app's service hooks
 * and route installers, so other code reaches them through app.svc. Most hooks are lambdas that
 * only forward their arguments.
 */
#include "customers/install.h"

#include "core/app.h"
#include "customers/approval.h"
#include "customers/bills.h"
#include "customers/brief.h"
#include "customers/pay_routes.h"
#include "customers/cash.h"
#include "customers/shifts.h"

namespace brovi {

void installCustomers(App& app) {
  app.svc.voidNeed = [](App& a, const User& u, const Action& act) { return voidNeed(a, u, act); };
  app.svc.voidCheck = [](App& a, const User& u, const std::string& d, const Action& act) {
    return voidCheck(a, u, d, act);
  };
  app.svc.voidReqsFor = [](App& a, const User& u) { return voidReqsFor(a, u); };
  // The payment gate compares the till in the same trimmed form as the shift actions.
  app.svc.openShiftFor = [](App& a, int64_t uid, const std::string& till) -> int64_t {
    // Gives the shift id, or 0 when there is no open shift, so callers need no Shift pointer.
    const Shift* s = openShiftFor(a, uid, tillOf(till));
    return s ? s->id : 0;
  };
  app.svc.shiftAction = [](App& a, User& u, Action& act) { return shiftAction(a, u, act); };
  app.svc.v42Action = [](App& a, User& u, Action& act) { return v42Action(a, u, act); };
  app.svc.routes.shift = [](App& a, Routes& r) { shiftHandlers(a, r); };
  app.svc.routes.cashbook = [](App& a, Routes& r) { v42Handlers(a, r); };
  app.svc.orderInfo = [](App& a) { return orderInfo(a); };
  app.svc.orderPayCode = [](App& a, Order& o, const Time& now) { return orderPayCode(a, o, now); };
  // These two route installers are assigned directly rather than wrapped in lambdas.
  app.svc.routes.crm = crmHandlers;
  app.svc.routes.bank = bankHandlers;
}

}  // namespace brovi
