#include "core/branding.h"

#include "core/app.h"
#include "core/text.h"

namespace brovi {

// Marker followed by 240 dots; placed in a section of its own and kept by the linker.
extern "C" __attribute__((used, section(".brovi_brand"))) volatile const char brovi_brand_slot[254] =
    "@@BROEMSLOT@@"
    "................................................................................"
    "................................................................................"
    "................................................................................";

std::pair<std::string, std::string> parseBrandSlot(const std::string& bytes) {
  std::string s = bytes;
  while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\0' || s.back() == '\t' ||
                        s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  auto nl = s.find('\n');
  if (nl == std::string::npos) return {};
  std::string name = text::trim(s.substr(0, nl));
  std::string rest = s.substr(nl + 1);
  std::string phone = text::trim(rest.substr(0, rest.find('\n')));
  if (name.empty()) return {};
  return {name, phone};
}

void loadBranding(App& app) {
  if (!app.build.brandName.empty()) {
    app.supName = app.build.brandName;
    app.brandPhone = app.build.brandPhone;
    return;
  }
  // Read through the volatile object so the build-time dots are never folded in.
  std::string bytes;
  const size_t markerLen = std::char_traits<char>::length(kBrandMarker);
  for (size_t i = 0; i < kBrandBytes; i++) bytes.push_back(brovi_brand_slot[markerLen + i]);
  auto [name, phone] = parseBrandSlot(bytes);
  app.supName = name;
  app.brandPhone = phone;
}

}  // namespace brovi
