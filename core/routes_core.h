// The core's own rows of the route table, registered by `handler` in table order.
#pragma once

namespace brovi {

struct App;
class Routes;

enum class CoreRoutes {
  Login,           // "/api/login", "/api/logout"
  StateAndAction,  // "/api/state", "/api/action"
  Listings,        // "/api/invoices", "/api/stockmoves"
  Audit,           // "/api/audit"
};

void registerCoreRoutes(App& app, Routes& r, CoreRoutes group);

}  // namespace brovi
