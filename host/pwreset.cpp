/*
 * Runs the reset of a forgotten password with support's help, through two routes. The request
 * route makes a 7-byte request code for an active account and keeps it pending under the device's
 * address. The code is an edition tag, 5 random bytes and a SHA-256 check byte. The confirm route
 * checks the typed unlock code against an HMAC of that request under the installation's support
 * key, then puts the account back to the default password. PwResets holds the pending requests and
 * request times behind its own mutex, and the account data sits under app.mu. Base32, grouping and
 * support-key helpers serve both routes and the tests.
 */
#include "host/pwreset.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "core/app.h"
#include "core/audit.h"
#include "core/db.h"
#include "core/escape.h"
#include "core/http.h"
#include "core/text.h"
#include "core/users.h"
#include "host/crypto.h"

namespace brovi {

// A request waiting for its unlock code; one per device of the shop.
struct PwRequest {
  // Account id taken when the request was made; the confirm step finds the account again by this
  // id, not by name.
  int64_t accountId = 0;
  std::string user;
  // Byte 0 is the edition tag, bytes 1-5 are random, and byte 6 is the first byte of SHA-256 over
  // bytes 0-5. Only bytes 0-5 enter the unlock code.
  std::array<unsigned char, 7> bytes{};
  // A request whose age is over kLifeSec counts as expired.
  Time created;
  // Wrong unlock codes tried against this request; at kTries the request is dropped.
  int fails = 0;
};

// One per App, shared by both routes; every access in this file happens with mu held.
struct PwResets {
  std::mutex mu;
  std::map<std::string, PwRequest> pending;        // by device address
  std::map<std::string, std::vector<int64_t>> asked;  // request times (seconds) by device
  std::vector<int64_t> askedAll;                    // request times of every device but the server PC
};

namespace {

// A symbol's index in this 32-character table is its 5-bit value, so b32dec reads the value as the
// strchr offset.
const char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kBodyCap = 4096;
constexpr int kTries = 5;
// A pending request lives 6 hours; the request limits count over a one-hour window.
constexpr int64_t kLifeSec = 6 * 3600, kHourSec = 3600;
// Requests are free and need no login, so a device of the shop's wifi (guests share it) may not
// make them without end; the server PC itself is never refused.
constexpr size_t kPerDeviceHour = 5, kAllHour = 30;
const char* const kExpired = "Mã yêu cầu đã hết hạn - bấm \"Tạo mã yêu cầu\" lại";
const char* const kNoSupportKey =
    "Máy này chưa được cài mã hỗ trợ của nhà cung cấp - hãy gọi nhà cung cấp phần mềm để được hỗ trợ";

// JSON bodies of the two routes and of the support file, with the keys that fields() gives
// json::decodeBody.
struct RequestBody {
  std::string username;
  static constexpr auto fields() { return std::tuple{F("username", &RequestBody::username)}; }
};
struct ConfirmBody {
  std::string code;
  static constexpr auto fields() { return std::tuple{F("code", &ConfirmBody::code)}; }
};
struct SupportFile {
  std::string key, prefix;
  static constexpr auto fields() { return std::tuple{F("key", &SupportFile::key), F("prefix", &SupportFile::prefix)}; }
};

// Decodes at most kBodyCap bytes into T. An absent body or one that fails to decode gives a
// default T, so the handlers get an empty name or code and refuse it in their usual way.
template <class T>
T readBody(Request& req) {
  T out;
  auto body = req.body(kBodyCap);
  try {
    if (body) json::decodeBody(*body, out);
  } catch (const json::DecodeError&) {
    out = T{};
  }
  return out;
}

// Returns -1 for a non-hex character so readSupportKey can refuse the file.
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the times older than an hour; true when fewer than `limit` remain.
bool roomIn(std::vector<int64_t>& times, int64_t now, size_t limit) {
  // A time later than now (clock set back) is dropped too, so it cannot hold a slot. With now
  // 10000, the time 6400 is exactly an hour old and goes, while 6401 stays.
  std::erase_if(times, [&](int64_t t) { return now - t >= kHourSec || t > now; });
  return times.size() < limit;
}

PwResets& resets(App& app) { return *app.pwResets; }  // made by the host's install

// A limit of 0 makes roomIn only prune. Devices left with no times are erased, so the map does not
// keep every address seen. askedAll is pruned only when a request checks it.
void forgetOld(PwResets& r, int64_t now) {
  std::erase_if(r.pending, [&](const auto& kv) { return now - kv.second.created.sec > kLifeSec; });
  for (auto it = r.asked.begin(); it != r.asked.end();) {
    roomIn(it->second, now, 0);
    it = it->second.empty() ? r.asked.erase(it) : std::next(it);
  }
}

void handleRequest(App& app, Request& req, Response& res) {
  if (req.remote()) return fail(res, 403, "Chỉ đặt lại mật khẩu được tại quán");
  auto in = readBody<RequestBody>(req);
  // Without a readable support key no unlock code could ever match, so nothing is made or counted.
  if (!readSupportKey(app)) return fail(res, 503, kNoSupportKey);
  std::string device = req.peerIP();
  bool serverPC = isLocal(req);
  PwResets& r = resets(app);
  {
    // r.mu is let go before app.mu is taken below, so this route never holds both at once.
    std::lock_guard<std::mutex> g(r.mu);
    int64_t now = app.now().sec;
    forgetOld(r, now);
    if (!serverPC) {
      auto& mine = r.asked[device];
      // When the per-device check refuses, the shared list is not pruned or counted. Times are
      // recorded before the name is looked up, so a request for an unknown name still uses a slot.
      if (!roomIn(mine, now, kPerDeviceHour) || !roomIn(r.askedAll, now, kAllHour))
        return fail(res, 429, "Đã tạo quá nhiều mã yêu cầu, hãy thử lại sau 1 giờ hoặc tạo mã trên máy chủ");
      mine.push_back(now);
      r.askedAll.push_back(now);
    }
  }
  // "  ADMIN " finds admin. If two active users match, the last one wins, and an id of 0 means
  // none matched.
  std::string name = text::trim(text::lower(in.username));
  int64_t id = 0;
  std::string user;
  {
    std::lock_guard<std::mutex> g(app.mu);
    for (const auto& u : app.db.users)
      if (u.active && u.username == name) {
        id = u.id;
        user = u.username;
      }
  }
  if (id == 0) return fail(res, 404, "Không có tài khoản đang hoạt động tên \"" + name + "\"");
  PwRequest p;
  p.accountId = id;
  p.user = user;
  // A tag below 8 always makes the first base32 character '0'.
  p.bytes[0] = editionTag(app.ed.appID);
  auto rnd = randomBytes(5);
  std::copy(rnd.begin(), rnd.end(), p.bytes.begin() + 1);
  p.bytes[6] = sha256(p.bytes.data(), 6)[0];
  p.created = app.now();
  // 7 bytes are 56 bits, which give 12 characters, the last padded with one zero bit. These are
  // shown as three groups of four, 14 characters with the dashes.
  std::string code = groups(b32enc(p.bytes.data(), p.bytes.size()), 4);
  {
    std::lock_guard<std::mutex> g(r.mu);
    r.pending[device] = p;  // a device's new request replaces its own pending one, nobody else's
  }
  Obj o;
  o.set("code", code).set("user", user);
  writeObj(res, 200, o);
}

// Sets the account back to the default password for the device that confirmed; false when the
// account is gone or locked. The data lock is held.
enum class ResetResult { Done, NoAccount, NotSaved };
// Finds the account by id and leaves an inactive or missing one untouched. Otherwise it hashes the
// build's default password, forces a change and stamps the time. It then saves and rolls the three
// fields back if the save fails.
ResetResult resetAccount(App& app, int64_t id, const std::string& device) {
  User* acc = nullptr;
  for (auto& u : app.db.users)
    if (u.id == id) acc = &u;
  if (!acc || !acc->active) return ResetResult::NoAccount;
  User before = *acc;
  acc->passHash = app.hashPass(app.build.defaultPassword);
  acc->mustChange = true;
  acc->resetAt = app.now();
  if (!save(app)) {
    // Nothing of the reset stays when it could not be kept: the code may be tried again.
    acc->passHash = before.passHash;
    acc->mustChange = before.mustChange;
    acc->resetAt = before.resetAt;
    return ResetResult::NotSaved;
  }
  // Only after a good save: every session mapped to this id is dropped, so tokens issued before
  // the reset stop working.
  std::erase_if(app.sessions, [&](const auto& kv) { return kv.second == id; });
  // Records the device that confirmed, together with the new hash, for this account.
  app.resetHolders[id] = App::ResetHolder{device, acc->passHash};
  return ResetResult::Done;
}

void handleConfirm(App& app, Request& req, Response& res) {
  if (req.remote()) return fail(res, 403, "Chỉ đặt lại mật khẩu được tại quán");
  auto in = readBody<ConfirmBody>(req);
  std::string device = req.peerIP();
  PwResets& r = resets(app);
  // Held to the end, which keeps `it` and p valid. app.mu is taken while this is held, so other
  // code needing both must take r.mu first.
  std::unique_lock<std::mutex> g(r.mu);
  auto it = r.pending.find(device);
  if (it == r.pending.end() || app.now().sec - it->second.created.sec > kLifeSec) {
    if (it != r.pending.end()) r.pending.erase(it);
    return fail(res, 400, kExpired);
  }
  // Read after the pending check, so a missing key leaves the request pending and its tries
  // unspent.
  auto sup = readSupportKey(app);
  if (!sup) return fail(res, 503, kNoSupportKey);
  PwRequest& p = it->second;
  B32 typed = b32dec(in.code);
  std::string want = pwUnlockFor(*sup, p.bytes.data(), p.bytes.size());
  // Decoding then re-encoding puts the typed code in pwUnlockFor's form: " 69mt - 84bd " becomes
  // "69MT84BD". A character outside the alphabet gives "", which fails the length test and counts
  // as a wrong try.
  std::string got = typed.error.empty() ? b32enc(typed.bytes.data(), typed.bytes.size()) : "";
  // CRYPTO_memcmp takes the same time wherever the texts differ. The length test comes first
  // because it reads want.size() bytes of both.
  if (got.size() != want.size() || CRYPTO_memcmp(got.data(), want.data(), want.size()) != 0) {
    // Wrong tries 1 to 4 report 4 to 1 left; the fifth erases the request.
    if (++p.fails < kTries)
      return fail(res, 400, "Mã mở khóa không đúng (còn " + std::to_string(kTries - p.fails) + " lần thử)");
    r.pending.erase(it);
    return fail(res, 400, "Sai mã quá 5 lần - mã yêu cầu đã bị hủy, hãy tạo mã mới");
  }
  PwRequest done = p;
  ResetResult result;
  {
    std::lock_guard<std::mutex> d(app.mu);
    result = resetAccount(app, done.accountId, device);
  }
  // A failed save keeps the request and its fail count, so the same unlock code can be sent again.
  if (result == ResetResult::NotSaved) return fail(res, 500, "Chưa lưu được mật khẩu đã đặt lại, hãy thử lại");
  r.pending.erase(it);  // a request code works once
  // The request was erased above, so a locked or deleted account also uses up the code.
  if (result == ResetResult::NoAccount)
    return fail(res, 400, "Không có tài khoản đang hoạt động tên \"" + done.user + "\"");
  AuditLog a;
  a.time = app.now();
  a.user = done.user;
  a.kind = "he_thong";
  a.flag = "Reset mật khẩu";
  a.content = "Reset mật khẩu về mặc định bằng mã mở khóa";
  writeAudit(app, {a});
  // Lifts the login throttle on this request's key, so the default password can be used at once.
  app.loginThrottle.clear(throttleKey(app, req));
  app.log->info("Đặt lại mật khẩu tài khoản {} bằng mã của nhà cung cấp", done.user);
  Obj o;
  o.set("user", done.user);
  writeObj(res, 200, o);
}

}  // namespace

// "66" is 01100110: the first 5 bits, 01100 = 12, give 'C'. The last 3 bits, 110, padded to 11000
// = 24, give 'R', so the result is "CR".
std::string b32enc(const unsigned char* p, size_t n) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; i++) {
    // Old high bits shift out of the 32-bit acc; only its low `bits` bits are ever read.
    acc = (acc << 8) | p[i];
    bits += 8;
    while (bits >= 5) {
      out.push_back(kAlphabet[(acc >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (5 - bits)) & 31]);
  return out;
}

B32 b32dec(std::string_view s) {
  B32 out;
  uint32_t acc = 0;
  int bits = 0;
  // Upper-casing first lets lower-case letters match. nextChar steps over a whole character, so a
  // multi-byte one is named entire in the error.
  std::string up = text::upper(s);
  size_t i = 0;
  while (i < up.size()) {
    size_t at = i;
    char32_t c = text::nextChar(up, i);
    // nextChar has already advanced i, so skipping is safe here.
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-') continue;
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    // strchr also finds the table's terminating NUL, hence the separate c == 0 test.
    const char* hit = c < 128 ? std::strchr(kAlphabet, static_cast<char>(c)) : nullptr;
    if (!hit || c == 0) {
      out.bytes.clear();
      out.error = "ký tự không hợp lệ: " + std::string(up.substr(at, i - at));
      return out;
    }
    acc = (acc << 5) | static_cast<uint32_t>(hit - kAlphabet);
    bits += 5;
    // Leftover bits under 8 at the end are dropped: "CSQ" is 15 bits and yields one byte, 0x66.
    if (bits >= 8) {
      out.bytes.push_back(static_cast<unsigned char>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

// The last piece may be shorter, and an empty text gives "".
std::string groups(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < s.size(); i += n) {
    if (i) out.push_back('-');
    out.append(s.substr(i, n));
  }
  return out;
}

std::optional<SupportKey> readSupportKey(const App& app) {
  std::ifstream f(app.dataDir / "hotro.json", std::ios::binary);
  if (!f) return std::nullopt;
  std::string text(4096, '\0');
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(f.gcount()));
  // A file longer than 4096 bytes is refused rather than cut.
  if (f.peek() != std::char_traits<char>::eof()) return std::nullopt;  // far too long to be ours
  SupportFile in;
  try {
    json::decodeBody(text, in);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  if (in.key.size() != 64 || in.prefix.size() != 6) return std::nullopt;
  SupportKey out;
  for (size_t i = 0; i < 64; i += 2) {
    int hi = hexVal(in.key[i]), lo = hexVal(in.key[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.key.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  // Each byte of a UTF-8 character falls outside 0x20..0x7e whether char is signed or not.
  for (char c : in.prefix)
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  out.prefix = in.prefix;
  return out;
}

std::string pwUnlockFor(const SupportKey& sup, const unsigned char* bytes, size_t n) {
  // The prefix is followed by 12 lower-case hex characters of bytes 0-5, so the check byte never
  // counts. 5 MAC bytes are 40 bits, which give exactly 8 characters with no padding.
  std::string msg = sup.prefix + hexLower(bytes, std::min<size_t>(n, 6));
  auto mac = hmacSha256(sup.key, msg);
  return b32enc(mac.data(), 5);
}

unsigned char editionTag(const std::string& appID) {
  if (appID == "brovi-karaoke-bida") return 2;
  if (appID == "brovi-spa") return 3;
  return 1;
}

std::shared_ptr<PwResets> newPwResets() { return std::make_shared<PwResets>(); }

// The lambdas hold app by reference, so app must outlive the routes.
void pwResetHandlers(App& app, Routes& r) {
  r.add("/api/pwreset/request", [&app](Request& q, Response& a) { handleRequest(app, q, a); });
  r.add("/api/pwreset/confirm", [&app](Request& q, Response& a) { handleConfirm(app, q, a); });
}

}  // namespace brovi
