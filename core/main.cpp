// The program: assembles the app from every folder and starts it.
#include <malloc.h>
#include <sys/stat.h>

#include "core/app.h"
#include "core/branding.h"
#include "core/hugepages.h"
#include "core/startup.h"
#include "customers/install.h"
#include "datatools/install.h"
#include "host/install.h"
#include "sales/install.h"
#include "spa/install.h"

int main(int argc, char** argv) {
  brovi::blockStopSignals();
  brovi::preferHugePages(argv);
  // Large blocks (a whole-period listing's reply) go straight back to the system when freed. A
  // fixed threshold also stops the allocator from raising it after each large free, which left a
  // listing's tens of megabytes behind in a worker thread's pool.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  umask(077);  // the data folder holds passwords and the shop's money records
  brovi::App app;
  brovi::installSales(app);
  brovi::installHost(app);
  brovi::installCustomers(app);
  brovi::installDatatools(app);
  brovi::installSpa(app);
  app.build.brandName = BROVI_BRAND_NAME_TEXT;
  app.build.brandPhone = BROVI_BRAND_PHONE_TEXT;
  app.initEdition(brovi::Edition::make(BROVI_EDITION_TEXT, BROVI_PAY_TEXT, BROVI_SUFFIX_TEXT));
  brovi::loadBranding(app);
  return brovi::runMain(app, argc, argv);
}
