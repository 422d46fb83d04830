// Finding the shop's server on the LAN: a server answers a fixed probe text sent by UDP
// broadcast on its edition's discovery port; the setup page of a client PC sends the probe and
// lists every server of the same edition that answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace brovi {

struct App;

// A server found by a scan (never stored).
struct Found {
  std::string url, shop, host, version;
  static constexpr auto fields() {
    return std::tuple{F("url", &Found::url), F("shop", &Found::shop), F("host", &Found::host),
                      F("version", &Found::version)};
  }
};

// Starts the responder on a thread of the app's own (it binds `app.discoveryBind` at
// `app.discoveryPort`; port 0: none). Expects the data lock held (the app's loops are kept under it).
void startDiscovery(App& app);
// Sends the probe and gathers the answers for 1.8 seconds; none when no socket could be opened.
std::optional<std::vector<Found>> discoverServers(App& app);

// The IPv4 broadcast address of an address and its mask (both dotted text), "" when unreadable.
std::string broadcastOf(const std::string& addr, const std::string& mask);
// The targets of a scan: `app.scanTargets` when set, else 255.255.255.255 and the broadcast
// address of every IPv4 network of an interface that is up and not a loopback one.
std::vector<std::string> scanTargets(const App& app);
// The device name a server reports: BROVI_DEVICE, else the host name; "" when neither is known.
std::string hostName();

}  // namespace brovi
