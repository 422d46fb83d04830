// Rate tables of rooms and tables: the sample rates and menu of a karaoke or billiards shop,
// and the time-billing repairs applied on every load.
#pragma once

#include <string>

#include "core/db.h"

namespace brovi {

struct App;

// The two sample rates of a business model: billiards for "bida", else karaoke rooms.
List<TimeRate> sampleRates(const std::string& model);
// Replaces the menu with the karaoke sample menu.
void seedKaraokeMenu(DB& db);
// Time-edition repairs (time settings defaults, older per-area prices, rate day columns).
void normalizeTime(const App& app, DB& db);

}  // namespace brovi
