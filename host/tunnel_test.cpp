// Tunnels against a stand-in tool of our own (tests/peers/fake_tunnel_tool.cpp), fetched from a
// loopback download server whose bytes the test app pins: the states a tool's log lines and its
// end lead to, the waits before a retry, and what a tool that fails its check never does.
#include "host/tunnel.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <condition_variable>
#include <thread>

#include "core/app.h"
#include "host/child.h"
#include "host/tool_archive.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;
using testkit::TestApp;
using testkit::readFile;
using testkit::writeFile;

// A zip archive holding one entry.
std::string zipOf(const std::string& name, const std::string& data) {
  // Builds the archive through a file in a temporary folder and hands back its bytes, so the tests
  // feed unpackTool and the download server the same bytes a real archive download would give.
  testkit::TempDir d;
  fs::path file = d / "a.zip";
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // With a last argument of 0 libzip does not take ownership of the buffer, and it reads it only
  // at zip_close, so data must stay alive until the close below; it does because it is the
  // caller's argument.
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  zip_close(z);
  return readFile(file);
}

// A gzip-compressed tar holding one entry.
std::string tgzOf(const std::string& name, const std::string& data) {
  // One 512-byte tar header: the name takes at most 99 bytes so a NUL always ends it, the size
  // goes at offset 124 as 11 octal digits plus NUL, and offset 156 marks a regular file.
  std::string tar(512, '\0');
  name.copy(tar.data(), std::min<size_t>(name.size(), 99));
  std::snprintf(tar.data() + 124, 12, "%011o", static_cast<unsigned>(data.size()));
  tar[156] = '0';
  tar += data;
  // Pads the data to whole 512-byte blocks and adds two empty blocks as the archive's end: a
  // 14-byte entry gives 526 bytes, rounded up to 1024, plus 1024, so 2048.
  tar.resize((tar.size() + 511) / 512 * 512 + 1024, '\0');
  z_stream zs{};
  // A window-bits value of 16 + MAX_WBITS asks zlib for a gzip wrapper rather than a bare zlib
  // stream.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The output is sized from deflateBound with some margin, so the single Z_FINISH call below can
  // write the whole stream at once.
  std::string out(deflateBound(&zs, tar.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(tar.data());
  zs.avail_in = static_cast<uInt>(tar.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The loopback server the tools are fetched from.
struct Downloads {
  httplib::Server svr;
  std::thread th;
  int port = 0;
  std::atomic<int> hits{0};
  std::map<std::string, std::string> files;
  Downloads() {
    // Answers every path. The hit counter also counts 404s, so the tests can tell whether any
    // fetch was attempted at all.
    svr.Get(".*", [this](const httplib::Request& q, httplib::Response& r) {
      hits++;
      auto it = files.find(q.path);
      if (it == files.end()) r.status = 404;
      else r.set_content(it->second, "application/octet-stream");
    });
    // Binds to a free loopback port before the listening thread starts, so port, and therefore
    // url(), is known right away.
    port = svr.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { svr.listen_after_bind(); });
  }
  ~Downloads() {
    svr.stop();
    th.join();
  }
  std::string url(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(port) + p; }
};

// Each test gets a loaded server whose pinned tool hashes are those of the test tool. Every retry
// wait is recorded and held until the test calls pass().
struct TunnelTest : ::testing::Test {
  TestApp t{"time"};
  Downloads dl;
  // The test tool's executable bytes. It is served as the plain cloudflared download and packed
  // into the ngrok archive.
  std::string tool = readFile(testkit::fakeToolPath());
  fs::path dir;
  // Retry waits: recorded, and held until the test lets one pass.
  std::mutex mu;
  std::condition_variable cv;
  // The seconds asked for by each retry wait, in order. passes counts the waits the test has
  // released.
  std::vector<int64_t> waits;
  size_t passes = 0;

  void SetUp() override {
    t.loadServer();
    dir = toolFolder(*t.app);
    t.app->remotePort = 45678;  // what the tool is told to forward to; it never connects
    dl.files["/cloudflared"] = tool;
    t.app->build.cloudflared = {dl.url("/cloudflared"), fileSHA256(testkit::fakeToolPath())};
    t.app->build.ngrok = {dl.url("/ngrok.zip"), fileSHA256(testkit::fakeToolPath())};
    // The n-th wait returns only after pass() has been called n times. For example, the second
    // retry stays blocked until pass() has run twice. It always returns true, so a stopped tunnel
    // must refuse to start on its own.
    t.app->tunnel->sleep = [this](std::chrono::seconds d) {
      std::unique_lock<std::mutex> l(mu);
      waits.push_back(d.count());
      cv.notify_all();
      size_t mine = waits.size();
      cv.wait(l, [&] { return passes >= mine; });
      return true;
    };
  }
  void TearDown() override {
    // Stops first and then releases every held wait. Otherwise the runner threads joined by the
    // tunnel's destructor could still be blocked in this fixture's sleep.
    stopTunnel(*t.app);
    {
      std::lock_guard<std::mutex> l(mu);
      passes = 1000;  // no retry stays held
      cv.notify_all();
    }
    t.app->tunnel.reset();  // its runners end before the waits they use go
  }
  // Writes the remote settings under the app lock. The ngrok token is filled only in ngrok mode,
  // and publicUrl is the address a named tunnel reports (see the token test).
  void remote(const std::string& mode, const std::string& token = "") {
    std::lock_guard<std::mutex> g(t.app->mu);
    auto& r = t.app->db.settings.remote;
    r.enabled = true;
    r.mode = mode;
    r.token = token;
    r.ngrokToken = mode == "ngrok" ? token : "";
    r.ngrokDomain = "shop.ngrok.app";
    r.publicUrl = "https://pos.shop.vn";
  }
  // The test tool reads "<name>.script" beside its executable and follows it line by line: say
  // prints a line, long prints an overlong one, await waits for a file, and exit ends with that
  // status.
  void script(const std::string& name, const std::string& text) {
    fs::create_directories(dir);
    writeFile(dir / (name + ".script"), text);
  }
  std::string snap() { return tunnelSnapshot(*t.app); }
  // Polls for about ten seconds (1000 × 10 ms), then fails the test with the snapshot it last saw.
  void waitSnap(const std::string& part) {
    for (int i = 0; i < 1000 && snap().find(part) == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(snap().find(part), std::string::npos) << snap();
  }
  // Blocks until the runner has asked for at least n retry waits, or fails after 15 seconds.
  void waitWaits(size_t n) {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(15), [&] { return waits.size() >= n; })) << snap();
  }
  void pass() {
    std::lock_guard<std::mutex> l(mu);
    passes++;
    cv.notify_all();
  }
  // The file an "await" line in a script waits for. Writing it lets the tool go on to its exit.
  std::string cue() { return (dir / "cue").string(); }
};

TEST_F(TunnelTest, QuickTunnelComesOnlineAndIsStartedAgainAfterItsToolEnds) {
  // The overlong line comes first to show that a dropped line does not stop the runner from
  // finding the boxed address after it.
  script("cloudflared", "long 70000\nsay INF +-----+\nsay INF |  https://quick-test-42.trycloudflare.com  |\nawait " +
                            cue() + "\nexit 1\n");
  remote("quick");
  startTunnel(*t.app);
  waitSnap("\"status\":\"online\"");
  EXPECT_NE(snap().find("\"url\":\"https://quick-test-42.trycloudflare.com\""), std::string::npos);
  EXPECT_NE(t.logText().find("Truy cập từ xa: https://quick-test-42.trycloudflare.com"), std::string::npos);
  std::string seen = readFile(dir / "cloudflared.seen");
  // The tool records its arguments in "cloudflared.seen". A quick tunnel forwards to the loopback
  // address on remotePort.
  EXPECT_EQ(seen, "arg tunnel\narg --no-autoupdate\narg --url\narg http://127.0.0.1:45678\n");

  // Releases the tool, which then exits with status 1. A quick tunnel that stops is retried after
  // 20 seconds.
  writeFile(cue(), "");
  waitWaits(1);
  EXPECT_EQ(waits[0], 20);
  EXPECT_NE(snap().find("Mất kết nối (exit status 1), đang thử lại..."), std::string::npos) << snap();
  pass();  // the retry starts the tool again, which ends at once (its cue is there)
  waitWaits(2);
  EXPECT_EQ(dl.hits.load(), 2);  // a small tool is fetched again

  // Stopping while a retry is held: the released wait must neither start the tool nor fetch it, so
  // the hit count stays at 2.
  stopTunnel(*t.app);
  pass();  // a stopped tunnel starts nothing after its wait
  EXPECT_NE(snap().find("\"status\":\"off\""), std::string::npos);
  EXPECT_EQ(dl.hits.load(), 2);
}

TEST_F(TunnelTest, NamedTunnelGetsItsTokenOnlyThroughTheEnvironment) {
  // In token mode the quick-tunnel address is ignored. The "Registered tunnel connection" line is
  // what brings the status online, and the url shown is the settings' publicUrl.
  script("cloudflared", "say https://ignored-1.trycloudflare.com\nsay INF Registered tunnel connection connIndex=0\n");
  remote("token", "eyJhIjoiU0VDUkVUIn0");
  startTunnel(*t.app);
  waitSnap("\"status\":\"online\"");
  EXPECT_NE(snap().find("\"url\":\"https://pos.shop.vn\""), std::string::npos) << snap();
  std::string seen = readFile(dir / "cloudflared.seen");
  // The token reaches the tool only through TUNNEL_TOKEN. It appears neither in the arguments, nor
  // in the snapshot, nor in the log.
  EXPECT_EQ(seen, "arg tunnel\narg --no-autoupdate\narg run\nenv TUNNEL_TOKEN=eyJhIjoiU0VDUkVUIn0\n");
  EXPECT_EQ(snap().find("eyJhIjoiU0VDUkVUIn0"), std::string::npos);
  EXPECT_EQ(t.logText().find("eyJhIjoiU0VDUkVUIn0"), std::string::npos);
}

TEST_F(TunnelTest, AToolThatFailsItsCheckNeverRuns) {
  // A planted tool, large enough to be taken as present: it would leave its ".seen" if it ran.
  fs::create_directories(dir);
  // Adding 6 MiB makes the file count as already present, so it is hash-checked instead of
  // fetched. The failed check deletes it (no hits, no retry).
  writeFile(dir / "cloudflared", tool + std::string(6 << 20, '\0'));
  ::chmod((dir / "cloudflared").c_str(), 0755);
  script("cloudflared", "say https://planted-1.trycloudflare.com\n");
  remote("quick");
  startTunnel(*t.app);
  waitSnap("\"status\":\"error\"");
  EXPECT_NE(snap().find("Công cụ kết nối không đúng bản đã kiểm chứng nên không được chạy"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "cloudflared"));
  EXPECT_FALSE(fs::exists(dir / "cloudflared.seen"));
  EXPECT_EQ(dl.hits.load(), 0);
  EXPECT_TRUE(waits.empty());  // no retry

  // A download that does not match the pin is not kept either.
  dl.files["/cloudflared"] = tool + "x";
  startTunnel(*t.app);
  waitSnap("\"status\":\"error\"");
  EXPECT_NE(snap().find("không được chạy"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "cloudflared"));
  EXPECT_FALSE(fs::exists(dir / "cloudflared.tai"));
  EXPECT_FALSE(fs::exists(dir / "cloudflared.seen"));
}

TEST_F(TunnelTest, DownloadFailuresAndAMissingPinEndInErrorWithoutRetry) {
  remote("quick");
  // A 404 ends in an error status with no retry, and leaves no partial ".tai" file behind.
  t.app->build.cloudflared.url = dl.url("/nothing-here");
  startTunnel(*t.app);
  waitSnap("tải công cụ kết nối lỗi 404");
  EXPECT_FALSE(fs::exists(dir / "cloudflared.tai"));

  // With no pin set, nothing is fetched at all: the hit count stays where it was.
  t.app->build.cloudflared.sha256.clear();
  int before = dl.hits.load();
  startTunnel(*t.app);
  waitSnap("chưa gắn công cụ kết nối đã kiểm chứng");
  EXPECT_EQ(dl.hits.load(), before);
  EXPECT_TRUE(waits.empty());

  // Switched off: nothing runs and the status is off.
  {
    std::lock_guard<std::mutex> g(t.app->mu);
    t.app->db.settings.remote.enabled = false;
  }
  startTunnel(*t.app);
  // With remote access disabled, startTunnel settles the status to off. The snapshot's exact JSON
  // carries the port.
  EXPECT_EQ(snap(), "{\"status\":\"off\",\"url\":\"\",\"error\":\"\",\"progress\":0,\"port\":45678}\n");
}

TEST_F(TunnelTest, NgrokOnlineThenDomainConflictsWaitLongerFromTheFifth) {
  // The ngrok tool sits inside a folder of the zip under an upper-case name, and the run still
  // comes online.
  dl.files["/ngrok.zip"] = zipOf("ngrok-v3/NGROK", tool);
  script("ngrok", "say t=1 lvl=info msg=\"started tunnel\" obj=tunnels name=command_line addr=http://127.0.0.1:45678 url=https://shop.ngrok.app\nawait " + cue() + "\nexit 1\n");
  remote("ngrok", "2abcNGROKSECRET");
  startTunnel(*t.app);
  waitSnap("\"status\":\"online\"");
  EXPECT_NE(snap().find("\"url\":\"https://shop.ngrok.app\""), std::string::npos);
  // The ngrok authtoken is passed through NGROK_AUTHTOKEN, never as an argument.
  EXPECT_EQ(readFile(dir / "ngrok.seen"),
            "arg http\narg 127.0.0.1:45678\narg --url=https://shop.ngrok.app\narg --log=stdout\narg --log-format=logfmt\n"
            "env NGROK_AUTHTOKEN=2abcNGROKSECRET\n");
  writeFile(cue(), "");
  waitWaits(1);
  // An ngrok run that stops is retried after 30 seconds, longer than cloudflared's 20.
  EXPECT_EQ(waits[0], 30);
  EXPECT_NE(snap().find("ngrok dừng (exit status 1) – đang thử lại..."), std::string::npos) << snap();

  // Every start from now on meets the domain in use: the tool is killed at once.
  script("ngrok", "say t=2 lvl=eror msg=\"failed\" err=\"ERR_NGROK_334 endpoint is already online 2abcNGROKSECRET\"\n");
  // Each pass releases one retry, which meets the conflict and asks for the next wait. That makes
  // waits 2 through 6.
  for (int i = 0; i < 5; i++) {
    pass();
    waitWaits(static_cast<size_t>(i) + 2);
  }
  // The first four conflicts in a row wait 15 seconds each; the fifth waits 120.
  EXPECT_EQ(std::vector<int64_t>(waits.begin() + 1, waits.end()), (std::vector<int64_t>{15, 15, 15, 15, 120}));
  EXPECT_NE(snap().find("đang được một ngrok khác sử dụng (ERR_NGROK_334)"), std::string::npos) << snap();
  EXPECT_NE(snap().find("https://dashboard.ngrok.com \\u003e Endpoints"), std::string::npos);
  EXPECT_EQ(snap().find("NGROKSECRET"), std::string::npos);
}

TEST_F(TunnelTest, AStoppedServerLeavesNoTool) {
  script("cloudflared", "say https://leave-1.trycloudflare.com\n");
  remote("quick");
  startTunnel(*t.app);
  waitSnap("\"status\":\"online\"");
  int pid;
  {
    // current is shared with the runner thread, so it is read under the tunnel's own lock.
    std::lock_guard<std::mutex> g(t.app->tunnel->mu);
    pid = t.app->tunnel->current->pid();
  }
  ASSERT_EQ(::kill(pid, 0), 0);
  t.app->tunnel.reset();  // what a clean stop does
  // kill with signal 0 also succeeds on a zombie, so its failure shows the child was both killed
  // and waited for by the destructor.
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

TEST(ToolArchive, FindsTheToolInZipAndTgz) {
  std::string exe = "\x7f" "ELF tool bytes";
  std::string out, err;
  EXPECT_EQ(unpackTool(zipOf("dir/ngrok", exe), "ngrok", out, err), Unpack::Ok);
  EXPECT_EQ(out, exe);
  EXPECT_EQ(unpackTool(tgzOf("ngrok", exe), "ngrok", out, err), Unpack::Ok);
  EXPECT_EQ(out, exe);
  // An archive without the named tool is Missing. Bytes that are not an archive, or a gzip cut in
  // half, are Damaged.
  EXPECT_EQ(unpackTool(zipOf("readme.txt", exe), "ngrok", out, err), Unpack::Missing);
  EXPECT_EQ(unpackTool(tgzOf("other", exe), "ngrok", out, err), Unpack::Missing);
  EXPECT_EQ(unpackTool("<html>not found</html>", "ngrok", out, err), Unpack::Damaged);
  std::string cut = tgzOf("ngrok", exe);
  EXPECT_EQ(unpackTool(cut.substr(0, cut.size() / 2), "ngrok", out, err), Unpack::Damaged);
}

TEST(ToolLogs, AddressesAndErrorLines) {
  struct Q {
    std::string line, url;
  };
  // Only lower-case hosts under the given domain match, and the first match on the line wins, even
  // before a later one.
  for (const auto& c : std::vector<Q>{{"INF |  https://a-b-9.trycloudflare.com  |", "https://a-b-9.trycloudflare.com"},
                                      {"https://Upper.trycloudflare.com", ""},
                                      {"https://api.trycloudflare.com/x https://ok.trycloudflare.com", "https://api.trycloudflare.com"},
                                      {"https://x.example.com", ""},
                                      {"no address", ""}})
    EXPECT_EQ(quickTunnelURL(c.line, "trycloudflare.com"), c.url) << c.line;
  struct E {
    std::string line, text;
  };
  // A quoted err= value gives just its text. An eror or crit level, or ERR_NGROK_ followed by
  // digits, gives the whole line. ERR_NGROK_ with no digits, at info level, is no error.
  for (const auto& c : std::vector<E>{
           {"lvl=eror msg=\"x\" err=\"authentication failed\"", "authentication failed"},
           {"lvl=crit msg=\"x\" err=nil", "lvl=crit msg=\"x\" err=nil"},
           {"lvl=info msg=ERR_NGROK_108 x", "lvl=info msg=ERR_NGROK_108 x"},
           {"lvl=info msg=ERR_NGROK_ x", ""},
           {"lvl=info msg=\"started tunnel\"", ""}})
    EXPECT_EQ(ngrokErrorText(c.line), c.text) << c.line;
}

TEST(ChildProcess, ReadsLinesDropsOverlongOnesAndReportsTheEnd) {
  testkit::TempDir d;
  fs::path exe = d / "tool";
  fs::copy_file(testkit::fakeToolPath(), exe);
  // The 70000-byte line is longer than the 65536 limit given to readLines, so it is dropped while
  // the lines around it still arrive.
  writeFile(d / "tool.script", "say first\nlong 70000\nsay second\nexit 3\n");
  std::string err;
  auto c = startChild({{exe.string()}, {}, false, true}, err);
  ASSERT_TRUE(c) << err;
  std::vector<std::string> lines;
  // The last callback never asks to stop, so reading runs until the tool's output ends.
  readLines(c->output(), 65536, [&](const std::string& l) { lines.push_back(l); }, [] { return false; });
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(c->wait(), "exit status 3");
  // A missing executable makes startChild fail and fill err.
  EXPECT_FALSE(startChild({{(d / "missing").string()}}, err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace brovi
