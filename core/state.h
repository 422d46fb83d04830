// The state every browser polls, and the registry of the devices that poll. Functions here
// expect the data lock held.
#pragma once

#include <string>

#include "core/model_users.h"

namespace brovi {

struct App;
class Request;

// A device id as the registry keeps it: trimmed, lower case, every character other than
// a-z, 0-9 and "-" made "-", at most 60 bytes.
std::string cleanID(const std::string& id);
// Records the polling device (a new one is saved at once).
void touchDevice(App& app, const Request& req);
// The full state of a user, as JSON text.
std::string stateFor(App& app, const User& u);

}  // namespace brovi
