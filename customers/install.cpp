#include "customers/install.h"

#include "core/app.h"

namespace brovi {

void installCustomers(App&) {}

}  // namespace brovi
