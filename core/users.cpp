/*
 * Works out who a request's caller is and what that account may do. currentUser turns a token into
 * an active account through the session table or, for "pk_" tokens, app.svc.pairUser. can, permsOf
 * and userAreaOK then judge that account by its role and served areas. clientIP and throttleKey
 * take the caller's address from the tunnel's header for the stored mode, and LoginThrottle counts
 * failed logins under those keys.
 */
#include "core/users.h"

#include <openssl/rand.h>

#include <algorithm>

#include "core/app.h"
#include "core/escape.h"
#include "core/http.h"
#include "core/text.h"

namespace brovi {

const Role* findRole(const App& app, const std::string& id) {
  for (const auto& r : app.db.roles)
    if (r.id == id) return &r;
  return nullptr;
}

bool can(const App& app, const User* u, const std::string& perm) {
  if (!u) return false;
  const Role* r = findRole(app, u->role);
  if (!r) return false;
  // A system role holds every id in app.permDefs, yet still no id outside that catalogue; other
  // roles need the id in their own list.
  if (r->system)
    return std::any_of(app.permDefs.begin(), app.permDefs.end(), [&](const PermDef& d) { return d.id == perm; });
  return std::find(r->perms.begin(), r->perms.end(), perm) != r->perms.end();
}

List<std::string> permsOf(const App& app, const User& u) {
  List<std::string> out = List<std::string>::none();
  const Role* r = findRole(app, u.role);
  if (!r) return out;
  if (r->system) {
    for (const auto& d : app.permDefs) out.push_back(d.id);
    return out;
  }
  out = r->perms;
  if (out.isNull()) out.setEmpty();
  return out;
}

bool userAreaOK(App& app, const User* u, int64_t tableId) {
  // No account, no area limit, table 0 or an unknown table all pass; only a known table outside
  // the account's areas is refused.
  if (!u || u->areas.empty() || tableId == 0) return true;
  const Table* t = app.db.findTable(tableId);
  if (!t) return true;
  return std::find(u->areas.begin(), u->areas.end(), t->areaId) != u->areas.end();
}

std::optional<List<int64_t>> cleanAreas(App& app, const List<int64_t>& ids) {
  // Keeps existing areas in input order, duplicates included; nullopt when none remain, an empty
  // input too.
  List<int64_t> out = List<int64_t>::none();
  for (int64_t id : ids)
    if (app.db.findArea(id)) out.push_back(id);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string newSessionToken() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no secure random source");
  return hexLower(b, sizeof b);
}

User* currentUser(App& app, const Request& req) {
  std::string token = req.header("X-Token");
  if (token.empty()) token = req.query("token");
  if (token.empty()) return nullptr;
  int64_t uid = 0;
  // Session tokens come first; only an unknown token starting "pk_" goes to app.svc.pairUser, and
  // 0 means no account.
  if (auto it = app.sessions.find(token); it != app.sessions.end()) {
    uid = it->second;
  } else if (token.size() > 2 && token.rfind("pk_", 0) == 0) {
    uid = app.svc.pairUser(app, token, req);
  }
  if (uid == 0) return nullptr;
  User* user = nullptr;
  for (auto& u : app.db.users)
    if (u.id == uid && u.active) {
      user = &u;
      break;
    }
  if (!user) return nullptr;
  if (req.remote() && !can(app, user, "remote.access")) return nullptr;
  return user;
}

namespace {
// The caller as the tunnel in use reports it; "" when it reports none.
std::string tunnelCaller(const App& app, const Request& req) {
  if (app.remoteMode.load() == TunnelMode::Ngrok) {
    std::string xff = req.header("X-Forwarded-For");
    auto comma = xff.rfind(',');
    return text::trim(comma == std::string::npos ? xff : xff.substr(comma + 1));
  }
  return text::trim(req.header("Cf-Connecting-Ip"));
}
}  // namespace

std::string clientIP(const App& app, const Request& req) {
  if (req.remote()) {
    std::string ip = tunnelCaller(app, req);
    if (!ip.empty()) return ip;
  }
  return req.peerIP();
}

std::string throttleKey(const App& app, const Request& req) {
  if (!req.remote()) return req.peerIP();
  // The "remote " prefix keeps remote keys apart from every peer address; callers the tunnel does
  // not name all share "remote ".
  return "remote " + tunnelCaller(app, req);
}

void noteRemoteMode(App& app, const std::string& mode) {
  app.remoteMode = mode == "ngrok" ? TunnelMode::Ngrok : mode == "token" ? TunnelMode::Token : TunnelMode::Quick;
}

bool LoginThrottle::blocked(const std::string& ip, int64_t nowSec) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = fails_.find(ip);
  if (it == fails_.end()) return false;
  auto& v = it->second;
  v.erase(std::remove_if(v.begin(), v.end(), [&](int64_t t) { return nowSec - t >= 900; }), v.end());
  if (v.empty()) {
    fails_.erase(it);
    return false;
  }
  // Blocked from the eighth failure within 900 seconds; once the oldest of eight ages out, seven
  // remain and the key is free again.
  return v.size() > 7;
}

void LoginThrottle::failed(const std::string& ip, int64_t nowSec) {
  std::lock_guard<std::mutex> g(mu_);
  fails_[ip].push_back(nowSec);
}

void LoginThrottle::clear(const std::string& ip) {
  std::lock_guard<std::mutex> g(mu_);
  fails_.erase(ip);
}

}  // namespace brovi
