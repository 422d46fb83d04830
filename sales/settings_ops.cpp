// The devices known to the server, the shop settings as a whole and a printer's test print.
// Every check runs before the first change, so a refused save leaves everything as it was.
#include <arpa/inet.h>

#include <algorithm>

#include "core/app.h"
#include "core/backup_cfg.h"
#include "core/errors.h"
#include "core/media.h"
#include "core/seed.h"
#include "core/text.h"
#include "core/users.h"
#include "sales/ops.h"
#include "sales/ops_util.h"
#include "sales/tickets.h"

namespace brovi {

namespace {

// Thirty days in nanoseconds, 2,592,000,000,000,000, which fits well inside int64.
constexpr int64_t kDevicesKeepNanos = 30LL * 24 * 3600 * 1000000000;

// inet_pton returns 1 only for a complete address. "10.0.0" fails as IPv4 while "fe80::1" passes
// as IPv6, and host names are never accepted.
bool isIP(const std::string& s) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, s.c_str(), &a4) == 1 || inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}

// Copies run from 1 to 5: 0 becomes 1 and 9 becomes 5.
int64_t clampCount(int64_t n) { return std::max<int64_t>(1, std::min<int64_t>(5, n)); }

// Makes two passes over the posted devices. The first only checks, so one bad printer address
// refuses the whole list before any device changes. The second copies the fields onto stored
// devices. Posted ids that are not stored are skipped in both passes, and the refusal names the
// stored device rather than the posted name.
std::string devicesSave(App& app, User&, Action& a, const Time& now) {
  List<Device> given = decodeData<List<Device>>(a.data);
  for (const auto& d : given)
    if (const Device* stored = findDevice(app, d.id); stored && d.printBill && d.mode == "lan" && !isIP(d.ip))
      throw Refusal("Nhập đúng IP máy in của " + stored->name);
  for (const auto& d : given) {
    Device* stored = d.id.empty() ? nullptr : byId(app.db.devices, d.id);
    if (!stored) continue;
    // A blank name keeps the stored one. An empty mode becomes "browser" and a port of 0 becomes
    // 9100.
    if (std::string name = text::trim(d.name); !name.empty()) stored->name = name;
    stored->printBill = d.printBill;
    stored->mode = d.mode.empty() ? "browser" : d.mode;
    stored->ip = d.ip;
    stored->port = d.port == 0 ? 9100 : d.port;
    stored->baud = d.baud;
    stored->flow = d.flow;
    stored->paddr = text::trim(d.paddr);
  }
  // Pruning runs on every successful save. Devices other than "pc" that have not been seen for
  // more than 30 days are removed, so a phone last seen 31 days ago goes while a pc seen 90 days
  // ago stays.
  std::erase_if(app.db.devices, [&](const Device& d) {
    return d.kind != "pc" && Time::nanosBetween(d.lastSeen, now) > kDevicesKeepNanos;
  });
  return "";
}

// Steps 3 to 8 of a settings save: languages, copies, papers, the kitchens and the bill printer.
void cleanPrinting(Settings& s) {
  // Works on the decoded copy, so every throw below leaves the stored settings untouched. An
  // unknown language falls back to "vi". When cleaning leaves no bill language, the main language
  // becomes the only one.
  s.lang = std::find(kLangCodes.begin(), kLangCodes.end(), s.lang) != kLangCodes.end() ? s.lang : "vi";
  s.langs = cleanLangs(s.langs, 4);
  s.billLangs = cleanLangs(s.billLangs, 2);
  if (s.billLangs.empty()) s.billLangs = List<std::string>(std::vector<std::string>{s.lang});
  s.billCopies = clampCount(s.billCopies);
  s.preBillCopies = clampCount(s.preBillCopies);
  for (auto& k : s.kitchens) {
    // Unknown kitchen languages and split modes are cleared rather than refused.
    if (k.lang != "en" && k.lang != "zh" && k.lang != "ko" && k.lang != "ja") k.lang.clear();
    if (k.split != "item" && k.split != "qty") k.split.clear();
    k.copies = clampCount(k.copies);
  }
  if (s.billPaper != "A4" && s.billPaper != "A5") s.billPaper.clear();
  static const char* const kLabelSizes[] = {"40x30", "50x30", "60x40", "50x40", "40x25", "70x50"};
  std::vector<std::string> ids;
  for (auto& k : s.kitchens) {
    k.id = text::trim(k.id);
    k.name = text::trim(k.name);
    // Ids are trimmed first, so " bep " repeats "bep". "bill" is taken by the bill station that
    // test prints target. An id over 40 bytes is refused.
    if (k.id.empty() || k.id.size() > 40 || k.id == "bill" || std::find(ids.begin(), ids.end(), k.id) != ids.end())
      throw Refusal("Mã bếp không hợp lệ");
    ids.push_back(k.id);
    if (k.name.empty()) throw Refusal("Nhập tên cho tất cả các bếp");
    if (k.mode == "lan" && !isIP(k.ip)) throw Refusal("Nhập đúng IP máy in của " + k.name);
    if (k.port == 0) k.port = 9100;
    // Label printers get a known size (default 40x30), a finite gap from 0 to 10 (otherwise 2),
    // and "tspl" unless "escpos". Any other type drops every label field.
    if (k.type == "label") {
      if (std::none_of(std::begin(kLabelSizes), std::end(kLabelSizes), [&](const char* z) { return k.labelSize == z; }))
        k.labelSize = "40x30";
      if (k.labelGap < 0 || k.labelGap > 10 || !std::isfinite(k.labelGap)) k.labelGap = 2;
      if (k.labelCmd != "escpos") k.labelCmd = "tspl";
    } else {
      k.type.clear();
      k.labelSize.clear();
      k.labelGap = 0;
      k.labelCmd.clear();
      k.labelPrice = k.labelFlip = k.labelInv = false;
    }
  }
  // Checked after the kitchens, so a kitchen error is reported first.
  if (s.billPrinter.mode == "lan" && !isIP(s.billPrinter.ip)) throw Refusal("Nhập đúng IP máy in thu ngân");
  s.printers.emplace();  // the old printer map is folded into the bill printer and kitchens
}

// rfind(p, 0) only matches at position 0, so the prefix is removed once and only from the start.
std::string stripPrefix(std::string s, const char* p) { return s.rfind(p, 0) == 0 ? s.substr(std::string(p).size()) : s; }

// The fields compared here decide whether a save restarts the tunnel.
bool sameRemote(const RemoteCfg& a, const RemoteCfg& b) {
  return a.enabled == b.enabled && a.mode == b.mode && a.ngrokToken == b.ngrokToken && a.ngrokDomain == b.ngrokDomain &&
         a.token == b.token && a.publicUrl == b.publicUrl;
}

// Steps 10 to 16: the secrets the browser never sees, backup and remote access.
void cleanSecrets(App& app, Settings& s, const Settings& old) {
  // The screen posts secrets blank, so blank keeps the stored value and "-" clears it. The keep
  // step must run first for "-" to win. The ngrok token can only be kept or replaced, never
  // cleared this way.
  RemoteCfg& r = s.remote;
  BackupCfg& b = s.backup;
  if (r.token.empty()) r.token = old.remote.token;
  if (b.smtpPass.empty()) b.smtpPass = old.backup.smtpPass;
  if (b.password.empty()) b.password = old.backup.password;
  if (b.smtpPass == "-") b.smtpPass.clear();
  if (b.password == "-") b.password.clear();
  normBackupCfg(b);
  if (r.token == "-") r.token.clear();
  if (r.ngrokToken.empty()) r.ngrokToken = old.remote.ngrokToken;
  if (r.mode != "token" && r.mode != "ngrok") r.mode = "quick";
  std::string domain = stripPrefix(stripPrefix(text::trim(r.ngrokDomain), "https://"), "http://");
  if (!domain.empty() && domain.back() == '/') domain.pop_back();
  r.ngrokDomain = domain;
  if (r.enabled && r.mode == "ngrok" && (r.ngrokToken.empty() || r.ngrokDomain.empty()))
    throw Refusal("Nhập Authtoken và tên miền cố định của ngrok");
  s.bankAcc = text::trim(s.bankAcc);
  // Turning remote access on is refused while any active admin's password hash equals the hash of
  // the build's default password. Token mode also needs a token.
  if (r.enabled) {
    std::string dflt = app.hashPass(app.build.defaultPassword);
    for (const auto& u : app.db.users)
      if (u.active && u.role == "admin" && u.passHash == dflt)
        throw Refusal("Hãy đổi mật khẩu tài khoản admin (đang là mật khẩu mặc định) trước khi bật truy cập từ xa");
    if (r.mode == "token" && r.token.empty()) throw Refusal("Nhập mã kết nối (token) của Cloudflare Tunnel");
  }
}

// Numbers of the settings form within what a shop can mean.
void checkSettingsNumbers(const Settings& s) {
  // The service VAT is checked only when it is set. The invoice start must lie from 0 to 10^15, so
  // 9e18 is refused.
  bool ok = percentOK(s.vatPercent) && percentOK(s.servicePct) && (!s.serviceVat || percentOK(*s.serviceVat)) &&
            s.invoiceStart >= 0 && s.invoiceStart <= 1000000000000000LL;
  if (!ok) throw Refusal(kBadDataSentence);
}

// The tunnel restarts from the saved settings once the action is over: the new task waits
// for the data lock the action holds.
void restartTunnelLater(App& app) {
  // The start function is copied into the task, so the task runs the function as it was when
  // posted.
  auto start = app.svc.startTunnel;
  app.tunnelWork.post([start, &app] { start(app); });
}

std::string settingsSave(App& app, User&, Action& a, const Time&) {
  // Sections edited on other screens are copied back from the stored settings, so this screen
  // cannot change them.
  Settings s = decodeData<Settings>(a.data);
  checkSettingsNumbers(s);
  const Settings& old = app.db.settings;
  s.quickNotes = old.quickNotes;
  s.sizeNames = old.sizeNames;
  s.optGroups = old.optGroups;
  s.priceLists = old.priceLists;
  s.holidays = old.holidays;
  s.timeRates = old.timeRates;
  s.time = old.time;
  s.loyalty = old.loyalty;
  s.promos = old.promos;
  s.bankAuto = old.bankAuto;
  s.selfOrder = old.selfOrder;
  // These steps may throw. Nothing is written before the assignment below.
  cleanPrinting(s);
  cleanSecrets(app, s, old);
  bool remoteChanged = !sameRemote(s.remote, old.remote);
  s.displayImages = old.displayImages;
  // The posted logo name is never taken. An empty one marks the stored logo for removal after the
  // save, and any other value keeps the stored logo, so "khac.png" leaves "anh-logo.png".
  std::string dropLogo;
  if (s.receiptLogo.empty()) dropLogo = old.receiptLogo;
  else s.receiptLogo = old.receiptLogo;
  if (s.invoiceDigits < 1 || s.invoiceDigits > 10) throw Refusal("Số chữ số hóa đơn từ 1 đến 10");
  if (s.invoiceReset != "day" && s.invoiceReset != "month" && s.invoiceReset != "year") s.invoiceReset = "none";
  if (s.dayCutoff < 0 || s.dayCutoff > 12) s.dayCutoff = 0;
  // A time edition keeps "bida", and anything else becomes "karaoke". Every other edition gets
  // "fnb".
  if (app.ed.isTime()) s.model = s.model == "bida" ? "bida" : "karaoke";
  else s.model = "fnb";
  if (s.timeFormat != "12" && s.timeFormat != "24") s.timeFormat = "auto";
  if (s.displayInterval < 1) s.displayInterval = 6;
  // Nothing refuses from here on.
  app.db.settings = std::move(s);
  const auto& kitchens = app.db.settings.kitchens;
  // A category listed in catMap under its id text takes the posted stations. Every category then
  // keeps only stations that name a saved kitchen, so {"bar", "bill", "khong-co", "bep"} keeps
  // "bar" and "bep".
  for (auto& c : app.db.categories) {
    if (auto it = a.catMap.find(std::to_string(c.id)); it != a.catMap.end()) c.stations = it->second;
    List<std::string> kept = List<std::string>::none();
    for (const auto& st : c.stations)
      if (byId(kitchens, st)) kept.push_back(st);
    c.stations = std::move(kept);
  }
  normalize(app, app.db);
  noteRemoteMode(app, app.db.settings.remote.mode);
  // The old logo file is removed only after the settings have been replaced.
  if (!dropLogo.empty()) removeMedia(app, dropLogo);
  if (remoteChanged) restartTunnelLater(app);
  return "";
}

// Accented Vietnamese text, to show whether the printer renders it.
const char* const kTestLine = "Tiếng Việt: ăn uống, phở bò, cà phê sữa đá";
const char* const kSaveFirst = "Hãy lưu cài đặt trước khi in thử bếp mới";

Ticket testTicket(const std::string& station, const std::string& title, const std::string& staff) {
  Ticket t;
  t.kind = "test";
  t.station = station;
  t.title = title;
  t.staff = staff;
  t.lines = List<TicketLine>::none();
  return t;
}

TicketLine testLine(const std::string& name, int64_t price) {
  TicketLine l;
  l.name = name;
  l.qty = 1;
  l.price = price;
  l.amount = price;
  return l;
}

// Four tickets of one bill, each sent to the printer in another raster style, so the shop
// keeps the style that prints evenly.
void comparisonTickets(App& app, const std::string& device, const std::string& station, const std::string& staff,
                       const Time& now) {
  // Each of the four tickets carries the same six dishes at 45000, so only the raster style named
  // in flow differs between them.
  static const char* const kDishes[] = {"Phở bò tái nạm đặc biệt", "Cơm chiên dương châu", "Cà phê sữa đá",
                                        "Trà đào cam sả",          "Bánh mì ốp la",        "Nước suối"};
  static const std::pair<const char*, const char*> kStyles[] = {
      {"std", "TIÊU CHUẨN"}, {"thin", "DẢI MỎNG"}, {"line", "TỪNG DÒNG ESC *"}, {"one", "1 KHỐI LIỀN"}};
  for (size_t n = 0; n < 4; n++) {
    Ticket t = testTicket(station, "KIỂU " + std::to_string(n + 1) + " - " + kStyles[n].second, staff);
    t.flow = kStyles[n].first;
    for (const char* d : kDishes) t.lines.push_back(testLine(d, 45000));
    addJobDev(app, device, t, now);
  }
}

std::string printTest(App& app, User& u, Action& a, const Time& now) {
  // The note picks the target. Empty means the bill printer, a "#cmp" suffix asks for the
  // comparison, and a "dev:" prefix names a device. For example, "dev:quay-1#cmp" gives devId
  // "quay-1" and prints the comparison at station "bill".
  std::string target = a.note.empty() ? "bill" : a.note;
  bool cmp = target.size() >= 4 && target.compare(target.size() - 4, 4, "#cmp") == 0;
  if (cmp) target.resize(target.size() - 4);
  bool devTarget = target.rfind("dev:", 0) == 0;
  std::string devId = devTarget ? target.substr(4) : "";
  if (cmp) {
    // A comparison for a device checks neither that the device exists nor that it prints bills. A
    // kitchen must already be saved.
    if (!devTarget && target != "bill" && !findKitchen(app, target)) throw Refusal(kSaveFirst);
    comparisonTickets(app, devId, devTarget ? "bill" : target, u.name, now);
    return "";
  }
  // A single test print on a device needs that device stored with bill printing on, and the job
  // carries the device id.
  if (devTarget) {
    const Device* d = findDevice(app, devId);
    if (!d || !d->printBill) throw Refusal("Hãy bật in hóa đơn cho máy này và lưu cài đặt trước");
    Ticket t = testTicket("bill", "IN THỬ - " + text::upper(d->name), u.name);
    t.lines.push_back(testLine(kTestLine, 0));
    addJobDev(app, devId, t, now);
    return "";
  }
  // Bill and kitchen test prints go through addJob with no device.
  if (target != "bill" && !findKitchen(app, target)) throw Refusal(kSaveFirst);
  Ticket t = testTicket(target, "IN THỬ - " + text::upper(stationName(app, target)), u.name);
  t.lines.push_back(testLine(kTestLine, 0));
  addJob(app, t, now);
  return "";
}

}  // namespace

// Binds the action types to their handlers in the operation table.
void addSettingsOps(OpTable& t) {
  t["devices.save"] = devicesSave;
  t["settings.save"] = settingsSave;
  t["print.test"] = printTest;
}

}  // namespace brovi
