// The settings save, the device list and test prints on the sample shops.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/media.h"
#include "core/state.h"
#include "sales/orders_testing.h"

namespace brovi::testing {
namespace {

// The shop's settings as the settings screen posts them back: the state's copy, secrets blank.
std::string screenSettings(Shop& s, const std::function<void(Settings&)>& edit = nullptr) {
  // withoutSecrets blanks the secrets, so a save posted from this text must keep the stored ones.
  Settings st = withoutSecrets(s.db().settings);
  if (edit) edit(st);
  return json::encodeCompact(st);
}

Action settingsAct(const std::string& data) {
  Action a = act("settings.save");
  a.data.text = data;
  return a;
}

TEST(SettingsOps, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> edit;
    std::string want;
  };
  auto kitchen = [](const char* id, const char* name) {
    Kitchen k;
    k.id = id;
    k.name = name;
    k.mode = "browser";
    return k;
  };
  // The sample shop already has a kitchen "bep", so adding another one repeats the id. "192.168.1"
  // has three parts, and 9e18 is over the 10^15 limit on the invoice start.
  std::vector<Case> cases = {
      {"a kitchen id repeated", [&](Settings& s) { s.kitchens.push_back(kitchen("bep", "Bếp 2")); }, "Mã bếp không hợp lệ"},
      {"the kitchen id bill", [&](Settings& s) { s.kitchens.push_back(kitchen("bill", "Thu")); }, "Mã bếp không hợp lệ"},
      {"a kitchen id of 41 bytes", [&](Settings& s) { s.kitchens.push_back(kitchen("", "x")); s.kitchens.back().id = std::string(41, 'k'); },
       "Mã bếp không hợp lệ"},
      {"a blank kitchen name", [&](Settings& s) { s.kitchens.push_back(kitchen("bep2", " ")); }, "Nhập tên cho tất cả các bếp"},
      {"a kitchen printer without an address", [](Settings& s) { s.kitchens[0].mode = "lan"; s.kitchens[0].ip = "192.168.1"; },
       "Nhập đúng IP máy in của Bếp"},
      {"the bill printer without an address", [](Settings& s) { s.billPrinter.mode = "lan"; s.billPrinter.ip = "may-in"; },
       "Nhập đúng IP máy in thu ngân"},
      {"ngrok without its token", [](Settings& s) { s.remote.enabled = true; s.remote.mode = "ngrok"; s.remote.ngrokDomain = "a.b"; },
       "Nhập Authtoken và tên miền cố định của ngrok"},
      {"remote access with the default admin password", [](Settings& s) { s.remote.enabled = true; },
       "Hãy đổi mật khẩu tài khoản admin (đang là mật khẩu mặc định) trước khi bật truy cập từ xa"},
      {"invoice digits", [](Settings& s) { s.invoiceDigits = 11; }, "Số chữ số hóa đơn từ 1 đến 10"},
      {"VAT above 100", [](Settings& s) { s.vatPercent = 101; }, "Dữ liệu không hợp lệ"},
      {"service charge below 0", [](Settings& s) { s.servicePct = -1; }, "Dữ liệu không hợp lệ"},
      {"an invoice start the numbers cannot reach", [](Settings& s) { s.invoiceStart = 9000000000000000000; },
       "Dữ liệu không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh shop with a logo and its file. It posts an empty logo and a station
    // change that a successful save would apply, and it counts tunnel starts. The checks below
    // then show that a refusal drops no logo, changes no category and starts no tunnel.
    Shop s;
    s.db().settings.receiptLogo = "anh-logo.png";
    std::filesystem::create_directories(mediaDir(*s.app));
    testkit::writeFile(mediaDir(*s.app) / "anh-logo.png", "png");
    std::atomic<int> tunnels{0};
    s.app->svc.startTunnel = [&tunnels](App&) { tunnels++; };
    std::string before = json::encodeCompact(s.db().settings);
    auto stations = s.db().categories[0].stations;
    Action a = settingsAct(screenSettings(s, [&](Settings& st) {
      st.receiptLogo.clear();
      c.edit(st);
    }));
    a.catMap["27"] = List<std::string>(std::vector<std::string>{"bar"});
    EXPECT_EQ(s.run(a), "!" + c.want);
    EXPECT_EQ(json::encodeCompact(s.db().settings), before);
    EXPECT_EQ(s.db().categories[0].stations, stations);
    EXPECT_TRUE(std::filesystem::exists(mediaDir(*s.app) / "anh-logo.png"));
    EXPECT_EQ(tunnels, 0);
  }
}

TEST(SettingsOps, WhatASaveCleansAndKeeps) {
  // A time edition, so the posted model "fnb" is turned into "karaoke".
  Shop s("time");
  Settings& old = s.db().settings;
  // Stored secrets, logo, display images and quick notes that the posted text either blanks or
  // tries to change.
  old.backup.smtpPass = "mat khau";
  old.backup.password = "zip";
  old.remote.ngrokToken = "ngrok-1";
  old.remote.token = "cf-1";
  old.receiptLogo = "anh-logo.png";
  old.displayImages = List<std::string>(std::vector<std::string>{"a.png"});
  old.quickNotes = List<std::string>(std::vector<std::string>{"Ít đá"});
  std::filesystem::create_directories(mediaDir(*s.app));
  testkit::writeFile(mediaDir(*s.app) / "anh-logo.png", "png");
  std::atomic<int> tunnels{0};
  s.app->svc.startTunnel = [&tunnels](App&) { tunnels++; };
  int64_t cat = s.db().categories[0].id;
  // Almost every posted value is out of range or unknown, and each expectation below shows the
  // value it is cleaned to.
  Action a = settingsAct(screenSettings(s, [](Settings& st) {
    st.lang = "fr";
    st.billLangs = List<std::string>(std::vector<std::string>{"xx"});
    st.billCopies = 9;
    st.preBillCopies = 0;
    st.billPaper = "A3";
    st.kitchens[0].lang = "vi";
    st.kitchens[0].split = "all";
    st.kitchens[0].copies = 0;
    st.kitchens[0].port = 0;
    st.kitchens[1].type = "label";
    st.kitchens[1].labelSize = "99x99";
    st.kitchens[1].labelGap = 12;
    st.kitchens[1].labelCmd = "zpl";
    st.kitchens[0].labelSize = "40x30";
    st.backup.smtpPass = "";
    st.backup.password = "-";
    st.backup.hour = 24;
    st.backup.keep = 0;
    st.backup.smtpUser = " chu@quan.vn ";
    st.remote.mode = "ngrok";
    st.remote.ngrokDomain = "  https://quan-em.ngrok.app/ ";
    st.quickNotes.clear();
    st.displayImages.clear();
    st.receiptLogo = "khac.png";
    st.invoiceReset = "week";
    st.dayCutoff = 13;
    st.model = "fnb";
    st.timeFormat = "25";
    st.displayInterval = 0;
    st.bankAcc = " 0123 ";
  }));
  // "bill" and the unknown "khong-co" are not kitchen ids, so the save drops them.
  a.catMap[std::to_string(cat)] = List<std::string>(std::vector<std::string>{"bar", "bill", "khong-co", "bep"});
  ASSERT_EQ(s.run(a), "");
  const Settings& st = s.db().settings;
  // "fr" is not a known language, so it falls back to "vi". Bill languages ["xx"] clean to nothing
  // and take the main language.
  EXPECT_EQ(st.lang, "vi");
  EXPECT_EQ(st.billLangs, List<std::string>(std::vector<std::string>{"vi"}));
  EXPECT_EQ(st.billCopies, 5);
  EXPECT_EQ(st.preBillCopies, 1);
  EXPECT_EQ(st.billPaper, "");
  EXPECT_EQ(st.kitchens[0].lang, "");
  EXPECT_EQ(st.kitchens[0].split, "");
  EXPECT_EQ(st.kitchens[0].copies, 1);
  EXPECT_EQ(st.kitchens[0].port, 9100);
  EXPECT_EQ(st.kitchens[0].labelSize, "");
  EXPECT_EQ(st.kitchens[1].labelSize, "40x30");
  EXPECT_EQ(st.kitchens[1].labelGap, 2);
  EXPECT_EQ(st.kitchens[1].labelCmd, "tspl");
  EXPECT_EQ(st.backup.smtpPass, "matkhau");  // kept, then without spaces
  EXPECT_EQ(st.backup.password, "");
  // Hour 24 and keep 0 come back as 21 and 30 from the backup normalization.
  EXPECT_EQ(st.backup.hour, 21);
  EXPECT_EQ(st.backup.keep, 30);
  EXPECT_EQ(st.backup.smtpUser, "chu@quan.vn");
  // Both tokens were blank on the screen, so the stored ones are kept.
  EXPECT_EQ(st.remote.ngrokToken, "ngrok-1");
  EXPECT_EQ(st.remote.token, "cf-1");
  EXPECT_EQ(st.remote.ngrokDomain, "quan-em.ngrok.app");
  EXPECT_EQ(st.quickNotes, List<std::string>(std::vector<std::string>{"Ít đá"}));
  EXPECT_EQ(st.displayImages, List<std::string>(std::vector<std::string>{"a.png"}));
  // The posted "khac.png" did not replace the stored logo, and its file stays.
  EXPECT_EQ(st.receiptLogo, "anh-logo.png");
  EXPECT_EQ(st.invoiceReset, "none");
  EXPECT_EQ(st.dayCutoff, 0);
  EXPECT_EQ(st.model, "karaoke");
  EXPECT_EQ(st.timeFormat, "auto");
  EXPECT_EQ(st.displayInterval, 6);
  EXPECT_EQ(st.bankAcc, "0123");
  EXPECT_EQ(s.db().categories[0].stations, List<std::string>(std::vector<std::string>{"bar", "bep"}));
  EXPECT_TRUE(std::filesystem::exists(mediaDir(*s.app) / "anh-logo.png"));
  // The remote settings changed (their mode), so the tunnel restarts once the action is over.
  for (int i = 0; i < 200 && tunnels == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The restart is posted to another worker, so the loop waits up to 2 seconds for it.
  EXPECT_EQ(tunnels, 1);

  // An empty logo removes it and its file; "-" clears the mail password; the same remote
  // settings start no tunnel.
  ASSERT_EQ(s.run(settingsAct(screenSettings(s, [](Settings& x) {
              // An empty logo now drops the stored one, and "-" clears the mail password. The
              // remote settings match the stored ones, so no tunnel starts.
              x.receiptLogo.clear();
              x.backup.smtpPass = "-";
            }))),
            "");
  EXPECT_EQ(s.db().settings.receiptLogo, "");
  EXPECT_EQ(s.db().settings.backup.smtpPass, "");
  EXPECT_FALSE(std::filesystem::exists(mediaDir(*s.app) / "anh-logo.png"));
  EXPECT_EQ(s.db().settings.remote.ngrokToken, "ngrok-1");  // the ngrok token has no clearing value
  // A default shop is not a time edition, so "bida" becomes "fnb".
  Shop r;
  ASSERT_EQ(r.run(settingsAct(screenSettings(r, [](Settings& x) { x.model = "bida"; }))), "");
  EXPECT_EQ(r.db().settings.model, "fnb");
  EXPECT_EQ(tunnels, 1);
}

TEST(SettingsOps, DevicesAreCheckedBeforeAnyChanges) {
  Shop s;
  auto device = [&](const char* id, const char* name, const char* kind, int64_t daysAgo) {
    Device d;
    d.id = id;
    d.name = name;
    d.kind = kind;
    d.lastSeen = s.fixed.addHours(-24 * daysAgo);
    s.db().devices.push_back(d);
  };
  // A pc last seen 90 days ago, a phone 31 days ago and a phone 1 day ago.
  device("quay-1", "Quầy 1", "pc", 90);
  device("dt-cu", "Điện thoại cũ", "phone", 31);
  device("dt-moi", "Điện thoại mới", "phone", 1);
  Action bad = act("devices.save");
  // The first entry is valid, but the second's address has three parts, so neither is applied.
  bad.data.text = R"([{"id":"quay-1","name":"Quầy A","printBill":true,"mode":"browser"},
                      {"id":"dt-moi","printBill":true,"mode":"lan","ip":"10.0.0"}])";
  EXPECT_EQ(s.run(bad), "!Nhập đúng IP máy in của Điện thoại mới");
  EXPECT_EQ(s.db().devices[0].name, "Quầy 1");
  EXPECT_FALSE(s.db().devices[0].printBill);
  EXPECT_EQ(s.db().devices.size(), 3u);
  Action good = act("devices.save");
  // The blank name keeps "Điện thoại mới", the IPv6 address and port 9101 pass, and the unknown id
  // is skipped. The pc gets mode "browser" and port 9100 from its empty values.
  good.data.text = R"([{"id":"quay-1","name":" Quầy A ","printBill":true,"paddr":" COM3 "},
                       {"id":"dt-moi","name":" ","printBill":true,"mode":"lan","ip":"fe80::1","port":9101},
                       {"id":"khong-co","name":"X"}])";
  EXPECT_EQ(s.run(good), "");
  ASSERT_EQ(s.db().devices.size(), 2u);  // the phone not seen for 31 days is gone
  // The pc stays although it was last seen 90 days ago, because pruning skips "pc" devices.
  const Device& pc = s.db().devices[0];
  EXPECT_EQ(pc.name, "Quầy A");
  EXPECT_EQ(pc.mode, "browser");
  EXPECT_EQ(pc.port, 9100);
  EXPECT_EQ(pc.paddr, "COM3");
  EXPECT_EQ(s.db().devices[1].name, "Điện thoại mới");
  EXPECT_EQ(s.db().devices[1].port, 9101);
}

TEST(SettingsOps, TestPrints) {
  Shop s;
  Device d;
  d.id = "quay-1";
  d.name = "Quầy 1";
  d.kind = "pc";
  s.db().devices.push_back(d);
  auto print = [&](const std::string& note) {
    Action a = act("print.test");
    a.note = note;
    return s.run(a);
  };
  // All three targets are refused before any job is queued: the device does not print bills, and
  // kitchen "bep-moi" is not saved.
  EXPECT_EQ(print("dev:quay-1"), "!Hãy bật in hóa đơn cho máy này và lưu cài đặt trước");
  EXPECT_EQ(print("bep-moi"), "!Hãy lưu cài đặt trước khi in thử bếp mới");
  EXPECT_EQ(print("bep-moi#cmp"), "!Hãy lưu cài đặt trước khi in thử bếp mới");
  EXPECT_TRUE(s.db().printJobs.empty());
  // The empty note prints at the bill printer and "bep" at the saved kitchen, neither with a
  // device.
  ASSERT_EQ(print(""), "");
  ASSERT_EQ(print("bep"), "");
  ASSERT_EQ(s.db().printJobs.size(), 2u);
  const Ticket& bill = s.db().printJobs[0].ticket;
  EXPECT_EQ(bill.kind, "test");
  EXPECT_EQ(bill.station, "bill");
  EXPECT_EQ(bill.title, "IN THỬ - THU NGÂN");
  EXPECT_EQ(bill.staff, s.admin.name);
  ASSERT_EQ(bill.lines.size(), 1u);
  EXPECT_EQ(bill.lines[0].name, "Tiếng Việt: ăn uống, phở bò, cà phê sữa đá");
  EXPECT_EQ(s.db().printJobs[1].ticket.title, "IN THỬ - BẾP");
  EXPECT_EQ(s.db().printJobs[1].device, "");
  // The comparison needs nothing of the device: four tickets in four raster styles.
  ASSERT_EQ(print("dev:quay-1#cmp"), "");
  ASSERT_EQ(s.db().printJobs.size(), 6u);
  const char* flows[] = {"std", "thin", "line", "one"};
  const char* titles[] = {"KIỂU 1 - TIÊU CHUẨN", "KIỂU 2 - DẢI MỎNG", "KIỂU 3 - TỪNG DÒNG ESC *", "KIỂU 4 - 1 KHỐI LIỀN"};
  for (size_t i = 0; i < 4; i++) {
    const PrintJob& j = s.db().printJobs[2 + i];
    EXPECT_EQ(j.device, "quay-1");
    EXPECT_EQ(j.ticket.station, "bill");
    EXPECT_EQ(j.ticket.flow, flows[i]);
    EXPECT_EQ(j.ticket.title, titles[i]);
    ASSERT_EQ(j.ticket.lines.size(), 6u);
    EXPECT_EQ(j.ticket.lines[5].name, "Nước suối");
    EXPECT_EQ(j.ticket.lines[5].price, 45000);
  }
  // With bill printing on, the single test print on the device is accepted and titled with its
  // name in capitals.
  s.db().devices.back().printBill = true;
  ASSERT_EQ(print("dev:quay-1"), "");
  EXPECT_EQ(s.db().printJobs.back().ticket.title, "IN THỬ - QUẦY 1");
  EXPECT_EQ(s.db().printJobs.back().device, "quay-1");
}

}  // namespace
}  // namespace brovi::testing
