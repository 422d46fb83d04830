// First start: the setup page's routes, the normalised server address, the check that an
// address is a server of this edition, and the window address of a client PC.
#pragma once

#include <string>

namespace brovi {

struct App;
class Routes;

// The address a user typed, as "http://host:port"; `error` gets the sentence when it is unusable.
std::string normServer(const App& app, const std::string& typed, std::string& error);
// Asks the address's "/api/whoami" (2.5 seconds in all, 4,096 bytes at most); gives the error
// sentence, or "" for a server of this edition.
std::string checkServer(const App& app, const std::string& addr);
// The address a client PC's window opens on its server.
std::string clientURL(App& app, const std::string& addr);
// True when a normalised address names this very program (one of this PC's addresses and
// the port it serves on).
bool isThisProgram(App& app, const std::string& addr);

// "/api/setup/info", "/api/setup/discover", "/api/setup/check", "/api/setup/choose",
// "/api/setup/firewall", in this order.
void setupHandlers(App& app, Routes& r);

}  // namespace brovi
