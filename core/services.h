// Calls the core makes into the folders built on it (sales, host, customers, datatools, spa).
// Each entry's default does what happens when that folder has nothing to add; a folder's
// install function fills its entries when the app is assembled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/model_time.h"

namespace brovi {

struct App;
struct DB;
class Routes;

using RouteRegistrar = std::function<void(App&, Routes&)>;

// The route table's rows that other folders register, in table order.
struct RouteSlots {
  RouteRegistrar jobs;          // "/api/jobs/claim", "/api/jobs/done"
  RouteRegistrar localPrint;    // "/api/local/printers" ... "/api/shortcut"
  RouteRegistrar backupFiles;   // "/api/backup", "/api/restore"
  RouteRegistrar setup;         // "/api/setup/..."
  RouteRegistrar remote;        // "/api/remote/status", "/api/remote/restart"
  RouteRegistrar menuExcel;     // "/api/menu/..."
  RouteRegistrar backup;        // "/api/backup/..."
  RouteRegistrar pwReset;       // "/api/pwreset/..."
  RouteRegistrar data;          // "/api/initdata", "/api/data/wipe"
  RouteRegistrar display;       // "/api/display/...", "/media/", "/api/stockreport"
  RouteRegistrar launcher;      // "/in-bao-cao", "/mo-man-hinh-khach"
  RouteRegistrar chain;         // "/api/chain/summary", "/api/remote/pairs"
  RouteRegistrar cashbook;      // "/api/cashbook", "/api/purchases"
  RouteRegistrar kds;           // "/api/kds"
  RouteRegistrar shift;         // "/api/shift", "/api/shifts"
  RouteRegistrar crm;           // "/api/order/preview", "/api/customers", "/api/customer"
  RouteRegistrar spa;           // "/api/spa/..."
  RouteRegistrar pay;           // "/api/pay/..." (payroll builds)
  RouteRegistrar guest;         // "/api/guest/menu", "/api/guest/send"
  RouteRegistrar bookings;      // "/api/bookings"
  RouteRegistrar bank;          // "/api/bank/..."
};

struct Services {
  // Edition and data (spa, payroll, time billing).
  std::function<void(App&)> spaPerms;
  std::function<std::optional<DB>(App&)> seedSpa;           // none: the spa seeds like the restaurant
  std::function<void(App&, DB&)> spaNormalize, payNormalize;
  std::function<List<TimeRate>(const std::string& model)> sampleRates;  // none without time billing
  std::function<void(App&, DB&)> seedKaraokeMenu;
  std::function<void(App&, DB&)> normalizeTime;
  std::function<void(App&)> startPackageTicker;

  // The host: windows, shortcuts, tray, console, customer display.
  std::function<void(App&, const std::string& title)> setConsoleTitle;
  std::function<void(App&)> hideConsole;
  std::function<bool(App&, const std::string& localURL)> startTray;  // true when the icon came up
  // Opens an app window; gives a process id when it started a browser process of its own.
  std::function<std::optional<int>(App&, const std::string& url)> openWindow;
  std::function<void(App&, int pid)> waitProcess;
  std::function<std::string(App&, bool force)> makeShortcuts;  // error text, empty on success
  std::function<void(App&)> openCustomerDisplay;

  // Background tasks and peers of a server.
  std::function<void(App&)> startDiscovery;
  std::function<void(App&)> startBankLoop;
  std::function<void(App&)> backupScheduler;  // runs for the life of the process
  std::function<bool(App&, const std::string& server)> checkServer;
  std::function<std::string(App&, const std::string& server)> clientURL;
  std::function<std::string(App&, const std::string& url)> withDevice;
  std::function<void(App&)> serveRemote;
  std::function<void(App&)> startTunnel;

  RouteSlots routes;
};

// Fills every entry with its default.
void setDefaultServices(Services& s);

}  // namespace brovi
