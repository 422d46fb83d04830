// The menu-photo route over HTTP on a sample shop, with a stand-in engine: who may send a photo,
// which photos are refused before the engine runs, and how each outcome of the engine is answered.
#include "datatools/menu_excel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <thread>

#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;

// A PNG header of the given size followed by `tail`; the stand-in engine acts on the tail.
std::string png(uint32_t w, uint32_t h, const std::string& tail) {
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string ihdr = "IHDR" + be(w) + be(h) + std::string{8, 2, 0, 0, 0};
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size()));
  return std::string("\x89PNG\r\n\x1A\n", 8) + be(13) + ihdr + be(uint32_t(crc)) + std::string(100, '\0') + tail;
}

// The shop with its menu-photo route reading through `engine`; the stand-in engine notes each
// run in "ran", fails when the photo ends in "fail" and otherwise reads a dish and its price.
struct Shop {
  testkit::TestApp t{""};
  testkit::TempDir engineDir;
  std::unique_ptr<httplib::Client> cp;
  std::string admin, cashier;
  explicit Shop(bool withEngine = true) {
    testkit::writeFile(engineDir / "engine",
                       "#!/bin/sh\ncd '" + engineDir.path().string() +
                           "'\necho run >> ran\n"
                           "if [ \"$1\" = --list-langs ]; then echo vie; exit 0; fi\n"
                           "if tail -c 4 \"$1\" | grep -q fail; then exit 3; fi\n"
                           "[ -e busy ] && echo overlap >> overlaps; touch busy; sleep 0.2; rm busy\n"
                           "printf '5\\t1\\t1\\t1\\t1\\t1\\t10\\t10\\t80\\t20\\t90\\tPhở bò\\n'\n"
                           "printf '5\\t1\\t1\\t1\\t1\\t2\\t400\\t12\\t70\\t20\\t90\\t45.000\\n'\n");
    fs::permissions(engineDir / "engine", fs::perms::owner_all);
    OcrEngine engine;
    engine.program = withEngine ? (engineDir / "engine").string() : "brovi-no-such-engine";
    engine.tempDir = engineDir.path();
    t.app->svc.routes.menuExcel = [engine](App& a, Routes& r) { menuExcelHandlers(a, r, engine); };
    t.loadServer();
    testkit::addUser(*t.app, "thungan", "cashier");
    t.serve();
    cp = std::make_unique<httplib::Client>(t.client());
    admin = testkit::login(*cp, "admin", "pelto");
    cashier = testkit::login(*cp, "thungan", "matkhau1");
  }
  httplib::Result send(const std::string& body, const std::string& token) {
    return cp->Post("/api/menu/ocr", {{"X-Token", token}}, body, "image/jpeg");
  }
  // Sends only the head of a photo of `length` bytes; gives what the server answers.
  std::string headOnly(const std::string& length) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(t.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::string head = "POST /api/menu/ocr HTTP/1.1\r\nHost: t\r\nX-Token: " + admin +
                         "\r\nContent-Length: " + length + "\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
    }
    ::close(fd);
    return reply;
  }
  bool engineRan() const { return fs::exists(engineDir / "ran"); }
};

TEST(MenuPhotoRoute, RefusesBeforeTheEngineRuns) {
  Shop s;
  const size_t head = png(800, 600, "").size();
  struct Case {
    const char* what;
    std::string body;
    bool asCashier;
    int status;
    std::string error;
  } cases[] = {
      {"a cashier may not", png(800, 600, ""), true, 403, "Bạn không có quyền"},
      {"fewer than 100 bytes", png(800, 600, "").substr(0, 99), false, 400, "Ảnh không hợp lệ"},
      {"a pixel bomb", png(60000, 60000, ""), false, 400, "Ảnh không hợp lệ"},
      {"no picture", std::string(200, 'x'), false, 400, "Ảnh không hợp lệ"},
  };
  for (auto& c : cases) {
    auto r = s.send(c.body, c.asCashier ? s.cashier : s.admin);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, "{\"error\":\"" + c.error + "\"}\n") << c.what;
  }
  // A photo declared one byte over 20 MiB is refused whole, before its bytes are read.
  std::string over = s.headOnly(std::to_string((20u << 20) + 1));
  EXPECT_EQ(over.substr(0, 12), "HTTP/1.1 400");
  EXPECT_NE(over.find("Ảnh không hợp lệ"), std::string::npos);
  EXPECT_FALSE(s.engineRan());
  // Exactly 20 MiB is a photo.
  auto r = s.send(png(800, 600, std::string((20u << 20) - head, 'x')), s.admin);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(MenuPhotoRoute, AnswersEachOutcomeOfTheEngine) {
  Shop s;
  auto ok = s.send(png(800, 600, ""), s.admin);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "{\"rows\":[\"Phở bò   45.000\"]}\n");
  auto failed = s.send(png(800, 600, "fail"), s.admin);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "{\"error\":\"Máy chủ không đọc được ảnh: exit status 3\"}\n");

  // Photos sent together are read one after the other.
  std::thread other([&] {
    httplib::Client c = s.t.client();
    c.Post("/api/menu/ocr", {{"X-Token", s.admin}}, png(800, 600, ""), "image/jpeg");
  });
  auto second = s.send(png(800, 600, ""), s.admin);
  other.join();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_FALSE(fs::exists(s.engineDir / "overlaps"));

  Shop bare(false);
  auto none = bare.send(png(800, 600, ""), bare.admin);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 501);
  EXPECT_NE(none->body.find("chưa cài bộ đọc chữ"), std::string::npos) << none->body;
}

}  // namespace
}  // namespace brovi
