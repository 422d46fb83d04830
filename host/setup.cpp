#include "host/setup.h"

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
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '~') return false;
  return !h.empty();
}

// Host and port of an authority ("host", "host:port", "[v6]:port"); the port stays as given
// when none is written.
bool readAuthority(std::string authority, std::string& host, int& port) {
  if (!authority.empty() && authority.back() == ':') authority.pop_back();  // "host:" has no port
  bool bracketed = !authority.empty() && authority[0] == '[';
  // port is both the output and the default, so an authority without a port keeps the value the
  // caller put there (the edition's defaultPort in normServer); a bracketed host holds colons and
  // skips hostChars, leaving a form like "[nope]:1" to splitHostPort.
  return splitHostPort(authority, host, port, port) && (bracketed || hostChars(host));
}

bool validScheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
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
  // The error_code overload does not throw; when the check fails, exists gives false, so the page
  // treats the data file as absent and shows the first login.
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
  // An empty discovery result is written as JSON null rather than an empty list.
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
  // runMode is set last, after the new choice has been written to the config.
  saveConfig(app);
  app.runMode = mode == "server" ? RunMode::Server : RunMode::Client;
}

void becomeServer(App& app, Response& res) {
  // Read before anything changes: discovery and the backup scheduler start only on the switch into
  // server mode, not when a server chooses server again.
  bool wasServer = app.runMode.load() == RunMode::Server;
  std::string err;
  {
    std::lock_guard<std::mutex> g(app.mu);
    // The data is loaded once, under app.mu; a machine whose data is already loaded skips the
    // load.
    if (!app.dbLoaded) err = load(app);
  }
  // A data file that cannot be read stays untouched, and the machine stays what it was.
  if (!err.empty()) return fail(res, 500, err);
  if (!wasServer) {
    app.svc.startDiscovery(app);
    startBackupScheduler(app);
  }
  // Only after a successful load is the mode saved as server with no server address; the tray,
  // banner and remote listener follow.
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
  // The mode value is compared exactly, so "Server" or an empty choice falls through to the 400
  // for an invalid mode.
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
  bool tooLong = false;
  // whoamiBody gets 2500 ms in all; no body without tooLong means no answer, while an answer that
  // is too long counts as not a server, through the throw into the same catch.
  auto body = whoamiBody(addr, 2500, tooLong);
  if (!body && !tooLong) return unreachable;
  // Decoding into a map of strings fails on a non-string value, so a whoami answer carrying
  // "port":8978 is not a server either.
  std::map<std::string, std::string> who;
  try {
    if (!body) throw json::DecodeError("too long");
    json::decode(*body, who);
  } catch (const json::DecodeError&) {
    return notServer;
  }
  // operator[] gives an empty string for a missing "app", which then fails the comparison.
  if (who["app"] != app.ed.appID) return notServer;
  auto mode = who.find("mode");
  // A missing or empty mode is accepted; any mode other than "server", such as "client" or
  // "setup", gets the client sentence.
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
  // Loopback and wildcard hosts, or any address of this machine's interfaces compared lower-cased,
  // name this program.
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
