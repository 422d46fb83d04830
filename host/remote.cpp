#include "host/remote.h"

#include <array>

#include "core/app.h"
#include "core/http.h"
#include "core/local_guard.h"
#include "core/users.h"
#include "host/tunnel.h"

namespace brovi {
namespace {

// Prefixes, not whole paths: "/api/pwreset/" covers both reset routes, and "/api/remote/" covers
// this file's own routes.
constexpr std::array<const char*, 18> kLocalOnly = {
    "/api/setup/",    "/setup.html",  "/mo-man-hinh-khach", "/in-bao-cao",   "/api/shortcut",  "/api/jobs/",
    "/api/rawprint",  "/api/local/",  "/api/pwreset/",      "/api/menu/import", "/api/restore", "/api/backup",
    "/api/remote/",   "/api/data/",   "/api/initdata",      "/api/guest/",   "/m/",            "/api/bank/test"};

// Holds app.mu while the current user and the permission are read.
bool canManage(App& app, const Request& req) {
  std::lock_guard<std::mutex> g(app.mu);
  return can(app, currentUser(app, req), "settings.manage");
}

void status(App& app, Request& req, Response& res) {
  if (!canManage(app, req)) return fail(res, 403, "Bạn không có quyền");
  writeJSONText(res, 200, tunnelSnapshot(app));
}

void restart(App& app, Request& req, Response& res) {
  const std::string sentence = "Chỉ bật/tắt được trên máy chủ tại quán";
  if (!canManage(app, req)) return fail(res, 403, sentence);
  // Each guard writes its own refusal and returns false.
  if (!localGuard(req, res, LocalOrigins::Own, sentence)) return;
  if (!pagePost(req, res, sentence, 4096)) return;
  app.svc.startTunnel(app);
  Obj o;
  o.set("ok", true);
  writeObj(res, 200, o);
}

}  // namespace

// rfind with position 0 is a starts-with test.
bool localOnlyPath(const std::string& path) {
  for (const char* p : kLocalOnly)
    if (path.rfind(p, 0) == 0) return true;
  return false;
}

void serveRemote(App& app) {
  if (app.remotePort <= 0 || !app.mainHandler) return;
  std::lock_guard<std::mutex> g(app.remoteServerMu);
  // remoteServerMu serialises callers; once a server is stored, later calls return.
  if (app.remoteServer) return;  // one listener per process
  auto guard = [&app](Request& req, Response& res) {
    if (localOnlyPath(req.path())) return fail(res, 403, "Chức năng này chỉ dùng tại quán");
    if (app.runMode.load() != RunMode::Server) return fail(res, 503, "Máy chủ chưa sẵn sàng");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    app.mainHandler(req, res);
  };
  auto server = std::make_shared<HttpServer>(guard, true);
  // A failed bind only logs and leaves remoteServer empty, so a later call can try again.
  if (!server->bind("127.0.0.1", app.remotePort)) {
    app.log->info("Không mở được cổng truy cập từ xa: 127.0.0.1:{} đang bị chương trình khác dùng", app.remotePort);
    return;
  }
  server->start();
  app.remoteServer = std::move(server);
}

void remoteAPI(App& app, Routes& r) {
  r.add("/api/remote/status", [&app](Request& q, Response& a) { status(app, q, a); });
  r.add("/api/remote/restart", [&app](Request& q, Response& a) { restart(app, q, a); });
}

}  // namespace brovi
