// Fills the app's services with what the host layer adds.
#pragma once

namespace brovi {
struct App;
void installHost(App& app);
}  // namespace brovi
