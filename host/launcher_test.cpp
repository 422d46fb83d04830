// The launchers on this machine: the customer display's window, the auto-open setting and the
// printed report pages, over HTTP on loopback.
#include "host/launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/startup.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;

// A default-constructed Monitor takes the windowed branch: no fullscreen, and the window size
// comes last.
TEST(DisplayWindow, OnTheSecondMonitorFullScreenElseAWindowOf1024By640) {
  Monitor none;
  auto a = displayWindowArgs("/usr/bin/chromium", "http://localhost:8978/khach.html?d=pc-quay", "/d/ManHinhKhach", none);
  ASSERT_GE(a.size(), 6u);
  EXPECT_EQ(a[0], "/usr/bin/chromium");
  EXPECT_EQ(a[1], "--app=http://localhost:8978/khach.html?d=pc-quay");
  EXPECT_EQ(a[2], "--user-data-dir=/d/ManHinhKhach");
  EXPECT_NE(std::find(a.begin(), a.end(), "--autoplay-policy=no-user-gesture-required"), a.end());
  EXPECT_EQ(a.back(), "--window-size=1024,640");
  EXPECT_EQ(std::find(a.begin(), a.end(), "--start-fullscreen"), a.end());

  // The fields are left, top, width and height, then `found`. The inset gives 1920+40, 0+40,
  // 1280−80 and 1024−80.
  Monitor second{1920, 0, 1280, 1024, true};
  auto b = displayWindowArgs("/usr/bin/chromium", "u", "p", second);
  std::vector<std::string> tail(b.end() - 3, b.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--window-position=1960,40", "--window-size=1200,944", "--start-fullscreen"}));
}

// The entry marked '*' is taken as primary, and the first other entry is the second monitor, even
// when it is listed before the primary at a negative left. An empty listing or a geometry that
// cannot be read gives a default, not-found Monitor.
TEST(DisplayWindow, TheSecondMonitorIsTheFirstThatIsNotPrimary) {
  struct Case {
    const char* name;
    const char* listing;
    Monitor want;
  } cases[] = {
      {"one monitor", "Monitors: 1\n 0: +*HDMI-1 1920/531x1080/299+0+0  HDMI-1\n", {}},
      {"second after the primary",
       "Monitors: 2\n 0: +*HDMI-1 1920/531x1080/299+0+0  HDMI-1\n 1: +DP-1 1280/338x1024/270+1920+0  DP-1\n",
       {1920, 0, 1280, 1024, true}},
      {"primary listed last, left of it",
       "Monitors: 2\n 0: +DP-1 1024/270x768/200-1024+0  DP-1\n 1: +*eDP-1 1920/344x1080/194+0+0  eDP-1\n",
       {-1024, 0, 1024, 768, true}},
      {"no display", "", {}},
      {"unreadable geometry", "Monitors: 2\n 0: +*A 10/1x10/1+0+0 A\n 1: +B garbage B\n", {}},
  };
  for (const auto& c : cases) {
    Monitor m = secondMonitorIn(c.listing);
    EXPECT_EQ(m.found, c.want.found) << c.name;
    // All four fields are compared as one vector, so a failure prints them together.
    EXPECT_EQ(std::vector<int>({m.left, m.top, m.width, m.height}),
              std::vector<int>({c.want.left, c.want.top, c.want.width, c.want.height}))
        << c.name;
  }
}

TEST(ReportPages, NamesAndFormFields) {
  EXPECT_EQ(reportName(2026, 3, 9, 7, 5, 1), "baocao-20260309-070501.html");
  // Percent escapes and '+' decode to the expected text. The trailing "z" has a different name and
  // is never reached.
  EXPECT_EQ(formField("a=1&html=%3Cb%3EB%C3%A1o+c%C3%A1o%3C%2Fb%3E&z", "html"), "<b>Báo cáo</b>");
  EXPECT_EQ(formField("html=", "html"), "");
  // Names must match whole, so "htmlx" is not "html".
  EXPECT_EQ(formField("htmlx=1", "html"), std::nullopt);
  EXPECT_EQ(formField("html=100%", "html"), "100%") << "a stray percent stays as it is";
}

// A shop on loopback with a recording opener first on PATH, so no real browser starts.
struct Here {
  // Members start in order, so `oldPath` captures PATH before the constructor body changes it.
  testkit::TestApp t{""};
  testkit::TempDir bin;
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::unique_ptr<httplib::Client> c;
  Here() {
    // A fake xdg-open that appends its arguments to a file named "opened" beside itself. owner_all
    // makes it executable.
    testkit::writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Prepended, so the launcher's xdg-open lookup finds the fake before any real one.
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    t.loadServer();
    t.serve();
    c = std::make_unique<httplib::Client>(t.client());
  }
  // PATH is process-wide, so it is restored for the tests that follow.
  ~Here() { setenv("PATH", oldPath.c_str(), 1); }
  std::string page() const { return "http://127.0.0.1:" + std::to_string(t.port()) + "/"; }
  // Read under configMu, the lock the handler writes under.
  bool autoOpen() {
    std::lock_guard<std::mutex> g(t.app->configMu);
    return t.app->config.customerDisplay;
  }
  size_t reports() {
    std::error_code ec;
    size_t n = 0;
    // Counts only .html entries. A missing folder sets `ec` and counts 0.
    for (auto& e : fs::directory_iterator(t.dir / "BaoCao", ec)) n += e.path().extension() == ".html";
    return n;
  }
};

// `open=0` keeps any window from opening. `auto=1` makes the request act, so the Referer is what
// lets it through.
TEST(DisplayLauncher, TheCashiersButtonsStoreAutoOpen) {
  Here h;
  auto r = h.c->Get("/mo-man-hinh-khach?open=0&auto=1", {{"Referer", h.page()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Đã lưu cài đặt."), std::string::npos);
  EXPECT_NE(r->body.find("Cửa sổ này sẽ tự đóng."), std::string::npos);
  EXPECT_TRUE(h.autoOpen());
  EXPECT_NE(testkit::readFile(h.t.dir / "cauhinh.json").find("\"customerDisplay\": true"), std::string::npos);

  // A LAN origin passes localGuard's shop-network rule and also counts as a page for fromPage.
  r = h.c->Get("/mo-man-hinh-khach?open=0&auto=0", {{"Origin", "http://192.168.1.20:8978"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << "a page of the shop network may ask";
  EXPECT_FALSE(h.autoOpen());
}

// Every case sends auto=1, so it acts. Foreign origins and hosts are refused by localGuard and the
// headerless request by fromPage, and both answer with the same text.
TEST(DisplayLauncher, NoOtherSiteOrNameDrivesIt) {
  Here h;
  struct Case {
    const char* name;
    httplib::Headers headers;
  } cases[] = {
      {"no page at all", {}},
      {"a site on the internet", {{"Origin", "https://example.com"}}},
      {"its referer", {{"Referer", "https://example.com/x"}}},
      {"a name that points here by DNS", {{"Host", "evil.example"}, {"Referer", "http://evil.example/"}}},
  };
  for (const auto& c : cases) {
    auto r = h.c->Get("/mo-man-hinh-khach?open=0&auto=1", c.headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 403) << c.name;
    EXPECT_NE(r->body.find("Chỉ dùng trên chính máy này"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(h.autoOpen());
  // Without `auto` and with open=0 nothing acts, so no page headers are needed.
  auto r = h.c->Get("/mo-man-hinh-khach?open=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << "asking for nothing needs no page";
}

TEST(ReportLauncher, APostedReportLandsInTheFolderAndOpens) {
  Here h;
  fs::create_directories(h.t.dir / "BaoCao");
  // 31 old reports named for seconds 0–30 of a 2020 date. They sort before the new report's
  // current-time name, so pruning to 30 removes only second 0.
  for (int i = 0; i < 31; i++) testkit::writeFile(h.t.dir / "BaoCao" / reportName(2020, 1, 1, 0, 0, i), "old");
  auto r = h.c->Post("/in-bao-cao", {{"Origin", "http://192.168.1.20:8978"}}, "html=%3Ch1%3EDoanh+thu%3C%2Fh1%3E",
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("Đã mở báo cáo trong trình duyệt để in (chọn máy in A4)."), std::string::npos);
  // The 30 kept plus the new one.
  EXPECT_EQ(h.reports(), 31u) << "the 30 newest stay and the new page comes beside them";
  EXPECT_FALSE(fs::exists(h.t.dir / "BaoCao" / reportName(2020, 1, 1, 0, 0, 0)));
  std::string newest;
  // The new report's timestamp is the latest, so the greatest name is its file.
  for (auto& e : fs::directory_iterator(h.t.dir / "BaoCao"))
    if (e.path().filename().string() > newest) newest = e.path().filename().string();
  EXPECT_EQ(testkit::readFile(h.t.dir / "BaoCao" / newest), "<h1>Doanh thu</h1>");
  // The opener was started without waiting for it.
  for (int i = 0; i < 500 && !fs::exists(h.bin / "opened"); i++) usleep(10000);
  // The wait allows up to 500 × 10 ms = 5 s for the detached opener to record its arguments.
  EXPECT_NE(testkit::readFile(h.bin / "opened").find(newest), std::string::npos);
}

// A GET fails the POST rule, the bare POST fails fromPage and the foreign origin fails localGuard.
// None of them writes a file.
TEST(ReportLauncher, OnlyAPagesPostIsTaken) {
  Here h;
  auto get = h.c->Get("/in-bao-cao?html=x", {{"Referer", h.page()}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 403);
  auto bare = h.c->Post("/in-bao-cao", "html=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 403);
  auto other = h.c->Post("/in-bao-cao", {{"Origin", "https://example.com"}}, "html=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
  EXPECT_EQ(h.reports(), 0u);
}

}  // namespace
}  // namespace brovi
