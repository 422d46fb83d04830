#include "core/routes_core.h"

#include "core/app.h"
#include "core/http.h"

namespace brovi {

void registerCoreRoutes(App&, Routes&, CoreRoutes) {}

}  // namespace brovi
