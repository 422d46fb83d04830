// This machine's printers: what the listing finds in a device folder laid out as the kernel
// does, and what a print writes to a serial port or a USB printer (both played by
// pseudo-terminals linked into the folder).
#include "host/printers.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/app.h"
#include "core/errors.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

namespace fs = std::filesystem;
using testkit::writeFile;

// A pseudo-terminal whose far end stands in for the printer.
struct Pty {
  // Both ends stay open for the fixture's lifetime, so writes to the device do not fail with a
  // hang-up.
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    termios raw{};
    // Raw mode, so bytes pass unchanged with no newline or control-character handling.
    cfmakeraw(&raw);
    char name[128];
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    path = name;
    // Non-blocking, so read() returns as soon as nothing is pending instead of waiting.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Collects whatever has arrived and stops at the first empty or failed read.
  std::string read() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads the rate from the far side, whose settings comPrint changed through the symlink.
  speed_t speed() {
    termios t{};
    tcgetattr(slave, &t);
    return cfgetospeed(&t);
  }
};

struct Devices : ::testing::Test {
  testkit::TempDir dir;
  App app;
  Pty serial, usb;
  void SetUp() override {
    // Every device and sysfs path the code opens resolves inside the temporary folder.
    app.printing.devRoot = dir.path().string();
    // A socket path nothing listens on, so no print server answers and the "win" list is empty.
    app.printing.cupsServer = (dir / "no-print-server.sock").string();
    fs::create_directories(dir / "dev/usb");
    // Symlinks, so opening dev/ttyUSB0 or dev/usb/lp0 reaches a pseudo-terminal.
    fs::create_symlink(serial.path, dir / "dev/ttyUSB0");
    fs::create_symlink(usb.path, dir / "dev/usb/lp0");
    // Plain files are enough for listing, since devices() checks names only; lp1 has no sysfs
    // entry.
    writeFile(dir / "dev/usb/lp1", "");  // a second printer, without its codes
    writeFile(dir / "dev/ttyS0", "");
    writeFile(dir / "dev/ttyS1", "");
    writeFile(dir / "dev/rfcomm0", "");
    // ttyUSBx and tty0 are names the listing must skip.
    writeFile(dir / "dev/ttyUSBx", "");
    writeFile(dir / "dev/tty0", "");
    // USB printer lp0: the interface links to its device, which carries the codes.
    fs::create_directories(dir / "sys/devices/usb1/1-1/1-1:1.0");
    writeFile(dir / "sys/devices/usb1/1-1/idVendor", "0fe6\n");
    writeFile(dir / "sys/devices/usb1/1-1/idProduct", "811e\n");
    fs::create_directories(dir / "sys/class/usbmisc/lp0");
    // The link points at the interface folder, so "device/.." reaches 1-1 and its codes.
    fs::create_symlink(dir / "sys/devices/usb1/1-1/1-1:1.0", dir / "sys/class/usbmisc/lp0/device");
    // Serial ports: a USB adapter with its product name, one hardware port, one placeholder.
    fs::create_directories(dir / "sys/devices/usb1/1-2/1-2:1.0/ttyUSB0");
    writeFile(dir / "sys/devices/usb1/1-2/product", "USB Serial\n");
    fs::create_directories(dir / "sys/class/tty/ttyUSB0");
    fs::create_symlink(dir / "sys/devices/usb1/1-2/1-2:1.0/ttyUSB0", dir / "sys/class/tty/ttyUSB0/device");
    fs::create_directories(dir / "sys/class/tty/ttyS0");
    writeFile(dir / "sys/class/tty/ttyS0/type", "4\n");
    fs::create_directories(dir / "sys/class/tty/ttyS1");
    // Type 0 marks ttyS1 as a placeholder, which the listing drops.
    writeFile(dir / "sys/class/tty/ttyS1/type", "0\n");
  }
  // Returns the Refusal text after checking status 502, or "" when nothing is thrown, so a print
  // that goes through fails the comparison.
  std::string refusal(const std::string& kind, const std::string& target, const std::string& data = "x") {
    try {
      localRawPrint(app, kind, target, 0, data);
    } catch (const Refusal& e) {
      EXPECT_EQ(e.status, 502);
      return e.what();
    }
    return "";
  }
};

std::string someBytes(size_t n) {
  // A fixed seed gives the same bytes every run, including NUL and control bytes, so any
  // translation of bytes would show.
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(Devices, TheListingNamesWhatIsPluggedIn) {
  PrinterList l = localPrinters(app);
  EXPECT_EQ(l.os, "linux");
  EXPECT_TRUE(l.win.empty());  // no print server answers
  ASSERT_EQ(l.usb.size(), 2u);
  EXPECT_EQ(l.usb[0].path, "/dev/usb/lp0");
  EXPECT_EQ(l.usb[0].name, "Máy in USB (VID 0FE6, PID 811E)");
  EXPECT_EQ(l.usb[1].path, "/dev/usb/lp1");
  EXPECT_EQ(l.usb[1].name, "Máy in USB");
  std::vector<std::string> ports, names;
  for (const auto& c : l.com) ports.push_back(c.port), names.push_back(c.name);
  // ttyS1 (placeholder), ttyUSBx and tty0 are left out; the order follows the kind text.
  EXPECT_EQ(ports, (std::vector<std::string>{"rfcomm0", "ttyS0", "ttyUSB0"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Bluetooth (rfcomm0)", "ttyS0", "USB Serial (ttyUSB0)"}));
  // Empty lists are written as [].
  EXPECT_EQ(json::encodeReply(PrinterList{"linux"}), "{\"os\":\"linux\",\"win\":[],\"usb\":[],\"com\":[]}\n");
}

TEST_F(Devices, ASerialPrintArrivesByteForByteAtItsRate) {
  std::string data = someBytes(3000);
  // The padded port name is trimmed before matching.
  localRawPrint(app, "com", " ttyUSB0 ", 19200, data);
  EXPECT_EQ(serial.read(), data);
  EXPECT_EQ(serial.speed(), B19200);
  // A baud of 0 falls back to 9600.
  localRawPrint(app, "com", "ttyUSB0", 0, "\x1b@");
  EXPECT_EQ(serial.read(), "\x1b@");
  EXPECT_EQ(serial.speed(), B9600);
}

TEST_F(Devices, AUsbPrintGoesToTheNamedOrTheFirstPrinter) {
  std::string data = someBytes(5000);
  // An empty target prints to lp0, the first listed printer.
  localRawPrint(app, "usb", "", 0, data);
  EXPECT_EQ(usb.read(), data);
  localRawPrint(app, "usb", "/dev/usb/lp0", 0, "abc");
  EXPECT_EQ(usb.read(), "abc");
}

TEST_F(Devices, OnlyThePrintersOfTheListingAreOpened) {
  const std::string badPort = "cổng COM không hợp lệ (vd COM5)";
  const std::string noUsb = "không thấy máy in USB nào đang cắm vào máy này";
  struct Case {
    std::string kind, target, want;
  } cases[] = {
      {"com", "COM5", badPort},
      {"com", "ttyusb0", badPort},
      {"com", "tty0", badPort},
      {"com", "ttyS1", badPort},  // no hardware behind it
      {"com", "../ttyUSB0", badPort},
      {"usb", "/etc/passwd", noUsb},
      {"usb", "/dev/usb/../ttyUSB0", noUsb},
      {"usb", (dir / "dev/usb/lp0").string(), noUsb},
      {"lan", "192.168.1.50",
       "kiểu máy in này không dùng được trên Windows (Bluetooth trên Windows: chọn \"Bluetooth / cổng COM\")"},
      {"win", "", "chưa chọn máy in Windows"},
  };
  // Every case must be refused before anything is written, so both far ends are still empty
  // afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.target);
    EXPECT_EQ(refusal(c.kind, c.target), c.want);
  }
  EXPECT_EQ(serial.read(), "");
  EXPECT_EQ(usb.read(), "");
}

TEST_F(Devices, APrinterThatStopsTakingDataIsGivenUpAtTheLimit) {
  // 1 MiB exceeds the terminal's buffer, so the write stalls until the 300 ms limit.
  app.printing.usbLimitMs = 300;
  // Nobody reads the far end, so the terminal's buffer fills and the write waits.
  EXPECT_EQ(refusal("usb", "/dev/usb/lp0", someBytes(1 << 20)),
            "máy in không phản hồi (hết giấy, chưa bật hoặc đang bận)");
}

TEST(UsbPrinterName, CodesOnlyWhenBothAreFourHexDigits) {
  EXPECT_EQ(usbPrinterName("04b8", "0e15"), "Máy in USB (VID 04B8, PID 0E15)");
  // Three digits are enough to drop both codes from the name.
  EXPECT_EQ(usbPrinterName("4b8", "0e15"), "Máy in USB");
  EXPECT_EQ(usbPrinterName("04b8", "zz15"), "Máy in USB");
  EXPECT_EQ(usbPrinterName("", ""), "Máy in USB");
}

}  // namespace
}  // namespace brovi
