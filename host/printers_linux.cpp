// This machine's printers on Linux: print-server (CUPS) queues for "win", usblp devices
// (/dev/usb/lpN) for "usb", serial ports (USB adapters, modems, Bluetooth links and the
// hardware ports) for "com". Devices are read under the app's device root, so a test lays
// out its own "dev" and "sys".
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <tuple>

#include "core/app.h"
#include "core/errors.h"
#include "core/text.h"
#include "host/printers.h"

namespace brovi {

namespace fs = std::filesystem;

namespace {

// The title given to every print-server job and its one document.
constexpr const char* kJobName = "Phan mem ban hang FNB";
// Shared by a device write that stalls past its limit and a print-server job that does not
// complete in time.
constexpr const char* kNoAnswer = "máy in không phản hồi (hết giấy, chưa bật hoặc đang bận)";
// Caps each write() and each request-data chunk: 40000 bytes go as 16384 + 16384 + 7232.
constexpr size_t kPiece = 16384;
// The USB listing stops after this many printers.
constexpr size_t kMaxUsb = 32;

// relative_path drops the leading "/", so "/dev/usb/lp0" becomes devRoot/"dev/usb/lp0"; appending
// the absolute path itself would replace the root instead.
fs::path under(const App& app, const std::string& abs) {
  return fs::path(app.printing.devRoot) / fs::path(abs).relative_path();
}

// A missing or unreadable file leaves s empty, so callers see "" rather than an error.
std::string firstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return text::trim(s);
}

// Device names in /dev (under the root) made of one of `kinds` and a number: kinds in name
// order, each in number order.
std::vector<std::string> devices(const App& app, const std::string& dir, std::initializer_list<const char*> kinds) {
  // Tuples of (kind, number, name) sort by kind text first and then numerically, so ttyS2 comes
  // before ttyS10.
  std::vector<std::tuple<std::string, int, std::string>> found;
  // With an error_code, a missing directory yields no entries instead of throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(under(app, dir), ec)) {
    std::string n = e.path().filename().string();
    for (std::string k : kinds) {
      // rfind(k, 0) == 0 is a prefix test; "ttyUSBx" leaves "x" and "tty0" matches no kind, so
      // both are skipped.
      std::string num = n.rfind(k, 0) == 0 ? n.substr(k.size()) : "";
      // At most six digits keeps std::stoi within int range.
      if (num.empty() || num.size() > 6 || !std::all_of(num.begin(), num.end(), ::isdigit)) continue;
      found.emplace_back(k, std::stoi(num), n);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

std::string sysError(int err) { return std::strerror(err); }

// --- the print server ---

struct HttpClose {
  // Deleter for Http, so the connection is closed on every return or throw.
  void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

Http cupsConnect(const App& app) {
  // An empty configured server falls back to the library's default server.
  std::string server = app.printing.cupsServer.empty() ? cupsServer() : app.printing.cupsServer;
  // Blocking connection with a 5000 ms timeout; on failure Http holds null, which callers test.
  return Http(httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000,
                           nullptr));
}

std::vector<std::string> queueNames(http_t* http) {
  std::vector<std::string> out;
  cups_dest_t* dests = nullptr;
  // The library allocates the array; the names are copied out before cupsFreeDests releases it.
  int n = cupsGetDests2(http, &dests);
  for (int i = 0; i < n; i++)
    if (!dests[i].instance) out.emplace_back(dests[i].name);
  cupsFreeDests(n, dests);
  return out;
}

// Asks only for job-state; a failed request or a missing attribute reports pending, so the caller
// keeps polling until its deadline.
ipp_jstate_t jobState(http_t* http, int job) {
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  const char* want = "job-state";
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &want);
  ipp_t* resp = cupsDoRequest(http, req, "/");
  ipp_jstate_t st = IPP_JSTATE_PENDING;
  if (resp) {
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-state", IPP_TAG_ENUM))
      st = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
    ippDelete(resp);
  }
  return st;
}

// --- serial line settings ---

speed_t speedOf(int64_t baud) {
  // Rates missing from the table map to B0, which comPrint takes as "leave the port's settings".
  static const std::pair<int64_t, speed_t> table[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
      {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
      {921600, B921600}};
  for (auto [b, s] : table)
    if (b == baud) return s;
  return B0;
}

}  // namespace

// The device is closed once the write has ended, whatever its outcome.
static void writeAndClose(int fd, const std::string& data, int limitMs) {
  // The destructor closes fd even when writeWithTimeout throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  writeWithTimeout(fd, data, limitMs);
}

void writeWithTimeout(int fd, const std::string& data, int limitMs) {
  // One deadline covers the whole transfer, not each piece, so time spent writing earlier pieces
  // counts too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  size_t done = 0;
  while (done < data.size()) {
    // A short write advances done by n, and the rest is sent on the next pass.
    ssize_t n = ::write(fd, data.data() + done, std::min(kPiece, data.size() - done));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a full device (EAGAIN/EWOULDBLOCK) or a zero return reaches the wait below; any other
    // error refuses at once.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      throw Refusal("lỗi gửi dữ liệu tới máy in: " + sysError(errno), 502);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw Refusal(kNoAnswer, 502);
    pollfd p{fd, POLLOUT, 0};
    // Waits at most the time left; r == 0 means the device took nothing before the deadline.
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r == 0) throw Refusal(kNoAnswer, 502);
    // An EINTR from poll loops back to try the write again.
    if (r < 0 && errno != EINTR) throw Refusal("lỗi gửi dữ liệu tới máy in: " + sysError(errno), 502);
    // Error or hang-up without writability is a failure; if POLLOUT is also set, the next write
    // reports the real error.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
      throw Refusal("lỗi gửi dữ liệu tới máy in: " + sysError(EIO), 502);
  }
}

List<std::string> winPrinterNames(App& app) {
  List<std::string> out = List<std::string>::none();
  Http http = cupsConnect(app);
  // When no server answers, the list stays empty and is written as [].
  if (!http) return out;
  for (auto& n : queueNames(http.get())) out.push_back(n);
  return out;
}

void winRawPrint(App& app, const std::string& name, const std::string& data) {
  if (name.empty()) throw Refusal("chưa chọn máy in Windows", 502);
  Http http = cupsConnect(app);
  // errno may be zero after a failed connect, so ECONNREFUSED stands in to give the message a
  // cause.
  if (!http) throw Refusal("không mở được máy in \"" + name + "\": " + sysError(errno ? errno : ECONNREFUSED), 502);
  auto names = queueNames(http.get());
  // Only a queue the server currently lists can be printed to.
  if (std::find(names.begin(), names.end(), name) == names.end())
    throw Refusal("không mở được máy in \"" + name + "\": " + sysError(ENOENT), 502);
  // A value of zero or below means no job was created, so there is nothing to cancel yet.
  int job = cupsCreateJob(http.get(), name.c_str(), kJobName, 0, nullptr);
  if (job <= 0) throw Refusal("máy in không nhận lệnh RAW: " + std::string(cupsLastErrorString()), 502);
  // Used on every failure after the job exists, so a partly sent job does not stay queued on the
  // server.
  auto cancel = [&] { cupsCancelJob2(http.get(), name.c_str(), job, 0); };
  if (cupsStartDocument(http.get(), name.c_str(), job, kJobName, CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    std::string err = cupsLastErrorString();
    cancel();
    throw Refusal("máy in không nhận lệnh RAW: " + err, 502);
  }
  bool wrote = true;
  // Stops at the first chunk the server does not accept.
  for (size_t at = 0; at < data.size() && wrote; at += kPiece)
    wrote = cupsWriteRequestData(http.get(), data.data() + at, std::min(kPiece, data.size() - at)) == HTTP_STATUS_CONTINUE;
  // The document is finished even after a failed write; any status above ok-conflicting then
  // counts as failure.
  ipp_status_t fin = cupsFinishDocument(http.get(), name.c_str());
  if (!wrote || fin > IPP_STATUS_OK_CONFLICTING) {
    std::string err = cupsLastErrorString();
    cancel();
    throw Refusal("lỗi gửi dữ liệu tới máy in: " + err, 502);
  }
  // A job counts once the server has handed every byte to the printer; one the server
  // stopped, held or could not finish in time is cancelled there, so it never prints later
  // on its own while the ticket is printed again from the queue.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(app.printing.cupsLimitMs);
  // Polls every 50 ms until completed, a stopping state, or cupsLimitMs runs out.
  for (;;) {
    ipp_jstate_t st = jobState(http.get(), job);
    if (st == IPP_JSTATE_COMPLETED) return;
    if (st == IPP_JSTATE_ABORTED || st == IPP_JSTATE_CANCELED || st == IPP_JSTATE_HELD ||
        st == IPP_JSTATE_STOPPED || std::chrono::steady_clock::now() >= deadline) {
      cancel();
      throw Refusal(kNoAnswer, 502);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

List<UsbPrinter> usbPrinterList(App& app) {
  List<UsbPrinter> out = List<UsbPrinter>::none();
  for (const auto& n : devices(app, "/dev/usb", {"lp"})) {
    if (out.size() >= kMaxUsb) break;
    // "device" links to the USB interface folder, and ".." reaches the USB device above it, which
    // carries idVendor and idProduct.
    fs::path sys = under(app, "/sys/class/usbmisc/" + n + "/device/..");
    std::string vid = firstLine(sys / "idVendor"), pid = firstLine(sys / "idProduct");
    // The path is stored without the device root, so it matches what a caller sends back as the
    // target.
    out.push_back({"/dev/usb/" + n, usbPrinterName(vid, pid)});
  }
  return out;
}

void usbDirectPrint(App& app, const std::string& path, const std::string& data) {
  // Lists again at print time, so only a currently listed printer can be opened; the target must
  // equal a listed path exactly.
  auto list = usbPrinterList(app);
  if (list.empty()) throw Refusal("không thấy máy in USB nào đang cắm vào máy này", 502);
  // An empty target picks the first listed printer (lowest number); any other target starts unset
  // and must match below.
  std::string use = path.empty() ? list.front().path : "";
  for (const auto& p : list)
    if (p.path == path) use = p.path;
  if (use.empty()) throw Refusal("không thấy máy in USB nào đang cắm vào máy này", 502);
  // Non-blocking, so a full device returns EAGAIN and writeWithTimeout waits by poll; O_NOCTTY
  // keeps a terminal device from becoming the controlling terminal.
  int fd = ::open(under(app, use).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Refusal("không mở được máy in USB (rút ra cắm lại thử): " + sysError(errno), 502);
  writeAndClose(fd, data, app.printing.usbLimitMs);
}

List<ComPort> comPortList(App& app) {
  List<ComPort> out = List<ComPort>::none();
  // Sorted by kind text, this lists rfcomm, then ttyACM, ttyS and ttyUSB.
  for (const auto& n : devices(app, "/dev", {"ttyUSB", "ttyACM", "rfcomm", "ttyS"})) {
    fs::path cls = under(app, "/sys/class/tty/" + n);
    std::string name = n;
    if (n.rfind("ttyS", 0) == 0) {
      // The kernel lists placeholder ports with no hardware as type 0.
      std::string type = firstLine(cls / "type");
      if (type.empty() || type == "0") continue;
    } else if (n.rfind("rfcomm", 0) == 0) {
      name = "Bluetooth (" + n + ")";
    } else {
      // The product name is looked for one level above the linked device, then two levels up for
      // devices nested one step deeper.
      std::string product = firstLine(cls / "device/../product");
      if (product.empty()) product = firstLine(cls / "device/../../product");
      if (!product.empty()) name = product + " (" + n + ")";
    }
    out.push_back({n, name});
  }
  return out;
}

void comPrint(App& app, const std::string& port, int64_t baud, const std::string& data) {
  // Trimmed, so " ttyUSB0 " matches; the comparison is exact and case-sensitive, so "ttyusb0" is
  // refused.
  std::string name = text::trim(port);
  bool listed = false;
  // The target must equal a listed port name, so only listed device names are ever opened under
  // /dev.
  for (const auto& p : comPortList(app)) listed = listed || p.port == name;
  if (!listed) throw Refusal("cổng COM không hợp lệ (vd COM5)", 502);
  int fd = ::open(under(app, "/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw Refusal("không mở được " + name +
                      " (máy in Bluetooth chưa bật / chưa ghép đôi, hoặc chọn nhầm cổng Incoming): " + sysError(errno),
                  502);
  termios t{};
  // A baud of zero or below uses 9600.
  speed_t sp = speedOf(baud <= 0 ? 9600 : baud);
  // An unknown rate keeps the port's current settings, as a refused line setting does.
  if (sp != B0 && tcgetattr(fd, &t) == 0) {
    // Raw mode with 8 data bits, no parity, one stop bit and no hardware flow control; CLOCAL
    // ignores the modem lines.
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    tcsetattr(fd, TCSANOW, &t);
  }
  writeAndClose(fd, data, app.printing.comLimitMs);
}

}  // namespace brovi
