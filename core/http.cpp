#include "core/http.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/app.h"
#include "core/text.h"

namespace brovi {

std::string Request::query(const std::string& key) const {
  if (!raw_.has_param(key.c_str())) return "";
  return raw_.get_param_value(key.c_str(), 0);
}

std::string Request::peerIP() const {
  std::string ip = raw_.remote_addr;
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip = ip.substr(7);
  return ip;
}

std::optional<std::string> Request::body(size_t cap) {
  if (bodyRead_) return bodyTooLong_ ? std::nullopt : body_;
  bodyRead_ = true;
  if (!reader_) {
    if (raw_.body.size() > cap) { bodyTooLong_ = true; return std::nullopt; }
    body_ = raw_.body;
    return body_;
  }
  std::string buf;
  // Read to the end even past the cap, so the connection stays in step; keep only the cap.
  bool ok = (*reader_)([&](const char* data, size_t len) {
    if (!bodyTooLong_) {
      if (buf.size() + len > cap) {
        bodyTooLong_ = true;
        buf.clear();
        buf.shrink_to_fit();
      } else {
        buf.append(data, len);
      }
    }
    return true;
  });
  if (!ok) bodyTooLong_ = true;  // unreadable counts as refused
  if (bodyTooLong_) return std::nullopt;
  body_ = std::move(buf);
  return body_;
}

void Routes::add(const std::string& path, Handler h) { entries_.push_back({path, std::move(h)}); }

const Handler* Routes::find(const std::string& path) const {
  for (const auto& e : entries_)
    if (e.path == path) return &e.h;
  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    if (e.path.empty() || e.path.back() != '/') continue;
    if (path.rfind(e.path, 0) == 0 && (!best || e.path.size() > best->path.size())) best = &e;
  }
  return best ? &best->h : nullptr;
}

std::vector<std::string> Routes::paths() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.path);
  return out;
}

void writeJSONText(Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(body), "application/json; charset=utf-8");
}

void fail(Response& res, int status, const std::string& sentence) {
  Obj o;
  o.set("error", sentence);
  writeObj(res, status, o);
}

void writeObj(Response& res, int status, Obj& o) {
  std::string s = o.done();
  s.push_back('\n');
  writeJSONText(res, status, std::move(s));
}

bool isLoopbackIP(const std::string& ip) {
  in_addr a4{};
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
    for (auto& n : out)
      if (n.name == a->ifa_name) nif = &n;
    if (!nif) {
      out.push_back({a->ifa_name, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0, {}});
      nif = &out.back();
    }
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
    if (inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf)) return buf;
  }
  return "";
}
}  // namespace

std::vector<LanAddr> lanAddrs(const App& app) {
  std::string m = app.outboundIP ? app.outboundIP() : "";
  std::string port = std::to_string(app.port);
  std::vector<LanAddr> mainList, virt;
  for (const auto& nif : app.listInterfaces ? app.listInterfaces() : std::vector<NetIf>{}) {
    if (!nif.up || nif.loopback) continue;
    std::string lname = text::lower(nif.name);
    bool isVirtual = false;
    for (const char* w : kVirtualIfWords)
      if (lname.find(w) != std::string::npos) isVirtual = true;
    for (const auto& a : nif.addrs) {
      std::string ip = asIPv4(a);
      if (ip.empty() || isLoopbackIP(ip) || ip.rfind("169.254.", 0) == 0) continue;
      LanAddr e{"http://" + ip + ":" + port, ip, nif.name, ip == m};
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
  if (app.lanCacheAt == 0 || now - app.lanCacheAt >= 3000) {
    app.lanCache = lanAddrs(app);
    app.lanCacheAt = now;
  }
  return app.lanCache;
}

HttpServer::HttpServer(Handler h, bool remote) : svr_(std::make_unique<httplib::Server>()), handler_(std::move(h)), remote_(remote) {
  // Only SO_REUSEADDR: with port sharing a second instance would bind the same port and two
  // databases would serve one shop.
  svr_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  svr_->set_tcp_nodelay(true);
  svr_->new_task_queue = [] { return new httplib::ThreadPool(96); };
  svr_->set_keep_alive_timeout(5);
  svr_->set_keep_alive_max_count(1000);
  svr_->set_read_timeout(10, 0);
  svr_->set_write_timeout(120, 0);
  svr_->set_payload_max_length(size_t(1) << 30);  // a backstop; every route caps its own body
  auto plain = [this](const httplib::Request& r, httplib::Response& res) {
    Request req(r, nullptr, remote_);
    handler_(req, res);
  };
  auto withBody = [this](const httplib::Request& r, httplib::Response& res, const httplib::ContentReader& reader) {
    Request req(r, &reader, remote_);
    handler_(req, res);
  };
  svr_->Get(".*", plain);
  svr_->Options(".*", plain);
  svr_->Post(".*", withBody);
  svr_->Put(".*", withBody);
  svr_->Patch(".*", withBody);
  svr_->Delete(".*", withBody);
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    port_ = svr_->bind_to_any_port(host.c_str());
    return port_ > 0;
  }
  if (!svr_->bind_to_port(host.c_str(), port)) return false;
  port_ = port;
  return true;
}

bool HttpServer::listen() { return svr_->listen_after_bind(); }

void HttpServer::start() {
  thread_ = std::thread([this] { svr_->listen_after_bind(); });
  while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::stop() {
  if (svr_) svr_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brovi
