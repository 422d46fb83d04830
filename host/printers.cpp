// What every platform's printer layer shares: the USB printer's name, the listing and the
// choice of the kind of printer.
#include "host/printers.h"

#include <cctype>

#include "core/errors.h"

namespace brovi {

namespace {

// True only for exactly four hexadecimal digits in either case, so "4b8" (three digits) or "zz15"
// fails.
bool isHex4(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Takes its own copy and upper-cases it, casting each char to unsigned char first because passing
// a negative char to toupper is undefined.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string usbPrinterName(const std::string& vid, const std::string& pid) {
  // Both codes must pass, so an empty code (as firstLine returns for a missing file) drops both
  // from the name.
  if (!isHex4(vid) || !isHex4(pid)) return "Máy in USB";
  return "Máy in USB (VID " + upper(vid) + ", PID " + upper(pid) + ")";
}

PrinterList localPrinters(App& app) {
  PrinterList l;
  l.os = "linux";
  l.win = winPrinterNames(app);
  l.usb = usbPrinterList(app);
  l.com = comPortList(app);
  return l;
}

void localRawPrint(App& app, const std::string& kind, const std::string& target, int64_t baud,
                   const std::string& data) {
  // Each kind returns straight from its own printer function; any other kind, such as "lan", falls
  // through to the refusal with status 502.
  if (kind == "com") return comPrint(app, target, baud, data);
  if (kind == "usb") return usbDirectPrint(app, target, data);
  if (kind == "win") return winRawPrint(app, target, data);
  throw Refusal("kiểu máy in này không dùng được trên Windows (Bluetooth trên Windows: chọn \"Bluetooth / cổng COM\")",
                502);
}

}  // namespace brovi
