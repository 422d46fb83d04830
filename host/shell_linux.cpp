#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/app.h"
#include "host/child.h"
#include "host/shell.h"

extern char** environ;

namespace brovi {

std::string findBrowser() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"})
    if (std::string p = findProgram(name); !p.empty()) return p;
  return "";
}

std::vector<std::string> browserArgs(const std::string& browser, const std::string& url,
                                     const std::filesystem::path& profile, bool asRoot) {
  std::vector<std::string> args = {browser,
                                   "--app=" + url,
                                   "--kiosk-printing",
                                   "--user-data-dir=" + profile.string(),
                                   "--window-size=1366,800",
                                   "--no-first-run",
                                   "--disable-features=Translate",
                                   // The window talks only to the shop: no updates, sync or
                                   // background requests of the browser's own.
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync"};
  if (asRoot) args.push_back("--no-sandbox");  // the browser refuses to start as root with it
  return args;
}

std::optional<int> spawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // The server's listening sockets and data files stay with the server: a window left open
  // must not hold the shop's port after the server stopped.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The server keeps SIGINT and SIGTERM blocked for its own clean stop; a child gets them back.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: Ctrl+C in the server's console or closing it leaves the window open.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &files, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return std::nullopt;
  return static_cast<int>(pid);
}

std::optional<int> openWindow(App& app, const std::string& given) {
  std::string url = windowURL(given);
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    app.log->info("Không có màn hình để mở cửa sổ; hãy mở {} trong trình duyệt", url);
    return std::nullopt;
  }
  std::filesystem::path profile = app.dataDir / "CuaSo";
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  if (std::string browser = findBrowser(); !browser.empty())
    if (auto pid = spawnProcess(browserArgs(browser, url, profile, geteuid() == 0))) return pid;
  // The default browser: nothing to wait for, and its outcome is not looked at.
  std::string opener = findProgram("xdg-open");
  std::optional<int> pid = opener.empty() ? std::nullopt : spawnProcess({opener, url});
  if (pid)
    std::thread([p = *pid] { waitProcess(p); }).detach();
  else
    app.log->info("Không mở được trình duyệt; hãy mở {} trong trình duyệt", url);
  return std::nullopt;
}

void waitProcess(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void setConsoleTitle(const std::string& title) {
  if (isatty(STDOUT_FILENO)) {
    std::printf("\033]0;%s\007", title.c_str());
    std::fflush(stdout);
  }
}

}  // namespace brovi
