#include "host/setup.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "core/app.h"
#include "core/db.h"
#include "core/http.h"
#include "core/local_guard.h"
#include "core/startup.h"
#include "core/text.h"
#include "host/discovery.h"

namespace brovi {
namespace {

const char* const kNotHere = "Chỉ thực hiện trên chính máy này";
const char* const kBadMode = "Chế độ không hợp lệ";
constexpr size_t kSetupBodyCap = 64 * 1024;

bool hostChars(const std::string& h) {
  for (unsigned char c : h)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '~' && c != '%') return false;
  return !h.empty();
}

bool readPort(const std::string& digits, int& port) {
  if (digits.empty() || digits.size() > 5) return false;
  port = 0;
  for (unsigned char c : digits) {
    if (!std::isdigit(c)) return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535;
}

// Host and port of an authority ("host", "host:port", "[v6]:port"); the port stays as given
// when none is written.
bool readAuthority(const std::string& authority, std::string& host, int& port) {
  std::string rest;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
    std::string bare = host.substr(0, host.find('%'));
    in6_addr a6{};
    if (inet_pton(AF_INET6, bare.c_str(), &a6) != 1) return false;
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string::npos ? "" : authority.substr(colon);
    if (!hostChars(host)) return false;
  }
  if (rest.empty() || rest == ":") return true;
  return rest[0] == ':' && readPort(rest.substr(1), port);
}

bool validScheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

size_t capBody(char* data, size_t size, size_t n, void* user) {
  auto* buf = static_cast<std::pair<std::string, bool>*>(user);
  size_t len = size * n;
  if (buf->first.size() + len > 4096) {
    buf->second = true;  // longer than any whoami answer: not our server
    return 0;
  }
  buf->first.append(data, len);
  return len;
}

struct Choice {
  std::string mode, server;
  static constexpr auto fields() { return std::tuple{F("mode", &Choice::mode), F("server", &Choice::server)}; }
};

void info(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::Own, kNotHere)) return;
  std::string server;
  {
    std::lock_guard<std::mutex> g(app.configMu);
    server = app.config.server;
  }
  std::error_code ec;
  bool hasData = std::filesystem::exists(app.dataFile, ec);
  std::vector<std::string> lan;
  for (const auto& a : lanAddrs(app)) lan.push_back(a.url);
  Obj o;
  o.set("mode", std::string(runModeText(app.runMode.load())))
      .set("server", server)
      .set("hasData", hasData)
      .set("lan", lan)
      .set("app", app.ed.appName())
      .set("version", std::string(kVersion));
  // The first login a new shop gets, for the page to show (the password is a build value).
  if (!hasData) o.set("firstLogin", "admin / " + app.build.defaultPassword);
  writeObj(res, 200, o);
}

void discover(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::Own, kNotHere)) return;
  auto found = discoverServers(app);
  if (!found) return writeJSONText(res, 200, "null\n");
  writeJSON(res, 200, List<Found>(*found));
}

// normServer, the refusal of this very program, then checkServer; "" when the address is a server.
std::string vetServer(App& app, const std::string& typed, std::string& addr) {
  std::string err;
  addr = normServer(app, typed, err);
  if (!err.empty()) return err;
  if (isThisProgram(app, addr)) return "Địa chỉ này là chính máy này, hãy chọn địa chỉ của máy chủ";
  return checkServer(app, addr);
}

void check(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::Own, kNotHere)) return;
  std::string addr, err = vetServer(app, req.query("url"), addr);
  if (!err.empty()) return fail(res, 400, err);
  Obj o;
  o.set("url", addr);
  writeObj(res, 200, o);
}

void setMode(App& app, const std::string& mode, const std::string& server) {
  {
    std::lock_guard<std::mutex> g(app.configMu);
    app.config.mode = mode;
    app.config.server = server;
  }
  saveConfig(app);
  app.runMode = mode == "server" ? RunMode::Server : RunMode::Client;
}

void becomeServer(App& app, Response& res) {
  bool wasServer = app.runMode.load() == RunMode::Server;
  std::string err;
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!app.dbLoaded) err = load(app);
  }
  // A data file that cannot be read stays untouched, and the machine stays what it was.
  if (!err.empty()) return fail(res, 500, err);
  if (!wasServer) {
    app.svc.startDiscovery(app);
    startBackupScheduler(app);
  }
  setMode(app, "server", "");
  bool trayUp = app.svc.startTray(app, "http://localhost:" + std::to_string(app.port));
  printBanner(app, trayUp);
  app.svc.serveRemote(app);
  Obj o;
  o.set("go", std::string("/"));
  writeObj(res, 200, o);
}

void choose(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::Own, kNotHere)) return;
  auto body = pagePost(req, res, kNotHere, kSetupBodyCap);
  if (!body) return;
  Choice c;
  try {
    json::decodeBody(*body, c);
  } catch (const json::DecodeError&) {
    c = Choice{};  // an unreadable body chooses nothing
  }
  if (c.mode == "server") return becomeServer(app, res);
  if (c.mode != "client") return fail(res, 400, kBadMode);
  std::string addr, err = vetServer(app, c.server, addr);
  if (!err.empty()) return fail(res, 400, err);
  setMode(app, "client", addr);
  app.svc.hideConsole(app);
  Obj o;
  o.set("go", clientURL(app, addr));
  writeObj(res, 200, o);
}

// This system has no firewall of its own to open: the port is reachable as the machine's own
// firewall allows, and the page goes on as on success.
void firewall(App&, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::Own, kNotHere)) return;
  if (!pagePost(req, res, kNotHere, kSetupBodyCap)) return;
  Obj o;
  o.set("ok", true);
  writeObj(res, 200, o);
}

}  // namespace

std::string normServer(const App& app, const std::string& typed, std::string& error) {
  error.clear();
  std::string t = text::trim(typed);
  if (t.empty()) {
    error = "Chưa nhập địa chỉ máy chủ";
    return "";
  }
  if (t.find("://") == std::string::npos) t = "http://" + t;
  auto sep = t.find("://");
  std::string rest = t.substr(sep + 3);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host;
  int port = app.ed.defaultPort;
  if (!validScheme(t.substr(0, sep)) || !readAuthority(authority, host, port)) {
    error = "Địa chỉ máy chủ không hợp lệ";
    return "";
  }
  bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string checkServer(const App& app, const std::string& addr) {
  std::string unreachable = "Không kết nối được " + addr + ". Kiểm tra máy chủ đã bật phần mềm và cùng mạng.";
  std::string notServer = addr + " không phải máy chủ " + app.ed.appName();
  CURL* c = curl_easy_init();
  if (!c) return unreachable;
  std::string url = addr + "/api/whoami";
  std::pair<std::string, bool> body{"", false};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 2500L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, capBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK && !body.second) return unreachable;
  std::map<std::string, std::string> who;
  try {
    if (body.second) throw json::DecodeError("too long");
    json::decode(body.first, who);
  } catch (const json::DecodeError&) {
    return notServer;
  }
  if (who["app"] != app.ed.appID) return notServer;
  auto mode = who.find("mode");
  if (mode != who.end() && !mode->second.empty() && mode->second != "server")
    return addr + " là máy con, hãy chọn máy chủ";
  return "";
}

std::string clientURL(App& app, const std::string& addr) {
  return app.svc.withDevice(app, addr + "/?maycon=" + std::to_string(app.port));
}

bool isThisProgram(App& app, const std::string& addr) {
  std::string host;
  int port = 0;
  const std::string scheme = "http://";
  if (addr.rfind(scheme, 0) != 0 || !splitHostPort(addr.substr(scheme.size()), host, port, 80)) return false;
  if (port != app.port) return false;
  if (host == "localhost" || isLoopbackIP(host) || host == "0.0.0.0" || host == "::") return true;
  for (const auto& nif : app.listInterfaces())
    for (const auto& a : nif.addrs)
      if (text::lower(a) == host) return true;
  return false;
}

void setupHandlers(App& app, Routes& r) {
  r.add("/api/setup/info", [&app](Request& q, Response& a) { info(app, q, a); });
  r.add("/api/setup/discover", [&app](Request& q, Response& a) { discover(app, q, a); });
  r.add("/api/setup/check", [&app](Request& q, Response& a) { check(app, q, a); });
  r.add("/api/setup/choose", [&app](Request& q, Response& a) { choose(app, q, a); });
  r.add("/api/setup/firewall", [&app](Request& q, Response& a) { firewall(app, q, a); });
}

}  // namespace brovi
