// The network interfaces of this machine and the server's LAN addresses.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace brovi {

// One network interface as the system lists it.
struct NetIf {
  std::string name;
  bool up = false, loopback = false;
  std::vector<std::string> addrs;  // textual IPv4 or IPv6 addresses
};

// One LAN address of this server.
struct LanAddr {
  std::string url, ip, name;
  bool main = false;
  static constexpr auto fields() {
    return std::tuple{F("url", &LanAddr::url), F("ip", &LanAddr::ip), F("name", &LanAddr::name),
                      F("main", &LanAddr::main)};
  }
};

}  // namespace brovi
