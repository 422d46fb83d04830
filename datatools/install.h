// Fills the app's services with what the backup, import and reset features add.
#pragma once

namespace brovi {
struct App;
void installDatatools(App& app);
}  // namespace brovi
