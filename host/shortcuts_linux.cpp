// The desktop and menu shortcuts: desktop entries in the user's desktop folder and in the
// applications folder that the desktop's menu reads.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/app.h"
#include "core/embedded_web.h"
#include "core/fsutil.h"
#include "core/text.h"
#include "host/child.h"
#include "host/shell.h"

namespace fs = std::filesystem;

namespace brovi {
namespace {

constexpr const char* kNoProgramPath = "Không tìm được đường dẫn của chương trình";
constexpr const char* kCannotWrite = "Không ghi được tệp";

// Writes the whole file with the given mode; gives the system's error, "" on success.
std::string writeWithMode(const fs::path& p, std::string_view data, mode_t mode) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::strerror(errno);
  std::string err;
  for (size_t done = 0; done < data.size() && err.empty();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = std::strerror(errno);
    else done += static_cast<size_t>(n);
  }
  if (err.empty() && ::fchmod(fd, mode) != 0) err = std::strerror(errno);  // the umask narrows it
  if (::close(fd) != 0 && err.empty()) err = std::strerror(errno);
  return err;
}

std::string cannotWrite(const fs::path& p, const std::string& err) {
  return std::string(kCannotWrite) + " " + p.string() + ": " + err;
}

std::string_view iconImage() {
  for (const web::EmbeddedFile* f = web::kFiles; f->path; f++)
    if (std::strcmp(f->path, "icon-192.png") == 0) return {reinterpret_cast<const char*>(f->data), f->size};
  return {};
}

fs::path homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// The desktop folder the user's session shows, else ~/Desktop.
fs::path desktopFolder(const fs::path& home) {
  std::string tool = findProgram("xdg-user-dir");
  if (!tool.empty()) {
    ChildLaunch how;
    how.argv = {tool, "DESKTOP"};
    RunResult r = runCtx(how, std::chrono::seconds(5), 4096);
    fs::path p = text::trim(r.output);
    if (r.error.empty() && p.is_absolute()) return p;
  }
  return home.empty() ? fs::path() : home / "Desktop";
}

// The folders that get a shortcut: the desktop when it exists, and the applications folder of
// the menu (made when missing, as the menu reads it once it is there). `err` tells why the
// menu's folder could not be made.
std::vector<fs::path> shortcutFolders(std::string& err) {
  fs::path home = homeFolder();
  std::vector<fs::path> out;
  std::error_code ec;
  if (fs::path d = desktopFolder(home); !d.empty() && fs::is_directory(d, ec)) out.push_back(d);
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path data = xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : home.empty() ? fs::path() : home / ".local/share";
  if (data.empty()) return out;
  fs::path apps = data / "applications";
  fs::create_directories(apps, ec);
  if (!fs::is_directory(apps))
    err = cannotWrite(apps, ec ? ec.message() : std::strerror(ENOTDIR));
  else
    out.push_back(apps);
  return out;
}

std::string desktopEntry(const std::string& title, const fs::path& exe, const fs::path& icon) {
  // The program is a console application: its console shows the server's address and is
  // where it is stopped, so the entry opens it in a terminal.
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entryString(title) +
         "\nComment=" + entryString(title + " - Brovi") + "\nExec=" + entryString(execArg(exe.string())) +
         "\nPath=" + entryString(exe.parent_path().string()) + "\nIcon=" + entryString(icon.string()) +
         "\nTerminal=true\n";
}

}  // namespace

std::string makeShortcuts(App& app, bool force) {
  // The start and the shortcut route may make them at once; they share one desktop.
  static std::mutex making;
  std::lock_guard<std::mutex> g(making);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::string(kNoProgramPath) + ": " + ec.message();
  fs::path data = fs::absolute(app.dataDir, ec);
  fs::path icon = data / "brovi.png";
  writeWithMode(icon, iconImage(), 0644);  // a shortcut without its picture still starts the program
  std::string mark = exe.string() + "|" + app.ed.edition;
  fs::path marker = data / "shortcut.txt";
  std::string made;
  if (!force && readWholeFile(marker, made) && text::trim(made) == mark) return "";

  std::string title = app.ed.appName();
  std::string fileName = title + ".desktop";
  std::replace(fileName.begin(), fileName.end(), '/', '-');
  std::string entry = desktopEntry(title, exe, icon);
  std::string folderErr;
  std::vector<fs::path> folders = shortcutFolders(folderErr);
  if (!folderErr.empty()) return folderErr;
  for (const fs::path& dir : folders) {
    fs::remove(dir / "Brovi Nhà Hàng.desktop", ec);
    fs::path tmp = dir / "brovi-shortcut-tmp.desktop";
    // Executable, so that the desktop starts it as a trusted launcher.
    if (std::string err = writeWithMode(tmp, entry, 0755); !err.empty()) return cannotWrite(tmp, err);
    fs::rename(tmp, dir / fileName, ec);
    if (ec) {
      std::string err = ec.message();
      fs::remove(tmp, ec);
      return cannotWrite(dir / fileName, err);
    }
  }
  if (std::string err = writeWithMode(marker, mark, 0644); !err.empty()) return cannotWrite(marker, err);
  return "";
}

}  // namespace brovi
