// Repairs of what a shop file gives that the other repair steps do not cover: counters that
// must stay ahead of the records, numbers the arithmetic cannot take, and a device list that
// must not grow without end. They run with the other repairs after every load.
#pragma once

#include <cstddef>

namespace brovi {

struct DB;

// The business-day cut-off back within 0..12 hours (0 otherwise, as the settings save keeps
// it), and the invoice sequence within what an invoice number can show.
void boundStoredNumbers(DB& db);
// Raises the id counter above every id the file holds, so new records never take the id of
// an area, a table or anything else.
void raiseNextId(DB& db);

// The registry keeps at most this many devices.
inline constexpr size_t kMaxDevices = 300;
// Drops devices beyond the bound: first the least recently seen of those the shop never set
// up, then of those that only carry a name; devices that print bills, have a printer of their
// own or served as the till of a recent cashier shift are kept whatever the count.
void boundDevices(DB& db);

}  // namespace brovi
