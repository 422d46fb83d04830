// The customer display's row of the route table.
#pragma once

namespace brovi {

struct App;
class Routes;

// Registers the row's routes in table order; the stock report closes the row.
void displayHandlers(App& app, Routes& r);

}  // namespace brovi
