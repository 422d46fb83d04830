/*
 * A test client over httplib that sends every request with the Origin kOrigin; send turns each
 * result into a Reply holding the status, body and the listed cross-origin headers. pair posts a
 * login and keeps the returned token and shop, which summary then uses unless given a key.
 */
#include "tests/peers/chain_client.h"

namespace brovi::testkit {

namespace {
const char* const kOrigin = "https://app.chuoi.example";
const char* const kCorsHeaders[] = {"Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
                                    "Access-Control-Allow-Methods", "Access-Control-Max-Age"};

// A text value of a flat JSON object, without escapes (enough for keys and shop names we chose).
std::string textOf(const std::string& body, const std::string& key) {
  auto at = body.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  // Skips the key, its two quotes, the colon and the opening quote: for "shop" that is 4 + 4
  // characters.
  at += key.size() + 4;
  // With no closing quote, find gives npos and the rest of the body is returned.
  return body.substr(at, body.find('"', at) - at);
}
}  // namespace

ChainClient::ChainClient(const std::string& host, int port) : http_(host, port) {
  http_.set_read_timeout(10, 0);
  http_.set_connection_timeout(5, 0);
}

ChainClient::Reply ChainClient::send(const httplib::Result& r) {
  Reply out;
  // With no answer (refused connection or timeout) the reply keeps status 0.
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  for (const char* h : kCorsHeaders)
    if (r->has_header(h)) out.headers[h] = r->get_header_value(h);
  return out;
}

ChainClient::Reply ChainClient::preflight(const std::string& path) {
  httplib::Headers h{{"Origin", kOrigin},
                     {"Access-Control-Request-Method", "GET"},
                     {"Access-Control-Request-Headers", "x-token, ngrok-skip-browser-warning"}};
  return send(http_.Options(path, h));
}

std::string ChainClient::pair(const std::string& user, const std::string& password, const std::string& phone,
                              const std::string& device) {
  httplib::Headers h{{"Origin", kOrigin}, {"User-Agent", "Mozilla/5.0 BroviChuoi/1.0"}};
  // The values go into the JSON unescaped, so they must not contain quotes or backslashes.
  std::string body = "{\"username\":\"" + user + "\",\"password\":\"" + password + "\",\"pair\":\"" + phone +
                     "\",\"dev\":\"" + device + "\"}";
  last = send(http_.Post("/api/login", h, body, "application/json"));
  // A refused login leaves key_ and shop from an earlier pairing in place.
  if (last.status != 200) return "";
  key_ = textOf(last.body, "token");
  shop = textOf(last.body, "shop");
  return key_;
}

ChainClient::Reply ChainClient::summary(const std::string& r, const std::string& key) {
  httplib::Headers h{{"Origin", kOrigin}, {"X-Token", key.empty() ? key_ : key}, {"ngrok-skip-browser-warning", "1"}};
  std::string path = "/api/chain/summary";
  if (!r.empty()) path += "?r=" + r;
  return send(http_.Get(path, h));
}

}  // namespace brovi::testkit
