// The customer display's row of the route table: what each till's second screen shows (the
// till's open table, or a thank-you after a payment), the pictures, and the stock report.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/time.h"

namespace brovi {

struct App;
class Routes;

// The thank-you a till sends after a payment, as the guest sees it: nothing else of what the
// till sent is kept or shown.
struct DisplayThanks {
  std::string no;  // invoice number
  int64_t total = 0, received = 0, change = 0;
  std::string method;  // the payment's method text
};

// One till's display: the table it has open and the thank-you shown until `until`.
struct DisplayState {
  int64_t tableId = 0;
  bool hasThanks = false;
  DisplayThanks thanks;
  Time until;
  uint64_t touched = 0;  // order of the last set, for dropping the longest idle till when full
};

// The tills' displays by cleaned device id; guarded by the data lock.
struct DisplayStates {
  static constexpr size_t kMaxTills = 256;
  std::map<std::string, DisplayState> tills;
  uint64_t sets = 0;
};

// The thank-you is shown this long after the set that carried it.
constexpr int64_t kThanksSeconds = 12;

// Decodes the body of "/api/display/set" leniently: members that cannot be read stay empty
// (0, no thank-you), so a till's odd payload never stops its table from showing.
struct DisplaySet {
  std::string d;
  int64_t tableId = 0;
  bool hasThanks = false;
  DisplayThanks thanks;
};
DisplaySet readDisplaySet(const std::string& body);

// Records a set for the till `id` (already cleaned, not empty) at `now`. The caller holds the
// data lock.
void applyDisplaySet(App& app, const std::string& id, const DisplaySet& in, const Time& now);

// The display state object of the till `id` at `now` as compact JSON. The caller holds the data
// lock.
std::string displayStateJSON(App& app, const std::string& id, const Time& now);

// Registers the row's routes in table order; the stock report closes the row.
void displayHandlers(App& app, Routes& r);

}  // namespace brovi
