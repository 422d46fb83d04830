// Placeholder bodies until the ticket builders land (replaced by the tickets work).
#include "sales/tickets.h"

#include <stdexcept>

#include "core/app.h"

namespace brovi {

namespace {
[[noreturn]] void notYet() { throw std::logic_error("tickets not built yet"); }
}  // namespace

List<std::string> catStations(const App&, int64_t) { notYet(); }
const Kitchen* findKitchen(const App&, const std::string&) { notYet(); }
std::string kitchenTitle(const App&, const std::string&) { notYet(); }
std::string stationName(const App&, const std::string&) { notYet(); }
int sendKitchen(App&, Order&, const std::string&, bool, const Time&) { notYet(); }
int reprintKitchen(App&, Order&, const std::map<std::string, double>&, const std::string&, const Time&) { notYet(); }
Ticket billTicket(App&, const Order&, const std::string&, const std::string&, const Time&) { notYet(); }
Ticket invoiceTicket(App&, const Invoice&, bool) { notYet(); }
std::vector<Ticket> splitKitchen(const App&, const Kitchen&, const Ticket&) { notYet(); }
void addJobDev(App&, const std::string&, const Ticket&, const Time&) { notYet(); }
void addJob(App&, const Ticket&, const Time&) { notYet(); }
std::string billDevice(const App&, const std::string&) { notYet(); }
const Device* findDevice(const App&, const std::string&) { notYet(); }
void kdsPush(App&, const Ticket&, const Time&) { notYet(); }
void kdsPrune(App&, const Time&) { notYet(); }

}  // namespace brovi
