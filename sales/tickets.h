// Kitchen and bill tickets, the print-job queue and the kitchen-display queue. Everything here
// runs with the data lock held by the caller; `now` is the acting operation's one clock reading.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/db.h"

namespace brovi {

struct App;

// Kitchens and their tickets.
List<std::string> catStations(const App& app, int64_t catId);
const Kitchen* findKitchen(const App& app, const std::string& id);
std::string kitchenTitle(const App& app, const std::string& id);
std::string stationName(const App& app, const std::string& id);
// Sends every change of the order's untimed lines since the last send; gives the number of
// lines that had a change. `print`: queue the kitchen tickets (the setting autoPrintKitchen).
int sendKitchen(App& app, Order& o, const std::string& staff, bool print, const Time& now);
// Queues again what the kitchen already has of the picked lines (line id -> quantity).
int reprintKitchen(App& app, Order& o, const std::map<std::string, double>& picks, const std::string& staff,
                   const Time& now);
Ticket billTicket(App& app, const Order& o, const std::string& kind, const std::string& staff, const Time& now);
Ticket invoiceTicket(App& app, const Invoice& inv, bool reprint);
std::vector<Ticket> splitKitchen(const App& app, const Kitchen& k, const Ticket& t);

// The print-job queue.
void addJobDev(App& app, const std::string& device, const Ticket& t, const Time& now);
void addJob(App& app, const Ticket& t, const Time& now);
// The device that prints a bill asked for from `deviceId`: itself when it prints its own bills.
std::string billDevice(const App& app, const std::string& deviceId);
const Device* findDevice(const App& app, const std::string& id);

// The kitchen-display queue.
void kdsPush(App& app, const Ticket& t, const Time& now);
void kdsPrune(App& app, const Time& now);

}  // namespace brovi
