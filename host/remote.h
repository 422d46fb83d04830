// The remote-access listener: a second HTTP listener on this PC's loopback address that only the
// tunnel tool connects to. Its requests are marked remote, paths meant for the shop alone are
// refused outright, and the rest reach the same handler as the shop's own requests.
#pragma once

#include <string>

namespace brovi {

struct App;
class Routes;
class Request;

// True for a path that is refused through the listener (a plain prefix test on the decoded
// path the route table matches).
bool localOnlyPath(const std::string& path);

// Opens the listener on 127.0.0.1 and `app.remotePort` (0: none) and serves `app.mainHandler`
// behind the guard on threads of its own; returns at once. A port that is taken is logged.
void serveRemote(App& app);

// "/api/remote/status", "/api/remote/restart", in this order.
void remoteAPI(App& app, Routes& r);

}  // namespace brovi
