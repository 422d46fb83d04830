// LAN discovery on loopback: a server's responder at a port of the test's own, and a scan
// whose only target is 127.0.0.1 (no test broadcasts on the machine's networks).
#include "host/discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/app.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

using testkit::TestApp;

struct Discovery : ::testing::Test {
  TestApp server{"time"};
  int udp = testkit::freePort();
  void SetUp() override {
    server.loadServer();
    {
      std::lock_guard<std::mutex> g(server.app->mu);
      server.app->db.settings.shopName = "Karaoke <b>Hoa</b>";
    }
    server.app->port = 18978;
    server.app->discoveryPort = udp;
    server.app->discoveryBind = "127.0.0.1";
    server.app->svc.startDiscovery(*server.app);
  }
  // A scanning app of the given edition aimed at loopback.
  std::unique_ptr<TestApp> scanner(const std::string& edition) {
    auto s = std::make_unique<TestApp>(edition);
    s->app->discoveryPort = udp;
    s->app->scanTargets = {"127.0.0.1"};
    return s;
  }
};

TEST_F(Discovery, AScanFindsTheServerOfItsOwnEditionOnly) {
  auto c = scanner("time");
  auto found = discoverServers(*c->app);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const Found& f = (*found)[0];
  EXPECT_EQ(f.url, "http://127.0.0.1:18978");
  EXPECT_EQ(f.shop, "Karaoke <b>Hoa</b>");
  EXPECT_EQ(f.version, "4.4.1");
  EXPECT_EQ(f.host, hostName());

  auto other = scanner("");  // the restaurant edition probes with its own text
  auto none = discoverServers(*other->app);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A socket of its own that sends one datagram to the responder.
int sendRaw(int port, const std::string& payload) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

TEST_F(Discovery, AnythingButTheExactProbeGetsNoAnswer) {
  const std::string probe = "BROVI-KARAOKE-BIDA-TIM-MAY-CHU";
  std::vector<int> bad = {sendRaw(udp, probe + "\n"), sendRaw(udp, "BROVI-FNB-TIM-MAY-CHU"),
                          sendRaw(udp, probe + std::string(300, ' '))};
  // The responder reads one datagram after the other: once the good probe is answered, the
  // ones sent before it were read and left unanswered.
  int good = sendRaw(udp, probe);
  pollfd p{good, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[1024];
  ssize_t n = recv(good, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
            "{\"app\":\"brovi-karaoke-bida\",\"host\":\"" + hostName() +
                "\",\"port\":18978,\"shop\":\"Karaoke \\u003cb\\u003eHoa\\u003c/b\\u003e\",\"version\":\"4.4.1\"}");
  for (int fd : bad) {
    EXPECT_LT(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 0);
    close(fd);
  }
  close(good);
}

TEST(DiscoveryTargets, BroadcastAddressesOfNetworks) {
  EXPECT_EQ(broadcastOf("192.168.1.23", "255.255.255.0"), "192.168.1.255");
  EXPECT_EQ(broadcastOf("10.1.2.3", "255.0.0.0"), "10.255.255.255");
  EXPECT_EQ(broadcastOf("172.16.5.4", "255.255.240.0"), "172.16.15.255");
  EXPECT_EQ(broadcastOf("nope", "255.0.0.0"), "");
  TestApp t("time");
  t.app->scanTargets = {"127.0.0.1"};
  EXPECT_EQ(scanTargets(*t.app), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace brovi
