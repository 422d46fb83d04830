/*
 * Builds the test fixtures: a temporary folder removed with its object, and a TestApp whose App
 * keeps its data there, logs into memory, has network lookups stubbed and can be served in-process
 * on a loopback port. The built program runs as a child through posix_spawn, with stdout and
 * stderr in a temporary file, either to its end or in the background; freePort draws random port
 * ranges and checks them by binding.
 */
#include "tests/testkit.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <random>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/assemble.h"
#include "core/db.h"

extern char** environ;

namespace brovi::testkit {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in the buffer in place, so the path is taken from tmpl after the
  // call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "brovi-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
  // One read of the whole file: a character-by-character copy of the 300 MB test program in a
  // sanitized debug build took the better part of a minute.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return "";
  // Opened at the end (ios::ate), so tellg gives the size; gcount then trims the string if fewer
  // bytes were read.
  std::string out(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

void writeFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

TestApp::TestApp(const std::string& edition, const std::string& pay) : app(std::make_unique<App>()) {
  installFolders(*app);
  app->initEdition(Edition::make(edition, pay));
  // Parallel tests never meet on the edition's listener and discovery ports.
  app->remotePort = 0;
  app->discoveryPort = 0;
  app->dataDir = dir.path();
  app->dataFile = dir.path() / "dulieu.json";
  log_ = std::make_shared<std::ostringstream>();
  // The sink writes into the shared stream, and the %v pattern keeps only the message text, so
  // logText holds bare log lines.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_);
  app->log = std::make_shared<spdlog::logger>("test", sink);
  app->log->set_pattern("%v");
  // No interfaces and an empty outbound address, so results never depend on the host's network.
  app->listInterfaces = [] { return std::vector<NetIf>{}; };
  app->outboundIP = [] { return std::string(); };
}

TestApp::~TestApp() {
  // The server runs handlers over *app, so it stops before the app is destroyed.
  if (server_) server_->stop();
  // The app's background writers may still log and write: end them before the log and the
  // data folder go.
  app.reset();
}

std::string TestApp::logText() const { return log_->str(); }

void TestApp::loadServer() {
  std::lock_guard<std::mutex> g(app->mu);
  // A non-empty error throws, and runMode is set only after a load that succeeded.
  std::string err = load(*app);
  if (!err.empty()) throw std::runtime_error(err);
  app->runMode = RunMode::Server;
}

void TestApp::serve() {
  server_ = std::make_unique<HttpServer>(handler(*app), false);
  // Port 0 lets the system choose; app->port records the chosen port before the server starts.
  if (!server_->bind("127.0.0.1", 0)) throw std::runtime_error("bind failed");
  app->port = server_->port();
  server_->start();
}

int TestApp::port() const { return server_ ? server_->port() : 0; }

httplib::Client TestApp::client() const {
  httplib::Client c("127.0.0.1", port());
  c.set_read_timeout(10, 0);
  return c;
}

std::string login(httplib::Client& c, const std::string& user, const std::string& password) {
  std::string body = "{\"username\":\"" + user + "\",\"password\":\"" + password + "\"}";
  auto r = c.Post("/api/login", body, "application/json");
  if (!r || r->status != 200) return "";
  auto at = r->body.find("\"token\":\"");
  if (at == std::string::npos) return "";
  // Skips the 9 characters of "token":" and takes the text up to the next quote, so {"token":"ab"}
  // gives "ab".
  at += 9;
  return r->body.substr(at, r->body.find('"', at) - at);
}

User& addUser(App& app, const std::string& username, const std::string& role) {
  std::lock_guard<std::mutex> g(app.mu);
  User u;
  u.id = app.db.newID();
  u.username = username;
  u.name = "NV " + username;
  u.role = role;
  u.active = true;
  u.passHash = app.hashPass("matkhau1");
  app.db.users.push_back(u);
  // The reference points into db.users and holds only until that vector next grows.
  return app.db.users.back();
}

std::string fakeToolPath() { return BROVI_FAKE_TOOL; }

std::string programPath() {
  const char* p = std::getenv("BROVI_BIN");
  if (p && *p) return p;
  return (std::filesystem::path(BROVI_BUILD_DIR) / "brovi").string();
}

namespace {
int spawnWithOutput(const std::vector<std::string>& args, const std::string& outFile, const std::string& cwd) {
  // Parallel tests never meet on the edition's listener and discovery ports: both are off
  // unless a test gives its own.
  std::vector<std::string> full = {programPath(), "-test-remote-port", "0", "-test-discovery-port", "0"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // stdin reads /dev/null and stdout goes to outFile, created or truncated with mode 0600; stderr
  // is duplicated onto it after the open, so both streams land in one file.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  // posix_spawn gives an error number rather than -1 and does not search PATH, so argv[0] is the
  // full path and any failure becomes pid -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string tempOutFile() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brovi-out-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  // Only the unique name is wanted: the file is closed at once and the child reopens it with
  // O_TRUNC.
  if (fd >= 0) close(fd);
  return tmpl;
}
}  // namespace

RunResult runProgram(const std::vector<std::string>& args, double seconds, const std::string& cwd) {
  std::string outFile = tempOutFile();
  int pid = spawnWithOutput(args, outFile, cwd);
  RunResult r;
  if (pid < 0) return r;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    // Polls every 20 ms; past the deadline the child is killed with SIGKILL and reaped by a
    // blocking wait, so its status reads as -1.
    int w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(outFile);
  std::filesystem::remove(outFile);
  return r;
}

Program::Program(const std::vector<std::string>& args, const std::string& cwd) : outFile_(tempOutFile()) {
  pid_ = spawnWithOutput(args, outFile_, cwd);
}

Program::~Program() {
  stop();
  std::error_code ec;
  std::filesystem::remove(outFile_, ec);
}

bool Program::waitReady(int port, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    httplib::Client c("127.0.0.1", port);
    // A fresh client each round with a 200 ms connect timeout, so a closed port fails quickly and
    // the loop retries.
    c.set_connection_timeout(0, 200000);
    if (auto res = c.Get("/api/whoami"); res && res->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int Program::stop(int signal) {
  // pid_ is -1 once the child is reaped, so later stop or kill calls, the destructor's included,
  // do nothing.
  if (pid_ < 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Program::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string Program::output() const { return readFile(outFile_); }

int freePort(int span) {
  // Tests run in parallel processes: each draws its own ports.
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  // Gives up with an exception after 200 bases that each had a port that would not bind.
  for (int attempt = 0; attempt < 200; attempt++) {
    // base falls in 20000 to 49999; with span 3 and base 31000, ports 31000, 31001 and 31002 must
    // each bind on any address, and one failure abandons that base.
    int base = 20000 + static_cast<int>(rng() % 30000);
    bool ok = true;
    for (int p = base; p < base + span && ok; p++) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(p));
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
    }
    if (ok) return base;
  }
  throw std::runtime_error("no free port");
}

}  // namespace brovi::testkit
