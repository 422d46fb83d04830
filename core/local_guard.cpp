/*
 * Decides whether a request may reach a route meant only for this machine. The Origin header, or
 * failing that the origin part of the Referer, is parsed into scheme, host and port. Hosts are
 * sorted into this machine, private IPv4, link-local and unique-local, and the page's origin is
 * compared with the request's Host. localGuard also adds the cross-origin headers and answers the
 * preflight for paths under /api/local/ before the checks, and pagePost limits change bodies to
 * JSON POSTs.
 */
#include "core/local_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace brovi {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool isLinkLocalOrUniqueLocal(const std::string& ip) {
  in_addr a4{};
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 16) == ((169u << 8) | 254);
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) != 1) return false;
  bool linkLocal = a6.s6_addr[0] == 0xfe && (a6.s6_addr[1] & 0xc0) == 0x80;  // fe80::/10
  bool uniqueLocal = (a6.s6_addr[0] & 0xfe) == 0xfc;                          // fc00::/7
  return linkLocal || uniqueLocal;
}

// Hosts reach this already lowercased by splitHostPort, so the plain comparison with "localhost"
// covers any case.
bool namesThisMachine(const std::string& host) { return host == "localhost" || isLoopbackIP(host); }

bool isShopHost(const std::string& host) {
  return namesThisMachine(host) || isPrivateIPv4(host) || isLinkLocalOrUniqueLocal(host);
}

// An origin as browsers send it: scheme "://" authority, nothing after it.
struct Origin {
  std::string scheme, host;
  int port = 0;
};

bool readOrigin(const std::string& text, Origin& o) {
  auto sep = text.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  o.scheme = lower(text.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return false;
  std::string authority = text.substr(sep + 3);
  if (authority.find('@') != std::string::npos) return false;
  return splitHostPort(authority, o.host, o.port, o.scheme == "https" ? 443 : 80);
}

// The origin part of a Referer: everything before the path, query or fragment.
std::string refererOrigin(const std::string& referer) {
  auto sep = referer.find("://");
  if (sep == std::string::npos) return referer;
  auto end = referer.find_first_of("/?#", sep + 3);
  return end == std::string::npos ? referer : referer.substr(0, end);
}

}  // namespace

bool splitHostPort(const std::string& authority, std::string& host, int& port, int defaultPort) {
  std::string a = lower(authority), rest;
  if (a.empty()) return false;
  // A bracketed host must be a valid IPv6 literal. An unbracketed host ends at the first colon, so
  // a bare "::1" yields an empty host and is refused.
  if (a[0] == '[') {
    auto close = a.find(']');
    if (close == std::string::npos) return false;
    host = a.substr(1, close - 1);
    rest = a.substr(close + 1);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
  } else {
    auto colon = a.find(':');
    host = a.substr(0, colon);
    rest = colon == std::string::npos ? "" : a.substr(colon);
    if (host.empty()) return false;
  }
  if (rest.empty()) {
    port = defaultPort;
    return true;
  }
  // A port is 1 to 5 digits after the colon, so the sum cannot overflow. For example "localhost:"
  // fails on length, "80x" on a non-digit, and 99999 and 0 on range.
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  port = 0;
  for (char c : rest.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    port = port * 10 + (c - '0');
  }
  return port > 0 && port <= 65535;
}

bool localGuard(const Request& req, Response& res, LocalOrigins allowed, const std::string& sentence) {
  bool cors = req.path().rfind("/api/local/", 0) == 0;
  std::string originText = req.header("Origin");
  bool fromPage = !originText.empty();
  if (!fromPage) originText = refererOrigin(req.header("Referer"));
  fromPage = fromPage || !originText.empty();

  Origin origin;
  bool originRead = fromPage && readOrigin(originText, origin);
  // The headers echo the request's own Origin header and never one taken from a Referer. They are
  // added whichever `allowed` the route uses.
  if (cors && !req.header("Origin").empty() && originRead && isShopHost(origin.host)) {
    res.set_header("Access-Control-Allow-Origin", req.header("Origin"));
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Private-Network", "true");
  }
  // The preflight is answered before any check of the peer or Host, and false keeps the route from
  // running.
  if (cors && req.method() == "OPTIONS") {
    res.status = 204;
    return false;
  }

  std::string host;
  int hostPort = 0;
  bool ok = isLocal(req) && splitHostPort(req.header("Host"), host, hostPort, 80) && namesThisMachine(host);
  // A request with neither header, such as one typed into the address bar, passes once the peer
  // and Host checks hold.
  if (ok && fromPage) {
    if (!originRead) ok = false;
    else if (allowed == LocalOrigins::ShopNetwork) ok = isShopHost(origin.host);
    else ok = origin.scheme == "http" && origin.host == host && origin.port == hostPort;
  }
  if (!ok) fail(res, 403, sentence);
  return ok;
}

std::optional<std::string> pagePost(Request& req, Response& res, const std::string& sentence, size_t cap) {
  std::string type = lower(req.header("Content-Type"));
  std::optional<std::string> body;
  // The type is matched case-insensitively as a prefix, so "; charset=utf-8" is allowed. The test
  // shows a 65-byte body refused with cap 64.
  if (req.method() == "POST" && type.rfind("application/json", 0) == 0) body = req.body(cap);
  if (!body) fail(res, 403, sentence);
  return body;
}

}  // namespace brovi
