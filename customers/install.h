// Fills the app's services with what the customers, guests and cash features add.
#pragma once

namespace brovi {
struct App;
void installCustomers(App& app);
}  // namespace brovi
