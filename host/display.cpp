#include "host/display.h"

#include <cmath>
#include <mutex>

#include "core/app.h"
#include "core/http.h"
#include "core/money_text.h"
#include "core/state.h"
#include "core/text.h"
#include "core/users.h"
#include "host/media_routes.h"
#include "sales/money.h"
#include "sales/room_lines.h"
#include "sales/stock_report.h"

namespace brovi {

namespace {

constexpr size_t kMaxSetBody = 64u << 10;
// Amounts a till may put on the guest's screen: whole đồng within the money bounds.
constexpr double kMaxMoney = 1e12;

// The set's members as they came, each read on its own.
struct SetBody {
  RawJSON d, tableId, thanks;
  static constexpr auto fields() {
    return std::tuple{F("d", &SetBody::d), F("tableId", &SetBody::tableId), F("thanks", &SetBody::thanks)};
  }
};
struct ThanksBody {
  RawJSON no, total, received, change, method;
  static constexpr auto fields() {
    return std::tuple{F("no", &ThanksBody::no), F("total", &ThanksBody::total), F("received", &ThanksBody::received),
                      F("change", &ThanksBody::change), F("method", &ThanksBody::method)};
  }
};

// One value read on its own, inside an object (the reader takes objects at the top).
template <class T>
struct Wrapped {
  T v{};
  static constexpr auto fields() { return std::tuple{F("v", &Wrapped::v)}; }
};

template <class T>
bool readRaw(const RawJSON& raw, T& out) {
  if (raw.empty()) return false;
  Wrapped<T> w;
  try {
    json::decode("{\"v\":" + raw.text + "}", w);
  } catch (const std::exception&) {
    return false;
  }
  out = std::move(w.v);
  return true;
}

std::string textOf(const RawJSON& raw) {
  std::string s;
  if (readRaw(raw, s)) return text::cutBytes(s, 200);
  double n = 0;  // an invoice number sent as a number
  if (readRaw(raw, n) && std::isfinite(n) && std::fabs(n) < kMaxMoney) return qtyText(n);
  return "";
}

int64_t moneyOf(const RawJSON& raw) {
  double n = 0;
  if (!readRaw(raw, n) || !std::isfinite(n) || std::fabs(n) > kMaxMoney) return 0;
  return round(n);
}

struct DisplayLine {
  std::string name;
  double qty = 0;
  int64_t price = 0, amount = 0;
  std::string note;
  bool timed = false;
  static constexpr auto fields() {
    return std::tuple{F("name", &DisplayLine::name),     F("qty", &DisplayLine::qty),   F("price", &DisplayLine::price),
                      F("amount", &DisplayLine::amount), F("note", &DisplayLine::note), O("timed", &DisplayLine::timed)};
  }
};

struct VatShown {
  double rate = 0;
  int64_t amount = 0;
  static constexpr auto fields() { return std::tuple{F("rate", &VatShown::rate), F("amount", &VatShown::amount)}; }
};

DisplayLine lineShown(App& app, const OrderLine& l, const std::string& lang, const Time& now) {
  DisplayLine out;
  out.name = l.name;
  if (const MenuItem* it = app.db.findItem(l.itemId)) {
    auto n = it->names.find(lang);
    if (n != it->names.end() && !n->second.empty()) out.name = n->second;
  }
  if (l.timed) {
    TimedCalc c = calcTimed(app, l, now);
    out.qty = c.hours;
    out.price = c.price;
    out.amount = c.amount;
    out.note = c.info;
    out.timed = true;
  } else {
    out.qty = l.qty;
    out.price = l.price;
    out.amount = round(static_cast<double>(l.price) * l.qty);
    out.note = l.note;
  }
  return out;
}

DisplayStates& statesOf(App& app) {
  if (!app.displays) app.displays = std::make_shared<DisplayStates>();
  return *app.displays;
}

void handleSet(App& app, Request& req, Response& res) {
  auto body = req.body(kMaxSetBody);
  DisplaySet in = body ? readDisplaySet(*body) : DisplaySet{};
  std::lock_guard<std::mutex> g(app.mu);
  if (!currentUser(app, req)) return fail(res, 401, "Chưa đăng nhập");
  Obj ok;
  ok.set("ok", true);
  // A till reached through remote access is not at the counter: its guest screen stays as it is.
  if (req.remote()) return writeObj(res, 200, ok);
  std::string id = cleanID(in.d);
  if (id.empty()) return fail(res, 400, "Thiếu mã máy");
  applyDisplaySet(app, id, in, app.now());
  writeObj(res, 200, ok);
}

void handleState(App& app, Request& req, Response& res) {
  // The guest's screen stands in the shop; through remote access there is none to serve.
  if (req.remote()) return fail(res, 403, "Chức năng này chỉ dùng tại quán");
  std::string id = cleanID(req.query("d"));
  std::lock_guard<std::mutex> g(app.mu);
  writeJSONText(res, 200, displayStateJSON(app, id, app.now()) + "\n");
}

}  // namespace

DisplaySet readDisplaySet(const std::string& body) {
  DisplaySet out;
  SetBody in;
  try {
    json::decodeBody(body, in);
  } catch (const std::exception&) {
    return out;
  }
  readRaw(in.d, out.d);
  if (!readRaw(in.tableId, out.tableId)) out.tableId = 0;
  ThanksBody t;
  if (readRaw(in.thanks, t)) {
    out.hasThanks = true;
    out.thanks.no = textOf(t.no);
    out.thanks.total = moneyOf(t.total);
    out.thanks.received = moneyOf(t.received);
    out.thanks.change = moneyOf(t.change);
    out.thanks.method = textOf(t.method);
  }
  return out;
}

void applyDisplaySet(App& app, const std::string& id, const DisplaySet& in, const Time& now) {
  DisplayStates& all = statesOf(app);
  auto it = all.tills.find(id);
  if (it == all.tills.end()) {
    // Made-up device ids must not grow the table without end: the longest idle till goes.
    if (all.tills.size() >= DisplayStates::kMaxTills) {
      auto oldest = all.tills.begin();
      for (auto i = all.tills.begin(); i != all.tills.end(); ++i)
        if (i->second.touched < oldest->second.touched) oldest = i;
      all.tills.erase(oldest);
    }
    it = all.tills.emplace(id, DisplayState{}).first;
  }
  DisplayState& st = it->second;
  st.touched = ++all.sets;
  st.tableId = in.tableId;
  if (in.hasThanks) {
    st.hasThanks = true;
    st.thanks = in.thanks;
    st.until = now.addSeconds(kThanksSeconds);
  }
}

std::string displayStateJSON(App& app, const std::string& id, const Time& now) {
  const Settings& s = app.db.settings;
  Obj o;
  auto mode = [&](const char* m) {
    o.set("mode", std::string(m));
    o.set("shop", s.shopName).set("address", s.address).set("phone", s.phone).set("welcome", s.displayWelcome);
    o.set("images", s.displayImages).set("interval", s.displayInterval).set("bank", s.bankInfo);
    o.set("vatPct", s.vatPercent).set("bankBin", s.bankBin).set("bankAcc", s.bankAcc).set("bankOwner", s.bankOwner);
    o.set("langs", s.billLangs);
  };
  const DisplayState* st = nullptr;
  if (app.displays) {
    auto it = app.displays->tills.find(id);
    if (it != app.displays->tills.end()) st = &it->second;
  }
  if (st && st->hasThanks && now < st->until) {
    mode("thanks");
    Obj t;
    t.set("no", st->thanks.no).set("total", st->thanks.total).set("received", st->thanks.received);
    t.set("change", st->thanks.change).set("method", st->thanks.method);
    o.set("thanks", RawJSON{t.done()});
    return o.done();
  }
  const Order* order = st && st->tableId ? app.db.findOrder(st->tableId).first : nullptr;
  if (!order || order->lines.empty()) {
    mode("idle");
    return o.done();
  }
  mode("order");
  const std::string lang = s.billLangs.empty() ? "vi" : s.billLangs.front();
  const Table* table = app.db.findTable(order->tableId);
  o.set("table", table ? table->name : std::string());
  std::vector<DisplayLine> lines;
  for (const auto& l : order->lines) lines.push_back(lineShown(app, l, lang, now));
  o.set("lines", lines);
  Totals t = orderTotals(app, *order, now);
  o.set("sub", t.subtotal).set("disc", t.discount).set("service", t.service).set("vat", t.vat).set("total", t.total);
  std::vector<VatShown> vat;
  for (const auto& v : t.vatLines) vat.push_back({v.rate, v.amount});
  o.set("vatLines", vat);
  // The bill's transfer code, when the payment screen reserved one, so a transfer from the
  // guest's screen is matched to the bill like one from the payment screen.
  if (!order->payCode.empty()) o.set("code", order->payCode);
  return o.done();
}

void displayHandlers(App& app, Routes& r) {
  statesOf(app);
  r.add("/api/display/set", [&app](Request& q, Response& a) { handleSet(app, q, a); });
  r.add("/api/display/state", [&app](Request& q, Response& a) { handleState(app, q, a); });
  // The picture routes come next, then the stock report, which belongs to the sales engine
  // but sits in this row.
  mediaHandlers(app, r);
  stockReportHandlers(app, r);
}

}  // namespace brovi
