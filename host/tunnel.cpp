/*
 * Runs the remote-access tunnel as a child process. startTunnel stops what runs, takes a new
 * generation number and hands a runner thread the settings. The runner downloads the pinned tool
 * if needed, checks its SHA-256 against the build's pin, starts it, and turns its log lines into
 * status, url and error. All shared state in Tunnel is guarded by `mu`. Each write is tied to a
 * generation or to the current child, so a stopped or replaced runner cannot overwrite newer
 * state. When the process ends, the runner reports it, sleeps, and restarts the tunnel unless it
 * was stopped, replaced or closed meanwhile.
 */
#include "host/tunnel.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/app.h"
#include "core/http.h"
#include "core/text.h"
#include "core/users.h"
#include "host/child.h"
#include "host/tool_archive.h"

namespace fs = std::filesystem;

namespace brovi {
namespace {

// 256 KiB: downloads are handed to their sink in pieces of at least this size, and fileSHA256
// reads in the same size.
constexpr size_t kChunk = 262144;
// Longest log line readLines passes on.
constexpr size_t kMaxLine = 65536;
// 256 MiB: the most of an ngrok archive kept in memory before the download is refused.
constexpr size_t kMaxArchive = size_t(256) << 20;
const char* const kNoPin = "Bản phần mềm này chưa gắn công cụ kết nối đã kiểm chứng nên chưa bật được truy cập từ xa";
const char* const kCheckFailed = "Công cụ kết nối không đúng bản đã kiểm chứng nên không được chạy";
const char* const kSuperseded = "superseded";  // never shown: the runner's status changes are dropped

// False once closing or once a stop or start has moved the generation on; downloads and runners
// use it to tell they were superseded.
bool sameGen(Tunnel& t, uint64_t gen) {
  std::lock_guard<std::mutex> g(t.mu);
  return !t.closing && t.gen == gen;
}

// Drops the write when the generation has moved on; used before the runner has a process of its
// own.
void setIf(Tunnel& t, uint64_t gen, const std::string& status, const std::string& url, const std::string& error) {
  std::lock_guard<std::mutex> g(t.mu);
  if (t.closing || t.gen != gen) return;
  t.status = status;
  t.url = url;
  t.error = error;
}

// Changes the status only while `child` is the current process.
bool setIfCurrent(Tunnel& t, const std::shared_ptr<Child>& child, const std::string& status, const std::string& url,
                  const std::string& error) {
  std::lock_guard<std::mutex> g(t.mu);
  // Compares the process itself, so a child replaced by a newer launch or cleared by stopTunnel
  // cannot change the status. A false return tells runners to end without retrying.
  if (t.closing || t.current != child) return false;
  t.status = status;
  t.url = url;
  t.error = error;
  return true;
}

bool isCurrent(Tunnel& t, const std::shared_ptr<Child>& child) {
  std::lock_guard<std::mutex> g(t.mu);
  return !t.closing && t.current == child;
}

// A tool's own output may echo what it was given: the shop's secrets never reach the status.
std::string redact(std::string s, const RemoteCfg& cfg) {
  // An empty secret is skipped: find with an empty string matches at 0 every time, so the loop
  // would never end.
  for (const std::string* secret : {&cfg.token, &cfg.ngrokToken}) {
    if (secret->empty()) continue;
    for (size_t at; (at = s.find(*secret)) != std::string::npos;) s.replace(at, secret->size(), "***");
  }
  return s;
}

// --- downloads ---

struct Fetch {
  // buf collects body bytes until kChunk; got counts what the sink accepted; status is the HTTP
  // code, read lazily; sinkFailed records that the sink refused a piece, with sinkErr saying why.
  Tunnel& t;
  uint64_t gen;
  CURL* curl;
  const std::function<bool(std::string_view, std::string&)>& sink;
  std::string buf, sinkErr;
  long status = 0;
  int64_t got = 0;
  bool sinkFailed = false;

  // On refusal, sets sinkFailed and returns false. When the length is known and the generation
  // unchanged, progress becomes got * 100 / len: 524288 of 2097152 bytes gives 25.
  bool flush() {
    if (buf.empty()) return true;
    if (!sink(buf, sinkErr)) return !(sinkFailed = true);
    got += static_cast<int64_t>(buf.size());
    buf.clear();
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (len > 0) {
      std::lock_guard<std::mutex> g(t.mu);
      if (t.gen == gen) t.progress = got * 100 / len;
    }
    return true;
  }
};

// Returning anything other than size * n makes curl abort with a write error; this is how a
// non-200 reply and a refusing sink stop the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* f = static_cast<Fetch*>(user);
  if (f->status == 0) curl_easy_getinfo(f->curl, CURLINFO_RESPONSE_CODE, &f->status);
  if (f->status != 200) return 0;
  f->buf.append(data, size * n);
  if (f->buf.size() >= kChunk && !f->flush()) return 0;
  return size * n;
}

// A nonzero return makes curl abort the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* f = static_cast<Fetch*>(user);
  return sameGen(f->t, f->gen) ? 0 : 1;  // a stop or a newer start ends the download
}

// Fetches `url` into `sink`; gives the failure sentence or "" ("tool" names the tool in it).
std::string fetch(Tunnel& t, uint64_t gen, const std::string& url, const std::string& tool,
                  const std::function<bool(std::string_view, std::string&)>& sink) {
  CURL* c = curl_easy_init();
  if (!c) return "không tải được " + tool + " (kiểm tra Internet): curl";
  Fetch f{t, gen, c, sink};
  // Only http and https are allowed, redirects only to https and at most five of them, with 600
  // seconds for the whole transfer. NOSIGNAL keeps curl's timeouts from using signals on this
  // thread, and NOPROGRESS 0 switches the progress callback on.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 600L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &f);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(c);
  // When the transfer failed before any body arrived, the code is read here, so 0 can mark a
  // network failure rather than an HTTP error.
  if (f.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  // Checked first, so a stopped or superseded download always ends with the sentinel, whatever
  // curl reported.
  if (!sameGen(t, gen)) return kSuperseded;
  if (f.sinkFailed) return "tải bị gián đoạn: " + f.sinkErr;
  if (rc != CURLE_OK && f.status == 0) return "không tải được " + tool + " (kiểm tra Internet): " + curl_easy_strerror(rc);
  if (f.status != 200) return "tải " + tool + " lỗi " + std::to_string(f.status);
  if (rc != CURLE_OK) return std::string("tải bị gián đoạn: ") + curl_easy_strerror(rc);
  // The last piece, smaller than kChunk, is only handed over here, after a complete transfer.
  if (!f.flush()) return "tải bị gián đoạn: " + f.sinkErr;
  return "";
}

// Loops over partial writes; a write of zero bytes also counts as a failure.
bool writeAll(int fd, std::string_view data, std::string& err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = std::strerror(errno);
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sets mode 0755 on the innermost folder whatever the umask made it.
bool makeFolder(const fs::path& dir, std::string& err) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    err = ec.message();
    return false;
  }
  ::chmod(dir.c_str(), 0755);
  return true;
}

// Checks a tool against the build's pin; a file that fails is removed. Gives the sentence or "".
std::string verifyTool(const fs::path& file, const BuildValues::ToolPin& pin) {
  // An empty pin refuses every tool. Both sides are lowered, so a pin written in upper-case hex
  // still matches. An unreadable file hashes to "" and is treated as a mismatch.
  if (pin.sha256.empty()) return kNoPin;
  if (text::lower(fileSHA256(file)) == text::lower(pin.sha256)) return "";
  std::error_code ec;
  fs::remove(file, ec);
  return kCheckFailed;
}

// The temporary file verified and given its final name.
std::string finish(const fs::path& tmp, const fs::path& file, const BuildValues::ToolPin& pin) {
  // The temporary file is checked before the rename, so bytes that fail the pin never get the
  // final name; verifyTool has already removed them.
  std::string bad = verifyTool(tmp, pin);
  if (!bad.empty()) return bad;
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return ec.message();
  }
  return "";
}

// False for a missing file or one whose size cannot be read.
bool bigEnough(const fs::path& file, uintmax_t over) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > over && !ec;
}

std::string downloadCloudflared(Tunnel& t, uint64_t gen) {
  const auto& pin = t.app.build.cloudflared;
  fs::path dir = toolFolder(t.app), file = dir / "cloudflared", tmp = dir / "cloudflared.tai";
  // An existing file over 5 MiB skips the download; runCloudflared still checks it against the
  // pin.
  if (bigEnough(file, 5242880)) return "";
  if (pin.sha256.empty() || pin.url.empty()) return kNoPin;
  // One download at a time across runners; the status is only set once this runner holds the lock.
  std::lock_guard<std::mutex> one(t.downloadMu);
  setIf(t, gen, "downloading", "", "");
  std::string err;
  if (!makeFolder(dir, err)) return err;
  // Written executable, under a temporary name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return std::strerror(errno);
  std::string bad = fetch(t, gen, pin.url, "công cụ kết nối",
                          [fd](std::string_view d, std::string& e) { return writeAll(fd, d, e); });
  // A failed close counts only when the download itself went through.
  if (::close(fd) != 0 && bad.empty()) bad = std::string("tải bị gián đoạn: ") + std::strerror(errno);
  std::error_code ec;
  if (!bad.empty()) {
    fs::remove(tmp, ec);
    return bad;
  }
  return finish(tmp, file, pin);
}

std::string downloadNgrok(Tunnel& t, uint64_t gen) {
  const auto& pin = t.app.build.ngrok;
  fs::path dir = toolFolder(t.app), file = dir / "ngrok", tmp = dir / "ngrok.tai";
  // Same skip rule as cloudflared, with a 1 MiB threshold.
  if (bigEnough(file, 1048576)) return "";
  if (pin.sha256.empty() || pin.url.empty()) return kNoPin;
  std::lock_guard<std::mutex> one(t.downloadMu);
  setIf(t, gen, "downloading", "", "");
  std::string archive;
  // The sink refuses data past kMaxArchive, which fetch reports as an interrupted download.
  std::string bad = fetch(t, gen, pin.url, "ngrok", [&archive](std::string_view d, std::string& e) {
    if (archive.size() + d.size() > kMaxArchive) {
      e = "tệp quá lớn";
      return false;
    }
    archive.append(d);
    return true;
  });
  if (!bad.empty()) return bad;
  std::string exe, err;
  switch (unpackTool(archive, "ngrok", exe, err)) {
    case Unpack::Ok: break;
    case Unpack::Damaged: return "file ngrok lỗi: " + err;
    case Unpack::Missing: return "không tìm thấy ngrok trong file tải về";
  }
  // Frees the archive's memory before the extracted tool is written out.
  archive = std::string();
  if (!makeFolder(dir, err)) return err;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return std::strerror(errno);
  bool ok = writeAll(fd, exe, err);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = std::strerror(errno);
  }
  std::error_code ec;
  if (!ok) {
    fs::remove(tmp, ec);
    return err;
  }
  return finish(tmp, file, pin);
}

// --- runners ---

void spawnRunner(Tunnel& t, std::function<void()> fn) {
  // Joins and drops finished runners first; `done` is set as a thread's last step, so join returns
  // at once. The flag is shared between the thread and the list entry.
  std::lock_guard<std::mutex> g(t.runnersMu);
  for (auto it = t.runners.begin(); it != t.runners.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = t.runners.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  t.runners.push_back({std::thread([fn = std::move(fn), done] {
                         fn();
                         done->store(true);
                       }),
                       done});
}

// Starts the verified tool for generation `gen` and makes it the current process; null when
// the start failed (status set) or the runner was superseded meanwhile (the new process killed).
std::shared_ptr<Child> launch(Tunnel& t, uint64_t gen, ChildLaunch how, const std::string& failPrefix) {
  // Stale copies of the tool are killed before the generation check and the start.
  killStale(how.argv[0]);
  if (!sameGen(t, gen)) return nullptr;
  how.endWithProgram = true;
  std::string err;
  auto child = startChild(how, err);
  if (!child) {
    setIf(t, gen, "error", "", failPrefix + err);
    return nullptr;
  }
  bindChild(child);
  bool taken = false;
  {
    std::lock_guard<std::mutex> g(t.mu);
    // The check and the hand-over share one lock. Either stopTunnel later finds this child in
    // `current` and kills it, or the moved generation is seen here and the child is killed below.
    if (!t.closing && t.gen == gen) {
      t.current = child;
      taken = true;
    }
  }
  if (!taken) {
    child->kill();
    child->wait();
    return nullptr;
  }
  return child;
}

// Reads the tool's log on a thread of its own until the process has ended; gives its exit text.
std::string watch(const std::shared_ptr<Child>& child, const std::function<void(const std::string&)>& onLine) {
  // onLine runs on the reader thread. `ended` lets readLines stop once wait has returned. The
  // reader is joined before returning, so its captures by reference stay valid.
  std::atomic<bool> ended{false};
  std::thread reader([&] { readLines(child->output(), kMaxLine, onLine, [&] { return ended.load(); }); });
  std::string exit = child->wait();
  ended = true;
  reader.join();
  return exit;
}

// An empty exit text stands for a normal end.
std::string exitText(const std::string& e) { return e.empty() ? "exit status 0" : e; }

void runCloudflared(Tunnel& t, RemoteCfg cfg, uint64_t gen) {
  std::string bad = downloadCloudflared(t, gen);
  fs::path exe = toolFolder(t.app) / "cloudflared";
  // Checked even right after a download. A present file that fails is removed by verifyTool, so
  // the next start fetches it again.
  if (bad.empty()) bad = verifyTool(exe, t.app.build.cloudflared);
  if (!bad.empty()) return setIf(t, gen, "error", "", bad);
  setIf(t, gen, "starting", "", "");
  // With a token the named tunnel is run; otherwise a quick tunnel points at the local remote
  // port.
  bool named = cfg.mode == "token" && !cfg.token.empty();
  ChildLaunch how;
  how.argv = {exe.string(), "tunnel", "--no-autoupdate"};
  if (named) {
    how.argv.push_back("run");
    how.env.push_back("TUNNEL_TOKEN=" + cfg.token);  // never on a command line others can read
  } else {
    how.argv.insert(how.argv.end(), {"--url", "http://127.0.0.1:" + std::to_string(t.app.remotePort)});
  }
  how.readStderr = true;
  auto child = launch(t, gen, how, "Không chạy được công cụ kết nối: ");
  if (!child) return;
  const std::string domain = t.app.build.quickTunnelDomain;
  std::string exit = watch(child, [&](const std::string& line) {
    if (cfg.mode != "token") {
      std::string url = quickTunnelURL(line, domain);
      // The address is logged only when the status write succeeded, meaning this child is still
      // current.
      if (!url.empty() && setIfCurrent(t, child, "online", url, "")) t.app.log->info("Truy cập từ xa: {}", url);
    } else if (line.find("Registered tunnel connection") != std::string::npos) {
      setIfCurrent(t, child, "online", cfg.publicUrl, "");
    }
  });
  // False means stopped, replaced or closing, so there is no retry.
  if (!setIfCurrent(t, child, "error", "", "Mất kết nối (" + exitText(exit) + "), đang thử lại...")) return;
  // sleep gives false when closing wakes it. isCurrent also cancels the restart when a stop or a
  // new start came during the 20 seconds.
  if (t.sleep(std::chrono::seconds(20)) && isCurrent(t, child)) startTunnel(t.app);
}

std::string conflictSentence(const App& app, const RemoteCfg& cfg) {
  return "Địa chỉ " + cfg.ngrokDomain + " đang được một ngrok khác sử dụng (ERR_NGROK_334). " +
         "Phần mềm đã tắt ngrok cũ trên máy này và sẽ tự thử lại. Nếu vẫn lỗi sau 1-2 phút: " +
         "(1) tắt phần mềm / ngrok trên MÁY KHÁC đang dùng cùng tài khoản ngrok và tên miền này; " + "(2) hoặc vào " +
         app.build.ngrokDashboard + " > Endpoints để xem và dừng endpoint đang chạy; " +
         "(3) mỗi máy chủ cần một tên miền ngrok riêng (tài khoản miễn phí chỉ có 1 tên miền).";
}

// The address after "url=" in a "started tunnel" line, "" when it carries none.
std::string startedURL(const std::string& line) {
  auto at = line.find("url=");
  if (at == std::string::npos) return "";
  std::string v = line.substr(at + 4);
  v = v.substr(0, v.find_first_of(" \t\"\r\n"));
  return v.rfind("https://", 0) == 0 ? v : "";
}

void runNgrok(Tunnel& t, RemoteCfg cfg, uint64_t gen) {
  std::string bad = downloadNgrok(t, gen);
  fs::path exe = toolFolder(t.app) / "ngrok";
  if (bad.empty()) bad = verifyTool(exe, t.app.build.ngrok);
  if (!bad.empty()) return setIf(t, gen, "error", "", bad);
  setIf(t, gen, "starting", "", "");
  ChildLaunch how;
  how.argv = {exe.string(), "http", "127.0.0.1:" + std::to_string(t.app.remotePort),
               "--url=https://" + cfg.ngrokDomain, "--log=stdout", "--log-format=logfmt"};
  // The status keeps ngrok's log-reported address or error only after redact has taken the token
  // out.
  how.env = {"NGROK_AUTHTOKEN=" + cfg.ngrokToken};  // never on a command line others can read
  auto child = launch(t, gen, how, "Không chạy được ngrok: ");
  if (!child) return;
  std::atomic<bool> conflict{false};
  std::string exit = watch(child, [&](const std::string& line) {
    if (line.find("started tunnel") != std::string::npos) {
      std::string url = startedURL(line);
      // Falls back to the configured domain when the line carries no usable address.
      if (url.empty()) url = "https://" + cfg.ngrokDomain;
      // Locked directly rather than through setIfCurrent, because a started tunnel also clears the
      // conflict count.
      std::lock_guard<std::mutex> g(t.mu);
      if (t.closing || t.current != child) return;
      t.status = "online";
      t.url = redact(url, cfg);
      t.error.clear();
      t.conflicts = 0;
    } else if (line.find("ERR_NGROK_334") != std::string::npos || line.find("is already online") != std::string::npos) {
      conflict = true;
      setIfCurrent(t, child, "error", "", conflictSentence(t.app, cfg));
      // Killing the process makes watch return, so the conflict's retry path below runs.
      child->kill();
    } else if (std::string text = ngrokErrorText(line); !text.empty()) {
      setIfCurrent(t, child, "error", "", "ngrok: " + redact(text, cfg));
    }
  });
  // Retry delay when the process ended without a conflict.
  std::chrono::seconds wait(30);
  {
    std::lock_guard<std::mutex> g(t.mu);
    if (t.closing || t.current != child) return;
    // An error already taken from the log is kept in preference to the bare exit status.
    std::string text = t.error.empty() ? "ngrok dừng (" + exitText(exit) + ")" : t.error;
    t.status = "error";
    t.url.clear();
    if (conflict) {
      t.conflicts++;
      t.error = text;
      // conflicts is only reset by a started tunnel, so it grows across restarts: the first four
      // conflicts wait 15 seconds and the fifth on waits 120. The conflict sentence already says
      // it retries, so no suffix is added.
      wait = std::chrono::seconds(t.conflicts > 4 ? 120 : 15);
    } else {
      t.error = text + " – đang thử lại...";
    }
  }
  if (t.sleep(wait) && isCurrent(t, child)) startTunnel(t.app);
}

}  // namespace

// Waits on `wake` for up to `d`; returns true when the time ran out and false when closing cut it
// short.
Tunnel::Tunnel(App& a) : app(a) {
  sleep = [this](std::chrono::seconds d) {
    std::unique_lock<std::mutex> l(mu);
    return !wake.wait_for(l, d, [this] { return closing; });
  };
}

// Setting closing and moving the generation under the lock make every later status write, sameGen
// check and launch hand-over fail. The child is killed outside the lock and sleepers are woken.
// Runners are then taken out one at a time and joined without holding runnersMu.
Tunnel::~Tunnel() {
  std::shared_ptr<Child> c;
  {
    std::lock_guard<std::mutex> g(mu);
    closing = true;
    gen++;
    c = std::move(current);
  }
  if (c) c->kill();
  wake.notify_all();
  for (;;) {
    Runner r;
    {
      std::lock_guard<std::mutex> g(runnersMu);
      if (runners.empty()) break;
      r = std::move(runners.front());
      runners.pop_front();
    }
    r.thread.join();
  }
}

// Moving the generation on makes a running download abort through onProgress and drops any status
// write still pending from the old runner. Unlike the destructor it leaves closing unset, so a
// later start still works.
void stopTunnel(App& app) {
  Tunnel* t = app.tunnel.get();
  if (!t) return;
  std::shared_ptr<Child> c;
  {
    std::lock_guard<std::mutex> g(t->mu);
    c = std::move(t->current);
    t->current.reset();
    t->gen++;
  }
  if (c) c->kill();
  std::lock_guard<std::mutex> g(t->mu);
  t->status = "off";
  t->url.clear();
  t->error.clear();
}

// Always stops first, so at most one generation is live. The settings are copied under the app's
// lock. noteRemoteMode is told the mode even when remote access is off, and the status then stays
// "off".
void startTunnel(App& app) {
  Tunnel* t = app.tunnel.get();
  if (!t) return;
  stopTunnel(app);
  RemoteCfg cfg;
  {
    std::lock_guard<std::mutex> g(app.mu);
    cfg = app.db.settings.remote;
  }
  noteRemoteMode(app, cfg.mode);
  if (!cfg.enabled || app.remotePort <= 0) return;
  uint64_t gen;
  {
    std::lock_guard<std::mutex> g(t->mu);
    if (t->closing) return;
    gen = ++t->gen;
  }
  bool ngrok = cfg.mode == "ngrok";
  // The runner gets copies of the settings and the generation, so later setting changes reach it
  // only through a new start.
  spawnRunner(*t, [t, cfg, gen, ngrok] { ngrok ? runNgrok(*t, cfg, gen) : runCloudflared(*t, cfg, gen); });
}

// Without a tunnel object the snapshot reads as "off" with no address; the port is always
// included.
std::string tunnelSnapshot(App& app) {
  Obj o;
  Tunnel* t = app.tunnel.get();
  std::string status = "off", url, error;
  int64_t progress = 0;
  if (t) {
    std::lock_guard<std::mutex> g(t->mu);
    status = t->status, url = t->url, error = t->error, progress = t->progress;
  }
  o.set("status", status).set("url", url).set("error", error).set("progress", progress);
  o.set("port", static_cast<int64_t>(app.remotePort));
  return o.done() + "\n";
}

fs::path toolFolder(const App& app) { return app.dataDir / "TruyCapTuXa"; }

// Returns "" for a file that cannot be opened or a read that stops before end of file; otherwise
// 64 lower-case hex digits.
std::string fileSHA256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(kChunk);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
  }
  bool ok = in.eof();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  if (!ok) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high nibble first: 0x3a gives "3a".
  for (unsigned i = 0; i < len; i++) out += {hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

std::string quickTunnelURL(const std::string& line, const std::string& domain) {
  const std::string scheme = "https://", tail = "." + domain;
  for (size_t i = line.find(scheme); i != std::string::npos; i = line.find(scheme, i + 1)) {
    size_t j = i + scheme.size();
    while (j < line.size() && (std::islower(static_cast<unsigned char>(line[j])) ||
                               std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '-'))
      j++;
    if (j > i + scheme.size() && line.compare(j, tail.size(), tail) == 0) return line.substr(i, j + tail.size() - i);
  }
  return "";
}

// A line counts as an error for lvl=eror, lvl=crit, or ERR_NGROK_ followed by a digit at offset
// 10. The text is everything after err=, with outer quotes stripped: `lvl=eror err="bad token"`
// gives `bad token`. With no err=, or err=nil, the whole line is returned.
std::string ngrokErrorText(const std::string& line) {
  bool err = line.find("lvl=eror") != std::string::npos || line.find("lvl=crit") != std::string::npos;
  for (size_t at = line.find("ERR_NGROK_"); !err && at != std::string::npos; at = line.find("ERR_NGROK_", at + 1))
    err = at + 10 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 10]));
  if (!err) return "";
  auto at = line.find("err=");
  if (at == std::string::npos || line.compare(at, 7, "err=nil") == 0) return line;
  std::string rest = line.substr(at + 4);
  while (!rest.empty() && rest.front() == '"') rest.erase(rest.begin());
  while (!rest.empty() && rest.back() == '"') rest.pop_back();
  return rest;
}

}  // namespace brovi
