// The route table in its registration order, the wrapper in front of it, the static web
// client, and the two routes that answer without a login: "/api/whoami" and "/api/connect-info".
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "core/app.h"
#include "core/embedded_web.h"
#include "core/escape.h"
#include "core/http.h"
#include "core/perms.h"
#include "core/routes_core.h"

namespace brovi {

namespace {

// --- the static web client ---

const std::map<std::string, const web::EmbeddedFile*>& webFiles() {
  static const auto files = [] {
    std::map<std::string, const web::EmbeddedFile*> m;
    for (const web::EmbeddedFile* f = web::kFiles; f->path; f++) m.emplace(f->path, f);
    return m;
  }();
  return files;
}

bool isWebFolder(const std::string& dir) {  // dir ends in "/" or is ""
  if (dir.empty()) return true;
  auto it = webFiles().lower_bound(dir);
  return it != webFiles().end() && it->first.rfind(dir, 0) == 0;
}

std::string contentType(const std::string& name) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".webmanifest", "application/manifest+json"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".ogg", "audio/ogg"},
      {".pdf", "application/pdf"}, {".xml", "text/xml; charset=utf-8"}};
  auto dot = name.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = name.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = types.find(ext);
    if (it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

void notFound(Response& res) {
  res.status = 404;
  res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

void redirect(Response& res, int status, const std::string& to) {
  res.status = status;
  res.set_header("Location", to);
}

// The embedded files never change, yet the library compresses every answer afresh, and brotli
// at its best ratio made a till wait half a second for its scripts on every page load. Each
// compressible file is compressed once per encoding and served from that copy; requests for
// byte ranges keep the plain path.
struct Packed {
  std::once_flag once;
  std::string body;
  bool ok = false;
};

// The encoding the library itself would pick for this answer ("br" before "gzip"), or "".
std::string packedEncoding(const Request& req, const std::string& type) {
  if (!req.header("Range").empty()) return "";
  if (type.rfind("text/", 0) != 0 && type != "application/json" && type != "image/svg+xml") return "";
  const std::string accept = req.header("Accept-Encoding");
  if (accept.find("br") != std::string::npos) return "br";
  if (accept.find("gzip") != std::string::npos) return "gzip";
  return "";
}

const std::string* packedBody(const web::EmbeddedFile* f, const std::string& enc) {
  static std::mutex mu;
  static std::map<std::pair<const web::EmbeddedFile*, std::string>, std::unique_ptr<Packed>> all;
  Packed* p;
  {
    std::lock_guard<std::mutex> g(mu);
    auto& slot = all[{f, enc}];
    if (!slot) slot = std::make_unique<Packed>();
    p = slot.get();
  }
  std::call_once(p->once, [&] {
    std::unique_ptr<httplib::detail::compressor> c;
    if (enc == "br")
      c = std::make_unique<httplib::detail::brotli_compressor>();
    else
      c = std::make_unique<httplib::detail::gzip_compressor>();
    p->ok = c->compress(reinterpret_cast<const char*>(f->data), f->size, true, [&](const char* d, size_t n) {
      p->body.append(d, n);
      return true;
    });
  });
  return p->ok ? &p->body : nullptr;
}

// A tag of the file's bytes, made once per file: a browser that holds the file asks with it
// and gets "304 Not Modified" instead of the whole script to download and compile again.
const std::string& fileTag(const web::EmbeddedFile* f) {
  static std::mutex mu;
  static std::map<const web::EmbeddedFile*, std::string> tags;
  std::lock_guard<std::mutex> g(mu);
  std::string& tag = tags[f];
  if (tag.empty()) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < f->size; i++) h = (h ^ f->data[i]) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
    tag = buf;
  }
  return tag;
}

// Left without a status, so byte ranges get 206 with their Content-Range.
void serveFile(const Request& req, Response& res, const web::EmbeddedFile* f, const std::string& type) {
  const std::string& tag = fileTag(f);
  res.set_header("ETag", tag);
  if (req.header("If-None-Match").find(tag) != std::string::npos) {
    res.status = 304;
    return;
  }
  const std::string enc = packedEncoding(req, type);
  const std::string* body = enc.empty() ? nullptr : packedBody(f, enc);
  if (!body) return res.set_content(reinterpret_cast<const char*>(f->data), f->size, type);
  // A content provider of known length is sent as it is, not compressed again.
  res.set_header("Content-Encoding", enc);
  res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, length);
  });
}

void serveStatic(Request& req, Response& res) {
  res.set_header("Cache-Control", "no-cache");
  const std::string& path = req.path();
  if (path.empty() || path[0] != '/') return notFound(res);
  std::string rel = path.substr(1);
  // Only names of the embedded files are served; "." and ".." name nothing.
  for (size_t i = 0; i <= rel.size();) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string seg = rel.substr(i, j - i);
    if (seg == "." || seg == "..") return notFound(res);
    i = j + 1;
  }
  const std::string suffix = "/index.html";
  if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    return redirect(res, 301, path.substr(0, path.size() - suffix.size() + 1));
  const auto& files = webFiles();
  if (rel.empty() || rel.back() == '/') {
    if (!isWebFolder(rel)) return notFound(res);
    auto idx = files.find(rel + "index.html");
    if (idx != files.end()) return serveFile(req, res, idx->second, "text/html; charset=utf-8");
    // A folder without a start page: a plain list of its entries.
    std::string list = "<pre>\n";
    std::string last;
    for (auto it = files.lower_bound(rel); it != files.end() && it->first.rfind(rel, 0) == 0; ++it) {
      std::string rest = it->first.substr(rel.size());
      auto slash = rest.find('/');
      std::string entry = slash == std::string::npos ? rest : rest.substr(0, slash + 1);
      if (entry == last) continue;
      last = entry;
      list += "<a href=\"" + htmlEscape(entry) + "\">" + htmlEscape(entry) + "</a>\n";
    }
    list += "</pre>\n";
    res.set_content(list, "text/html; charset=utf-8");
    return;
  }
  auto it = files.find(rel);
  if (it == files.end()) {
    if (isWebFolder(rel + "/")) return redirect(res, 301, path + "/");
    return notFound(res);
  }
  serveFile(req, res, it->second, contentType(rel));
}

// --- the chain-manager app's cross-origin access ---

// Gives true when it answered the request itself (a preflight).
bool chainCORS(Request& req, Response& res) {
  const std::string& p = req.path();
  if (p != "/api/whoami" && p != "/api/login" && p.rfind("/api/chain/", 0) != 0) return false;
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, X-Token, ngrok-skip-browser-warning");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  res.set_header("Access-Control-Max-Age", "86400");
  if (req.method() == "OPTIONS") {
    res.status = 204;
    return true;
  }
  return false;
}

// --- the two routes without a login ---

void handleWhoami(App& app, Request& req, Response& res) {
  std::map<std::string, std::string> out{{"version", kVersion},
                                         {"app", app.ed.appID},
                                         {"data", app.dataDir.string()},
                                         {"mode", runModeText(app.runMode.load())}};
  if (req.query("open") == "1" && isLocal(req)) {
    RunMode m = app.runMode.load();
    std::string server;
    {
      std::lock_guard<std::mutex> g(app.configMu);
      server = app.config.server;
    }
    if (m == RunMode::Server) out["open"] = "/";
    else if (m == RunMode::Client && !server.empty())
      out["open"] = app.svc.checkServer(app, server) ? app.svc.clientURL(app, server) : "/setup.html?loi=1";
    else out["open"] = "/setup.html";
  }
  writeJSON(res, 200, out);
}

void handleConnectInfo(App& app, Request&, Response& res) {
  std::string lang = "vi";
  bool defaultPw = false;
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (app.dbLoaded) lang = app.db.settings.lang;
    std::string def = app.hashPass(app.build.defaultPassword);
    for (const auto& u : app.db.users)
      if (u.username == "admin" && sameHash(u.passHash, def)) defaultPw = true;
  }
  auto lan = lanAddrs(app);
  std::vector<std::string> urls;
  for (const auto& a : lan) urls.push_back(a.url);
  auto lanInfo = lanAddrs(app);
  Obj o;
  o.set("app", app.ed.appName())
      .set("brand", "Brovi")
      .set("defaultPw", defaultPw)
      .set("lan", urls)
      .set("lanInfo", lanInfo)
      .set("lang", lang)
      .set("phone", app.brandPhone)
      .set("supName", app.supName);
  writeObj(res, 200, o);
}

void registerSlot(App& app, Routes& r, const RouteRegistrar& slot) {
  if (slot) slot(app, r);
}

}  // namespace

Handler handler(App& app) {
  auto routes = std::make_shared<Routes>();
  Routes& r = *routes;
  const RouteSlots& s = app.svc.routes;
  r.add("/api/whoami", [&app](Request& q, Response& a) { handleWhoami(app, q, a); });
  registerCoreRoutes(app, r, CoreRoutes::Login);
  registerCoreRoutes(app, r, CoreRoutes::StateAndAction);
  registerCoreRoutes(app, r, CoreRoutes::Listings);
  registerSlot(app, r, s.jobs);
  registerSlot(app, r, s.localPrint);
  registerSlot(app, r, s.backupFiles);
  registerSlot(app, r, s.setup);
  registerSlot(app, r, s.remote);
  registerSlot(app, r, s.menuExcel);
  registerSlot(app, r, s.backup);
  registerSlot(app, r, s.pwReset);
  registerCoreRoutes(app, r, CoreRoutes::Audit);
  registerSlot(app, r, s.data);
  registerSlot(app, r, s.display);
  registerSlot(app, r, s.launcher);
  registerSlot(app, r, s.chain);
  registerSlot(app, r, s.cashbook);
  registerSlot(app, r, s.kds);
  registerSlot(app, r, s.shift);
  registerSlot(app, r, s.crm);
  registerSlot(app, r, s.spa);
  registerSlot(app, r, s.pay);
  registerSlot(app, r, s.guest);
  registerSlot(app, r, s.bookings);
  registerSlot(app, r, s.bank);
  r.add("/api/connect-info", [&app](Request& q, Response& a) { handleConnectInfo(app, q, a); });
  r.add("/", serveStatic);

  return [&app, routes](Request& req, Response& res) {
    if (chainCORS(req, res)) return;
    const std::string& p = req.path();
    if (app.runMode.load() != RunMode::Server) {
      if (p.rfind("/api/", 0) == 0 && p.rfind("/api/setup/", 0) != 0 && p.rfind("/api/local/", 0) != 0 &&
          p != "/api/whoami")
        return fail(res, 503, "Máy này chưa phải máy chủ");
      if (p == "/" || p == "/index.html") return redirect(res, 302, "/setup.html");
    }
    const Handler* h = routes->find(p);
    if (!h) return notFound(res);
    // Byte ranges are for files only, never for API answers.
    if (p.rfind("/api/", 0) == 0) const_cast<httplib::Request&>(req.raw()).ranges.clear();
    (*h)(req, res);
    // An answer goes out once the change it reports is on the disk; a poll never waits for it.
    if (p == "/api/state") forgetSaveWait();
    else waitSaved(app);
  };
}

}  // namespace brovi
