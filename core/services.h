// Calls the core makes into the folders built on it (sales, host, customers, datatools, spa).
// Each entry's default does what happens when that folder has nothing to add; a folder's
// install function fills its entries when the app is assembled.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model_orders.h"
#include "core/model_menu.h"
#include "core/model_orders.h"
#include "core/model_print.h"
#include "core/model_time.h"

namespace brovi {

struct App;
struct DB;
struct User;
struct Action;
class Routes;
class Request;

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
  // Brings the invoice sequence past every number of the current period already given.
  std::function<void(App&, DB&)> normalizeInvoiceNo;
  std::function<void(App&)> startPackageTicker;

  // Sales and the customers feature.
  // The promotions, the member's tier discount and the points redeemed on a bill, in the order
  // applied, given the order, the net amount of each of its lines in line order and the instant
  // of the totals; never more than the net sum of the untimed lines. Changes nothing; the caller
  // holds the data lock. None without the customers feature.
  std::function<std::vector<PromoHit>(const App&, const Order&, const std::vector<int64_t>& net, const Time& now)>
      promoHits;
  // The total of an open bill at `now` (the sales engine's order totals); 0 without it. The
  // caller holds the data lock.
  std::function<int64_t(App&, const Order&, const Time& now)> orderTotal;
  // The id of the user's open cashier shift on the till, 0 when there is none.
  std::function<int64_t(App&, int64_t userId, const std::string& till)> openShiftFor;
  // Reserves the order's invoice number and transfer code when missing; gives the code.
  std::function<std::string(App&, Order&, const Time& now)> orderPayCode;
  // After a payment: customer points, spending and debt; bank credit of the bill. Never refuse.
  std::function<void(App&, const User&, const Order& paid, Invoice&, bool full, const Time& now)> crmAfterPay;
  std::function<void(App&, Order&, const List<Pay>& pays)> bankPaid;
  // A table whose bill was printed with bank automation on is watched for transfers.
  std::function<void(App&, int64_t tableId, const Time& now)> bankWatch;
  // Finished kitchen-display lines become a "ready" notification.
  std::function<void(App&, const KdsTicket&, const std::vector<int64_t>& positions, const std::string& user,
                     const Time& now)>
      kdsReady;

  // The spa edition's rules in the order flow; outside the spa edition they do nothing.
  std::function<void(App&, const Order& bill)> spaPayCheck;  // throws `Refusal`
  std::function<void(App&, InvoiceLine&, const OrderLine&)> spaInvLine;
  std::function<void(App&, const User&, const Order& bill, Invoice&, const Time& now)> spaAfterPay;
  std::function<void(App&, const Invoice&)> spaVoidCheck;  // throws `Refusal`
  std::function<void(App&, const User&, const Invoice&, const Time& now)> spaVoid;
  std::function<List<std::string>(App&, const Invoice&)> spaBillCards;
  std::function<void(App&, MenuItem&)> spaCleanItem;  // throws `Refusal`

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

  // The action engine: runs one action for the logged-in user and gives the result as compact
  // JSON ("" for none); a refusal is thrown as `Refusal`.
  std::function<std::string(App&, User&, Action&)> doAction;

  // Operation families the engine forwards to later features, after its gate.
  std::function<std::string(App&, User&, Action&)> shiftAction, crmAction, bookingAction, guestAction, v42Action,
      spaAction;
  std::function<std::string(App&, Action&)> bankAction;
  // Manager approval of reductions: the description when approval is needed; the approving
  // manager's name, or a `Refusal` (one beginning "⚠APPROVE|" asks for the approval flow).
  std::function<std::optional<std::string>(App&, const User&, const Action&)> voidNeed;
  std::function<std::string(App&, const User&, const std::string& desc, const Action&)> voidCheck;

  // Parts of the state that later features fill; each gives compact JSON.
  std::function<std::string(App&)> clockText;  // "12" or "24"
  std::function<std::string(App&)> orderInfo;  // extras per open order
  std::function<std::string(App&)> liveBookings;
  std::function<std::string(App&, const User&)> voidReqsFor;
  std::function<std::string(App&)> payNow, payCfg;

  // Pair keys of the chain-manager app.
  std::function<int64_t(App&, const std::string& key, const Request& req)> pairUser;  // 0: unknown
  std::function<std::string(App&, User&, const std::string& phone, const std::string& dev, const Request& req)>
      newPairKey;

  RouteSlots routes;
};

// Fills every entry with its default.
void setDefaultServices(Services& s);

}  // namespace brovi
