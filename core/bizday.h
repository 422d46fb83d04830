// The business day: it begins `dayCutoff` hours after local midnight. Functions here read the
// settings and expect the data lock held.
#pragma once

#include <string>
#include <utility>

#include "core/time.h"

namespace brovi {

struct App;
class Request;

// The business date of a point in time: the point minus the cut-off hours, as YYYY-MM-DD.
std::string bizDay(const App& app, const Time& t);
// Local midnight of a date plus the cut-off hours (the hours counted as elapsed time).
Time bizDayStart(const App& app, int y, int m, int d);
// [start, end) of the business days named by the query values "from" and "to"; a missing or
// unreadable "from" is today's business date, a missing "to" the "from" date.
std::pair<Time, Time> parseRange(const App& app, const Request& req);

}  // namespace brovi
