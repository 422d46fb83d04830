// Printers on the shop network: the ESC/POS raster framing of a 1-bit picture, the delivery
// of bytes to a printer's TCP port with the wait for it to print them, and the scan of the
// shop's networks for printers.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace brovi {

struct App;

struct LanPrinter {
  std::string ip;
  int64_t port = 9100;
  static constexpr auto fields() { return std::tuple{F("ip", &LanPrinter::ip), F("port", &LanPrinter::port)}; }
};

struct ScanResult {
  List<std::string> nets = List<std::string>::none();
  List<LanPrinter> found = List<LanPrinter>::none();
  static constexpr auto fields() { return std::tuple{F("nets", &ScanResult::nets), F("found", &ScanResult::found)}; }
};

// The raster job of a picture of `rows` rows of `bytesPerRow` bytes (`bits` holds exactly
// that many rows): initialise, GS v 0 bands of at most 200 rows, feed four lines, cut.
std::string escposRaster(int bytesPerRow, int rows, const std::string& bits);
// Frames the picture and sends it; "" or the error of the delivery.
std::string escposPrint(App& app, const std::string& ip, int port, int bytesPerRow, int rows,
                        const std::string& bits);

// Sends `data` to host:port and returns once the printer has had the time to print it: ""
// or the network's own text of the failure. Takes no lock.
std::string lanSend(App& app, const std::string& host, int port, const std::string& data);
// The print-time estimate of `data` in milliseconds (at most 25 seconds).
int64_t printWaitMs(const std::string& data);

// True for an IPv4 address (also written IPv4-mapped) in 10/8, 172.16/12 or 192.168/16.
bool privIPv4(const std::string& ip);

struct LocalNets {
  std::vector<std::string> nets;  // "192.168.1", in the order first met
  std::set<std::string> own;
};
LocalNets localNets(App& app);

// The networks a scan covers and the addresses it probes, in order.
struct ScanPlan {
  std::vector<std::string> nets, addrs;
};
ScanPlan scanPlan(const LocalNets& local, const std::string& net);

// Probes port `scanPort` of hosts 1-254 of the given /24 network (a private or loopback one),
// else of this machine's own private networks (at most four); never this machine's own
// addresses. At most 200 probes at a time, 700 ms each. Remembers what it found.
ScanResult scanLanPrinters(App& app, const std::string& net);

}  // namespace brovi
