/*
 * Runs the program from its command line to the end of serving. It parses the options and picks
 * the data folder, moving old karaoke or bida data into place for the time edition. It then reads
 * or creates the host file that decides server, client or first-start setup mode, and binds the
 * first free port of a range; when the same app with the same data folder already answers on a
 * port, it opens a window to it and quits. Background tasks and windows are started through the
 * `Services` hooks, and HTTP is served until a stop signal, after which the data file is brought
 * up to date. `sigwait` expects the stop signals blocked, which `blockStopSignals` does for
 * threads started after it.
 */
#include "core/startup.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/app.h"
#include "core/db.h"
#include "core/fsutil.h"
#include "core/http.h"
#include "core/http_server.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace brovi {

namespace {

// `isBool` options take no following argument; their value can come only after "=".
struct OptDef {
  const char* name;
  bool isBool;
  const char* help;  // null: a test-only option, not in the help
};

// Table order is the order of the help text. A later match of the same name would win in
// `parseOptions`, so names are kept unique.
const OptDef kOpts[] = {
    {"data", false, "thư mục dữ liệu"},
    {"nowindow", true, "không tự mở cửa sổ"},
    {"port", false, "cổng máy chủ (mặc định 8968)"},
    {"server", true, "chạy làm máy chủ (bỏ qua màn chọn Máy chủ / Máy con, dùng cho Ubuntu chạy nền)"},
    {"shortcut", true, "chỉ tạo biểu tượng ngoài màn hình nền / menu rồi thoát (Ubuntu)"},
    {"test-remote-port", false, nullptr},
    {"test-discovery-port", false, nullptr},
};

// Only these six spellings of each value are accepted; anything else, such as "yes", is an error.
bool parseBool(const std::string& v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") { out = true; return true; }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") { out = false; return true; }
  return false;
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The thread is never joined. Callers capture `app` by reference, so `app` must outlive every
// detached task.
void detach(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

}  // namespace

// A valued option is shown as "int" when it is "port" and "string" otherwise, and a bool option
// shows nothing; for example, "  -port int" followed by a tab-indented help line.
std::string usageText(const std::string& program) {
  std::string s = "Usage of " + program + ":\n";
  for (const auto& o : kOpts) {
    if (!o.help) continue;
    s += std::string("  -") + o.name + (o.isBool ? "" : std::string(o.name) == "port" ? " int" : " string");
    s += std::string("\n    \t") + o.help + "\n";
  }
  return s;
}

// Accepts "-name", "--name" and "-name=value"; a valued option without "=" takes the next
// argument. Parsing stops at the first word not starting with "-", at a lone "-" or at "--", and
// the rest is ignored. On "-h" or "-help" it gives no options, with `help` set and `error` left
// empty; every other failure sets `error`. "-server false" sets `server` and then stops at the
// plain word "false".
std::optional<Options> parseOptions(int argc, char** argv, std::string& error, bool& help) {
  Options opt;
  help = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') break;  // options end at the first plain word
    if (a == "--") break;
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      help = true;
      return std::nullopt;
    }
    const OptDef* def = nullptr;
    for (const auto& o : kOpts)
      if (name == o.name) def = &o;
    if (!def) {
      error = "flag provided but not defined: -" + name;
      return std::nullopt;
    }
    if (def->isBool) {
      bool b = true;
      if (hasValue && !parseBool(value, b)) {
        error = "invalid boolean value \"" + value + "\" for -" + name;
        return std::nullopt;
      }
      if (name == "nowindow") opt.nowindow = b;
      else if (name == "server") opt.server = b;
      else opt.shortcut = b;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "flag needs an argument: -" + name;
        return std::nullopt;
      }
      value = argv[++i];
    }
    if (name == "data") {
      opt.data = value;
    } else {
      // The whole value must be a number (`from_chars` takes no "+" sign or trailing text), so
      // "8968x" is refused. `-port` accepts any 32-bit value, including 0, which `runMain` reads
      // as "not given". The test ports must be between 0 and 65535.
      long long p = 0;
      auto r = std::from_chars(value.data(), value.data() + value.size(), p);
      bool testPort = name != "port";
      if (r.ec != std::errc() || r.ptr != value.data() + value.size() || p < INT32_MIN || p > INT32_MAX ||
          (testPort && (p < 0 || p > 65535))) {
        error = "invalid value \"" + value + "\" for flag -" + name + ": parse error";
        return std::nullopt;
      }
      if (name == "port") opt.port = static_cast<int>(p);
      else if (name == "test-remote-port") opt.remotePort = static_cast<int>(p);
      else opt.discoveryPort = static_cast<int>(p);
    }
  }
  return opt;
}

// Falls back to the working folder when `/proc/self/exe` cannot be read.
fs::path exeFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  return exe.parent_path();
}

// Copies an old "BroviData" shop into the edition's data folder, only when that folder does not
// exist yet and the old `dulieu.json` reads and decodes with a model of "karaoke" or "bida". It
// gives "" both when there is nothing to move and on success, and error text only when copying
// fails. The old folder is only read, never changed.
std::string migrateOldKaraokeData(App& app, const fs::path& exeDir) {
  fs::path target = exeDir / app.ed.dataFolderName;
  std::error_code ec;
  if (fs::exists(target, ec)) return "";
  fs::path old = exeDir / "BroviData";
  std::string text;
  if (!readWholeFile(old / "dulieu.json", text)) return "";
  struct ModelOnly {
    struct S {
      std::string model;
      static constexpr auto fields() { return std::tuple{F("model", &S::model)}; }
    } settings;
    static constexpr auto fields() { return std::tuple{F("settings", &ModelOnly::settings)}; }
  } m;
  try {
    json::decode(text, m);
  } catch (const json::DecodeError&) {
    return "";
  }
  if (m.settings.model != "karaoke" && m.settings.model != "bida") return "";

  // Everything is copied into a folder of its own and renamed into place at the end, so an
  // interrupted move leaves no half-filled data folder behind.
  fs::path work = exeDir / (app.ed.dataFolderName + ".chuyen");
  // Leftovers of an earlier interrupted copy are removed first.
  fs::remove_all(work, ec);
  std::string err;
  // Records only the first failure's text and passes `ok` through, so later steps can test `err`.
  auto step = [&](bool ok, const std::string& what) {
    if (!ok && err.empty()) err = what;
    return ok;
  };
  step(fs::create_directories(work / "ManHinhPhu", ec) && !ec, "không tạo được thư mục " + work.string());
  if (err.empty()) step(writeFileSynced(work / "dulieu.json", text), "không ghi được dulieu.json");
  std::string cfg;
  // The old host file is optional; its absence is not an error.
  if (err.empty() && readWholeFile(old / "cauhinh.json", cfg))
    step(writeFileSynced(work / "cauhinh.json", cfg), "không ghi được cauhinh.json");
  if (err.empty() && fs::is_directory(old / "ManHinhPhu", ec)) {
    for (const auto& e : fs::directory_iterator(old / "ManHinhPhu", ec)) {
      std::string data;
      // Entries that are not regular files, or that cannot be read, are skipped; the first failed
      // write stops the copy.
      if (!e.is_regular_file(ec) || !readWholeFile(e.path(), data)) continue;
      if (!step(writeFileSynced(work / "ManHinhPhu" / e.path().filename(), data),
                "không ghi được " + e.path().filename().string()))
        break;
    }
  }
  if (err.empty()) {
    fs::rename(work, target, ec);
    if (ec) err = "không đổi tên được thư mục: " + ec.message();
  }
  if (!err.empty()) {
    fs::remove_all(work, ec);
    return err;
  }
  // Syncing the parent folder makes the rename itself durable.
  syncFolder(exeDir);
  return "";
}

// Reads the host file from the data folder, which must already be set, along with `app.dataFile`.
// A file whose mode is neither "server" nor "client" counts as missing. Then existing shop data
// means a server config is written, and otherwise the run mode becomes first-start setup.
void loadConfig(App& app) {
  fs::path file = app.dataDir / "cauhinh.json";
  std::string text;
  Config c;
  bool ok = false;
  if (readWholeFile(file, text)) {
    try {
      json::decode(text, c);
      ok = c.mode == "server" || c.mode == "client";
    } catch (const json::DecodeError&) {
    }
  }
  std::error_code ec;
  if (ok) {
    std::lock_guard<std::mutex> g(app.configMu);
    app.config = c;
    app.runMode = c.mode == "server" ? RunMode::Server : RunMode::Client;
  } else if (fs::exists(app.dataFile, ec)) {
    // A PC that already has shop data was a server before the host file existed.
    {
      std::lock_guard<std::mutex> g(app.configMu);
      app.config = Config{};
      app.config.mode = "server";
    }
    saveConfig(app);
    app.runMode = RunMode::Server;
  } else {
    app.runMode = RunMode::Setup;
  }
}

// The text is encoded under `configMu`, and the file work happens outside the lock.
void saveConfig(App& app) {
  std::string text;
  {
    std::lock_guard<std::mutex> g(app.configMu);
    text = json::encodeFile(app.config);
  }
  // The file is replaced whole, so a stop in the middle never leaves half a host file (which
  // would put a server back into first-start setup).
  fs::path file = app.dataDir / "cauhinh.json", tmp = app.dataDir / "cauhinh.json.tmp";
  std::error_code ec;
  // A failed write is not reported; the old file stays as it was.
  if (writeFileSynced(tmp, text)) fs::rename(tmp, file, ec);
  // A leftover temporary file means the write or the rename failed, so it is removed; otherwise
  // the folder is synced so the rename is durable.
  if (fs::exists(tmp, ec)) fs::remove(tmp, ec);
  else syncFolder(app.dataDir);
}

// Reads the trimmed leading number of "cong.txt"; a missing file, or a number outside 1 to 65535,
// gives `defaultPort`.
int readPortFile(const fs::path& dataDir, int defaultPort) {
  std::string text;
  if (!readWholeFile(dataDir / "cong.txt", text)) return defaultPort;
  std::string t = text::trim(text);
  long long p = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), p);
  if (r.ec != std::errc() || p < 1 || p > 65535) return defaultPort;
  return static_cast<int>(p);
}

// The write's result is not checked; on failure the next start falls back to the edition's default
// port.
void writePortFile(const fs::path& dataDir, int port) { writeFileSynced(dataDir / "cong.txt", std::to_string(port)); }

namespace {
struct Capped {
  std::string body;
  bool tooLong = false;
};
// Returning less than the chunk's length makes curl end the transfer with a write error, so an
// answer past 4096 bytes fails the whole request.
size_t capWrite(char* data, size_t size, size_t n, void* user) {
  auto* buf = static_cast<Capped*>(user);
  size_t len = size * n;
  if (buf->body.size() + len > 4096) {
    buf->tooLong = true;  // longer than any whoami answer
    return 0;
  }
  buf->body.append(data, len);
  return len;
}
}  // namespace

// Allows plain HTTP only, bypasses every proxy and sets `NOSIGNAL` so the timeout works off the
// main thread. Any curl failure, including the size cap, gives no body; `tooLong` tells the cap
// apart.
std::optional<std::string> whoamiBody(const std::string& base, long timeoutMs, bool& tooLong) {
  tooLong = false;
  CURL* c = curl_easy_init();
  if (!c) return std::nullopt;
  std::string url = base + "/api/whoami";
  Capped got;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, capWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  tooLong = got.tooLong;
  if (rc != CURLE_OK) return std::nullopt;
  return got.body;
}

// Asks the local port what program answers there, within 1.5 s. Anything but a JSON object of
// strings gives no answer.
std::optional<std::map<std::string, std::string>> whoami(int port) {
  bool tooLong = false;
  auto body = whoamiBody("http://127.0.0.1:" + std::to_string(port), 1500, tooLong);
  if (!body) return std::nullopt;  // a body cut by the limit counts as no answer
  std::map<std::string, std::string> out;
  try {
    json::decode(*body, out);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  return out;
}

// Compares absolute, lexically normalised paths with trailing slashes removed ("/" itself is
// kept), so "/a/b/../c/" equals "/a/c". Symbolic links are not resolved.
bool sameDir(const fs::path& a, const fs::path& b) {
  auto clean = [](const fs::path& p) {
    std::error_code ec;
    fs::path x = fs::absolute(p, ec);
    if (ec) x = p;
    std::string s = x.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  // Linux file systems tell letter case apart, so the paths compare exactly.
  return clean(a) == clean(b);
}

// Needs `app.port` set to the bound port; the LAN addresses come from `lanAddrs`.
void printBanner(App& app, bool trayUp) {
  std::string line(46, '=');
  std::string local = "http://localhost:" + std::to_string(app.port);
  std::string out = line + "\n " + app.ed.appName() + " - phiên bản " + kVersion + "\n MÁY CHỦ\n" + line + "\n";
  out += " Máy này       : " + local + "\n";
  for (const auto& a : lanAddrs(app)) out += " Máy con/ĐT    : " + a.url + "\n";
  out += " Dữ liệu       : " + app.dataDir.string() + "\n";
  out += " Tài khoản mặc định: admin / " + app.build.defaultPassword + "\n\n";
  if (trayUp) {
    out += " Máy chủ chạy nền: biểu tượng ở khay hệ thống (góc phải thanh Taskbar, cạnh đồng hồ).\n";
    out += " Bấm chuột phải biểu tượng để mở phần mềm, ẩn / hiện cửa sổ này hoặc tắt máy chủ.\n";
  } else {
    out += " GIỮ CỬA SỔ NÀY MỞ trong lúc bán hàng.\n";
    out += " Đóng cửa sổ này = tắt máy chủ (máy con và điện thoại mất kết nối).\n";
  }
  out += line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void startBackupScheduler(App& app) {
  // `call_once` makes repeated calls start only one scheduler thread.
  std::call_once(app.backupOnce, [&app] { detach([&app] { app.svc.backupScheduler(app); }); });
}

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);  // the terminal of the console closed
  return set;
}

// Rewrites come as often as a test asks ("BROVI_REWRITE_MS": the quiet time; busy: four times it).
void rewritePaceFromEnv(App& app) {
  const char* v = std::getenv("BROVI_REWRITE_MS");
  if (!v) return;
  // A non-numeric value gives 0 and is ignored. For example, 50 gives a quiet pace of 50 ms and a
  // busy pace of 200 ms.
  int64_t ms = std::atoll(v);
  if (ms <= 0) return;
  app.rewritePace.quietMs = ms;
  app.rewritePace.busyMs = 4 * ms;
}

}  // namespace

// The mask applies to the calling thread, and threads it creates later inherit it, so this belongs
// before any thread starts.
void blockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int runMain(App& app, int argc, char** argv) {
  rewritePaceFromEnv(app);
  std::string err;
  bool help = false;
  auto parsed = parseOptions(argc, argv, err, help);
  std::string prog = argc > 0 ? fs::path(argv[0]).filename().string() : "brovi";
  if (!parsed) {
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
    std::fputs(usageText(prog).c_str(), stderr);
    // Help exits with 0, and bad options exit with 2 after the usage text.
    return help ? 0 : 2;
  }
  Options opt = *parsed;
  // curl is set up before the first `whoami` call in the port search.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (opt.remotePort) app.remotePort = *opt.remotePort;
  // The test discovery port binds and scans loopback only.
  if (opt.discoveryPort) {
    app.discoveryPort = *opt.discoveryPort;
    app.discoveryBind = "127.0.0.1";
    app.scanTargets = {"127.0.0.1"};
  }

  std::error_code ec;
  fs::path exeDir = exeFolder();
  // An explicit `-data` folder skips the karaoke data move.
  if (!opt.data.empty()) {
    app.dataDir = opt.data;
  } else {
    app.dataDir = exeDir / app.ed.dataFolderName;
    if (app.ed.isTime()) {
      std::string merr = migrateOldKaraokeData(app, exeDir);
      if (!merr.empty()) {
        std::printf("Không chuyển được dữ liệu karaoke cũ sang %s: %s\n", app.dataDir.string().c_str(), merr.c_str());
        return 1;
      }
    }
  }
  fs::create_directories(app.dataDir, ec);

  // Shortcut mode ends here, before the log and the host file are opened.
  if (opt.shortcut) {
    std::string e = app.svc.makeShortcuts(app, true);
    if (!e.empty()) {
      std::printf("Biểu tượng: %s\n", e.c_str());
      return 1;
    }
    std::printf("Đã tạo biểu tượng ngoài màn hình nền và trong menu ứng dụng\n");
    return 0;
  }

  // `dataFile` is set before `loadConfig`, which checks whether it exists.
  app.dataFile = app.dataDir / "dulieu.json";
  app.log = makeLogger("brovi", app.dataDir / "nhatky.log");

  loadConfig(app);
  // `-server` forces server mode and clears any saved server address, and the change is persisted.
  if (opt.server && app.runMode.load() != RunMode::Server) {
    {
      std::lock_guard<std::mutex> g(app.configMu);
      app.config.mode = "server";
      app.config.server.clear();
    }
    saveConfig(app);
    app.runMode = RunMode::Server;
  }
  app.svc.setConsoleTitle(app, app.ed.appName());

  // `-port` beats "cong.txt", which beats the edition's default.
  int first = opt.port != 0 ? opt.port : readPortFile(app.dataDir, app.ed.defaultPort);
  Handler h = handler(app);
  app.mainHandler = h;
  raiseFileLimit();  // every till, phone and kitchen screen holds a connection
  HttpServer server(h, false);
  int chosen = 0;
  // Tries 40 ports from `first`, skipping both remote-access ports; for example, a first port of
  // 8968 allows up to 9007. Ports outside 1 to 65535 are not bound.
  for (int p = first; p < first + 40; p++) {
    // The remote-access listener's port is never taken by the shop's own server.
    if (p == app.ed.remotePort() || (app.remotePort != 0 && p == app.remotePort)) continue;
    if (p >= 1 && p <= 65535 && bindAll(server, p)) {
      chosen = p;
      break;
    }
    auto who = whoami(p);
    // A port held by this same app on the same data folder means this install is already running.
    // A window is opened to it (the saved server's address when in client mode) and the program
    // exits with 0.
    if (who && (*who)["app"] == app.ed.appID && sameDir((*who)["data"], app.dataDir)) {
      std::printf("Phần mềm đã đang chạy, mở cửa sổ...\n");
      std::fflush(stdout);
      if (!opt.nowindow) {
        std::string serverAddr;
        {
          std::lock_guard<std::mutex> g(app.configMu);
          serverAddr = app.config.server;
        }
        if (app.runMode.load() == RunMode::Client && !serverAddr.empty())
          app.svc.openWindow(app, app.svc.withDevice(app, serverAddr + "/?maycon=" + std::to_string(p)));
        else
          app.svc.openWindow(app, "http://localhost:" + std::to_string(p));
      }
      sleepSeconds(2);
      return 0;
    }
    std::printf("Cổng %d đang bị phần mềm khác dùng, thử cổng %d...\n", p, p + 1);
    std::fflush(stdout);
  }
  // Waits for Enter so the console message stays readable, then exits with 1.
  if (chosen == 0) {
    std::printf("Không tìm được cổng trống. Nhấn Enter để thoát.\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 1;  // an unattended start must see that it failed
  }
  app.port = chosen;
  // The chosen port is saved so the next start tries it first.
  writePortFile(app.dataDir, chosen);
  std::string local = "http://localhost:" + std::to_string(chosen);

  if (!opt.nowindow) {
    detach([&app] {
      std::string e = app.svc.makeShortcuts(app, false);
      if (!e.empty()) app.log->info("Không tạo được shortcut: {}", e);
    });
  }
  bool customerDisplay;
  {
    std::lock_guard<std::mutex> g(app.configMu);
    customerDisplay = app.config.customerDisplay;
  }
  // The customer display opens 2.5 s later, never during first-start setup.
  if (!opt.nowindow && customerDisplay && app.runMode.load() != RunMode::Setup) {
    detach([&app] {
      sleepSeconds(2.5);
      app.svc.openCustomerDisplay(app);
    });
  }

  RunMode mode = app.runMode.load();
  if (mode == RunMode::Client) {
    std::string serverAddr;
    {
      std::lock_guard<std::mutex> g(app.configMu);
      serverAddr = app.config.server;
    }
    // An unreachable server sends the window to the setup page with the error flag.
    if (!app.svc.checkServer(app, serverAddr)) {
      std::printf("Không kết nối được máy chủ: %s\n", serverAddr.c_str());
      if (!opt.nowindow)
        detach([&app, local] {
          sleepSeconds(0.4);
          app.svc.openWindow(app, local + "/setup.html?loi=1");
        });
    } else {
      app.svc.hideConsole(app);
      if (!opt.nowindow)
        detach([&app, serverAddr] {
          // Without a process id the thread just returns and the program keeps serving; with one,
          // closing that window ends the program.
          auto pid = app.svc.openWindow(app, app.svc.clientURL(app, serverAddr));
          if (!pid) return;
          app.svc.waitProcess(app, *pid);
          sleepSeconds(1);
          std::exit(0);  // a client PC lives as long as its window
        });
    }
  } else if (mode == RunMode::Server) {
    std::string loadErr;
    {
      std::lock_guard<std::mutex> g(app.mu);
      // The data is loaded under the data lock; a load error is logged and ends the start before
      // any port is served.
      loadErr = load(app);
    }
    if (!loadErr.empty()) {
      app.log->info("{}", loadErr);
      return 1;
    }
    app.svc.startDiscovery(app);
    app.svc.startBankLoop(app);
    startBackupScheduler(app);
    // The tray result decides which closing advice the banner prints.
    bool trayUp = app.svc.startTray(app, local);
    printBanner(app, trayUp);
    if (!opt.nowindow)
      detach([&app, local] {
        sleepSeconds(0.4);
        app.svc.openWindow(app, local);
      });
  } else {
    std::printf(" %s - lần chạy đầu tiên: hãy chọn Máy chủ hoặc Máy con trong cửa sổ vừa mở.\n", app.ed.appName().c_str());
    std::fflush(stdout);
    if (!opt.nowindow)
      detach([&app, local] {
        sleepSeconds(0.4);
        app.svc.openWindow(app, local + "/setup.html");
      });
  }

  // Remote access and the tunnel run only on a server.
  if (mode == RunMode::Server) {
    app.svc.serveRemote(app);
    app.svc.startTunnel(app);
  }
  // Ctrl+C, a stop from the system or the console closed: the shop's file is brought up to date
  // before the end.
  auto stopAsked = std::make_shared<std::atomic<bool>>(false);
  std::thread([stopAsked, &server] {
    sigset_t set = stopSignals();
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    stopAsked->store(true);
    server.stop();
  }).detach();
  // Blocks until `server.stop()` or a serving failure.
  bool served = server.listen();
  if (stopAsked->load()) {
    // The file is rewritten only when shop data was loaded; a failed rewrite is logged and the
    // stop still exits with 0.
    if (app.dbLoaded && !bringFileUpToDate(app))
      app.log->info("Dừng phần mềm: chưa ghi lại được dulieu.json, các thay đổi vẫn nằm trong nhật ký lưu");
    stopJournal(app);
    app.tunnel.reset();  // the tunnel tool ends with the server
    app.log->info("Đã dừng phần mềm");
    return 0;
  }
  // A listen that ends without a stop request is a server failure and exits with 1.
  if (!served) {
    app.log->info("Lỗi máy chủ HTTP: không phục vụ được cổng {}", chosen);
    return 1;
  }
  return 0;
}

}  // namespace brovi
