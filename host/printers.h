// This machine's own printers: print-server queues, USB printers and serial ports (Bluetooth
// printers paired as a serial link among them). The browser draws and encodes every ticket;
// this layer lists the printers and hands a finished byte stream to one of them, unchanged.
#pragma once

#include <string>

#include "core/json.h"

namespace brovi {

struct App;

struct UsbPrinter {
  std::string path;  // what opening reaches the printer by
  std::string name;  // "Máy in USB", with the vendor and product codes when known
  static constexpr auto fields() { return std::tuple{F("path", &UsbPrinter::path), F("name", &UsbPrinter::name)}; }
};

struct ComPort {
  std::string port;  // the port's own name ("ttyUSB0")
  std::string name;  // what a person recognises it by
  static constexpr auto fields() { return std::tuple{F("port", &ComPort::port), F("name", &ComPort::name)}; }
};

// The reply of the printer listing: lists are written as [] when empty.
struct PrinterList {
  std::string os;
  List<std::string> win = List<std::string>::none();
  List<UsbPrinter> usb = List<UsbPrinter>::none();
  List<ComPort> com = List<ComPort>::none();
  static constexpr auto fields() {
    return std::tuple{F("os", &PrinterList::os), F("win", &PrinterList::win), F("usb", &PrinterList::usb),
                      F("com", &PrinterList::com)};
  }
};

// "Máy in USB" with " (VID 0FE6, PID 811E)" when both codes are four hexadecimal digits.
std::string usbPrinterName(const std::string& vid, const std::string& pid);

PrinterList localPrinters(App& app);
List<std::string> winPrinterNames(App& app);
List<UsbPrinter> usbPrinterList(App& app);
List<ComPort> comPortList(App& app);

// Prints `data` (never empty) on a printer of this machine and returns once every byte
// reached it (a print-server job: once the server reports it completed); anything else throws
// `Refusal` with the sentence and status 502. Only printers of this machine's own listing are
// opened, never another file or terminal. The caller holds `printMu`.
void localRawPrint(App& app, const std::string& kind, const std::string& target, int64_t baud,
                   const std::string& data);
void winRawPrint(App& app, const std::string& name, const std::string& data);
void usbDirectPrint(App& app, const std::string& path, const std::string& data);
void comPrint(App& app, const std::string& port, int64_t baud, const std::string& data);

// Writes all of `data` to a descriptor opened non-blocking, in pieces of at most 16 KiB,
// waiting for the device by poll; throws `Refusal` (502) on a failed write or when the device
// stops taking data for the time limit. The descriptor is never closed under a write.
void writeWithTimeout(int fd, const std::string& data, int limitMs);

}  // namespace brovi
