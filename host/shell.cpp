// The parts of the app windows and shortcuts that are the same on every system: the device
// parameters of a window address and the quoting of a desktop entry.
#include "host/shell.h"

#include "core/text.h"
#include "host/discovery.h"

namespace brovi {

std::string devID(std::string_view deviceName) {
  std::string low = text::lower(deviceName);
  if (low.empty()) return "pc-may";
  std::string out = "pc-";
  size_t i = 0;
  while (i < low.size()) {
    char32_t c = text::nextChar(low, i);
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(ok ? static_cast<char>(c) : '-');
  }
  return out;
}

std::string devID() { return devID(hostName()); }

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string withDevice(const std::string& url) {
  std::string name = hostName();
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "thietbi=" + devID(name) +
         "&tbn=" + queryEscape(name);
}

std::string windowURL(const std::string& url) {
  for (const char* keep : {"/setup.html", "/khach.html", "thietbi="})
    if (url.find(keep) != std::string::npos) return url;
  return withDevice(url);
}

std::string execArg(std::string_view arg) {
  // Characters that make the Desktop Entry rules ask for a quoted argument.
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');  // a lone "%" would start a field code
  }
  if (quote) out.push_back('"');
  return out;
}

std::string entryString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == ' ' && i == 0) out += "\\s";  // a leading blank would be taken as layout
    else out.push_back(c);
  }
  return out;
}

}  // namespace brovi
