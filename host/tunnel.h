// Remote access through a tunnel tool run as a child process: cloudflared (a quick tunnel, or a
// named one started with the shop's tunnel token) or ngrok on the shop's fixed domain. The tools
// are fetched on demand into "TruyCapTuXa", run only when they are the build's pinned release,
// watched through their log and started again when they stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/model_host.h"

namespace brovi {

struct App;
class Child;

// The one tunnel of a server, with its status record under a lock of its own (never held
// while a process is started, killed or waited for).
struct Tunnel {
  explicit Tunnel(App& app);
  // Stops the tool and every runner; nothing is started afterwards.
  ~Tunnel();
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;

  App& app;
  std::mutex mu;
  std::string status = "off", url, error;
  int64_t progress = 0;
  std::shared_ptr<Child> current;  // the process the runner started last
  // Raised by every start and stop; a runner of an older generation starts nothing and
  // changes no status.
  uint64_t gen = 0;
  int conflicts = 0;  // ngrok runs in a row that ended on a domain in use
  bool closing = false;
  std::condition_variable wake;
  // Waits before a retry; false when the tunnel is closing. Tests make time pass at once.
  std::function<bool(std::chrono::seconds)> sleep;

  std::mutex downloadMu;  // one download at a time
  struct Runner {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex runnersMu;
  std::list<Runner> runners;
};

// (Re)starts remote access from the saved settings; the work runs on a thread of its own.
void startTunnel(App& app);
// Stops the current tool; the status becomes "off".
void stopTunnel(App& app);
// The status as "/api/remote/status" answers it: status, url, error, progress, port.
std::string tunnelSnapshot(App& app);

// Where the tools live.
std::filesystem::path toolFolder(const App& app);
// The SHA-256 of a file in lower-case hex, "" when it cannot be read.
std::string fileSHA256(const std::filesystem::path& file);

// What a runner reads from a tool's log line (exposed for the tests of the log formats).
// The quick tunnel's address in a cloudflared line, "" when none.
std::string quickTunnelURL(const std::string& line, const std::string& domain);
// The text of an ngrok error line, "" when the line is no error.
std::string ngrokErrorText(const std::string& line);

}  // namespace brovi
