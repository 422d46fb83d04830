// Fills the app's services with what the sales engine adds.
#pragma once

namespace brovi {
struct App;
void installSales(App& app);
}  // namespace brovi
