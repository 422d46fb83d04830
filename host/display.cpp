#include "host/display.h"

#include "host/media_routes.h"

#include "sales/stock_report.h"

namespace brovi {

void displayHandlers(App& app, Routes& r) {
  // The display and image routes come before the stock report, which belongs to the sales
  // engine but sits in this row.
  mediaHandlers(app, r);
  stockReportHandlers(app, r);
}

}  // namespace brovi
