// Network printers: the raster framing, the delivery to a printer on loopback with its wait
// for the print, and the scan of a loopback network.
#include "host/lan_print.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/app.h"
#include "tests/peers/printer_peer.h"

namespace brovi {
namespace {

// Lower-case hex, two digits per byte, so a job's bytes compare as readable text.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += std::string{d[c >> 4], d[c & 15]};
  return out;
}

// The rows of each GS v 0 band of a job, in order.
std::vector<int> bands(const std::string& job, int bytesPerRow) {
  std::vector<int> out;
  size_t at = 2;
  while (at + 8 <= job.size() && job.compare(at, 4, std::string("\x1dv0\0", 4)) == 0) {
    EXPECT_EQ(static_cast<unsigned char>(job[at + 4]) | static_cast<unsigned char>(job[at + 5]) << 8, bytesPerRow);
    int rows = static_cast<unsigned char>(job[at + 6]) | static_cast<unsigned char>(job[at + 7]) << 8;
    out.push_back(rows);
    at += 8 + static_cast<size_t>(rows) * bytesPerRow;
  }
  EXPECT_EQ(hex(job.substr(at)), "1b64041d564200");
  return out;
}

// Row counts on both sides of a band's 200-row limit, including none.
TEST(EscposRaster, BandsOfAtMostTwoHundredRows) {
  struct Case {
    int rows;
    std::vector<int> want;
  } cases[] = {{0, {}}, {1, {1}}, {200, {200}}, {201, {200, 1}}, {450, {200, 200, 50}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    std::string bits(static_cast<size_t>(c.rows) * 73, '\x5a');
    std::string job = escposRaster(73, c.rows, bits);
    EXPECT_EQ(hex(job.substr(0, 2)), "1b40");
    EXPECT_EQ(bands(job, 73), c.want);
    // Two bytes of ESC @, eight per band header, the picture, and seven of tail: 201 rows of 73
    // bytes give 2 + 16 + 14673 + 7.
    EXPECT_EQ(job.size(), 2 + c.want.size() * 8 + bits.size() + 7);
  }
  // With no rows the job is only ESC @ and the tail.
  EXPECT_EQ(hex(escposRaster(1, 0, "")), "1b401b64041d564200");
}

// 57600 bytes starting with ESC @ are 800 rows, so 1000 ms; the same size without it counts 200
// rows, so 250 ms; 1440002 bytes are 20000 rows, exactly the 25000 ms cap; ESC @ alone is 0 rows.
TEST(PrintWait, OneAndAQuarterMillisecondsPerRowUpToTwentyFiveSeconds) {
  std::string esc = "\x1b@";
  EXPECT_EQ(printWaitMs(esc + std::string(800 * 72 - 2, 'x')), 1000);
  EXPECT_EQ(printWaitMs(std::string(800 * 72, 'x')), 250);  // label commands print faster
  EXPECT_EQ(printWaitMs(esc + std::string(25 * 800 * 72, 'x')), 25000);
  EXPECT_EQ(printWaitMs(esc), 0);
}

// Each sleep moves `now` forward, and nothing else does, so lanSend sees no time pass while
// sending and sleeps the whole estimate.
struct FakeClock {
  int64_t now = 1000;
  std::vector<int64_t> slept;
  void into(App& app) {
    app.printing.monoMs = [this] { return now; };
    app.printing.sleepMs = [this](int64_t ms) {
      slept.push_back(ms);
      now += ms;
    };
  }
};

// An ESC/POS job of 800 rows gets the status request appended and a sleep of 1000 ms.
TEST(LanSend, TheJobWithItsStatusRequestThenTheWaitForThePrint) {
  testkit::PrinterPeer peer;
  App app;
  FakeClock clock;
  clock.into(app);
  std::string job = "\x1b@" + std::string(800 * 72 - 2, '\x01');
  EXPECT_EQ(lanSend(app, "127.0.0.1", peer.port(), job), "");
  auto jobs = peer.waitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], job + "\x1dr\x01");
  EXPECT_EQ(clock.slept, std::vector<int64_t>{1000});

  // Two bytes of initialising get no status request; label commands go unchanged.
  EXPECT_EQ(lanSend(app, "127.0.0.1", peer.port(), "\x1b@"), "");
  peer.waitJobs(2);  // jobs are recorded as their connections end
  EXPECT_EQ(lanSend(app, "::ffff:127.0.0.1", peer.port(), "SIZE 40 mm,30 mm\r\n"), "");
  jobs = peer.waitJobs(3);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1], "\x1b@");
  EXPECT_EQ(jobs[2], "SIZE 40 mm,30 mm\r\n");
}

// The peer is destroyed before the send, so its port is closed and the connect is refused.
TEST(LanSend, APrinterThatIsNotThereIsTheNetworksOwnError) {
  App app;
  int port;
  {
    testkit::PrinterPeer gone;
    port = gone.port();
  }
  std::string err = lanSend(app, "127.0.0.1", port, "\x1b@abc");
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
}

TEST(PrivIPv4, TheThreePrivateRangesAlsoWrittenIPv4Mapped) {
  for (const char* ip : {"10.0.0.1", "172.16.0.1", "172.31.255.255", "192.168.1.9", "::ffff:192.168.1.9"})
    EXPECT_TRUE(privIPv4(ip)) << ip;
  // Loopback, link-local, IPv6, empty and partial addresses are not private.
  for (const char* ip : {"172.32.0.1", "8.8.8.8", "127.0.0.1", "169.254.1.1", "fe80::1", "", "192.168.1"})
    EXPECT_FALSE(privIPv4(ip)) << ip;
}

// Loopback, IPv6 and public addresses are dropped; two addresses on 192.168.1 give one network;
// the outbound address comes last.
TEST(LocalNets, PrivateNetworksOnceInTheOrderMet) {
  App app;
  app.listInterfaces = [] {
    return std::vector<NetIf>{{"lo", true, true, {"127.0.0.1", "::1"}},
                              {"eth0", true, false, {"192.168.1.20", "fe80::1", "192.168.1.21"}},
                              {"wlan0", true, false, {"10.0.5.7", "203.0.113.4"}}};
  };
  app.outboundIP = [] { return std::string("172.16.3.3"); };
  LocalNets n = localNets(app);
  EXPECT_EQ(n.nets, (std::vector<std::string>{"192.168.1", "10.0.5", "172.16.3"}));
  EXPECT_EQ(n.own, (std::set<std::string>{"192.168.1.20", "192.168.1.21", "10.0.5.7", "172.16.3.3"}));
}

TEST(ScanLanPrinters, ALoopbackNetworkSortedByAddress) {
  // Three peers sharing one port on loopback; the one at .9 is still found because no interfaces
  // are listed as this machine's own.
  testkit::PrinterPeer a("127.0.0.10"), b("127.0.0.7", a.port()), own("127.0.0.9", a.port());
  App app;
  app.printing.scanPort = a.port();
  app.listInterfaces = [] { return std::vector<NetIf>{}; };
  app.outboundIP = [] { return std::string(); };
  ScanResult r = scanLanPrinters(app, " 127.0.0. ");
  EXPECT_EQ(static_cast<const std::vector<std::string>&>(r.nets), std::vector<std::string>{"127.0.0"});
  std::vector<std::string> ips;
  for (const auto& p : r.found) {
    ips.push_back(p.ip);
    EXPECT_EQ(p.port, a.port());
  }
  EXPECT_EQ(ips, (std::vector<std::string>{"127.0.0.7", "127.0.0.9", "127.0.0.10"}));
  EXPECT_EQ(app.printing.scanned.size(), 3u);

  // A text that is no network, or a public one, scans this machine's own networks: none here.
  for (const char* net : {"abc", "8.8.8", "192.168", "127.0.0.1"}) {
    ScanResult none = scanLanPrinters(app, net);
    EXPECT_TRUE(none.nets.empty()) << net;
    EXPECT_TRUE(none.found.empty()) << net;
  }
  // An empty result encodes its lists as empty arrays.
  EXPECT_EQ(json::encodeReply(ScanResult{}), "{\"nets\":[],\"found\":[]}\n");
}

// Six local networks are cut to four, and both of this machine's addresses are left out: 4 x 254 -
// 2 addresses.
TEST(ScanPlan, FourNetworksAtMostAndNeverThisMachine) {
  LocalNets local;
  for (int i = 1; i <= 6; i++) local.nets.push_back("192.168." + std::to_string(i));
  local.own = {"192.168.1.20", "192.168.2.1"};
  ScanPlan p = scanPlan(local, "");
  EXPECT_EQ(p.nets, (std::vector<std::string>{"192.168.1", "192.168.2", "192.168.3", "192.168.4"}));
  ASSERT_EQ(p.addrs.size(), 4u * 254 - 2);
  EXPECT_EQ(p.addrs.front(), "192.168.1.1");
  EXPECT_EQ(std::count(p.addrs.begin(), p.addrs.end(), "192.168.1.20"), 0);
  EXPECT_EQ(std::count(p.addrs.begin(), p.addrs.end(), "192.168.2.1"), 0);
  EXPECT_EQ(p.addrs.back(), "192.168.4.254");
  // A given private network replaces the machine's own; its own address is still skipped.
  p = scanPlan(local, "192.168.1.");
  EXPECT_EQ(p.nets, std::vector<std::string>{"192.168.1"});
  EXPECT_EQ(p.addrs.size(), 253u);
}

}  // namespace
}  // namespace brovi
