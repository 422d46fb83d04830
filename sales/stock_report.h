// The stock summary of a period: per ingredient the opening stock, what came in, was sold,
// went out otherwise or was adjusted, and the closing stock, worked back from today's stock.
#pragma once

#include <vector>

#include "core/db.h"

namespace brovi {

struct App;
class Routes;

struct StockRow {
  int64_t id = 0;
  std::string name, unit;
  double open = 0, in = 0, sold = 0, out = 0, adjust = 0, close = 0;
  int64_t cost = 0, inVal = 0, soldVal = 0;
  static constexpr auto fields() {
    using R = StockRow;
    return std::tuple{F("id", &R::id),       F("name", &R::name),       F("unit", &R::unit),
                      F("open", &R::open),   F("in", &R::in),           F("sold", &R::sold),
                      F("out", &R::out),     F("adjust", &R::adjust),   F("close", &R::close),
                      F("cost", &R::cost),   F("inVal", &R::inVal),     F("soldVal", &R::soldVal)};
  }
};

// One row per ingredient, in list order, for the moves in [start, end). The caller holds the
// data lock. One pass over the moves, reading only their numbers and kind.
std::vector<StockRow> stockReport(const DB& db, const Time& start, const Time& end);

// The row "/api/stockreport" of the route table.
void stockReportHandlers(App& app, Routes& r);

}  // namespace brovi
