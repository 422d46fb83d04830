#include "datatools/install.h"

#include "core/app.h"

namespace brovi {

void installDatatools(App&) {}

}  // namespace brovi
