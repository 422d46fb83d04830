/*
 * Builds a per-ingredient stock report for the window [start, end) from the move list and the
 * current stock, and serves it as JSON to users who can view stock. Each move's numbers are summed
 * into one Sums per ingredient: moves at or after end go into after, moves inside the window are
 * sorted by type, and earlier moves are left out. The closing stock is the current stock minus
 * after, and the opening stock undoes the window's moves from it.
 */
#include "sales/stock_report.h"

#include <unordered_map>

#include "core/app.h"
#include "core/bizday.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/users.h"

namespace brovi {

namespace {

// Per-ingredient totals: sold and out take the quantity with its sign flipped, while in and adjust
// keep it.
struct Sums {
  double after = 0, in = 0, sold = 0, out = 0, adjust = 0;
  int64_t inVal = 0, soldVal = 0;
};

// What the report needs of a move: read from the move's kept text without its names and notes,
// so no move stays decoded.
struct MoveNums {
  int64_t ingId = 0;
  std::string type;
  double qty = 0;
  int64_t price = 0;
  static constexpr auto fields() {
    return std::tuple{F("ingId", &MoveNums::ingId), F("type", &MoveNums::type), F("qty", &MoveNums::qty),
                      F("price", &MoveNums::price)};
  }
};

MoveNums numsOf(const Lazy<StockMove>& m) {
  MoveNums n;
  const TextSpan& kept = m.keptText();
  if (kept.valid() && !m.isRead()) {
    json::decode(kept.view(), n);  // read once already, so it decodes
    return n;
  }
  const StockMove& v = *m;
  return {v.ingId, v.type, v.qty, v.price};
}

void addMove(Sums& s, const MoveNums& k) {
  if (k.type == "ban") {
    s.sold -= k.qty;
    s.soldVal = satAdd(s.soldVal, round(-k.qty * static_cast<double>(k.price)));
  } else if (k.type == "nhap") {
    s.in += k.qty;
    s.inVal = satAdd(s.inVal, round(k.qty * static_cast<double>(k.price)));
  } else if (k.type == "hoan") {
    s.in += k.qty;
  } else if (k.type == "xuat") {
    s.out -= k.qty;
  } else {
    s.adjust += k.qty;
  }
}

void handleStockReport(App& app, Request& req, Response& res) {
  // The app mutex is held while the permission is checked and the database is read.
  std::lock_guard<std::mutex> g(app.mu);
  if (!can(app, currentUser(app, req), "stock.view")) return fail(res, 403, "Bạn không có quyền xem kho");
  auto [from, to] = parseRange(app, req);
  writeJSON(res, 200, List<StockRow>(stockReport(app.db, from, to)));
}

}  // namespace

std::vector<StockRow> stockReport(const DB& db, const Time& start, const Time& end) {
  const auto& ings = db.ingredients;
  std::vector<Sums> sums(ings.size());
  std::unordered_map<int64_t, size_t> at;  // ingredient id -> its first place in the list
  // Walking backwards lets earlier places overwrite later ones, so each id maps to its first
  // place.
  for (size_t i = ings.size(); i-- > 0;) at[ings[i].id] = i;
  for (const auto& m : db.stockMoves) {
    const Time& t = m.key().time;
    MoveNums k = numsOf(m);
    auto it = at.find(k.ingId);
    if (it == at.end()) continue;
    Sums& s = sums[it->second];
    if (!(t < end)) s.after += k.qty;
    else if (!(t < start)) addMove(s, k);
  }
  // An ingredient listed twice under one id sees the same moves in both rows.
  std::vector<StockRow> rows;
  rows.reserve(ings.size());
  for (size_t i = 0; i < ings.size(); i++) {
    const Ingredient& g = ings[i];
    const Sums& s = sums[at[g.id]];
    StockRow r;
    r.id = g.id;
    r.name = g.name;
    r.unit = g.unit;
    r.in = s.in;
    r.sold = s.sold;
    r.out = s.out;
    r.adjust = s.adjust;
    r.close = g.stock - s.after;
    // For example, stock 10 and after 2 give close 8; with in 5, sold 3, out 1 and adjust 0.5,
    // open is 8 - 5 + 3 + 1 - 0.5 = 6.5.
    r.open = r.close - s.in + s.sold + s.out - s.adjust;
    r.cost = g.cost;
    r.inVal = s.inVal;
    r.soldVal = s.soldVal;
    rows.push_back(std::move(r));
  }
  return rows;
}

void stockReportHandlers(App& app, Routes& r) {
  r.add("/api/stockreport", [&app](Request& q, Response& a) { handleStockReport(app, q, a); });
}

}  // namespace brovi
