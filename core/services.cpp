/*
 * Sets every entry of `Services` to what the core does when no feature folder fills it. Hooks do
 * nothing or give a neutral value (0, false, an empty string, an empty list or fixed JSON text),
 * and action families refuse with a `Refusal`. Every entry is assigned unconditionally, so this
 * must run before any install function fills entries; calling it afterwards would wipe what they
 * set.
 */
#include "core/services.h"

#include "core/app.h"
#include "core/errors.h"

namespace brovi {

void setDefaultServices(Services& s) {
  s.spaPerms = [](App&) {};
  // No spa seed, which the header reads as "the spa seeds like the restaurant".
  s.seedSpa = [](App&) -> std::optional<DB> { return std::nullopt; };
  s.spaNormalize = [](App&, DB&) {};
  s.payNormalize = [](App&, DB&) {};
  s.sampleRates = [](const std::string&) { return List<TimeRate>(); };
  s.seedKaraokeMenu = [](App&, DB&) {};
  s.normalizeTime = [](App&, DB&) {};
  s.normalizeInvoiceNo = [](App&, DB&) {};
  s.startPackageTicker = [](App&) {};
  s.promoHits = [](const App&, const Order&, const std::vector<int64_t>&, const Time&) {
    return std::vector<PromoHit>{};
  };

  // Without the sales engine every open bill totals 0.
  s.orderTotal = [](App&, const Order&, const Time&) -> int64_t { return 0; };
  s.openShiftFor = [](App&, int64_t, const std::string&) -> int64_t { return 0; };
  // Gives the code the order already carries; nothing is reserved and the order is left unchanged.
  s.orderPayCode = [](App&, Order& o, const Time&) { return o.payCode; };
  s.crmAfterPay = [](App&, const User&, const Order&, Invoice&, bool, const Time&) {};
  s.bankPaid = [](App&, Order&, const List<Pay>&) {};
  s.bankWatch = [](App&, int64_t, const Time&) {};
  s.kdsReady = [](App&, const KdsTicket&, const std::vector<int64_t>&, const std::string&, const Time&) {};
  s.spaPayCheck = [](App&, const Order&) {};
  s.spaInvLine = [](App&, InvoiceLine&, const OrderLine&) {};
  s.spaAfterPay = [](App&, const User&, const Order&, Invoice&, const Time&) {};
  s.spaVoidCheck = [](App&, const Invoice&) {};
  s.spaVoid = [](App&, const User&, const Invoice&, const Time&) {};
  // Gives the list's `none()` value rather than an empty list.
  s.spaBillCards = [](App&, const Invoice&) { return List<std::string>::none(); };
  // Outside the spa edition an item carries none of the spa fields.
  s.spaCleanItem = [](App&, MenuItem& m) {
    m.kind.clear();
    m.dur = 0;
    m.commAmt = 0;
    // `parts` is set to null rather than emptied.
    m.parts.setNull();
    m.validDays = 0;
    m.gapDays = 0;
  };
  s.setConsoleTitle = [](App&, const std::string&) {};
  s.hideConsole = [](App&) {};
  // `false` means no tray icon, so `printBanner` prints the keep-this-window-open text instead of
  // the tray text.
  s.startTray = [](App&, const std::string&) { return false; };
  // With no process id, the client start in `runMain` neither waits for a window nor exits when
  // one closes.
  s.openWindow = [](App&, const std::string&) -> std::optional<int> { return std::nullopt; };
  s.waitProcess = [](App&, int) {};
  // An empty string means success, so `-shortcut` reports the icons as created.
  s.makeShortcuts = [](App&, bool) { return std::string(); };
  s.openCustomerDisplay = [](App&) {};

  s.startDiscovery = [](App&) {};
  s.startBankLoop = [](App&) {};
  s.backupScheduler = [](App&) {};
  // With `false`, a client start reports that the server cannot be reached and opens the setup
  // page with `loi=1`.
  s.checkServer = [](App&, const std::string&) { return false; };
  s.clientURL = [](App&, const std::string& server) { return server; };
  s.withDevice = [](App&, const std::string& url) { return url; };
  s.serveRemote = [](App&) {};
  s.startTunnel = [](App&) {};
  // Every action is refused with the invalid-operation text until a sales folder installs the real
  // engine.
  s.doAction = [](App&, User&, Action&) -> std::string { throw Refusal("Thao tác không hợp lệ"); };
  auto notYet = [](App&, User&, Action&) -> std::string { throw Refusal(kNotBuiltYet); };
  // One refusing lambda is copied into all five families, so each refuses with `kNotBuiltYet`.
  s.shiftAction = s.crmAction = s.bookingAction = s.guestAction = s.v42Action = notYet;
  s.bankAction = [](App&, Action&) -> std::string { throw Refusal(kNotBuiltYet); };
  // The refusal text depends on the edition: spa builds get `kNotBuiltYet`, other editions get the
  // spa-only message.
  s.spaAction = [](App& app, User&, Action&) -> std::string {
    throw Refusal(app.ed.isSpa() ? kNotBuiltYet : "Chức năng chỉ có ở bản Spa");
  };
  // Since `voidNeed` never asks for approval, `voidCheck` is not reached through it by default.
  // When called directly, `voidCheck` always throws the approval-flow refusal built from `desc`.
  s.voidNeed = [](App&, const User&, const Action&) -> std::optional<std::string> { return std::nullopt; };
  s.voidCheck = [](App&, const User&, const std::string& desc, const Action&) -> std::string {
    throw Refusal("⚠APPROVE|" + desc);
  };
  // The state's clock defaults to the 24-hour form.
  s.clockText = [](App&) { return std::string("24"); };
  s.orderInfo = [](App&) { return std::string("{}"); };
  s.liveBookings = [](App&) { return std::string("[]"); };
  s.voidReqsFor = [](App&, const User&) { return std::string("[]"); };
  s.payNow = [](App&) { return std::string("{}"); };
  // The literal `null`, so the state shows `"payCfg":null`.
  s.payCfg = [](App&) { return std::string("null"); };
  // 0 means the pair key is unknown.
  s.pairUser = [](App&, const std::string&, const Request&) -> int64_t { return 0; };
  s.newPairKey = [](App&, User&, const std::string&, const std::string&, const Request&) -> std::string {
    throw Refusal(kNotBuiltYet);
  };
  // Every route registrar is left empty.
  s.routes = RouteSlots{};
}

}  // namespace brovi
