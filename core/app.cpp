/*
 * Builds an App with working defaults: the default services, a wall clock, the system's interface
 * and outbound-address lookups, a console logger and the edition made from an empty name.
 * initEdition then derives the ports and the permission catalogue from the edition. The destructor
 * stops the journal.
 */
#include "core/app.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>

#include "core/http.h"
#include "core/perms.h"

namespace brovi {

// Setup, and any value not listed, reads as "setup".
const char* runModeText(RunMode m) {
  switch (m) {
    case RunMode::Server: return "server";
    case RunMode::Client: return "client";
    default: return "setup";
  }
}

App::App() {
  setDefaultServices(svc);
  // Splits nanoseconds since the epoch into whole seconds and a remainder, e.g. 1,500,000,000 ns
  // gives 1 s and 500,000,000 ns.
  clock = [] {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return Time::fromUnix(ns / 1000000000, static_cast<int32_t>(ns % 1000000000));
  };
  listInterfaces = systemInterfaces;
  outboundIP = mainIP;
  log = makeLogger("brovi", {});
  // Runs after setDefaultServices, since a spa edition calls into svc.
  initEdition(Edition::make(""));
}

App::~App() { stopJournal(*this); }

void App::initEdition(const Edition& e) {
  ed = e;
  remotePort = ed.remotePort();
  discoveryPort = ed.discoveryPort;
  // The catalogue is rebuilt from the base on every call, so a second call replaces the edition's
  // extras instead of adding to them.
  permDefs = basePermDefs();
  permNames = permNamesOf(permDefs);
  if (ed.isSpa()) svc.spaPerms(*this);
  if (ed.payroll()) {
    permDefs.push_back({"pay.manage", "Chấm công, tính lương KTV, ứng lương, chốt lương", "Quản lý"});
    permNames["pay.manage"] = "Chấm công, tính lương KTV";
  }
}

std::string App::hashPass(std::string_view password) const { return brovi::hashPass(build.passSalt, password); }

std::shared_ptr<spdlog::logger> makeLogger(const std::string& name, const std::filesystem::path& file) {
  std::vector<spdlog::sink_ptr> sinks;
  // If either sink fails to open, both are dropped and the stderr fallback below is used.
  if (!file.empty()) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
      // The false flag appends to an existing file instead of truncating it.
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false));
    } catch (const std::exception&) {
      sinks.clear();
    }
  }
  // Without a log file the log goes to the console's error stream.
  if (sinks.empty()) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  auto lg = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  lg->set_pattern("%Y/%m/%d %H:%M:%S %v");
  lg->flush_on(spdlog::level::info);
  return lg;
}

}  // namespace brovi
