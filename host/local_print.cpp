/*
 * Registers five routes for printing and desktop shortcuts. The local-printer listing and local
 * print pass through localGuard. The network print needs a logged-in user and takes either Base64
 * bytes or a 1-bit bitmap that it turns into a raster. It then sends only to an address and port
 * found in the bill, kitchen or device settings or, for a user with settings.manage, in the last
 * scan. Scan and shortcut need settings.manage, and shortcut also needs a local request from an
 * own origin. app.mu guards users and the database, printMu serializes local prints and scanMu
 * guards scan results.
 */
#include "host/local_print.h"

#include <arpa/inet.h>

#include <algorithm>

#include "core/app.h"
#include "core/errors.h"
#include "core/http.h"
#include "core/local_guard.h"
#include "core/users.h"
#include "host/lan_print.h"
#include "host/printers.h"

namespace brovi {

namespace {

// Body caps of 16 MiB for a local print and 8 MiB for a network print. A body refused under its
// cap makes decodeTo false, hence 400.
constexpr size_t kLocalBodyCap = 16u << 20;
constexpr size_t kRawBodyCap = 8u << 20;
// A ticket picture: as wide as any receipt printer's head several times over, as tall as
// the two-byte row count of the raster header allows.
constexpr int64_t kMaxWidth = 4096, kMaxHeight = 65535;
constexpr const char* kBadPrint = "Dữ liệu in không hợp lệ";
constexpr const char* kOnlyHere = "Chỉ dùng trên chính máy này";
constexpr const char* kNotShopPrinter = "Máy in này không có trong cài đặt máy in của cửa hàng";

// `fields()` maps JSON keys to members for json::decodeBody. `data` carries the print bytes in
// Base64.
struct LocalPrintReq {
  std::string mode, addr, data;
  int64_t baud = 0;
  static constexpr auto fields() {
    return std::tuple{F("mode", &LocalPrintReq::mode), F("addr", &LocalPrintReq::addr),
                      F("data", &LocalPrintReq::data), F("baud", &LocalPrintReq::baud)};
  }
};

// A request carries either `raw` bytes in Base64 or a `width`×`height` bitmap in `bits`. A
// non-empty `raw` wins, and port 0 means 9100.
struct RawPrintReq {
  std::string ip;
  int64_t port = 0;
  std::string raw;
  int64_t width = 0, height = 0;
  std::string bits;
  static constexpr auto fields() {
    return std::tuple{F("ip", &RawPrintReq::ip),       F("port", &RawPrintReq::port),
                      F("raw", &RawPrintReq::raw),     F("width", &RawPrintReq::width),
                      F("height", &RawPrintReq::height), F("bits", &RawPrintReq::bits)};
  }
};

// False for a refused body or a DecodeError. Other exceptions propagate.
template <class T>
bool decodeTo(Request& req, size_t cap, T& out) {
  auto body = req.body(cap);
  if (!body) return false;
  try {
    json::decodeBody(*body, out);
    return true;
  } catch (const json::DecodeError&) {
    return false;
  }
}

void ok(Response& res) {
  Obj o;
  o.set("ok", true);
  writeObj(res, 200, o);
}

// Parses and reprints an address so different spellings compare equal, e.g. "::0001" becomes
// "::1". Text that parses as neither family gives "".
std::string canonicalIP(const std::string& ip) {
  in_addr a4{};
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) {
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a4, buf, sizeof buf);
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) {
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a6, buf, sizeof buf);
  }
  return "";
}

// A network print reaches only the shop's printers: one configured for the bills, a kitchen
// or a device, or, for a manager identifying printers, one the last scan found.
bool shopPrinter(App& app, const std::string& ip, int64_t port, bool manager) {
  std::string want = canonicalIP(ip);
  // Only "lan" entries count, and a configured port 0 stands for 9100. handleRawPrint rejects an
  // address that does not parse before calling this.
  auto is = [&](const std::string& mode, const std::string& cip, int64_t cport) {
    return mode == "lan" && canonicalIP(cip) == want && (cport == 0 ? 9100 : cport) == port;
  };
  {
    // Settings and devices are read under app.mu. That lock is released before scanMu is taken, so
    // the two are never held together.
    std::lock_guard<std::mutex> g(app.mu);
    const Settings& s = app.db.settings;
    if (is(s.billPrinter.mode, s.billPrinter.ip, s.billPrinter.port)) return true;
    for (const auto& k : s.kitchens)
      if (is(k.mode, k.ip, k.port)) return true;
    for (const auto& d : app.db.devices)
      if (is(d.mode, d.ip, d.port)) return true;
  }
  if (!manager) return false;
  std::lock_guard<std::mutex> g(app.printing.scanMu);
  const auto& found = app.printing.scanned;
  return std::find(found.begin(), found.end(), want + ":" + std::to_string(port)) != found.end();
}

void handleLocalPrinters(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::ShopNetwork, kOnlyHere)) return;
  writeJSON(res, 200, localPrinters(app));
}

void handleLocalPrint(App& app, Request& req, Response& res) {
  if (!localGuard(req, res, LocalOrigins::ShopNetwork, kOnlyHere)) return;
  LocalPrintReq in;
  if (!decodeTo(req, kLocalBodyCap, in)) return fail(res, 400, kBadPrint);
  auto data = b64decode(in.data);
  // Empty decoded data is refused like bad Base64.
  if (!data || data->empty()) return fail(res, 400, kBadPrint);
  try {
    // printMu lets only one local job reach localRawPrint at a time. A Refusal carries its own
    // status, e.g. 502.
    std::lock_guard<std::mutex> g(app.printing.printMu);
    localRawPrint(app, in.mode, in.addr, in.baud, *data);
  } catch (const Refusal& e) {
    return fail(res, e.status, e.what());
  }
  ok(res);
}

void handleScan(App& app, Request& req, Response& res) {
  {
    std::lock_guard<std::mutex> g(app.mu);
    if (!can(app, currentUser(app, req), "settings.manage")) return fail(res, 403, "Không có quyền");
  }
  writeJSON(res, 200, scanLanPrinters(app, req.query("net")));
}

// The body is decoded before the session is checked, so a malformed body gets 400 even without a
// login. `manager` is fixed under app.mu and used after it is released.
void handleRawPrint(App& app, Request& req, Response& res) {
  RawPrintReq in;
  if (!decodeTo(req, kRawBodyCap, in)) return fail(res, 400, kBadPrint);
  bool manager = false;
  {
    std::lock_guard<std::mutex> g(app.mu);
    User* u = currentUser(app, req);
    if (!u) return fail(res, 401, "Chưa đăng nhập");
    manager = can(app, u, "settings.manage");
  }
  std::string bytes;
  // Once `raw` is set, the bitmap fields are ignored, even when they are invalid.
  if (!in.raw.empty()) {
    auto raw = b64decode(in.raw);
    if (!raw || raw->empty() || canonicalIP(in.ip).empty()) return fail(res, 400, kBadPrint);
    bytes = std::move(*raw);
  } else {
    // Both sides are bounded before they are multiplied, and fit the raster header.
    auto bits = b64decode(in.bits);
    // Row bytes are ceil(width/8). E.g. width 577 gives (577+7)/8 = 73, and height 10 then needs
    // exactly 730 bytes. The bounds keep height × row bytes far inside int64.
    if (!bits || in.width < 1 || in.width > kMaxWidth || in.height < 1 || in.height > kMaxHeight ||
        static_cast<int64_t>(bits->size()) != in.height * ((in.width + 7) / 8))
      return fail(res, 400, "Ảnh in không hợp lệ");
    // The IP is checked after the bitmap, so a bad picture is reported first.
    if (canonicalIP(in.ip).empty()) return fail(res, 400, "Địa chỉ IP máy in không hợp lệ");
    bytes = escposRaster(static_cast<int>((in.width + 7) / 8), static_cast<int>(in.height), *bits);
  }
  int64_t port = in.port == 0 ? 9100 : in.port;
  // A port outside 1–65535 gets the same 403 as a printer that is not the shop's.
  if (port < 1 || port > 65535 || !shopPrinter(app, in.ip, port, manager)) return fail(res, 403, kNotShopPrinter);
  // lanSend's error text is passed on in a 502.
  std::string err = lanSend(app, in.ip, static_cast<int>(port), bytes);
  if (!err.empty()) return fail(res, 502, "Không kết nối được máy in " + in.ip + ": " + err);
  ok(res);
}

void handleShortcut(App& app, Request& req, Response& res) {
  constexpr const char* kOnlyTill = "Chỉ thực hiện được trên máy thu ngân";
  {
    std::lock_guard<std::mutex> g(app.mu);
    // Permission and isLocal are checked under app.mu. localGuard then allows only own origins, so
    // a LAN page is refused even for a manager.
    if (!can(app, currentUser(app, req), "settings.manage") || !isLocal(req)) return fail(res, 403, kOnlyTill);
  }
  if (!localGuard(req, res, LocalOrigins::Own, kOnlyTill)) return;
  std::string err = app.svc.makeShortcuts(app, true);
  if (!err.empty()) return fail(res, 500, "Không tạo được shortcut: " + err);
  ok(res);
}

// Standard alphabet only. '-', '_' and '=' give −1.
int b64value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The length must be a multiple of 4. '=' is allowed only in the last two places of the final
// quad, so "Q===" fails at place 1 and "QU=I" fails on data after padding. Empty text decodes to
// an empty string.
std::optional<std::string> b64decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        pad++;
        v[k] = 0;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = b64value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Each value is at most 63, so the four fit in 24 bits. E.g. "QUI=" gives 16, 20, 8, 0 with
    // pad 1, so n = 0x414200 and only 0x41 and 0x42 are kept.
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

// Each handler holds `app` by reference, so App must outlive the route table.
void localPrintHandlers(App& app, Routes& r) {
  r.add("/api/local/printers", [&app](Request& q, Response& a) { handleLocalPrinters(app, q, a); });
  r.add("/api/local/print", [&app](Request& q, Response& a) { handleLocalPrint(app, q, a); });
  r.add("/api/printers/scan", [&app](Request& q, Response& a) { handleScan(app, q, a); });
  r.add("/api/rawprint", [&app](Request& q, Response& a) { handleRawPrint(app, q, a); });
  r.add("/api/shortcut", [&app](Request& q, Response& a) { handleShortcut(app, q, a); });
}

}  // namespace brovi
