// The customer display's window on this PC, and the two launcher routes a page of the shop
// calls on this machine: "/mo-man-hinh-khach" opens the display (and stores whether it opens
// at start), "/in-bao-cao" saves a report page and opens it in the default browser to print.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/monitor.h"

namespace brovi {

struct App;
class Routes;

// The browser's arguments for the display window at `url`: on the second monitor, full
// screen, when there is one, else a window of 1024 by 640.
std::vector<std::string> displayWindowArgs(const std::string& browser, const std::string& url,
                                           const std::string& profile, const Monitor& second);

// Opens the customer display of this PC's till; "" on success, else what went wrong.
std::string openCustomerDisplay(App& app);

// The report folder's name for a page printed at a local date and time (the parts of `tm`).
std::string reportName(int year, int month, int day, int hour, int minute, int second);

// Decodes one field of an HTML form body (application/x-www-form-urlencoded); none when absent.
std::optional<std::string> formField(const std::string& body, const std::string& name);

void launcherHandlers(App& app, Routes& r);

}  // namespace brovi
