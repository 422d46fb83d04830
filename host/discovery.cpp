/*
 * Runs the LAN discovery exchange over UDP. startDiscovery binds a socket and hands it to a loop
 * in the app's loops, where respond answers each datagram equal to the edition's probe text with a
 * compact JSON Answer, if the sender is private, loopback or link-local. discoverServers is the
 * other side: it sends the probe to each scan target at the discovery port, then decodes replies
 * for 1.8 seconds. It keeps those with the same app id and a valid port, one per sender URL. The
 * bound Udp is held by shared_ptr, so it lives as long as the loop that uses it.
 */
#include "host/discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <set>

#include "core/app.h"
#include "core/edition.h"
#include "core/http.h"

namespace brovi {
namespace {

// The answer a server sends; keys in name order.
struct Answer {
  std::string app, host;
  int64_t port = 0;
  std::string shop, version;
  static constexpr auto fields() {
    return std::tuple{F("app", &Answer::app), F("host", &Answer::host), F("port", &Answer::port),
                      F("shop", &Answer::shop), F("version", &Answer::version)};
  }
};

// A UDP socket that closes itself.
struct Udp {
  int fd = -1;
  // SOCK_CLOEXEC keeps the descriptor out of programs the app starts; a failed socket leaves fd at
  // -1, which callers check and the destructor skips.
  Udp() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Udp() {
    if (fd >= 0) ::close(fd);
  }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
};

sockaddr_in ipv4(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

std::string textOf(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

// Only the shop's own network is answered: a stranger elsewhere learns nothing from a probe.
bool shopSender(const std::string& ip) {
  return isPrivateIPv4(ip) || isLoopbackIP(ip) || ip.rfind("169.254.", 0) == 0;
}

std::string shopNameNow(App& app) {
  // The shop name is read under the data lock; before the database is loaded the answer carries an
  // empty name.
  std::lock_guard<std::mutex> g(app.mu);
  return app.dbLoaded ? app.db.settings.shopName : std::string();
}

// Answers probes on the bound socket until the app stops.
void respond(App& app, std::shared_ptr<Udp> s, std::stop_token stop) {
  const std::string& probe = app.ed.discoveryProbe;
  char buf[256];
  while (!stop.stop_requested()) {
    pollfd p{s->fd, POLLIN, 0};
    // A 250 ms poll lets the loop see a stop request within a quarter second even when no probe
    // arrives; timeouts and errors just go round again.
    if (::poll(&p, 1, 250) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC gives the datagram's real length, so a longer one is told apart and skipped.
    ssize_t n = ::recvfrom(s->fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    // A 300-byte datagram reports n = 300, which is more than 256, so it is dropped rather than
    // compared by its first 256 bytes.
    if (n < 0 || static_cast<size_t>(n) > sizeof buf) continue;
    // Only an exact byte-for-byte match is answered, so the probe with a trailing newline, or
    // another edition's probe, gets nothing.
    if (std::string_view(buf, static_cast<size_t>(n)) != probe || !shopSender(textOf(from))) continue;
    Answer a{app.ed.appID, hostName(), app.port, shopNameNow(app), kVersion};
    std::string out = json::encodeCompact(a);
    ::sendto(s->fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

}  // namespace

std::string hostName() {
  const char* dev = std::getenv("BROVI_DEVICE");
  if (dev && *dev) return dev;
  char buf[256] = "";
  // The buffer starts zeroed and gethostname gets one byte less, so the name stays terminated even
  // when it is cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

void startDiscovery(App& app) {
  // A port of 0 or below turns the responder off, and nothing is bound.
  if (app.discoveryPort <= 0) return;
  // Bound before the start returns, so a probe sent right after it is answered.
  auto s = std::make_shared<Udp>();
  sockaddr_in at = ipv4(app.discoveryBind, app.discoveryPort);
  if (s->fd < 0 || ::bind(s->fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    app.log->info("Không mở được cổng tìm máy chủ: {}", std::strerror(errno));
    return;
  }
  // The lambda copies the shared_ptr, so the socket outlives this function and closes only once
  // the loop's copy is gone.
  app.loops.emplace_back([&app, s](std::stop_token stop) { respond(app, s, stop); });
}

std::string broadcastOf(const std::string& addr, const std::string& mask) {
  in_addr a{}, m{};
  if (inet_pton(AF_INET, addr.c_str(), &a) != 1 || inet_pton(AF_INET, mask.c_str(), &m) != 1) return "";
  in_addr b{};
  b.s_addr = a.s_addr | ~m.s_addr;
  char buf[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &b, buf, sizeof buf);
  return buf;
}

std::vector<std::string> scanTargets(const App& app) {
  if (!app.scanTargets.empty()) return app.scanTargets;
  // A set, so a broadcast address shared by two interfaces is probed once, and the list comes out
  // in text order.
  std::set<std::string> out{"255.255.255.255"};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      std::string b = broadcastOf(textOf(*reinterpret_cast<sockaddr_in*>(i->ifa_addr)),
                                  textOf(*reinterpret_cast<sockaddr_in*>(i->ifa_netmask)));
      if (!b.empty()) out.insert(b);
    }
    freeifaddrs(list);
  }
  return {out.begin(), out.end()};
}

std::optional<std::vector<Found>> discoverServers(App& app) {
  Udp s;
  if (s.fd < 0) return std::nullopt;
  int on = 1;
  ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in any = ipv4("0.0.0.0", 0);
  // Port 0 lets the system pick a free local port for the replies.
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  std::vector<Found> found;
  // With no discovery port the result is an empty list, not nullopt: the socket opened, but there
  // is nothing to probe.
  if (app.discoveryPort <= 0) return found;
  const std::string& probe = app.ed.discoveryProbe;
  for (const auto& t : scanTargets(app)) {
    sockaddr_in to = ipv4(t, app.discoveryPort);
    ::sendto(s.fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1800);
  char buf[1024];
  for (;;) {
    // The wait left is taken afresh each round, so replies never stretch the 1.8-second window.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    // A poll interrupted by a signal is retried; a timeout or any other error ends the gathering.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0 || static_cast<size_t>(n) > sizeof buf || from.sin_family != AF_INET) continue;
    Answer a;
    try {
      json::decode(std::string_view(buf, static_cast<size_t>(n)), a);
    } catch (const json::DecodeError&) {
      continue;
    }
    // An answer with another edition's app id, or with a port outside 1 to 65535, is dropped.
    if (a.app != app.ed.appID || a.port < 1 || a.port > 65535) continue;
    std::string url = "http://" + textOf(from) + ":" + std::to_string(a.port);
    bool seen = false;
    // A server reached through several targets answers each probe, so only its first answer is
    // kept.
    for (const auto& f : found) seen = seen || f.url == url;
    if (!seen) found.push_back({url, a.shop, a.host, a.version});
  }
  return found;
}

}  // namespace brovi
