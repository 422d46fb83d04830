// Pair keys of the chain-manager phone app: made at a pairing login, resolved for every request
// that carries one, listed and revoked in the shop; and the sales summary the app shows.
#pragma once

#include <string>
#include <utility>

#include "core/time.h"

namespace brovi {

struct App;
struct User;
class Routes;
class Request;

// SHA-256 over the build's pair salt followed by the key, lower-case hex.
std::string pairHash(const App& app, const std::string& key);
// Makes and stores a key for the account; gives the key. The caller holds the data lock and saves.
std::string newPairKey(App& app, const User& u, const std::string& phone, const std::string& dev, const Request& req);
// The account id of the stored key the token names, 0 when none (or when that account may not
// use it now). Refreshes the key's last use at most once a minute, without saving. The caller
// holds the data lock.
int64_t pairUser(App& app, const std::string& token, const Request& req);

// The summary's two spans: [from, to) of the current one and of the one it is compared with.
struct ChainSpans {
  Time from, to, prevFrom, prevTo;
  std::string fromDay, lastDay, today;  // YYYY-MM-DD; lastDay is inclusive
};
// The spans the query value `r` names at `now`. The caller holds the data lock.
ChainSpans chainSpans(const App& app, const std::string& r, const Time& now);

// "/api/chain/summary", "/api/remote/pairs", in this order.
void chainHandlers(App& app, Routes& r);

}  // namespace brovi
