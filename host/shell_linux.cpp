#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/app.h"
#include "host/shell.h"

extern char** environ;

namespace brovi {

std::string findBrowser() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                        "/usr/bin/microsoft-edge"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

std::optional<int> spawnProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The server keeps SIGINT and SIGTERM blocked for its own clean stop; a child gets them back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return static_cast<int>(pid);
}

std::optional<int> openWindow(App& app, const std::string& url) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool hasDisplay = (display && *display) || (wayland && *wayland);
  std::string browser = findBrowser();
  if (!hasDisplay || browser.empty()) {
    app.log->info("Không có màn hình để mở cửa sổ; hãy mở {} trong trình duyệt", url);
    return std::nullopt;
  }
  std::filesystem::path profile = app.dataDir / "TrinhDuyet";
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  return spawnProcess({browser, "--app=" + url, "--user-data-dir=" + profile.string(), "--no-first-run",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync"});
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
