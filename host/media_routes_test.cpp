// The picture routes over HTTP on a sample shop: uploads checked by their bytes, the slide
// list, and "/media/" serving only pictures.
#include "host/media_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/db.h"
#include "core/media.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;

// Short bodies that begin with each kind's leading bytes and then filler; the explicit lengths
// keep the bytes exact.
const std::string kJPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF-picture";
const std::string kPNG = std::string("\x89PNG\r\n\x1A\n", 8) + "png-picture";
const std::string kGIF = "GIF89a-picture";
// The length 16 is needed because the bytes after "RIFF" include NULs, which would end a C string
// early.
const std::string kWEBP = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

// A served test shop with an admin and a cashier session and the id of its first menu item.
struct Shop {
  testkit::TestApp t{""};
  std::unique_ptr<httplib::Client> cp;
  std::string admin, cashier;
  int64_t itemId = 0;
  Shop() {
    t.loadServer();
    // The cashier has neither the menu nor the settings right, as the 403 cases below expect.
    testkit::addUser(*t.app, "thungan", "cashier");
    {
      std::lock_guard<std::mutex> g(t.app->mu);
      // Read under app.mu as the handlers do, before serving starts.
      itemId = t.app->db.items.at(0).id;
    }
    t.serve();
    cp = std::make_unique<httplib::Client>(t.client());
    admin = testkit::login(*cp, "admin", "pelto");
    cashier = testkit::login(*cp, "thungan", "matkhau1");
  }
  httplib::Result upload(const std::string& query, const std::string& body, const std::string& token) {
    // The raw file is the body; target, item id and name go in the query, where handleUpload reads
    // them.
    return cp->Post("/api/display/upload?" + query, {{"X-Token", token}}, body, "application/octet-stream");
  }
  size_t files() const {
    std::error_code ec;
    // Counts every entry in the media folder; before the first upload the folder may not exist,
    // which counts as 0.
    if (!fs::exists(mediaDir(*t.app), ec)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(mediaDir(*t.app)), fs::directory_iterator()));
  }
  std::string itemImage() {
    std::lock_guard<std::mutex> g(t.app->mu);
    // Dereferences findItem's result, so the item must still exist.
    return t.app->db.findItem(itemId)->image;
  }
};

TEST(MediaNames, ExtensionsAndKinds) {
  EXPECT_EQ(extensionOf("photo.JPG"), ".jpg");
  EXPECT_EQ(extensionOf("a.png/b"), "");
  EXPECT_EQ(extensionOf("a.png\\b"), "");
  EXPECT_EQ(extensionOf("noext"), "");
  EXPECT_EQ(imageKindOf(kJPEG), ".jpg");
  EXPECT_EQ(imageKindOf(kPNG), ".png");
  EXPECT_EQ(imageKindOf(kGIF), ".gif");
  EXPECT_EQ(imageKindOf(kWEBP), ".webp");
  EXPECT_EQ(imageKindOf("<svg onload=alert(1)>"), "");
  EXPECT_EQ(imageKindOf(""), "");
}

TEST(MediaRoutes, AnItemPhotoIsStoredServedAndReplaced) {
  Shop s;
  // The upper-case "JPG" checks that the extension is lower-cased.
  auto r = s.upload("for=item&id=" + std::to_string(s.itemId) + "&name=photo.JPG", kJPEG, s.admin);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  std::string first = s.itemImage();
  // The answer names the same file the item now holds.
  EXPECT_EQ(r->body, "{\"file\":\"" + first + "\"}\n");
  EXPECT_EQ(first.substr(0, 4), "anh-");
  EXPECT_EQ(first.substr(first.size() - 4), ".jpg");

  auto got = s.cp->Get("/media/" + first);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, kJPEG);
  EXPECT_EQ(got->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(got->get_header_value("Cache-Control"), "max-age=86400");
  EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
  // handleMedia compares If-Modified-Since to Last-Modified as exact text, so echoing it must give
  // 304.
  auto again = s.cp->Get("/media/" + first, {{"If-Modified-Since", got->get_header_value("Last-Modified")}});
  EXPECT_EQ(again->status, 304);

  // A PNG named .jpg is stored as the PNG it is; the old photo goes.
  r = s.upload("for=item&id=" + std::to_string(s.itemId) + "&name=x.jpg", kPNG, s.admin);
  ASSERT_EQ(r->status, 200) << r->body;
  std::string second = s.itemImage();
  EXPECT_EQ(second.substr(second.size() - 4), ".png");
  // The replaced photo's file is gone and only the new one remains.
  EXPECT_FALSE(fs::exists(mediaDir(*s.t.app) / first));
  EXPECT_EQ(s.files(), 1u);
}

TEST(MediaRoutes, RefusedUploadsLeaveNoFile) {
  Shop s;
  std::string item = "for=item&id=" + std::to_string(s.itemId);
  struct Case {
    const char* what;
    std::string query, body;
    bool asCashier;
    int status;
    std::string sentence;
  };
  // Every case fails before writeNewFile is reached, so the folder must stay empty after each.
  std::vector<Case> cases = {
      {"a name whose last slash follows its dot", "name=a.png/b", kPNG, false, 400, "Chỉ nhận ảnh JPG, PNG, WEBP, GIF"},
      {"a text file", "name=a.txt", "hello", false, 400, "Chỉ nhận ảnh JPG, PNG, WEBP, GIF"},
      {"markup named as a picture", "name=a.png", "<html><script>alert(1)</script>", false, 400, "Chỉ nhận ảnh JPG, PNG, WEBP, GIF"},
      {"an empty body", "name=a.png", "", false, 400, "Ảnh lỗi hoặc lớn hơn 15MB"},
      {"a body over 15 MiB", "name=a.png", kPNG + std::string(15u << 20, 'x'), false, 400, "Ảnh lỗi hoặc lớn hơn 15MB"},
      {"an item that does not exist", "for=item&id=999999&name=a.png", kPNG, false, 400, "Hãy lưu món trước khi thêm ảnh"},
      {"an item id that is no number", "for=item&id=abc&name=a.png", kPNG, false, 400, "Hãy lưu món trước khi thêm ảnh"},
      {"a slide without the settings right", "name=a.png", kPNG, true, 403, "Bạn không có quyền"},
      {"an item photo without the menu right", item + "&name=a.png", kPNG, true, 403, "Bạn không có quyền"},
  };
  for (const auto& c : cases) {
    auto r = s.upload(c.query, c.body, c.asCashier ? s.cashier : s.admin);
    // A body declared longer than the cap is not read: the server may close the connection
    // before the client has sent it, so the client sees no answer at all.
    if (r || c.body.size() <= (15u << 20)) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->status, c.status) << c.what;
      EXPECT_EQ(r->body, "{\"error\":\"" + c.sentence + "\"}\n") << c.what;
    }
    // Checked even when no answer came, so a refused body never leaves a file.
    EXPECT_EQ(s.files(), 0u) << c.what;
  }
  // An empty token gives no user, so the settings right fails with 403.
  auto noLogin = s.upload("name=a.png", kPNG, "");
  EXPECT_EQ(noLogin->status, 403);
  // None of the refused item cases changed the item's photo.
  EXPECT_EQ(s.itemImage(), "");
}

TEST(MediaRoutes, TwoUploadsInOneClockTickMakeTwoSlides) {
  Shop s;
  Time fixed = s.t.app->now();
  // Freezing the clock gives every upload the same first stamp, so only the O_EXCL retry keeps the
  // names apart.
  s.t.app->clock = [fixed] { return fixed; };
  ASSERT_EQ(s.upload("name=a.gif", kGIF, s.admin)->status, 200);
  ASSERT_EQ(s.upload("name=b.webp", kWEBP, s.admin)->status, 200);
  // The logo goes to receiptLogo rather than the slides, but is still a file in the folder.
  ASSERT_EQ(s.upload("for=logo&name=logo.png", kPNG, s.admin)->status, 200);
  std::lock_guard<std::mutex> g(s.t.app->mu);
  const Settings& st = s.t.app->db.settings;
  ASSERT_EQ(st.displayImages.size(), 2u);
  EXPECT_NE(st.displayImages[0], st.displayImages[1]);
  EXPECT_FALSE(st.receiptLogo.empty());
  EXPECT_EQ(s.files(), 3u);
}

TEST(MediaRoutes, TheSlideListKeepsOnlyCurrentSlidesInTheOrderSent) {
  Shop s;
  std::vector<std::string> slides;
  for (int i = 0; i < 3; i++) {
    auto r = s.upload("name=s.png", kPNG, s.admin);
    ASSERT_EQ(r->status, 200);
    std::lock_guard<std::mutex> g(s.t.app->mu);
    // Each slide upload appends, so back() is the name just made.
    slides.push_back(s.t.app->db.settings.displayImages.back());
  }
  auto post = [&](const std::string& body, const std::string& token) {
    return s.cp->Post("/api/display/images", {{"X-Token", token}}, body, "application/json");
  };
  // The cashier lacks the settings right.
  EXPECT_EQ(post("{\"images\":[]}", s.cashier)->status, 403);
  auto bad = post("not json", s.admin);
  EXPECT_EQ(bad->status, 400);
  // An object without "images" leaves the list null and is refused, unlike an empty list.
  EXPECT_EQ(post("{}", s.admin)->status, 400);
  // None of the refused requests removed a file.
  EXPECT_EQ(s.files(), 3u);

  // A current slide, an unknown name, a current slide behind "../" and a repeat of the first.
  std::string body = "{\"images\":[\"" + slides[2] + "\",\"anh-1.png\",\"../" + slides[0] + "\",\"" + slides[2] + "\"]}";
  auto r = post(body, s.admin);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, "{\"images\":[\"" + slides[2] + "\",\"" + slides[0] + "\"]}\n");
  // slides[1] was not sent, so its file is deleted.
  EXPECT_FALSE(fs::exists(mediaDir(*s.t.app) / slides[1]));
  EXPECT_EQ(s.files(), 2u);
  // An empty list is accepted and deletes every slide.
  EXPECT_EQ(post("{\"images\":[]}", s.admin)->status, 200);
  EXPECT_EQ(s.files(), 0u);
}

TEST(MediaRoutes, OnlyPicturesAreServed) {
  Shop s;
  fs::create_directories(mediaDir(*s.t.app));
  testkit::writeFile(mediaDir(*s.t.app) / "data.json", "{}");
  // A picture name whose bytes are markup.
  testkit::writeFile(mediaDir(*s.t.app) / "page.png", "<html><script>alert(1)</script>");
  testkit::writeFile(mediaDir(*s.t.app) / "ok.gif", kGIF);
  // Each path fails a different check: extension, bytes, missing file, empty name, and a name
  // whose last part ends in ".json" whether or not the path is decoded.
  for (const char* p : {"/media/data.json", "/media/page.png", "/media/missing.png", "/media/", "/media/..%2Fdulieu.json"}) {
    auto r = s.cp->Get(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->status, 404) << p;
    EXPECT_EQ(r->body, "404 page not found\n") << p;
  }
  auto ok = s.cp->Get("/media/ok.gif");
  EXPECT_EQ(ok->status, 200);
  // The type comes from the family of the file's extension, checked against its bytes.
  EXPECT_EQ(ok->get_header_value("Content-Type"), "image/gif");
}

}  // namespace
}  // namespace brovi
