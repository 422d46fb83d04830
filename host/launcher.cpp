/*
 * Serves two routes that a shop page calls on this machine. The first stores whether the customer
 * display opens automatically and can open that display in a browser window of its own. The second
 * saves a posted report page as a timestamped file in the data folder and passes it to the
 * desktop's default opener. Both routes run the local guard first. After that, any request that
 * changes something must carry an Origin or Referer, and each answers with a short page that
 * closes itself. Programs are started detached, and a thread reaps each one.
 */
#include "host/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/app.h"
#include "core/escape.h"
#include "core/http.h"
#include "core/local_guard.h"
#include "core/startup.h"
#include "host/child.h"
#include "host/shell.h"

namespace brovi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOnlyHere = "Chỉ dùng trên chính máy này";
// Cap on the report body, 30 MiB (31,457,280 bytes). A body that `req.body` will not return within
// it ends as the 400 in handleReport.
constexpr size_t kMaxReport = 30u << 20;
// Reports kept before a new one is written, so a folder of old reports holds 31 right after a
// write.
constexpr size_t kKeptReports = 30;

// A small page that says what happened, in the language this browser chose, and closes itself.
void closingPage(Response& res, const std::string& title, const std::string& heading, const std::string& sub,
                 int closeMs) {
  // Every caller-supplied text goes through htmlEscape. Only `closeMs`, a number, is inserted
  // unescaped.
  std::string h = "<!doctype html><html lang=\"vi\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                  "</title><style>body{font-family:system-ui,sans-serif;display:flex;flex-direction:column;"
                  "align-items:center;justify-content:center;min-height:90vh;margin:0;text-align:center}"
                  "h2{margin:0 16px 8px}p{color:#666;margin:0}</style></head><body><h2 id=\"msg\">" +
                  htmlEscape(heading) + "</h2>";
  if (!sub.empty()) h += "<p>" + htmlEscape(sub) + "</p>";
  // initLang sits inside try, so a failed i18n.js still reaches the setTimeout that closes the
  // window. With no saved language, 'vi' is used.
  h += "<script src=\"/i18n.js\"></script><script>try{initLang(langSaved()||'vi')}catch(e){}"
       "setTimeout(function(){window.close()}," +
       std::to_string(closeMs) + ")</script></body></html>";
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(h, "text/html; charset=utf-8");
}

// An empty DISPLAY or WAYLAND_DISPLAY counts as unset.
bool hasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Starts a program that lives on its own; its end is collected so it leaves no zombie.
bool startDetached(const std::vector<std::string>& argv) {
  auto pid = spawnProcess(argv);
  if (!pid) return false;
  // The pid is captured by value, because the detached thread outlives this call and blocks in
  // waitProcess until the child exits.
  std::thread([p = *pid] { waitProcess(p); }).detach();
  return true;
}

// Opens a file or an address in the desktop's default program, without waiting.
bool openDefault(const std::string& target) {
  std::string opener = findProgram("xdg-open");
  // When xdg-open is not found, the result is false and nothing starts. Both callers ignore the
  // result.
  return !opener.empty() && startDetached({opener, target});
}

std::string displayBase(App& app) {
  {
    std::lock_guard<std::mutex> g(app.configMu);
    if (app.runMode.load() == RunMode::Client && !app.config.server.empty()) return app.config.server;
  }
  return "http://localhost:" + std::to_string(app.port);
}

// A page's request, not a link typed or a request made without a page.
bool fromPage(const Request& req) { return !req.header("Origin").empty() || !req.header("Referer").empty(); }

void handleDisplayLauncher(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::ShopNetwork, kOnlyHere)) return;
  const std::string autoOpen = req.query("auto"), open = req.query("open");
  // `acts` is true when `auto` is given or `open` is anything but "0", including absent. So
  // "?open=0" alone needs no page, while "?open=0&auto=1" does.
  bool acts = !autoOpen.empty() || open != "0";
  if (acts && !fromPage(req)) return fail(res, 403, kOnlyHere);
  if (!autoOpen.empty()) {
    {
      std::lock_guard<std::mutex> g(app.configMu);
      // Only exactly "1" turns auto-open on. Any other non-empty value, e.g. "yes", turns it off.
      // The file is saved after the lock is released.
      app.config.customerDisplay = autoOpen == "1";
    }
    saveConfig(app);
  }
  std::string msg = "Đã lưu cài đặt.";
  // The result of opening replaces the saved-settings message, so a failure is shown in the page.
  if (open != "0") {
    std::string err = openCustomerDisplay(app);
    msg = err.empty() ? "Đã mở màn hình khách." : "Không mở được: " + err;
  }
  closingPage(res, "Màn hình khách", msg, "Cửa sổ này sẽ tự đóng.", 1200);
}

// Leaves the `keep` newest reports (names carry the time, so name order is age order).
void pruneReports(const fs::path& dir, size_t keep) {
  // Only regular files whose names start with "baocao-" count. Errors are swallowed, and a folder
  // that cannot be read gives no entries.
  std::vector<fs::path> reports;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("baocao-", 0) == 0 && e.is_regular_file(ec)) reports.push_back(e.path());
  }
  if (reports.size() <= keep) return;
  // Ascending path order puts the oldest first. `i + keep < size` removes the first size−keep,
  // e.g. 31 reports with keep 30 removes only index 0, without unsigned underflow.
  std::sort(reports.begin(), reports.end());
  for (size_t i = 0; i + keep < reports.size(); i++) fs::remove(reports[i], ec);
}

// Writes the page under a new name (two reports in one second both stay); its path or "".
fs::path writeReport(const fs::path& dir, const std::string& stem, const std::string& html) {
  // Tries stem.html, then stem-2.html up to stem-99.html. O_EXCL creates each name atomically, so
  // a concurrent report never overwrites another. Once all 99 are taken, the result is an empty
  // path.
  for (int n = 1; n < 100; n++) {
    fs::path p = dir / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".html");
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    // Any open error other than an existing name gives up at once.
    if (fd < 0) return {};
    size_t done = 0;
    while (done < html.size()) {
      ssize_t w = ::write(fd, html.data() + done, html.size() - done);
      // An interrupted write is retried. A zero or failed write stops the loop, and the partial
      // file is then removed.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::close(fd);
    if (done != html.size()) {
      std::error_code ec;
      fs::remove(p, ec);
      return {};
    }
    return p;
  }
  return {};
}

void handleReport(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::ShopNetwork, kOnlyHere)) return;
  // Only a POST from a page is taken. A GET or a headerless POST gets the same 403.
  if (req.method() != "POST" || !fromPage(req)) return fail(res, 403, kOnlyHere);
  auto body = req.body(kMaxReport);
  // A refused body or a missing `html` field gives 400. An empty `html=` is accepted and saved as
  // an empty page.
  auto html = body ? formField(*body, "html") : std::nullopt;
  if (!html) return fail(res, 400, "Dữ liệu không hợp lệ");
  fs::path dir = app.dataDir / "BaoCao";
  std::error_code ec;
  // Errors here are ignored. If the folder is missing, writeReport fails and the answer is 500.
  fs::create_directories(dir, ec);
  // Pruning runs before the write, so the new report is never a candidate for removal.
  pruneReports(dir, kKeptReports);
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // localtime_r fills a local `tm` without shared state. tm_year counts from 1900 and tm_mon from
  // 0, hence the +1900 and +1.
  localtime_r(&t, &tm);
  std::string name = reportName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Drops the 5-character ".html" so writeReport can insert its "-n" before the extension, e.g.
  // "baocao-20260309-070501.html" becomes stem "baocao-20260309-070501".
  fs::path file = writeReport(dir, name.substr(0, name.size() - 5), *html);
  if (file.empty()) return fail(res, 500, "Không lưu được báo cáo");
  // The outcome is ignored. The report stays saved even if no opener ran.
  openDefault(file.string());
  closingPage(res, "Báo cáo", "Đã mở báo cáo trong trình duyệt để in (chọn máy in A4).", "", 1500);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      // E.g. "%C3" gives 12·16+3 = 195.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// The first three entries are always the browser, --app and --user-data-dir, and tests rely on
// that order. A second monitor gets a window inset 40 px on each side, then full screen. E.g. left
// 1920, top 0, 1280×1024 gives position 1960,40 and size 1200,944.
std::vector<std::string> displayWindowArgs(const std::string& browser, const std::string& url,
                                           const std::string& profile, const Monitor& second) {
  std::vector<std::string> a = {browser,
                                "--app=" + url,
                                "--user-data-dir=" + profile,
                                "--no-first-run",
                                "--disable-features=Translate",
                                "--autoplay-policy=no-user-gesture-required",
                                // The display needs nothing from the internet.
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync"};
  // Chromium refuses to start as root without it (a till run by root, a CI machine).
  if (::geteuid() == 0) a.push_back("--no-sandbox");
  if (second.found) {
    a.push_back("--window-position=" + std::to_string(second.left + 40) + "," + std::to_string(second.top + 40));
    a.push_back("--window-size=" + std::to_string(second.width - 80) + "," + std::to_string(second.height - 80));
    a.push_back("--start-fullscreen");
  } else {
    a.push_back("--window-size=1024,640");
  }
  return a;
}

std::string openCustomerDisplay(App& app) {
  // The display page gets this device's ID as `d`.
  std::string url = displayBase(app) + "/khach.html?d=" + devID();
  // Without a graphical session, the URL is logged so it can be opened by hand, and the returned
  // text reports the failure.
  if (!hasDisplay()) {
    app.log->info("Không có màn hình để mở màn hình khách; hãy mở {} trong trình duyệt", url);
    return "máy này không có màn hình để mở cửa sổ";
  }
  std::string browser = findBrowser();
  // With no browser found, the default opener is tried and success is reported even if it fails.
  if (browser.empty()) {
    openDefault(url);
    return "";
  }
  // The folder given as --user-data-dir. It is created first, and errors surface only as the
  // browser failing.
  fs::path profile = app.dataDir / "ManHinhKhach";
  std::error_code ec;
  fs::create_directories(profile, ec);
  if (!startDetached(displayWindowArgs(browser, url, profile.string(), secondMonitor())))
    return "không chạy được trình duyệt " + browser;
  return "";
}

std::string reportName(int year, int month, int day, int hour, int minute, int second) {
  char buf[64];
  // A 4-digit year gives 27 characters. Wider values only lengthen fields, and snprintf cuts at
  // 63.
  std::snprintf(buf, sizeof buf, "baocao-%04d%02d%02d-%02d%02d%02d.html", year, month, day, hour, minute, second);
  return buf;
}

// Splits on '&' and compares the decoded name, so an encoded name matches and the first match
// wins. A pair without '=' is present with an empty value. `at <= size` makes an empty body or a
// trailing '&' yield one empty pair. E.g. "a=1&html=x" checks "a=1", moves `at` to 4, then returns
// "x" from "html=x".
std::optional<std::string> formField(const std::string& body, const std::string& name) {
  size_t at = 0;
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    std::string_view pair(body.data() + at, end - at);
    size_t eq = pair.find('=');
    if (formDecode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
    at = end + 1;
  }
  return std::nullopt;
}

void launcherHandlers(App& app, Routes& r) {
  // Both handlers hold `app` by reference, so App must outlive the route table.
  r.add("/in-bao-cao", [&app](Request& q, Response& a) { handleReport(app, q, a); });
  r.add("/mo-man-hinh-khach", [&app](Request& q, Response& a) { handleDisplayLauncher(app, q, a); });
}

}  // namespace brovi
