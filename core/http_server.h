// Settings of the HTTP listener (HttpServer in core/http.h) and what the program does for it.
#pragma once

#include <chrono>
#include <cstddef>

namespace brovi {

class HttpServer;

// How long a connection may take over each part of a request.
struct HttpLimits {
  std::chrono::milliseconds keepAlive{5000};    // idle between requests
  std::chrono::milliseconds headerTime{10000};  // all of a request's headers together
  std::chrono::milliseconds readTime{10000};    // each wait for a piece of a body
  std::chrono::milliseconds writeTime{120000};  // each wait to send a piece of a reply
  size_t maxRequests = 100;                     // on one connection
  size_t maxWorkers = 4096;                     // connections served at once
};

// The limits of listeners made from now on (tests shorten or lengthen them).
void setHttpLimits(const HttpLimits& lim);
HttpLimits httpLimits();

// Binds every interface, IPv6 and IPv4 on one socket (IPv4 alone where the system has no IPv6).
bool bindAll(HttpServer& server, int port);

// The soft limit of open descriptors raised to the hard one: every connection takes one.
void raiseFileLimit();

}  // namespace brovi
