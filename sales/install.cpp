/*
 * Plugs the sales implementations into the app's service hooks, so code holding only `app.svc` can
 * reach invoice numbering, time rates, the action engine, clock text, order totals and the
 * print-queue and kitchen-display routes. The lambdas adapt sales functions whose arguments differ
 * from the hooks' signatures, for example by dropping the `App` or reading its clock.
 */
#include "sales/install.h"

#include "core/app.h"
#include "sales/invoice_no.h"
#include "sales/engine.h"
#include "sales/money.h"
#include "sales/room_lines.h"
#include "sales/time_rates.h"

namespace brovi {

// The route rows of the print queue and the kitchen display.
void jobsHandlers(App& app, Routes& r);
// Route-row handlers for the kitchen display.
void kdsHandlers(App& app, Routes& r);

void installSales(App& app) {
  app.svc.sampleRates = sampleRates;
  app.svc.seedKaraokeMenu = [](App&, DB& db) { seedKaraokeMenu(db); };
  app.svc.normalizeTime = [](App& a, DB& db) { normalizeTime(a, db); };
  app.svc.startPackageTicker = startPkgTicker;
  // The invoice-sequence repair uses the app's current time to decide which period is current.
  app.svc.normalizeInvoiceNo = [](App& a, DB& db) { repairInvoiceSeq(db, a.now()); };
  // Every action reached through the services goes through the full engine with audit and
  // after-steps, not `doActionInner` alone.
  app.svc.doAction = [](App& a, User& u, Action& act) { return doAction(a, u, act); };
  app.svc.clockText = [](App& a) { return clock24(a); };
  app.svc.orderTotal = [](App& a, const Order& o, const Time& now) { return orderTotals(a, o, now).total; };
  app.svc.routes.jobs = jobsHandlers;
  app.svc.routes.kds = kdsHandlers;
}

}  // namespace brovi
