// Who may do what: permissions of an account's role, served areas, the session table and the
// user behind a request. Functions here expect the data lock held by their caller.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model_users.h"

namespace brovi {

struct App;
class Request;

const Role* findRole(const App& app, const std::string& id);
bool can(const App& app, const User* u, const std::string& perm);
// The permission ids an account holds (the whole catalogue for a system role).
List<std::string> permsOf(const App& app, const User& u);
bool userAreaOK(App& app, const User* u, int64_t tableId);
std::optional<List<int64_t>> cleanAreas(App& app, const List<int64_t>& ids);

// Sessions: login token -> account id, in memory only.
std::string newSessionToken();
// The active account behind a request's token (header "X-Token", else the query "token");
// through the remote-access listener only an account with remote access.
User* currentUser(App& app, const Request& req);
// The caller's address: behind the tunnel the address the tunnel itself reports (by the stored
// remote mode: Cf-Connecting-Ip for cloudflared, the last X-Forwarded-For element for ngrok, which
// appends the caller it saw), else the peer. Never a header the caller alone wrote.
std::string clientIP(const App& app, const Request& req);
// The key of the failed-login table: the shop's peers by address; remote callers under keys of
// their own, so remote failures never lock out a browser in the shop (nor the server's own, whose
// address the tunnel shares), and all remote callers under one key when the tunnel names none.
std::string throttleKey(const App& app, const Request& req);
// Keeps the remote-access mode of the settings (`RemoteCfg::mode`) for `clientIP`.
void noteRemoteMode(App& app, const std::string& mode);

// Failed logins per address, with a lock of its own (taken after the data lock, never before).
class LoginThrottle {
 public:
  // Drops failures older than 15 minutes; true when more than 7 remain.
  bool blocked(const std::string& ip, int64_t nowSec);
  void failed(const std::string& ip, int64_t nowSec);
  void clear(const std::string& ip);

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<int64_t>> fails_;
};

}  // namespace brovi
