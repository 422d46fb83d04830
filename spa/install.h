// Fills the app's services with what the spa edition and payroll add.
#pragma once

namespace brovi {
struct App;
void installSpa(App& app);
}  // namespace brovi
