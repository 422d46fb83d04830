/*
 * Implements the request wrapper, route lookup, JSON replies, address tests and LAN address
 * discovery. Request reads its body at most once and remembers whether it was refused, so every
 * later call gives the same answer. Routes keeps entries in registration order: an exact path
 * wins, otherwise the longest registered prefix ending in "/". Every JSON reply goes through
 * writeJSONText, which adds no-store and the server's current Date. lanAddrs turns the interfaces
 * supplied through App hooks into ordered IPv4 URLs, and cachedLanAddrs recomputes them at most
 * every three seconds under app.lanMu.
 */
#include "core/http.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "core/app.h"
#include "core/text.h"

namespace brovi {

std::string Request::query(const std::string& key) const {
  // A key present with an empty value also gives ""; hasQuery tells the two apart.
  if (!raw_.has_param(key.c_str())) return "";
  return raw_.get_param_value(key.c_str(), 0);
}

std::string Request::peerIP() const {
  std::string ip = raw_.remote_addr;
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip = ip.substr(7);
  return ip;
}

std::optional<std::string> Request::body(size_t cap) {
  // Later calls repeat the first outcome whatever cap they pass, since the stream is read only
  // once.
  if (bodyRead_) return bodyTooLong_ ? std::nullopt : body_;
  bodyRead_ = true;
  // With no reader the body is taken from raw_.body, and only the cap is checked.
  if (!reader_) {
    if (raw_.body.size() > cap) { bodyTooLong_ = true; return std::nullopt; }
    body_ = raw_.body;
    return body_;
  }
  // Without a length or chunks there is no body (the library would read until the peer closes).
  bool chunked = raw_.has_header("Transfer-Encoding"), sized = raw_.has_header("Content-Length");
  if (!chunked && !sized) return body_ = std::string();
  // Reading stops at the cap, and a body declared longer is not read at all: the frame then
  // closes the connection after the reply.
  std::string buf;
  bool ok = false;
  // A declared length over the cap skips the read and leaves ok false (cap 1000, Content-Length
  // 1500: refused unread); a chunked body is cut off by the cap inside the callback.
  if (!sized || raw_.get_header_value<uint64_t>("Content-Length") <= cap)
    ok = (*reader_)([&](const char* data, size_t len) {
      // Returning false aborts the read, so ok ends false and the body counts as too long.
      if (buf.size() + len > cap) return false;
      buf.append(data, len);
      return true;
    });
  if (!ok) {
    bodyTooLong_ = true;  // unreadable counts as refused
    return std::nullopt;
  }
  body_ = std::move(buf);
  return body_;
}

void Routes::add(const std::string& path, Handler h) { entries_.push_back({path, std::move(h)}); }

const Handler* Routes::find(const std::string& path) const {
  // Exact matches come first in registration order, so a path added twice answers with its first
  // handler.
  for (const auto& e : entries_)
    if (e.path == path) return &e.h;
  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    if (e.path.empty() || e.path.back() != '/') continue;
    // Longest prefix wins: for "/media/a.png" an entry "/media/" beats "/", which is a prefix of
    // every path.
    if (path.rfind(e.path, 0) == 0 && (!best || e.path.size() > best->path.size())) best = &e;
  }
  return best ? &best->h : nullptr;
}

std::vector<std::string> Routes::paths() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.path);
  return out;
}

// The server's time on every API reply: the tills bill running rooms by the server's clock, not
// their own (a tablet set a few minutes off would show a due that differs from the bill).
static std::string httpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Fixed English names keep the HTTP date format independent of the process locale.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char b[40];
  std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return b;
}

void writeJSONText(Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Date", httpDate());
  res.set_content(std::move(body), "application/json; charset=utf-8");
}

void fail(Response& res, int status, const std::string& sentence) {
  Obj o;
  o.set("error", sentence);
  writeObj(res, status, o);
}

void writeObj(Response& res, int status, Obj& o) {
  std::string s = o.done();
  // A newline follows the JSON text; done() has already closed the object.
  s.push_back('\n');
  writeJSONText(res, status, std::move(s));
}

bool isLoopbackIP(const std::string& ip) {
  in_addr a4{};
  // Any 127.x.x.x address is loopback, not only 127.0.0.1.
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
  }
  return false;
}

bool isPrivateIPv4(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  uint32_t v = ntohl(a.s_addr);
  // Private ranges by prefix: 10/8, 172.16/12 (top twelve bits equal 172*16+1 = 2753) and
  // 192.168/16.
  return (v >> 24) == 10 || (v >> 20) == ((172u << 4) | 1) || (v >> 16) == ((192u << 8) | 168);
}

bool isLocal(const Request& req) { return !req.remote() && isLoopbackIP(req.peerIP()); }

std::string mainIP() {
  // "Connecting" a UDP socket sends nothing; it only picks the outbound route.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  // The destination only selects a route; if connect fails there is no route and the result stays
  // empty.
  inet_pton(AF_INET, "8.8.8.8", &to.sin_addr);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    char buf[INET_ADDRSTRLEN];
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) == 0 &&
        inet_ntop(AF_INET, &me.sin_addr, buf, sizeof buf))
      out = buf;
  }
  close(fd);
  if (out == "0.0.0.0") out.clear();
  return out;
}

std::vector<NetIf> systemInterfaces() {
  std::vector<NetIf> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    NetIf* nif = nullptr;
    // getifaddrs gives one entry per address, so entries sharing a name merge into one NetIf whose
    // up and loopback flags come from the first entry seen.
    for (auto& n : out)
      if (n.name == a->ifa_name) nif = &n;
    if (!nif) {
      out.push_back({a->ifa_name, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0, {}});
      nif = &out.back();
    }
    // An interface without an address is still listed, with no addresses.
    if (!a->ifa_addr) continue;
    char buf[INET6_ADDRSTRLEN];
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) nif->addrs.push_back(buf);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      if (inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf)) nif->addrs.push_back(buf);
    }
  }
  freeifaddrs(list);
  return out;
}

namespace {
// Name fragments, matched against the lower-cased interface name, that mark an adapter as virtual
// so its addresses are listed last.
const char* const kVirtualIfWords[] = {"vmware", "virtualbox", "vbox", "hyper-v", "vethernet", "wsl",
                                        "docker", "bluetooth",  "tap",  "tun",     "npcap",     "loopback",
                                        "zerotier", "tailscale", "radmin", "hamachi", "vpn"};

// The IPv4 form of an address (also of an IPv4-mapped IPv6 one), or "".
std::string asIPv4(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) == 1) return ip;
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
    char buf[INET_ADDRSTRLEN];
    // Bytes 12 to 15 of a mapped address hold the IPv4 address.
    if (inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf)) return buf;
  }
  return "";
}
}  // namespace

std::vector<LanAddr> lanAddrs(const App& app) {
  std::string m = app.outboundIP ? app.outboundIP() : "";
  std::string port = std::to_string(app.port);
  std::vector<LanAddr> mainList, virt;
  // Both sources are App hooks; a missing hook gives no outbound address or no interfaces.
  for (const auto& nif : app.listInterfaces ? app.listInterfaces() : std::vector<NetIf>{}) {
    if (!nif.up || nif.loopback) continue;
    std::string lname = text::lower(nif.name);
    bool isVirtual = false;
    for (const char* w : kVirtualIfWords)
      if (lname.find(w) != std::string::npos) isVirtual = true;
    for (const auto& a : nif.addrs) {
      std::string ip = asIPv4(a);
      // Drops non-IPv4, loopback and link-local 169.254.x.x addresses.
      if (ip.empty() || isLoopbackIP(ip) || ip.rfind("169.254.", 0) == 0) continue;
      LanAddr e{"http://" + ip + ":" + port, ip, nif.name, ip == m};
      // The address equal to the outbound IP goes to the front, other physical addresses follow in
      // interface order, and virtual ones come after all of them.
      if (isVirtual) virt.push_back(e);
      else if (e.main) mainList.insert(mainList.begin(), e);
      else mainList.push_back(e);
    }
  }
  mainList.insert(mainList.end(), virt.begin(), virt.end());
  // The outbound address is taken as IPv4 only, so the fallback address is always a valid URL.
  if (mainList.empty() && !m.empty() && isPrivateIPv4(m)) mainList.push_back({"http://" + m + ":" + port, m, "wlan", true});
  return mainList;
}

std::vector<LanAddr> cachedLanAddrs(App& app) {
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard<std::mutex> g(app.lanMu);
  // Zero means never filled; filled at 10000 ms, a call at 12500 reuses the list and one at 13000
  // refreshes it. The lock is held while recomputing, so concurrent callers wait rather than
  // recompute.
  if (app.lanCacheAt == 0 || now - app.lanCacheAt >= 3000) {
    app.lanCache = lanAddrs(app);
    app.lanCacheAt = now;
  }
  return app.lanCache;
}

}  // namespace brovi
