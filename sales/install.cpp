#include "sales/install.h"

#include "core/app.h"
#include "sales/invoice_no.h"
#include "sales/engine.h"
#include "sales/time_rates.h"

namespace brovi {

void installSales(App& app) {
  app.svc.sampleRates = sampleRates;
  app.svc.seedKaraokeMenu = [](App&, DB& db) { seedKaraokeMenu(db); };
  app.svc.normalizeTime = [](App& a, DB& db) { normalizeTime(a, db); };
  app.svc.doAction = [](App& a, User& u, Action& act) { return doAction(a, u, act); };
  app.svc.clockText = [](App& a) { return clock24(a); };
}

}  // namespace brovi
