// The state every browser polls, and the registry of the devices that poll. Functions here
// expect the data lock held.
#pragma once

#include <memory>
#include <string>

#include "core/model_users.h"

namespace brovi {

struct App;
struct Settings;
class Request;

// A device id as the registry keeps it: trimmed, lower case, every character other than
// a-z, 0-9 and "-" made "-", at most 60 bytes.
std::string cleanID(const std::string& id);
// Records the polling device (a new one is saved at once).
void touchDevice(App& app, const Request& req);
// The settings as browsers get them: every password and token blank.
Settings withoutSecrets(const Settings& s);
// The full state of a user, as JSON text.
std::string stateFor(App& app, const User& u);

// The state in pieces: the parts every user shares, built once per change of the data and
// kept, and the user's own parts. Made under the data lock; joined without it.
struct SharedState;
struct StateParts {
  std::shared_ptr<const SharedState> shared;
  std::string me, perms, ready, today, users, voidReqs;
};
StateParts statePartsFor(App& app, const User& u);
std::string joinState(const StateParts& p);
// Forgets the shared parts: the data changed without a save (a refused action).
void stateChanged(App& app);

}  // namespace brovi
