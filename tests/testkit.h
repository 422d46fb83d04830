// Helpers for tests: temporary folders, apps assembled like the program's, an in-process
// server on a loopback port, and the built program as a child process.
#pragma once

#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/http.h"

namespace brovi::testkit {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& data);

// An app of the given edition ("", "time", "spa"; payroll with pay = "1") with every folder
// installed, its data in `dir`, log lines kept in `logText()`, no network interfaces.
struct TestApp {
  explicit TestApp(const std::string& edition = "", const std::string& pay = "");
  ~TestApp();
  std::unique_ptr<App> app;
  TempDir dir;
  std::string logText() const;
  // Loads (or makes) the database as a server start does.
  void loadServer();
  // Serves the app on 127.0.0.1 and a free port.
  void serve();
  httplib::Client client() const;
  int port() const;

 private:
  std::shared_ptr<std::ostringstream> log_;
  std::unique_ptr<HttpServer> server_;
};

// Logs in over HTTP; gives the session token, or "" when refused.
std::string login(httplib::Client& c, const std::string& user, const std::string& password);
// Adds an active account with the given role (password "matkhau1") under the data lock.
User& addUser(App& app, const std::string& username, const std::string& role);

// The built program, for start-up tests.
std::string programPath();
struct RunResult {
  int status = -1;
  std::string out;
};
// Runs the program to its end (killed after `seconds`).
RunResult runProgram(const std::vector<std::string>& args, double seconds = 20, const std::string& cwd = "");
// Starts the program in the background; stopped with the object.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& cwd = "");
  ~Program();
  // Waits until "/api/whoami" answers on the port; false after `seconds`.
  bool waitReady(int port, double seconds = 20);
  int stop(int signal = SIGTERM);  // ends it with the signal and gives its exit status (-1: none)
  void kill();  // ends it at once (SIGKILL), as a power cut would
  std::string output() const;

 private:
  int pid_ = -1;
  std::string outFile_;
};
// A port that was free a moment ago, with `span` free ports after it.
int freePort(int span = 1);
// The stand-in tunnel tool of tests/peers.
std::string fakeToolPath();

}  // namespace brovi::testkit
