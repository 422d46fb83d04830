/*
 * Delivers print jobs to network printers over raw TCP and finds such printers on the shop's
 * networks. escposRaster frames a 1-bit picture; lanSend connects through connectTCP, writes
 * through sendAll, may wait for a status answer, then sleeps for what remains of printWaitMs, so
 * it returns about when the paper is out. scanPlan turns localNets' private /24s, or one asked-for
 * network, into addresses, and scanLanPrinters probes them on threads and stores hits in
 * app.printing.scanned under scanMu. Print waits use monoNow and sleepFor, which tests can
 * replace; socket deadlines use realNow, so a fake clock never stalls them.
 */
#include "host/lan_print.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/app.h"
#include "core/http.h"
#include "core/text.h"

namespace brovi {

namespace {

// Rows per GS v 0 band; a taller picture is split, so 450 rows go out as 200, 200 and 50.
constexpr int kBand = 200;
// Limits in milliseconds for a job's connect and for one scan probe, the number of probes in
// flight at once, and the number of /24 networks one scan covers.
constexpr int kConnectMs = 4000;
constexpr int kProbeMs = 700;
constexpr int kMaxProbes = 200;
constexpr size_t kMaxNets = 4;

// Little-endian, low byte first: 300 is written as 0x2C then 0x01.
void put16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// The printing clock hook, when set, replaces the steady clock.
int64_t monoNow(const App& app) {
  if (app.printing.monoMs) return app.printing.monoMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleepFor(const App& app, int64_t ms) {
  // Zero or less means the job already took as long as its estimate, so there is nothing left to
  // wait.
  if (ms <= 0) return;
  if (app.printing.sleepMs) return app.printing.sleepMs(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t realNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string netError(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// A connected socket, or -1 with the error in `err`; the attempt is given `limitMs`.
int connectTCP(const std::string& host, int port, int limitMs, std::string& err) {
  addrinfo hints{};
  // AF_UNSPEC lets the lookup return both IPv4 and IPv6 addresses, tried in order; AI_NUMERICSERV
  // because the port is passed as digits.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string svc = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), svc.c_str(), &hints, &res); rc != 0) {
    err = "lookup " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  // Preset so that a lookup whose every socket() fails still reports an error.
  err = "connect: " + std::string(std::strerror(ECONNREFUSED));
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    // Non-blocking, so connect can be bounded by poll; close-on-exec keeps the socket out of
    // launched processes.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, limitMs);
      // A poll of 0 is the limit running out: this address is dropped and the next one tried.
      if (rc == 0) {
        err = "dial tcp: i/o timeout";
        ::close(fd);
        fd = -1;
        continue;
      }
      int soErr = 0;
      socklen_t len = sizeof soErr;
      // Once poll reports the socket writable, SO_ERROR holds the connect's real outcome; it is
      // copied into errno for the error text below.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
      rc = soErr == 0 ? 0 : -1;
      errno = soErr;
    }
    if (rc != 0) {
      err = netError("connect", errno);
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  return fd;
}

// Sends every byte before the deadline (a monotonic time in milliseconds); "" or the error.
std::string sendAll(int fd, const std::string& data, int64_t deadline) {
  // EINTR retries at once; EAGAIN, or a send of 0, waits for writability up to the remaining time;
  // any other error ends the write.
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return netError("write", errno);
    int64_t left = deadline - realNow();
    if (left <= 0) return "write: i/o timeout";
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) == 0) return "write: i/o timeout";
  }
  return "";
}

bool startsESC(const std::string& d) { return d.size() >= 2 && d[0] == '\x1b' && d[1] == '@'; }

// Only a connect accepted within kProbeMs counts as a printer; nothing is sent.
bool probe(const std::string& ip, int port) {
  std::string err;
  int fd = connectTCP(ip, port, kProbeMs, err);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

uint32_t ipValue(const std::string& ip) {
  in_addr a{};
  inet_pton(AF_INET, ip.c_str(), &a);
  return ntohl(a.s_addr);
}

}  // namespace

// `bits` must hold at least rows times bytesPerRow bytes. Each band header is GS v 0 with mode 0,
// then width in bytes and rows, both 16-bit little-endian. The job starts with ESC @ and ends with
// a four-line feed and a cut.
std::string escposRaster(int bytesPerRow, int rows, const std::string& bits) {
  std::string out = "\x1b@";
  for (int top = 0; top < rows; top += kBand) {
    int n = std::min(kBand, rows - top);
    out += std::string("\x1dv0\0", 4);
    put16(out, bytesPerRow);
    put16(out, n);
    out.append(bits, static_cast<size_t>(top) * bytesPerRow, static_cast<size_t>(n) * bytesPerRow);
  }
  out += "\x1b" "d\x04";
  out += std::string("\x1dVB\0", 4);
  return out;
}

std::string escposPrint(App& app, const std::string& ip, int port, int bytesPerRow, int rows,
                        const std::string& bits) {
  return lanSend(app, ip, port, escposRaster(bytesPerRow, rows, bits));
}

// Counts 72 bytes as one row and 1.25 ms per row: 57600 bytes starting with ESC @ are 800 rows, so
// 1000 ms. Other jobs, such as label commands, count a quarter of the rows, so 250 ms. The result
// is capped at 25 s.
int64_t printWaitMs(const std::string& data) {
  int64_t rows = static_cast<int64_t>(data.size() / 72);
  if (!startsESC(data)) rows /= 4;
  return std::min<int64_t>(rows * 5 / 4, 25000);
}

std::string lanSend(App& app, const std::string& host, int port, const std::string& data) {
  std::string err;
  int fd = connectTCP(host, port, kConnectMs, err);
  if (fd < 0) return err;
  int64_t start = monoNow(app);
  // 30 s plus one second per 2000 bytes, on the real clock.
  int64_t writeDeadline = realNow() + 30000 + static_cast<int64_t>(data.size() / 2000) * 1000;
  // Only ESC/POS jobs longer than the bare two-byte ESC @ get the status request appended.
  bool askStatus = data.size() > 2 && startsESC(data);
  err = sendAll(fd, askStatus ? data + "\x1dr\x01" : data, writeDeadline);
  if (!err.empty()) {
    ::close(fd);
    return err;
  }
  int64_t wait = printWaitMs(data);
  if (askStatus) {
    // The answer only shows the printer has read the job; what it says does not matter.
    pollfd p{fd, POLLIN, 0};
    // Waits up to three times the estimate plus 3 s; the reply is read and dropped, and no reply
    // is no error.
    if (poll(&p, 1, static_cast<int>(3 * wait + 3000)) > 0) {
      char buf[8];
      (void)!::recv(fd, buf, sizeof buf, 0);
    }
  }
  // The estimate runs from before the connection's first write, so time spent sending counts
  // toward it.
  sleepFor(app, wait - (monoNow(app) - start));
  ::close(fd);
  return "";
}

bool privIPv4(const std::string& ip) {
  // An IPv4-mapped IPv6 address is checked by its IPv4 part.
  if (ip.rfind("::ffff:", 0) == 0) return isPrivateIPv4(ip.substr(7));
  return isPrivateIPv4(ip);
}

LocalNets localNets(App& app) {
  LocalNets out;
  // Keeps private IPv4 addresses only, as plain IPv4: each joins `own`, and its first three parts
  // join `nets` once, in the order first met.
  auto take = [&](const std::string& ip) {
    if (!privIPv4(ip)) return;
    std::string v4 = ip.rfind("::ffff:", 0) == 0 ? ip.substr(7) : ip;
    out.own.insert(v4);
    std::string net = v4.substr(0, v4.rfind('.'));
    if (std::find(out.nets.begin(), out.nets.end(), net) == out.nets.end()) out.nets.push_back(net);
  };
  if (app.listInterfaces)
    for (const auto& nif : app.listInterfaces())
      for (const auto& a : nif.addrs) take(a);
  // The outbound address comes after every interface address.
  if (app.outboundIP) take(app.outboundIP());
  return out;
}

ScanPlan scanPlan(const LocalNets& local, const std::string& net) {
  ScanPlan p;
  p.nets = local.nets;
  // Surrounding spaces and one trailing dot are dropped, so " 127.0.0. " becomes 127.0.0.
  std::string given = text::trim(net);
  if (!given.empty() && given.back() == '.') given.pop_back();
  // A network asked for is scanned only when it is one of the shop's kinds: a private /24,
  // or loopback (this machine's own test printers).
  if (!given.empty() && std::count(given.begin(), given.end(), '.') == 2 &&
      (privIPv4(given + ".1") || isLoopbackIP(given + ".1")))
    p.nets = {given};
  // Four networks at most, so a plan probes at most 4 x 254 = 1016 addresses, less this machine's
  // own.
  if (p.nets.size() > kMaxNets) p.nets.resize(kMaxNets);
  for (const auto& n : p.nets)
    for (int h = 1; h <= 254; h++) {
      std::string ip = n + "." + std::to_string(h);
      if (!local.own.count(ip)) p.addrs.push_back(ip);
    }
  return p;
}

ScanResult scanLanPrinters(App& app, const std::string& net) {
  ScanPlan plan = scanPlan(localNets(app), net);
  const int port = app.printing.scanPort;

  std::mutex m;
  std::condition_variable cv;
  // Shared by every probe thread and guarded by m: the number in flight and the addresses that
  // answered.
  int running = 0;
  std::vector<std::string> found;
  std::vector<std::thread> probes;
  for (const auto& ip : plan.addrs) {
    {
      std::unique_lock<std::mutex> lk(m);
      // Blocks until fewer than kMaxProbes are in flight.
      cv.wait(lk, [&] { return running < kMaxProbes; });
      running++;
      lk.unlock();
      // Threads capture these locals by reference, so all of them are joined below before the
      // function returns.
      probes.emplace_back([&, ip] {
        bool ok = probe(ip, port);
        std::lock_guard<std::mutex> g(m);
        if (ok) found.push_back(ip);
        running--;
        cv.notify_all();
      });
    }
  }
  for (auto& t : probes) t.join();
  // Threads finish in any order; sorting gives a stable, numeric order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return ipValue(a) < ipValue(b); });
  ScanResult r;
  for (const auto& n : plan.nets) r.nets.push_back(n);
  std::vector<std::string> seen;
  for (const auto& ip : found) {
    r.found.push_back({ip, port});
    seen.push_back(ip + ":" + std::to_string(port));
  }
  {
    // The remembered list is replaced whole, as ip:port entries, under its own lock.
    std::lock_guard<std::mutex> g(app.printing.scanMu);
    app.printing.scanned = std::move(seen);
  }
  return r;
}

}  // namespace brovi
