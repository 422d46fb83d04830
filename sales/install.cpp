#include "sales/install.h"

#include "core/app.h"
#include "sales/time_rates.h"

namespace brovi {

void installSales(App& app) {
  app.svc.sampleRates = sampleRates;
  app.svc.seedKaraokeMenu = [](App&, DB& db) { seedKaraokeMenu(db); };
  app.svc.normalizeTime = [](App& a, DB& db) { normalizeTime(a, db); };
}

}  // namespace brovi
