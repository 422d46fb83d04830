// The branding slot: a block in the program file that a reseller's tool patches after the
// build with the supplier's name and phone.
#pragma once

#include <string>
#include <utility>

namespace brovi {

struct App;

inline constexpr const char* kBrandMarker = "@@BROEMSLOT@@";
inline constexpr size_t kBrandBytes = 240;

// Name and phone from the 240 bytes after the marker; both empty when unpatched or unclear.
std::pair<std::string, std::string> parseBrandSlot(const std::string& bytes);
// Sets the app's supplier contact: the build-time name when given, else the slot.
void loadBranding(App& app);

}  // namespace brovi
