// The routes the payment screen calls: the split preview and the transfer code of a bill.
#pragma once

namespace brovi {
struct App;
class Routes;
void crmHandlers(App& app, Routes& r);
void bankHandlers(App& app, Routes& r);
}  // namespace brovi
