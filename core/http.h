// The HTTP frame: our route table on top of cpp-httplib, the reply helpers, the test for a
// request from this machine, and the server's LAN addresses.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/json.h"
#include "core/lan.h"

namespace brovi {

struct App;

// One request as our routes see it.
class Request {
 public:
  Request(const httplib::Request& r, const httplib::ContentReader* reader, bool remote)
      : raw_(r), reader_(reader), remote_(remote) {}
  const httplib::Request& raw() const { return raw_; }
  const std::string& method() const { return raw_.method; }
  const std::string& path() const { return raw_.path; }
  // The first value of a query key, or "".
  std::string query(const std::string& key) const;
  bool hasQuery(const std::string& key) const { return raw_.has_param(key.c_str()); }
  std::string header(const std::string& name) const { return raw_.get_header_value(name.c_str()); }
  // True when the request came through the remote-access listener.
  bool remote() const { return remote_; }
  // The peer's address in plain form (IPv4-mapped addresses as IPv4).
  std::string peerIP() const;
  // The body, at most `cap` bytes; none when it is longer or cannot be read.
  std::optional<std::string> body(size_t cap);

 private:
  const httplib::Request& raw_;
  const httplib::ContentReader* reader_;
  bool remote_;
  std::optional<std::string> body_;
  bool bodyRead_ = false, bodyTooLong_ = false;
};

using Response = httplib::Response;
using Handler = std::function<void(Request&, Response&)>;

// Paths without a trailing "/" match only themselves; "/media/" matches everything below it;
// "/" matches what no other entry matches. Registration order is kept.
class Routes {
 public:
  void add(const std::string& path, Handler h);
  // The handler of a path, or null.
  const Handler* find(const std::string& path) const;
  std::vector<std::string> paths() const;

 private:
  struct Entry {
    std::string path;
    Handler h;
  };
  std::vector<Entry> entries_;
};

// Replies. JSON replies carry "application/json; charset=utf-8" and "no-store".
void writeJSONText(Response& res, int status, std::string body);
template <class T>
void writeJSON(Response& res, int status, const T& value) {
  writeJSONText(res, status, json::encodeReply(value));
}
void fail(Response& res, int status, const std::string& sentence);
// A JSON object built member by member, for replies that are not records.
class Obj {
 public:
  Obj() : w_(text_, 0) { w_.beginObject(); }
  template <class T>
  Obj& set(std::string_view key, const T& v) {
    w_.key(key);
    json::writeValue(w_, v);
    return *this;
  }
  std::string done() {
    w_.endObject();
    return text_;
  }

 private:
  std::string text_;
  json::Writer w_;
};
void writeObj(Response& res, int status, Obj& o);

// A request from this machine (a loopback peer that did not come through the remote listener).
bool isLocal(const Request& req);
bool isLoopbackIP(const std::string& ip);
bool isPrivateIPv4(const std::string& ip);

// The local IPv4 address of the outbound route, "" when there is none.
std::string mainIP();
// The network interfaces as the system lists them.
std::vector<NetIf> systemInterfaces();
// This server's LAN addresses: the main one first, virtual adapters last.
std::vector<LanAddr> lanAddrs(const App& app);
// The same, read at most every three seconds (the state asks for them on every change).
std::vector<LanAddr> cachedLanAddrs(App& app);

// Builds the route table and returns the handler in front of it (cross-origin headers of the
// chain-manager routes, then the run-mode gate).
Handler handler(App& app);

// An HTTP listener on one port that hands every request to one handler.
class HttpServer {
 public:
  HttpServer(Handler h, bool remote);
  ~HttpServer();
  // Binds the port (port 0: any free one); false when it is taken. Never shares a port.
  bool bind(const std::string& host, int port);
  int port() const { return port_; }
  // Serves until stop(); false when serving failed.
  bool listen();
  void start();  // listen() on a thread of its own
  void stop();

 private:
  std::unique_ptr<httplib::Server> svr_;
  Handler handler_;
  bool remote_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brovi
