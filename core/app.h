// The App: everything the server holds for the life of the process (the shop database and
// its lock, sessions, the run mode, the host configuration, the edition, the data folder and
// the clock). No mutable globals: a test builds as many independent apps as it needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <thread>

#include <spdlog/logger.h>

namespace httplib {
struct Response;
}

#include "core/db.h"
#include "core/edition.h"
#include "core/journal.h"
#include "core/lan.h"
#include "core/model_users.h"
#include "core/services.h"
#include "core/users.h"
#include "core/workers.h"

namespace brovi {

enum class RunMode { Setup, Server, Client };
// How the remote-access tunnel reaches this server; it decides which header names the caller.
enum class TunnelMode : uint8_t { Quick, Token, Ngrok };
class Request;
class HttpServer;
struct Tunnel;
struct DisplayStates;
const char* runModeText(RunMode m);

// The host configuration "cauhinh.json" (per machine).
struct Config {
  std::string mode;  // "server" or "client"; anything else counts as not set
  std::string server;
  bool customerDisplay = false;
  bool showConsole = false;
  static constexpr auto fields() {
    return std::tuple{F("mode", &Config::mode), F("server", &Config::server),
                      F("customerDisplay", &Config::customerDisplay), F("showConsole", &Config::showConsole)};
  }
};

// Values fixed when the program is built; never part of the shop's settings, so no file or
// state shows them.
struct BuildValues {
  std::string defaultPassword = "pelto";
  std::string passSalt = "qdm*Brovi7";  // ten characters; stored hashes depend on it
  std::string pairSalt = "brv#Chuoi26!";  // twelve characters; stored pair-key hashes depend on it
  std::string brandName, brandPhone;    // build-time branding
  // The one release of each tunnel tool this build runs: where to fetch it and the SHA-256 (lower
  // case hex) of the executable. Without a digest the tool never runs.
  struct ToolPin {
    std::string url, sha256;
  } cloudflared, ngrok;
  std::string quickTunnelDomain = "trycloudflare.com";
  std::string ngrokDashboard = "https://dashboard.ngrok.com";
};

// Printing on this machine's own printers and on network printers: where devices are read,
// the print server, the time limits, the scan port. Tests point them at a temporary device
// folder, a print server of their own and loopback peers.
struct PrintHost {
  std::string devRoot = "/";  // the folder "dev" and "sys" are read under
  std::string cupsServer;     // empty: the print library's default server
  int usbLimitMs = 30000, comLimitMs = 40000, cupsLimitMs = 30000;
  int scanPort = 9100;
  // The clock and the sleep of a network print's wait for the printer (monotonic milliseconds).
  std::function<int64_t()> monoMs;
  std::function<void(int64_t ms)> sleepMs;
  std::mutex printMu;  // one conversation with this machine's own printers at a time
  // Printers the last network scan found, as "ip:port"; a manager may print on them.
  std::mutex scanMu;
  std::vector<std::string> scanned;
};

// Ports the rooms' wifi switches listen on; tests point them at loopback peers.
struct RelayPorts {
  long sonoff = 8081, tasmota = 80;
};

struct App {
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Edition ed;
  BuildValues build;
  std::vector<PermDef> permDefs;
  std::map<std::string, std::string> permNames;
  std::string supName, brandPhone;  // supplier contact from the branding slot

  std::filesystem::path dataDir, dataFile;
  int port = 0;
  // The remote-access listener's port (the edition's, unless a test gives its own; 0: none) and
  // the discovery port with the address its responder binds. `scanTargets`, when not empty,
  // replaces the broadcast addresses of a scan (tests never broadcast on real networks).
  int remotePort = 0, discoveryPort = 0;
  std::string discoveryBind = "0.0.0.0";
  std::vector<std::string> scanTargets;
  // The remote-access mode of the settings, kept outside the data lock for `clientIP`.
  std::atomic<TunnelMode> remoteMode{TunnelMode::Quick};

  // The data lock and what it guards.
  std::mutex mu;
  DB db;
  bool dbLoaded = false;
  // The state's version: the Unix time in milliseconds at start, raised by every save, so a
  // browser that slept across a restart never holds a version this process can reach.
  int64_t dataVersion = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  std::string copyDay;  // day of the last daily copy made by this process
  std::string approver;  // the manager approving the reduction that is running, else empty
  // The kitchen display's version: the Unix time in milliseconds at start, raised by every
  // change of the kitchen-display queue; browsers send it back to learn whether anything changed.
  int64_t kdsVersion = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // The parts of the state every user shares, kept until the data changes.
  std::shared_ptr<const struct SharedState> stateShared;
  uint64_t stateGen = 0;
  // Today's paid invoices as the state last counted them, so a poll counts only new ones.
  struct TodayTally {
    Time start, end;
    size_t counted = 0;          // invoices looked at
    uint64_t changes = 0;        // the invoices' change count then
    const void* where = nullptr;  // where the list's records lay then
    int64_t revenue = 0, count = 0;
  } todayTally;

  // Login sessions (token -> account id) and failed logins; sessions are guarded by `mu`.
  std::unordered_map<std::string, int64_t> sessions;
  LoginThrottle loginThrottle;
  // Pair keys already resolved (key -> the stored key's id and hash), so a phone's every poll
  // does not hash its key again; an entry whose key is gone is dropped on its next use.
  // Guarded by `mu`.
  std::unordered_map<std::string, std::pair<int64_t, std::string>> pairSeen;
  // Accounts reset with a support code, until their new password is set: the device that
  // confirmed the reset and the password hash it left. Guarded by `mu`; a restart forgets them.
  struct ResetHolder {
    std::string device, passHash;
  };
  std::unordered_map<int64_t, ResetHolder> resetHolders;
  // The pending password-reset requests, behind a lock of their own (taken before `mu`).
  std::shared_ptr<struct PwResets> pwResets;
  std::mutex auditMu;  // the audit files; taken after `mu`, never before

  std::atomic<RunMode> runMode{RunMode::Setup};
  std::once_flag backupOnce;
  std::mutex configMu;
  Config config;

  std::shared_ptr<spdlog::logger> log;
  Services svc;

  // The clock; every operation reads it once.
  std::function<Time()> clock;
  Time now() const { return clock(); }

  // Network facts, injectable in tests.
  std::function<std::vector<NetIf>()> listInterfaces;
  std::function<std::string()> outboundIP;
  // The LAN addresses, read again after a few seconds.
  std::mutex lanMu;
  std::vector<LanAddr> lanCache;
  int64_t lanCacheAt = 0;  // monotonic milliseconds; 0: never read

  // Edition set-up: constants, permission catalogue and labels.
  void initEdition(const Edition& e);
  std::string hashPass(std::string_view password) const;

  // The journal of saved changes and its threads (started by the load); after everything it
  // uses, so it stops first of those, and before the loops below, which save through it.
  RewritePace rewritePace;
  std::unique_ptr<Journal, JournalDeleter> journal;
  // Commands to the rooms' wifi switches, sent off the data lock by a few workers.
  RelayPorts relayPorts;
  PrintHost printing;
  Workers relayWork{4, 256};
  // Peer I/O an action leaves for the action route to run once it has released the data
  // lock; its sentence, when not empty, is the action's refusal. Guarded by `mu`.
  std::function<std::string()> afterUnlock;
  // The finished HTTP handler (route table, chain-manager access, mode gate) that the
  // remote-access listener serves too; set by the start.
  std::function<void(Request&, httplib::Response&)> mainHandler;
  // The tunnel tool's runner and the remote-access listener (which ends first, so no request
  // reaches a tunnel that is gone), both ended before the loops below.
  std::shared_ptr<Tunnel> tunnel;
  std::mutex remoteServerMu;
  // What each till's customer display shows (host/display.h); guarded by `mu`.
  std::shared_ptr<DisplayStates> displays;
  std::shared_ptr<HttpServer> remoteServer;
  // Restarts of the tunnel after a settings save, run once the action released the data lock;
  // after the tunnel, so a restart still running is waited for before the tunnel goes.
  Workers tunnelWork{1, 4};
  // Background loops of this app (the package ticker). Declared last, so they are asked to
  // stop and joined before anything they use goes away.
  std::once_flag tickerOnce;
  std::vector<std::jthread> loops;
};

// A logger that writes "YYYY/MM/DD HH:MM:SS message" lines to the console and, when given,
// to a file appended to.
std::shared_ptr<spdlog::logger> makeLogger(const std::string& name, const std::filesystem::path& file);

}  // namespace brovi
