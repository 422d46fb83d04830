// The start of the program, run as the shop runs it: the built executable as a child process.
#include "core/startup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "core/app.h"
#include "core/branding.h"
#include "core/http_server.h"
#include "tests/testkit.h"

namespace fs = std::filesystem;

namespace brovi {
namespace {

using testkit::Program;
using testkit::readFile;
using testkit::runProgram;
using testkit::TempDir;
using testkit::writeFile;

// Gives the "mode" member of the running instance's whoami answer, or an empty string when nothing
// answers on the port, so a test can compare against "setup" or "server" in one expression.
std::string whoamiMode(int port) {
  auto w = whoami(port);
  return w ? (*w)["mode"] : "";
}

// Holds a TCP port the way another program would.
struct PortHolder {
  // Stays -1 when the socket could not be bound or made to listen; the test that uses the holder
  // skips on that instead of failing.
  int fd = -1;
  explicit PortHolder(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    // SO_REUSEADDR lets the holder take a port that an earlier test's connections may still keep
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Bound on every IPv4 address, as a program serving the whole machine would be, so the
    // server's own bind on that port fails.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      // Closing here and setting -1 keeps the destructor from closing the descriptor a second
      // time.
      close(fd);
      fd = -1;
    }
  }
  ~PortHolder() {
    if (fd >= 0) close(fd);
  }
};

// Each case gives the arguments after the program name, whether parsing succeeds, and the fields
// expected when it does. The third case shows boolean flags taking an explicit value. The last
// three fail on a non-numeric port, a port with no value and an unknown option.
TEST(Options, Parsing) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int port;
    bool nowindow, server;
    std::string data;
  };
  const Case cases[] = {
      {{"-port", "9000", "-nowindow"}, true, 9000, true, false, ""},
      {{"--port=9001", "--server", "-data", "/tmp/x"}, true, 9001, false, true, "/tmp/x"},
      {{"-nowindow=false", "-server=true"}, true, 0, false, true, ""},
      {{"-port", "abc"}, false, 0, false, false, ""},
      {{"-port"}, false, 0, false, false, ""},
      {{"-bogus"}, false, 0, false, false, ""},
  };
  for (const auto& c : cases) {
    // argv[0] stands for the program; the const_casts only match the char** signature, and the
    // strings live in c.args for the whole call.
    std::vector<char*> argv{const_cast<char*>("brovi")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    std::string err;
    bool help;
    auto o = parseOptions(static_cast<int>(argv.size()), argv.data(), err, help);
    // The first argument labels the failing case; cases expected to fail stop after this check.
    ASSERT_EQ(o.has_value(), c.ok) << c.args[0];
    if (!o) continue;
    EXPECT_EQ(o->port, c.port);
    EXPECT_EQ(o->nowindow, c.nowindow);
    EXPECT_EQ(o->server, c.server);
    EXPECT_EQ(o->data, c.data);
  }
}

// A number padded with spaces and a newline is read. Zero, a value above 65535, text and an empty
// file all give the default passed in, as does a missing file at the end.
TEST(PortFile, FirstPortToTry) {
  TempDir d;
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{" 8968 \n", 8968}, {"0", 8978}, {"70000", 8978}, {"abc", 8978}, {"", 8978}};
  for (const auto& c : cases) {
    // The same file is rewritten for every case, so no case sees another's text.
    writeFile(d / "cong.txt", c.text);
    EXPECT_EQ(readPortFile(d.path(), 8978), c.want) << c.text;
  }
  fs::remove(d / "cong.txt");
  EXPECT_EQ(readPortFile(d.path(), 8978), 8978);
}

// Status 2 marks a bad option; the check looks for the usage line carrying the default port 8968,
// showing that the usage text follows the error.
TEST(Start, BadOptionEndsWithUsage) {
  auto r = runProgram({"-nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("cổng máy chủ (mặc định 8968)"), std::string::npos);
}

// Without -server and with no shop file, the instance waits in setup. It writes neither the config
// nor the data file, records its port in cong.txt with no newline, and answers the state route
// with 503 and a JSON error that ends in a newline.
TEST(Start, FirstStartWaitsInSetupWithoutAHostFile) {
  TempDir d;
  int port = testkit::freePort(2);
  Program p({"-nowindow", "-data", d.path().string(), "-port", std::to_string(port)});
  ASSERT_TRUE(p.waitReady(port));
  EXPECT_EQ(whoamiMode(port), "setup");
  EXPECT_FALSE(fs::exists(d / "cauhinh.json"));
  EXPECT_FALSE(fs::exists(d / "dulieu.json"));
  EXPECT_EQ(readFile(d / "cong.txt"), std::to_string(port));
  httplib::Client c("127.0.0.1", port);
  auto st = c.Get("/api/state");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->status, 503);
  EXPECT_EQ(st->body, "{\"error\":\"Máy này chưa phải máy chủ\"}\n");
}

TEST(Start, ShopDataMakesAServerAndWritesTheHostFile) {
  TempDir d;
  writeFile(d / "dulieu.json", "{}");
  writeFile(d / "cauhinh.json", "{\"mode\":\"Server\"}");  // wrong case counts as not set
  int port = testkit::freePort(2);
  Program p({"-nowindow", "-data", d.path().string(), "-port", std::to_string(port)});
  ASSERT_TRUE(p.waitReady(port));
  EXPECT_EQ(whoamiMode(port), "server");
  EXPECT_EQ(readFile(d / "cauhinh.json"),
            "{\n \"mode\": \"server\",\n \"server\": \"\",\n \"customerDisplay\": false,\n \"showConsole\": false\n}");
}

// With -server on an empty folder the sample shop is made: connect-info reports the default
// password still in use, and the banner names the default account.
TEST(Start, ServerRunsTheSampleShopAndKeepsItOverARestart) {
  TempDir d;
  int port = testkit::freePort(2);
  std::vector<std::string> args = {"-nowindow", "-server", "-data", d.path().string(), "-port", std::to_string(port)};
  {
    Program p(args);
    ASSERT_TRUE(p.waitReady(port));
    httplib::Client c("127.0.0.1", port);
    auto info = c.Get("/api/connect-info");
    ASSERT_TRUE(info);
    EXPECT_NE(info->body.find("\"defaultPw\":true"), std::string::npos);
    EXPECT_NE(p.output().find(" Tài khoản mặc định: admin / pelto"), std::string::npos);
  }
  std::string first = readFile(d / "dulieu.json");
  // The first run leaves the firstRun flag and a sample room in the written file.
  EXPECT_NE(first.find("\"firstRun\": true"), std::string::npos);
  EXPECT_NE(first.find("Phòng VIP"), std::string::npos);
  // The file of a shop whose data changed outside (another version) is read as it stands.
  std::string changed = first;
  // The placeholder shop name is swapped for another, giving a file that the running code did not
  // write.
  changed.replace(changed.find("TÊN QUÁN CỦA BẠN"), std::string("TÊN QUÁN CỦA BẠN").size(), "Karaoke Hoa Mai");
  writeFile(d / "dulieu.json", changed);
  {
    Program p(args);
    ASSERT_TRUE(p.waitReady(port));
  }
  // A restart that changes nothing leaves the edited file byte for byte as it was, so the start
  // neither resets nor rewrites it.
  EXPECT_EQ(readFile(d / "dulieu.json"), changed);
}

// Ctrl+C in the console, a stop from the system and the console's terminal closing all bring the
// shop's file up to date (here nothing else rewrites it) and end with status 0.
TEST(Start, StopSignalsSaveTheShopAndEndCleanly) {
  // Set before the children start so each one inherits it; 3,600,000 ms is one hour.
  setenv("BROVI_REWRITE_MS", "3600000", 1);
  // Each signal gets a fresh folder and port, so one stop's file cannot satisfy the next check.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir d;
    int port = testkit::freePort(2);
    Program p({"-nowindow", "-server", "-data", d.path().string(), "-port", std::to_string(port)});
    ASSERT_TRUE(p.waitReady(port));
    httplib::Client c("127.0.0.1", port);
    // The token from the login goes in the X-Token header of the action.
    std::string token = testkit::login(c, "admin", "pelto");
    auto r = c.Post("/api/action", {{"X-Token", token}}, R"({"type":"notes.save","data":["it-da-truoc-khi-dung"]})",
                    "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    // The note is accepted but not yet in the file; without this check the one after the stop
    // would prove nothing.
    EXPECT_EQ(readFile(d / "dulieu.json").find("it-da-truoc-khi-dung"), std::string::npos);
    // stop gives the child's exit status; on failure the message names the signal and shows the
    // child's output.
    EXPECT_EQ(p.stop(sig), 0) << strsignal(sig) << "\n" << p.output();
    EXPECT_NE(readFile(d / "dulieu.json").find("it-da-truoc-khi-dung"), std::string::npos) << strsignal(sig);
  }
  // Unset so later tests start their children without this interval.
  unsetenv("BROVI_REWRITE_MS");
}

// Truncated JSON in the shop file does not stop the start. The instance still becomes ready, the
// old file is renamed with the prefix checked below, and a line goes to nhatky.log.
TEST(Start, DamagedDataFileIsMovedAside) {
  TempDir d;
  writeFile(d / "dulieu.json", "{\"settings\": {");
  int port = testkit::freePort(2);
  Program p({"-nowindow", "-server", "-data", d.path().string(), "-port", std::to_string(port)});
  ASSERT_TRUE(p.waitReady(port));
  bool aside = false;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.path().filename().string().rfind("dulieu.json.loi-", 0) == 0) aside = true;
  EXPECT_TRUE(aside);
  EXPECT_NE(readFile(d / "nhatky.log").find("Dữ liệu bị lỗi, đã đổi tên file cũ và tạo dữ liệu mới:"), std::string::npos);
}

// A directory where the shop file belongs cannot be read, so the start ends with status 1 and a
// message, and the directory is left as it was.
TEST(Start, UnreadableDataFileStopsTheStart) {
  TempDir d;
  fs::create_directories(d / "dulieu.json");
  int port = testkit::freePort(2);
  auto r = runProgram({"-nowindow", "-server", "-data", d.path().string(), "-port", std::to_string(port)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Không đọc được file dữ liệu"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(d / "dulieu.json"));
}

// A second start with the same folder and port finds the first through whoami, says it is already
// running and ends with status 0.
TEST(Start, SecondStartOfTheSameShopFindsTheFirst) {
  TempDir d;
  int port = testkit::freePort(3);
  std::vector<std::string> args = {"-nowindow", "-server", "-data", d.path().string(), "-port", std::to_string(port)};
  Program first(args);
  ASSERT_TRUE(first.waitReady(port));
  // Removing cong.txt first means its absence afterwards shows the second instance wrote no port
  // file.
  fs::remove(d / "cong.txt");
  auto r = runProgram(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Phần mềm đã đang chạy, mở cửa sổ..."), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "cong.txt"));
}

// An instance of another shop on the wanted port is not this one, so the second start moves to
// port + 1, records that port and prints a line naming both ports.
TEST(Start, AnotherShopOnThePortMovesToTheNext) {
  TempDir a, b;
  int port = testkit::freePort(3);
  Program first({"-nowindow", "-server", "-data", a.path().string(), "-port", std::to_string(port)});
  ASSERT_TRUE(first.waitReady(port));
  Program second({"-nowindow", "-server", "-data", b.path().string(), "-port", std::to_string(port)});
  ASSERT_TRUE(second.waitReady(port + 1));
  EXPECT_EQ(readFile(b / "cong.txt"), std::to_string(port + 1));
  EXPECT_NE(second.output().find("Cổng " + std::to_string(port) + " đang bị phần mềm khác dùng, thử cổng " +
                                 std::to_string(port + 1) + "..."),
            std::string::npos);
}

// Port 70000 is beyond 65535, so no port in the search can be bound; status 1 lets whatever
// started the process see the failure.
TEST(Start, NoFreePortFailsWithAStatusASupervisorSees) {
  TempDir d;
  auto r = runProgram({"-nowindow", "-server", "-data", d.path().string(), "-port", "70000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Không tìm được cổng trống. Nhấn Enter để thoát."), std::string::npos);
}

// Holding 9027 makes the search try 9028, the karaoke remote-access port, which it must pass over,
// so 9029 is the first port taken.
TEST(Start, RemoteAccessPortIsNeverTaken) {
  // The karaoke edition's remote-access listener is 8978 + 50.
  PortHolder below(9027);
  if (below.fd < 0) GTEST_SKIP() << "port 9027 is in use on this machine";
  TempDir d;
  Program p({"-nowindow", "-server", "-data", d.path().string(), "-port", "9027"});
  ASSERT_TRUE(p.waitReady(9029, 30));
  EXPECT_EQ(readFile(d / "cong.txt"), "9029");
}

// Port 0 lets the system pick a free port for the first server. Then bindAll and the plain IPv4
// binds on that port must all fail, whether the first server listens on the IPv4 or the IPv6
// wildcard.
TEST(Listener, SecondBindOnAPortFails) {
  // The server listens on IPv6 and IPv4 at once; a second one fails on either.
  for (const char* host : {"0.0.0.0", "::"}) {
    SCOPED_TRACE(host);
    HttpServer a([](Request&, Response&) {}, false), b([](Request&, Response&) {}, false);
    ASSERT_TRUE(a.bind(host, 0));
    EXPECT_FALSE(bindAll(b, a.port()));
    EXPECT_FALSE(b.bind("0.0.0.0", a.port()));
    EXPECT_FALSE(b.bind("127.0.0.1", a.port()));
  }
}

// A copy of the executable gets its 240-byte branding slot, found just after the 13-byte marker,
// filled with a name line and a phone line; connect-info must then report both.
TEST(Start, BrandingSlotPatchedAfterTheBuild) {
  TempDir d;
  std::string bin = readFile(testkit::programPath());
  size_t at = bin.find("@@BROEMSLOT@@");
  ASSERT_NE(at, std::string::npos);
  std::string patch = "Công ty Phần mềm An Khang\n0912 345 678";
  // Padding with dots to exactly 240 bytes keeps the executable's size and offsets unchanged; dots
  // are also what an empty slot holds, as the first ReadingRule case shows.
  patch.resize(240, '.');
  bin.replace(at + 13, 240, patch);
  fs::path exe = d / "brovi";
  writeFile(exe, bin);
  // owner_all makes the written copy executable.
  fs::permissions(exe, fs::perms::owner_all);
  int port = testkit::freePort(2);
  // BROVI_BIN is set only around the Program's construction, so this one child runs the patched
  // copy and later tests run the built executable.
  setenv("BROVI_BIN", exe.c_str(), 1);
  Program p({"-nowindow", "-server", "-data", (d / "data").string(), "-port", std::to_string(port)});
  unsetenv("BROVI_BIN");
  ASSERT_TRUE(p.waitReady(port));
  httplib::Client c("127.0.0.1", port);
  auto info = c.Get("/api/connect-info");
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"supName\":\"Công ty Phần mềm An Khang\""), std::string::npos);
  EXPECT_NE(info->body.find("\"phone\":\"0912 345 678\""), std::string::npos);
}

TEST(BrandingSlot, ReadingRule) {
  struct Case {
    std::string bytes, name, phone;
  };
  // An all-dot slot gives nothing. Spaces around the name and phone, and the trailing dots, are
  // dropped. A single line with no newline gives nothing, and so does a blank name even with a
  // phone. Lines after the second are ignored.
  const Case cases[] = {
      {std::string(240, '.'), "", ""},
      {"  Đại lý Minh \n 0900 111 222 ....", "Đại lý Minh", "0900 111 222"},
      {"Chỉ có tên.....", "", ""},
      {" \n0900", "", ""},
      {"A\nB\nC", "A", "B"},
  };
  for (const auto& c : cases) {
    auto [n, p] = parseBrandSlot(c.bytes);
    EXPECT_EQ(n, c.name);
    EXPECT_EQ(p, c.phone);
  }
}

// An old folder beside the executable whose shop model is bida is carried into BroviKaraokeData
// with its subfolders. The instance runs as server on it, the temporary .chuyen folder is gone,
// and the old shop file still holds its bytes.
TEST(Start, OldKaraokeDataMovesIntoTheKaraokeFolder) {
  TempDir d;
  fs::path exe = d / "brovi";
  fs::copy_file(testkit::programPath(), exe);
  fs::create_directories(d / "BroviData" / "ManHinhPhu");
  std::string data = "{\"settings\": {\"model\": \"bida\", \"shopName\": \"Bida Sài Gòn\"}}";
  writeFile(d / "BroviData" / "dulieu.json", data);
  writeFile(d / "BroviData" / "cauhinh.json", "{\"mode\":\"server\"}");
  writeFile(d / "BroviData" / "ManHinhPhu" / "a.png", "png");
  int port = testkit::freePort(2);
  setenv("BROVI_BIN", exe.c_str(), 1);
  // No -data is given, so the data folders are the ones beside the executable copy that BROVI_BIN
  // points to.
  Program p({"-nowindow", "-port", std::to_string(port)}, d.path().string());
  unsetenv("BROVI_BIN");
  ASSERT_TRUE(p.waitReady(port));
  EXPECT_EQ(readFile(d / "BroviKaraokeData" / "ManHinhPhu" / "a.png"), "png");
  EXPECT_EQ(whoamiMode(port), "server");
  EXPECT_NE(readFile(d / "BroviKaraokeData" / "dulieu.json").find("Bida Sài Gòn"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "BroviKaraokeData.chuyen"));
  EXPECT_EQ(readFile(d / "BroviData" / "dulieu.json"), data);
}

}  // namespace
}  // namespace brovi
