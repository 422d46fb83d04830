// Print-server queues ("win") against Debian's cupsd, started per test from a configuration
// of the test's own on a socket in its folder (tests/peers/cupsd.sh): a raw job reaches the
// queue's backend byte for byte and counts only once the server completed it; a job the
// server aborts or cannot finish in time is cancelled there and answered as the error.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/app.h"
#include "core/errors.h"
#include "host/printers.h"
#include "tests/testkit.h"

extern char** environ;

namespace brovi {
namespace {

namespace fs = std::filesystem;

bool answers(const std::string& sock) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

struct Cups : ::testing::Test {
  testkit::TempDir dir;
  App app;
  pid_t pid = -1;
  void SetUp() override {
    if (!fs::exists("/usr/sbin/cupsd")) GTEST_SKIP() << "cupsd is not installed";
    std::string script = (fs::path(BROVI_SOURCE_DIR) / "tests/peers/cupsd.sh").string();
    std::string folder = dir.path().string();
    char* argv[] = {const_cast<char*>("/bin/sh"), script.data(), folder.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    std::string sock = folder + "/cups.sock";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!answers(sock) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(answers(sock)) << testkit::readFile(dir / "log/error_log");
    app.printing.cupsServer = sock;
    app.printing.cupsLimitMs = 3000;
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int st = 0;
      waitpid(pid, &st, 0);
    }
  }
  std::string out() { return fs::exists(dir / "out") ? testkit::readFile(dir / "out") : ""; }
  std::string refusal(const std::string& queue, const std::string& data) {
    try {
      localRawPrint(app, "win", queue, 0, data);
    } catch (const Refusal& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(Cups, TheQueueIsListedAndARawJobArrivesByteForByte) {
  EXPECT_EQ(static_cast<const std::vector<std::string>&>(localPrinters(app).win), std::vector<std::string>{"test"});
  std::string data = "\x1b@";
  for (int i = 0; i < 40000; i++) data.push_back(static_cast<char>(i * 7));
  localRawPrint(app, "win", "test", 0, data);
  // Completed means the backend has taken every byte.
  EXPECT_EQ(out(), data);
}

TEST_F(Cups, AQueueOutsideTheListingIsNotOpened) {
  EXPECT_EQ(refusal("../test", "x").rfind("không mở được máy in \"../test\": ", 0), 0u);
  EXPECT_EQ(refusal("", "x"), "chưa chọn máy in Windows");
  EXPECT_EQ(out(), "");
}

TEST_F(Cups, AJobTheServerAbortsIsTheError) {
  testkit::writeFile(dir / "out.fail", "");
  EXPECT_EQ(refusal("test", "\x1b@abc"), "máy in không phản hồi (hết giấy, chưa bật hoặc đang bận)");
  EXPECT_EQ(out(), "");
}

TEST_F(Cups, AJobUnfinishedAtTheLimitIsCancelledThereAndNeverPrintsLater) {
  testkit::writeFile(dir / "out.slow", "");
  app.printing.cupsLimitMs = 1500;
  EXPECT_EQ(refusal("test", "\x1b@late"), "máy in không phản hồi (hết giấy, chưa bật hoặc đang bận)");
  fs::remove(dir / "out.slow");
  // The next job prints alone: the cancelled one is gone from the queue.
  localRawPrint(app, "win", "test", 0, "\x1b@next");
  EXPECT_EQ(out(), "\x1b@next");
}

TEST(CupsAbsent, NoServerListsNoQueueAndRefusesAPrint) {
  testkit::TempDir dir;
  App app;
  app.printing.cupsServer = (dir / "nobody.sock").string();
  EXPECT_TRUE(winPrinterNames(app).empty());
  EXPECT_THROW(winRawPrint(app, "test", "x"), Refusal);
}

}  // namespace
}  // namespace brovi
