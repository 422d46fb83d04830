// The program: assembles the app from every folder and starts it.
#include <malloc.h>
#include <sys/stat.h>

#include "app/assemble.h"
#include "core/branding.h"
#include "core/hugepages.h"
#include "core/startup.h"

int main(int argc, char** argv) {
  brovi::blockStopSignals();
  brovi::preferHugePages(argv);
  // Large blocks (a whole-period listing's reply) go straight back to the system when freed. A
  // fixed threshold also stops the allocator from raising it after each large free, which left a
  // listing's tens of megabytes behind in a worker thread's pool.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A fixed threshold leaves the trim threshold at 128 KiB, and then freeing the previous state
  // (a few hundred kilobytes with the bills open) handed a thread's heap top back to the system on
  // nearly every action: a madvise that stops every core running the server to flush its TLB,
  // some milliseconds each time. Free space at a heap's top goes back only past 8 MiB.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  umask(077);  // the data folder holds passwords and the shop's money records
  brovi::App app;
  brovi::installFolders(app);
  app.build.brandName = BROVI_BRAND_NAME_TEXT;
  app.build.brandPhone = BROVI_BRAND_PHONE_TEXT;
  app.build.cloudflared = {BROVI_CLOUDFLARED_URL_TEXT, BROVI_CLOUDFLARED_SHA_TEXT};
  app.build.ngrok = {BROVI_NGROK_URL_TEXT, BROVI_NGROK_SHA_TEXT};
  app.initEdition(brovi::Edition::make(BROVI_EDITION_TEXT, BROVI_PAY_TEXT, BROVI_SUFFIX_TEXT));
  brovi::loadBranding(app);
  return brovi::runMain(app, argc, argv);
}
