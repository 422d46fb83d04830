#include "core/services.h"

#include "core/app.h"

namespace brovi {

void setDefaultServices(Services& s) {
  s.spaPerms = [](App&) {};
  s.seedSpa = [](App&) -> std::optional<DB> { return std::nullopt; };
  s.spaNormalize = [](App&, DB&) {};
  s.payNormalize = [](App&, DB&) {};
  s.sampleRates = [](const std::string&) { return List<TimeRate>(); };
  s.seedKaraokeMenu = [](App&, DB&) {};
  s.normalizeTime = [](App&, DB&) {};
  s.startPackageTicker = [](App&) {};

  s.setConsoleTitle = [](App&, const std::string&) {};
  s.hideConsole = [](App&) {};
  s.startTray = [](App&, const std::string&) { return false; };
  s.openWindow = [](App&, const std::string&) -> std::optional<int> { return std::nullopt; };
  s.waitProcess = [](App&, int) {};
  s.makeShortcuts = [](App&, bool) { return std::string(); };
  s.openCustomerDisplay = [](App&) {};

  s.startDiscovery = [](App&) {};
  s.startBankLoop = [](App&) {};
  s.backupScheduler = [](App&) {};
  s.checkServer = [](App&, const std::string&) { return false; };
  s.clientURL = [](App&, const std::string& server) { return server; };
  s.withDevice = [](App&, const std::string& url) { return url; };
  s.serveRemote = [](App&) {};
  s.startTunnel = [](App&) {};
  s.routes = RouteSlots{};
}

}  // namespace brovi
