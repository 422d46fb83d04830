/*
 * Fills the app's services folder by folder, always in the same order: sales, host, customers,
 * datatools, spa.
 */
#include "app/assemble.h"

#include "customers/install.h"
#include "datatools/install.h"
#include "host/install.h"
#include "sales/install.h"
#include "spa/install.h"

namespace brovi {

void installFolders(App& app) {
  installSales(app);
  installHost(app);
  installCustomers(app);
  installDatatools(app);
  installSpa(app);
}

}  // namespace brovi
