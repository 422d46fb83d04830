// The guard in front of every route that only this machine may use: the first-start setup, the
// restart of the remote listener, the desktop shortcuts, the local print agent and the launchers.
#pragma once

#include <optional>
#include <string>

#include "core/http.h"

namespace brovi {

// Which pages may call a local-only route from a browser.
enum class LocalOrigins {
  Own,          // only pages of this program on this machine (same host and port as the request)
  ShopNetwork,  // also the shop's pages: localhost or a loopback, private or link-local address
};

// True when the route may go on; when false the reply is written (403 with `sentence`, or the 204
// of a preflight). The caller must be this machine (not through the remote listener, a loopback
// peer), name this machine in its Host (localhost or a loopback literal), and a page that sent an
// Origin (a Referer when it sent none) must be one `allowed` takes. Paths under "/api/local/" get
// the cross-origin headers for the shop's pages and have their OPTIONS preflight answered here.
bool localGuard(const Request& req, Response& res, LocalOrigins allowed, const std::string& sentence);

// The body of a change a local page asks for: only a POST with a JSON body of at most `cap`
// bytes (a form or a link of another page can send neither); else 403 with `sentence`.
std::optional<std::string> pagePost(Request& req, Response& res, const std::string& sentence, size_t cap);

// The host of a Host header value or of an origin's authority, lower case, without port or
// brackets; `port` gets the port, or `defaultPort` when none is written. False when unreadable.
bool splitHostPort(const std::string& authority, std::string& host, int& port, int defaultPort);

}  // namespace brovi
