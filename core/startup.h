// The process start: options, data folder, host files, the port search with the
// single-instance test, the banner, the move of old karaoke data and the run modes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace brovi {

struct App;
class HttpServer;

struct Options {
  int port = 0;  // 0: not given
  bool nowindow = false;
  std::string data;
  bool shortcut = false;
  bool server = false;
  // For tests only (left out of the help): the remote-access listener's and the discovery
  // ports instead of the edition's; 0 turns one off. A discovery port given this way is
  // answered and scanned on 127.0.0.1 only, so no test broadcasts on the machine's networks.
  std::optional<int> remotePort, discoveryPort;
};

// Parses the options the usual way (-name value, -name=value, also with two dashes).
// Gives none and fills `error` on a bad option; `help` is set for -h.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error, bool& help);
std::string usageText(const std::string& program);

// The folder of the running executable ("." when it cannot be found).
std::filesystem::path exeFolder();
// Moves an old restaurant folder whose shop was a karaoke or billiards one into the karaoke
// edition's folder; gives an error text when a started move could not be finished (the
// old folder is left as it was and no new folder is made, so the next start tries again).
std::string migrateOldKaraokeData(App& app, const std::filesystem::path& exeDir);

// "cauhinh.json": settles the run mode; saveConfig writes the in-memory record.
void loadConfig(App& app);
void saveConfig(App& app);
// The port of "cong.txt", or the edition's default.
int readPortFile(const std::filesystem::path& dataDir, int defaultPort);
void writePortFile(const std::filesystem::path& dataDir, int port);

// The body of "/api/whoami" at `base` ("http://host:port"), asked within `timeoutMs` and read up
// to 4,096 bytes; none when there is no answer (`tooLong` set when the answer was longer).
std::optional<std::string> whoamiBody(const std::string& base, long timeoutMs, bool& tooLong);
// Asks a running instance on this machine who it is; none on any failure.
std::optional<std::map<std::string, std::string>> whoami(int port);
bool sameDir(const std::filesystem::path& a, const std::filesystem::path& b);

void printBanner(App& app, bool trayUp);
void startBackupScheduler(App& app);

// The whole start; gives the process's exit status.
int runMain(App& app, int argc, char** argv);
// Keeps SIGINT and SIGTERM for the server's own clean stop; called first in `main`, before any
// thread starts.
void blockStopSignals();

}  // namespace brovi
