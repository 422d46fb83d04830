#include "sales/rooms.h"

namespace brovi {

// Room lines, relays and cleaning marks come with billing by time.
void syncFree(App&, Order&) {}
void tableChanged(App&, const std::set<int64_t>&, const std::set<int64_t>&, const std::string&) {}

}  // namespace brovi
