#include "core/bizday.h"

#include "core/app.h"
#include "core/http.h"

namespace brovi {

std::string bizDay(const App& app, const Time& t) { return localDate(t.addHours(-app.db.settings.dayCutoff)); }

Time bizDayStart(const App& app, int y, int m, int d) { return fromLocal(y, m, d).addHours(app.db.settings.dayCutoff); }

std::pair<Time, Time> parseRange(const App& app, const Request& req) {
  LocalParts today = localParts(app.now().addHours(-app.db.settings.dayCutoff));
  int fy = today.year, fm = today.month, fd = today.day;
  int y, m, d;
  if (parseDate(req.query("from"), y, m, d)) {
    fy = y;
    fm = m;
    fd = d;
  }
  int ty = fy, tm = fm, td = fd;
  if (parseDate(req.query("to"), y, m, d)) {
    ty = y;
    tm = m;
    td = d;
  }
  // The day after "to" as a calendar day (mktime rolls day 32 over), then the cut-off.
  return {bizDayStart(app, fy, fm, fd), bizDayStart(app, ty, tm, td + 1)};
}

}  // namespace brovi
