// The chain-manager phone app as far as a shop sees it, on loopback: its web view's preflight
// from a foreign origin, the pairing login that trades a staff password for a pair key, and the
// sales summary asked with that key in "X-Token".
#pragma once

#include <httplib.h>

#include <map>
#include <string>

namespace brovi::testkit {

class ChainClient {
 public:
  ChainClient(const std::string& host, int port);
  struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
    std::map<std::string, std::string> headers;  // the cross-origin ones the shop sent
  };
  // An OPTIONS request to `path` as a web view of another origin sends it.
  Reply preflight(const std::string& path);
  // Logs in with the phone's name and device id; the pair key, or "" when refused (the reply
  // is kept in `last`).
  std::string pair(const std::string& user, const std::string& password, const std::string& phone,
                   const std::string& device);
  // "/api/chain/summary" with the key of the last pairing (or `key`), for the span `r`.
  Reply summary(const std::string& r = "", const std::string& key = "");
  const std::string& key() const { return key_; }
  std::string shop;
  Reply last;

 private:
  Reply send(const httplib::Result& r);
  httplib::Client http_;
  std::string key_;
};

}  // namespace brovi::testkit
