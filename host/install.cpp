/*
 * Wires the host layer into the app: installHost stores the host's route-registering functions in
 * app.svc.routes and its hooks in app.svc, wrapping host functions in lambdas where their
 * signatures differ from a slot's App-first shape. It also creates the password-reset store and
 * the tunnel. None of the stored functions runs here; each is called later through app.svc.
 */
#include "host/install.h"

#include <cstdlib>

#include "core/app.h"
#include "host/discovery.h"
#include "host/display.h"
#include "host/launcher.h"
#include "host/local_print.h"
#include "host/pairing.h"
#include "host/pwreset.h"
#include "host/remote.h"
#include "host/setup.h"
#include "host/shell.h"
#include "host/tunnel.h"

namespace brovi {

void installHost(App& app) {
  app.svc.routes.localPrint = localPrintHandlers;
  // Tests lay out a device folder of their own ("dev", "sys") in place of the machine's.
  if (const char* root = std::getenv("BROVI_DEVROOT"); root && *root) app.printing.devRoot = root;
  app.svc.routes.display = displayHandlers;
  app.svc.routes.launcher = launcherHandlers;
  // A failure to open the customer display is only logged, so the caller never sees an error from
  // this hook.
  app.svc.openCustomerDisplay = [](App& a) {
    std::string err = openCustomerDisplay(a);
    if (!err.empty()) a.log->info("Không mở được màn hình khách: {}", err);
  };
  app.svc.routes.setup = setupHandlers;
  app.svc.routes.remote = remoteAPI;
  app.svc.routes.chain = chainHandlers;
  app.svc.routes.pwReset = pwResetHandlers;
  app.pwResets = newPwResets();
  app.svc.pairUser = pairUser;
  app.svc.newPairKey = [](App& a, User& u, const std::string& phone, const std::string& dev, const Request& req) {
    return newPairKey(a, u, phone, dev, req);
  };
  // The slot wants a yes or no: an empty error text from checkServer counts as a server that
  // answers.
  app.svc.checkServer = [](App& a, const std::string& server) { return checkServer(a, server).empty(); };
  app.svc.clientURL = [](App& a, const std::string& server) { return clientURL(a, server); };
  app.svc.startDiscovery = [](App& a) {
    std::lock_guard<std::mutex> g(a.mu);  // the app's loops are kept under the data lock
    startDiscovery(a);
  };
  app.svc.serveRemote = serveRemote;
  app.svc.startTunnel = startTunnel;
  app.tunnel = std::make_shared<Tunnel>(app);
  app.svc.openWindow = [](App& a, const std::string& url) { return openWindow(a, url); };
  // Slots whose host function needs no app still take App& and ignore it.
  app.svc.waitProcess = [](App&, int pid) { waitProcess(pid); };
  app.svc.setConsoleTitle = [](App&, const std::string& title) { setConsoleTitle(title); };
  app.svc.makeShortcuts = [](App& a, bool force) { return makeShortcuts(a, force); };
  app.svc.withDevice = [](App&, const std::string& url) { return withDevice(url); };
}

}  // namespace brovi
