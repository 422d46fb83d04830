// The action engine: every change a browser makes to the shop data is one action, checked
// against one table of action types and permissions, then run by its operation. Everything
// here runs with the data lock held by the caller.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/model_action.h"
#include "core/model_users.h"

namespace brovi {

struct App;

// An operation of the engine: gives its result as compact JSON ("" for none) or throws a
// `Refusal`. `now` is the one reading of the clock that stamps everything it writes.
using OwnOp = std::function<std::string(App&, User&, Action&, const Time& now)>;

// The permission an action type needs ("" for none), or null for an unknown type.
const std::string* actionPerm(const std::string& type);
// Every action type, with the family that runs it when it is forwarded.
const std::map<std::string, std::string>& actionTable();

// One action with the audit snapshot and the time-edition after-steps.
std::string doAction(App& app, User& u, Action& a);
// The gate and the operation, without audit or after-steps.
std::string doActionInner(App& app, User& u, Action& a);
// While a manager's approval is in force, the text with the approver's name added.
std::string withApprover(const App& app, const std::string& text);
std::string tblName(App& app, int64_t tableId);

}  // namespace brovi
