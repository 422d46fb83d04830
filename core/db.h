// The shop database: one record held in memory behind the data lock and written as one JSON
// document, "dulieu.json". Functions here expect the data lock held by their caller.
#pragma once

#include <string>
#include <utility>

#include "core/json.h"
#include "core/model_cash.h"
#include "core/model_floor.h"
#include "core/model_action.h"
#include "core/model_host.h"
#include "core/model_menu.h"
#include "core/model_orders.h"
#include "core/model_prices.h"
#include "core/model_print.h"
#include "core/model_services.h"
#include "core/model_time.h"
#include "core/model_users.h"

namespace brovi {

struct App;

// The shop's settings, shared by every device.
struct Settings {
  std::string lang;
  List<std::string> langs, billLangs, quickNotes, sizeNames;
  List<OptGroup> optGroups;
  List<PriceList> priceLists;
  List<Holiday> holidays;
  List<TimeRate> timeRates;
  TimeCfg time;
  Loyalty loyalty;
  List<RawJSON> promos;  // promotions, typed by the customers feature
  BankAuto bankAuto;
  SelfOrder selfOrder;
  std::string shopName, address, phone, footer, bankInfo;
  int64_t paper = 0;
  std::string billPaper;
  double vatPercent = 0;
  bool vatOn = false;
  std::string vatMode;
  bool serviceOn = false;
  double servicePct = 0;
  std::optional<double> serviceVat;  // none: the shop's VAT rate
  bool autoPrintKitchen = false;
  int64_t autoSendSec = 0;
  bool reprintKitchen = false;
  bool printOnPay = false;
  int64_t billCopies = 0, preBillCopies = 0;
  // Older files only; read by the repair, never written. An absent map and an empty one differ.
  std::optional<std::map<std::string, PrinterCfg>> printers;
  PrinterCfg billPrinter;
  List<Kitchen> kitchens;
  List<std::string> displayImages;
  int64_t displayInterval = 0;
  std::string displayWelcome;
  std::string model;
  std::string invoicePrefix;
  int64_t invoiceDigits = 0;
  std::string invoiceReset;
  int64_t dayCutoff = 0;
  int64_t invoiceStart = 0;
  RawJSON templates;
  std::string receiptLogo;
  std::string timeFormat;
  bool showItemImages = false;
  std::string uiDefault;
  bool kdsInit = false;
  bool shiftOff = false, shiftBlind = false;
  int64_t shiftWarn = 0;
  RemoteCfg remote;
  BackupCfg backup;
  std::string bankBin, bankAcc, bankOwner;
  bool voidApprove = false, voidAll = false;
  List<std::string> cashCats, cashInCats;

  static constexpr auto fields() {
    using S = Settings;
    return std::tuple{
        F("lang", &S::lang), F("langs", &S::langs), F("billLangs", &S::billLangs), F("quickNotes", &S::quickNotes),
        F("sizeNames", &S::sizeNames), F("optGroups", &S::optGroups), O("priceLists", &S::priceLists),
        O("holidays", &S::holidays), O("timeRates", &S::timeRates), F("time", &S::time),
        F("loyalty", &S::loyalty), O("promos", &S::promos), F("bankAuto", &S::bankAuto),
        F("selfOrder", &S::selfOrder), F("shopName", &S::shopName), F("address", &S::address),
        F("phone", &S::phone), F("footer", &S::footer), F("bankInfo", &S::bankInfo), F("paper", &S::paper),
        F("billPaper", &S::billPaper), F("vatPercent", &S::vatPercent), F("vatOn", &S::vatOn),
        F("vatMode", &S::vatMode), F("serviceOn", &S::serviceOn), F("servicePct", &S::servicePct),
        F("serviceVat", &S::serviceVat), F("autoPrintKitchen", &S::autoPrintKitchen),
        F("autoSendSec", &S::autoSendSec), F("reprintKitchen", &S::reprintKitchen),
        F("printOnPay", &S::printOnPay), O("billCopies", &S::billCopies), O("preBillCopies", &S::preBillCopies),
        O("printers", &S::printers), F("billPrinter", &S::billPrinter), F("kitchens", &S::kitchens),
        F("displayImages", &S::displayImages), F("displayInterval", &S::displayInterval),
        F("displayWelcome", &S::displayWelcome), F("model", &S::model), F("invoicePrefix", &S::invoicePrefix),
        F("invoiceDigits", &S::invoiceDigits), F("invoiceReset", &S::invoiceReset), F("dayCutoff", &S::dayCutoff),
        F("invoiceStart", &S::invoiceStart), F("templates", &S::templates), F("receiptLogo", &S::receiptLogo),
        F("timeFormat", &S::timeFormat), F("showItemImages", &S::showItemImages), O("uiDefault", &S::uiDefault),
        O("kdsInit", &S::kdsInit), O("shiftOff", &S::shiftOff), O("shiftBlind", &S::shiftBlind),
        O("shiftWarn", &S::shiftWarn), F("remote", &S::remote), F("backup", &S::backup),
        F("bankBin", &S::bankBin), F("bankAcc", &S::bankAcc), F("bankOwner", &S::bankOwner),
        O("voidApprove", &S::voidApprove), O("voidAll", &S::voidAll), O("cashCats", &S::cashCats),
        O("cashInCats", &S::cashInCats)};
  }
};

struct DB {
  BackupState backupState;
  Settings settings;
  List<User> users;
  List<Area> areas;
  List<Table> tables;
  List<Category> categories;
  List<MenuItem> items;
  List<Ingredient> ingredients;
  List<Order> orders;
  List<Lazy<Invoice>> invoices;
  List<Lazy<StockMove>> stockMoves;
  List<Lazy<CancelLog>> cancelLogs;
  List<PrintJob> printJobs;
  List<Role> roles;
  List<Device> devices;
  int64_t nextId = 0;
  int64_t invoiceSeq = 0;
  std::string invoiceSeqKey;
  bool firstRun = false;
  List<PairKey> pairKeys;
  List<KdsTicket> kds;
  // Cashier shifts and the cash book; records of the customers and spa features kept as written
  // until those features read them.
  List<Shift> shifts;
  List<CashMove> cashMoves;
  List<RawJSON> customers, bookings, ready, bankTx, guestReqs, purchases;
  int64_t purchaseSeq = 0, cashSeq = 0;
  List<VoidReq> voidReqs;
  std::string voidPass;
  List<RawJSON> cards;
  int64_t cardSeq = 0;
  SpaCfg spa;
  std::optional<RawJSON> pay;
  // Per till, the hash of the key held by the browser that opened its latest shift: what lets
  // another cashier on that browser take the shift over.
  std::map<std::string, std::string> tillKeys;

  static constexpr auto fields() {
    return std::tuple{
        F("backupState", &DB::backupState), F("settings", &DB::settings), F("users", &DB::users),
        F("areas", &DB::areas), F("tables", &DB::tables), F("categories", &DB::categories),
        F("items", &DB::items), F("ingredients", &DB::ingredients), F("orders", &DB::orders),
        F("invoices", &DB::invoices), F("stockMoves", &DB::stockMoves), F("cancelLogs", &DB::cancelLogs),
        F("printJobs", &DB::printJobs), F("roles", &DB::roles), F("devices", &DB::devices),
        F("nextId", &DB::nextId), F("invoiceSeq", &DB::invoiceSeq), F("invoiceSeqKey", &DB::invoiceSeqKey),
        O("firstRun", &DB::firstRun), O("pairKeys", &DB::pairKeys), O("kds", &DB::kds),
        O("shifts", &DB::shifts), O("cashMoves", &DB::cashMoves), O("customers", &DB::customers),
        O("bookings", &DB::bookings), O("ready", &DB::ready), O("bankTx", &DB::bankTx),
        O("guestReqs", &DB::guestReqs), O("purchases", &DB::purchases), O("purchaseSeq", &DB::purchaseSeq),
        O("cashSeq", &DB::cashSeq), O("voidReqs", &DB::voidReqs), O("voidPass", &DB::voidPass),
        O("cards", &DB::cards), O("cardSeq", &DB::cardSeq), F("spa", &DB::spa), O("pay", &DB::pay),
        O("tillKeys", &DB::tillKeys)};
  }

  // The next record id: one counter for every kind of record.
  int64_t newID() { return ++nextId; }
  Table* findTable(int64_t id);
  // The open order of a table and its place in `orders`, or null and -1.
  std::pair<Order*, int> findOrder(int64_t tableId);
  MenuItem* findItem(int64_t id);
  Ingredient* findIng(int64_t id);
  Area* findArea(int64_t id);
};

// Loads the database at start: the file, then its journal's records (core/journal.h). A
// missing file gives a new sample shop (marked first run and written), a damaged one is moved
// aside and replaced by a new sample shop. Gives an error sentence when the file exists but
// cannot be read or moved aside, or its journal is damaged; the start must stop then.
std::string load(App& app);
// Saves what changed since the previous save: one record queued for the journal, synced
// outside the data lock before the HTTP answer goes out. False when the change could not be
// encoded (logged; the changes wait for the next save); a failed append is logged by the journal.
// Whatever reads "dulieu.json" calls `bringFileUpToDate` first; whatever replaces the whole
// data calls `replaceData`.
bool save(App& app);

// The database's file text; kept record texts are referenced, not copied.
json::Pieces encodeDB(const DB& db);
// Reads a database file's text, which the database keeps for the records it reads lazily;
// throws json::DecodeError when it is damaged.
void decodeDB(std::string&& text, DB& db);

}  // namespace brovi
