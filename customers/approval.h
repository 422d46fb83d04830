// Manager approval of reductions: which reductions need it, and whether an action carries it.
// Functions here expect the data lock held.
#pragma once

#include <optional>
#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// A quantity in its shortest form with a decimal comma (1.5 -> "1,5").
std::string qtyStr(double q);
// The description shown to the approver when the action needs approval, else none.
std::optional<std::string> voidNeed(App& app, const User& u, const Action& a);
// The approving manager's name; a `Refusal` when the action carries no valid approval.
std::string voidCheck(App& app, const User& u, const std::string& desc, const Action& a);
// The requests a user sees: from the last two hours, waiting ones for approvers, and their own.
std::string voidReqsFor(App& app, const User& u);

}  // namespace brovi
