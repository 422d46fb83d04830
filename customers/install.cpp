#include "customers/install.h"

#include "core/app.h"
#include "customers/approval.h"
#include "customers/bills.h"
#include "customers/brief.h"
#include "customers/pay_routes.h"

namespace brovi {

void installCustomers(App& app) {
  app.svc.voidNeed = [](App& a, const User& u, const Action& act) { return voidNeed(a, u, act); };
  app.svc.voidCheck = [](App& a, const User& u, const std::string& d, const Action& act) {
    return voidCheck(a, u, d, act);
  };
  app.svc.voidReqsFor = [](App& a, const User& u) { return voidReqsFor(a, u); };
  app.svc.openShiftFor = [](App& a, int64_t uid, const std::string& till) { return openShiftFor(a, uid, till); };
  app.svc.orderInfo = [](App& a) { return orderInfo(a); };
  app.svc.orderPayCode = [](App& a, Order& o, const Time& now) { return orderPayCode(a, o, now); };
  app.svc.routes.crm = crmHandlers;
  app.svc.routes.bank = bankHandlers;
}

}  // namespace brovi
