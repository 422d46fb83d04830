// What the table-service, moving and payment operations share: finding a table's open bill,
// the small kitchen tickets of one line, and reading a map of line ids to quantities. Everything
// here runs with the data lock held by the caller.
#pragma once

#include <map>
#include <string>

#include "core/db.h"
#include "core/money_text.h"

namespace brovi {

struct App;
struct User;

// The open order of the table; refuses with `sentence` when the table has none. The reference
// holds until the order list changes.
Order& orderOf(App& app, int64_t tableId, const char* sentence);
// A new, empty open order of the table.
Order newOrder(int64_t tableId, const Time& openedAt, const std::string& openedBy);
// The line with that id, or null.
OrderLine* lineOf(Order& o, int64_t id);
// Removes the table's open order, if it has one.
void dropOrder(App& app, int64_t tableId);
// The name of the table's area; empty for no table or an unknown area.
std::string areaNameOf(App& app, const Table* t);

// A kitchen ticket for one station with the table's names and the acting user: the start of the
// tickets a note change, a reduction or a move of items sends.
Ticket stationTicket(App& app, const std::string& station, const Table* t, const std::string& staff);

// A map of line ids (decimal text) to quantities, as `data` carries it. What cannot be read is
// left out and what was read before stays; null or absent data gives an empty map; a quantity
// that is not a finite number counts as none.
std::map<std::string, double> lineQtys(const RawJSON& data);

// Refuses a bill past what the shop's figures are made for: a line of more than a million of
// anything, or a bill of more than a thousand billion đồng (1e12) before or after discounts.
// Operations check the bill as it would be before they change the shop's data.
void checkBillBounds(App& app, const Order& o, const Time& now);


}  // namespace brovi

namespace brovi {

// The paper a bill or receipt asks for: "58", "80", "A4" or "A5"; anything else means the
// station's default ("").
std::string paperChoice(const std::string& paper);
// The label of a permission in refusals ("" when it has none).
std::string permLabel(const App& app, const std::string& perm);

}  // namespace brovi
