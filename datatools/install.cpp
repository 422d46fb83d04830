/*
 * Sets the app's menu route hook to register the menu handlers with a default engine.
 */
#include "datatools/install.h"

#include "core/app.h"
#include "datatools/menu_excel.h"

namespace brovi {

void installDatatools(App& app) {
  app.svc.routes.menuExcel = [](App& a, Routes& r) { menuExcelHandlers(a, r); };
}

}  // namespace brovi
