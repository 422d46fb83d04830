// The rooms' wifi switches: a Sonoff in its LAN mode, a Tasmota, or any device switched by two
// addresses. A table that gets guests switches on, one freed switches off, and a paid table is
// marked for cleaning. Commands go out on the relay workers, never under the data lock.
#include "sales/relays.h"

#include <curl/curl.h>

#include <memory>

#include "core/app.h"
#include "core/errors.h"
#include "core/text.h"
#include "sales/ops.h"
#include "sales/rooms.h"

namespace brovi {

namespace {

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// A dotted IPv4 address or a plain host name: nothing that could carry a user, a port or a
// path into the address the command is sent to.
bool plainHost(const std::string& h) {
  if (h.empty() || h.size() > 253 || h.front() == '.' || h.back() == '.' || h.front() == '-') return false;
  size_t label = 0;
  for (char c : h) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok || ++label > 63) return false;
  }
  return true;
}

size_t dropBody(char*, size_t, size_t, void*) { return 0; }  // the answer's body is not read

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The address of a Sonoff or Tasmota command, built from its parts.
std::string switchURL(const std::string& host, long port, const char* path, const std::string& query) {
  std::unique_ptr<CURLU, CurlFree> u(curl_url());
  if (!u) return "";
  char* out = nullptr;
  const std::string portText = std::to_string(port);
  if (curl_url_set(u.get(), CURLUPART_SCHEME, "http", 0) || curl_url_set(u.get(), CURLUPART_HOST, host.c_str(), 0) ||
      curl_url_set(u.get(), CURLUPART_PORT, portText.c_str(), 0) || curl_url_set(u.get(), CURLUPART_PATH, path, 0) ||
      (!query.empty() && curl_url_set(u.get(), CURLUPART_QUERY, query.c_str(), 0)) ||
      curl_url_get(u.get(), CURLUPART_URL, &out, 0))
    return "";
  std::string url = out;
  curl_free(out);
  return url;
}

std::string sonoffBody(bool on, int64_t outlet) {
  const std::string state = on ? "on" : "off";
  if (outlet < 0) return "{\"deviceid\":\"\",\"data\":{\"switch\":\"" + state + "\"}}";
  return "{\"deviceid\":\"\",\"data\":{\"switches\":[{\"switch\":\"" + state + "\",\"outlet\":" +
         std::to_string(outlet) + "}]}}";
}

}  // namespace

std::string cleanRelay(Relay& r) {
  r.ip = text::trim(r.ip);
  r.onUrl = text::trim(r.onUrl);
  r.offUrl = text::trim(r.offUrl);
  if (r.type.empty()) return "";
  if (r.type == "url") {
    for (const auto& u : {r.onUrl, r.offUrl})
      if (!startsWith(u, "http://") && !startsWith(u, "https://"))
        return "Địa chỉ bật / tắt phải bắt đầu bằng http:// hoặc https://";
    return "";
  }
  if (r.type == "sonoff" || r.type == "tasmota") {
    if (!plainHost(r.ip)) return "Nhập địa chỉ IP của công tắc, vd 192.168.1.50";
    if (r.outlet < -1 || r.outlet > 8) return "Kênh không hợp lệ";
    return "";
  }
  return "Loại điều khiển không hợp lệ";
}

std::string relaySend(bool on, const Relay& r, const RelayPorts& ports, spdlog::logger& log) {
  std::string url, body;
  if (r.type == "sonoff") {
    url = switchURL(r.ip, ports.sonoff, r.outlet < 0 ? "/zeroconf/switch" : "/zeroconf/switches", "");
    body = sonoffBody(on, r.outlet);
  } else if (r.type == "tasmota") {
    std::string cmd = "cmnd=Power" + (r.outlet > 0 ? std::to_string(r.outlet) : "") + (on ? "%20On" : "%20Off");
    url = switchURL(r.ip, ports.tasmota, "/cm", cmd);
  } else if (r.type == "url") {
    url = on ? r.onUrl : r.offUrl;
  } else {
    return "Chưa cài điều khiển đèn";
  }
  const std::string unreachable =
      "Không kết nối được công tắc (" + r.ip + r.onUrl + "): kiểm tra công tắc đã bật, cùng mạng wifi";
  std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
  if (!c || url.empty()) return unreachable;
  std::unique_ptr<curl_slist, CurlFree> headers;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 4000L);
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, dropBody);
  if (!body.empty()) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  const CURLcode rc = curl_easy_perform(c.get());
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // Stopping at the first byte of the body is no failure: the status has arrived.
  if ((rc != CURLE_OK && rc != CURLE_WRITE_ERROR) || status == 0) {
    log.info("Điều khiển đèn lỗi: {} {} {}", r.type, r.type == "url" ? url : r.ip, curl_easy_strerror(rc));
    return unreachable;
  }
  if (status >= 300) return "Công tắc trả lỗi " + std::to_string(status);
  return "";
}

void tableChanged(App& app, const std::set<int64_t>& before, const std::set<int64_t>& after, const std::string& type) {
  if (!app.ed.isTime()) return;
  for (auto& t : app.db.tables) {
    const bool busy = after.count(t.id) > 0;
    if (busy == (before.count(t.id) > 0)) continue;
    if (busy) t.dirty = false;
    else if (app.db.settings.time.cleanOn && type == "order.pay") t.dirty = true;
    if (!t.relay || t.relay->type.empty() || !t.relay->autoSwitch) continue;
    // The command works on its own copies; a switch that is off never holds up a sale.
    auto job = [relay = *t.relay, ports = app.relayPorts, log = app.log, busy] { relaySend(busy, relay, ports, *log); };
    if (!app.relayWork.post(std::move(job))) app.log->info("Điều khiển đèn lỗi: {} {} hàng đợi đầy", t.relay->type, t.name);
  }
}

namespace {

std::string relaySave(App& app, User&, Action& a, const Time&) {
  Table* t = app.db.findTable(a.tableId);
  if (!t) throw Refusal("Không tìm thấy bàn");
  Relay r;
  try {
    json::decode(a.data.text, r);
  } catch (const json::DecodeError& e) {
    throw Refusal(e.what());
  }
  if (std::string err = cleanRelay(r); !err.empty()) throw Refusal(err);
  if (r.type.empty()) t->relay.reset();
  else t->relay = r;
  return "";
}

// The command goes out once the route has released the data lock; its sentence is the answer.
std::string relayTest(App& app, User&, Action& a, const Time&) {
  const Table* t = app.db.findTable(a.tableId);
  if (!t || !t->relay || t->relay->type.empty()) throw Refusal("Chưa cài điều khiển đèn");
  app.afterUnlock = [relay = *t->relay, ports = app.relayPorts, log = app.log, on = a.running] {
    return relaySend(on, relay, ports, *log);
  };
  return "";
}

}  // namespace

void addRelayOps(OpTable& t) {
  t["relay.save"] = relaySave;
  t["relay.test"] = relayTest;
}

}  // namespace brovi
